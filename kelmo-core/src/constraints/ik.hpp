// IK constraints: the values they act with and the one- and two-bone solvers.
#pragma once

#include <cstddef>
#include <optional>

#include "pose/constraint_states.hpp"
#include "skeleton/model.hpp"

namespace kelmo {

struct ConstraintContext;

// The values an IK constraint acts with: its animated state when set, else
// its own.
IkState effective_values(const IkConstraint& constraint, const std::optional<IkState>& state);

// Turns the constraint's one or two bones toward its target bone.
void solve_ik(ConstraintContext& context, std::size_t index, const IkConstraint& constraint);

}  // namespace kelmo
