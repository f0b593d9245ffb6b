// Physics constraints: their animated values, the simulation state each keeps
// from frame to frame and the host's physics settings. The step is still to
// be written; the pass keeps its place and numbers the bodies.
#pragma once

#include <cstdint>
#include <optional>

#include "base/math.hpp"
#include "runtime/curve.hpp"
#include "skeleton/model.hpp"

namespace kelmo {

// Animated values of a physics constraint; all replace the constraint's at
// once. A sample of a physics timeline holds exactly these values.
using PhysicsState = PhysicsSample;

// The values a physics constraint acts with: its animated state when set,
// else its own.
PhysicsState effective_values(const PhysicsConstraint& constraint, const std::optional<PhysicsState>& state);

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

// What the host sets for every physics constraint of an instance.
struct PhysicsHost {
    Vec2 translation{};  // host translation not yet consumed by a physics step
    float wind = 0.0f;
    float wind_angle = 0.0f;  // degrees
    float gravity_scale = 1.0f;
    std::uint8_t mode = 1;  // 0: physics off
};

}  // namespace kelmo
