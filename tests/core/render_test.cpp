// The frame build: world vertices, region quads, meshes, sequences, tints,
// batching, highlight, clipping through the build, slot ranges and the
// shared buffers.
#include "render/render.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "pose/deform.hpp"
#include "robustness.hpp"
#include "drawn_instance.hpp"
#include "rig.hpp"
#include "runtime/runtime.hpp"

namespace kelmo {
namespace {

using namespace test;


// The box is centred on (x, y): a 4 × 4 region at (2, 2) covers (0, 0) to (4, 4). `uv` holds u
// left, v top, u right and v bottom, so the lower corners of the quad take the last value.
RegionAttachment region(const char* name, float x, float y, float width, float height,
                        std::array<float, 4> uv = {0.0f, 0.0f, 1.0f, 1.0f}, std::uint32_t texture = 1) {
    RegionAttachment r;
    r.name = name;
    r.x = x;
    r.y = y;
    r.width = width;
    r.height = height;
    r.color = kWhite;
    r.texture_id = texture;
    r.uv = uv;
    return r;
}

// The 4 × 4 square from (0, 0) to (4, 4) with the texture spread over it.
RegionAttachment square(const char* name = "square") { return region(name, 2.0f, 2.0f, 4.0f, 4.0f); }

ClippingAttachment clip(const char* name, std::vector<Vec2> polygon, std::optional<std::size_t> end_slot = {},
                        bool inverted = false) {
    ClippingAttachment c;
    c.name = name;
    c.polygon.assign(polygon.begin(), polygon.end());
    c.end_slot = end_slot;
    c.inverted = inverted;
    return c;
}

// A skeleton as a loader would hand it over, bones listed parents first.
SkeletonData rig(std::vector<BoneData> bones, std::vector<SlotData> slots) {
    SkeletonData s;
    s.name = "rig";
    s.bones = std::move(bones);
    s.slots = std::move(slots);
    // The update order becomes 0, 1, 2 and so on, which visits a parent before its children only
    // because the bones are listed that way. A rig listed otherwise would need a sorted order
    // here.
    s.update_order.resize(s.bones.size());
    std::iota(s.update_order.begin(), s.update_order.end(), std::size_t{0});
    return s;
}

// The single bone sits at the origin without rotation, so attachment coordinates equal world
// coordinates in the tests that use this rig.
SkeletonData one_root(std::vector<SlotData> slots) { return rig({bone("root", std::nullopt)}, std::move(slots)); }

const std::vector<RenderVertex>& vertices(const DrawnInstance& i) { return *i.render.vertices; }
const std::vector<std::uint32_t>& indices(const DrawnInstance& i) { return *i.render.indices; }
const std::vector<RenderCommand>& commands(const DrawnInstance& i) { return *i.render.commands; }

// Comparing raw bytes also pins field order, field size and padding, and tells -0.0 from 0.0,
// which a comparison of values would miss.
std::vector<std::uint8_t> bytes_of(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    return std::vector<std::uint8_t>(p, p + size);
}

// Total area of the triangles of one index range.
float area(const DrawnInstance& i, SlotRange range) {
    float sum = 0.0f;
    for (std::uint32_t k = range.first_index; k + 3 <= range.first_index + range.index_count; k += 3) {
        const RenderVertex& a = vertices(i)[indices(i)[k]];
        const RenderVertex& b = vertices(i)[indices(i)[k + 1]];
        const RenderVertex& c = vertices(i)[indices(i)[k + 2]];
        sum += std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) * 0.5f;
    }
    return sum;
}

// Every index inside the vertex buffer, every command inside the index buffer.
void expect_consistent(const DrawnInstance& i) {
    for (std::uint32_t index : indices(i)) ASSERT_LT(index, vertices(i).size());
    for (const RenderCommand& c : commands(i)) ASSERT_LE(std::size_t{c.first_index} + c.index_count, indices(i).size());
    EXPECT_EQ(i.render.dark_colors->size(), commands(i).size());
    EXPECT_EQ(i.render.materials->size(), commands(i).size());
}

// ---------------------------------------------------------------------------
// World vertices

TEST(RenderWorldVertices, UnweightedFollowTheSlotBoneWithLeadingOffsets) {
    // Scales x by 2 and y by 3, then moves by (1, -1): the point (1, 1) becomes (2 + 1, 3 - 1) =
    // (3, 2).
    const WorldTransform m{2.0f, 0.0f, 0.0f, 3.0f, 1.0f, -1.0f};
    const std::vector<Vec2> points{{1.0f, 1.0f}, {0.0f, 2.0f}, {-1.0f, 0.5f}};
    struct Case {
        const char* what;
        std::vector<Vec2> deform;
        std::vector<Vec2> expected;
    };
    // Offsets are added before the transform: (1, 1) plus (1, 0) gives (2, 1), which lands at (5,
    // 2). Vertices beyond the end of a short list stay undeformed, and offsets beyond the last
    // vertex are ignored.
    const Case cases[] = {
        {"no deform", {}, {{3.0f, 2.0f}, {1.0f, 5.0f}, {-1.0f, 0.5f}}},
        {"shorter deform", {{1.0f, 0.0f}}, {{5.0f, 2.0f}, {1.0f, 5.0f}, {-1.0f, 0.5f}}},
        {"one per vertex and more",
         {{1.0f, 0.0f}, {0.0f, 1.0f}, {0.5f, 0.5f}, {9.0f, 9.0f}},
         {{5.0f, 2.0f}, {1.0f, 8.0f}, {0.0f, 2.0f}}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(world_vertices(points, {}, c.deform, m, {}), c.expected) << c.what;
    }
    // Appends to what the list holds.
    std::vector<Vec2> out{{7.0f, 7.0f}};
    // The overload with an output list must not clear it, because several draws can then share one
    // list.
    world_vertices(std::span<const Vec2>(points).first(1), {}, {}, m, {}, out);
    EXPECT_EQ(out, (std::vector<Vec2>{{7.0f, 7.0f}, {3.0f, 2.0f}}));
}

TEST(RenderWorldVertices, WeightedBlendOverBonesWithExtraOffsets) {
    // The first bone is the identity. The second turns by 90 degrees and moves by 10 along x, so
    // (x, y) lands at (10 - y, x).
    const std::vector<WorldTransform> bones{{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f},
                                            {0.0f, -1.0f, 1.0f, 0.0f, 10.0f, 0.0f}};
    // Weighted vertices take neither the slot bone's transform nor the stored points, so both hold
    // values that would show at once in the results.
    const WorldTransform ignored{5.0f, 5.0f, 5.0f, 5.0f, 5.0f, 5.0f};
    const std::vector<Vec2> points{{99.0f, 99.0f}, {99.0f, 99.0f}, {99.0f, 99.0f}};
    // Vertex 1 blends (2, 0) from bone 0 with (10, 2) from bone 1, half each, to (6, 1). Weights
    // are not normalised: vertex 2 keeps half of (4, 2), which is (2, 1).
    const VertexWeights weights{
        {{7, 1.0f, {1.0f, 1.0f}}, {9, 1.0f, {1.0f, 1.0f}}},  // only bones out of range
        {{0, 0.5f, {2.0f, 0.0f}}, {1, 0.5f, {2.0f, 0.0f}}},
        {{0, 0.5f, {4.0f, 2.0f}}},  // weights summing to 0.5
    };
    // Out-of-range entries lie at the origin.
    EXPECT_EQ(world_vertices(points, weights, {}, ignored, bones),
              (std::vector<Vec2>{{0.0f, 0.0f}, {6.0f, 1.0f}, {2.0f, 1.0f}}));
    // Exactly one offset per vertex: no extra offsets.
    const std::vector<Vec2> per_vertex{{5.0f, 5.0f}, {0.0f, 2.0f}, {0.0f, 0.0f}};
    // The offset of a vertex is added to each of its weight entries in bone space. For vertex 1
    // both entries become (2, 2), which land at (2, 2) and (8, 2) and blend to (5, 2).
    EXPECT_EQ(world_vertices(points, weights, per_vertex, ignored, bones),
              (std::vector<Vec2>{{0.0f, 0.0f}, {5.0f, 2.0f}, {2.0f, 1.0f}}));
    // The extras of the out-of-range entries are consumed, so vertex 1 reads
    // the third and fourth.
    std::vector<Vec2> with_extras = per_vertex;
    // After three vertex offsets come five extras, one per weight entry in order. Vertex 1 adds
    // (2, 0) to its first entry, giving (4, 2) and (8, 2), which blend to (6, 2). Vertex 2 takes
    // the last extra: half of (6, 4) is (3, 2). Not counting the skipped entries would shift these
    // to the wrong vertices.
    with_extras.insert(with_extras.end(), {{50.0f, 50.0f}, {50.0f, 50.0f}, {2.0f, 0.0f}, {0.0f, 0.0f}, {2.0f, 2.0f}});
    EXPECT_EQ(world_vertices(points, weights, with_extras, ignored, bones),
              (std::vector<Vec2>{{0.0f, 0.0f}, {6.0f, 2.0f}, {3.0f, 2.0f}}));
}

TEST(RenderWorldVertices, EmptyWeightListIsUnweighted) {
    const WorldTransform m{1.0f, 0.0f, 0.0f, 1.0f, 3.0f, 4.0f};
    const std::vector<Vec2> points{{1.0f, 0.0f}, {2.0f, 0.0f}};
    // The choice between weighted and unweighted is made per vertex: one with an empty entry list
    // and one without a list both fall back to the slot bone, here a shift by (3, 4).
    const VertexWeights weights{{}};  // shorter than the vertices, first entry empty
    EXPECT_EQ(world_vertices(points, weights, {}, m, {}), (std::vector<Vec2>{{4.0f, 4.0f}, {5.0f, 4.0f}}));
}

// ---------------------------------------------------------------------------
// Regions

TEST(RenderRegion, SetupPoseBuffersByteForByte) {
    SlotData s = slot("body", 0, region("body", 0.0f, 0.0f, 4.0f, 2.0f, {0.25f, 0.5f, 0.75f, 1.0f}, 7));
    s.color = Color{1.0f, 1.0f, 1.0f, 0.5f};
    s.dark_color = Color{0.25f, 0.5f, 0.75f, 1.0f};
    s.blend_mode = BlendMode::Screen;
    std::get<RegionAttachment>(*s.attachment).color = Color{1.0f, 0.5f, 0.25f, 1.0f};
    const SkeletonData skeleton = rig({bone("root", std::nullopt, BonePose{10.0f, 20.0f})}, {s});
    DrawnInstance instance(skeleton);
    build_render_data(skeleton, instance);

    // Corners P0 P1 P2, P0 P2 P3; the bottom corners carry v1.
    const float c[4] = {1.0f, 0.5f, 0.25f, 0.5f};
    const float expected[6][8] = {
        {8.0f, 19.0f, 0.25f, 1.0f, c[0], c[1], c[2], c[3]},  {12.0f, 19.0f, 0.75f, 1.0f, c[0], c[1], c[2], c[3]},
        {12.0f, 21.0f, 0.75f, 0.5f, c[0], c[1], c[2], c[3]}, {8.0f, 19.0f, 0.25f, 1.0f, c[0], c[1], c[2], c[3]},
        {12.0f, 21.0f, 0.75f, 0.5f, c[0], c[1], c[2], c[3]}, {8.0f, 21.0f, 0.25f, 0.5f, c[0], c[1], c[2], c[3]},
    };
    ASSERT_EQ(vertices(instance).size(), 6u);
    EXPECT_EQ(bytes_of(vertices(instance).data(), 6 * sizeof(RenderVertex)), bytes_of(expected, sizeof expected));
    const std::uint32_t expected_indices[6] = {0, 1, 2, 3, 4, 5};
    ASSERT_EQ(indices(instance).size(), 6u);
    EXPECT_EQ(bytes_of(indices(instance).data(), 24), bytes_of(expected_indices, 24));
    const std::uint32_t expected_command[4] = {7, 3, 0, 6};
    ASSERT_EQ(commands(instance).size(), 1u);
    EXPECT_EQ(bytes_of(commands(instance).data(), 16), bytes_of(expected_command, 16));
    EXPECT_EQ(*instance.render.dark_colors, (std::vector<Color>{{0.25f, 0.5f, 0.75f, 1.0f}}));
    EXPECT_EQ(*instance.render.materials, (std::vector<std::uint32_t>{0}));
    EXPECT_EQ(instance.render.slot_ranges, (std::vector<SlotRange>{{0, 6}}));
}

TEST(RenderRegion, NothingAtOrBelowTheAlphaThreshold) {
    for (const float alpha : {1e-4f, 0.0f, -1.0f, kNaN}) {
        SlotData s = slot("s", 0, square());
        s.color.a = alpha;
        const SkeletonData skeleton = one_root({s});
        DrawnInstance instance(skeleton);
        build_render_data(skeleton, instance);
        EXPECT_TRUE(vertices(instance).empty()) << alpha;
        EXPECT_TRUE(commands(instance).empty()) << alpha;
        EXPECT_EQ(instance.render.slot_ranges, (std::vector<SlotRange>{{0, 0}})) << alpha;
    }
}

TEST(RenderRegion, SequenceFrameFollowsTrackZeroTime) {
    RegionAttachment r = square();
    r.sequence = SequenceConfig{2, 2, 4, 10.0f};
    const SkeletonData skeleton = one_root({slot("s", 0, r)});
    struct Case {
        float time;
        std::array<float, 4> cell;  // u left, v top, u right, v bottom
    };
    const Case cases[] = {
        {0.35f, {0.5f, 0.5f, 1.0f, 1.0f}},  // frame 3: column 1, row 1
        {0.4f, {0.0f, 0.0f, 0.5f, 0.5f}},   // frame 4 wraps to 0
        {0.1f, {0.5f, 0.0f, 1.0f, 0.5f}},   // frame 1
        {-2.0f, {0.0f, 0.0f, 0.5f, 0.5f}}, {kNaN, {0.0f, 0.0f, 0.5f, 0.5f}},
        {1e30f, {0.5f, 0.5f, 1.0f, 1.0f}},  // saturates at 4294967295, frame 3
    };
    for (const Case& c : cases) {
        DrawnInstance instance(skeleton);
        instance.playback.track0_time = c.time;
        build_render_data(skeleton, instance);
        const auto& v = vertices(instance);
        ASSERT_EQ(v.size(), 6u);
        EXPECT_EQ((std::array<float, 8>{v[0].u, v[0].v, v[1].u, v[1].v, v[2].u, v[2].v, v[5].u, v[5].v}),
                  (std::array<float, 8>{c.cell[0], c.cell[3], c.cell[2], c.cell[3], c.cell[2], c.cell[1], c.cell[0],
                                        c.cell[1]}))
            << c.time;
    }
}

TEST(RenderRegion, UnusableSequenceKeepsTheWholeRectangle) {
    for (const SequenceConfig seq :
         {SequenceConfig{0, 2, 4, 10.0f}, SequenceConfig{2, 0, 4, 10.0f}, SequenceConfig{2, 2, 0, 10.0f},
          SequenceConfig{2, 2, 4, 0.0f}, SequenceConfig{2, 2, 4, -1.0f}}) {
        RegionAttachment r = square();
        r.sequence = seq;
        const SkeletonData skeleton = one_root({slot("s", 0, r)});
        DrawnInstance instance(skeleton);
        instance.playback.track0_time = 0.35f;
        build_render_data(skeleton, instance);
        const auto& v = vertices(instance);
        ASSERT_EQ(v.size(), 6u);
        EXPECT_EQ((std::array<float, 4>{v[0].u, v[0].v, v[2].u, v[2].v}), (std::array<float, 4>{0, 1, 1, 0}));
    }
}

// ---------------------------------------------------------------------------
// Meshes

MeshAttachment weighted_triangle() {
    MeshAttachment m;
    m.name = "cloth";
    // The points only set the vertex count. The positions come from the weight entries, so zeros
    // here do no harm.
    m.vertices = {{0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}};
    m.uvs = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.5f, 1.0f}};
    // A triple naming a missing vertex and a trailing pair are ignored.
    m.indices = {0, 1, 2, 0, 1, 5, 1, 2};
    // Four weight entries over three vertices: a deform list that also reaches the entries needs 3
    // + 4 = 7 offsets.
    m.weights = {
        {{0, 1.0f, {1.0f, 0.0f}}}, {{1, 1.0f, {2.0f, 0.0f}}}, {{0, 0.5f, {4.0f, 0.0f}}, {1, 0.5f, {4.0f, 0.0f}}}};
    m.color = Color{0.5f, 1.0f, 1.0f, 1.0f};
    m.texture_id = 3;
    return m;
}

