// The objects behind the opaque handles of the C interface.
#pragma once

#include <utility>

#include "kelmo_ffi.h"
#include "skeleton/model.hpp"
#include "runtime/runtime.hpp"

struct KelmoSkeleton {
    kelmo::SkeletonData data;
};

struct KelmoInstance {
    kelmo::SkeletonInstance instance;
};

namespace kelmo_ffi {

inline const kelmo::SkeletonData* skeleton_of(const KelmoSkeleton* handle) {
    return handle ? &handle->data : nullptr;
}

}  // namespace kelmo_ffi
