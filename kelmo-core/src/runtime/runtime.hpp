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

#include "skeleton/attachments.hpp"
#include "constraints/constraints.hpp"
#include "runtime/instance_controls.hpp"
#include "base/math.hpp"
#include "skeleton/model.hpp"
#include "runtime/playback.hpp"
#include "render/render.hpp"
#include "render/wardrobe.hpp"

namespace kelmo {

// Which attachment a slot shows: its setup attachment (through the active
// skins, else its own), none, or the attachment of a given name. The name
// keeps its storage when the state changes, so that resetting every slot
// each frame does not allocate.
class SlotAttachment {
public:
    enum class Kind : std::uint8_t { Setup, None, Named };

    static SlotAttachment setup() { return SlotAttachment(); }
    static SlotAttachment none() {
        SlotAttachment s;
        s.set_none();
        return s;
    }
    static SlotAttachment named(std::string_view name) {
        SlotAttachment s;
        s.set_named(name);
        return s;
    }

    Kind kind() const { return kind_; }
    // The name of a Named state; empty otherwise.
    std::string_view name() const { return kind_ == Kind::Named ? std::string_view(name_) : std::string_view(); }

    void set_setup() { kind_ = Kind::Setup; }
    void set_none() { kind_ = Kind::None; }
    void set_named(std::string_view name) {
        kind_ = Kind::Named;
        name_.assign(name);
    }

    // The lookup filter this state stands for; it views this state's name.
    AttachmentFilter filter() const {
        switch (kind_) {
            case Kind::None: return AttachmentFilter::nothing();
            case Kind::Named: return AttachmentFilter::named(name_);
            case Kind::Setup: break;
        }
        return AttachmentFilter::setup();
    }

    friend bool operator==(const SlotAttachment& l, const SlotAttachment& r) {
        return l.kind_ == r.kind_ && l.name() == r.name();
    }

private:
    Kind kind_ = Kind::Setup;
    std::string name_;
};

// The animated state of one slot.
struct SlotState {
    SlotAttachment attachment{};
    Color color{};
    Color dark_color{};
    bool visible = true;
    friend bool operator==(const SlotState&, const SlotState&) = default;
};

// The setup values the pose is rebuilt from on every update, copied out of
// the bone and slot records of a compiled skeleton into flat arrays (made
// for the skeleton of `topology`; 0: none), so that the reset reads a few
// dozen bytes per bone and slot instead of whole records.
struct SetupCache {
    struct Slot {
        Color color{};
        Color dark_color{};
        bool visible = true;
    };
    std::uint64_t topology = 0;
    std::vector<BonePose> poses{};
    std::vector<Slot> slots{};
};

// The animated state frozen when track 0 starts a crossfade; track 0 blends
// from it instead of re-sampling the animation it leaves.
struct MixSnapshot {
    std::vector<BonePose> local_pose{};
    std::vector<SlotState> slot_states{};
    std::vector<std::vector<Vec2>> deform_offsets{};
    std::vector<std::optional<IkState>> ik_states{};
    std::vector<std::optional<TransformState>> transform_states{};
    std::vector<PathState> path_states{};
    std::vector<std::optional<PhysicsState>> physics_states{};
    std::vector<std::size_t> draw_order{};
    bool valid = false;
};

struct SkeletonInstance {
    // Shows the setup pose with world transforms applied; track 0 holds
    // animation 0, looping, when the skeleton has animations.
    explicit SkeletonInstance(const SkeletonData& skeleton);

    // The render buffers are the instance's alone.
    SkeletonInstance(const SkeletonInstance&) = delete;
    SkeletonInstance& operator=(const SkeletonInstance&) = delete;
    SkeletonInstance(SkeletonInstance&&) = default;
    SkeletonInstance& operator=(SkeletonInstance&&) = default;

    // --- Housekeeping --------------------------------------------------

