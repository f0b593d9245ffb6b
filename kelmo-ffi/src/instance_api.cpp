// The instance family of the C interface: lifetime, skins, overrides, bone
// world transforms, and playback (time, tracks, sampling and the events of
// the last update).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/math.hpp"
#include "base/utf8.hpp"
#include "handles.hpp"
#include "kelmo_ffi.h"

namespace {

using kelmo::low32;
using kelmo::SkeletonData;
using kelmo::SkeletonInstance;

// Maps the C convention for an optional animation to an optional index: -1 or any other negative
// gives none, 3 gives index 3. The upper bound is left to the callee, as no skeleton is at hand
// here.
std::optional<std::size_t> animation_arg(int32_t animation) {
    if (animation < 0) return std::nullopt;
    return static_cast<std::size_t>(animation);
}

}  // namespace

extern "C" {

KELMO_API KelmoInstance* kelmo_instance_create(const KelmoSkeleton* skeleton) {
    return kelmo_ffi::call_reporting(
        nullptr, "骨架指针为空",
        [](const SkeletonData& s) -> KelmoInstance* { return new KelmoInstance(s); }, skeleton);
}

// Null is accepted, since deleting a null pointer does nothing. The handle must not be used or
// freed again afterwards.
KELMO_API void kelmo_instance_free(KelmoInstance* instance) {
    kelmo_ffi::guard([&] { delete instance; });
}

KELMO_API bool kelmo_instance_bone_world(const KelmoInstance* instance, uint32_t bone, float* out) {
    return kelmo_ffi::call(
        false,
        [&](const SkeletonInstance& i) {
            if (out == nullptr || bone >= i.pose.world_transforms.size()) return false;
            const kelmo::WorldTransform& w = i.pose.world_transforms[bone];
            out[0] = w.a;
            out[1] = w.b;
            out[2] = w.c;
            out[3] = w.d;
            out[4] = w.x;
            out[5] = w.y;
            return true;
        },
        instance);
}

KELMO_API void kelmo_instance_set_skin(KelmoInstance* instance, const KelmoSkeleton* skeleton, int32_t skin) {
    kelmo_ffi::run(
        [&](SkeletonInstance& i, const SkeletonData& s) {
            std::optional<std::size_t> chosen;
            if (skin >= 0) chosen = static_cast<std::size_t>(skin);
            i.pose.set_skin(s, chosen);
        },
        instance, skeleton);
}

KELMO_API void kelmo_instance_set_skins(KelmoInstance* instance, const KelmoSkeleton* skeleton, const int32_t* skins,
                                        uint32_t count) {
    kelmo_ffi::run(
        [&](SkeletonInstance& i, const SkeletonData& s) {
            std::vector<std::size_t> list;
            if (skins != nullptr) {
                for (uint32_t k = 0; k < count; ++k) {
                    if (skins[k] >= 0) list.push_back(static_cast<std::size_t>(skins[k]));
                }
            }
            i.pose.set_skins(s, list);
        },
        instance, skeleton);
}

KELMO_API bool kelmo_instance_set_slot_attachment(KelmoInstance* instance, const KelmoSkeleton* skeleton,
                                                  uint32_t slot, const char* name) {
    return kelmo_ffi::call_reporting(
        false, "传入的实例或骨架指针为空",
        [&](SkeletonInstance& i, const SkeletonData& s) {
            // A null name and an empty one differ: null leaves the optional empty, while "" is
            // passed on as a name of length zero.
            std::optional<std::string_view> wanted;
            if (name != nullptr) {
                wanted = std::string_view(name);
                if (!kelmo::is_valid_utf8(*wanted)) {
                    kelmo_ffi::set_last_error("附件名称不是合法的 UTF-8 字符串");
                    return false;
                }
            }
            if (i.set_slot_attachment(s, slot, wanted)) return true;
            // The slot range is looked at only after the engine has refused, to pick the message:
            // an index in range means the attachment was not found, otherwise the index itself was
            // wrong. A null name is shown as empty quotes.
            if (slot < s.slots.size()) {
                kelmo_ffi::set_last_error("插槽 #" + std::to_string(slot) + " 中未找到附件 '" +
                                          std::string(wanted.value_or(std::string_view())) + "'");
            } else {
                kelmo_ffi::set_last_error("插槽索引越界: " + std::to_string(slot));
            }
            return false;
        },
        instance, skeleton);
}

// False stands both for a null instance and for the engine's own refusal. The last error is
// neither cleared nor set here, so it tells nothing about this call.
KELMO_API bool kelmo_instance_set_slot_material(KelmoInstance* instance, uint32_t slot, uint32_t material) {
    return kelmo_ffi::call(
        false, [&](SkeletonInstance& i) { return i.set_slot_material(slot, material); }, instance);
}

KELMO_API void kelmo_instance_clear_slot_materials(KelmoInstance* instance) {
    kelmo_ffi::run([](SkeletonInstance& i) { i.clear_slot_materials(); }, instance);
}

KELMO_API bool kelmo_instance_set_bone_target(KelmoInstance* instance, uint32_t bone, uint32_t mode, float x,
                                              float y, float rotation) {
    return kelmo_ffi::call(
        false, [&](SkeletonInstance& i) { return i.set_bone_target(bone, mode, x, y, rotation); }, instance);
}

// ---------------------------------------------------------------------------
// Playback

KELMO_API void kelmo_instance_update(KelmoInstance* instance, const KelmoSkeleton* skeleton, float dt) {
    kelmo_ffi::run([&](SkeletonInstance& i, const SkeletonData& s) { i.update(s, dt); }, instance, skeleton);
}

KELMO_API void kelmo_instance_evaluate(KelmoInstance* instance, const KelmoSkeleton* skeleton, float time) {
    kelmo_ffi::run([&](SkeletonInstance& i, const SkeletonData& s) { i.evaluate_at(s, time); }, instance, skeleton);
}

KELMO_API void kelmo_instance_refresh(KelmoInstance* instance, const KelmoSkeleton* skeleton) {
    kelmo_ffi::run([](SkeletonInstance& i, const SkeletonData& s) { i.refresh_pose(s); }, instance, skeleton);
}

KELMO_API void kelmo_instance_set_animation(KelmoInstance* instance, const KelmoSkeleton* skeleton,
                                            int32_t animation, bool looping) {
    kelmo_ffi::run(
        [&](SkeletonInstance& i, const SkeletonData& s) { i.set_animation(s, animation_arg(animation), looping); },
        instance, skeleton);
}

KELMO_API void kelmo_instance_set_track(KelmoInstance* instance, const KelmoSkeleton* skeleton, uint32_t track,
                                        int32_t animation, bool looping, float alpha, float mix) {
    kelmo_ffi::run(
        [&](SkeletonInstance& i, const SkeletonData& s) {
            i.set_track(s, track, animation_arg(animation), looping, alpha, mix);
        },
        instance, skeleton);
}

KELMO_API bool kelmo_instance_sample_track(KelmoInstance* instance, const KelmoSkeleton* skeleton, uint32_t track,
                                           int32_t animation, float time, float alpha) {
    return kelmo_ffi::call_reporting(
        false, "角色实例尚未加载",
        [&](SkeletonInstance& i, const SkeletonData& s) {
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
            const auto playing = i.playback.tracks.find(track);
            if (playing == i.playback.tracks.end() || playing->second.animation != index) {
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
        },
        instance, skeleton);
}

KELMO_API int32_t kelmo_track_clock(const KelmoInstance* instance, uint32_t track, float* time, uint32_t* looping) {
    return kelmo_ffi::call(
        -1,
        [&](const SkeletonInstance& i) -> int32_t {
            const auto found = i.playback.tracks.find(track);
            if (found == i.playback.tracks.end()) return -1;
            if (time) *time = found->second.time;
            if (looping) *looping = found->second.looping ? 1u : 0u;
            return static_cast<int32_t>(low32(found->second.animation));
        },
        instance);
}

KELMO_API uint32_t kelmo_instance_event_count(const KelmoInstance* instance) {
    return kelmo_ffi::call(
        0, [](const SkeletonInstance& i) { return low32(i.playback.fired_events.size()); }, instance);
}

KELMO_API size_t kelmo_instance_event_name(const KelmoInstance* instance, uint32_t index, char* buf, size_t n) {
    return kelmo_ffi::call(
        0,
        [&](const SkeletonInstance& i) -> size_t {
            if (index >= i.playback.fired_events.size()) return 0;
            const std::string& name = i.playback.fired_events[index].name;
            if (buf == nullptr || n == 0) return name.size();
            return kelmo_ffi::copy_text(name, buf, n);
        },
        instance);
}

KELMO_API size_t kelmo_playback_event_count(const KelmoInstance* instance) {
    return kelmo_ffi::call(
        0, [](const SkeletonInstance& i) { return i.playback.state.events.size(); }, instance);
}

}  // extern "C"
