// Normal and inverted clipping of drawn triangles against clip triangles:
// exact pieces, vertex order, fan indices and interpolated attributes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "render/clipper.hpp"
#include "robustness.hpp"

namespace kelmo {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Every attribute is a different affine function of the position, so a cut
// point interpolated correctly equals the vertex built at its position, and
// a channel mixed up with another shows. All values here are exact in f32.
RenderVertex at(Vec2 p) {
    return RenderVertex{p.x,
                        p.y,
                        p.x / 4.0f,
                        1.0f - p.y / 4.0f,
                        0.25f + p.y / 8.0f,
                        1.0f - p.x / 8.0f,
                        (p.x + p.y) / 16.0f,
                        1.0f - p.y / 16.0f};
}

std::array<RenderVertex, 3> triangle(Vec2 a, Vec2 b, Vec2 c) { return {at(a), at(b), at(c)}; }

// Vertices as plain float arrays, which the test framework prints readably.
std::vector<std::array<float, 8>> flat(const std::vector<RenderVertex>& vs) {
    std::vector<std::array<float, 8>> out;
    for (const RenderVertex& v : vs) out.push_back({v.x, v.y, v.u, v.v, v.r, v.g, v.b, v.a});
    return out;
}

std::vector<std::array<float, 8>> flat_at(const std::vector<Vec2>& ps) {
    std::vector<RenderVertex> vs;
    for (const Vec2 p : ps) vs.push_back(at(p));
    return flat(vs);
}

// Fan indices of one polygon of `count` vertices starting at vertex 0.
std::vector<std::uint32_t> fan(std::uint32_t count) {
    std::vector<std::uint32_t> out;
    for (std::uint32_t j = 1; j + 1 < count; ++j) out.insert(out.end(), {0, j, j + 1});
    return out;
}

struct Buffers {
    std::vector<RenderVertex> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<RenderVertex> work_a;
    std::vector<RenderVertex> work_b;

