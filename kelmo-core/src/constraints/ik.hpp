// IK constraints: their animated values and the one- and two-bone solvers.
#pragma once

#include <cstddef>
#include <optional>

#include "skeleton/model.hpp"

namespace kelmo {

struct ConstraintContext;

// Animated values of an IK constraint; all replace the constraint's at once.
struct IkState {
    float mix = 0.0f;
    float softness = 0.0f;
    bool bend_positive = false;
    bool compress = false;
    bool stretch = false;
    friend bool operator==(const IkState&, const IkState&) = default;
};

// The values an IK constraint acts with: its animated state when set, else
// its own.
IkState effective_values(const IkConstraint& constraint, const std::optional<IkState>& state);

// Turns the constraint's one or two bones toward its target bone.
void solve_ik(ConstraintContext& context, std::size_t index, const IkConstraint& constraint);

}  // namespace kelmo
