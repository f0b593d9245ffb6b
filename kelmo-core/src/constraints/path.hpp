// Path constraints: their animated values and the path solver's scratch
// lists. The solver is still to be written; the pass keeps its place.
#pragma once

#include <optional>
#include <vector>

#include "base/math.hpp"
#include "skeleton/model.hpp"

namespace kelmo {

// Animated values of a path constraint, each replacing the constraint's own
// on its own. Note the mix order: rotate before position.
struct PathState {
    std::optional<float> position{};
    std::optional<float> spacing{};
    std::optional<float> rotate_mix{};
    std::optional<float> position_mix{};
    friend bool operator==(const PathState&, const PathState&) = default;
};

// The values a path constraint acts with, each the animated one when present.
struct PathValues {
    float position = 0.0f;
    float spacing = 0.0f;
    float rotate_mix = 0.0f;
    float position_mix = 0.0f;
};

PathValues effective_values(const PathConstraint& constraint, const PathState& state);

// Reused lists of the path solver; nothing in them carries over between solves.
struct PathScratch {
    std::vector<Vec2> world_points{};
    std::vector<Vec2> curve_points{};
    std::vector<float> lengths{};
};

}  // namespace kelmo
