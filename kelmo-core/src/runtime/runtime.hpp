// The instance of a compiled skeleton: a composition of named parts, each
// changed by the subsystem that owns it, and the orchestration of a frame.
//
//   pose                the pose lists, skins and what they leave active (pose/)
//   playback            tracks, events, queues, the crossfade snapshot and the
//                       sampling cursors (runtime/playback)
//   controls            the host's overrides (runtime/instance_controls)
//   constraint_scratch  the solvers' own lists (constraints/)
//   caches              what the skeleton's hierarchy gives (here)
//
// The frame build's parts, the render output and the wardrobe (render/), are
// held beside the instance (the C interface's instance handle holds all
// three): the instance knows nothing of the frame build.
//
// An instance holds no pointer or view into its skeleton: every operation
// takes the instance and the skeleton it was made from together, and every
// text the instance keeps is its own copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "base/math.hpp"
#include "base/result.hpp"
#include "constraints/constraints.hpp"
#include "pose/pose.hpp"
#include "runtime/instance_controls.hpp"
#include "runtime/playback.hpp"
#include "skeleton/model.hpp"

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

    // --- The frame (runtime.cpp) ------------------------------------------

    // Brings every list to the skeleton's sizes (a pose of another bone
    // count goes back to the setup pose), drops skins past the skin count
    // and slot materials past the slot count, and refreshes the caches.
    void sync_layout(const SkeletonData& skeleton);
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
    // Every physics body back to its unseeded zero state (the list keeps its
    // length) and no host translation pending.
    void reset_physics();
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
    // Copies the pose's animated state into the playback's snapshot and marks
    // it valid, reusing the snapshot's storage; track 0's crossfade then
    // blends from it.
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

    // --- The parts -------------------------------------------------------
    Pose pose;
    Playback playback;
    InstanceControls controls;
    ConstraintScratch constraint_scratch;
    InstanceCaches caches;
};

}  // namespace kelmo
