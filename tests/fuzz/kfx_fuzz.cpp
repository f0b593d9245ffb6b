// libFuzzer target for kelmo_skeleton_load_kfx. Each input is tried twice:
// as a whole KFX file (the container checks), and as a KFX body that is
// compressed and wrapped first, so that mutations reach the records instead
// of stopping at the checksum. A skeleton that loads is played and rendered.
#include <cstddef>
#include <cstdint>
#include <span>

#include "kelmo_ffi.h"
#include "kfx_bytes.hpp"

namespace {

void load_and_play(const std::uint8_t* data, std::size_t size) {
    KelmoSkeleton* skeleton = kelmo_skeleton_load_kfx(data, size);
    if (skeleton == nullptr) return;
    KelmoInstance* instance = kelmo_instance_create(skeleton);
    const std::uint32_t animations = kelmo_skeleton_animation_count(skeleton);
    for (std::uint32_t a = 0; a < animations && a < 3; ++a) {
        kelmo_instance_set_animation(instance, skeleton, static_cast<std::int32_t>(a), true);
        for (int frame = 0; frame < 3; ++frame) {
            kelmo_instance_update(instance, skeleton, 0.37f);
            kelmo_instance_build_render(instance, skeleton);
        }
    }
    kelmo_instance_free(instance);
    kelmo_skeleton_free(skeleton);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    load_and_play(data, size);
    const kelmo::kfx_test::Bytes file = kelmo::kfx_test::wrap_body(std::span<const std::uint8_t>(data, size));
    load_and_play(file.data(), file.size());
    return 0;
}