    std::uint32_t clip(const std::array<RenderVertex, 3>& subject, const std::vector<ClipTriangle>& tris,
                       bool inverted) {
        if (inverted) return clip_triangle_inverted_with_tris(subject, tris, vertices, indices);
        return clip_triangle_with_tris_scratch(subject, tris, vertices, indices, work_a, work_b);
    }
};

TEST(TriangulateClipPolygon, ReplacesTriplesByTheirPoints) {
    const std::vector<Vec2> square{{2, -1}, {8, -1}, {8, 5}, {2, 5}};
    EXPECT_EQ(triangulate_clip_polygon(square),
              (std::vector<ClipTriangle>{{Vec2{2, 5}, Vec2{2, -1}, Vec2{8, -1}},
                                         {Vec2{8, -1}, Vec2{8, 5}, Vec2{2, 5}}}));
    const std::vector<Vec2> clockwise{{0, 0}, {0, 1}, {1, 0}};
    EXPECT_EQ(triangulate_clip_polygon(clockwise),
              (std::vector<ClipTriangle>{{Vec2{1, 0}, Vec2{0, 1}, Vec2{0, 0}}}));
    const std::vector<Vec2> collinear{{0, 0}, {1, 1}, {2, 2}};
    EXPECT_TRUE(triangulate_clip_polygon(collinear).empty());
    EXPECT_TRUE(triangulate_clip_polygon({}).empty());
}

// A region quad (0, 0)–(4, 4), drawn as its two triangles P0 P1 P2 and
// P0 P2 P3, clipped by a polygon; both triangles go into the same buffers.
struct QuadCase {
    std::string name;
    std::vector<Vec2> polygon;
    bool inverted;
    std::array<std::uint32_t, 2> counts;
    std::vector<Vec2> positions;
    std::vector<std::uint32_t> indices;
};

void PrintTo(const QuadCase& c, std::ostream* os) { *os << c.name; }

class QuadClipTest : public ::testing::TestWithParam<QuadCase> {};

TEST_P(QuadClipTest, CutsBothTriangles) {
    const QuadCase& c = GetParam();
    const std::vector<ClipTriangle> tris = triangulate_clip_polygon(c.polygon);
    Buffers buf;
    const std::uint32_t first = buf.clip(triangle({0, 0}, {4, 0}, {4, 4}), tris, c.inverted);
    const std::uint32_t second = buf.clip(triangle({0, 0}, {4, 4}, {0, 4}), tris, c.inverted);
    EXPECT_EQ(first, c.counts[0]);
    EXPECT_EQ(second, c.counts[1]);
    EXPECT_EQ(flat(buf.vertices), flat_at(c.positions));
    EXPECT_EQ(buf.indices, c.indices);
}

// The triangle is the square's first clip triangle: x ≥ 2, y ≥ −1, x + y ≤ 7.
const std::vector<Vec2> kClipTriangle{{2, 5}, {2, -1}, {8, -1}};
const std::vector<Vec2> kClipSquare{{2, -1}, {8, -1}, {8, 5}, {2, 5}};

INSTANTIATE_TEST_SUITE_P(
    Region, QuadClipTest,
    ::testing::Values(
        QuadCase{"TriangleNormal",
                 kClipTriangle,
                 false,
                 {9, 6},
                 {{3.5f, 3.5f}, {2, 2}, {2, 0}, {4, 0}, {4, 3}, {2, 2}, {3.5f, 3.5f}, {3, 4}, {2, 4}},
                 {0, 1, 2, 0, 2, 3, 0, 3, 4, 5, 6, 7, 5, 7, 8}},
        QuadCase{"TriangleInverted",
                 kClipTriangle,
                 true,
                 {6, 9},
                 {{2, 2}, {0, 0}, {2, 0}, {3.5f, 3.5f}, {4, 3}, {4, 4},
                  {0, 0}, {2, 2}, {2, 4}, {0, 4}, {3.5f, 3.5f}, {4, 4}, {3, 4}},
                 {0, 1, 2, 3, 4, 5, 6, 7, 8, 6, 8, 9, 10, 11, 12}},
        // One piece per clip triangle a subject overlaps.
        QuadCase{"SquareNormal",
                 kClipSquare,
                 false,
                 {12, 9},
                 {{3.5f, 3.5f}, {2, 2}, {2, 0}, {4, 0}, {4, 3}, {3.5f, 3.5f}, {4, 3}, {4, 4},
                  {2, 2}, {3.5f, 3.5f}, {3, 4}, {2, 4}, {3.5f, 3.5f}, {4, 4}, {3, 4}},
                 {0, 1, 2, 0, 2, 3, 0, 3, 4, 5, 6, 7, 8, 9, 10, 8, 10, 11, 12, 13, 14}},
        // The corner pieces outside the first clip triangle lie inside the
        // second one (on its diagonal) and vanish; the left half remains.
        QuadCase{"SquareInverted",
                 kClipSquare,
                 true,
                 {3, 6},
                 {{2, 2}, {0, 0}, {2, 0}, {0, 0}, {2, 2}, {2, 4}, {0, 4}},
                 {0, 1, 2, 3, 4, 5, 3, 5, 6}}),
    [](const ::testing::TestParamInfo<QuadCase>& info) { return info.param.name; });

// One subject against the clip triangle (0, 0), (8, 0), (0, 8), through both
// clippers; every result is one polygon.
struct SubjectCase {
    std::string name;
    std::array<Vec2, 3> subject;
    std::vector<ClipTriangle> tris;
    std::vector<Vec2> normal;
    std::vector<Vec2> inverted;
};

void PrintTo(const SubjectCase& c, std::ostream* os) { *os << c.name; }

class SubjectClipTest : public ::testing::TestWithParam<SubjectCase> {};

TEST_P(SubjectClipTest, NormalAndInverted) {
    const SubjectCase& c = GetParam();
    const auto subject = triangle(c.subject[0], c.subject[1], c.subject[2]);
    for (const bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "normal");
        const std::vector<Vec2>& expected = inverted ? c.inverted : c.normal;
        const auto count = static_cast<std::uint32_t>(expected.size());
        Buffers buf;
        EXPECT_EQ(buf.clip(subject, c.tris, inverted), count < 3 ? 0 : 3 * (count - 2));
        EXPECT_EQ(flat(buf.vertices), flat_at(expected));
        EXPECT_EQ(buf.indices, fan(count));
    }
}

