// Picking and the bounding-box hit test allocate nothing once the pick
// scratch has the slot count; the point query never allocates.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <optional>
#include <vector>

#include "../core/drawn_instance.hpp"
#include "alloc_counting.hpp"
#include "render/picking.hpp"
#include "pose/queries.hpp"
#include "runtime/runtime.hpp"
#include "json/loader.hpp"

namespace kelmo {
namespace {

// Runs the callable once between begin() and end(), so the count covers just what happens inside
// it; results the test needs later have to be captured by reference.
template <class Fn>
std::size_t allocations_of(Fn&& body) {
    alloc_counting::begin();
    body();
    return alloc_counting::end();
}

// Uses EXPECT because a gtest ASSERT cannot return from a function with a return value. A failed
// load therefore yields an empty skeleton, which the caller's check for 21 slots then stops.
SkeletonData hero() {
    std::ifstream in(std::string(KELMO_SAMPLES_DIR) + "/hero.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    Result<SkeletonData> loaded = from_json_str(text.str());
    EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error());
    return loaded.ok() ? std::move(loaded).value() : SkeletonData{};
}

constexpr std::size_t kHitbox = 19;     // the sample's bounding box
constexpr std::size_t kWeaponTip = 20;  // and its point

// The centroid of the first triangle a slot drew.
Vec2 inside_slot(const DrawnInstance& instance, std::size_t slot) {
    const SlotRange range = instance.render.slot_ranges[slot];
    Vec2 c{};
    for (std::uint32_t k = 0; k < 3; ++k) {
        const RenderVertex& v = (*instance.render.vertices)[(*instance.render.indices)[range.first_index + k]];
        c.x += v.x / 3.0f;
        c.y += v.y / 3.0f;
    }
    return c;
}

TEST(SteadyQueries, PicksAndHitTestsAllocateNothing) {
    const SkeletonData skeleton = hero();
    ASSERT_EQ(skeleton.slots.size(), 21u);
    DrawnInstance instance(skeleton);
    instance.pose.set_skins(skeleton, std::vector<std::size_t>{0, 1});
    instance.refresh_pose(skeleton);
    instance.pose.draw_order.push_back(3);  // one slot drawn twice
    build_render_data(skeleton, instance);

    std::vector<Vec2> points;
    for (const std::size_t slot : {std::size_t{2}, std::size_t{3}, std::size_t{11}, std::size_t{16}}) {
        ASSERT_GT(instance.render.slot_ranges[slot].index_count, 0u) << slot;
        points.push_back(inside_slot(instance, slot));
    }
    points.push_back(Vec2{-1e6f, 1e6f});
    const std::optional<std::vector<Vec2>> box = evaluate_bounding_box_world(instance.pose, skeleton, kHitbox);
    ASSERT_TRUE(box && box->size() >= 3);
    const Vec2 box_point = (*box)[0];

    std::array<std::uint32_t, 4> out{};
    // The first pick sizes the scratch.
    EXPECT_GT(allocations_of([&] { (void)pick_slots(skeleton, instance, out, points[0].x, points[0].y); }), 0u);

    std::size_t hits = 0;
    const std::size_t allocations = allocations_of([&] {
        for (const Vec2 p : points) {
            hits += pick_slots(skeleton, instance, out, p.x, p.y);
            (void)hit_test_bounding_box(instance.pose, skeleton, kHitbox, p.x, p.y);
        }
        (void)hit_test_bounding_box(instance.pose, skeleton, kHitbox, box_point.x, box_point.y + 1.0f);
        (void)evaluate_point_world(instance.pose, skeleton, kWeaponTip);
    });
    EXPECT_EQ(allocations, 0u);
    EXPECT_GE(hits, points.size() - 1);
    EXPECT_TRUE(evaluate_point_world(instance.pose, skeleton, kWeaponTip));
}

}  // namespace
}  // namespace kelmo
