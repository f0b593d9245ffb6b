#include "constraints/physics.hpp"

namespace kelmo {

PhysicsState effective_values(const PhysicsConstraint& constraint, const std::optional<PhysicsState>& state) {
    if (state) return *state;
    return PhysicsState{constraint.mix,     constraint.wind,     constraint.wind_angle, constraint.gravity,
                        constraint.inertia, constraint.strength, constraint.damping,    constraint.mass};
}

}  // namespace kelmo
