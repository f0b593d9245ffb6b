// Slider constraints: a driver position that scrubs an animation and drives
// property targets. They act while the animations are applied (after the
// attachment overrides, before the bone channels), never in the constraint
// pass.
#pragma once

#include "skeleton/model.hpp"

namespace kelmo {

struct SkeletonInstance;

// Applies every active slider of the skeleton to the instance's animated
// state, in data order.
void apply_slider_constraints(const SkeletonData& skeleton, SkeletonInstance& instance);

}  // namespace kelmo
