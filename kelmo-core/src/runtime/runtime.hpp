// The animated state of one instance of a compiled skeleton, its world
// transforms and its skins.
//
// An instance holds no pointer or view into its skeleton: every operation
// takes the instance and the skeleton it was made from together, and every
// text the instance keeps is its own copy. Per-bone, per-slot and
// per-constraint lists are flat arrays that follow the skeleton's sizes;
// once sized they are reused in place, so a steady frame allocates nothing.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "constraints/constraints.hpp"
#include "pose/pose.hpp"
#include "runtime/instance_controls.hpp"
#include "base/math.hpp"
#include "skeleton/model.hpp"
#include "runtime/playback.hpp"

namespace kelmo {

// What the instance derives from its skeleton's bone hierarchy and keeps
// until the topology changes.
struct InstanceCaches {
    std::vector<std::pair<std::size_t, std::size_t>> descendant_ranges{};  // per bone, [start, end) in descendant_order
    std::vector<std::uint32_t> descendant_order{};
    std::uint64_t descendants_key = 0;  // topology the descendants cache was built for; 0: not built
    bool has_no_scale_child = false;    // a NoScale bone with a parent; kept with the descendants cache

    // Rebuilds the descendants lists and has_no_scale_child unless they were
    // built for this skeleton's topology.
    void ensure_descendants(const SkeletonData& skeleton);
    // The bones below `bone`, depth first, children in ascending order.
    std::span<const std::uint32_t> descendants(std::size_t bone) const;
};

struct SkeletonInstance {
    // Shows the setup pose with world transforms applied; track 0 holds
    // animation 0, looping, when the skeleton has animations.
    explicit SkeletonInstance(const SkeletonData& skeleton);

    // Moved, never copied by accident: its lists are per-frame and large.
    SkeletonInstance(const SkeletonInstance&) = delete;
    SkeletonInstance& operator=(const SkeletonInstance&) = delete;
    SkeletonInstance(SkeletonInstance&&) = default;
    SkeletonInstance& operator=(SkeletonInstance&&) = default;

    // --- Housekeeping --------------------------------------------------

    // Brings every list to the skeleton's sizes (a pose of another bone
    // count goes back to the setup pose), drops skins past the skin count
    // and slot materials past the slot count, and refreshes the caches.
    void sync_layout(const SkeletonData& skeleton);

    // --- World transforms ----------------------------------------------

    // Every physics body back to its unseeded zero state (the list keeps its
    // length) and no host translation pending.
    void reset_physics();

    // One world step of `step` seconds: brings the lists to the skeleton's
    // sizes, recomputes every bone's world transform in update order, runs the
    // constraint pass with the step rounded to f32, and consumes the host
    // translation when the step is above `consume_above`. Animation
    // application is the caller's. Allocates nothing once the lists have the
    // skeleton's sizes.
    void world_step(const SkeletonData& skeleton, double step, double consume_above);
    // The world step of the world-transform entry: `dt` seconds, the host
    // translation consumed above 1e-5 s.
    void update_world_transforms_with_dt(const SkeletonData& skeleton, float dt);

    // --- Overrides (instance_controls.cpp) ------------------------------

    // A tint, or none to remove the slot's tint.
    Status set_slot_tint(std::size_t slot, std::optional<Color> tint);
    // Replaces the bone's whole entry; with neither channel, removes it.
    Status set_bone_channels(std::size_t bone, BoneChannels channels);
    // A mix in [0, 1], or none to remove the override.
    Status set_constraint_mix(const SkeletonData& skeleton, std::size_t constraint, std::optional<float> mix);
    // Mode bits: 1 pins the position, 2 the rotation; mode 0 clears.
    bool set_bone_target(std::size_t bone, std::uint32_t mode, float x, float y, float rotation);
    // Material 0 removes the slot's material.
    bool set_slot_material(std::size_t slot, std::uint32_t material);
    // No name removes the override, an empty name hides the slot, any other
    // name must resolve for the slot under the active skins.
    bool set_slot_attachment(const SkeletonData& skeleton, std::size_t slot, std::optional<std::string_view> name);
    void clear_slot_materials();

    // --- Pose application: animations, crossfades, overrides (runtime_apply.cpp)