    // Brings every list to the skeleton's sizes (a pose of another bone
    // count resets the whole instance to the setup pose) and drops skins
    // past the skin count.
    void sync_layout(const SkeletonData& skeleton);
    // Setup pose, setup slots, no deform, unset constraint states, setup draw
    // order; recomputes the skin activity. Tracks and overrides stay.
    void reset_to_setup_pose(const SkeletonData& skeleton);
    // Rebuilds the descendants lists and has_no_scale_child unless they were
    // built for this skeleton's topology.
    void ensure_descendants_cache(const SkeletonData& skeleton);
    // Recomputes which bones and constraints the active skins leave active.
    void refresh_skin_activity(const SkeletonData& skeleton);
    // A single active skin, or none (also for an index past the skins).
    void set_skin(const SkeletonData& skeleton, std::optional<std::size_t> skin);
    // Skins in priority order (the last wins); indices past the skins and
    // repeats are dropped.
    void set_skins(const SkeletonData& skeleton, std::span<const std::size_t> skins);
    // The attachment the slot shows now, or null.
    const Attachment* resolve_attachment(const SkeletonData& skeleton, std::size_t slot) const;

    // The skins attachment lookups use: the skin list, else the single skin.
    std::span<const std::size_t> active_skin_list() const;
    // The bones below `bone`, depth first, children in ascending order.
    std::span<const std::uint32_t> descendants(std::size_t bone) const;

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
    // and the bone channels (constraints/slider.cpp).
    void apply_sliders(const SkeletonData& skeleton);
    // Sizes the key lists' sampling cursors for the skeleton's animations
    // when the skeleton is not the one they were made for.
    void prepare_key_cursors(const SkeletonData& skeleton);

    // --- Playback: tracks, events, queues (playback.cpp) ------------------

    // Replaces the entry of `track` (or stops the track for an absent or
    // out-of-range animation), raising "interrupt", "end", "dispose" and
    // "start" into playback.pending; with a crossfade longer than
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

    // --- Render output and re-texturing (render.cpp, wardrobe.cpp) ------

    // Refills the render buffers and slot_ranges from the current pose: the
    // slots in draw order, clipped, re-textured through the wardrobe, dimmed
    // around the highlighted slot and batched. Never fails. Allocates nothing
    // once the buffers and scratch lists have grown, except while clipping.
    void build_render_data(const SkeletonData& skeleton);
    // build_render_data, then the first slots' ranges into `destination`,
    // whose entries past the slot count are set to {0, 0}.
    void build_render_with_slot_ranges(const SkeletonData& skeleton, std::span<SlotRange> destination);
    // Moves the texture rectangle of the slot's attachment `name` (looked up
    // under the active skins, then the slot's own attachments) onto `target`
    // on page `page`; `source` replaces the attachment's own rectangle. Only
    // checks and builds the map; the wardrobe is left as it is.
    Result<RegionMap> region_map(const SkeletonData& skeleton, std::size_t slot, std::string_view name,
                                 std::uint32_t page, std::optional<std::array<float, 4>> source,
                                 std::array<float, 4> target) const;

