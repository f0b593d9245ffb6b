// The geometry and cross-reference checks that a skeleton passes before its
// bone order is computed: textures, bones, skins, attachments, constraints
// and the constraint timelines of animations.
#pragma once

#include "skeleton/model.hpp"
#include "base/result.hpp"

namespace kelmo {

// Runs the checks in their fixed order and returns the message of the first
// that fails. Reads the skeleton only.
Status validate_geometry(const SkeletonData& skeleton);

}  // namespace kelmo