    // Rebuilds the animated state from the setup pose: the tracks in
    // ascending order (crossfades included), then the attachment overrides,
    // the slider constraints, the bone channels and the constraint-mix
    // overrides. World transforms and the constraint pass are the caller's.
    // Allocates nothing once warm, except for attachment names and deform
    // lists that grow.
    void apply_animation(const SkeletonData& skeleton);
    // Copies the animated state into mix_snapshot and marks it valid, reusing
    // the snapshot's storage; track 0's crossfade then blends from it.
    void capture_mix_snapshot();
    // Track 0's crossfade: moves the animated state from the snapshot towards
    // what the tracks made of it, by the eased weight w.
    void blend_from_mix_snapshot(const SkeletonData& skeleton, float w);
    // The slider step of apply_animation, between the attachment overrides
    // and the bone channels (slider.cpp).
    void apply_sliders(const SkeletonData& skeleton);
    // Sizes the key lists' sampling cursors for the skeleton's animations
    // when the skeleton is not the one they were made for.
    void prepare_key_cursors(const SkeletonData& skeleton);

    // --- Playback: tracks, events, queues (playback.cpp) ------------------

    // Replaces the entry of `track` (or stops the track for an absent or
    // out-of-range animation), raising "interrupt", "end", "dispose" and
    // "start" into playback.state.pending; with a crossfade longer than
    // playback::kMixMin the old entry ends when the crossfade does. A track-0
    // crossfade freezes the current state as the snapshot it blends from.
    // The track's clip queue is left alone.
    void switch_track(std::span<const Animation> animations, std::size_t track, std::optional<std::size_t> animation,
                      float alpha, float mix, bool looping);
    // Copies track 0's entry (animation, clock, looping) into the track-0
    // mirror the single-animation calls use; nothing without a track 0.
    void mirror_track0();
    // Track 0, alpha 1, no crossfade; drops track 0's queue first.
    void set_animation(const SkeletonData& skeleton, std::optional<std::size_t> animation, bool looping);
    // Drops the track's queue, then switches it.
    void set_track(const SkeletonData& skeleton, std::size_t track, std::optional<std::size_t> animation, bool looping,
                   float alpha, float mix);
    // Poses track 0 at `time` (negative or NaN: 0), cancelling its crossfade,
    // without advancing anything else or firing "complete" or "event".
    void evaluate_at(const SkeletonData& skeleton, float time);
    // Re-poses from the tracks as they stand: clocks, events and queues stay.
    void refresh_pose(const SkeletonData& skeleton);
    // One frame of `dt` seconds (NaN, infinite or negative: 0): delivers the
    // pending events, advances clocks and crossfades, starts queued clips at
    // the exact moment their countdown runs out by splitting the step there,
    // and poses after every sub-step. Allocates nothing once warm, except
    // for event lists that grow and copies of fired event keys.
    void update(const SkeletonData& skeleton, float dt);
    // Appends a clip to the track's queue, or starts it at once on an idle
    // track without a queue when its delay is not positive.
    Status queue_clip(const SkeletonData& skeleton, std::size_t track, const QueuedClip& clip);
    void clear_queue(std::size_t track);
    // Front first; empty when the track has no queue.
    std::vector<QueuedClip> queued_clips(std::size_t track) const;
    std::size_t queued_count(std::size_t track) const;
    // Changes range, speed, alpha, time or looping of the playing entry,
    // then re-poses. Changes nothing when a value is refused.
    Status configure_track(const SkeletonData& skeleton, std::size_t track, const TrackOptions& options);

    // --- Owning fields ---------------------------------------------------
    Pose pose;
    Playback playback;
    InstanceControls controls;
    ConstraintScratch constraint_scratch;
    InstanceCaches caches;
};

// Samples one animation at `time` (sampling.cpp) (its own clock, used as given) and mixes it
// into the given state lists at `weight` in [0, 1]. Targets past the end of
// their list are skipped; the draw order is replaced only by a key naming
// every slot. Fires no events.
void apply_single_anim(const SkeletonData& skeleton, const Animation& animation,
                       std::span<const std::size_t> active_skins, std::span<BonePose> local_pose, float time,
                       float weight, std::span<SlotState> slot_states, std::span<std::vector<Vec2>> deform_offsets,
                       std::span<std::optional<IkState>> ik_states,
                       std::span<std::optional<TransformState>> transform_states, std::span<PathState> path_states,
                       std::span<std::optional<PhysicsState>> physics_states, std::vector<std::size_t>& draw_order,
                       std::span<std::uint32_t> key_cursors = {});

// The sampling cursors (curve.hpp) of one animation's interpolated key lists,
// one block for apply_single_anim: four per bone track (translate, rotate,
// scale, shear), two per slot track (color, dark color), one per deform,
// IK, transform and physics track, three per path track (position,
// spacing, mix), in that order. An empty or ill-fitting block means no
// cursors.
std::size_t key_cursor_count(const Animation& animation);
// Appends the animation's block, each cursor as initial_cursor gives it.
void append_key_cursors(const Animation& animation, bool sorted, std::vector<std::uint32_t>& out);

}  // namespace kelmo
