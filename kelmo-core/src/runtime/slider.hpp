// Slider constraints: a driver position that scrubs an animation and drives
// property targets. They act while the animations are applied (after the
// attachment overrides, before the bone channels), never in the constraint
// pass, and sample keys as the animations do; so they live with pose
// application rather than with the solvers.
#pragma once

#include <cstddef>
#include <map>

#include "pose/pose.hpp"
#include "skeleton/model.hpp"

namespace kelmo {

// Applies every active slider of the skeleton to the pose's animated state,
// in data order; a slider's entry in `mix_overrides` (the host's constraint
// mixes) replaces its own mix.
void apply_slider_constraints(const SkeletonData& skeleton, Pose& pose,
                              const std::map<std::size_t, float>& mix_overrides);

}  // namespace kelmo
