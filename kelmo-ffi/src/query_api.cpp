// The world-space queries and slot picking of the C interface: point
// attachments, bounding-box polygons and hit tests, and the slots under a
// point. None of them touches the last error.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "boundary.hpp"
#include "handles.hpp"
#include "kelmo_ffi.h"
#include "render/picking.hpp"
#include "runtime/queries.hpp"

using kelmo_ffi::skeleton_of;

extern "C" {

KELMO_API bool kelmo_instance_point_world(const KelmoInstance* instance, const KelmoSkeleton* skeleton,
                                          uint32_t slot, float* x, float* y, float* rotation) {
    return kelmo_ffi::guard(false, [&] {
        const kelmo::SkeletonData* s = skeleton_of(skeleton);
        if (instance == nullptr || s == nullptr) return false;
        const std::optional<kelmo::PointSample> point = kelmo::evaluate_point_world(instance->instance, *s, slot);
        if (!point) return false;
        if (x) *x = point->x;
        if (y) *y = point->y;
        if (rotation) *rotation = point->rotation;
        return true;
    });
}

KELMO_API uint32_t kelmo_instance_bounding_box_vertices(const KelmoInstance* instance, const KelmoSkeleton* skeleton,
                                                        uint32_t slot, float* xy, uint32_t capacity) {
    return kelmo_ffi::guard(0u, [&]() -> uint32_t {
        const kelmo::SkeletonData* s = skeleton_of(skeleton);
        if (instance == nullptr || s == nullptr) return 0;
        const kelmo::BoundingBoxAttachment* box = kelmo::shown_bounding_box(instance->instance, *s, slot);
        if (box == nullptr) return 0;
        // The count answers a buffer too small before anything is evaluated.
        const auto count = static_cast<uint32_t>(box->polygon.size());
        if (xy == nullptr || capacity < count) return count;
        const bool found = kelmo::for_each_bounding_box_point(
            instance->instance, *s, slot, [xy, count](std::size_t i, kelmo::Vec2 p) {
                if (i >= count) return;  // only the points counted above fit
                xy[2 * i] = p.x;
                xy[2 * i + 1] = p.y;
            });
        return found ? count : 0;
    });
}

KELMO_API bool kelmo_instance_bounding_box_hit_test(const KelmoInstance* instance, const KelmoSkeleton* skeleton,
                                                    uint32_t slot, float x, float y) {
    return kelmo_ffi::guard(false, [&] {
        const kelmo::SkeletonData* s = skeleton_of(skeleton);
        return instance != nullptr && s != nullptr && kelmo::hit_test_bounding_box(instance->instance, *s, slot, x, y);
    });
}

KELMO_API size_t kelmo_instance_pick_slots(KelmoInstance* instance, const KelmoSkeleton* skeleton, uint32_t* out,
                                           uint32_t capacity, float x, float y) {
    return kelmo_ffi::guard(std::size_t{0}, [&]() -> std::size_t {
        const kelmo::SkeletonData* s = skeleton_of(skeleton);
        if (instance == nullptr || s == nullptr) return 0;
        const std::span<uint32_t> slots = out ? std::span<uint32_t>(out, capacity) : std::span<uint32_t>();
        return kelmo::pick_slots(*s, instance->instance, slots, x, y);
    });
}

}  // extern "C"