// root at the origin, arm at (10, 0) turned by 90 degrees.
SkeletonData arm_rig(std::vector<SlotData> slots) {
    // On the arm, a local point (x, y) lands at (10 - y, x).
    return rig({bone("root", std::nullopt), bone("arm", 0, BonePose{10.0f, 0.0f, 90.0f})}, std::move(slots));
}

void expect_positions(const DrawnInstance& instance, std::size_t first, const std::vector<Vec2>& expected) {
    ASSERT_GE(vertices(instance).size(), first + expected.size());
    for (std::size_t k = 0; k < expected.size(); ++k) {
        EXPECT_NEAR(vertices(instance)[first + k].x, expected[k].x, 1e-5f) << k;
        EXPECT_NEAR(vertices(instance)[first + k].y, expected[k].y, 1e-5f) << k;
    }
}

TEST(RenderMesh, WeightedMeshUnderARotatedBone) {
    const SkeletonData skeleton = arm_rig({slot("cloth", 1, weighted_triangle())});
    DrawnInstance instance(skeleton);
    build_render_data(skeleton, instance);
    expect_positions(instance, 0, {{1.0f, 0.0f}, {10.0f, 2.0f}, {7.0f, 2.0f}});
    const auto& v = vertices(instance);
    EXPECT_EQ((std::array<float, 6>{v[0].u, v[0].v, v[1].u, v[1].v, v[2].u, v[2].v}),
              (std::array<float, 6>{0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f}));
    EXPECT_EQ((std::array<float, 4>{v[2].r, v[2].g, v[2].b, v[2].a}), (std::array<float, 4>{0.5f, 1.0f, 1.0f, 1.0f}));
    EXPECT_EQ(indices(instance), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(commands(instance), (std::vector<RenderCommand>{{3, 0, 0, 3}}));

    // Vertex offsets first, then one extra offset per weight entry.
    instance.pose.deform_offsets[0] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {0.0f, 0.0f}, {1.0f, 0.0f},
                                       {0.0f, 0.0f}, {0.0f, 0.0f}, {0.0f, 2.0f}};
    build_render_data(skeleton, instance);
    expect_positions(instance, 0, {{2.0f, 1.0f}, {10.0f, 2.0f}, {6.0f, 2.0f}});
}

