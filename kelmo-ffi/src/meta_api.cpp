// The exported functions of the demonstration skeleton and the metadata
// summary.
#include <cstddef>
#include <string>

#include "boundary.hpp"
#include "handles.hpp"
#include "kelmo_ffi.h"
#include "kfx/demo.hpp"
#include "kfx/meta.hpp"

extern "C" {

KELMO_API KelmoSkeleton* kelmo_skeleton_create_demo(void) {
    // Allocated with new like the handles of the two loaders, so kelmo_skeleton_free releases it
    // in the same way.
    return kelmo_ffi::call_reporting(nullptr,
                                     [] { return new KelmoSkeleton{kelmo::demo::create_demo_skeleton()}; });
}

// Returns the length of the whole JSON text rather than the number of bytes copied, so the host
// can compare it with n. 0 means the encoding failed, with the reason in the last error.
KELMO_API size_t kelmo_skeleton_meta_json(const KelmoSkeleton* skeleton, char* buf, size_t n) {
    return kelmo_ffi::call_reporting(
        0, "骨架指针为空",
        [&](const kelmo::SkeletonData& s) -> size_t {
            const kelmo::Result<std::string> text = kelmo::kfx::encode_kfx_meta_json(s);
            if (!text) {
                kelmo_ffi::set_last_error(text.error());
                return 0;
            }
            kelmo_ffi::copy_text(*text, buf, n);
            return text->size();
        },
        skeleton);
}

}  // extern "C"
