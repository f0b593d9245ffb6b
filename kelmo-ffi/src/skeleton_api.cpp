// The skeleton family of the C interface: loading, freeing and reading the
// compiled skeleton's counts, names and textures.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/math.hpp"
#include "base/utf8.hpp"
#include "handles.hpp"
#include "json/loader.hpp"
#include "kelmo_ffi.h"

namespace {

using kelmo::low32;
using kelmo::SkeletonData;

// The text that kelmo_skeleton_name selects, or null when kind or index is
// out of range.
const std::string* skeleton_text(const SkeletonData& s, std::uint32_t kind, std::uint32_t index) {
    // Kinds 0 to 3 and 5 select names, and 4 selects a texture's path; 4 and 5 index the same
    // list. The result points into the skeleton and is not a copy, so it must be used while the
    // skeleton lives.
    const std::size_t i = index;
    switch (kind) {
        case 0: return i < s.bones.size() ? &s.bones[i].name : nullptr;
        case 1: return i < s.slots.size() ? &s.slots[i].name : nullptr;
        case 2: return i < s.animations.size() ? &s.animations[i].name : nullptr;
        case 3: return i < s.skins.size() ? &s.skins[i].name : nullptr;
        case 4: return i < s.textures.size() ? &s.textures[i].path : nullptr;
        case 5: return i < s.textures.size() ? &s.textures[i].name : nullptr;
        default: return nullptr;
    }
}

}  // namespace

extern "C" {

KELMO_API KelmoSkeleton* kelmo_skeleton_load_json(const uint8_t* data, size_t len) {
    return kelmo_ffi::call_reporting(nullptr, [&]() -> KelmoSkeleton* {
        if (data == nullptr || len == 0) {
            kelmo_ffi::set_last_error("JSON 输入缓冲区为空");
            return nullptr;
        }
        // The view carries its length, so the host's buffer needs no terminating zero. The bytes
        // are checked as UTF-8 before parsing, which lets a wrongly encoded input fail with its
        // own message instead of a parse error.
        const std::string_view text(reinterpret_cast<const char*>(data), len);
        if (!kelmo::is_valid_utf8(text)) {
            kelmo_ffi::set_last_error("JSON 不是有效的 UTF-8 编码");
            return nullptr;
        }
        kelmo::Result<SkeletonData> loaded = kelmo::from_json_str(text);
        if (!loaded) {
            kelmo_ffi::set_last_error(loaded.error());
            return nullptr;
        }
        // The compiled data is moved into the handle, so the large lists are not copied. The host
        // owns the handle.
        return new KelmoSkeleton{std::move(loaded).value()};
    });
}

// Takes handles from both loaders and from the demo, all made with new. A null pointer is fine,
// because delete ignores it; a handle must not be freed twice.
KELMO_API void kelmo_skeleton_free(KelmoSkeleton* skeleton) {
    kelmo_ffi::guard([&] { delete skeleton; });
}

KELMO_API uint32_t kelmo_skeleton_bone_count(const KelmoSkeleton* skeleton) {
    return kelmo_ffi::call(0, [](const SkeletonData& s) { return low32(s.bones.size()); }, skeleton);
}

KELMO_API uint32_t kelmo_skeleton_slot_count(const KelmoSkeleton* skeleton) {
    return kelmo_ffi::call(0, [](const SkeletonData& s) { return low32(s.slots.size()); }, skeleton);
}

KELMO_API uint32_t kelmo_skeleton_animation_count(const KelmoSkeleton* skeleton) {
    return kelmo_ffi::call(0, [](const SkeletonData& s) { return low32(s.animations.size()); }, skeleton);
}

KELMO_API uint32_t kelmo_skeleton_skin_count(const KelmoSkeleton* skeleton) {
    return kelmo_ffi::call(0, [](const SkeletonData& s) { return low32(s.skins.size()); }, skeleton);
}

KELMO_API uint32_t kelmo_skeleton_texture_count(const KelmoSkeleton* skeleton) {
    return kelmo_ffi::call(0, [](const SkeletonData& s) { return low32(s.textures.size()); }, skeleton);
}

// Returns the length of the whole text, whatever n is, so a host can see that its buffer was too
// small and call again. 0 stands both for an unknown kind or index and for a text that is empty.
KELMO_API size_t kelmo_skeleton_name(const KelmoSkeleton* skeleton, uint32_t kind, uint32_t index, char* buf,
                                     size_t n) {
    return kelmo_ffi::call(
        0,
        [&](const SkeletonData& s) -> size_t {
            const std::string* text = skeleton_text(s, kind, index);
            if (text == nullptr) return 0;
            kelmo_ffi::copy_text(*text, buf, n);
            return text->size();
        },
        skeleton);
}

// For kind 0 this is the bone's parent, for kind 1 the bone a slot is attached to: a slot on bone
// 5 gives 5. A bone without a parent, an index out of range and any other kind all give -1, so the
// host needs the counts to tell them apart.
KELMO_API int32_t kelmo_skeleton_parent(const KelmoSkeleton* skeleton, uint32_t kind, uint32_t index) {
    return kelmo_ffi::call(
        -1,
        [&](const SkeletonData& s) -> int32_t {
            if (kind == 0 && index < s.bones.size()) {
                const auto& parent = s.bones[index].parent;
                // The test asks whether a parent is present, not whether it differs from zero, so
                // a child of bone 0 correctly gives 0.
                return parent ? static_cast<int32_t>(low32(*parent)) : -1;
            }
            if (kind == 1 && index < s.slots.size()) return static_cast<int32_t>(low32(s.slots[index].bone_index));
            return -1;
        },
        skeleton);
}

// The index is checked before anything is written, so on false the outputs are untouched. The
// numeric outputs may each be null. The name's length is not reported; kelmo_skeleton_name with
// kind 5 returns it for the same index.
KELMO_API bool kelmo_skeleton_texture_info(const KelmoSkeleton* skeleton, uint32_t index, uint32_t* id,
                                           uint32_t* width, uint32_t* height, char* name, size_t name_len) {
    return kelmo_ffi::call(
        false,
        [&](const SkeletonData& s) {
            if (index >= s.textures.size()) return false;
            const kelmo::TextureAsset& texture = s.textures[index];
            if (id) *id = texture.id;
            if (width) *width = texture.width;
            if (height) *height = texture.height;
            kelmo_ffi::copy_text(texture.name, name, name_len);
            return true;
        },
        skeleton);
}

}  // extern "C"