TEST(RenderMesh, UnusedVerticesAreStillAppendedAfterEarlierDraws) {
    MeshAttachment m = weighted_triangle();
    m.vertices.push_back({0.0f, 0.0f});
    m.uvs.push_back({0.0f, 0.0f});
    m.weights.push_back({});
    m.indices = {3, 1, 0};
    const SkeletonData skeleton = arm_rig({slot("a", 0, square()), slot("cloth", 1, m)});
    DrawnInstance instance(skeleton);
    build_render_data(skeleton, instance);
    EXPECT_EQ(vertices(instance).size(), 10u);
    EXPECT_EQ(indices(instance), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 9, 7, 6}));
    EXPECT_EQ(instance.render.slot_ranges, (std::vector<SlotRange>{{0, 6}, {6, 3}}));
}

TEST(RenderMesh, CountMismatchDrawsNothing) {
    MeshAttachment m = weighted_triangle();
    m.uvs.pop_back();
    const SkeletonData skeleton = arm_rig({slot("cloth", 1, m)});
    DrawnInstance instance(skeleton);
    build_render_data(skeleton, instance);
    EXPECT_TRUE(vertices(instance).empty());
    EXPECT_TRUE(commands(instance).empty());
}

TEST(RenderMesh, LinkedMeshUsesItsParentsGeometry) {
    MeshAttachment parent;
    parent.name = "parent";
    parent.vertices = {{0.0f, 0.0f}, {4.0f, 0.0f}, {0.0f, 4.0f}};
    parent.uvs = {{0.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}};
    parent.indices = {0, 1, 2};
    parent.color = kWhite;
    parent.texture_id = 1;
    MeshAttachment child;
    child.name = "child";
    child.uvs = {{0.5f, 0.5f}, {0.75f, 0.5f}, {0.5f, 0.75f}};
    child.color = Color{1.0f, 0.0f, 0.0f, 1.0f};
    child.texture_id = 9;
    child.parent_mesh = LinkedMeshRef{0, std::nullopt, "parent", true};

    struct Case {
        const char* what;
        bool inherit;
        std::vector<Vec2> child_deform;
        std::vector<Vec2> expected;
    };
    const Case cases[] = {
        {"inherits the parent's deform", true, {}, {{1.0f, 0.0f}, {5.0f, 0.0f}, {1.0f, 4.0f}}},
        {"no inheritance", false, {}, {{0.0f, 0.0f}, {4.0f, 0.0f}, {0.0f, 4.0f}}},
        {"own deform wins", true, {{0.0f, 2.0f}}, {{0.0f, 2.0f}, {4.0f, 0.0f}, {0.0f, 4.0f}}},
    };
    for (const Case& c : cases) {
        child.parent_mesh->inherit_deform = c.inherit;
        const SkeletonData skeleton = one_root({slot("p", 0, parent), slot("c", 0, child)});
        DrawnInstance instance(skeleton);
        instance.pose.deform_offsets[0] = {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}};
        instance.pose.deform_offsets[1] = c.child_deform;
        build_render_data(skeleton, instance);
        ASSERT_EQ(vertices(instance).size(), 6u) << c.what;
        expect_positions(instance, 3, c.expected);
        const RenderVertex& v = vertices(instance)[4];
        EXPECT_EQ((std::array<float, 6>{v.u, v.v, v.r, v.g, v.b, v.a}),
                  (std::array<float, 6>{0.75f, 0.5f, 1.0f, 0.0f, 0.0f, 1.0f}))
            << c.what;
        EXPECT_EQ(indices(instance), (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5})) << c.what;
        EXPECT_EQ(commands(instance), (std::vector<RenderCommand>{{1, 0, 0, 3}, {9, 0, 3, 3}})) << c.what;
    }

    // A parent of another vertex count leaves the child its own (empty)
    // geometry, which does not match its texture coordinates.
    child.uvs.pop_back();
    const SkeletonData skeleton = one_root({slot("p", 0, parent), slot("c", 0, child)});
    DrawnInstance instance(skeleton);
    build_render_data(skeleton, instance);
    EXPECT_EQ(instance.render.slot_ranges, (std::vector<SlotRange>{{0, 3}, {3, 0}}));
}

