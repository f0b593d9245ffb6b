// Transform constraints: the mixes they act with and the solver of the local
// and world modes.
#pragma once

#include <cstddef>
#include <optional>

#include "pose/constraint_states.hpp"
#include "skeleton/model.hpp"

namespace kelmo {

struct ConstraintContext;

// The mixes a transform constraint acts with: its animated state when set,
// else its own.
TransformState effective_values(const TransformConstraint& constraint, const std::optional<TransformState>& state);

// Moves the constraint's target bones toward its source bone.
void solve_transform(ConstraintContext& context, std::size_t index, const TransformConstraint& constraint);

}  // namespace kelmo
