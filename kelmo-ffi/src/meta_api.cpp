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
    kelmo_ffi::clear_last_error();
    return kelmo_ffi::guard_reporting(nullptr, [] {
        return new KelmoSkeleton{kelmo::demo::create_demo_skeleton()};
    });
}

KELMO_API size_t kelmo_skeleton_meta_json(const KelmoSkeleton* skeleton, char* buf, size_t n) {
    kelmo_ffi::clear_last_error();
    return kelmo_ffi::guard_reporting(0, [&]() -> size_t {
        const kelmo::SkeletonData* s = kelmo_ffi::skeleton_of(skeleton);
        if (s == nullptr) {
            kelmo_ffi::set_last_error("骨架指针为空");
            return 0;
        }
        const kelmo::Result<std::string> text = kelmo::kfx::encode_kfx_meta_json(*s);
        if (!text) {
            kelmo_ffi::set_last_error(text.error());
            return 0;
        }
        kelmo_ffi::copy_text(*text, buf, n);
        return text->size();
    });
}

}  // extern "C"
