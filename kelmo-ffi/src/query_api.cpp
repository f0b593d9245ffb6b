// The world-space queries and slot picking of the C interface: point
// attachments, bounding-box polygons and hit tests, and the slots under a
// point. None of them touches the last error.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "handles.hpp"
#include "kelmo_ffi.h"
#include "render/picking.hpp"
#include "pose/queries.hpp"

namespace {

using kelmo::SkeletonData;
using kelmo::SkeletonInstance;

}  // namespace

extern "C" {

KELMO_API bool kelmo_instance_point_world(const KelmoInstance* instance, const KelmoSkeleton* skeleton,
                                          uint32_t slot, float* x, float* y, float* rotation) {
    return kelmo_ffi::call(
        false,
        [&](const SkeletonInstance& i, const SkeletonData& s) {
            const std::optional<kelmo::PointSample> point = kelmo::evaluate_point_world(i.pose, s, slot);
            if (!point) return false;
            if (x) *x = point->x;
            if (y) *y = point->y;
            if (rotation) *rotation = point->rotation;
            return true;
        },
        instance, skeleton);
}

KELMO_API uint32_t kelmo_instance_bounding_box_vertices(const KelmoInstance* instance, const KelmoSkeleton* skeleton,
                                                        uint32_t slot, float* xy, uint32_t capacity) {
    return kelmo_ffi::call(
        0u,
        [&](const SkeletonInstance& i, const SkeletonData& s) -> uint32_t {
            const kelmo::BoundingBoxAttachment* box = kelmo::shown_bounding_box(i.pose, s, slot);
            if (box == nullptr) return 0;
            // The count answers a buffer too small before anything is evaluated.
            const uint32_t count = kelmo::low32(box->polygon.size());
            if (xy == nullptr || capacity < count) return count;
            const auto write = [xy, count](std::size_t k, kelmo::Vec2 p) {
                if (k >= count) return;  // only the points counted above fit
                xy[2 * k] = p.x;
                xy[2 * k + 1] = p.y;
            };
            return kelmo::for_each_bounding_box_point(i.pose, s, slot, write) ? count : 0;
        },
        instance, skeleton);
}

KELMO_API bool kelmo_instance_bounding_box_hit_test(const KelmoInstance* instance, const KelmoSkeleton* skeleton,
                                                    uint32_t slot, float x, float y) {
    return kelmo_ffi::call(
        false,
        [&](const SkeletonInstance& i, const SkeletonData& s) {
            return kelmo::hit_test_bounding_box(i.pose, s, slot, x, y);
        },
        instance, skeleton);
}

KELMO_API size_t kelmo_instance_pick_slots(KelmoInstance* instance, const KelmoSkeleton* skeleton, uint32_t* out,
                                           uint32_t capacity, float x, float y) {
    return kelmo_ffi::call(
        std::size_t{0},
        [&](KelmoInstance& i, const SkeletonData& s) {
            const std::span<uint32_t> slots = out ? std::span<uint32_t>(out, capacity) : std::span<uint32_t>();
            return kelmo::pick_slots(s, i.pose, i.wardrobe, i.render, slots, x, y);
        },
        instance, skeleton);
}

}  // extern "C"
