// World-space questions a host asks about the attachment a slot shows now:
// where a point attachment is and which way it faces, where the vertices of
// a bounding box are, and whether a world point lies inside that box. They
// read the world transforms and deform offsets the last update or refresh
// left and change nothing; a slot without the right attachment (or whose
// bone is inactive) has no answer.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/math.hpp"
#include "pose/deform.hpp"
#include "pose/pose.hpp"
#include "skeleton/model.hpp"

namespace kelmo {

// A point attachment in world space; rotation in degrees.
struct PointSample {
    float x = 0.0f;
    float y = 0.0f;
    float rotation = 0.0f;
    friend bool operator==(const PointSample&, const PointSample&) = default;
};

// The point attachment the slot shows, carried into world space. Its angle
// is the direction of the point's unit vector through the bone's transform,
// so the bone's scale and shear bend it.
std::optional<PointSample> evaluate_point_world(const Pose& pose, const SkeletonData& skeleton,
                                                std::size_t slot);

// The bounding box the slot shows now, or null; nothing more is checked.
const BoundingBoxAttachment* shown_bounding_box(const Pose& pose, const SkeletonData& skeleton,
                                                std::size_t slot);

// Calls visit(i, point) with the world position of every polygon point of
// the slot's bounding box, deform offsets included, in polygon order, and
// returns true; returns false, visiting nothing, when the slot has no
// bounding box to evaluate. Allocates nothing.
template <class Visit>
bool for_each_bounding_box_point(const Pose& pose, const SkeletonData& skeleton, std::size_t slot,
                                 Visit&& visit) {
    if (slot >= skeleton.slots.size()) return false;
    const std::size_t bone = skeleton.slots[slot].bone_index;
    if (bone >= pose.world_transforms.size()) return false;
    const BoundingBoxAttachment* box = shown_bounding_box(pose, skeleton, slot);
    if (box == nullptr) return false;
    const std::span<const Vec2> deform = slot < pose.deform_offsets.size()
                                             ? std::span<const Vec2>(pose.deform_offsets[slot])
                                             : std::span<const Vec2>();
    for_each_world_vertex<WorldTransform>(box->polygon, box->weights, deform, pose.world_transforms[bone],
                                          pose.world_transforms, std::forward<Visit>(visit));
    return true;
}

// The world polygon of the slot's bounding box, one point per polygon point.
std::optional<std::vector<Vec2>> evaluate_bounding_box_world(const Pose& pose,
                                                             const SkeletonData& skeleton, std::size_t slot);

// Whether (x, y) lies inside the slot's world bounding box by the even-odd
// rule, with strict comparisons: a point on a left edge is inside, one on a
// right edge outside. Fewer than three points never hit. Allocates nothing.
bool hit_test_bounding_box(const Pose& pose, const SkeletonData& skeleton, std::size_t slot, float x,
                           float y);

}  // namespace kelmo
