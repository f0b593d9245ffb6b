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
// The same over the pose's lists.
void update_single_bone_world(std::span<const BoneData> bones, Pose& pose, std::size_t bone);

// Every bone's world transform in update order, targets applied, for a pose
// whose local pose and world transforms have the skeleton's bone count.
// `has_no_scale_child`: the skeleton has a NoScale bone with a parent.
// Allocates nothing.
void compute_world_transforms(const SkeletonData& skeleton, Pose& pose, bool has_no_scale_child);

// The bones below `bone` in a descendants cache: ranges[bone] indexes order.
std::span<const std::uint32_t> descendants_in(std::span<const std::pair<std::size_t, std::size_t>> ranges,
                                              std::span<const std::uint32_t> order, std::size_t bone);

}  // namespace kelmo
