// The exported functions of the C interface: the last error, the skeleton
// family and the instance family.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boundary.hpp"
#include "skeleton/compiler.hpp"
#include "handles.hpp"
#include "kelmo_ffi.h"
#include "base/utf8.hpp"

namespace {

using kelmo::SkeletonData;
using kelmo_ffi::skeleton_of;

std::uint32_t low32(std::size_t n) { return static_cast<std::uint32_t>(n); }

// The text that kelmo_skeleton_name selects, or null when kind or index is
// out of range.
const std::string* skeleton_text(const SkeletonData& s, std::uint32_t kind, std::uint32_t index) {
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

KELMO_API const char* kelmo_last_error(void) {
    return kelmo_ffi::guard(nullptr, [] { return kelmo_ffi::last_error(); });
}

KELMO_API KelmoSkeleton* kelmo_skeleton_load_json(const uint8_t* data, size_t len) {
    kelmo_ffi::clear_last_error();
    return kelmo_ffi::guard_reporting(nullptr, [&]() -> KelmoSkeleton* {
        if (data == nullptr || len == 0) {
            kelmo_ffi::set_last_error("JSON 输入缓冲区为空");
            return nullptr;
        }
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
        return new KelmoSkeleton{std::move(loaded).value()};
    });
}

KELMO_API void kelmo_skeleton_free(KelmoSkeleton* skeleton) {
    kelmo_ffi::guard([&] { delete skeleton; });
}

KELMO_API uint32_t kelmo_skeleton_bone_count(const KelmoSkeleton* skeleton) {
    return kelmo_ffi::guard(0, [&]() -> uint32_t {
        return skeleton ? low32(skeleton->data.bones.size()) : 0;
    });
}

KELMO_API uint32_t kelmo_skeleton_slot_count(const KelmoSkeleton* skeleton) {
    return kelmo_ffi::guard(0, [&]() -> uint32_t {
        return skeleton ? low32(skeleton->data.slots.size()) : 0;
    });
}

KELMO_API uint32_t kelmo_skeleton_animation_count(const KelmoSkeleton* skeleton) {
    return kelmo_ffi::guard(0, [&]() -> uint32_t {
        return skeleton ? low32(skeleton->data.animations.size()) : 0;
    });
}

KELMO_API uint32_t kelmo_skeleton_skin_count(const KelmoSkeleton* skeleton) {
    return kelmo_ffi::guard(0, [&]() -> uint32_t {
        return skeleton ? low32(skeleton->data.skins.size()) : 0;
    });
}

KELMO_API uint32_t kelmo_skeleton_texture_count(const KelmoSkeleton* skeleton) {
    return kelmo_ffi::guard(0, [&]() -> uint32_t {
        return skeleton ? low32(skeleton->data.textures.size()) : 0;
    });
}

KELMO_API size_t kelmo_skeleton_name(const KelmoSkeleton* skeleton, uint32_t kind, uint32_t index, char* buf,
                                     size_t n) {
    return kelmo_ffi::guard(0, [&]() -> size_t {
        const SkeletonData* s = skeleton_of(skeleton);
        const std::string* text = s ? skeleton_text(*s, kind, index) : nullptr;
        if (text == nullptr) return 0;
        kelmo_ffi::copy_text(*text, buf, n);
        return text->size();
    });
}

KELMO_API int32_t kelmo_skeleton_parent(const KelmoSkeleton* skeleton, uint32_t kind, uint32_t index) {
    return kelmo_ffi::guard(-1, [&]() -> int32_t {
        const SkeletonData* s = skeleton_of(skeleton);
        if (s == nullptr) return -1;
        if (kind == 0 && index < s->bones.size()) {
            const auto& parent = s->bones[index].parent;
            return parent ? static_cast<int32_t>(static_cast<std::uint32_t>(*parent)) : -1;
        }
        if (kind == 1 && index < s->slots.size()) {
            return static_cast<int32_t>(static_cast<std::uint32_t>(s->slots[index].bone_index));
        }
        return -1;
    });
}

KELMO_API bool kelmo_skeleton_texture_info(const KelmoSkeleton* skeleton, uint32_t index, uint32_t* id,
                                           uint32_t* width, uint32_t* height, char* name, size_t name_len) {
    return kelmo_ffi::guard(false, [&] {
        const SkeletonData* s = skeleton_of(skeleton);
        if (s == nullptr || index >= s->textures.size()) return false;
        const kelmo::TextureAsset& texture = s->textures[index];
        if (id) *id = texture.id;
        if (width) *width = texture.width;
        if (height) *height = texture.height;
        kelmo_ffi::copy_text(texture.name, name, name_len);
        return true;
    });
}

}  // extern "C"

// ---------------------------------------------------------------------------
// The instance family: lifetime, skins, overrides and bone world transforms.

namespace {

using kelmo::SkeletonInstance;

SkeletonInstance* instance_of(KelmoInstance* handle) { return handle ? &handle->instance : nullptr; }

}  // namespace

extern "C" {

KELMO_API KelmoInstance* kelmo_instance_create(const KelmoSkeleton* skeleton) {
    kelmo_ffi::clear_last_error();
    return kelmo_ffi::guard_reporting(nullptr, [&]() -> KelmoInstance* {
        const SkeletonData* s = skeleton_of(skeleton);
        if (s == nullptr) {
            kelmo_ffi::set_last_error("骨架指针为空");
            return nullptr;
        }
        return new KelmoInstance{SkeletonInstance(*s)};
    });
}

KELMO_API void kelmo_instance_free(KelmoInstance* instance) {
    kelmo_ffi::guard([&] { delete instance; });
}

KELMO_API bool kelmo_instance_bone_world(const KelmoInstance* instance, uint32_t bone, float* out) {
    return kelmo_ffi::guard(false, [&]() -> bool {
        if (instance == nullptr || out == nullptr) return false;
        const auto& world = instance->instance.world_transforms;
        if (bone >= world.size()) return false;
        const kelmo::WorldTransform& w = world[bone];
        out[0] = w.a;
        out[1] = w.b;
        out[2] = w.c;
        out[3] = w.d;
        out[4] = w.x;
        out[5] = w.y;
        return true;
    });
}

KELMO_API void kelmo_instance_set_skin(KelmoInstance* instance, const KelmoSkeleton* skeleton, int32_t skin) {
    kelmo_ffi::guard([&] {
        SkeletonInstance* i = instance_of(instance);
        const SkeletonData* s = skeleton_of(skeleton);
        if (i == nullptr || s == nullptr) return;
        std::optional<std::size_t> chosen;
        if (skin >= 0) chosen = static_cast<std::size_t>(skin);
        i->set_skin(*s, chosen);
    });
}

KELMO_API void kelmo_instance_set_skins(KelmoInstance* instance, const KelmoSkeleton* skeleton, const int32_t* skins,
                                        uint32_t count) {
    kelmo_ffi::guard([&] {
        SkeletonInstance* i = instance_of(instance);
        const SkeletonData* s = skeleton_of(skeleton);
        if (i == nullptr || s == nullptr) return;
        std::vector<std::size_t> list;
        if (skins != nullptr) {
            for (uint32_t k = 0; k < count; ++k) {
                if (skins[k] >= 0) list.push_back(static_cast<std::size_t>(skins[k]));
            }
        }
        i->set_skins(*s, list);
    });
}

KELMO_API bool kelmo_instance_set_slot_attachment(KelmoInstance* instance, const KelmoSkeleton* skeleton,
                                                  uint32_t slot, const char* name) {
    kelmo_ffi::clear_last_error();
    return kelmo_ffi::guard_reporting(false, [&] {
        SkeletonInstance* i = instance_of(instance);
        const SkeletonData* s = skeleton_of(skeleton);
        if (i == nullptr || s == nullptr) {
            kelmo_ffi::set_last_error("传入的实例或骨架指针为空");
            return false;
        }
        std::optional<std::string_view> wanted;
        if (name != nullptr) {
            wanted = std::string_view(name);
            if (!kelmo::is_valid_utf8(*wanted)) {
                kelmo_ffi::set_last_error("附件名称不是合法的 UTF-8 字符串");
                return false;
            }
        }
        if (i->set_slot_attachment(*s, slot, wanted)) return true;
        if (slot < s->slots.size()) {
            kelmo_ffi::set_last_error("插槽 #" + std::to_string(slot) + " 中未找到附件 '" +
                                      std::string(wanted.value_or(std::string_view())) + "'");
        } else {
            kelmo_ffi::set_last_error("插槽索引越界: " + std::to_string(slot));
        }
        return false;
    });
}

KELMO_API bool kelmo_instance_set_slot_material(KelmoInstance* instance, uint32_t slot, uint32_t material) {
    return kelmo_ffi::guard(false, [&] {
        SkeletonInstance* i = instance_of(instance);
        return i != nullptr && i->set_slot_material(slot, material);
    });
}

KELMO_API void kelmo_instance_clear_slot_materials(KelmoInstance* instance) {
    kelmo_ffi::guard([&] {
        if (SkeletonInstance* i = instance_of(instance)) i->clear_slot_materials();
    });
}

KELMO_API bool kelmo_instance_set_bone_target(KelmoInstance* instance, uint32_t bone, uint32_t mode, float x,
                                              float y, float rotation) {
    return kelmo_ffi::guard(false, [&] {
        SkeletonInstance* i = instance_of(instance);
        return i != nullptr && i->set_bone_target(bone, mode, x, y, rotation);
    });
}

}  // extern "C"

// ---------------------------------------------------------------------------
// Render output: the frame build, its buffers and the highlight.

namespace {

// The host reads the engine's records through the public structs.
static_assert(sizeof(KelmoRenderVertex) == sizeof(kelmo::RenderVertex) &&
              alignof(KelmoRenderVertex) == alignof(kelmo::RenderVertex));
static_assert(offsetof(KelmoRenderVertex, x) == offsetof(kelmo::RenderVertex, x) &&
              offsetof(KelmoRenderVertex, u) == offsetof(kelmo::RenderVertex, u) &&
              offsetof(KelmoRenderVertex, r) == offsetof(kelmo::RenderVertex, r) &&
              offsetof(KelmoRenderVertex, a) == offsetof(kelmo::RenderVertex, a));
static_assert(sizeof(KelmoRenderCommand) == sizeof(kelmo::RenderCommand) &&
              alignof(KelmoRenderCommand) == alignof(kelmo::RenderCommand));
static_assert(offsetof(KelmoRenderCommand, texture_id) == offsetof(kelmo::RenderCommand, texture_id) &&
              offsetof(KelmoRenderCommand, index_count) == offsetof(kelmo::RenderCommand, index_count));
// Slot ranges arrive as uint32_t pairs.
static_assert(sizeof(kelmo::SlotRange) == 2 * sizeof(uint32_t) && alignof(kelmo::SlotRange) == alignof(uint32_t));

template <class Out, class T>
const Out* buffer_of(const kelmo::SharedBuffer<T>& buffer, uint32_t* count) {
    const std::vector<T>* items = buffer.get();
    if (count) *count = items ? low32(items->size()) : 0;
    return items ? reinterpret_cast<const Out*>(items->data()) : nullptr;
}

}  // namespace

extern "C" {

KELMO_API void kelmo_instance_build_render(KelmoInstance* instance, const KelmoSkeleton* skeleton) {
    kelmo_ffi::guard([&] {
        SkeletonInstance* i = instance_of(instance);
        const SkeletonData* s = skeleton_of(skeleton);
        if (i == nullptr || s == nullptr) return;
        i->build_render_data(*s);
    });
}

KELMO_API void kelmo_instance_render_slot_ranges(KelmoInstance* instance, const KelmoSkeleton* skeleton,
                                                 uint32_t* ranges, uint32_t n) {
    kelmo_ffi::guard([&] {
        SkeletonInstance* i = instance_of(instance);
        const SkeletonData* s = skeleton_of(skeleton);
        if (i == nullptr || s == nullptr || ranges == nullptr) return;
        i->build_render_with_slot_ranges(*s, std::span(reinterpret_cast<kelmo::SlotRange*>(ranges), n));
    });
}

KELMO_API const KelmoRenderVertex* kelmo_instance_vertices(const KelmoInstance* instance, uint32_t* count) {
    return kelmo_ffi::guard(nullptr, [&]() -> const KelmoRenderVertex* {
        if (instance == nullptr) {
            if (count) *count = 0;
            return nullptr;
        }
        return buffer_of<KelmoRenderVertex>(instance->instance.render_vertices, count);
    });
}

KELMO_API const uint32_t* kelmo_instance_indices(const KelmoInstance* instance, uint32_t* count) {
    return kelmo_ffi::guard(nullptr, [&]() -> const uint32_t* {
        if (instance == nullptr) {
            if (count) *count = 0;
            return nullptr;
        }
        return buffer_of<uint32_t>(instance->instance.render_indices, count);
    });
}

KELMO_API const KelmoRenderCommand* kelmo_instance_commands(const KelmoInstance* instance, uint32_t* count) {
    return kelmo_ffi::guard(nullptr, [&]() -> const KelmoRenderCommand* {
        if (instance == nullptr) {
            if (count) *count = 0;
            return nullptr;
        }
        return buffer_of<KelmoRenderCommand>(instance->instance.render_commands, count);
    });
}

KELMO_API bool kelmo_instance_command_dark_color(const KelmoInstance* instance, uint32_t command, float* r, float* g,
                                                 float* b) {
    return kelmo_ffi::guard(false, [&]() -> bool {
        if (instance == nullptr) return false;
        const kelmo::SkeletonInstance& i = instance->instance;
        // The parallel lists always have one entry per command; both bounds are
        // checked all the same.
        if (!i.render_commands || !i.render_dark_colors || command >= i.render_commands->size() ||
            command >= i.render_dark_colors->size()) {
            return false;
        }
        const kelmo::Color& dark = (*i.render_dark_colors)[command];
        if (r) *r = dark.r;
        if (g) *g = dark.g;
        if (b) *b = dark.b;
        return true;
    });
}

KELMO_API uint32_t kelmo_instance_command_material(const KelmoInstance* instance, uint32_t command) {
    return kelmo_ffi::guard(0, [&]() -> uint32_t {
        if (instance == nullptr) return 0;
        const kelmo::SkeletonInstance& i = instance->instance;
        if (!i.render_commands || !i.render_materials || command >= i.render_commands->size() ||
            command >= i.render_materials->size()) {
            return 0;
        }
        return (*i.render_materials)[command];
    });
}

KELMO_API bool kelmo_instance_highlight_slot(KelmoInstance* instance, int32_t slot) {
    return kelmo_ffi::guard(false, [&]() -> bool {
        SkeletonInstance* i = instance_of(instance);
        if (i == nullptr || slot < -1) return false;
        if (slot == -1) {
            i->highlighted_slot.reset();
            return true;
        }
        if (static_cast<std::size_t>(slot) >= i->slot_states.size()) return false;
        i->highlighted_slot = static_cast<std::size_t>(slot);
        return true;
    });
}

}  // extern "C"

// ---------------------------------------------------------------------------
// Playback: time, tracks, sampling and the events of the last update.

namespace {

std::optional<std::size_t> animation_arg(int32_t animation) {
    if (animation < 0) return std::nullopt;
    return static_cast<std::size_t>(animation);
}

}  // namespace

extern "C" {

KELMO_API void kelmo_instance_update(KelmoInstance* instance, const KelmoSkeleton* skeleton, float dt) {
    kelmo_ffi::guard([&] {
        if (instance == nullptr || skeleton == nullptr) return;
        instance->instance.update(skeleton->data, dt);
    });
}

KELMO_API void kelmo_instance_evaluate(KelmoInstance* instance, const KelmoSkeleton* skeleton, float time) {
    kelmo_ffi::guard([&] {
        if (instance == nullptr || skeleton == nullptr) return;
        instance->instance.evaluate_at(skeleton->data, time);
    });
}

KELMO_API void kelmo_instance_refresh(KelmoInstance* instance, const KelmoSkeleton* skeleton) {
    kelmo_ffi::guard([&] {
        if (instance == nullptr || skeleton == nullptr) return;
        instance->instance.refresh_pose(skeleton->data);
    });
}

KELMO_API void kelmo_instance_set_animation(KelmoInstance* instance, const KelmoSkeleton* skeleton,
                                            int32_t animation, bool looping) {
    kelmo_ffi::guard([&] {
        if (instance == nullptr || skeleton == nullptr) return;
        instance->instance.set_animation(skeleton->data, animation_arg(animation), looping);
    });
}

KELMO_API void kelmo_instance_set_track(KelmoInstance* instance, const KelmoSkeleton* skeleton, uint32_t track,
                                        int32_t animation, bool looping, float alpha, float mix) {
    kelmo_ffi::guard([&] {
        if (instance == nullptr || skeleton == nullptr) return;
        instance->instance.set_track(skeleton->data, track, animation_arg(animation), looping, alpha, mix);
    });
}

KELMO_API bool kelmo_instance_sample_track(KelmoInstance* instance, const KelmoSkeleton* skeleton, uint32_t track,
                                           int32_t animation, float time, float alpha) {
    kelmo_ffi::clear_last_error();
    return kelmo_ffi::guard_reporting(false, [&] {
        if (instance == nullptr || skeleton == nullptr) {
            kelmo_ffi::set_last_error("角色实例尚未加载");
            return false;
        }
        SkeletonInstance& i = instance->instance;
        const SkeletonData& s = skeleton->data;
        if (animation == -1) {
            i.set_track(s, track, std::nullopt, false, 1.0f, 0.0f);
            i.refresh_pose(s);
            return true;
        }
        if (animation < 0 || static_cast<std::size_t>(animation) >= s.animations.size()) {
            kelmo_ffi::set_last_error("动画索引越界");
            return false;
        }
        if (!std::isfinite(time) || !std::isfinite(alpha) || alpha < 0.0f || alpha > 1.0f) {
            kelmo_ffi::set_last_error("采样时间或权重无效");
            return false;
        }
        const std::size_t index = static_cast<std::size_t>(animation);
        const auto playing = i.tracks.find(track);
        if (playing == i.tracks.end() || playing->second.animation != index) {
            i.set_track(s, track, index, false, alpha, 0.0f);
        }
        const float duration = s.animations[index].duration;
        kelmo::TrackOptions options;
        options.speed = 0.0f;
        options.alpha = alpha;
        options.start = 0.0f;
        options.end = duration;
        options.time = std::min(std::max(time, 0.0f), duration);
        options.looping = false;
        const kelmo::Status configured = i.configure_track(s, track, options);
        if (!configured) {
            kelmo_ffi::set_last_error(configured.error());
            return false;
        }
        return true;
    });
}

KELMO_API int32_t kelmo_track_clock(const KelmoInstance* instance, uint32_t track, float* time, uint32_t* looping) {
    return kelmo_ffi::guard(-1, [&]() -> int32_t {
        if (instance == nullptr) return -1;
        const auto& tracks = instance->instance.tracks;
        const auto found = tracks.find(track);
        if (found == tracks.end()) return -1;
        if (time) *time = found->second.time;
        if (looping) *looping = found->second.looping ? 1u : 0u;
        return static_cast<int32_t>(static_cast<std::uint32_t>(found->second.animation));
    });
}

KELMO_API uint32_t kelmo_instance_event_count(const KelmoInstance* instance) {
    return kelmo_ffi::guard(0, [&]() -> uint32_t {
        return instance ? low32(instance->instance.fired_events.size()) : 0;
    });
}

KELMO_API size_t kelmo_instance_event_name(const KelmoInstance* instance, uint32_t index, char* buf, size_t n) {
    return kelmo_ffi::guard(0, [&]() -> size_t {
        if (instance == nullptr) return 0;
        const auto& fired = instance->instance.fired_events;
        if (index >= fired.size()) return 0;
        const std::string& name = fired[index].name;
        if (buf == nullptr || n == 0) return name.size();
        return kelmo_ffi::copy_text(name, buf, n);
    });
}

KELMO_API size_t kelmo_playback_event_count(const KelmoInstance* instance) {
    return kelmo_ffi::guard(0, [&]() -> size_t {
        return instance ? instance->instance.playback.events.size() : 0;
    });
}

}  // extern "C"
