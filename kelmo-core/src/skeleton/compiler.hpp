// Compiling skeletons. Every producer of a skeleton (the JSON loader, the
// KFX reader, the demonstration builder) ends in compile_skeleton, which
// fills in linked meshes, validates the skeleton, computes the bone update
// order, gives it its topology identity and sorts every keyframe list by
// time. A compiled skeleton is only read from then on.
#pragma once

#include "skeleton/model.hpp"
#include "base/result.hpp"

namespace kelmo {

// Completes and validates `skeleton` in place; the first failing check wins.
// On failure the skeleton may be partly changed and must be discarded.
Status compile_skeleton(SkeletonData& skeleton);

}  // namespace kelmo