// ---------------------------------------------------------------------------
// Colours, batching, highlight

TEST(RenderBatching, DrawsMergeUntilTextureBlendDarkColourOrMaterialChange) {
    struct Draw {
        Color dark;
        std::uint32_t texture;
        BlendMode blend;
        std::uint32_t material;
    };
    const Color half{0.5f, 0.5f, 0.5f, 1.0f};
    const Color near_half{0.5004f, 0.5004f, 0.5004f, 0.2f};  // alpha is not compared
    const Color off_half{0.502f, 0.502f, 0.502f, 1.0f};
    const Color nan_dark{kNaN, 0.5f, 0.5f, 1.0f};
    const Draw draws[] = {
        {half, 1, BlendMode::Normal, 0},       {half, 1, BlendMode::Normal, 0},  // tinted, merges
        {near_half, 1, BlendMode::Normal, 0},  {off_half, 1, BlendMode::Normal, 0},
        {off_half, 1, BlendMode::Normal, 7},   {off_half, 1, BlendMode::Additive, 7},
        {off_half, 2, BlendMode::Additive, 7}, {nan_dark, 2, BlendMode::Additive, 7},
        {nan_dark, 2, BlendMode::Additive, 7},
    };
    std::vector<SlotData> slots;
    for (const Draw& d : draws) {
        SlotData s = slot("s", 0, region("r", 2.0f, 2.0f, 4.0f, 4.0f, {0, 0, 1, 1}, d.texture));
        s.dark_color = d.dark;
        s.blend_mode = d.blend;
        slots.push_back(s);
    }
    const SkeletonData skeleton = one_root(slots);
    DrawnInstance instance(skeleton);
    for (std::size_t s = 0; s < std::size(draws); ++s) {
        if (draws[s].material != 0) {
            ASSERT_TRUE(instance.set_slot_material(s, draws[s].material));
        }
    }
    ASSERT_TRUE(instance.set_slot_tint(1, Color{0.5f, 0.25f, 1.0f, 0.5f}).ok());
    build_render_data(skeleton, instance);

    EXPECT_EQ(
        commands(instance),
        (std::vector<RenderCommand>{
            {1, 0, 0, 18}, {1, 0, 18, 6}, {1, 0, 24, 6}, {1, 1, 30, 6}, {2, 1, 36, 6}, {2, 1, 42, 6}, {2, 1, 48, 6}}));
    EXPECT_EQ(*instance.render.materials, (std::vector<std::uint32_t>{0, 0, 7, 7, 7, 7, 7}));
    const auto& darks = *instance.render.dark_colors;
    ASSERT_EQ(darks.size(), 7u);
    EXPECT_EQ(darks[0], half);  // a merged command keeps its first dark colour
    EXPECT_EQ(darks[1], off_half);
    EXPECT_TRUE(std::isnan(darks[5].r) && std::isnan(darks[6].r));
    // The tint multiplies the vertex colour; the dark colour stays untinted.
    const RenderVertex& tinted = vertices(instance)[6];
    EXPECT_EQ((std::array<float, 4>{tinted.r, tinted.g, tinted.b, tinted.a}),
              (std::array<float, 4>{0.5f, 0.25f, 1.0f, 0.5f}));
    EXPECT_EQ(vertices(instance)[0].r, 1.0f);
    std::vector<SlotRange> ranges;
    for (std::uint32_t s = 0; s < std::size(draws); ++s) ranges.push_back({6 * s, 6});
    EXPECT_EQ(instance.render.slot_ranges, ranges);
}

