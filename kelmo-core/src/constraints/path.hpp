// Path constraints: the values they act with, the solver's scratch lists and
// the solver, which lays a chain of bones along the path attachment one slot
// shows, each bone moved toward its point on the path and turned along the
// path's direction. Curved paths are flattened into a polyline first.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "base/math.hpp"
#include "pose/constraint_states.hpp"
#include "skeleton/model.hpp"

namespace kelmo {

struct ConstraintContext;

// The values a path constraint acts with, each the animated one when present.
struct PathValues {
    float position = 0.0f;
    float spacing = 0.0f;
    float rotate_mix = 0.0f;
    float position_mix = 0.0f;
};

PathValues effective_values(const PathConstraint& constraint, const PathState& state);

// Reused lists of the path solver: they keep their capacity from frame to
// frame and from one path constraint to the next; nothing in them carries
// meaning between solves.
struct PathScratch {
    std::vector<Vec2> world_points{};  // the path's vertices in world space
    std::vector<Vec2> curve_points{};  // the flattened points of a curved path
    std::vector<float> lengths{};      // cumulative polyline lengths
};

// Places the constraint's bones along the path its slot shows now: writes
// their local poses and propagates each placed bone. Skips the whole
// constraint when the slot shows no path of at least two points, the slot's
// bone is out of range, or the path's total length is below 1e-4 or not a
// finite number. Allocates only when a scratch list must grow.
void solve_path(ConstraintContext& context, std::size_t index, const PathConstraint& constraint);

}  // namespace kelmo
