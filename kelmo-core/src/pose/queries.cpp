#include "pose/queries.hpp"

#include <cmath>
#include <variant>

namespace kelmo {

std::optional<PointSample> evaluate_point_world(const Pose& pose, const SkeletonData& skeleton,
                                                std::size_t slot) {
    if (slot >= skeleton.slots.size()) return std::nullopt;
    const std::size_t bone = skeleton.slots[slot].bone_index;
    if (bone >= pose.world_transforms.size()) return std::nullopt;
    const Attachment* attachment = pose.resolve_attachment(skeleton, slot);
    const auto* point = attachment ? std::get_if<PointAttachment>(attachment) : nullptr;
    if (point == nullptr) return std::nullopt;

    const WorldTransform& w = pose.world_transforms[bone];
    const float cs = cos_f32(point->rotation * kDegToRad);
    const float sn = sin_f32(point->rotation * kDegToRad);
    PointSample sample;
    sample.x = w.x + w.a * point->x + w.b * point->y;
    sample.y = w.y + w.c * point->x + w.d * point->y;
    sample.rotation = atan2_f32(w.c * cs + w.d * sn, w.a * cs + w.b * sn) * kRadToDeg;
    return sample;
}

const BoundingBoxAttachment* shown_bounding_box(const Pose& pose, const SkeletonData& skeleton,
                                                std::size_t slot) {
    const Attachment* attachment = pose.resolve_attachment(skeleton, slot);
    return attachment ? std::get_if<BoundingBoxAttachment>(attachment) : nullptr;
}

std::optional<std::vector<Vec2>> evaluate_bounding_box_world(const Pose& pose,
                                                             const SkeletonData& skeleton, std::size_t slot) {
    std::vector<Vec2> points;
    const bool found = for_each_bounding_box_point(pose, skeleton, slot,
                                                   [&points](std::size_t, Vec2 p) { points.push_back(p); });
    if (!found) return std::nullopt;
    return points;
}

bool hit_test_bounding_box(const Pose& pose, const SkeletonData& skeleton, std::size_t slot, float x,
                           float y) {
    // Each edge (j, i) toggles the answer once, so the edges may be taken in
    // any order: (0, 1), (1, 2), ... as the points arrive, and the closing
    // edge from the last point to the first at the end.
    bool inside = false;
    std::size_t count = 0;
    Vec2 first{};
    Vec2 previous{};
    const auto crosses = [x, y](Vec2 pi, Vec2 pj) {
        return (y < pi.y) != (y < pj.y) && x < (pj.x - pi.x) * (y - pi.y) / (pj.y - pi.y) + pi.x;
    };
    const bool found = for_each_bounding_box_point(pose, skeleton, slot, [&](std::size_t, Vec2 p) {
        if (count == 0) {
            first = p;
        } else if (crosses(p, previous)) {
            inside = !inside;
        }
        previous = p;
        ++count;
    });
    if (!found || count < 3) return false;
    if (crosses(first, previous)) inside = !inside;
    return inside;
}

}  // namespace kelmo
