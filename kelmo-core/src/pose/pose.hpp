// The pose of an instance: every list the animations, the world pass and the
// constraint solvers write and the frame build, picking and the queries
// read, with what the active skins leave active, and the resolution of what
// a slot shows now.
//
// Per-bone, per-slot and per-constraint lists follow the skeleton's sizes;
// once sized they are reused in place, so a steady frame allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/math.hpp"
#include "pose/constraint_states.hpp"
#include "skeleton/attachments.hpp"
#include "skeleton/model.hpp"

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

// Bits of BoneTarget::mode.
inline constexpr std::uint32_t kTargetPosition = 1;
inline constexpr std::uint32_t kTargetRotation = 2;

// A bone pinned in world space after inheritance. x, y and rotation are all
// kept whatever the mode; only the bits set in `mode` (never 0) act.
struct BoneTarget {
    float x = 0.0f;
    float y = 0.0f;
    float rotation = 0.0f;  // world rotation in degrees
    std::uint32_t mode = 0;
    friend bool operator==(const BoneTarget&, const BoneTarget&) = default;
};

struct Pose {
    // The setup lists of the skeleton's sizes with its first skin active;
    // the world transforms stay zero until the first world pass.
    explicit Pose(const SkeletonData& skeleton);

    // Brings every list to the skeleton's sizes (a pose of another bone
    // count goes back to the setup pose) and drops skins past the skin
    // count. Returns whether the slot states were rebuilt for another slot
    // count.
    bool sync_layout(const SkeletonData& skeleton);
    // Setup pose, setup slots, no deform, unset constraint states, setup draw
    // order; recomputes the skin activity. World transforms, bone targets and
    // the skins stay.
    void reset_to_setup_pose(const SkeletonData& skeleton);
    // Recomputes which bones and constraints the active skins leave active.
    void refresh_skin_activity(const SkeletonData& skeleton);
    // A single active skin, or none (also for an index past the skins).
    void set_skin(const SkeletonData& skeleton, std::optional<std::size_t> skin);
    // Skins in priority order (the last wins); indices past the skins and
    // repeats are dropped.
    void set_skins(const SkeletonData& skeleton, std::span<const std::size_t> skins);

    // The skins attachment lookups use: the skin list, else the single skin.
    std::span<const std::size_t> active_skin_list() const;
    // The attachment the slot shows now, or null.
    const Attachment* resolve_attachment(const SkeletonData& skeleton, std::size_t slot) const;

    std::vector<BonePose> local_pose;
    std::vector<WorldTransform> world_transforms;
    std::vector<SlotState> slot_states;
    std::vector<std::vector<Vec2>> deform_offsets;
    std::vector<std::optional<IkState>> ik_states;
    std::vector<std::optional<TransformState>> transform_states;
    std::vector<PathState> path_states;
    std::vector<std::optional<PhysicsState>> physics_states;
    std::vector<std::size_t> draw_order;
    std::vector<std::optional<BoneTarget>> bone_targets;  // may be shorter than the bones
    std::vector<std::size_t> active_skins;
    std::optional<std::size_t> active_skin;       // the last entry of active_skins
    std::vector<std::uint8_t> bone_active;        // empty: every bone active
    std::vector<std::uint8_t> constraint_active;  // empty: every constraint active
};

// The attachment a slot shows now: none for a slot or bone out of range or an
// inactive bone; else the slot state's filter (none past the states: the
// setup attachment) looked up under the given active skins.
const Attachment* resolve_slot_attachment(const SkeletonData& skeleton, std::size_t slot,
                                          std::span<const SlotState> slot_states,
                                          std::span<const std::uint8_t> bone_active,
                                          std::span<const std::size_t> active_skins);

}  // namespace kelmo
