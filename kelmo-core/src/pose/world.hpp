// World transforms: every bone's from its local pose, its parent's world
// transform, its inherit mode and its target, and the bones below a bone
// for the solvers that move one and carry its descendants along.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "base/math.hpp"
#include "pose/pose.hpp"
#include "skeleton/model.hpp"

namespace kelmo {

// The axes of a pose turned by `rotation` with the pose's shears and the
// given scales (all angles in degrees), at (x, y).
[[gnu::always_inline]] inline WorldTransform pose_axes(float rotation, float shear_x, float shear_y, float scale_x,
                                                       float scale_y, float x, float y) {
    const float angle_x = (rotation + shear_x) * kDegToRad;
    const float angle_y = ((rotation + 90.0f) + shear_y) * kDegToRad;
    const auto [turn_x, turn_y] = sincos2_f32(angle_x, angle_y);
    WorldTransform m;
    m.a = turn_x.cos * scale_x;
    m.b = turn_y.cos * scale_y;
    m.c = turn_x.sin * scale_x;
    m.d = turn_y.sin * scale_y;
    m.x = x;
    m.y = y;
    return m;
}

// The world transform of a bone that inherits Normally: the parent's axes
// times the local ones, and the pose's position through the whole parent
// transform.
[[gnu::always_inline]] inline WorldTransform normal_product(const WorldTransform& parent, const WorldTransform& l,
                                                            const BonePose& p) {
    WorldTransform w;
    w.a = parent.a * l.a + parent.b * l.c;
    w.b = parent.a * l.b + parent.b * l.d;
    w.c = parent.c * l.a + parent.d * l.c;
    w.d = parent.c * l.b + parent.d * l.d;
    w.x = parent.a * p.x + parent.b * p.y + parent.x;
    w.y = parent.c * p.x + parent.d * p.y + parent.y;
    return w;
}

// The x axis and the origin of a bone's world transform: its a, c, x and y.
struct WorldAxisX {
    float a = 1.0f;
    float c = 0.0f;
    float x = 0.0f;
    float y = 0.0f;
};

// The angle of a pose's x axis in radians, as pose_axes turns it.
[[gnu::always_inline]] inline float axis_x_angle(const BonePose& p) { return (p.rotation + p.shear_x) * kDegToRad; }

// normal_product's a, c, x and y for the local axes of pose `p`, which need
// only the sine and cosine of the x axis's angle, `turn` (sincos_f32 of
// axis_x_angle(p); the lanes of sincos2_f32 are sincos_f32's).
[[gnu::always_inline]] inline WorldAxisX normal_axis_x(const WorldTransform& parent, const BonePose& p, SinCos turn) {
    const float la = turn.cos * p.scale_x;
    const float lc = turn.sin * p.scale_x;
    return WorldAxisX{parent.a * la + parent.b * lc, parent.c * la + parent.d * lc,
                      parent.a * p.x + parent.b * p.y + parent.x, parent.c * p.x + parent.d * p.y + parent.y};
}

// The local matrix of a pose: x axis turned by rotation + shear_x and scaled
// by scale_x, y axis turned by rotation + 90 + shear_y and scaled by scale_y.
WorldTransform local_matrix(const BonePose& pose);

// A bone's world transform from its parent's, its local matrix and pose, by
// inherit mode. The position always follows the whole parent transform.
WorldTransform combine_with_inherit(const WorldTransform& parent, const WorldTransform& local, const BonePose& pose,
                                    InheritMode mode);

// update_bone_world for a bone past the common case (in world.cpp).
void update_bone_world_other(std::span<const BoneData> bones, std::span<const BonePose> local_pose,
                             std::span<const std::optional<BoneTarget>> targets, std::span<WorldTransform> world,
                             std::size_t bone);

// Whether bone i inherits Normally from a parent in a world list of
// `count` and has no target: the common case, computed in place.
[[gnu::always_inline]] inline bool plain_normal_bone(const BoneData& bone, std::size_t count,
                                                     std::span<const std::optional<BoneTarget>> targets,
                                                     std::size_t i) {
    return bone.inherit == InheritMode::Normal && bone.parent && *bone.parent < count &&
           (i >= targets.size() || !targets[i]);
}

// Recomputes one bone's world transform from its local pose, its parent's
// current world transform and its target (targets may be fewer than the
// bones). Nothing for a bone past any of the lists.
inline void update_bone_world(std::span<const BoneData> bones, std::span<const BonePose> local_pose,
                              std::span<const std::optional<BoneTarget>> targets, std::span<WorldTransform> world,
                              std::size_t i) {
    if (i >= bones.size() || i >= local_pose.size() || i >= world.size()) return;
    if (plain_normal_bone(bones[i], world.size(), targets, i)) {
        const BonePose& p = local_pose[i];
        world[i] = normal_product(world[*bones[i].parent],
                                  pose_axes(p.rotation, p.shear_x, p.shear_y, p.scale_x, p.scale_y, 0.0f, 0.0f), p);
        return;
    }
    update_bone_world_other(bones, local_pose, targets, world, i);
}

// The same over the pose's lists.
void update_single_bone_world(std::span<const BoneData> bones, Pose& pose, std::size_t bone);

// a, c, x and y of the world transform update_bone_world would give `bone`,
// bit for bit, without writing it: for a reader that needs no more, such as
// a solver about to replace the bone's pose (for a bone that inherits
// Normally without a target, normal_axis_x gives them from half the sines
// and cosines). The identity's for a bone past any of the lists.
WorldAxisX bone_world_axis_x(std::span<const BoneData> bones, std::span<const BonePose> local_pose,
                             std::span<const std::optional<BoneTarget>> targets,
                             std::span<const WorldTransform> world, std::size_t bone);

// Every bone's world transform in update order, targets applied, for a pose
// whose local pose and world transforms have the skeleton's bone count.
// `has_no_scale_child`: the skeleton has a NoScale bone with a parent.
// Allocates nothing.
void compute_world_transforms(const SkeletonData& skeleton, Pose& pose, bool has_no_scale_child);

// The bones below `bone` in a descendants cache: ranges[bone] indexes order.
std::span<const std::uint32_t> descendants_in(std::span<const std::pair<std::size_t, std::size_t>> ranges,
                                              std::span<const std::uint32_t> order, std::size_t bone);

}  // namespace kelmo
