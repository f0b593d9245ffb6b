// Pose application: sampling one animation into an instance's state, layering
// the tracks with their crossfades, and the overrides that follow them.
//
// Everything here rebuilds from the setup pose on every call, so nothing is
// carried between calls except the track entries, the snapshot and the
// overrides, which are only read.
#include <algorithm>
#include <cmath>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "runtime/curve.hpp"
#include "runtime/runtime.hpp"

namespace kelmo {
namespace {

// A track alpha or crossfade length at or below this counts as off.
constexpr float kAlphaMin = 1e-4f;
// Bone channels replace at or above this weight and stay at or below kZero.
constexpr float kReplace = 0.999999f;
constexpr float kZero = 1e-6f;
// Discrete values (visibility, attachments, flags, draw order) switch here.
constexpr float kHalf = 0.5f;

float lerp(float current, float sample, float w) { return current + (sample - current) * w; }

// The signed difference from angle `from` to `to` folded into [-180, 180].
float shortest_turn(float from, float to) {
    float d = std::fmod(to - from, 360.0f);
    if (d > 180.0f) {
        d = d - 360.0f;
    } else if (d < -180.0f) {
        d = d + 360.0f;
    }
    return d;
}

// Not wrapped afterwards: 350 towards 10 by half gives 360.
float turn_toward(float from, float to, float w) { return from + shortest_turn(from, to) * w; }

// The last key at or before t, or null when there is none (no keys, or t
// before the first). The search stays inside the list even when a NaN time
// breaks the order.
template <class Key>
const Key* step_key(const std::vector<Key>& keys, float t) {
    const std::size_t count = keys_at_or_before(std::span<const Key>(keys), t);
    return count == 0 ? nullptr : &keys[count - 1];
}

// The constraint at index i when it is of kind T.
template <class T>
const T* constraint_as(const SkeletonData& skeleton, std::size_t i) {
    if (i >= skeleton.constraints.size()) return nullptr;
    return std::get_if<T>(&skeleton.constraints[i].as_variant());
}

IkState own_state(const IkConstraint& c) { return IkState{c.mix, c.softness, c.bend_positive, c.compress, c.stretch}; }

TransformState own_state(const TransformConstraint& c) {
    return TransformState{c.rotate_mix, c.translate_mix, c.scale_mix, c.shear_mix};
}

PhysicsState own_state(const PhysicsConstraint& c) {
    return PhysicsState{c.mix, c.wind, c.wind_angle, c.gravity, c.inertia, c.strength, c.damping, c.mass};
}

// The constraint's own values when constraint i is of the state's kind.
template <class Constraint>
std::optional<decltype(own_state(std::declval<const Constraint&>()))> own_values(const SkeletonData& skeleton,
                                                                                 std::size_t i) {
    const Constraint* c = constraint_as<Constraint>(skeleton, i);
    if (c == nullptr) return std::nullopt;
    return own_state(*c);
}

// Where a crossfade of a constraint state starts or ends: the state when set,
// else the constraint's own values; a constraint of another kind (which no
// track can animate) takes the other side, so nothing moves.
template <class State>
State side(const std::optional<State>& state, const std::optional<State>& own, const State& other) {
    if (state) return *state;
    if (own) return *own;
    return other;
}

IkState blend(const IkState& from, const IkState& to, float w) {
    const IkState& flags = w < kHalf ? from : to;
    return IkState{lerp(from.mix, to.mix, w), lerp(from.softness, to.softness, w), flags.bend_positive,
                   flags.compress, flags.stretch};
}

TransformState blend(const TransformState& from, const TransformState& to, float w) {
    return TransformState{lerp(from.rotate_mix, to.rotate_mix, w), lerp(from.translate_mix, to.translate_mix, w),
                          lerp(from.scale_mix, to.scale_mix, w), lerp(from.shear_mix, to.shear_mix, w)};
}

PhysicsState blend(const PhysicsState& from, const PhysicsState& to, float w) {
    return PhysicsState{lerp(from.mix, to.mix, w),
                        lerp(from.wind, to.wind, w),
                        turn_toward(from.wind_angle, to.wind_angle, w),
                        lerp(from.gravity, to.gravity, w),
                        lerp(from.inertia, to.inertia, w),
                        lerp(from.strength, to.strength, w),
                        lerp(from.damping, to.damping, w),
                        lerp(from.mass, to.mass, w)};
}

// Crossfades one list of optional constraint states in place; the snapshot's
// entries past its end count as unset.
template <class Constraint, class State>
void blend_states(const SkeletonData& skeleton, std::span<std::optional<State>> current,
                  std::span<const std::optional<State>> snapshot, float w) {
    for (std::size_t i = 0; i < current.size(); ++i) {
        const std::optional<State> none;
        const std::optional<State>& s = i < snapshot.size() ? snapshot[i] : none;
        std::optional<State>& c = current[i];
        if (!s && !c) continue;
        const std::optional<State> own = own_values<Constraint>(skeleton, i);
        const State from = side(s, own, c ? *c : *s);
        const State to = side(c, own, from);
        c = blend(from, to, w);
    }
}

// One value of a path state crossfaded: absent on both sides stays absent;
// an absent side takes the constraint's own value, or, for a constraint of
// another kind, the other side's.
void blend_path_value(std::optional<float>& current, const std::optional<float>& snapshot, const float* own,
                      float w) {
    if (!current && !snapshot) return;
    const float from = snapshot ? *snapshot : own != nullptr ? *own : *current;
    const float to = current ? *current : own != nullptr ? *own : from;
    current = lerp(from, to, w);
}

// The smoothstep weight of a crossfading entry. A NaN clock counts as not
// started, so the weight stays a number.
float crossfade_weight(const TrackEntry& entry) {
    float t = entry.mix_time / entry.mix_duration;
    if (!(t > 0.0f)) {
        t = 0.0f;
    } else if (t > 1.0f) {
        t = 1.0f;
    }
    return t * t * (3.0f - 2.0f * t);
}

// The lookup filter an override stands for.
AttachmentFilter override_filter(const std::optional<std::string>& name) {
    return name ? AttachmentFilter::named(*name) : AttachmentFilter::nothing();
}

// The skin name a deform track's skin_name is compared with: the skin the
// attachment was found in, or "default" for the slot's own attachments.
std::string_view location_skin_name(const SkeletonData& skeleton, const AttachmentLocation& location) {
    if (const SkinLocation* skin = std::get_if<SkinLocation>(&location.as_variant())) {
        if (skin->skin < skeleton.skins.size()) return skeleton.skins[skin->skin].name;
    }
    return "default";
}

// A driven physics strength never drops below this.
constexpr float kMinDrivenStrength = 0.5f;

// Clamped to [0, 1]; a NaN stays NaN.
float clamp_unit(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

// A slider's position before clamping: the driver bone's local channel mapped
// through the driver range, else the slider's own value (no driver, a bone
// outside the pose, or a range too narrow to divide by).
float slider_position(const SliderConstraint& slider, std::span<const BonePose> local_pose) {
    if (slider.driver_source == DriverSource::Manual || !slider.driver_bone ||
        *slider.driver_bone >= local_pose.size()) {
        return slider.value;
    }
    const BonePose& pose = local_pose[*slider.driver_bone];
    float v = 0.0f;
    switch (slider.driver_source) {
        case DriverSource::BoneX: v = pose.x; break;
        case DriverSource::BoneY: v = pose.y; break;
        case DriverSource::BoneRotation: v = pose.rotation; break;
        case DriverSource::BoneScaleX: v = pose.scale_x; break;
        case DriverSource::BoneScaleY: v = pose.scale_y; break;
        case DriverSource::Manual: return slider.value;
    }
    const float range = slider.driver_max_x - slider.driver_min_x;
    if (!(std::fabs(range) > kAlphaMin)) return slider.value;
    return (v - slider.driver_min_x) / range;
}

void apply_bone_tracks(const SkeletonData& skeleton, const Animation& animation, std::span<BonePose> local_pose,
                       float time, float weight) {
    for (const BoneTrack& track : animation.bone_tracks) {
        const std::size_t b = track.bone_index;
        if (b >= local_pose.size() || b >= skeleton.bones.size()) continue;
        const BonePose& setup = skeleton.bones[b].setup;
        // Channels without keys take the setup value.
        BonePose target = setup;
        if (const std::optional<Vec2> t = sample_vec2(track.translate, time)) {
            target.x = setup.x + t->x;
            target.y = setup.y + t->y;
        }
        if (const std::optional<float> r = sample_f32(track.rotate, time)) target.rotation = setup.rotation + *r;
        if (const std::optional<Vec2> s = sample_vec2(track.scale, time)) {
            target.scale_x = setup.scale_x * s->x;
            target.scale_y = setup.scale_y * s->y;
        }
        if (const std::optional<Vec2> h = sample_vec2(track.shear, time)) {
            target.shear_x = setup.shear_x + h->x;
            target.shear_y = setup.shear_y + h->y;
        }

        BonePose& pose = local_pose[b];
        if (weight >= kReplace) {
            pose = target;
        } else if (weight > kZero) {
            pose.x = lerp(pose.x, target.x, weight);
            pose.y = lerp(pose.y, target.y, weight);
            pose.rotation = turn_toward(pose.rotation, target.rotation, weight);
            pose.scale_x = lerp(pose.scale_x, target.scale_x, weight);
            pose.scale_y = lerp(pose.scale_y, target.scale_y, weight);
            pose.shear_x = lerp(pose.shear_x, target.shear_x, weight);
            pose.shear_y = lerp(pose.shear_y, target.shear_y, weight);
        }
    }
}

void lerp_color(Color& current, const Color& sample, float w) {
    current.r = lerp(current.r, sample.r, w);
    current.g = lerp(current.g, sample.g, w);
    current.b = lerp(current.b, sample.b, w);
    current.a = lerp(current.a, sample.a, w);
}

void apply_slot_tracks(const Animation& animation, std::span<SlotState> slot_states, float time, float weight) {
    for (const SlotTrack& track : animation.slot_tracks) {
        if (track.slot_index >= slot_states.size()) continue;
        SlotState& state = slot_states[track.slot_index];
        if (const std::optional<Color> c = sample_color(track.color, time)) lerp_color(state.color, *c, weight);
        if (const std::optional<Color> c = sample_color(track.dark_color, time)) {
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
                     std::span<std::optional<IkState>> states, float time, float weight) {
    for (const IkTrack& track : animation.ik_tracks) {
        const std::size_t i = track.constraint_index;
        const IkConstraint* constraint = constraint_as<IkConstraint>(skeleton, i);
        if (i >= states.size() || constraint == nullptr) continue;
        const std::optional<IkSample> sample = sample_ik(track.keys, time);
        if (!sample) continue;
        const IkState base = states[i].value_or(own_state(*constraint));
        const bool take_flags = weight >= kHalf;
        states[i] = IkState{lerp(base.mix, sample->mix, weight), lerp(base.softness, sample->softness, weight),
                            take_flags ? sample->bend_positive : base.bend_positive,
                            take_flags ? sample->compress : base.compress,
                            take_flags ? sample->stretch : base.stretch};
    }
}

void apply_transform_tracks(const SkeletonData& skeleton, const Animation& animation,
                            std::span<std::optional<TransformState>> states, float time, float weight) {
    for (const TransformTrack& track : animation.transform_tracks) {
        const std::size_t i = track.constraint_index;
        const TransformConstraint* constraint = constraint_as<TransformConstraint>(skeleton, i);
        if (i >= states.size() || constraint == nullptr) continue;
        const std::optional<TransformSample> sample = sample_transform(track.keys, time);
        if (!sample) continue;
        const TransformState base = states[i].value_or(own_state(*constraint));
        states[i] = TransformState{
            lerp(base.rotate_mix, sample->rotate_mix, weight), lerp(base.translate_mix, sample->translate_mix, weight),
            lerp(base.scale_mix, sample->scale_mix, weight), lerp(base.shear_mix, sample->shear_mix, weight)};
    }
}

void mix_path_value(std::optional<float>& value, float own, float sample, float weight) {
    value = lerp(value.value_or(own), sample, weight);
}

void apply_path_tracks(const SkeletonData& skeleton, const Animation& animation, std::span<PathState> states,
                       float time, float weight) {
    for (const PathTrack& track : animation.path_tracks) {
        const std::size_t i = track.constraint_index;
        const PathConstraint* constraint = constraint_as<PathConstraint>(skeleton, i);
        if (i >= states.size() || constraint == nullptr) continue;
        PathState& state = states[i];
        if (const std::optional<float> p = sample_f32(track.position, time)) {
            mix_path_value(state.position, constraint->position, *p, weight);
        }
        if (const std::optional<float> s = sample_f32(track.spacing, time)) {
            mix_path_value(state.spacing, constraint->spacing, *s, weight);
        }
        if (const std::optional<Vec2> m = sample_vec2(track.mix, time)) {
            mix_path_value(state.rotate_mix, constraint->mix_rotate, m->x, weight);
            mix_path_value(state.position_mix, constraint->mix_position, m->y, weight);
        }
    }
}

void apply_physics_tracks(const SkeletonData& skeleton, const Animation& animation,
                          std::span<std::optional<PhysicsState>> states, float time, float weight) {
    for (const PhysicsTrack& track : animation.physics_tracks) {
        const std::size_t i = track.constraint_index;
        const PhysicsConstraint* constraint = constraint_as<PhysicsConstraint>(skeleton, i);
        if (i >= states.size() || constraint == nullptr) continue;
        const PhysicsDefaults defaults{constraint->inertia, constraint->strength, constraint->damping,
                                       constraint->mass, constraint->wind_angle};
        const std::optional<PhysicsSample> sample = sample_physics(track.keys, time, defaults);
        if (!sample) continue;
        const PhysicsState base = states[i].value_or(own_state(*constraint));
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
                         std::span<std::vector<Vec2>> deform_offsets, float time, float weight) {
    for (const DeformTrack& track : animation.deform_tracks) {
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
        sample_deform_into(track.keys, time, deform_offsets[s], weight);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// One animation into the pose

void apply_single_anim(const SkeletonData& skeleton, const Animation& animation,
                       std::span<const std::size_t> active_skins, std::span<BonePose> local_pose, float time,
                       float weight, std::span<SlotState> slot_states, std::span<std::vector<Vec2>> deform_offsets,
                       std::span<std::optional<IkState>> ik_states,
                       std::span<std::optional<TransformState>> transform_states, std::span<PathState> path_states,
                       std::span<std::optional<PhysicsState>> physics_states, std::vector<std::size_t>& draw_order) {
    apply_bone_tracks(skeleton, animation, local_pose, time, weight);
    // Slots before deform, so that an attachment key decides which
    // attachment's deform timeline applies.
    apply_slot_tracks(animation, slot_states, time, weight);
    apply_ik_tracks(skeleton, animation, ik_states, time, weight);
    apply_transform_tracks(skeleton, animation, transform_states, time, weight);
    apply_path_tracks(skeleton, animation, path_states, time, weight);
    apply_physics_tracks(skeleton, animation, physics_states, time, weight);
    apply_deform_tracks(skeleton, animation, active_skins, slot_states, deform_offsets, time, weight);
    if (weight >= kHalf) {
        const DrawOrderKeyframe* key = step_key(animation.draw_order, time);
        if (key != nullptr && key->order.size() == skeleton.slots.size()) {
            draw_order.assign(key->order.begin(), key->order.end());
        }
    }
}

// ---------------------------------------------------------------------------
// Track 0's snapshot

void SkeletonInstance::capture_mix_snapshot() {
    // Copy-assignment keeps the snapshot's storage, names included.
    MixSnapshot& s = mix_snapshot;
    s.local_pose = local_pose;
    s.slot_states = slot_states;
    s.deform_offsets = deform_offsets;
    s.ik_states = ik_states;
    s.transform_states = transform_states;
    s.path_states = path_states;
    s.physics_states = physics_states;
    s.draw_order = draw_order;
    s.valid = true;
}

void SkeletonInstance::blend_from_mix_snapshot(const SkeletonData& skeleton, float w) {
    const MixSnapshot& snap = mix_snapshot;

    // Bones: the new pose replaces, the snapshot stays, or halfway between.
    const std::size_t bones = std::min(local_pose.size(), snap.local_pose.size());
    if (!(w >= kReplace)) {
        for (std::size_t i = 0; i < bones; ++i) {
            const BonePose& s = snap.local_pose[i];
            BonePose& c = local_pose[i];
            if (w <= kZero) {
                c = s;
                continue;
            }
            c.x = lerp(s.x, c.x, w);
            c.y = lerp(s.y, c.y, w);
            c.rotation = turn_toward(s.rotation, c.rotation, w);
            c.scale_x = lerp(s.scale_x, c.scale_x, w);
            c.scale_y = lerp(s.scale_y, c.scale_y, w);
            c.shear_x = lerp(s.shear_x, c.shear_x, w);
            c.shear_y = lerp(s.shear_y, c.shear_y, w);
        }
    }

    // Slots: colours always blend; the discrete values switch at half.
    const std::size_t slots = std::min(slot_states.size(), snap.slot_states.size());
    for (std::size_t i = 0; i < slots; ++i) {
        const SlotState& s = snap.slot_states[i];
        SlotState& c = slot_states[i];
        Color color = s.color;
        lerp_color(color, c.color, w);
        c.color = color;
        Color dark = s.dark_color;
        lerp_color(dark, c.dark_color, w);
        c.dark_color = dark;
        if (w < kHalf) {
            c.visible = s.visible;
            c.attachment = s.attachment;
        }
    }

    // Deform: both lists padded with zero offsets to the longer one.
    const std::size_t deforms = std::min(deform_offsets.size(), snap.deform_offsets.size());
    for (std::size_t i = 0; i < deforms; ++i) {
        const std::vector<Vec2>& s = snap.deform_offsets[i];
        std::vector<Vec2>& c = deform_offsets[i];
        if (s.empty() && c.empty()) continue;
        if (c.size() < s.size()) c.resize(s.size());
        for (std::size_t j = 0; j < c.size(); ++j) {
            const Vec2 from = j < s.size() ? s[j] : Vec2{};
            c[j].x = lerp(from.x, c[j].x, w);
            c[j].y = lerp(from.y, c[j].y, w);
        }
    }

    blend_states<IkConstraint, IkState>(skeleton, ik_states, snap.ik_states, w);
    blend_states<TransformConstraint, TransformState>(skeleton, transform_states, snap.transform_states, w);
    blend_states<PhysicsConstraint, PhysicsState>(skeleton, physics_states, snap.physics_states, w);

    for (std::size_t i = 0; i < path_states.size(); ++i) {
        const PathState none;
        const PathState& s = i < snap.path_states.size() ? snap.path_states[i] : none;
        PathState& c = path_states[i];
        const PathConstraint* own = constraint_as<PathConstraint>(skeleton, i);
        blend_path_value(c.position, s.position, own ? &own->position : nullptr, w);
        blend_path_value(c.spacing, s.spacing, own ? &own->spacing : nullptr, w);
        blend_path_value(c.rotate_mix, s.rotate_mix, own ? &own->mix_rotate : nullptr, w);
        blend_path_value(c.position_mix, s.position_mix, own ? &own->mix_position : nullptr, w);
    }

    // Draw order: the snapshot's until half, when it fits.
    if (w < kHalf && draw_order.size() == snap.draw_order.size()) draw_order = snap.draw_order;
}

// ---------------------------------------------------------------------------
// Layering the tracks

namespace {

// Moves one slider target toward its driven value by the slider's mix; a
// target whose index or constraint kind does not fit is skipped.
void drive_target(const SkeletonData& skeleton, SkeletonInstance& inst, const PropertyDriverTarget& target,
                  float driven, float mix) {
    std::vector<BonePose>& local_pose = inst.local_pose;
    std::vector<SlotState>& slot_states = inst.slot_states;
    std::vector<std::optional<IkState>>& ik_states = inst.ik_states;
    std::vector<std::optional<TransformState>>& transform_states = inst.transform_states;
    std::vector<PathState>& path_states = inst.path_states;
    std::vector<std::optional<PhysicsState>>& physics_states = inst.physics_states;
    const std::size_t index = target.target_index;
    // Additive bone kinds add the driven value; the scales multiply by it.
    const auto offset = [&](float& value) {
        value = target.additive ? value + driven * mix : lerp(value, driven, mix);
    };
    const auto factor = [&](float& value) {
        value = target.additive ? value * (1.0f + driven * mix) : lerp(value, driven, mix);
    };
    const float unit_driven = clamp_unit(driven);
    switch (target.kind) {
        case PropertyTargetKind::BoneTranslateX:
            if (index < local_pose.size()) offset(local_pose[index].x);
            return;
        case PropertyTargetKind::BoneTranslateY:
            if (index < local_pose.size()) offset(local_pose[index].y);
            return;
        case PropertyTargetKind::BoneRotation:
            // Driven values are not angle-folded: 0 toward 270 passes 180.
            if (index < local_pose.size()) offset(local_pose[index].rotation);
            return;
        case PropertyTargetKind::BoneScaleX:
            if (index < local_pose.size()) factor(local_pose[index].scale_x);
            return;
        case PropertyTargetKind::BoneScaleY:
            if (index < local_pose.size()) factor(local_pose[index].scale_y);
            return;
        case PropertyTargetKind::BoneShearX:
            if (index < local_pose.size()) offset(local_pose[index].shear_x);
            return;
        case PropertyTargetKind::SlotAlpha:
            if (index < slot_states.size()) {
                float& alpha = slot_states[index].color.a;
                alpha = clamp_unit(lerp(alpha, unit_driven, mix));
            }
            return;
        case PropertyTargetKind::IkMix: {
            const IkConstraint* c = constraint_as<IkConstraint>(skeleton, index);
            if (c == nullptr || index >= ik_states.size()) return;
            IkState state = ik_states[index].value_or(own_state(*c));
            state.mix = clamp_unit(lerp(state.mix, unit_driven, mix));
            ik_states[index] = state;
            return;
        }
        case PropertyTargetKind::PhysicsWind:
        case PropertyTargetKind::PhysicsStrength:
        case PropertyTargetKind::PhysicsMix: {
            const PhysicsConstraint* c = constraint_as<PhysicsConstraint>(skeleton, index);
            if (c == nullptr || index >= physics_states.size()) return;
            PhysicsState state = physics_states[index].value_or(own_state(*c));
            if (target.kind == PropertyTargetKind::PhysicsWind) {
                offset(state.wind);
            } else if (target.kind == PropertyTargetKind::PhysicsStrength) {
                state.strength = std::max(lerp(state.strength, driven, mix), kMinDrivenStrength);
            } else {
                state.mix = clamp_unit(lerp(state.mix, unit_driven, mix));
            }
            physics_states[index] = state;
            return;
        }
        case PropertyTargetKind::PathPosition: {
            const PathConstraint* c = constraint_as<PathConstraint>(skeleton, index);
            if (c == nullptr || index >= path_states.size()) return;
            // Only the position becomes present; the other values keep theirs.
            std::optional<float>& position = path_states[index].position;
            position = lerp(position.value_or(c->position), driven, mix);
            return;
        }
        case PropertyTargetKind::TransformMix: {
            const TransformConstraint* c = constraint_as<TransformConstraint>(skeleton, index);
            if (c == nullptr || index >= transform_states.size()) return;
            const TransformState base = transform_states[index].value_or(own_state(*c));
            transform_states[index] =
                TransformState{lerp(base.rotate_mix, unit_driven, mix), lerp(base.translate_mix, unit_driven, mix),
                               lerp(base.scale_mix, unit_driven, mix), lerp(base.shear_mix, unit_driven, mix)};
            return;
        }
    }
}

}  // namespace

void SkeletonInstance::apply_sliders(const SkeletonData& skeleton) {
    const std::span<const std::size_t> skins = active_skin_list();
    for (std::size_t i = 0; i < skeleton.constraints.size(); ++i) {
        const SliderConstraint* slider = constraint_as<SliderConstraint>(skeleton, i);
        if (slider == nullptr) continue;
        if (i < constraint_active.size() && constraint_active[i] == 0) continue;

        const auto override_mix = controls.constraint_mix.find(i);
        const float mix = clamp_unit(override_mix != controls.constraint_mix.end() ? override_mix->second : slider->mix);
        // Not above the minimum, NaN included: the slider is off.
        if (!(mix > kAlphaMin)) continue;

        const float t = clamp_unit(slider_position(*slider, local_pose));

        // The scrub fires no events: apply_single_anim knows nothing of them.
        if (!slider->drive_properties_only && slider->animation_index < skeleton.animations.size()) {
            const Animation& animation = skeleton.animations[slider->animation_index];
            apply_single_anim(skeleton, animation, skins, local_pose, animation.duration * t, mix, slot_states,
                              deform_offsets, ik_states, transform_states, path_states, physics_states, draw_order);
        }

        for (const PropertyDriverTarget& target : slider->targets) {
            const float y = sample_curve(target.curve, t);
            const float driven = target.min_value + (target.max_value - target.min_value) * y;
            drive_target(skeleton, *this, target, driven, mix);
        }
    }
}

void SkeletonInstance::apply_animation(const SkeletonData& skeleton) {
    sync_layout(skeleton);
    reset_to_setup_pose(skeleton);

    // The single-animation calls drive track 0 through its mirror.
    if (track0_animation) {
        const std::size_t animation = *track0_animation;
        auto [it, created] = tracks.try_emplace(0);
        TrackEntry& entry = it->second;
        if (created) {
            entry.serial = 0;
            entry.speed = 1.0f;
            entry.start = 0.0f;
            entry.end = animation < skeleton.animations.size() ? skeleton.animations[animation].duration : 0.0f;
            entry.alpha = 1.0f;
            entry.mix_time = 0.0f;
            entry.mix_duration = 0.0f;
            entry.completed = false;
            entry.fire_exact = false;
        }
        entry.animation = animation;
        entry.time = track0_time;
        entry.looping = track0_looping;
    }

    const std::span<const std::size_t> skins = active_skin_list();
    const auto apply = [&](std::size_t animation, float time, float weight) {
        apply_single_anim(skeleton, skeleton.animations[animation], skins, local_pose, time, weight, slot_states,
                          deform_offsets, ik_states, transform_states, path_states, physics_states, draw_order);
    };
    const std::size_t animations = skeleton.animations.size();

    for (const auto& [track, entry] : tracks) {
        // Not above the minimum, NaN included: the track is off entirely.
        if (!(entry.alpha > kAlphaMin)) continue;
        const bool valid = entry.animation < animations;
        const bool fading = entry.crossfade_from.has_value() && entry.mix_duration > kAlphaMin;
        if (fading && track == 0 && mix_snapshot.valid) {
            // Track 0 fades from the frozen state rather than re-sampling
            // what it left; the fade itself is not scaled by alpha.
            if (valid) apply(entry.animation, entry.time, entry.alpha);
            blend_from_mix_snapshot(skeleton, crossfade_weight(entry));
        } else if (fading && entry.crossfade_from->first < animations) {
            apply(entry.crossfade_from->first, entry.crossfade_from->second, entry.alpha);
            if (valid) apply(entry.animation, entry.time, entry.alpha * crossfade_weight(entry));
        } else if (valid) {
            apply(entry.animation, entry.time, entry.alpha);
        }
    }

    // Host attachment overrides. A different attachment drops the slot's
    // deform, which belonged to the one it replaces.
    for (const auto& [slot, name] : attachment_overrides) {
        if (slot >= slot_states.size()) continue;
        SlotAttachment& state = slot_states[slot].attachment;
        const std::optional<AttachmentLocation> before =
            attachment_location_for_skins(skeleton, slot, skins, state.filter());
        const std::optional<AttachmentLocation> after =
            attachment_location_for_skins(skeleton, slot, skins, override_filter(name));
        if (before != after && slot < deform_offsets.size()) deform_offsets[slot].clear();
        if (name) {
            state.set_named(*name);
        } else {
            state.set_none();
        }
    }

    apply_sliders(skeleton);

    // Bone channels are written as given, nothing mixed.
    for (const auto& [bone, channels] : controls.bone_channels) {
        if (bone >= local_pose.size()) continue;
        BonePose& pose = local_pose[bone];
        if (channels.scale) {
            pose.scale_x = channels.scale->x;
            pose.scale_y = channels.scale->y;
        }
        if (channels.shear) {
            pose.shear_x = channels.shear->x;
            pose.shear_y = channels.shear->y;
        }
    }

    // Constraint-mix overrides, last, by the constraint's kind. Sliders read
    // their override themselves.
    for (const auto& [index, mix] : controls.constraint_mix) {
        if (index >= skeleton.constraints.size()) continue;
        const Constraint& constraint = skeleton.constraints[index];
        if (const auto* ik = std::get_if<IkConstraint>(&constraint.as_variant())) {
            if (index >= ik_states.size()) continue;
            std::optional<IkState>& state = ik_states[index];
            if (!state) state = own_state(*ik);
            state->mix = mix;
        } else if (std::holds_alternative<TransformConstraint>(constraint.as_variant())) {
            if (index >= transform_states.size()) continue;
            transform_states[index] = TransformState{mix, mix, mix, mix};
        } else if (std::holds_alternative<PathConstraint>(constraint.as_variant())) {
            if (index >= path_states.size()) continue;
            path_states[index].rotate_mix = mix;
            path_states[index].position_mix = mix;
        } else if (const auto* physics = std::get_if<PhysicsConstraint>(&constraint.as_variant())) {
            if (index >= physics_states.size()) continue;
            std::optional<PhysicsState>& state = physics_states[index];
            if (!state) state = own_state(*physics);
            state->mix = mix;
        }
    }
}

}  // namespace kelmo
