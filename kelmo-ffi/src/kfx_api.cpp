// The KFX loader of the C interface.
#include <new>
#include <span>
#include <utility>

#include "handles.hpp"
#include "kelmo_ffi.h"
#include "kfx/kfx.hpp"
#include "kfx/kfx_codec.hpp"

extern "C" {

KELMO_API KelmoSkeleton* kelmo_skeleton_load_kfx(const uint8_t* data, size_t len) {
    return kelmo_ffi::call_reporting(nullptr, [&]() -> KelmoSkeleton* {
        if (data == nullptr || len == 0) {
            kelmo_ffi::set_last_error("KFX 输入缓冲区为空");
            return nullptr;
        }
        kelmo::Result<kelmo::SkeletonData> loaded = kelmo::kfx::decode_kfx(std::span<const std::uint8_t>(data, len));
        if (!loaded) {
            kelmo_ffi::set_last_error(loaded.error());
            return nullptr;
        }
        // Running out of memory is this loader's answer, up to its last allocation.
        KelmoSkeleton* skeleton = new (std::nothrow) KelmoSkeleton{std::move(loaded).value()};
        if (skeleton == nullptr) kelmo_ffi::set_last_error(kelmo::kfx::kBudgetExceeded);
        return skeleton;
    });
}

}  // extern "C"
