// The animated values of the constraints as the pose keeps them, one record
// per kind. The animations and sliders write them (runtime/), the solvers
// act with them (constraints/, where each kind's effective_values fills in
// the constraint's own values).
#pragma once

#include <optional>

namespace kelmo {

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
struct PhysicsState {
    float mix = 0.0f;
    float wind = 0.0f;
    float wind_angle = 0.0f;
    float gravity = 0.0f;
    float inertia = 0.0f;
    float strength = 0.0f;
    float damping = 0.0f;
    float mass = 0.0f;
    friend bool operator==(const PhysicsState&, const PhysicsState&) = default;
};

}  // namespace kelmo
