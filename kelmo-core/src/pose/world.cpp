// World transforms: a bone's local matrix, its combination with the
// parent's by inherit mode, the bone targets, and the pass over the update
// order.
#include "pose/world.hpp"

#include <cmath>

namespace kelmo {
namespace {

// combine_with_inherit, taking the local matrix only for the modes that use
// it: NoRotation and NoScale rebuild the axes from the pose. NoScale takes
// the parent's rotation, atan2(parent.c, parent.a), when already found.
[[gnu::always_inline]] inline WorldTransform combine(const WorldTransform& parent, const WorldTransform* local,
                                                     const BonePose& p, InheritMode mode,
                                                     const float* parent_rotation) {
    WorldTransform w;
    switch (mode) {
        case InheritMode::Normal:
            return normal_product(parent, *local, p);
        case InheritMode::OnlyTranslation:
            w = *local;
            break;
        case InheritMode::NoRotation: {
            const float sx = p.scale_x * std::sqrt(parent.a * parent.a + parent.c * parent.c);
            const float sy = p.scale_y * std::sqrt(parent.b * parent.b + parent.d * parent.d);
            w = pose_axes(p.rotation, p.shear_x, p.shear_y, sx, sy, 0.0f, 0.0f);
            break;
        }
        case InheritMode::NoScale: {
            const float turn = parent_rotation ? *parent_rotation : atan2_f32(parent.c, parent.a);
            const float r = turn * kRadToDeg + p.rotation;
            w = pose_axes(r, p.shear_x, p.shear_y, p.scale_x, p.scale_y, 0.0f, 0.0f);
            break;
        }
    }
    w.x = parent.a * p.x + parent.b * p.y + parent.x;
    w.y = parent.c * p.x + parent.d * p.y + parent.y;
    return w;
}

inline void apply_target(WorldTransform& w, const BoneTarget& target) {
    if (target.mode & kTargetPosition) {
        w.x = target.x;
        w.y = target.y;
    }
    if (target.mode & kTargetRotation) {
        const float current = atan2_f32(w.c, w.a);
        rotate_axes(w, (target.rotation - current * kRadToDeg) * kDegToRad);
    }
}

// A bone's world transform before its target, from its parent's (null for a
// root). NoRotation and NoScale rebuild the axes from the pose, so only the
// other modes build the local matrix; Normal, the common mode, is its own
// branch so that the product needs no mode dispatch.
[[gnu::always_inline]] inline WorldTransform bone_world(const WorldTransform* parent, const BonePose& p,
                                                        InheritMode mode, const float* parent_rotation) {
    if (parent == nullptr) return pose_axes(p.rotation, p.shear_x, p.shear_y, p.scale_x, p.scale_y, p.x, p.y);
    if (mode == InheritMode::Normal) {
        const WorldTransform local = pose_axes(p.rotation, p.shear_x, p.shear_y, p.scale_x, p.scale_y, 0.0f, 0.0f);
        return combine(*parent, &local, p, InheritMode::Normal, nullptr);
    }
    if (mode == InheritMode::NoRotation || mode == InheritMode::NoScale) {
        return combine(*parent, nullptr, p, mode, parent_rotation);
    }
    const WorldTransform local = pose_axes(p.rotation, p.shear_x, p.shear_y, p.scale_x, p.scale_y, 0.0f, 0.0f);
    return combine(*parent, &local, p, mode, nullptr);
}

// The parent's rotation of bone `next` when it is a NoScale bone whose
// parent's transform is final before `current` is updated (any parent but
// `current`, the one bone written in between).
[[gnu::always_inline]] inline bool parent_rotation_ahead(std::size_t next, std::size_t current, const BoneData* bones,
                                                         const WorldTransform* world, std::size_t count,
                                                         float& rotation) {
    if (next >= count || bones[next].inherit != InheritMode::NoScale) return false;
    const auto& parent = bones[next].parent;
    if (!parent || *parent >= count || *parent == current) return false;
    rotation = atan2_f32(world[*parent].c, world[*parent].a);
    return true;
}

// update_bone_world over the update order, for lists of one length (the
// bones'): the length checks and, without targets, the target lookups
// leave the loop. A NoScale bone's sines and cosines wait for the atan2 of
// its parent's rotation and, waiting, fill the processor's window so that
// no later bone starts either; in skeletons with such bones the pass finds
// that rotation one bone ahead, in front of the current bone's own work.
template <bool kTargets, bool kRotationsAhead>
void world_pass(std::span<const std::size_t> order, const BoneData* bones, const BonePose* poses,
                std::span<const std::optional<BoneTarget>> targets, WorldTransform* world, std::size_t count) {
    float rotation = 0.0f;
    bool rotation_found = false;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        float next_rotation = 0.0f;
        bool next_found = false;
        if constexpr (kRotationsAhead) {
            next_found =
                k + 1 < order.size() && parent_rotation_ahead(order[k + 1], i, bones, world, count, next_rotation);
        }
        if (i < count) {
            const BoneData& bone = bones[i];
            const WorldTransform* parent = bone.parent && *bone.parent < count ? &world[*bone.parent] : nullptr;
            WorldTransform w = bone_world(parent, poses[i], bone.inherit, rotation_found ? &rotation : nullptr);
            if constexpr (kTargets) {
                if (i < targets.size() && targets[i]) apply_target(w, *targets[i]);
            }
            world[i] = w;
        }
        rotation = next_rotation;
        rotation_found = next_found;
    }
}

}  // namespace

