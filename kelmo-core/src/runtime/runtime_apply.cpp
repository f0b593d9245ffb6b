// Pose application: layering the tracks with their crossfades (track 0's
// from a frozen snapshot), then the overrides that follow them. Sampling one
// animation is in sampling.cpp.
//
// Everything here rebuilds from the setup pose on every call, so nothing is
// carried between calls except the track entries, the snapshot and the
// overrides, which are only read.
#include <algorithm>
#include <cmath>
#include <span>
#include <variant>

#include "runtime/pose_mix.hpp"
#include "runtime/runtime.hpp"
#include "runtime/sampling.hpp"
#include "runtime/slider.hpp"

namespace kelmo {
namespace {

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
        const Constraint* constraint = constraint_as<Constraint>(skeleton, i);
        const std::optional<State> own =
            constraint ? std::optional<State>(effective_values(*constraint, std::nullopt)) : std::nullopt;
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

}  // namespace

// ---------------------------------------------------------------------------
// Track 0's snapshot

void SkeletonInstance::capture_mix_snapshot() {
    // Copy-assignment keeps the snapshot's storage, names included.
    MixSnapshot& s = playback.mix_snapshot;
    s.local_pose = pose.local_pose;
    s.slot_states = pose.slot_states;
    s.deform_offsets = pose.deform_offsets;
    s.ik_states = pose.ik_states;
    s.transform_states = pose.transform_states;
    s.path_states = pose.path_states;
    s.physics_states = pose.physics_states;
    s.draw_order = pose.draw_order;
    s.valid = true;
}

void SkeletonInstance::blend_from_mix_snapshot(const SkeletonData& skeleton, float w) {
    const MixSnapshot& snap = playback.mix_snapshot;

    // Bones: the new pose replaces, the snapshot stays, or halfway between.
    const std::size_t bones = std::min(pose.local_pose.size(), snap.local_pose.size());
    if (!(w >= kFullWeight)) {
        for (std::size_t i = 0; i < bones; ++i) {
            const BonePose& s = snap.local_pose[i];
            BonePose& c = pose.local_pose[i];
            if (w <= kZero) {
                c = s;
                continue;
            }
            c = mix_pose(s, c, w);
        }
    }

    // Slots: colours always blend; the discrete values switch at half.
    const std::size_t slots = std::min(pose.slot_states.size(), snap.slot_states.size());
    for (std::size_t i = 0; i < slots; ++i) {
        const SlotState& s = snap.slot_states[i];
        SlotState& c = pose.slot_states[i];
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
    const std::size_t deforms = std::min(pose.deform_offsets.size(), snap.deform_offsets.size());
    for (std::size_t i = 0; i < deforms; ++i) {
        const std::vector<Vec2>& s = snap.deform_offsets[i];
        std::vector<Vec2>& c = pose.deform_offsets[i];
        if (s.empty() && c.empty()) continue;
        if (c.size() < s.size()) c.resize(s.size());
        for (std::size_t j = 0; j < c.size(); ++j) {
            const Vec2 from = j < s.size() ? s[j] : Vec2{};
            c[j].x = lerp(from.x, c[j].x, w);
            c[j].y = lerp(from.y, c[j].y, w);
        }
    }

    blend_states<IkConstraint, IkState>(skeleton, pose.ik_states, snap.ik_states, w);
    blend_states<TransformConstraint, TransformState>(skeleton, pose.transform_states, snap.transform_states, w);
    blend_states<PhysicsConstraint, PhysicsState>(skeleton, pose.physics_states, snap.physics_states, w);

    for (std::size_t i = 0; i < pose.path_states.size(); ++i) {
        const PathState none;
        const PathState& s = i < snap.path_states.size() ? snap.path_states[i] : none;
        PathState& c = pose.path_states[i];
        const PathConstraint* own = constraint_as<PathConstraint>(skeleton, i);
        blend_path_value(c.position, s.position, own ? &own->position : nullptr, w);
        blend_path_value(c.spacing, s.spacing, own ? &own->spacing : nullptr, w);
        blend_path_value(c.rotate_mix, s.rotate_mix, own ? &own->mix_rotate : nullptr, w);
        blend_path_value(c.position_mix, s.position_mix, own ? &own->mix_position : nullptr, w);
    }

    // Draw order: the snapshot's until half, when it fits.
    if (w < kHalf && pose.draw_order.size() == snap.draw_order.size()) pose.draw_order = snap.draw_order;
}

// ---------------------------------------------------------------------------
// Layering the tracks

void SkeletonInstance::apply_sliders(const SkeletonData& skeleton) {
    apply_slider_constraints(skeleton, pose, controls.constraint_mix);
}

void SkeletonInstance::prepare_key_cursors(const SkeletonData& skeleton) {
    const std::size_t animations = skeleton.animations.size();
    if (playback.key_cursor_topology == skeleton.topology && playback.key_cursor_start.size() == animations + 1) return;
    playback.key_cursor_topology = skeleton.topology;
    playback.key_cursor_start.assign(1, 0);
    playback.key_cursors.clear();
    // Only compilation sorts the key lists.
    const bool sorted = skeleton.topology != 0;
    for (const Animation& animation : skeleton.animations) {
        append_key_cursors(animation, sorted, playback.key_cursors);
        playback.key_cursor_start.push_back(playback.key_cursors.size());
    }
}

void SkeletonInstance::apply_animation(const SkeletonData& skeleton) {
    sync_layout(skeleton);
    pose.reset_to_setup_pose(skeleton);
    prepare_key_cursors(skeleton);

    // The single-animation calls drive track 0 through its mirror.
    if (playback.track0_animation) {
        const std::size_t animation = *playback.track0_animation;
        auto [it, created] = playback.tracks.try_emplace(0);
        TrackEntry& entry = it->second;
        if (created) {
            const float end =
                animation < skeleton.animations.size() ? skeleton.animations[animation].duration : 0.0f;
            entry = track_entry(0, animation, end, playback.track0_looping);
            entry.fire_exact = false;
        }
        entry.animation = animation;
        entry.time = playback.track0_time;
        entry.looping = playback.track0_looping;
    }

    const std::span<const std::size_t> skins = pose.active_skin_list();
    const auto apply = [&](std::size_t animation, float time, float weight) {
        const std::span<std::uint32_t> cursors =
            std::span<std::uint32_t>(playback.key_cursors)
                .subspan(playback.key_cursor_start[animation],
                         playback.key_cursor_start[animation + 1] - playback.key_cursor_start[animation]);
        apply_single_anim(skeleton, skeleton.animations[animation], skins, pose.local_pose, time, weight,
                          pose.slot_states, pose.deform_offsets, pose.ik_states, pose.transform_states,
                          pose.path_states, pose.physics_states, pose.draw_order, cursors);
    };
    const std::size_t animations = skeleton.animations.size();

    for (const auto& [track, entry] : playback.tracks) {
        // Not above the minimum, NaN included: the track is off entirely.
        if (!(entry.alpha > kAlphaMin)) continue;
        const bool valid = entry.animation < animations;
        const bool fading = entry.crossfade_from.has_value() && entry.mix_duration > kAlphaMin;
        if (fading && track == 0 && playback.mix_snapshot.valid) {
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
    for (const auto& [slot, name] : controls.attachment_overrides) {
        if (slot >= pose.slot_states.size()) continue;
        SlotAttachment& state = pose.slot_states[slot].attachment;
        const std::optional<AttachmentLocation> before =
            attachment_location_for_skins(skeleton, slot, skins, state.filter());
        const std::optional<AttachmentLocation> after =
            attachment_location_for_skins(skeleton, slot, skins, override_filter(name));
        if (before != after && slot < pose.deform_offsets.size()) pose.deform_offsets[slot].clear();
        if (name) {
            state.set_named(*name);
        } else {
            state.set_none();
        }
    }

    apply_sliders(skeleton);

    // Bone channels are written as given, nothing mixed.
    for (const auto& [bone, channels] : controls.bone_channels) {
        if (bone >= pose.local_pose.size()) continue;
        BonePose& local = pose.local_pose[bone];
        if (channels.scale) {
            local.scale_x = channels.scale->x;
            local.scale_y = channels.scale->y;
        }
        if (channels.shear) {
            local.shear_x = channels.shear->x;
            local.shear_y = channels.shear->y;
        }
    }

    // Constraint-mix overrides, last, by the constraint's kind. Sliders read
    // their override themselves.
    for (const auto& [index, mix] : controls.constraint_mix) {
        if (index >= skeleton.constraints.size()) continue;
        const Constraint& constraint = skeleton.constraints[index];
        if (const auto* ik = std::get_if<IkConstraint>(&constraint.as_variant())) {
            if (index >= pose.ik_states.size()) continue;
            IkState state = effective_values(*ik, pose.ik_states[index]);
            state.mix = mix;
            pose.ik_states[index] = state;
        } else if (std::holds_alternative<TransformConstraint>(constraint.as_variant())) {
            if (index >= pose.transform_states.size()) continue;
            pose.transform_states[index] = TransformState{mix, mix, mix, mix};
        } else if (std::holds_alternative<PathConstraint>(constraint.as_variant())) {
            if (index >= pose.path_states.size()) continue;
            pose.path_states[index].rotate_mix = mix;
            pose.path_states[index].position_mix = mix;
        } else if (const auto* physics = std::get_if<PhysicsConstraint>(&constraint.as_variant())) {
            if (index >= pose.physics_states.size()) continue;
            PhysicsState state = effective_values(*physics, pose.physics_states[index]);
            state.mix = mix;
            pose.physics_states[index] = state;
        }
    }
}

}  // namespace kelmo