TEST(RenderBatching, SlotStateColoursOverrideTheSetupOnes) {
    SlotData s = slot("s", 0, square());
    s.dark_color = kWhite;
    const SkeletonData skeleton = one_root({s});
    DrawnInstance instance(skeleton);
    instance.pose.slot_states[0].color = Color{0.25f, 0.5f, 1.0f, 0.5f};
    instance.pose.slot_states[0].dark_color = Color{0.1f, 0.2f, 0.3f, 0.4f};
    build_render_data(skeleton, instance);
    const RenderVertex& v = vertices(instance)[3];
    EXPECT_EQ((std::array<float, 4>{v.r, v.g, v.b, v.a}), (std::array<float, 4>{0.25f, 0.5f, 1.0f, 0.5f}));
    EXPECT_EQ(*instance.render.dark_colors, (std::vector<Color>{{0.1f, 0.2f, 0.3f, 0.4f}}));
}

TEST(RenderHighlight, OtherSlotsAreDimmed) {
    SlotData a = slot("a", 0, square());
    a.color.a = 0.5f;
    const SkeletonData skeleton = one_root({a, slot("b", 0, square()), slot("c", 0, square())});
    DrawnInstance instance(skeleton);
    instance.controls.highlighted_slot = 1;
    build_render_data(skeleton, instance);
    ASSERT_EQ(vertices(instance).size(), 18u);
    for (std::size_t k = 0; k < 18; ++k) {
        const float expected = k < 6 ? 0.5f * 0.18f : k < 12 ? 1.0f : 0.18f;
        EXPECT_EQ(vertices(instance)[k].a, expected) << k;
    }
    instance.controls.highlighted_slot.reset();
    build_render_data(skeleton, instance);
    EXPECT_EQ(vertices(instance)[0].a, 0.5f);
    EXPECT_EQ(vertices(instance)[17].a, 1.0f);
}

// ---------------------------------------------------------------------------
// Slot ranges and skipped draws

TEST(RenderRanges, EmptyDrawOrderGivesEmptyBuffers) {
    const SkeletonData skeleton = one_root({slot("a", 0, square()), slot("b", 0, square())});
    DrawnInstance instance(skeleton);
    instance.pose.draw_order.clear();
    build_render_data(skeleton, instance);
    EXPECT_TRUE(vertices(instance).empty());
    EXPECT_TRUE(indices(instance).empty());
    EXPECT_TRUE(commands(instance).empty());
    EXPECT_EQ(instance.render.slot_ranges, (std::vector<SlotRange>{{0, 0}, {0, 0}}));
}

TEST(RenderRanges, SkippedSlotsTakeAnEmptyRangeAtTheCurrentIndexCount) {
    SlotData hidden = slot("hidden", 0, square());
    hidden.visible = false;
    SlotData off_bone = slot("off", 1, square());
    PathAttachment path;
    path.name = "path";
    path.points = {{0, 0}, {1, 1}};
    std::vector<SlotData> slots{slot("first", 0, square()),
                                hidden,
                                off_bone,
                                slot("none", 0, std::nullopt),
                                slot("path", 0, path),
                                slot("box", 0, BoundingBoxAttachment{"box"}),
                                slot("point", 0, PointAttachment{"point"}),
                                slot("last", 0, square())};
    SkeletonData skeleton = rig({bone("root", std::nullopt), bone("off", 0)}, slots);
    skeleton.skins.push_back(Skin{"gate", {}, {1}, {}});
    skeleton.skins.push_back(Skin{"other", {}, {}, {}});
    DrawnInstance instance(skeleton);
    instance.pose.set_skin(skeleton, 1);  // bone 1 belongs to the inactive skin "gate"
    ASSERT_EQ(instance.pose.bone_active, (std::vector<std::uint8_t>{1, 0}));
    instance.pose.draw_order = {0, 1, 2, 3, 4, 5, 6, 7};
    build_render_data(skeleton, instance);
    EXPECT_EQ(instance.render.slot_ranges,
              (std::vector<SlotRange>{{0, 6}, {6, 0}, {6, 0}, {6, 0}, {6, 0}, {6, 0}, {6, 0}, {6, 6}}));
    EXPECT_EQ(commands(instance), (std::vector<RenderCommand>{{1, 0, 0, 12}}));
}

