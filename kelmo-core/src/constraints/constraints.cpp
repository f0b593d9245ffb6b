// The constraint pass: builds the solvers' context and dispatches each
// constraint in data order to the solver of its kind.
#include "constraints/constraints.hpp"

#include <variant>

#include "pose/world.hpp"

namespace kelmo {

std::span<const std::uint32_t> ConstraintContext::descendants(std::size_t bone) const {
    return descendants_in(descendant_ranges, descendant_order, bone);
}

void ConstraintContext::recompute_descendants(std::size_t bone) {
    for (const std::uint32_t below : descendants(bone)) update_bone(below);
}

void ConstraintContext::propagate(std::size_t bone) {
    update_bone(bone);
    recompute_descendants(bone);
}

const Attachment* ConstraintContext::shown_attachment(std::size_t slot) const {
    return resolve_slot_attachment(skeleton, slot, slot_states, bone_active, active_skins);
}

ConstraintContext constraint_context(const SkeletonData& skeleton, Pose& pose,
                                     std::span<const std::pair<std::size_t, std::size_t>> descendant_ranges,
                                     std::span<const std::uint32_t> descendant_order, ConstraintScratch& scratch,
                                     const PhysicsHost& physics, float dt) {
    // A body for every physics constraint, active or not, before the pass
    // hands them out by number; the list only grows.
    std::size_t bodies = 0;
    for (const Constraint& c : skeleton.constraints) bodies += std::holds_alternative<PhysicsConstraint>(c) ? 1 : 0;
    if (scratch.physics_bodies.size() < bodies) scratch.physics_bodies.resize(bodies);

    return ConstraintContext{
        .skeleton = skeleton,
        .local_pose = pose.local_pose,
        .world = pose.world_transforms,
        .bone_targets = pose.bone_targets,
        .descendant_ranges = descendant_ranges,
        .descendant_order = descendant_order,
        .ik_states = pose.ik_states,
        .transform_states = pose.transform_states,
        .path_states = pose.path_states,
        .physics_states = pose.physics_states,
        .constraint_active = pose.constraint_active,
        .path_scratch = scratch.path_scratch,
        .physics_bodies = scratch.physics_bodies,
        .deform_offsets = pose.deform_offsets,
        .slot_states = pose.slot_states,
        .bone_active = pose.bone_active,
        .active_skins = pose.active_skin_list(),
        .dt = dt,
        .physics = physics,
    };
}

void run_constraint_pass(ConstraintContext& context) {
    const std::span<const Constraint> constraints = context.skeleton.constraints;
    // Numbers the physics bodies, one per physics constraint met.
    std::size_t physics_body = 0;
    for (std::size_t i = 0; i < constraints.size(); ++i) {
        const ConstraintVariant& constraint = constraints[i].as_variant();
        if (const auto* ik = std::get_if<IkConstraint>(&constraint)) {
            if (context.is_active(i)) solve_ik(context, i, *ik);
        } else if (const auto* transform = std::get_if<TransformConstraint>(&constraint)) {
            if (context.is_active(i)) solve_transform(context, i, *transform);
        } else if (const auto* path = std::get_if<PathConstraint>(&constraint)) {
            if (context.is_active(i)) solve_path(context, i, *path);
        } else if (const auto* physics = std::get_if<PhysicsConstraint>(&constraint)) {
            // The body exists and keeps its number even when the constraint
            // is inactive.
            step_physics(context, i, *physics, physics_body);
            ++physics_body;
        }
        // Sliders act while the animations are applied, not here.
    }
}

void apply_world_constraints(const SkeletonData& skeleton, Pose& pose,
                             std::span<const std::pair<std::size_t, std::size_t>> descendant_ranges,
                             std::span<const std::uint32_t> descendant_order, ConstraintScratch& scratch,
                             const PhysicsHost& physics, float dt) {
    if (skeleton.constraints.empty()) return;
    // Bone indices below the bone count must be valid in both lists.
    if (pose.local_pose.size() < skeleton.bones.size() || pose.world_transforms.size() < skeleton.bones.size()) return;
    ConstraintContext context =
        constraint_context(skeleton, pose, descendant_ranges, descendant_order, scratch, physics, dt);
    run_constraint_pass(context);
}

}  // namespace kelmo
