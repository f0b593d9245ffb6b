// Sampling one animation into a pose: every kind of track of the animation,
// read at one time on its own clock and mixed into the given state lists at
// one weight. Fires no events.
#include "runtime/sampling.hpp"

#include <cmath>
#include <span>
#include <string_view>
#include <variant>

#include "constraints/constraints.hpp"
#include "runtime/batch_easing.hpp"
#include "runtime/curve.hpp"
#include "runtime/pose_mix.hpp"

namespace kelmo {
namespace {

// The last key at or before t, or null when there is none (no keys, or t
// before the first). The search stays inside the list even when a NaN time
// breaks the order.
template <class Key>
const Key* step_key(const KeyList<Key>& keys, float t) {
    const std::size_t count = keys_at_or_before(std::span<const Key>(keys), t);
    return count == 0 ? nullptr : &keys[count - 1];
}

// The skin name a deform track's skin_name is compared with: the skin the
// attachment was found in, or "default" for the slot's own attachments.
std::string_view location_skin_name(const SkeletonData& skeleton, const AttachmentLocation& location) {
    if (const SkinLocation* skin = std::get_if<SkinLocation>(&location.as_variant())) {
        if (skin->skin < skeleton.skins.size()) return skeleton.skins[skin->skin].name;
    }
    return "default";
}

// Cursors per track of each kind, in the order of an animation's block.
constexpr std::size_t kBoneCursors = 4;       // translate, rotate, scale, shear
constexpr std::size_t kSlotCursors = 2;       // color, dark color
constexpr std::size_t kPathCursors = 3;       // position, spacing, mix
// Deform, IK, transform and physics tracks have one each.

// One animation's block cut into its kinds; all empty when the block does
// not fit the animation (no cursors).
struct CursorBlock {
    std::span<std::uint32_t> bone, slot, deform, ik, transform, path, physics;
};

CursorBlock split_cursors(const Animation& a, std::span<std::uint32_t> block) {
    if (block.size() != key_cursor_count(a)) return {};
    CursorBlock c;
    const auto take = [&block](std::size_t n) {
        const std::span<std::uint32_t> part = block.first(n);
        block = block.subspan(n);
        return part;
    };
    c.bone = take(kBoneCursors * a.bone_tracks.size());
    c.slot = take(kSlotCursors * a.slot_tracks.size());
    c.deform = take(a.deform_tracks.size());
    c.ik = take(a.ik_tracks.size());
    c.transform = take(a.transform_tracks.size());
    c.path = take(kPathCursors * a.path_tracks.size());
    c.physics = take(a.physics_tracks.size());
    return c;
}

// Track k's cursors among `per` a track, or `off` when there are none: a
// list of kNoCursor, which sampling never changes.
std::uint32_t* track_cursors(std::span<std::uint32_t> cursors, std::size_t k, std::size_t per, std::uint32_t* off) {
    return cursors.empty() ? off : &cursors[per * k];
}

// Bone tracks go a batch at a time: every channel's segment is found first,
// then the whole batch is eased at once (batch_easing.hpp), then each
// track's values are mixed into its pose. The values are exactly those of
// sample_vec2 and sample_f32; only the order of the work differs.
constexpr std::size_t kBatchTracks = kEaseBatch / kBoneCursors;
constexpr std::size_t kPrefetchTracks = 8;

// What a batch slot without a segment is eased with; its result is unused.
constexpr Curve kNoEase{};

struct BoneSegments {
    bool skipped = true;  // a track whose bone is not in the pose
    Segment<KeyframeVec2> translate, scale, shear;
    Segment<KeyframeF32> rotate;
};

// Enters a slot whose result is unused: a linear no-op.
void enter_no_ease(EaseBatch& ease, std::size_t slot) {
    ease.u[slot] = 0.0f;
    ease.curve[slot] = &kNoEase;
}

// Locates one channel and enters its segment in the batch at slot; single
// keys and empty lists enter the same no-op as enter_no_ease.
template <class Key>
Segment<Key> locate_into(std::span<const Key> keys, float t, float degenerate_span, std::uint32_t& cursor,
                         EaseBatch& ease, std::size_t slot) {
    const Segment<Key> seg = locate(keys, t, degenerate_span, &cursor);
    // Selects rather than branches: single keys come and go with the time.
    const bool inside = seg.found() && !seg.single();
    ease.u[slot] = inside ? seg.u : 0.0f;
    ease.curve[slot] = inside ? &seg.left->curve : &kNoEase;
    return seg;
}

void apply_bone_tracks(const SkeletonData& skeleton, const Animation& animation, std::span<BonePose> local_pose,
                       float time, float weight, std::span<std::uint32_t> cursors) {
    std::uint32_t off[kBoneCursors] = {kNoCursor, kNoCursor, kNoCursor, kNoCursor};
    const std::size_t tracks = animation.bone_tracks.size();
    BoneSegments found[kBatchTracks];
    EaseBatch ease;
    for (std::size_t first = 0; first < tracks; first += kBatchTracks) {
        const std::size_t count = tracks - first < kBatchTracks ? tracks - first : kBatchTracks;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t k = first + i;
            // The keys of the track kPrefetchTracks ahead move into the
            // caches while this one is sampled: with many keys per track the
            // segments of consecutive tracks lie far apart, where the
            // hardware's own prefetching does not follow.
            if (k + kPrefetchTracks < tracks && !cursors.empty()) {
                const BoneTrack& ahead = animation.bone_tracks[k + kPrefetchTracks];
                const std::uint32_t* const c = &cursors[kBoneCursors * (k + kPrefetchTracks)];
                prefetch_segment<KeyframeVec2>(ahead.translate, c[0]);
                prefetch_segment<KeyframeF32>(ahead.rotate, c[1]);
                prefetch_segment<KeyframeVec2>(ahead.scale, c[2]);
                prefetch_segment<KeyframeVec2>(ahead.shear, c[3]);
            }
            const BoneTrack& track = animation.bone_tracks[k];
            BoneSegments& seg = found[i];
            const std::size_t b = track.bone_index;
            const std::size_t slot = kBoneCursors * i;
            seg.skipped = b >= local_pose.size() || b >= skeleton.bones.size();
            if (seg.skipped) {
                for (std::size_t c = 0; c < kBoneCursors; ++c) enter_no_ease(ease, slot + c);
                continue;
            }
            std::uint32_t* const cursor = track_cursors(cursors, k, kBoneCursors, off);
            seg.translate = locate_into<KeyframeVec2>(track.translate, time, kVec2DegenerateSpan, cursor[0], ease,
                                                      slot);
            seg.rotate = locate_into<KeyframeF32>(track.rotate, time, kSegmentEps, cursor[1], ease, slot + 1);
            seg.scale = locate_into<KeyframeVec2>(track.scale, time, kVec2DegenerateSpan, cursor[2], ease, slot + 2);
            seg.shear = locate_into<KeyframeVec2>(track.shear, time, kVec2DegenerateSpan, cursor[3], ease, slot + 3);
        }
        ease.count = kBoneCursors * count;
        ease_batch(ease);
        for (std::size_t i = 0; i < count; ++i) {
            const BoneSegments& seg = found[i];
            if (seg.skipped) continue;
            const std::size_t b = animation.bone_tracks[first + i].bone_index;
            const float* const w = &ease.w[kBoneCursors * i];
            const BonePose& setup = skeleton.bones[b].setup;
            // Channels without keys take the setup value.
            BonePose target = setup;
            if (seg.translate.found()) {
                const Vec2 t = value_at(seg.translate, w[0]);
                target.x = setup.x + t.x;
                target.y = setup.y + t.y;
            }
            if (seg.rotate.found()) {
                target.rotation = setup.rotation + value_at(seg.rotate, w[1]);
            }
            if (seg.scale.found()) {
                const Vec2 s = value_at(seg.scale, w[2]);
                target.scale_x = setup.scale_x * s.x;
                target.scale_y = setup.scale_y * s.y;
            }
            if (seg.shear.found()) {
                const Vec2 h = value_at(seg.shear, w[3]);
                target.shear_x = setup.shear_x + h.x;
                target.shear_y = setup.shear_y + h.y;
            }

            BonePose& pose = local_pose[b];
            if (weight >= kFullWeight) {
                pose = target;
            } else if (weight > kZero) {
                pose = mix_pose(pose, target, weight);
            }
        }
    }
}

void apply_slot_tracks(const Animation& animation, std::span<SlotState> slot_states, float time, float weight,
                       std::span<std::uint32_t> cursors) {
    std::uint32_t off[kSlotCursors] = {kNoCursor, kNoCursor};
    for (std::size_t k = 0; k < animation.slot_tracks.size(); ++k) {
        const SlotTrack& track = animation.slot_tracks[k];
        if (track.slot_index >= slot_states.size()) continue;
        std::uint32_t* const cursor = track_cursors(cursors, k, kSlotCursors, off);
        SlotState& state = slot_states[track.slot_index];
        if (const std::optional<Color> c = sample_color(track.color, time, cursor[0])) {
            lerp_color(state.color, *c, weight);
        }
        if (const std::optional<Color> c = sample_color(track.dark_color, time, cursor[1])) {
            lerp_color(state.dark_color, *c, weight);
        }
        if (weight < kHalf) continue;
        if (const KeyframeBool* key = step_key(track.visible, time)) state.visible = key->visible;
        // After the visible keys, so that an attachment key's visibility wins.
        if (const KeyframeAttachment* key = step_key(track.attachment, time)) {
            if (key->name) {
                state.attachment.set_named(*key->name);
                state.visible = true;
            } else {
                state.attachment.set_none();
                state.visible = false;
            }
        }
    }
}

void apply_ik_tracks(const SkeletonData& skeleton, const Animation& animation,
                     std::span<std::optional<IkState>> states, float time, float weight,
                     std::span<std::uint32_t> cursors) {
    std::uint32_t off = kNoCursor;
    for (std::size_t k = 0; k < animation.ik_tracks.size(); ++k) {
        const IkTrack& track = animation.ik_tracks[k];
        const std::size_t i = track.constraint_index;
        const IkConstraint* constraint = constraint_as<IkConstraint>(skeleton, i);
        if (i >= states.size() || constraint == nullptr) continue;
        const std::optional<IkSample> sample = sample_ik(track.keys, time, *track_cursors(cursors, k, 1, &off));
        if (!sample) continue;
        const IkState base = effective_values(*constraint, states[i]);
        const bool take_flags = weight >= kHalf;
        states[i] = IkState{lerp(base.mix, sample->mix, weight), lerp(base.softness, sample->softness, weight),
                            take_flags ? sample->bend_positive : base.bend_positive,
                            take_flags ? sample->compress : base.compress,
                            take_flags ? sample->stretch : base.stretch};
    }
}

void apply_transform_tracks(const SkeletonData& skeleton, const Animation& animation,
                            std::span<std::optional<TransformState>> states, float time, float weight,
                            std::span<std::uint32_t> cursors) {
    std::uint32_t off = kNoCursor;
    for (std::size_t k = 0; k < animation.transform_tracks.size(); ++k) {
        const TransformTrack& track = animation.transform_tracks[k];
        const std::size_t i = track.constraint_index;
        const TransformConstraint* constraint = constraint_as<TransformConstraint>(skeleton, i);
        if (i >= states.size() || constraint == nullptr) continue;
        const std::optional<TransformSample> sample =
            sample_transform(track.keys, time, *track_cursors(cursors, k, 1, &off));
        if (!sample) continue;
        const TransformState base = effective_values(*constraint, states[i]);
        states[i] = TransformState{
            lerp(base.rotate_mix, sample->rotate_mix, weight), lerp(base.translate_mix, sample->translate_mix, weight),
            lerp(base.scale_mix, sample->scale_mix, weight), lerp(base.shear_mix, sample->shear_mix, weight)};
    }
}

void apply_path_tracks(const SkeletonData& skeleton, const Animation& animation, std::span<PathState> states,
                       float time, float weight, std::span<std::uint32_t> cursors) {
    std::uint32_t off[kPathCursors] = {kNoCursor, kNoCursor, kNoCursor};
    for (std::size_t k = 0; k < animation.path_tracks.size(); ++k) {
        const PathTrack& track = animation.path_tracks[k];
        const std::size_t i = track.constraint_index;
        const PathConstraint* constraint = constraint_as<PathConstraint>(skeleton, i);
        if (i >= states.size() || constraint == nullptr) continue;
        std::uint32_t* const cursor = track_cursors(cursors, k, kPathCursors, off);
        PathState& state = states[i];
        const PathValues base = effective_values(*constraint, state);
        if (const std::optional<float> p = sample_f32(track.position, time, cursor[0])) {
            state.position = lerp(base.position, *p, weight);
        }
        if (const std::optional<float> s = sample_f32(track.spacing, time, cursor[1])) {
            state.spacing = lerp(base.spacing, *s, weight);
        }
        if (const std::optional<Vec2> m = sample_vec2(track.mix, time, cursor[2])) {
            state.rotate_mix = lerp(base.rotate_mix, m->x, weight);
            state.position_mix = lerp(base.position_mix, m->y, weight);
        }
    }
}

void apply_physics_tracks(const SkeletonData& skeleton, const Animation& animation,
                          std::span<std::optional<PhysicsState>> states, float time, float weight,
                          std::span<std::uint32_t> cursors) {
    std::uint32_t off = kNoCursor;
    for (std::size_t k = 0; k < animation.physics_tracks.size(); ++k) {
        const PhysicsTrack& track = animation.physics_tracks[k];
        const std::size_t i = track.constraint_index;
        const PhysicsConstraint* constraint = constraint_as<PhysicsConstraint>(skeleton, i);
        if (i >= states.size() || constraint == nullptr) continue;
        const PhysicsDefaults defaults{constraint->inertia, constraint->strength, constraint->damping,
                                       constraint->mass, constraint->wind_angle};
        const std::optional<PhysicsSample> sample =
            sample_physics(track.keys, time, defaults, *track_cursors(cursors, k, 1, &off));
        if (!sample) continue;
        const PhysicsState base = effective_values(*constraint, states[i]);
        states[i] = PhysicsState{lerp(base.mix, sample->mix, weight),
                                 lerp(base.wind, sample->wind, weight),
                                 turn_toward(base.wind_angle, sample->wind_angle, weight),
                                 lerp(base.gravity, sample->gravity, weight),
                                 lerp(base.inertia, sample->inertia, weight),
                                 lerp(base.strength, sample->strength, weight),
                                 lerp(base.damping, sample->damping, weight),
                                 lerp(base.mass, sample->mass, weight)};
    }
}

void apply_deform_tracks(const SkeletonData& skeleton, const Animation& animation,
                         std::span<const std::size_t> active_skins, std::span<const SlotState> slot_states,
                         std::span<std::vector<Vec2>> deform_offsets, float time, float weight,
                         std::span<std::uint32_t> cursors) {
    std::uint32_t off = kNoCursor;
    for (std::size_t k = 0; k < animation.deform_tracks.size(); ++k) {
        const DeformTrack& track = animation.deform_tracks[k];
        const std::size_t s = track.slot_index;
        if (s >= deform_offsets.size()) continue;
        const AttachmentFilter filter =
            s < slot_states.size() ? slot_states[s].attachment.filter() : AttachmentFilter::setup();
        const std::optional<AttachmentLocation> location =
            attachment_location_for_skins(skeleton, s, active_skins, filter);
        if (!location) continue;
        if (track.attachment_name) {
            const Attachment* attachment = location->get(skeleton);
            if (attachment == nullptr || attachment->name() != *track.attachment_name) continue;
        }
        if (track.skin_name && location_skin_name(skeleton, *location) != *track.skin_name) continue;
        sample_deform_into(track.keys, time, deform_offsets[s], weight, *track_cursors(cursors, k, 1, &off));
    }
}

}  // namespace

