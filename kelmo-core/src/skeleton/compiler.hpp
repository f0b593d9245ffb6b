// Loading and compiling skeletons. Every producer of a skeleton (the JSON
// and KFX readers, the demonstration builder) ends in compile_skeleton, which
// fills in linked meshes, validates the skeleton, computes the bone update
// order, gives it its topology identity and sorts every keyframe list by
// time. A compiled skeleton is only read from then on.
#pragma once

#include <string_view>

#include "skeleton/model.hpp"
#include "base/result.hpp"

namespace kelmo {

// Reads one skeleton from JSON text (only whitespace may follow it) and
// compiles it. A reader error becomes "解析 JSON 失败: {error at line .. column ..}";
// a compilation failure is returned unchanged.
Result<SkeletonData> from_json_str(std::string_view text);

// Completes and validates `skeleton` in place; the first failing check wins.
// On failure the skeleton may be partly changed and must be discarded.
Status compile_skeleton(SkeletonData& skeleton);

}  // namespace kelmo