const ClipTriangle kTri{Vec2{0, 0}, Vec2{8, 0}, Vec2{0, 8}};
constexpr float kKept = 1.0f / 64.0f;      // outside part of area ≈ 0.031
constexpr float kSliver = 1.0f / 32768.0f;  // outside part of area ≈ 6.1e-5

INSTANTIATE_TEST_SUITE_P(
    Subjects, SubjectClipTest,
    ::testing::Values(
        SubjectCase{"WhollyInside", {{{1, 1}, {3, 1}, {1, 3}}}, {kTri}, {{1, 1}, {3, 1}, {1, 3}}, {}},
        SubjectCase{"BoxDisjoint", {{{10, 10}, {12, 10}, {10, 12}}}, {kTri}, {}, {{10, 10}, {12, 10}, {10, 12}}},
        SubjectCase{"OneCornerOutside",
                    {{{1, -1}, {3, 1}, {1, 3}}},
                    {kTri},
                    {{1, 0}, {2, 0}, {3, 1}, {1, 3}},
                    {{1, 0}, {1, -1}, {2, 0}}},
        SubjectCase{"TwoCornersOutside",
                    {{{1, -1}, {3, -1}, {2, 1}}},
                    {kTri},
                    {{1.5f, 0}, {2.5f, 0}, {2, 1}},
                    {{1.5f, 0}, {1, -1}, {3, -1}, {2.5f, 0}}},
        SubjectCase{"OutsidePartKept",
                    {{{1, -kKept}, {3, -kKept}, {2, 1 - kKept}}},
                    {kTri},
                    {{1 + kKept, 0}, {3 - kKept, 0}, {2, 1 - kKept}},
                    {{1 + kKept, 0}, {1, -kKept}, {3, -kKept}, {3 - kKept, 0}}},
        SubjectCase{"OutsideSliverDropped",
                    {{{1, -kSliver}, {3, -kSliver}, {2, 1 - kSliver}}},
                    {kTri},
                    {{1 + kSliver, 0}, {3 - kSliver, 0}, {2, 1 - kSliver}},
                    {}},
        // Boxes that touch are not disjoint: the subject is clipped down to
        // the shared corner.
        SubjectCase{"BoxTouchingAtCorner",
                    {{{-2, 0}, {0, 0}, {-2, 2}}},
                    {kTri},
                    {{0, 0}, {0, 0}, {0, 0}},
                    {{-2, 0}, {0, 0}, {0, 0}, {-2, 2}}},
        // Everything under an empty clip disappears, or passes when inverted.
        SubjectCase{"NoClipTriangles", {{{1, 1}, {3, 1}, {1, 3}}}, {}, {}, {{1, 1}, {3, 1}, {1, 3}}}),
    [](const ::testing::TestParamInfo<SubjectCase>& info) { return info.param.name; });

TEST(Clipper, NearlyEqualSidesCutAtTheMiddle) {
    // Against y ≥ 0 (side 8y): s0 is inside within the tolerance (side
    // −9.5e-6), s1 just outside (−1.05e-5); their sides differ by 2^-20 <
    // 1e-6, so their cut point is the midpoint. s1 → s2 is cut at t = 2^-20.
    const float a = -1.25f / 1048576.0f;
    const float b = -1.375f / 1048576.0f;
    const float top = 1.375f - 1.375f / 1048576.0f;
    Buffers buf;
    EXPECT_EQ(buf.clip(triangle({1, a}, {3, b}, {2, top}), {kTri}, false), 6u);
    std::vector<Vec2> positions;
    for (const RenderVertex& v : buf.vertices) positions.push_back({v.x, v.y});
    EXPECT_EQ(positions, (std::vector<Vec2>{{1, a}, {2, (a + b) * 0.5f}, {3 - 1.0f / 1048576.0f, 0}, {2, top}}));
}