std::size_t key_cursor_count(const Animation& a) {
    return kBoneCursors * a.bone_tracks.size() + kSlotCursors * a.slot_tracks.size() + a.deform_tracks.size() +
           a.ik_tracks.size() + a.transform_tracks.size() + kPathCursors * a.path_tracks.size() +
           a.physics_tracks.size();
}

void append_key_cursors(const Animation& a, bool sorted, std::vector<std::uint32_t>& out) {
    const auto add = [&]<class Key>(const KeyList<Key>& keys) { out.push_back(initial_cursor<Key>(keys, sorted)); };
    for (const BoneTrack& t : a.bone_tracks) {
        add(t.translate);
        add(t.rotate);
        add(t.scale);
        add(t.shear);
    }
    for (const SlotTrack& t : a.slot_tracks) {
        add(t.color);
        add(t.dark_color);
    }
    for (const DeformTrack& t : a.deform_tracks) add(t.keys);
    for (const IkTrack& t : a.ik_tracks) add(t.keys);
    for (const TransformTrack& t : a.transform_tracks) add(t.keys);
    for (const PathTrack& t : a.path_tracks) {
        add(t.position);
        add(t.spacing);
        add(t.mix);
    }
    for (const PhysicsTrack& t : a.physics_tracks) add(t.keys);
}