TEST(RenderRanges, OutOfRangeDrawOrderEntriesAreSkippedWithoutARange) {
    const SkeletonData skeleton = arm_rig({slot("a", 0, square()), slot("b", 1, square())});
    DrawnInstance instance(skeleton);
    instance.pose.draw_order = {99, 1, std::numeric_limits<std::size_t>::max(), 0};
    instance.pose.world_transforms.pop_back();  // slot b's bone has no transform
    instance.pose.slot_states.clear();          // colours from the slots themselves
    instance.pose.deform_offsets.clear();
    build_render_data(skeleton, instance);
    EXPECT_EQ(instance.render.slot_ranges, (std::vector<SlotRange>{{0, 6}, {0, 0}}));
    EXPECT_EQ(vertices(instance).size(), 6u);
}

TEST(RenderRanges, CopiesIntoACallerArrayAndZeroFillsThePast) {
    const SkeletonData skeleton = one_root({slot("a", 0, square()), slot("b", 0, square())});
    DrawnInstance instance(skeleton);
    instance.pose.draw_order = {1, 0};
    std::vector<SlotRange> out(4, SlotRange{77, 77});
    build_render_with_slot_ranges(skeleton, instance, out);
    EXPECT_EQ(out, (std::vector<SlotRange>{{6, 6}, {0, 6}, {0, 0}, {0, 0}}));
    std::vector<SlotRange> one(1, SlotRange{77, 77});
    build_render_with_slot_ranges(skeleton, instance, one);
    EXPECT_EQ(one, (std::vector<SlotRange>{{6, 6}}));
    build_render_with_slot_ranges(skeleton, instance, {});
    EXPECT_EQ(instance.render.slot_ranges.size(), 2u);
}

TEST(RenderRanges, NonFinitePosesStayInsideTheBuffers) {
    MeshAttachment m = weighted_triangle();
    const SkeletonData skeleton = arm_rig(
        {slot("clip", 1, clip("clip", {{0, 0}, {4, 0}, {4, 4}, {0, 4}})), slot("a", 1, square()), slot("cloth", 1, m),
         slot("inv", 0, clip("inv", {{0, 0}, {4, 0}, {0, 4}}, {}, true)), slot("b", 1, square())});
    for (const float bad : {kNaN, std::numeric_limits<float>::infinity()}) {
        DrawnInstance instance(skeleton);
        instance.pose.local_pose[1].x = bad;
        instance.pose.local_pose[1].rotation = bad;
        instance.update_world_transforms_with_dt(skeleton, 0.0f);
        build_render_data(skeleton, instance);
        expect_consistent(instance);
    }
}

// Random rigs with inconsistent data: weights and mesh indices naming what
// does not exist, deform lists of any length, linked meshes, clips of any
// shape with end slots anywhere, non-finite transforms, draw orders with
// repeated and out-of-range entries, highlight, tints and region maps. Every
// build stays inside its buffers (the sanitizer build checks the accesses)
// and every slot range lies inside the index buffer.
TEST(RenderRobustness, RandomRigsStayInsideTheBuffers) {
    const float specials[] = {kNaN, std::numeric_limits<float>::infinity(), -3e38f, 0.0f, 1e-7f};
    testing::Mutator rng(5);
    const auto value = [&]() {
        if (rng.below(10) == 0) return specials[rng.below(std::size(specials))];
        return static_cast<float>(rng.below(17)) * 0.5f - 4.0f;
    };
    const auto points = [&](std::size_t n) {
        std::vector<Vec2> out(n);
        for (Vec2& p : out) p = {value(), value()};
        return out;
    };
    const auto weights = [&](std::size_t n) {
        VertexWeights out(rng.below(2) ? n : rng.below(n + 1));
        for (auto& w : out) {
            w.resize(rng.below(3));
            for (BoneWeight& e : w) e = {rng.below(4), value(), {value(), value()}};
        }
        return out;
    };
    for (int iter = 0; iter < 3000; ++iter) {
        std::vector<SlotData> slots(1 + rng.below(6));
        for (std::size_t s = 0; s < slots.size(); ++s) {
            slots[s] = slot("s", rng.below(3), std::nullopt);
            slots[s].blend_mode = static_cast<BlendMode>(rng.below(4));
            const std::size_t n = rng.below(7);
            switch (rng.below(4)) {
                case 0: {
                    RegionAttachment r = region("a", value(), value(), value(), value(), {0, 0, 1, 1});
                    r.rotation = value();
                    if (rng.below(2)) r.sequence = SequenceConfig{1 + static_cast<std::uint32_t>(rng.below(3)), 2, 5, 8};
                    slots[s].attachment = r;
                    break;
                }
                case 1: {
                    MeshAttachment m;
                    m.name = "a";
                    m.color = kWhite;
                    const std::vector<Vec2> vertices = points(n);
                    const std::vector<Vec2> uvs = points(rng.below(3) ? n : rng.below(7));
                    m.vertices.assign(vertices.begin(), vertices.end());
                    m.uvs.assign(uvs.begin(), uvs.end());
                    for (std::size_t k = rng.below(13); k > 0; --k) {
                        m.indices.push_back(static_cast<std::uint32_t>(rng.below(n + 2)));
                    }
                    m.weights = weights(n);
                    if (rng.below(3) == 0) {
                        m.parent_mesh = LinkedMeshRef{rng.below(8), std::nullopt, "a", rng.below(2) == 1};
                    }
                    slots[s].attachment = m;
                    break;
                }
                case 2: {
                    ClippingAttachment c = clip("a", points(n), rng.below(8), rng.below(2) == 1);
                    if (rng.below(3) == 0) c.end_slot.reset();
                    c.weights = weights(n);
                    slots[s].attachment = c;
                    break;
                }
                default: break;
            }
        }
        const SkeletonData skeleton = rig({bone("root", std::nullopt), bone("b", 0)}, slots);
        DrawnInstance instance(skeleton);
        for (WorldTransform& m : instance.pose.world_transforms)
            m = {value(), value(), value(), value(), value(), value()};
        for (auto& d : instance.pose.deform_offsets) d = points(rng.below(12));
        instance.pose.draw_order.clear();
        for (std::size_t k = rng.below(10); k > 0; --k) instance.pose.draw_order.push_back(rng.below(slots.size() + 2));
        if (rng.below(2)) instance.controls.highlighted_slot = rng.below(slots.size());
        if (rng.below(2)) instance.controls.slot_tints[0] = Color{value(), 1.0f, 1.0f, value()};
        for (SlotState& state : instance.pose.slot_states) {
            if (rng.below(4) == 0) state.color.a = value();
        }
        instance.wardrobe.assign(rng.below(slots.size()), "a", RegionMap{{0, 0, value(), 1}, {0, 0, 1, 1}, 9});
        build_render_data(skeleton, instance);
        expect_consistent(instance);
        for (const SlotRange r : instance.render.slot_ranges) {
            ASSERT_LE(std::size_t{r.first_index} + r.index_count, indices(instance).size());
        }
    }
}

