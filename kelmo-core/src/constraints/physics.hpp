// Physics constraints: the values they act with, the simulation state each keeps
// from frame to frame, the host's physics settings and the physics step. One
// bone lags, sways and stretches like a damped spring when it moves, pushed
// by wind, gravity and a turbulence wobble; time advances in fixed steps
// split into substeps, and the resulting offsets are added to the bone's
// local pose every frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "base/math.hpp"
#include "pose/constraint_states.hpp"
#include "skeleton/model.hpp"

namespace kelmo {

struct ConstraintContext;

// The values a physics constraint acts with: its animated state when set,
// else its own.
PhysicsState effective_values(const PhysicsConstraint& constraint, const std::optional<PhysicsState>& state);

// The simulation state one physics constraint keeps from frame to frame; all
// zero (unseeded) when created and after a reset.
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
    friend bool operator==(const PhysicsHost&, const PhysicsHost&) = default;
};

// One frame of physics constraint `index` over its body `body` (the pass
// numbers the bodies; every body exists before the pass), the context's dt
// seconds long. Writes the bone's local pose and propagates it; nothing for
// an inactive constraint or a bone out of range.
//
// Non-finite numbers never reach a count or a loop: a frame whose step or
// substep count is not a finite number (from a step, strength or mass that
// is not a number) runs as if the constraint were off, and a body whose state
// has become non-finite (from wind, gravity, damping and the like) returns to
// the unseeded state and applies nothing that frame. Offsets that are not
// finite are not applied. A swing limit that is not a number is the default
// 65 degrees.
void step_physics(ConstraintContext& context, std::size_t index, const PhysicsConstraint& constraint,
                  std::size_t body);

}  // namespace kelmo
