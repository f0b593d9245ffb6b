// Transform constraints: their animated mixes and the solver of the local and
// world modes.
#pragma once

#include <cstddef>
#include <optional>

#include "skeleton/model.hpp"

namespace kelmo {

struct ConstraintContext;

// Animated mixes of a transform constraint; all replace the constraint's at once.
struct TransformState {
    float rotate_mix = 0.0f;
    float translate_mix = 0.0f;
    float scale_mix = 0.0f;
    float shear_mix = 0.0f;
    friend bool operator==(const TransformState&, const TransformState&) = default;
};

// The mixes a transform constraint acts with: its animated state when set,
// else its own.
TransformState effective_values(const TransformConstraint& constraint, const std::optional<TransformState>& state);

// Moves the constraint's target bones toward its source bone.
void solve_transform(ConstraintContext& context, std::size_t index, const TransformConstraint& constraint);

}  // namespace kelmo