void apply_single_anim(const SkeletonData& skeleton, const Animation& animation,
                       std::span<const std::size_t> active_skins, std::span<BonePose> local_pose, float time,
                       float weight, std::span<SlotState> slot_states, std::span<std::vector<Vec2>> deform_offsets,
                       std::span<std::optional<IkState>> ik_states,
                       std::span<std::optional<TransformState>> transform_states, std::span<PathState> path_states,
                       std::span<std::optional<PhysicsState>> physics_states, std::vector<std::size_t>& draw_order,
                       std::span<std::uint32_t> key_cursors) {
    const CursorBlock cursors = split_cursors(animation, key_cursors);
    apply_bone_tracks(skeleton, animation, local_pose, time, weight, cursors.bone);
    // Slots before deform, so that an attachment key decides which
    // attachment's deform timeline applies.
    apply_slot_tracks(animation, slot_states, time, weight, cursors.slot);
    apply_ik_tracks(skeleton, animation, ik_states, time, weight, cursors.ik);
    apply_transform_tracks(skeleton, animation, transform_states, time, weight, cursors.transform);
    apply_path_tracks(skeleton, animation, path_states, time, weight, cursors.path);
    apply_physics_tracks(skeleton, animation, physics_states, time, weight, cursors.physics);
    apply_deform_tracks(skeleton, animation, active_skins, slot_states, deform_offsets, time, weight,
                        cursors.deform);
    if (weight >= kHalf) {
        const DrawOrderKeyframe* key = step_key(animation.draw_order, time);
        if (key != nullptr && key->order.size() == skeleton.slots.size()) {
            draw_order.assign(key->order.begin(), key->order.end());
        }
    }
}

}  // namespace kelmo