TEST(Clipper, NaNPositionsHaveNoBox) {
    // No usable x: the subject's box is disjoint from every clip triangle.
    std::array<RenderVertex, 3> subject{};
    for (int i = 0; i < 3; ++i) subject[i] = RenderVertex{kNaN, static_cast<float>(i + 1), 0, 0, 1, 1, 1, 1};
    Buffers normal;
    EXPECT_EQ(normal.clip(subject, {kTri}, false), 0u);
    EXPECT_TRUE(normal.vertices.empty());
    Buffers inverted;
    EXPECT_EQ(inverted.clip(subject, {kTri}, true), 3u);
    ASSERT_EQ(inverted.vertices.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(std::isnan(inverted.vertices[i].x));
        EXPECT_EQ(inverted.vertices[i].y, static_cast<float>(i + 1));
    }
    EXPECT_EQ(inverted.indices, fan(3));
}

TEST(Clipper, NormalClipperReusesItsBuffers) {
    const std::vector<ClipTriangle> tris = triangulate_clip_polygon(kClipSquare);
    Buffers buf;
    buf.vertices.reserve(64);
    buf.indices.reserve(64);
    buf.work_a.reserve(12);
    buf.work_b.reserve(12);
    const RenderVertex* vertices = buf.vertices.data();
    const std::uint32_t* indices = buf.indices.data();
    const RenderVertex* work_a = buf.work_a.data();
    const RenderVertex* work_b = buf.work_b.data();
    for (int frame = 0; frame < 3; ++frame) {
        buf.vertices.clear();
        buf.indices.clear();
        EXPECT_EQ(buf.clip(triangle({0, 0}, {4, 0}, {4, 4}), tris, false), 12u);
        EXPECT_EQ(buf.clip(triangle({0, 0}, {4, 4}, {0, 4}), tris, false), 9u);
    }
    EXPECT_EQ(buf.vertices.data(), vertices);
    EXPECT_EQ(buf.indices.data(), indices);
    EXPECT_EQ(buf.work_a.data(), work_a);
    EXPECT_EQ(buf.work_b.data(), work_b);
    EXPECT_EQ(buf.work_a.capacity(), 12u);
    EXPECT_EQ(buf.work_b.capacity(), 12u);
}

// Random subjects and clip triangles mixed with NaN, infinities and
// overflowing values: both clippers end, report exactly the indices they
// appended, and every appended index names a vertex they appended.
TEST(ClipperRobustness, NonFiniteAndRandomGeometry) {
    const float specials[] = {kNaN, kInf, -kInf, 3e38f, -3e38f, 0.0f, 1e-6f};
    testing::Mutator rng(11);
    const auto coord = [&]() {
        if (rng.below(8) == 0) return specials[rng.below(std::size(specials))];
        return static_cast<float>(rng.below(17)) * 0.5f - 2.0f;
    };
    Buffers buf;
    for (int iter = 0; iter < 20000; ++iter) {
        std::array<RenderVertex, 3> subject{};
        for (RenderVertex& v : subject) v = RenderVertex{coord(), coord(), coord(), coord(), 1, 1, 1, 1};
        std::vector<ClipTriangle> tris(rng.below(5));
        for (ClipTriangle& t : tris) {
            for (Vec2& p : t) p = {coord(), coord()};
        }
        const bool inverted = rng.below(2) == 0;
        const std::size_t vertices_before = buf.vertices.size();
        const std::size_t indices_before = buf.indices.size();
        const std::uint32_t count = buf.clip(subject, tris, inverted);
        ASSERT_EQ(count, buf.indices.size() - indices_before);
        ASSERT_EQ(count % 3, 0u);
        for (std::size_t i = indices_before; i < buf.indices.size(); ++i) {
            ASSERT_GE(buf.indices[i], vertices_before);
            ASSERT_LT(buf.indices[i], buf.vertices.size());
        }
        if (buf.vertices.size() > 4096) {
            buf.vertices.clear();
            buf.indices.clear();
        }
    }
}

}  // namespace
}  // namespace kelmo
