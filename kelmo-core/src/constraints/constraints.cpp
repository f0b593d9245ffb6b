// The constraint pass: builds the solvers' context and dispatches each
// constraint in data order to the solver of its kind.
#include "constraints/constraints.hpp"

#include <variant>

#include "runtime/runtime.hpp"

namespace kelmo {

std::span<const std::uint32_t> ConstraintContext::descendants(std::size_t bone) const {
    return descendants_in(descendant_ranges, descendant_order, bone);
}

void ConstraintContext::update_bone(std::size_t bone) {
    update_bone_world(skeleton.bones, local_pose, bone_targets, world, bone);
}

void ConstraintContext::recompute_descendants(std::size_t bone) {
    for (const std::uint32_t below : descendants(bone)) update_bone(below);
}

void ConstraintContext::propagate(std::size_t bone) {
    update_bone(bone);
    recompute_descendants(bone);
}

ConstraintContext constraint_context(const SkeletonData& skeleton, SkeletonInstance& instance, float dt) {
    return ConstraintContext{
        .skeleton = skeleton,
        .local_pose = instance.local_pose,
        .world = instance.world_transforms,
        .bone_targets = instance.bone_targets,
        .descendant_ranges = instance.descendant_ranges,
        .descendant_order = instance.descendant_order,
        .ik_states = instance.ik_states,
        .transform_states = instance.transform_states,
        .path_states = instance.path_states,
        .physics_states = instance.physics_states,
        .constraint_active = instance.constraint_active,
        .path_scratch = instance.path_scratch,
        .physics_bodies = instance.physics_bodies,
        .dt = dt,
        .physics = PhysicsHost{instance.physics_translation, instance.physics_wind, instance.physics_wind_angle,
                               instance.physics_gravity_scale, instance.physics_mode},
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
        } else if (std::holds_alternative<PathConstraint>(constraint)) {
            // Not solved yet: the path solver is still to be written. Its
            // place in the order is kept so that later constraints already
            // run where they belong.
        } else if (std::holds_alternative<PhysicsConstraint>(constraint)) {
            // Not solved yet: the physics step is still to be written. It
            // takes body number physics_body and the step dt; the number
            // advances for every physics constraint, active or not.
            ++physics_body;
        }
        // Sliders act while the animations are applied, not here.
    }
    (void)physics_body;
}

void apply_world_constraints(const SkeletonData& skeleton, SkeletonInstance& instance, float dt) {
    if (skeleton.constraints.empty()) return;
    // Bone indices below the bone count must be valid in both lists.
    if (instance.local_pose.size() < skeleton.bones.size() || instance.world_transforms.size() < skeleton.bones.size())
        return;
    ConstraintContext context = constraint_context(skeleton, instance, dt);
    run_constraint_pass(context);
}

}  // namespace kelmo
