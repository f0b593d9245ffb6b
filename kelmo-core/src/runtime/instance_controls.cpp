// The override setters of SkeletonInstance. They validate and store; the pose
// readers (apply, world transforms, render build) apply what is stored.
#include <cmath>

#include "runtime/instance_controls.hpp"
#include "runtime/runtime.hpp"

namespace kelmo {
namespace {

// NaN is outside every range.
bool unit(float v) { return v >= 0.0f && v <= 1.0f; }

}  // namespace

Status SkeletonInstance::set_slot_tint(std::size_t slot, std::optional<Color> tint) {
    if (slot >= pose.slot_states.size()) return fail("插槽或 RGBA 颜色无效");
    if (tint && !(unit(tint->r) && unit(tint->g) && unit(tint->b) && unit(tint->a))) {
        return fail("插槽或 RGBA 颜色无效");
    }
    if (tint) {
        controls.slot_tints.insert_or_assign(slot, *tint);
    } else {
        controls.slot_tints.erase(slot);
    }
    return success();
}

Status SkeletonInstance::set_bone_channels(std::size_t bone, BoneChannels channels) {
    if (bone >= pose.local_pose.size()) return fail("骨骼或局部姿态值无效");
    if ((channels.scale && !finite(*channels.scale)) || (channels.shear && !finite(*channels.shear))) {
        return fail("骨骼或局部姿态值无效");
    }
    if (channels.scale || channels.shear) {
        controls.bone_channels.insert_or_assign(bone, channels);
    } else {
        controls.bone_channels.erase(bone);
    }
    return success();
}

// A mix of 0 is stored as an override like any other; only nullopt removes the entry.
Status SkeletonInstance::set_constraint_mix(const SkeletonData& skeleton, std::size_t constraint,
                                            std::optional<float> mix) {
    if (constraint >= skeleton.constraints.size() || (mix && !unit(*mix))) return fail("约束编号或混合量无效");
    if (mix) {
        controls.constraint_mix.insert_or_assign(constraint, *mix);
    } else {
        controls.constraint_mix.erase(constraint);
    }
    return success();
}

bool SkeletonInstance::set_bone_target(std::size_t bone, std::uint32_t mode, float x, float y, float rotation) {
    const std::size_t bones = pose.world_transforms.size();
    if (bone >= bones || mode > (kTargetPosition | kTargetRotation)) return false;
    if ((mode & kTargetPosition) && !(std::isfinite(x) && std::isfinite(y))) return false;
    if ((mode & kTargetRotation) && !std::isfinite(rotation)) return false;
    if (mode == 0) {
        if (bone < pose.bone_targets.size()) pose.bone_targets[bone].reset();
        return true;
    }
    if (pose.bone_targets.size() < bones) pose.bone_targets.resize(bones);
    pose.bone_targets[bone] = BoneTarget{x, y, rotation, mode};
    return true;
}

bool SkeletonInstance::set_slot_material(std::size_t slot, std::uint32_t material) {
    if (slot >= pose.slot_states.size()) return false;
    if (material == 0) {
        controls.slot_materials.erase(slot);
    } else {
        controls.slot_materials.insert_or_assign(slot, material);
    }
    return true;
}

bool SkeletonInstance::set_slot_attachment(const SkeletonData& skeleton, std::size_t slot,
                                           std::optional<std::string_view> name) {
    if (slot >= skeleton.slots.size()) return false;
    if (!name) {
        controls.attachment_overrides.erase(slot);
        return true;
    }
    if (name->empty()) {
        controls.attachment_overrides.insert_or_assign(slot, std::nullopt);
        return true;
    }
    if (!attachment_location_for_skins(skeleton, slot, pose.active_skin_list(), AttachmentFilter::named(*name))) {
        return false;
    }
    controls.attachment_overrides.insert_or_assign(slot, std::string(*name));
    return true;
}

void SkeletonInstance::clear_slot_materials() { controls.slot_materials.clear(); }

}  // namespace kelmo
