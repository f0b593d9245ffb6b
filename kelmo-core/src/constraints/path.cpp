#include "constraints/path.hpp"

namespace kelmo {

PathValues effective_values(const PathConstraint& constraint, const PathState& state) {
    return PathValues{state.position.value_or(constraint.position), state.spacing.value_or(constraint.spacing),
                      state.rotate_mix.value_or(constraint.mix_rotate),
                      state.position_mix.value_or(constraint.mix_position)};
}

}  // namespace kelmo