// ---------------------------------------------------------------------------
// Clipping through the build

std::vector<Vec2> square_polygon() { return {{1, 1}, {3, 1}, {3, 3}, {1, 3}}; }
// Half of the 4 × 4 square. Its slanted edge runs along the square's diagonal from (4, 0) to (0,
// 4).
std::vector<Vec2> triangle_polygon() { return {{0, 0}, {4, 0}, {0, 4}}; }

// Cut vertices keep the texture spread of the square: u = x / 4, v = 1 - y / 4.
void expect_interpolated(const DrawnInstance& instance) {
    for (const RenderVertex& v : vertices(instance)) {
        EXPECT_NEAR(v.u, v.x / 4.0f, 1e-5f);
        EXPECT_NEAR(v.v, 1.0f - v.y / 4.0f, 1e-5f);
        EXPECT_EQ(v.a, 1.0f);
    }
}

TEST(RenderClipping, RegionCutByAPolygon) {
    struct Case {
        const char* what;
        std::vector<Vec2> polygon;
        bool inverted;
        float area;
    };
    const Case cases[] = {
        {"square", square_polygon(), false, 4.0f},
        {"square inverted", square_polygon(), true, 12.0f},
        {"triangle", triangle_polygon(), false, 8.0f},
        {"triangle inverted", triangle_polygon(), true, 8.0f},
        {"clockwise square", {{1, 1}, {1, 3}, {3, 3}, {3, 1}}, false, 4.0f},
    };
    for (const Case& c : cases) {
        const SkeletonData skeleton =
            one_root({slot("clip", 0, clip("clip", c.polygon, std::nullopt, c.inverted)), slot("a", 0, square())});
        DrawnInstance instance(skeleton);
        build_render_data(skeleton, instance);
        expect_consistent(instance);
        EXPECT_EQ(instance.render.slot_ranges[0], (SlotRange{0, 0})) << c.what;
        const SlotRange drawn = instance.render.slot_ranges[1];
        EXPECT_NEAR(area(instance, drawn), c.area, 1e-4f) << c.what;
        EXPECT_EQ(commands(instance), (std::vector<RenderCommand>{{1, 0, 0, drawn.index_count}})) << c.what;
        expect_interpolated(instance);
        if (!c.inverted) {
            for (const RenderVertex& v : vertices(instance)) {
                EXPECT_TRUE(v.x >= -1e-5f && v.y >= -1e-5f) << c.what;
                if (c.polygon.size() == 4) {
                    EXPECT_TRUE(v.x >= 1.0f - 1e-5f && v.x <= 3.0f + 1e-5f) << c.what;
                }
            }
        }
    }
}

TEST(RenderClipping, ClipLifetime) {
    struct Case {
        const char* what;
        std::vector<SlotData> clips;  // drawn first, in order
        float area_a;
        float area_b;
        bool b_untouched;
    };
    // Slots: clips..., then a, then b; end slots name a or b by index.
    const auto make = [](std::vector<ClippingAttachment> clips) {
        std::vector<SlotData> slots;
        for (ClippingAttachment& c : clips) slots.push_back(slot("clip", 0, std::move(c)));
        return slots;
    };
    const std::size_t a2 = 2, b2 = 3;  // slot indices of a and b with two clips before them
    const std::size_t a1 = 1;          // of a with one
    const Case cases[] = {
        {"ends at its end slot", make({clip("c", square_polygon(), a1)}), 4.0f, 16.0f, true},
        {"no end slot lasts to the end", make({clip("c", square_polygon())}), 4.0f, 4.0f, false},
        {"ends at its own slot", make({clip("c", square_polygon(), 0)}), 16.0f, 16.0f, true},
        {"second replaces the first", make({clip("c1", square_polygon(), b2), clip("c2", triangle_polygon(), a2)}),
         8.0f, 16.0f, true},
        {"two points keep the clip in force", make({clip("c1", square_polygon()), clip("c2", {{0, 0}, {9, 9}})}), 4.0f,
         4.0f, false},
        {"two points alone clip nothing", make({clip("c", {{0, 0}, {9, 9}}, a1)}), 16.0f, 16.0f, true},
        {"collinear removes everything", make({clip("c", {{0, 0}, {1, 1}, {2, 2}}, a1)}), 0.0f, 16.0f, true},
        {"collinear inverted lets everything through", make({clip("c", {{0, 0}, {1, 1}, {2, 2}}, a1, true)}), 16.0f,
         16.0f, true},
    };
    for (const Case& c : cases) {
        std::vector<SlotData> slots = c.clips;
        const std::size_t a = slots.size();
        slots.push_back(slot("a", 0, square()));
        slots.push_back(slot("b", 0, square()));
        const SkeletonData skeleton = one_root(slots);
        DrawnInstance instance(skeleton);
        build_render_data(skeleton, instance);
        expect_consistent(instance);
        EXPECT_NEAR(area(instance, instance.render.slot_ranges[a]), c.area_a, 1e-4f) << c.what;
        EXPECT_NEAR(area(instance, instance.render.slot_ranges[a + 1]), c.area_b, 1e-4f) << c.what;
        if (c.b_untouched) {
            EXPECT_EQ(instance.render.slot_ranges[a + 1].index_count, 6u) << c.what;
        }
        if (c.area_a == 0.0f) {
            EXPECT_EQ(instance.render.slot_ranges[a], (SlotRange{0, 0})) << c.what;
        }
        expect_interpolated(instance);
    }
}