    // --- Owning fields ---------------------------------------------------
    std::vector<BonePose> local_pose;
    std::vector<WorldTransform> world_transforms;
    std::vector<SlotState> slot_states;
    std::vector<std::vector<Vec2>> deform_offsets;
    std::vector<std::optional<IkState>> ik_states;
    std::vector<std::optional<TransformState>> transform_states;
    std::vector<PathState> path_states;
    std::vector<std::optional<PhysicsState>> physics_states;
    std::vector<std::size_t> draw_order;
    std::vector<std::size_t> active_skins;
    std::vector<std::uint8_t> bone_active;        // empty: every bone active
    std::vector<std::uint8_t> constraint_active;  // empty: every constraint active
    std::vector<std::optional<BoneTarget>> bone_targets;  // may be shorter than the bones
    std::map<std::size_t, std::optional<std::string>> attachment_overrides;  // none: show nothing
    std::vector<PhysicsBody> physics_bodies;
    std::map<std::size_t, TrackEntry> tracks;
    PlaybackState playback;
    InstanceControls controls;
    Wardrobe wardrobe;
    std::vector<EventKeyframe> fired_events;
    std::vector<SlotRange> slot_ranges;
    std::map<std::size_t, std::uint32_t> slot_materials;  // never 0
    SharedBuffer<RenderVertex> render_vertices;
    SharedBuffer<std::uint32_t> render_indices;
    SharedBuffer<RenderCommand> render_commands;
    SharedBuffer<Color> render_dark_colors;
    SharedBuffer<std::uint32_t> render_materials;
    SetupCache setup_cache;
    std::vector<std::pair<std::size_t, std::size_t>> descendant_ranges;  // per bone, [start, end) in descendant_order
    std::vector<std::uint32_t> descendant_order;
    MixSnapshot mix_snapshot;
    std::vector<RenderVertex> mesh_scratch;
    std::vector<Vec2> clip_polygon_scratch;
    std::vector<RenderVertex> clip_work_a;
    std::vector<RenderVertex> clip_work_b;
    std::vector<std::uint8_t> pick_reported;  // per slot, set while one pick_slots call runs
    PathScratch path_scratch;
    // Sampling cursors of the animations' key lists (append_key_cursors),
    // animation a's block from key_cursor_start[a] on; made for the skeleton
    // of key_cursor_topology.
    std::vector<std::uint32_t> key_cursors;
    std::vector<std::size_t> key_cursor_start;
    std::uint64_t key_cursor_topology = 0;

    // --- Value fields ----------------------------------------------------
    std::optional<std::size_t> active_skin;  // the last entry of active_skins
    std::optional<std::size_t> highlighted_slot;
    // Track-0 mirror for the single-animation calls.
    std::optional<std::size_t> track0_animation;
    float track0_time = 0.0f;
    bool track0_looping = true;
    Vec2 physics_translation{};  // host translation not yet consumed by a physics step
    std::uint64_t build_serial = 0;
    std::uint64_t descendants_key = 0;  // topology the descendants cache was built for; 0: not built
    bool has_no_scale_child = false;  // a NoScale bone with a parent; kept with the descendants cache
    float physics_wind = 0.0f;
    float physics_wind_angle = 0.0f;  // degrees
    float physics_gravity_scale = 1.0f;
    std::uint8_t physics_mode = 1;  // 0: physics off
};

// The local matrix of a pose: x axis turned by rotation + shear_x and scaled
// by scale_x, y axis turned by rotation + 90 + shear_y and scaled by scale_y.
WorldTransform local_matrix(const BonePose& pose);

// A bone's world transform from its parent's, its local matrix and pose, by
// inherit mode. The position always follows the whole parent transform.
WorldTransform combine_with_inherit(const WorldTransform& parent, const WorldTransform& local, const BonePose& pose,
                                    InheritMode mode);

// Recomputes one bone's world transform from its local pose, its parent's
// current world transform and its target (targets may be fewer than the
// bones). Nothing for a bone past any of the lists.
void update_bone_world(std::span<const BoneData> bones, std::span<const BonePose> local_pose,
                       std::span<const std::optional<BoneTarget>> targets, std::span<WorldTransform> world,
                       std::size_t bone);
// The same over the instance's lists.
void update_single_bone_world(std::span<const BoneData> bones, SkeletonInstance& instance, std::size_t bone);

// The attachment a slot shows now: none for a slot or bone out of range or an
// inactive bone; else the slot state's filter (none past the states: the
// setup attachment) looked up under the given active skins.
const Attachment* resolve_slot_attachment(const SkeletonData& skeleton, std::size_t slot,
                                          std::span<const SlotState> slot_states,
                                          std::span<const std::uint8_t> bone_active,
                                          std::span<const std::size_t> active_skins);

// The bones below `bone` in a descendants cache: ranges[bone] indexes order.
std::span<const std::uint32_t> descendants_in(std::span<const std::pair<std::size_t, std::size_t>> ranges,
                                              std::span<const std::uint32_t> order, std::size_t bone);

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
