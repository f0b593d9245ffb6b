// The command executor, op by op, and the exported functions of the command
// family: kelmo_runtime_command and the three reply functions.
#include "runtime_api.hpp"

#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <utility>

#include "boundary.hpp"
#include "command_reply.hpp"
#include "handles.hpp"
#include "json/writer.hpp"
#include "kelmo_ffi.h"
#include "render/atlas.hpp"

namespace kelmo_ffi::runtime_api {

namespace {

using kelmo::Result;
using kelmo::SkeletonData;
using kelmo::SkeletonInstance;
using kelmo::json::Writer;
using namespace command;

// Some element types offer their name as a method and others as a field. The choice is made at
// compile time, which lets resolve serve every kind of list with one body.
template <class T>
std::string_view name_of(const T& element) {
    if constexpr (requires { element.name(); }) {
        return element.name();
    } else {
        return element.name;
    }
}

// The position of the element `id` names in a list of named elements: an
// index must be in range, a name selects the first element of that name.
template <class T>
Result<std::size_t> resolve(const Id& id, const std::vector<T>& list) {
    // An index never falls through to the name search. In a list of 23 elements, index 22 resolves
    // to 22 and index 23 fails with the number in the message.
    if (const auto* index = std::get_if<std::size_t>(&id)) {
        if (*index < list.size()) return *index;
        return kelmo::fail("索引越界：" + std::to_string(*index));
    }
    // An Id that holds no index holds a name, so this get cannot throw for a mismatched type. The
    // comparison is exact, and the scan from the front is what makes the first of several equal
    // names win.
    const std::string& name = std::get<std::string>(id);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (name_of(list[i]) == name) return i;
    }
    return kelmo::fail("找不到：" + name);
}

// Commands with nothing to tell still answer with valid JSON, so the host can parse each reply in
// the same way.
KelmoReply null_reply() { return KelmoReply{"null", {}}; }

// The text is taken out of the writer, so this has to be the last use of w.
KelmoReply text_reply(Writer& w) { return KelmoReply{w.take(), {}}; }

// Ops that change an override refresh the pose after a successful change.
Result<KelmoReply> refreshed(SkeletonInstance& instance, const SkeletonData& skeleton, const kelmo::Status& status) {
    // A refused change returns before the refresh, so the pose is not recomputed for it.
    if (!status) return kelmo::fail(status.error());
    instance.refresh_pose(skeleton);
    return null_reply();
}

// An absent pair stays absent instead of turning into (0, 0), which would be a real value for
// scale or shear.
std::optional<kelmo::Vec2> vec2(const std::optional<Pair>& pair) {
    if (!pair) return std::nullopt;
    return kelmo::Vec2{(*pair)[0], (*pair)[1]};
}

struct Executor {
    KelmoInstance& instance;
    const SkeletonData& skeleton;
    std::span<const std::uint8_t> pixels;

    // Only the animation is looked up here. Track, alpha, mix, delay and looping go on as they
    // came, and the status of queue_clip decides whether they are accepted.
    Result<KelmoReply> operator()(Queue& q) {
        const Result<std::size_t> animation = resolve(q.animation, skeleton.animations);
        if (!animation) return kelmo::fail(animation.error());
        const kelmo::QueuedClip clip{*animation, q.alpha, q.mix, q.delay, q.looping};
        const kelmo::Status queued = instance.queue_clip(skeleton, q.track, clip);
        if (!queued) return kelmo::fail(queued.error());
        return null_reply();
    }

    Result<KelmoReply> operator()(GetTrack& q) {
        const auto found = instance.playback.tracks.find(q.track);
        if (found == instance.playback.tracks.end()) return null_reply();
        Writer w;
        write_track(w, q.track, found->second, instance.queued_count(q.track));
        return text_reply(w);
    }

    Result<KelmoReply> operator()(SetTrackOptions& q) {
        const kelmo::Status configured = instance.configure_track(skeleton, q.track, q.options);
        if (!configured) return kelmo::fail(configured.error());
        return null_reply();
    }

    // The reply is an array even with nothing queued, in which case it is [].
    Result<KelmoReply> operator()(GetQueue& q) {
        Writer w;
        w.begin_array();
        for (const kelmo::QueuedClip& clip : instance.queued_clips(q.track)) write_queued_clip(w, clip);
        w.end_array();
        return text_reply(w);
    }

    Result<KelmoReply> operator()(ClearQueue& q) {
        instance.clear_queue(q.track);
        return null_reply();
    }