std::span<const std::uint32_t> descendants_in(std::span<const std::pair<std::size_t, std::size_t>> ranges,
                                              std::span<const std::uint32_t> order, std::size_t bone) {
    if (bone >= ranges.size()) return {};
    const auto [start, end] = ranges[bone];
    if (start > end || end > order.size()) return {};
    return order.subspan(start, end - start);
}

WorldTransform local_matrix(const BonePose& p) {
    return pose_axes(p.rotation, p.shear_x, p.shear_y, p.scale_x, p.scale_y, p.x, p.y);
}

WorldTransform combine_with_inherit(const WorldTransform& parent, const WorldTransform& local, const BonePose& pose,
                                    InheritMode mode) {
    return combine(parent, &local, pose, mode, nullptr);
}

namespace {

// A bone's world transform with its target, by update_bone_world, for a bone
// within the lists.
WorldTransform targeted_bone_world(std::span<const BoneData> bones, std::span<const BonePose> local_pose,
                                   std::span<const std::optional<BoneTarget>> targets,
                                   std::span<const WorldTransform> world, std::size_t i) {
    const BoneData& bone = bones[i];
    const WorldTransform* parent = bone.parent && *bone.parent < world.size() ? &world[*bone.parent] : nullptr;
    WorldTransform w = bone_world(parent, local_pose[i], bone.inherit, nullptr);
    if (i < targets.size() && targets[i]) apply_target(w, *targets[i]);
    return w;
}

}  // namespace

void update_bone_world_other(std::span<const BoneData> bones, std::span<const BonePose> local_pose,
                             std::span<const std::optional<BoneTarget>> targets, std::span<WorldTransform> world,
                             std::size_t i) {
    if (i >= bones.size() || i >= local_pose.size() || i >= world.size()) return;
    world[i] = targeted_bone_world(bones, local_pose, targets, world, i);
}

WorldAxisX bone_world_axis_x(std::span<const BoneData> bones, std::span<const BonePose> local_pose,
                             std::span<const std::optional<BoneTarget>> targets,
                             std::span<const WorldTransform> world, std::size_t i) {
    if (i >= bones.size() || i >= local_pose.size() || i >= world.size()) return WorldAxisX{};
    const WorldTransform w = targeted_bone_world(bones, local_pose, targets, world, i);
    return WorldAxisX{w.a, w.c, w.x, w.y};
}

void update_single_bone_world(std::span<const BoneData> bones, Pose& pose, std::size_t i) {
    update_bone_world(bones, pose.local_pose, pose.bone_targets, pose.world_transforms, i);
}

void compute_world_transforms(const SkeletonData& skeleton, Pose& pose, bool has_no_scale_child) {
    const std::vector<BonePose>& local_pose = pose.local_pose;
    const std::vector<std::optional<BoneTarget>>& bone_targets = pose.bone_targets;
    std::vector<WorldTransform>& world_transforms = pose.world_transforms;
    const std::size_t count = skeleton.bones.size();
    const BoneData* bones = skeleton.bones.data();
    if (bone_targets.empty() && !has_no_scale_child) {
        world_pass<false, false>(skeleton.update_order, bones, local_pose.data(), {}, world_transforms.data(), count);
    } else if (bone_targets.empty()) {
        world_pass<false, true>(skeleton.update_order, bones, local_pose.data(), {}, world_transforms.data(), count);
    } else if (!has_no_scale_child) {
        world_pass<true, false>(skeleton.update_order, bones, local_pose.data(), bone_targets,
                                world_transforms.data(), count);
    } else {
        world_pass<true, true>(skeleton.update_order, bones, local_pose.data(), bone_targets,
                               world_transforms.data(), count);
    }
}

}  // namespace kelmo
