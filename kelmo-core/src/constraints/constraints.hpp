// The constraint pass that runs after the world transforms, the solvers' own
// lists, and the context the pass hands each solver: every list a solver may
// read or write, taken from the pose and those lists, and nothing else. One
// header per kind holds the function giving its effective values and its
// solver; the animated states are the pose's (pose/constraint_states.hpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/math.hpp"
#include "constraints/ik.hpp"
#include "constraints/path.hpp"
#include "constraints/physics.hpp"
#include "constraints/transform.hpp"
#include "pose/pose.hpp"
#include "pose/world.hpp"
#include "skeleton/model.hpp"

namespace kelmo {

// A constraint mix at or below this (in magnitude, for the transform
// constraint's channels) leaves the constraint or channel off.
inline constexpr float kMixOff = 1e-4f;

// The solvers' own lists, kept by the instance between passes.
struct ConstraintScratch {
    PathScratch path_scratch{};
    std::vector<PhysicsBody> physics_bodies{};  // one per physics constraint, active or not; only grows
};

// The inputs and outputs of the solvers for one pass. Every bone index below
// the bone count is valid in local_pose and world.
struct ConstraintContext {
    const SkeletonData& skeleton;
    std::span<BonePose> local_pose;
    std::span<WorldTransform> world;
    std::span<const std::optional<BoneTarget>> bone_targets;  // may be shorter than the bones
    std::span<const std::pair<std::size_t, std::size_t>> descendant_ranges;
    std::span<const std::uint32_t> descendant_order;
    std::span<const std::optional<IkState>> ik_states;
    std::span<const std::optional<TransformState>> transform_states;
    std::span<const PathState> path_states;
    std::span<const std::optional<PhysicsState>> physics_states;
    std::span<const std::uint8_t> constraint_active;  // empty: every constraint active
    PathScratch& path_scratch;
    std::span<PhysicsBody> physics_bodies;  // one per physics constraint, active or not
    // What the path solver reads to find the path a slot shows now.
    std::span<const std::vector<Vec2>> deform_offsets;
    std::span<const SlotState> slot_states;
    std::span<const std::uint8_t> bone_active;  // empty: every bone active
    std::span<const std::size_t> active_skins;
    float dt;  // seconds, used by physics only
    PhysicsHost physics;

    bool is_active(std::size_t constraint) const {
        return constraint >= constraint_active.size() || constraint_active[constraint] != 0;
    }
    // The bones below `bone`, parents first.
    std::span<const std::uint32_t> descendants(std::size_t bone) const;
    // Recomputes one bone's world transform from its local pose and its
    // parent's world transform.
    void update_bone(std::size_t bone) { update_bone_world(skeleton.bones, local_pose, bone_targets, world, bone); }
    // The world transforms of the bones below `bone`.
    void recompute_descendants(std::size_t bone);
    // After a local pose change of `bone`: that bone, then everything below it.
    void propagate(std::size_t bone);
    // The attachment the slot shows now (as the pose resolves it), or null.
    const Attachment* shown_attachment(std::size_t slot) const;
};

// The pose's lists, the descendants cache (ranges[bone] indexes order) and
// the solvers' lists as a context for one pass of `dt` seconds. Gives the
// scratch a body for every physics constraint first.
ConstraintContext constraint_context(const SkeletonData& skeleton, Pose& pose,
                                     std::span<const std::pair<std::size_t, std::size_t>> descendant_ranges,
                                     std::span<const std::uint32_t> descendant_order, ConstraintScratch& scratch,
                                     const PhysicsHost& physics, float dt);

// Runs the skeleton's IK, transform, path and physics constraints in data
// order over world transforms just computed from the local pose. Solvers
// write the local pose (the world modes of the transform constraint write
// world transforms) and recompute the bones concerned and their
// descendants; later constraints see the results of earlier ones. Never
// fails, allocates nothing.
void run_constraint_pass(ConstraintContext& context);

// constraint_context, then run_constraint_pass; nothing when the skeleton
// has no constraints or the pose's lists are shorter than the bones.
void apply_world_constraints(const SkeletonData& skeleton, Pose& pose,
                             std::span<const std::pair<std::size_t, std::size_t>> descendant_ranges,
                             std::span<const std::uint32_t> descendant_order, ConstraintScratch& scratch,
                             const PhysicsHost& physics, float dt);

}  // namespace kelmo
