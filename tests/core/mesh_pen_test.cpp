// Ear-clipping triangulation: exact triples for both windings, convex and
// concave outlines, sloppy input, degenerate and non-finite polygons.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <iterator>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "render/mesh_pen.hpp"
#include "robustness.hpp"

namespace kelmo {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct TriangulateCase {
    std::string name;
    std::vector<Vec2> points;
    std::vector<IndexTriple> expected;
};

void PrintTo(const TriangulateCase& c, std::ostream* os) { *os << c.name; }

class TriangulateTest : public ::testing::TestWithParam<TriangulateCase> {};

TEST_P(TriangulateTest, EmitsExactTriples) {
    const TriangulateCase& c = GetParam();
    EXPECT_EQ(triangulate_polygon_indices(c.points), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Polygons, TriangulateTest,
    ::testing::Values(
        TriangulateCase{"SquareCounterClockwise", {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, {{3, 0, 1}, {1, 2, 3}}},
        // Indices keep referring to the input order after the reversal.
        TriangulateCase{"SquareClockwise", {{0, 0}, {0, 1}, {1, 1}, {1, 0}}, {{0, 3, 2}, {2, 1, 0}}},
        TriangulateCase{"TriangleCounterClockwise", {{0, 0}, {1, 0}, {0, 1}}, {{0, 1, 2}}},
        TriangulateCase{"TriangleClockwise", {{0, 0}, {0, 1}, {1, 0}}, {{2, 1, 0}}},
        // Reflex corner 3 lies on the diagonals of corners 0 and 1, which
        // blocks them as ears.
        TriangulateCase{"ConcaveCounterClockwise",
                        {{0, 0}, {2, 0}, {2, 2}, {1, 1}, {0, 2}},
                        {{1, 2, 3}, {0, 1, 3}, {0, 3, 4}}},
        TriangulateCase{"ConcaveClockwise",
                        {{0, 2}, {1, 1}, {2, 2}, {2, 0}, {0, 0}},
                        {{3, 2, 1}, {4, 3, 1}, {4, 1, 0}}},
        TriangulateCase{"CollinearCornerIsNeverAnEar",
                        {{0, 0}, {1, 0}, {2, 0}, {2, 1}, {0, 1}},
                        {{4, 0, 1}, {4, 1, 2}, {2, 3, 4}}},
        TriangulateCase{"ClosingPointAndDuplicatesAreSkipped",
                        {{0, 0}, {1, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}},
                        {{4, 0, 1}, {1, 3, 4}}},
        // Squared distances 2.5e-7 and 8.1e-7 to the last kept point.
        TriangulateCase{"NearDuplicatesAreSkipped",
                        {{0, 0}, {0.0005f, 0}, {1, 0}, {1, 1}, {1, 1.0009f}, {0, 1}},
                        {{5, 0, 2}, {2, 3, 5}}},
        TriangulateCase{"SelfIntersectingYieldsFewerTriples", {{0, 0}, {2, 2}, {2, 0}, {0, 1}}, {{3, 2, 1}}},
        // Figure eight touching itself at (2, 1): every convex corner holds
        // another point, so the widest corner is cut anyway.
        TriangulateCase{"NoFreeEarCutsWidestCorner",
                        {{2, 1}, {1, 3}, {4, 3}, {2, 1}, {0, 3}},
                        {{4, 3, 2}, {2, 1, 0}}},
        // Point 4 repeats point 2; no corner is a free ear and corners 3 and 4
        // of the working list share the widest cross 8: the first one is cut.
        TriangulateCase{"EqualWidestCornersFirstWins",
                        {{4, 2}, {4, 0}, {0, 0}, {1, 1}, {0, 0}},
                        {{2, 1, 0}, {3, 2, 0}}},
        // The widest corner left has a cross of 0: removed without a triple.
        TriangulateCase{"NoEarWithFlatWidestCorner",
                        {{0, 3}, {4, 3}, {4, 4}, {1, 0}, {3, 2}},
                        {{1, 0, 4}}},
        TriangulateCase{"NaNPointAfterFirstIsDropped",
                        {{0, 0}, {1, 0}, {kNaN, kNaN}, {1, 1}, {0, 1}},
                        {{4, 0, 1}, {1, 3, 4}}},
        TriangulateCase{"NaNLastPointIsDropped",
                        {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {kNaN, 5}},
                        {{3, 0, 1}, {1, 2, 3}}},
        // After the first cut every corner's cross overflows to −∞: no corner
        // can be chosen, and the first entry is dropped so the cutting ends.
        TriangulateCase{"OverflowingCornersEndTheCutting",
                        {{-3e38f, 1}, {0, 0}, {1, 2}, {2, 3e38f}, {0, -kInf}},
                        {{0, 4, 3}}},
        // Empty results.
        TriangulateCase{"NoPoints", {}, {}},
        TriangulateCase{"OnePoint", {{1, 2}}, {}},
        TriangulateCase{"TwoPoints", {{0, 0}, {1, 1}}, {}},
        TriangulateCase{"ThreeCollinear", {{0, 0}, {1, 1}, {2, 2}}, {}},
        TriangulateCase{"FourCollinear", {{0, 0}, {1, 0}, {3, 0}, {2, 0}}, {}},
        TriangulateCase{"AllPointsEqual", {{3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}}, {}},
        TriangulateCase{"ClosedSegment", {{0, 0}, {1, 0}, {0, 0}}, {}},
        // Twice the area is 8e-6, below 1e-5.
        TriangulateCase{"AreaBelowTolerance", {{0, 0}, {0.002f, 0}, {0.002f, 0.002f}, {0, 0.002f}}, {}},
        TriangulateCase{"SymmetricBowtie", {{0, 0}, {1, 1}, {1, 0}, {0, 1}}, {}},
        TriangulateCase{"NaNFirstPoint", {{kNaN, 0}, {1, 0}, {1, 1}, {0, 1}}, {}},
        // 0 · ∞ makes the orientation sum NaN.
        TriangulateCase{"InfiniteTriangle", {{0, 0}, {kInf, 0}, {0, 1}}, {}}),
    [](const ::testing::TestParamInfo<TriangulateCase>& info) { return info.param.name; });

TEST(TriangulateLarge, ConvexPolygonFansFromLastPoint) {
    constexpr std::size_t n = 64;
    std::vector<Vec2> points;
    for (std::size_t k = 0; k < n; ++k) {
        const float angle = static_cast<float>(k) * (6.2831855f / static_cast<float>(n));
        points.push_back({100.0f * std::cos(angle), 100.0f * std::sin(angle)});
    }
    std::vector<IndexTriple> expected;
    for (std::size_t k = 0; k + 4 <= n; ++k) expected.push_back({n - 1, k, k + 1});
    expected.push_back({n - 3, n - 2, n - 1});
    EXPECT_EQ(triangulate_polygon_indices(points), expected);
}

TEST(TriangulateLarge, HugeDegenerateInputsEndQuickly) {
    const std::vector<Vec2> same(200000, Vec2{1, 1});
    EXPECT_TRUE(triangulate_polygon_indices(same).empty());
    std::vector<Vec2> nan_first(200000, Vec2{1, 1});
    nan_first[0] = {kNaN, kNaN};
    for (std::size_t i = 1; i < nan_first.size(); ++i) nan_first[i].x = static_cast<float>(i);
    EXPECT_TRUE(triangulate_polygon_indices(nan_first).empty());
}

// Random outlines mixed with NaN, infinities and overflowing values: every
// call ends, and every triple names three distinct input positions in range.
TEST(TriangulateRobustness, NonFiniteAndRandomOutlines) {
    const float specials[] = {kNaN, kInf, -kInf, 1e30f, -1e30f, 0.0f, -0.0f, 1e-7f};
    testing::Mutator rng(7);
    for (int iter = 0; iter < 20000; ++iter) {
        std::vector<Vec2> points(rng.below(12));
        for (Vec2& p : points) {
            const auto coord = [&]() {
                if (rng.below(6) == 0) return specials[rng.below(std::size(specials))];
                return static_cast<float>(rng.below(9)) * 0.5f;
            };
            p.x = coord();
            p.y = coord();
        }
        for (const IndexTriple& t : triangulate_polygon_indices(points)) {
            ASSERT_LT(t[0], points.size());
            ASSERT_LT(t[1], points.size());
            ASSERT_LT(t[2], points.size());
            ASSERT_TRUE(t[0] != t[1] && t[1] != t[2] && t[0] != t[2]);
        }
    }
}

}  // namespace
}  // namespace kelmo
