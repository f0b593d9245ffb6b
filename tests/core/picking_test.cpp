// Slot picking over the last render build: draw order from the top, the
// barycentric test with its tolerance, degenerate triangles, alpha edges of
// skeleton textures and runtime atlas pages, and what a pick sees when the
// pose or the draw order moved on after the build.
#include "render/picking.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "render/atlas.hpp"
#include "drawn_instance.hpp"
#include "rig.hpp"
#include "runtime/runtime.hpp"

namespace kelmo {
namespace {

using test::kInf;
using test::kNaN;
using test::kWhite;
constexpr std::uint32_t kPlain = 1;     // a texture without alpha edges
constexpr std::uint32_t kHalf = 2;      // 2 × 1 texels: the left one transparent, the right one opaque
constexpr std::uint32_t kClear = 3;     // an empty alpha-edge list: transparent everywhere
constexpr std::uint32_t kBand = 4;      // 4 × 1 texels, edges [1, 3]: texels 1 and 2 opaque
constexpr std::uint32_t kCorner = 5;    // 2 × 2 texels, edge [3]: only the bottom right one opaque
constexpr std::uint32_t kUnknown = 9;   // no texture of this id

// The 4 × 4 square from (0, 0) to (4, 4): u = x / 4 and v = 1 - y / 4 (the
// texture's top row at the top of the square), so at (2, 1) u is exactly 0.5
// and at (1.9, 1) it is 0.475.
RegionAttachment square(std::uint32_t texture, const char* name = "square") {
    RegionAttachment r;
    r.name = name;
    r.x = 2.0f;
    r.y = 2.0f;
    r.width = 4.0f;
    r.height = 4.0f;
    r.color = kWhite;
    r.texture_id = texture;
    r.uv = {0.0f, 0.0f, 1.0f, 1.0f};
    return r;
}

// One triangle of the given corners.
MeshAttachment triangle(Vec2 p0, Vec2 p1, Vec2 p2) {
    MeshAttachment m;
    m.name = "triangle";
    m.color = kWhite;
    m.texture_id = kPlain;
    m.vertices = {p0, p1, p2};
    m.uvs = {{0, 0}, {1, 0}, {0, 1}};
    m.indices = {0, 1, 2};
    return m;
}

SkeletonData rig(std::vector<Attachment> attachments) {
    SkeletonData s;
    s.name = "picking";
    s.bones.push_back(test::bone("root", std::nullopt));
    s.update_order = {0};
    for (std::size_t i = 0; i < attachments.size(); ++i) {
        s.slots.push_back(test::slot("slot" + std::to_string(i), 0, std::move(attachments[i])));
    }
    s.textures = {TextureAsset{std::nullopt, kPlain, "plain", "", 4, 4},
                  TextureAsset{std::vector<std::uint32_t>{1}, kHalf, "half", "", 2, 1},
                  TextureAsset{std::vector<std::uint32_t>{}, kClear, "clear", "", 4, 4},
                  TextureAsset{std::vector<std::uint32_t>{1, 3}, kBand, "band", "", 4, 1},
                  TextureAsset{std::vector<std::uint32_t>{3}, kCorner, "corner", "", 2, 2}};
    return s;
}

// The slots hit at (x, y), as many as there are.
std::vector<std::uint32_t> pick(const SkeletonData& skeleton, DrawnInstance& instance, float x, float y) {
    std::vector<std::uint32_t> out(skeleton.slots.size() + 1, 99);
    out.resize(pick_slots(skeleton, instance, out, x, y));
    return out;
}

TEST(PickSlots, TopmostFirstAndCapBelowTheCount) {
    const SkeletonData skeleton = rig({square(kPlain), square(kPlain), square(kPlain)});
    DrawnInstance instance(skeleton);
    build_render_data(skeleton, instance);
    EXPECT_EQ(pick(skeleton, instance, 2.0f, 1.0f), (std::vector<std::uint32_t>{2, 1, 0}));
    EXPECT_EQ(pick(skeleton, instance, 5.0f, 1.0f), std::vector<std::uint32_t>{});

    std::array<std::uint32_t, 2> two{99, 99};
    EXPECT_EQ(pick_slots(skeleton, instance, std::span<std::uint32_t>(two).first(1), 2.0f, 1.0f), 3u);
    EXPECT_EQ(two, (std::array<std::uint32_t, 2>{2, 99}));
    EXPECT_EQ(pick_slots(skeleton, instance, {}, 2.0f, 1.0f), 3u);
}

TEST(PickSlots, NonFinitePointHitsNothingAndWritesNothing) {
    const SkeletonData skeleton = rig({square(kPlain)});
    DrawnInstance instance(skeleton);
    build_render_data(skeleton, instance);
    const std::array<std::array<float, 2>, 5> points{{{kNaN, 1}, {1, kNaN}, {kInf, 1}, {1, -kInf}, {kNaN, kNaN}}};
    for (const auto& [x, y] : points) {
        std::array<std::uint32_t, 1> out{99};
        EXPECT_EQ(pick_slots(skeleton, instance, out, x, y), 0u) << x << ", " << y;
        EXPECT_EQ(out[0], 99u);
    }
}

TEST(PickSlots, BarycentricToleranceAtTheEdges) {
    // Without alpha edges a slot is hit anywhere over its triangles: the
    // long edge of this one is taken within 1e-5 in barycentric terms, the
    // axis-aligned ones end at its bounding box.
    const SkeletonData skeleton = rig({triangle({0, 0}, {4, 0}, {0, 4})});
    DrawnInstance instance(skeleton);
    build_render_data(skeleton, instance);
    struct Case {
        float x, y;
        bool hit;
    };
    const Case cases[] = {
        {1.0f, 1.0f, true},         {0.0f, 0.0f, true},         {4.0f, 0.0f, true},  {0.0f, 2.0f, true},
        {2.0f, 2.0f, true},         {2.00001f, 2.00001f, true},  // b0 about -5e-6
        {2.0001f, 2.0001f, false},  // b0 about -5e-5
        {-1e-6f, 1.0f, false},      {1.0f, -1e-6f, false},      {3.0f, 3.0f, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pick(skeleton, instance, c.x, c.y).size(), c.hit ? 1u : 0u) << c.x << ", " << c.y;
    }
}

TEST(PickSlots, DegenerateTrianglesNeverHit) {
    struct Case {
        const char* what;
        MeshAttachment mesh;
        Vec2 point;
        bool hit;
    };
    const Case cases[] = {
        {"collinear", triangle({0, 0}, {1, 1}, {2, 2}), {1, 1}, false},
        {"one corner thrice", triangle({1, 1}, {1, 1}, {1, 1}), {1, 1}, false},
        // Twice the area is 4.9e-39, a subnormal whose inverse is finite, so
        // only the subnormal rule turns the point away.
        {"subnormal area", triangle({0, 0}, {7e-20f, 0}, {0, 7e-20f}), {1e-20f, 1e-20f}, false},
        {"tiny but normal area", triangle({0, 0}, {1e-10f, 0}, {0, 1e-10f}), {1e-11f, 1e-11f}, true},
        {"a corner at NaN", triangle({0, 0}, {4, 0}, {kNaN, 4}), {1, 0.5f}, false},
    };
    for (const Case& c : cases) {
        const SkeletonData skeleton = rig({c.mesh});
        DrawnInstance instance(skeleton);
        build_render_data(skeleton, instance);
        ASSERT_EQ(instance.render.slot_ranges[0].index_count, 3u) << c.what;
        EXPECT_EQ(pick(skeleton, instance, c.point.x, c.point.y).size(), c.hit ? 1u : 0u) << c.what;
    }
}

TEST(PickSlots, AlphaEdgesOfTheTextureLetThePointThrough) {
    // Slot 1 (on top) uses the 2 × 1 texture with the edge list [1]: texel 0
    // transparent, texel 1 opaque. Slot 0 below has no alpha edges.
    const SkeletonData skeleton = rig({square(kPlain), square(kHalf)});
    DrawnInstance instance(skeleton);
    build_render_data(skeleton, instance);
    struct Case {
        float x, y;
        std::vector<std::uint32_t> hits;
    };
    const Case cases[] = {
        {1.9f, 1.0f, {0}},     // u 0.475: texel 0
        {2.0f, 1.0f, {1, 0}},  // u 0.5: texel 1
        {3.0f, 1.0f, {1, 0}},
        {4.0f, 2.0f, {1, 0}},  // u 1 stays on the last texel
        {0.0f, 2.0f, {0}},
        {1.0f, 3.0f, {0}},  // the second triangle, u 0.25
    };
    for (const Case& c : cases) EXPECT_EQ(pick(skeleton, instance, c.x, c.y), c.hits) << c.x << ", " << c.y;
}

TEST(PickSlots, OpaqueWhereAnOddNumberOfEdgesLieAtOrBelowTheTexel) {
    // Texels counted row by row from the top row of the image.
    const SkeletonData skeleton = rig({square(kBand), square(kCorner)});
    struct Case {
        std::size_t slot;
        float x, y;
        bool hit;
    };
    const Case cases[] = {
        {0, 0.4f, 0.2f, false}, {0, 1.2f, 1.0f, true},  {0, 2.4f, 1.0f, true},  {0, 3.6f, 1.0f, false},
        {1, 3.0f, 1.0f, true},  {1, 3.0f, 3.0f, false}, {1, 1.0f, 1.0f, false}, {1, 1.0f, 3.0f, false},
    };
    for (const Case& c : cases) {
        DrawnInstance instance(skeleton);
        instance.pose.draw_order = {c.slot};
        build_render_data(skeleton, instance);
        EXPECT_EQ(pick(skeleton, instance, c.x, c.y).size(), c.hit ? 1u : 0u)
            << c.slot << " (" << c.x << ", " << c.y << ")";
    }
}

TEST(PickSlots, EmptyEdgeListIsUnpickableAndUnknownTextureHitsEverywhere) {
    const SkeletonData skeleton = rig({square(kUnknown), square(kClear)});
    DrawnInstance instance(skeleton);
    build_render_data(skeleton, instance);
    for (const float x : {0.5f, 1.9f, 2.0f, 3.5f}) {
        EXPECT_EQ(pick(skeleton, instance, x, 1.0f), std::vector<std::uint32_t>{0}) << x;
    }
}

TEST(PickSlots, RemappedSlotPicksByItsAtlasPage) {
    // A 2 × 1 image, left pixel transparent, right opaque, packed onto a page.
    const std::vector<AtlasTile> tiles{{2, 1}};
    const std::vector<std::uint8_t> rgba{0, 0, 0, 0, 255, 255, 255, 255};
    Result<RuntimeAtlas> atlas = RuntimeAtlas::pack(tiles, rgba, 8, 0);
    ASSERT_TRUE(atlas.ok()) << atlas.error();
    constexpr std::uint32_t kPage = 40;

    const SkeletonData skeleton = rig({square(kPlain)});
    DrawnInstance instance(skeleton);
    instance.wardrobe.assign(0, "square", RegionMap{{0, 0, 1, 1}, atlas.value().rects[0].uv, kPage});
    build_render_data(skeleton, instance);
    ASSERT_EQ(instance.render.commands->at(0).texture_id, kPage);

    // A map onto a page the wardrobe does not hold picks without alpha.
    EXPECT_EQ(pick(skeleton, instance, 1.9f, 1.0f), std::vector<std::uint32_t>{0});
    instance.wardrobe.pages[kPage] = atlas.value().page(kPage);
    EXPECT_EQ(pick(skeleton, instance, 1.9f, 1.0f), std::vector<std::uint32_t>{});
    EXPECT_EQ(pick(skeleton, instance, 2.0f, 1.0f), std::vector<std::uint32_t>{0});
    EXPECT_EQ(pick(skeleton, instance, 3.5f, 3.5f), std::vector<std::uint32_t>{0});
    EXPECT_EQ(pick(skeleton, instance, 0.5f, 3.5f), std::vector<std::uint32_t>{});
}

TEST(PickSlots, AnswersForTheLastBuildNotTheCurrentPose) {
    const SkeletonData skeleton = rig({square(kPlain)});
    DrawnInstance instance(skeleton);
    EXPECT_EQ(pick(skeleton, instance, 2.0f, 1.0f), std::vector<std::uint32_t>{});  // nothing built yet
    build_render_data(skeleton, instance);

    instance.pose.local_pose[0].x = 100.0f;
    instance.update_world_transforms_with_dt(skeleton, 0.0f);
    EXPECT_EQ(pick(skeleton, instance, 2.0f, 1.0f), std::vector<std::uint32_t>{0});
    EXPECT_EQ(pick(skeleton, instance, 102.0f, 1.0f), std::vector<std::uint32_t>{});

    build_render_data(skeleton, instance);
    EXPECT_EQ(pick(skeleton, instance, 2.0f, 1.0f), std::vector<std::uint32_t>{});
    EXPECT_EQ(pick(skeleton, instance, 102.0f, 1.0f), std::vector<std::uint32_t>{0});
}

TEST(PickSlots, DrawOrderIsReadAtTheCall) {
    const SkeletonData skeleton = rig({square(kPlain), square(kPlain)});
    DrawnInstance instance(skeleton);
    build_render_data(skeleton, instance);
    instance.pose.draw_order = {1, 7, 0};  // 7 is no slot
    EXPECT_EQ(pick(skeleton, instance, 2.0f, 1.0f), (std::vector<std::uint32_t>{0, 1}));
    instance.pose.draw_order = {1};
    EXPECT_EQ(pick(skeleton, instance, 2.0f, 1.0f), (std::vector<std::uint32_t>{1}));
}

TEST(PickSlots, SlotListedTwiceIsReportedOnce) {
    // The build draws slot 0 twice and keeps the range of its last draw.
    const SkeletonData skeleton = rig({square(kPlain), square(kPlain)});
    DrawnInstance instance(skeleton);
    instance.pose.draw_order = {0, 1, 0};
    build_render_data(skeleton, instance);
    ASSERT_EQ(instance.render.slot_ranges[0], (SlotRange{12, 6}));
    EXPECT_EQ(pick(skeleton, instance, 2.0f, 1.0f), (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(pick(skeleton, instance, 2.0f, 1.0f), (std::vector<std::uint32_t>{0, 1}));  // the mark is per call
}

TEST(PickSlots, OnlyWholeTrianglesOfARange) {
    const SkeletonData skeleton = rig({square(kPlain)});
    DrawnInstance instance(skeleton);
    build_render_data(skeleton, instance);
    instance.render.slot_ranges[0].index_count = 5;  // the second triangle loses two indices
    EXPECT_EQ(pick(skeleton, instance, 3.0f, 1.0f), std::vector<std::uint32_t>{0});
    EXPECT_EQ(pick(skeleton, instance, 1.0f, 3.0f), std::vector<std::uint32_t>{});
    instance.render.slot_ranges[0] = SlotRange{4, 1000};  // past the index buffer: what it holds counts
    EXPECT_EQ(pick(skeleton, instance, 1.0f, 3.0f), std::vector<std::uint32_t>{});
}

}  // namespace
}  // namespace kelmo