TEST(RenderClipping, HiddenClipClipsNothingAndMeshesAreClippedToo) {
    SlotData hidden = slot("c", 0, clip("c", square_polygon()));
    hidden.visible = false;
    MeshAttachment m;
    m.name = "m";
    m.vertices = {{0, 0}, {4, 0}, {4, 4}, {0, 4}};
    m.uvs = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
    m.indices = {0, 1, 2, 0, 2, 3};
    m.color = kWhite;
    m.texture_id = 1;
    const SkeletonData skeleton =
        one_root({hidden, slot("a", 0, square()), slot("k", 0, clip("k", square_polygon())), slot("m", 0, m)});
    DrawnInstance instance(skeleton);
    build_render_data(skeleton, instance);
    EXPECT_EQ(instance.render.slot_ranges[1], (SlotRange{0, 6}));
    EXPECT_NEAR(area(instance, instance.render.slot_ranges[3]), 4.0f, 1e-4f);
    expect_interpolated(instance);
}

TEST(RenderClipping, WeightedClipPolygonFollowsItsBones) {
    ClippingAttachment c = clip("c", {{0, 0}, {0, 0}, {0, 0}, {0, 0}});
    c.weights = {{{1, 1.0f, {1, 1}}}, {{1, 1.0f, {3, 1}}}, {{1, 1.0f, {3, 3}}}, {{1, 1.0f, {1, 3}}}};
    const SkeletonData skeleton = rig({bone("root", std::nullopt), bone("shift", 0, BonePose{-1.0f, 0.0f})},
                                      {slot("c", 0, c), slot("a", 0, square())});
    DrawnInstance instance(skeleton);
    build_render_data(skeleton, instance);
    EXPECT_NEAR(area(instance, instance.render.slot_ranges[1]), 4.0f, 1e-4f);
    for (const RenderVertex& v : vertices(instance)) EXPECT_TRUE(v.x >= -1e-5f && v.x <= 2.0f + 1e-5f) << v.x;
}

// ---------------------------------------------------------------------------
// Build counter and shared buffers

TEST(RenderBuffers, EveryBuildTakesTheNextCounterValue) {
    const SkeletonData skeleton = one_root({slot("a", 0, square())});
    DrawnInstance first(skeleton);
    DrawnInstance second(skeleton);
    EXPECT_EQ(first.render.build_serial, 0u);
    build_render_data(skeleton, first);
    build_render_data(skeleton, second);
    build_render_data(skeleton, first);
    EXPECT_GE(first.render.build_serial, 1u);
    EXPECT_LT(second.render.build_serial, first.render.build_serial);
    EXPECT_GT(second.render.build_serial, 0u);
    EXPECT_LT(first.render.build_serial, emit_render::NEXT.load());
}

TEST(RenderBuffers, ABufferHeldElsewhereIsLeftToItsHolder) {
    const SkeletonData skeleton = one_root({slot("a", 0, square())});
    DrawnInstance instance(skeleton);
    build_render_data(skeleton, instance);
    const SharedBuffer<RenderVertex> held = instance.render.vertices;
    const std::vector<RenderVertex> before = *held;
    const std::size_t capacity = held->capacity();
    instance.pose.draw_order.clear();
    build_render_data(skeleton, instance);
    EXPECT_EQ(*held, before);
    EXPECT_NE(instance.render.vertices, held);
    EXPECT_TRUE(instance.render.vertices->empty());
    EXPECT_EQ(instance.render.vertices->capacity(), capacity);
    // Alone again, the buffer is reused in place.
    const std::vector<RenderVertex>* storage = instance.render.vertices.get();
    build_render_data(skeleton, instance);
    EXPECT_EQ(instance.render.vertices.get(), storage);
}

TEST(RenderBuffers, PushCommandIgnoresEmptyDraws) {
    std::vector<RenderCommand> commands;
    std::vector<Color> darks;
    std::vector<std::uint32_t> materials;
    // The last two arguments are the first index and the index count. With a count of 0 nothing is
    // added to any of the three lists.
    push_command(commands, darks, materials, 1, 0, kWhite, 0, 0, 0);
    EXPECT_TRUE(commands.empty());
    push_command(commands, darks, materials, 1, 0, kWhite, 0, 0, 3);
    // An empty draw between two others must not break the batch either.
    push_command(commands, darks, materials, 1, 0, kWhite, 0, 3, 0);
    // Differs from the previous dark colour in alpha alone, so it merges: 3 + 6 = 9 indices, and
    // the stored dark colour stays the first one.
    push_command(commands, darks, materials, 1, 0, Color{1.0f, 1.0f, 1.0f, 0.0f}, 0, 3, 6);
    EXPECT_EQ(commands, (std::vector<RenderCommand>{{1, 0, 0, 9}}));
    EXPECT_EQ(darks, (std::vector<Color>{kWhite}));
}

}  // namespace
}  // namespace kelmo
