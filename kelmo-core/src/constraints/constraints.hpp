// Per-constraint animated state of an instance, the physics bodies, the path
// solver's scratch lists, and the constraint pass that runs after the world
// transforms.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "runtime/curve.hpp"
#include "base/math.hpp"
#include "skeleton/model.hpp"

namespace kelmo {

struct SkeletonInstance;

// Animated values of an IK constraint; all replace the constraint's at once.
struct IkState {
    float mix = 0.0f;
    float softness = 0.0f;
    bool bend_positive = false;
    bool compress = false;
    bool stretch = false;
    friend bool operator==(const IkState&, const IkState&) = default;
};

// Animated mixes of a transform constraint; all replace the constraint's at once.
struct TransformState {
    float rotate_mix = 0.0f;
    float translate_mix = 0.0f;
    float scale_mix = 0.0f;
    float shear_mix = 0.0f;
    friend bool operator==(const TransformState&, const TransformState&) = default;
};

// Animated values of a path constraint, each replacing the constraint's own
// on its own. Note the mix order: rotate before position.
struct PathState {
    std::optional<float> position{};
    std::optional<float> spacing{};
    std::optional<float> rotate_mix{};
    std::optional<float> position_mix{};
    friend bool operator==(const PathState&, const PathState&) = default;
};

// Animated values of a physics constraint; all replace the constraint's at
// once. A sample of a physics timeline holds exactly these values.
using PhysicsState = PhysicsSample;

// The simulation state one physics constraint keeps from frame to frame.
struct PhysicsBody {
    float prev_x = 0.0f;
    float prev_y = 0.0f;
    float prev_rotation = 0.0f;  // degrees
    float spring_x = 0.0f;
    float spring_y = 0.0f;
    float spring_velocity_x = 0.0f;
    float spring_velocity_y = 0.0f;
    float swing = 0.0f;  // degrees
    float swing_velocity = 0.0f;
    float stretch_amount = 0.0f;
    float stretch_velocity = 0.0f;
    float phase = 0.0f;
    float pending_time = 0.0f;  // seconds not yet consumed by whole steps
    float carry_x = 0.0f;
    float carry_y = 0.0f;
    float carry_rotation = 0.0f;
    bool seeded = false;
    friend bool operator==(const PhysicsBody&, const PhysicsBody&) = default;
};

// Reused lists of the path solver; nothing in them carries over between solves.
struct PathScratch {
    std::vector<Vec2> world_points{};
    std::vector<Vec2> curve_points{};
    std::vector<float> lengths{};
};

// Runs the skeleton's IK, transform, path and physics constraints in data
// order over world transforms just computed from the local pose. Solvers
// write the local pose (the world modes of the transform constraint write
// world transforms) and recompute the bones concerned and their
// descendants; later constraints see the results of earlier ones. dt is the
// step in seconds, used by physics only. Never fails, allocates nothing.
void apply_world_constraints(const SkeletonData& skeleton, SkeletonInstance& instance, float dt);

}  // namespace kelmo
