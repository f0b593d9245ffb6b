// The slider constraints: each maps a driver bone's channel (or its own
// value) to a position in [0, 1], scrubs its animation there and drives its
// property targets, all at the slider's mix.
#include "runtime/slider.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "constraints/constraints.hpp"
#include "runtime/curve.hpp"
#include "runtime/sampling.hpp"

namespace kelmo {
namespace {

// A driver range at or below this (in magnitude) is too narrow to divide by.
constexpr float kRangeMin = 1e-4f;
// A driven physics strength never drops below this.
constexpr float kMinDrivenStrength = 0.5f;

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
    if (!(std::fabs(range) > kRangeMin)) return slider.value;
    return (v - slider.driver_min_x) / range;
}

// Moves one slider target toward its driven value by the slider's mix; a
// target whose index or constraint kind does not fit is skipped.
void drive_target(const SkeletonData& skeleton, Pose& pose, const PropertyDriverTarget& target, float driven,
                  float mix) {
    std::vector<BonePose>& local_pose = pose.local_pose;
    std::vector<SlotState>& slot_states = pose.slot_states;
    std::vector<std::optional<IkState>>& ik_states = pose.ik_states;
    std::vector<std::optional<TransformState>>& transform_states = pose.transform_states;
    std::vector<PathState>& path_states = pose.path_states;
    std::vector<std::optional<PhysicsState>>& physics_states = pose.physics_states;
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
            IkState state = effective_values(*c, ik_states[index]);
            state.mix = clamp_unit(lerp(state.mix, unit_driven, mix));
            ik_states[index] = state;
            return;
        }
        case PropertyTargetKind::PhysicsWind:
        case PropertyTargetKind::PhysicsStrength:
        case PropertyTargetKind::PhysicsMix: {
            const PhysicsConstraint* c = constraint_as<PhysicsConstraint>(skeleton, index);
            if (c == nullptr || index >= physics_states.size()) return;
            PhysicsState state = effective_values(*c, physics_states[index]);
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
            position = lerp(effective_values(*c, path_states[index]).position, driven, mix);
            return;
        }
        case PropertyTargetKind::TransformMix: {
            const TransformConstraint* c = constraint_as<TransformConstraint>(skeleton, index);
            if (c == nullptr || index >= transform_states.size()) return;
            const TransformState base = effective_values(*c, transform_states[index]);
            transform_states[index] =
                TransformState{lerp(base.rotate_mix, unit_driven, mix), lerp(base.translate_mix, unit_driven, mix),
                               lerp(base.scale_mix, unit_driven, mix), lerp(base.shear_mix, unit_driven, mix)};
            return;
        }
    }
}

}  // namespace

void apply_slider_constraints(const SkeletonData& skeleton, Pose& pose,
                              const std::map<std::size_t, float>& mix_overrides) {
    const std::span<const std::size_t> skins = pose.active_skin_list();
    for (std::size_t i = 0; i < skeleton.constraints.size(); ++i) {
        const SliderConstraint* slider = constraint_as<SliderConstraint>(skeleton, i);
        if (slider == nullptr) continue;
        if (i < pose.constraint_active.size() && pose.constraint_active[i] == 0) continue;

        const auto override_mix = mix_overrides.find(i);
        const float mix = clamp_unit(override_mix != mix_overrides.end() ? override_mix->second : slider->mix);
        // Not above the minimum, NaN included: the slider is off.
        if (!(mix > kMixOff)) continue;

        const float t = clamp_unit(slider_position(*slider, pose.local_pose));

        // The scrub fires no events: apply_single_anim knows nothing of them.
        if (!slider->drive_properties_only && slider->animation_index < skeleton.animations.size()) {
            const Animation& animation = skeleton.animations[slider->animation_index];
            apply_single_anim(skeleton, animation, skins, pose.local_pose, animation.duration * t, mix,
                              pose.slot_states, pose.deform_offsets, pose.ik_states, pose.transform_states,
                              pose.path_states, pose.physics_states, pose.draw_order);
        }

        for (const PropertyDriverTarget& target : slider->targets) {
            const float y = sample_curve(target.curve, t);
            const float driven = target.min_value + (target.max_value - target.min_value) * y;
            drive_target(skeleton, pose, target, driven, mix);
        }
    }
}

}  // namespace kelmo