    Result<KelmoReply> operator()(Events&) {
        Writer w(64 + 96 * instance.playback.state.events.size());
        w.begin_array();
        for (const kelmo::PlaybackEvent& event : instance.playback.state.events) write_event(w, event);
        w.end_array();
        return text_reply(w);
    }

    Result<KelmoReply> operator()(BoneChannels& q) {
        const Result<std::size_t> bone = resolve(q.bone, skeleton.bones);
        if (!bone) return kelmo::fail(bone.error());
        // Both channels are handed over in one call, so a command that names only scale passes
        // shear as absent rather than skipping it.
        return refreshed(instance, skeleton, instance.set_bone_channels(*bone, {vec2(q.scale), vec2(q.shear)}));
    }

    Result<KelmoReply> operator()(BoneTarget& q) {
        const Result<std::size_t> bone = resolve(q.bone, skeleton.bones);
        if (!bone) return kelmo::fail(bone.error());
        // The mode records which parts the command gave. With only a rotation the position bit
        // stays clear, and with neither part the mode is 0. The zeros filled in below for missing
        // parts are placeholders, so set_bone_target needs the mode to tell them from a real zero.
        const std::uint32_t mode =
            (q.position ? kelmo::kTargetPosition : 0u) | (q.rotation ? kelmo::kTargetRotation : 0u);
        const Pair position = q.position.value_or(Pair{0.0f, 0.0f});
        // This setter answers with a bool and no reason, so the message is made here and refreshed
        // cannot be used; the refresh after success is repeated by hand.
        if (!instance.set_bone_target(*bone, mode, position[0], position[1], q.rotation.value_or(0.0f))) {
            return kelmo::fail("无效的骨骼目标");
        }
        instance.refresh_pose(skeleton);
        return null_reply();
    }

    Result<KelmoReply> operator()(ConstraintMix& q) {
        const Result<std::size_t> constraint = resolve(q.constraint, skeleton.constraints);
        if (!constraint) return kelmo::fail(constraint.error());
        return refreshed(instance, skeleton, instance.set_constraint_mix(skeleton, *constraint, q.mix));
    }

    Result<KelmoReply> operator()(SlotTint& q) {
        const Result<std::size_t> slot = resolve(q.slot, skeleton.slots);
        if (!slot) return kelmo::fail(slot.error());
        // A command without a color passes on an absent tint, which differs from passing white or
        // black.
        std::optional<kelmo::Color> tint;
        if (q.color) tint = kelmo::Color{(*q.color)[0], (*q.color)[1], (*q.color)[2], (*q.color)[3]};
        return refreshed(instance, skeleton, instance.set_slot_tint(*slot, tint));
    }

    Result<KelmoReply> operator()(SlotAttachment& q) {
        const Result<std::size_t> slot = resolve(q.slot, skeleton.slots);
        if (!slot) return kelmo::fail(slot.error());
        // The view points into the request's own string, which outlives this call. An absent
        // attachment is passed as nullopt, apart from any name.
        std::optional<std::string_view> name;
        if (q.attachment) name = *q.attachment;
        if (!instance.set_slot_attachment(skeleton, *slot, name)) return kelmo::fail("当前装扮中找不到该附件");
        instance.refresh_pose(skeleton);
        return null_reply();
    }

    Result<KelmoReply> operator()(Remap& q) {
        const Result<std::size_t> slot = resolve(q.slot, skeleton.slots);
        if (!slot) return kelmo::fail(slot.error());
        if (!q.page) {
            instance.wardrobe.assign(*slot, q.attachment, std::nullopt);
            return null_reply();
        }
        Result<kelmo::RegionMap> map = kelmo::region_map(skeleton, instance.pose, *slot, q.attachment, *q.page,
                                                         q.source_uv, q.uv.value_or(Quad{0.0f, 0.0f, 1.0f, 1.0f}));
        if (!map) return kelmo::fail(map.error());
        instance.wardrobe.assign(*slot, q.attachment, *map);
        return null_reply();
    }

