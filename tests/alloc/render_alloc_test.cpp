// Steady render builds allocate nothing once the buffers and scratch lists
// have grown; with a clip in force the only allocations are the clip
// polygon's triangulation.
#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "../core/drawn_instance.hpp"
#include "alloc_counting.hpp"
#include "render/clipper.hpp"
#include "json/loader.hpp"
#include "runtime/runtime.hpp"

namespace kelmo {
namespace {

template <class Fn>
std::size_t allocations_of(Fn&& body) {
    alloc_counting::begin();
    body();
    return alloc_counting::end();
}

SkeletonData hero() {
    std::ifstream in(std::string(KELMO_SAMPLES_DIR) + "/hero.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    Result<SkeletonData> loaded = from_json_str(text.str());
    EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error());
    return loaded.ok() ? std::move(loaded).value() : SkeletonData{};
}

constexpr std::size_t kFaceClip = 15;  // the sample's only clipping slot

TEST(SteadyBuilds, RenderBuildsWithoutClippingAllocateNothing) {
    const SkeletonData skeleton = hero();
    ASSERT_EQ(skeleton.slots.size(), 21u);
    DrawnInstance instance(skeleton);
    // Every drawing path in use: skins with a linked mesh, tint, material,
    // highlight, a wardrobe map; the clip slot shows nothing.
    instance.pose.set_skins(skeleton, std::vector<std::size_t>{0, 1});
    ASSERT_TRUE(instance.set_slot_attachment(skeleton, kFaceClip, std::string_view("")));
    ASSERT_TRUE(instance.set_slot_tint(3, Color{0.5f, 0.5f, 1.0f, 1.0f}).ok());
    ASSERT_TRUE(instance.set_slot_material(4, 9));
    instance.controls.highlighted_slot = 2;
    instance.wardrobe.assign(0, "shadow", RegionMap{{0, 0, 1, 1}, {0, 0, 0.5f, 0.5f}, 40});

    // First pass through the animation: poses, buffers and scratch grow.
    std::vector<float> times;
    for (int frame = 0; frame < 45; ++frame) times.push_back(static_cast<float>(frame) / 30.0f);
    const auto pose = [&](float t) {
        instance.playback.track0_time = t;
        instance.apply_animation(skeleton);
        instance.update_world_transforms_with_dt(skeleton, 0.0f);
    };
    for (const float t : times) {
        pose(t);
        build_render_data(skeleton, instance);
    }
    ASSERT_GT(instance.render.vertices->size(), 0u);

    // Second pass: only the builds are measured.
    std::size_t total = 0;
    for (const float t : times) {
        pose(t);
        total += allocations_of([&] { build_render_data(skeleton, instance); });
    }
    EXPECT_EQ(total, 0u);

    std::vector<SlotRange> ranges(skeleton.slots.size());
    EXPECT_EQ(allocations_of([&] { build_render_with_slot_ranges(skeleton, instance, ranges); }), 0u);
    EXPECT_EQ(ranges, instance.render.slot_ranges);
}

TEST(SteadyBuilds, WithAClipOnlyTheTriangulationAllocates) {
    const SkeletonData skeleton = hero();
    DrawnInstance instance(skeleton);
    build_render_data(skeleton, instance);
    build_render_data(skeleton, instance);
    ASSERT_GT(instance.render.slot_ranges[16].index_count, 0u);  // the eyes are drawn through the clip

    // The world polygon of the last build stays in its scratch list.
    const std::vector<Vec2> polygon = instance.render.clip_polygon_scratch;
    ASSERT_EQ(polygon.size(), 6u);
    const std::size_t triangulation = allocations_of([&] { (void)triangulate_clip_polygon(polygon); });
    ASSERT_GT(triangulation, 0u);
    for (int build = 0; build < 3; ++build) {
        EXPECT_EQ(allocations_of([&] { build_render_data(skeleton, instance); }), triangulation);
    }
}

}  // namespace
}  // namespace kelmo
