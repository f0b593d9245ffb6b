// Path constraints: the values they act with, the solver's scratch lists and
// the solver, which lays a chain of bones along the path attachment one slot
// shows, each bone moved toward its point on the path and turned along the
// path's direction. Curved paths are flattened into a polyline first.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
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
    std::vector<float> directions{};   // of the polyline's segments, in degrees, as found
};

// Positions on a closed path of total length `total`: pos modulo total as
// std::fmod gives it, bit for bit. The remainder is exact, and for
// 0 <= pos < 2^24 total it is pos less a whole number of laps, exact in
// double; the lap of the last position is kept, as the bones placed in turn
// mostly stay in it or step into the next. Other positions (negative, far
// or not a number) take std::fmod.
class Lap {
public:
    explicit Lap(float total) : total_(total), limit_(static_cast<double>(total) * 0x1p24) {}
    float remainder(float pos) {
        // Within the last position's lap (which starts at 0 until another is
        // found): the remainder, exact.
        const double rest = static_cast<double>(pos) - start_;
        if (rest >= 0.0 && rest < total_) [[likely]] return static_cast<float>(rest);
        return another_lap(pos);
    }

private:
    float another_lap(float pos) {
        if (pos >= 0.0f && pos < total_) {
            start_ = 0.0;
            return pos;
        }
        if (!(pos >= total_ && static_cast<double>(pos) < limit_)) return std::fmod(pos, total_);
        // From the quotient, which is one off at most.
        start_ = std::trunc(static_cast<double>(pos) / total_) * total_;
        double rest = static_cast<double>(pos) - start_;
        if (rest < 0.0) {
            start_ -= total_;
            rest += total_;
        } else if (rest >= total_) {
            start_ += total_;
            rest -= total_;
        }
        return static_cast<float>(rest);
    }

    float total_;
    double limit_;
    double start_ = 0.0;  // a whole number of laps, below 2^25
};

// The segment lookup of the placement: the first k with p < lengths[k] over
// nondecreasing cumulative lengths, as std::upper_bound gives it, tried at
// the last answer and the one after it before the binary search.
class SegmentCursor {
public:
    std::size_t find(std::span<const float> lengths, float p) {
        std::size_t k = next_;
        // Whether to step on, as a number: the step is the one choice that
        // varies from bone to bone, and a branch would be mispredicted.
        if (k + 1 < lengths.size()) k += static_cast<std::size_t>(!(p < lengths[k]));
        if (!(k < lengths.size() && p < lengths[k] && (k == 0 || !(p < lengths[k - 1])))) [[unlikely]] {
            k = static_cast<std::size_t>(std::upper_bound(lengths.begin(), lengths.end(), p) - lengths.begin());
        }
        next_ = k;
        return k;
    }

private:
    std::size_t next_ = 0;
};

// How the placed bones reach the world transforms: Eager recomputes each
// placed bone and everything below it right after placing it; Deferred
// leaves the same world transforms with each bone recomputed only when a
// placement reads it and once at the end, in linear time for a chain.
// Deferred needs a descendants cache that holds every bone (as the instance
// builds it) and acts as Eager without one.
enum class PathPropagation : std::uint8_t { Deferred, Eager };

// Places the constraint's bones along the path its slot shows now: writes
// their local poses, and leaves every world transform as propagating each
// placed bone in turn would. Skips the whole constraint when the slot shows
// no path of at least two points, the slot's bone is out of range, or the
// path's total length is below 1e-4 or not a finite number. Allocates only
// when a scratch list must grow.
void solve_path(ConstraintContext& context, std::size_t index, const PathConstraint& constraint,
                PathPropagation mode = PathPropagation::Deferred);

}  // namespace kelmo