    Result<KelmoReply> operator()(PackAtlas& q) {
        if (q.page == 0) return kelmo::fail("运行时图集需使用独立的非零纹理编号");
        for (const kelmo::TextureAsset& texture : skeleton.textures) {
            if (texture.id == q.page) return kelmo::fail("运行时图集需使用独立的非零纹理编号");
        }
        std::vector<kelmo::AtlasTile> tiles;
        tiles.reserve(q.parts.size());
        for (const Part& part : q.parts) tiles.emplace_back(part.width, part.height);
        Result<kelmo::RuntimeAtlas> packed = kelmo::RuntimeAtlas::pack(tiles, pixels, q.max_size, q.padding);
        if (!packed) return kelmo::fail(packed.error());
        kelmo::RuntimeAtlas& atlas = *packed;

        // Every map is built and checked before the wardrobe changes.
        struct Placed {
            std::size_t slot;
            const std::string* attachment;
            kelmo::RegionMap map;
        };
        std::vector<Placed> placed;
        placed.reserve(q.parts.size());
        std::set<std::pair<std::size_t, std::string_view>> seen;
        for (std::size_t i = 0; i < q.parts.size(); ++i) {
            const Part& part = q.parts[i];
            const Result<std::size_t> slot = resolve(part.slot, skeleton.slots);
            if (!slot) return kelmo::fail(slot.error());
            if (!seen.emplace(*slot, part.attachment).second) return kelmo::fail("图集中同一插槽的附件重复");
            Result<kelmo::RegionMap> map =
                kelmo::region_map(skeleton, instance.pose, *slot, part.attachment, q.page, part.source_uv,
                                  atlas.rects[i].uv);
            if (!map) return kelmo::fail(map.error());
            placed.push_back({*slot, &part.attachment, *map});
        }

        instance.wardrobe.clear_page(q.page);
        for (const Placed& p : placed) instance.wardrobe.assign(p.slot, *p.attachment, p.map);
        instance.wardrobe.pages.insert_or_assign(q.page, atlas.page(q.page));

        Writer w(96 + 96 * atlas.rects.size());
        w.begin_object();
        w.key("height");
        w.unsigned_integer(atlas.height);
        w.key("page");
        w.unsigned_integer(q.page);
        w.key("regions");
        w.begin_array();
        for (const kelmo::AtlasRect& rect : atlas.rects) write_atlas_rect(w, rect);
        w.end_array();
        w.key("width");
        w.unsigned_integer(atlas.width);
        w.end_object();
        return KelmoReply{w.take(), std::move(atlas.pixels)};
    }
};

}  // namespace

Result<KelmoReply> execute(KelmoInstance& instance, const SkeletonData& skeleton, Request&& request,
                           std::span<const std::uint8_t> pixels) {
    return std::visit(Executor{instance, skeleton, pixels}, request);
}

}  // namespace kelmo_ffi::runtime_api

extern "C" {

KELMO_API KelmoReply* kelmo_runtime_command(KelmoInstance* instance, const KelmoSkeleton* skeleton, const char* json,
                                            const uint8_t* pixels, size_t pixels_len) {
    return kelmo_ffi::call_reporting(
        nullptr, "角色实例尚未加载",
        [&](KelmoInstance& i, const kelmo::SkeletonData& s) -> KelmoReply* {
            if (json == nullptr || (pixels == nullptr && pixels_len > 0)) {
                kelmo_ffi::set_last_error("命令或图像缓冲为空");
                return nullptr;
            }
            kelmo::Result<kelmo_ffi::command::Request> request =
                kelmo_ffi::command::read_request(std::string_view(json, std::strlen(json)));
            if (!request) {
                kelmo_ffi::set_last_error(request.error());
                return nullptr;
            }
            const std::span<const std::uint8_t> image =
                pixels_len > 0 ? std::span<const std::uint8_t>(pixels, pixels_len) : std::span<const std::uint8_t>();
            kelmo::Result<KelmoReply> reply = kelmo_ffi::runtime_api::execute(i, s, std::move(*request), image);
            if (!reply) {
                kelmo_ffi::set_last_error(reply.error());
                return nullptr;
            }
            return new KelmoReply(std::move(*reply));
        },
        instance, skeleton);
}

// The text belongs to the reply, so the host must copy it if it is needed after kelmo_reply_free.
KELMO_API const char* kelmo_reply_json(const KelmoReply* reply) {
    return kelmo_ffi::call(
        nullptr, [](const KelmoReply& r) { return r.json.c_str(); }, reply);
}

KELMO_API const uint8_t* kelmo_reply_pixels(const KelmoReply* reply, size_t* length) {
    return kelmo_ffi::call(
        nullptr,
        [&](const KelmoReply& r) -> const uint8_t* {
            // A reply without pixels gives this address with length 0, so the result is not null
            // merely because there is no image. It is static because the pointer outlives the
            // call.
            static constexpr std::uint8_t kNoPixels = 0;
            if (length) *length = r.pixels.size();
            return r.pixels.empty() ? &kNoPixels : r.pixels.data();
        },
        reply);
}

KELMO_API void kelmo_reply_free(KelmoReply* reply) {
    kelmo_ffi::guard([&] { delete reply; });
}

}  // extern "C"
