// The path constraint: polylines and Bezier paths, open and closed, the three
// spacing modes, percent and fixed positions, mixes, parented and degenerate
// bones, the shared scratch lists, and the deferred propagation against the
// eager order on random rigs.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "constraints/constraints.hpp"
#include "constraints/path.hpp"
#include "pose/world.hpp"
#include "runtime/runtime.hpp"
#include "rig.hpp"

namespace kelmo {
namespace {

constexpr float kTol = 1e-4f;
constexpr float kRad = 57.29578f;

using test::bone;
using test::pose;

PathAttachment path(std::vector<Vec2> points, bool closed = false, bool bezier = false) {
    PathAttachment p;
    p.name = "path";
    p.points.assign(points.begin(), points.end());
    p.closed = closed;
    p.is_bezier = bezier;
    return p;
}

SlotData slot(std::size_t bone_index, std::optional<Attachment> attachment) {
    return test::slot("path_slot_" + std::to_string(bone_index), bone_index, std::move(attachment));
}

PathConstraint constraint(std::vector<std::size_t> bones, float position, std::size_t slot_index = 0) {
    PathConstraint c;
    c.name = "path";
    c.path_slot = slot_index;
    c.bones = std::move(bones);
    c.position = position;
    c.mix_position = 1;
    c.mix_rotate = 1;
    return c;
}

// Bone 0 holds the path slot at the origin; the other bones are the ones
// laid along it.
struct Rig {
    std::vector<BoneData> bones{bone("holder", std::nullopt, pose(0, 0))};
    std::vector<SlotData> slots{};
    std::vector<Constraint> constraints{};

    SkeletonData compile() const {
        SkeletonData s;
        s.name = "rig";
        s.bones = bones;
        s.slots = slots;
        s.constraints = constraints;
        return test::compiled(std::move(s));
    }
};

// One constraint over `path_shape` placing root bones with the given setup
// poses; returns the solved instance's world transforms.
struct Solved {
    SkeletonData skeleton;
    SkeletonInstance instance;
};

Solved solve(const Rig& rig) {
    SkeletonData s = rig.compile();
    SkeletonInstance instance(s);
    instance.pose.reset_to_setup_pose(s);
    instance.update_world_transforms_with_dt(s, 0.0f);
    return Solved{std::move(s), std::move(instance)};
}

Rig one_bone_rig(PathAttachment shape, PathConstraint c) {
    Rig rig;
    rig.bones.push_back(bone("b", std::nullopt, pose(3, 7, 11), 10));
    rig.slots.push_back(slot(0, Attachment(std::move(shape))));
    rig.constraints.emplace_back(std::move(c));
    return rig;
}

float world_rotation(const WorldTransform& w) { return atan2_f32(w.c, w.a) * kRad; }

void expect_at(const WorldTransform& w, float x, float y, float rotation, const std::string& label) {
    EXPECT_NEAR(w.x, x, kTol) << label;
    EXPECT_NEAR(w.y, y, kTol) << label;
    EXPECT_NEAR(fold_degrees(world_rotation(w) - rotation), 0.0f, kTol) << label;
}

// World points carry the rounding of the holder's axes (cos 90 is not 0).
void expect_near(Vec2 got, Vec2 want, const std::string& label) {
    EXPECT_NEAR(got.x, want.x, kTol) << label;
    EXPECT_NEAR(got.y, want.y, kTol) << label;
}

const std::vector<Vec2> kSquare = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
const std::vector<Vec2> kCorner = {{0, 0}, {100, 0}, {100, 100}};

// One bone on a polyline: where it lands and which way it turns.
TEST(PathConstraint, PolylinePlacement) {
    struct Case {
        const char* label;
        std::vector<Vec2> points;
        bool closed;
        bool percent;
        float position;
        float offset_rotation;
        float x, y, rotation;
    };
    const Case cases[] = {
        {"straight middle", {{0, 0}, {100, 0}}, false, true, 0.5f, 30, 50, 0, 30},
        {"second leg", kCorner, false, true, 0.75f, 0, 100, 50, 90},
        {"fixed distance", kCorner, false, false, 130, 0, 100, 30, 90},
        {"open past the end", kCorner, false, true, 1.5f, 0, 100, 100, 90},
        {"open before the start", kCorner, false, true, -0.5f, 0, 0, 0, 0},
        // The closing leg runs from the last point back to the first.
        {"closed return leg", kSquare, true, true, 0.875f, 0, 0, 50, -90},
        {"closed wraps", kSquare, true, true, 1.25f, 0, 100, 0, 90},
        {"closed negative", kSquare, true, true, -0.125f, 0, 0, 50, -90},
        // Open, the same points stop at the last one.
        {"open square end", kSquare, false, true, 1.5f, 0, 0, 100, 180},
    };
    for (const Case& c : cases) {
        PathConstraint pc = constraint({1}, c.position);
        pc.position_percent = c.percent;
        pc.offset_rotation = c.offset_rotation;
        const Solved solved = solve(one_bone_rig(path(c.points, c.closed), pc));
        expect_at(solved.instance.pose.world_transforms[1], c.x, c.y, c.rotation, c.label);
        // A root bone takes the world values as its local pose.
        EXPECT_NEAR(solved.instance.pose.local_pose[1].x, c.x, kTol) << c.label;
        EXPECT_EQ(solved.instance.pose.local_pose[1].scale_x, 1.0f) << c.label;
    }
}

// The flattened points of one cubic, t = j / 8, weights in 512ths.
Vec2 cubic(Vec2 q0, Vec2 q1, Vec2 q2, Vec2 q3, int j) {
    const int u = 8 - j;
    const float w0 = static_cast<float>(u * u * u) / 512.0f;
    const float w1 = static_cast<float>(3 * u * u * j) / 512.0f;
    const float w2 = static_cast<float>(3 * u * j * j) / 512.0f;
    const float w3 = static_cast<float>(j * j * j) / 512.0f;
    return Vec2{q0.x * w0 + q1.x * w1 + q2.x * w2 + q3.x * w3, q0.y * w0 + q1.y * w1 + q2.y * w2 + q3.y * w3};
}

// Knots of three vertices each: incoming handle, anchor, outgoing handle.
const std::vector<Vec2> kArch = {{-50, 0}, {0, 0}, {0, 100}, {100, 100}, {100, 0}, {150, 0}};

TEST(PathConstraint, BezierOpenFlattensEightPointsPerCurve) {
    const Solved solved = solve(one_bone_rig(path(kArch, false, true), constraint({1}, 0)));
    const std::vector<Vec2>& points = solved.instance.constraint_scratch.path_scratch.curve_points;
    ASSERT_EQ(points.size(), 9u);
    for (int j = 0; j < 8; ++j)
        expect_near(points[j], cubic({0, 0}, {0, 100}, {100, 100}, {100, 0}, j), std::to_string(j));
    expect_near(points[4], Vec2{50, 75}, "middle");
    expect_near(points[8], Vec2{100, 0}, "last anchor");

    // Position 0: the first anchor, turned along the first flattened segment.
    const Vec2 first = cubic({0, 0}, {0, 100}, {100, 100}, {100, 0}, 1);
    expect_at(solved.instance.pose.world_transforms[1], 0, 0, atan2_f32(first.y, first.x) * kRad, "start");
}

TEST(PathConstraint, BezierClosedRunsBackToTheFirstKnot) {
    const Solved solved = solve(one_bone_rig(path(kArch, true, true), constraint({1}, 0)));
    const std::vector<Vec2>& points = solved.instance.constraint_scratch.path_scratch.curve_points;
    ASSERT_EQ(points.size(), 17u);
    // The second curve: anchor 1, its outgoing handle, knot 0's incoming
    // handle, anchor 0.
    for (int j = 0; j < 8; ++j)
        expect_near(points[8 + j], cubic({100, 0}, {150, 0}, {-50, 0}, {0, 0}, j), std::to_string(j));
    expect_near(points[16], Vec2{0, 0}, "first anchor");
}

TEST(PathConstraint, BezierCurveCounts) {
    std::vector<Vec2> nine;
    for (int i = 0; i < 9; ++i) nine.push_back(Vec2{static_cast<float>(10 * i), static_cast<float>(i % 2)});
    const auto flattened = [&](bool closed) {
        const Solved solved = solve(one_bone_rig(path(nine, closed, true), constraint({1}, 0)));
        return solved.instance.constraint_scratch.path_scratch.curve_points.size();
    };
    EXPECT_EQ(flattened(false), 17u);
    EXPECT_EQ(flattened(true), 25u);
}

// A Bezier flag on a vertex count that does not make curves: the vertices
// are a polyline.
TEST(PathConstraint, TooFewPointsForACurveIsAPolyline) {
    const Solved four = solve(one_bone_rig(path(kSquare, false, true), constraint({1}, 0.75f)));
    expect_at(four.instance.pose.world_transforms[1], 75, 100, 180, "four points");
    std::vector<Vec2> eight = kSquare;
    for (const Vec2& p : kSquare) eight.push_back(Vec2{p.x, p.y + 200});
    const Solved with_eight = solve(one_bone_rig(path(eight, false, true), constraint({1}, 0)));
    EXPECT_EQ(with_eight.instance.constraint_scratch.path_scratch.lengths.size(), 8u);
}

// Nothing to lay the bones on: the bone keeps its own pose.
TEST(PathConstraint, UnusablePathsChangeNothing) {
    const BonePose setup = pose(3, 7, 11);
    RegionAttachment region;
    region.name = "r";
    std::vector<Rig> rigs;
    rigs.push_back(one_bone_rig(path({{5, 5}}), constraint({1}, 0.5f)));
    rigs.push_back(one_bone_rig(path({{5, 5}, {5, 5}}), constraint({1}, 0.5f)));  // total length 0
    // Finite points whose length overflows: a total that is not finite.
    rigs.push_back(one_bone_rig(path({{0, 0}, {3e38f, 0}, {-3e38f, 0}}), constraint({1}, 0.5f)));
    rigs.push_back(one_bone_rig(path({{0, 0}, {100, 0}}), constraint({1}, 0.5f)));
    rigs.back().slots[0].attachment = Attachment(region);
    rigs.push_back(one_bone_rig(path({{0, 0}, {100, 0}}), constraint({1}, 0.5f)));
    rigs.back().slots[0].attachment.reset();
    for (std::size_t i = 0; i < rigs.size(); ++i) {
        const Solved solved = solve(rigs[i]);
        EXPECT_EQ(solved.instance.pose.local_pose[1], setup) << i;
    }
}

// Three root bones along a straight path of 300 from x = 0, the holder's
// world scale 2 where the case says so.
TEST(PathConstraint, SpacingModes) {
    struct Case {
        const char* label;
        PathSpacingMode mode;
        float holder_scale;
        float position;
        float spacing;
        float x[3];
    };
    const Case cases[] = {
        {"fixed", PathSpacingMode::Fixed, 1, 10, 50, {10, 60, 110}},
        {"fixed scaled", PathSpacingMode::Fixed, 2, 10, 25, {20, 70, 120}},
        {"percent", PathSpacingMode::Percent, 1, 10, 0.1f, {10, 40, 70}},
        // The second bone is 20 long at scale 2, the others at scale 1.
        {"length", PathSpacingMode::Length, 1, 10, 5, {10, 35, 80}},
        {"length spacing 0", PathSpacingMode::Length, 1, 10, 0, {10, 30, 70}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.bones[0].setup.scale_x = c.holder_scale;
        rig.bones.push_back(bone("b1", std::nullopt, pose(0, 9), 20));
        rig.bones.push_back(bone("b2", std::nullopt, pose(0, 9, 0, 2), 20));
        rig.bones.push_back(bone("b3", std::nullopt, pose(0, 9), 20));
        // The path's points are in the holder's space.
        rig.slots.push_back(slot(0, Attachment(path({{0, 0}, {300 / c.holder_scale, 0}}))));
        PathConstraint pc = constraint({1, 2, 3}, c.position);
        pc.position_percent = false;
        pc.spacing_mode = c.mode;
        pc.spacing = c.spacing;
        rig.constraints.emplace_back(pc);
        const Solved solved = solve(rig);
        for (int k = 0; k < 3; ++k) expect_at(solved.instance.pose.world_transforms[1 + k], c.x[k], 0, 0, c.label);
    }
}

TEST(PathConstraint, MixesMoveAndTurnPartWay) {
    struct Case {
        float position_mix, rotate_mix;
        float x, y, rotation;
    };
    // The bone starts at (0, 50) turned 0; its point is (50, 0), aim 90.
    const Case cases[] = {
        {0.5f, 0.5f, 25, 25, 45},
        {0, 1, 0, 50, 90},
        {3, 3, 50, 0, 90},  // above 1 acts as 1
        {1, 0, 50, 0, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.bones.push_back(bone("b", std::nullopt, pose(0, 50), 10));
        rig.slots.push_back(slot(0, Attachment(path({{0, 0}, {100, 0}}))));
        PathConstraint pc = constraint({1}, 0.5f);
        pc.mix_position = c.position_mix;
        pc.mix_rotate = c.rotate_mix;
        pc.offset_rotation = 90;
        rig.constraints.emplace_back(pc);
        const Solved solved = solve(rig);
        expect_at(solved.instance.pose.world_transforms[1], c.x, c.y, c.rotation, std::to_string(c.position_mix));
    }
}

// A constrained bone under a turned, scaled parent gets the local pose that
// puts it on the path; its child follows.
TEST(PathConstraint, ParentedBoneWritesThroughTheInverseParent) {
    Rig rig;
    rig.bones.push_back(bone("parent", std::nullopt, pose(10, 20, 90, 2, 2), 10));
    rig.bones.push_back(bone("child", 1, pose(5, 0), 10));
    rig.bones.push_back(bone("grandchild", 2, pose(10, 0), 10));
    rig.slots.push_back(slot(0, Attachment(path({{0, 0}, {100, 0}}))));
    rig.constraints.emplace_back(constraint({2}, 0.5f));
    const Solved solved = solve(rig);
    const BonePose& local = solved.instance.pose.local_pose[2];
    EXPECT_NEAR(local.x, -10, kTol);
    EXPECT_NEAR(local.y, -20, kTol);
    EXPECT_NEAR(local.rotation, -90, kTol);
    expect_at(solved.instance.pose.world_transforms[2], 50, 0, 0, "child");
    // The grandchild, 10 along the child's x axis scaled by 2.
    expect_at(solved.instance.pose.world_transforms[3], 70, 0, 0, "grandchild");
}

// A parent without an inverse leaves its child alone, and the next bone is
// still one step further along.
TEST(PathConstraint, DegenerateParentLeavesTheBoneButCountsIt) {
    Rig rig;
    rig.bones.push_back(bone("flat", std::nullopt, pose(0, 0, 0, 0, 1), 10));
    rig.bones.push_back(bone("stuck", 1, pose(4, 5, 6), 10));
    rig.bones.push_back(bone("free", std::nullopt, pose(0, 9), 10));
    rig.slots.push_back(slot(0, Attachment(path({{0, 0}, {300, 0}}))));
    PathConstraint pc = constraint({2, 3}, 10);
    pc.position_percent = false;
    pc.spacing = 50;
    rig.constraints.emplace_back(pc);
    const Solved solved = solve(rig);
    EXPECT_EQ(solved.instance.pose.local_pose[2], pose(4, 5, 6));
    expect_at(solved.instance.pose.world_transforms[3], 60, 0, 0, "next bone");
}

// Two path constraints in one pass reuse the same lists; each gives what
// it gives alone.
TEST(PathConstraint, TwoConstraintsShareTheScratch) {
    Rig both;
    both.bones.push_back(bone("on_curve", std::nullopt, pose(0, 0), 10));
    both.bones.push_back(bone("holder2", std::nullopt, pose(7, -3, 20), 10));
    both.bones.push_back(bone("on_square", std::nullopt, pose(1, 1), 10));
    both.slots.push_back(slot(0, Attachment(path(kArch, false, true))));
    both.slots.push_back(slot(2, Attachment(path(kSquare, true))));
    both.constraints.emplace_back(constraint({1}, 0.3f, 0));
    both.constraints.emplace_back(constraint({3}, 0.6f, 1));

    Rig first = both;
    first.constraints.pop_back();
    Rig second = both;
    second.constraints.erase(second.constraints.begin());

    const Solved together = solve(both);
    EXPECT_EQ(together.instance.pose.world_transforms[1], solve(first).instance.pose.world_transforms[1]);
    EXPECT_EQ(together.instance.pose.world_transforms[3], solve(second).instance.pose.world_transforms[3]);
}

// The animated state replaces the constraint's values one by one.
TEST(PathConstraint, EffectiveValues) {
    PathConstraint c = constraint({1}, 0.5f);
    c.spacing = 3;
    PathState state;
    state.spacing = 7;
    state.position_mix = 0.25f;
    const PathValues v = effective_values(c, state);
    EXPECT_EQ(v.position, 0.5f);
    EXPECT_EQ(v.spacing, 7.0f);
    EXPECT_EQ(v.rotate_mix, 1.0f);
    EXPECT_EQ(v.position_mix, 0.25f);
    EXPECT_EQ(effective_values(c, PathState{}).spacing, 3.0f);
}

float uniform(std::mt19937_64& random, float low, float high) {
    return std::uniform_real_distribution<float>(low, high)(random);
}

// ---------------------------------------------------------------------------
// The placement's lookups against the library functions they stand for

std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

bool same_float(float a, float b) { return bits(a) == bits(b) || (std::isnan(a) && std::isnan(b)); }

// Positions as a chain's bones reach them (steps forward and back, small and
// past a lap), the edges of the fast range and random floats of every
// magnitude, each through one Lap in turn: std::fmod's bits every time.
TEST(PathConstraint, LapGivesTheRemainderOfFmod) {
    std::mt19937_64 random(27);
    const float total_cases[] = {1e-4f, 0.37f, 1.0f, 3.0f, 360.0f, 401.73f, 1234567.0f, 3.4e38f};
    for (float total : total_cases) {
        SCOPED_TRACE(testing::Message() << "total " << total);
        std::vector<float> positions = {0.0f,
                                        -0.0f,
                                        total,
                                        -total,
                                        std::nextafter(total, 0.0f),
                                        std::nextafter(total, INFINITY),
                                        2.0f * total,
                                        std::nextafter(2.0f * total, 0.0f),
                                        total * 0x1p24f,
                                        std::nextafter(total * 0x1p24f, 0.0f),
                                        std::nextafter(total * 0x1p24f, INFINITY),
                                        1e-45f,
                                        -1e-45f,
                                        INFINITY,
                                        -INFINITY,
                                        NAN,
                                        3.4e38f};
        for (const float step : {total * 0.03f, total * 0.4f, total * 0.999f, total * 1.7f, -total * 0.3f}) {
            float pos = -2.0f * total;
            for (int k = 0; k < 200; ++k) positions.push_back(pos += step);
        }
        for (int k = 0; k < 2000; ++k) {
            const float magnitude = std::ldexp(1.0f, static_cast<int>(random() % 60) - 20);
            positions.push_back(total * magnitude * uniform(random, -1.0f, 1.0f));
            positions.push_back(std::bit_cast<float>(static_cast<std::uint32_t>(random())));
        }
        Lap lap(total);
        for (const float pos : positions) {
            const float want = std::fmod(pos, total);
            const float got = lap.remainder(pos);
            ASSERT_TRUE(same_float(got, want)) << "fmod(" << pos << ", " << total << ") = " << want << ", got " << got;
        }
    }
}

// Cumulative lengths with repeats (segments of length 0) and points on them,
// between them, outside them and NaN, in order, backwards and at random:
// std::upper_bound's index every time.
TEST(PathConstraint, SegmentCursorFindsTheUpperBound) {
    std::mt19937_64 random(2727);
    const std::vector<std::vector<float>> length_cases = {
        {0.0f, 1.0f},
        {0.0f, 0.0f},
        {0.0f, 2.0f, 2.0f, 2.0f, 5.0f, 9.0f, 9.0f},
        {0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f, 4.0f},
    };
    for (const std::vector<float>& lengths : length_cases) {
        std::vector<float> points = {-1.0f, NAN, INFINITY, -INFINITY};
        for (const float l : lengths) {
            points.insert(points.end(), {l, std::nextafter(l, -INFINITY), std::nextafter(l, INFINITY)});
        }
        const float end = lengths.back();
        for (float p = -0.5f; p < end + 1.0f; p += 0.0625f) points.push_back(p);
        for (float p = end + 1.0f; p > -0.5f; p -= 0.3f) points.push_back(p);
        for (int k = 0; k < 500; ++k) points.push_back(uniform(random, -1.0f, end + 1.0f));
        SegmentCursor cursor;
        for (const float p : points) {
            const auto want =
                static_cast<std::size_t>(std::upper_bound(lengths.begin(), lengths.end(), p) - lengths.begin());
            ASSERT_EQ(cursor.find(lengths, p), want) << "p " << p << " over " << lengths.size() << " lengths";
        }
    }
}

// ---------------------------------------------------------------------------
// Deferred propagation against the eager order

// A tree of `count` bones: a chain, a random tree, a spine with side bones
// or several roots, its bones numbered in a random order so that the
// depth-first order of the cache is not the index order.
std::vector<BoneData> random_bones(std::mt19937_64& random, std::size_t count) {
    const unsigned shape = random() % 4;
    std::vector<std::optional<std::size_t>> parent(count);
    for (std::size_t i = 1; i < count; ++i) {
        switch (shape) {
            case 0: parent[i] = i - 1; break;
            case 1: parent[i] = random() % i; break;
            case 2: parent[i] = i >= 2 && random() % 3 == 0 ? i - 2 : i - 1; break;
            default:
                if (random() % 6 != 0) parent[i] = random() % i;
                break;
        }
    }
    std::vector<std::size_t> label(count);
    for (std::size_t i = 0; i < count; ++i) label[i] = i;
    std::shuffle(label.begin(), label.end(), random);
    std::vector<BoneData> bones(count);
    for (std::size_t i = 0; i < count; ++i) {
        BoneData& b = bones[label[i]];
        b.name = "b" + std::to_string(label[i]);
        if (parent[i]) b.parent = label[*parent[i]];
        b.length = uniform(random, 0, 20);
        const unsigned mode = random() % 10;
        b.inherit = mode < 7 ? InheritMode::Normal : static_cast<InheritMode>(mode - 6);
        float scale_x = uniform(random, 0.3f, 1.7f);
        if (random() % 10 == 0) scale_x = -scale_x;
        if (random() % 30 == 0) scale_x = 0;  // a parent without an inverse
        const bool sheared = random() % 3 == 0;
        b.setup = pose(uniform(random, -30, 30), uniform(random, -30, 30), uniform(random, -180, 180), scale_x,
                       uniform(random, 0.3f, 1.7f), sheared ? uniform(random, -20, 20) : 0,
                       sheared ? uniform(random, -20, 20) : 0);
    }
    return bones;
}

PathAttachment random_path(std::mt19937_64& random) {
    const bool bezier = random() % 2 == 0;
    const std::size_t count = bezier ? 3 * (2 + random() % 3) : 2 + random() % 8;
    std::vector<Vec2> points(count);
    for (Vec2& p : points) p = Vec2{uniform(random, -100, 100), uniform(random, -100, 100)};
    return path(std::move(points), random() % 2 == 0, bezier);
}

// The bones a path constraint lays out: a chain from a bone toward its root,
// mostly from the base out; every bone in index order; or a shuffled subset.
// A third of the lists have repeats mixed in.
std::vector<std::size_t> random_bone_list(std::mt19937_64& random, const std::vector<BoneData>& bones) {
    const std::size_t count = bones.size();
    std::vector<std::size_t> list;
    switch (random() % 5) {
        case 0:
        case 1: {
            for (std::size_t b = random() % count;; b = *bones[b].parent) {
                list.push_back(b);
                if (!bones[b].parent || random() % 12 == 0) break;
            }
            if (random() % 4 != 0) std::reverse(list.begin(), list.end());
            break;
        }
        case 2:
            for (std::size_t b = 0; b < count; ++b) list.push_back(b);
            break;
        default:
            for (std::size_t b = 0; b < count; ++b) {
                if (random() % 2 == 0) list.push_back(b);
            }
            std::shuffle(list.begin(), list.end(), random);
            break;
    }
    if (random() % 3 == 0) {
        for (int k = 0; k < 4; ++k) {
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(random() % (list.size() + 1)), random() % count);
        }
    }
    return list;
}

// What compilation refuses but the solver still meets: bone indices past the
// bones in the lists, and a slot past the slots.
void break_references(std::mt19937_64& random, SkeletonData& s) {
    for (Constraint& c : s.constraints) {
        auto* path = std::get_if<PathConstraint>(&c.as_variant());
        if (path == nullptr) continue;
        if (random() % 4 == 0) {
            for (int k = 0; k < 2; ++k) {
                const auto at = static_cast<std::ptrdiff_t>(random() % (path->bones.size() + 1));
                path->bones.insert(path->bones.begin() + at, s.bones.size() + random() % 3);
            }
        }
        if (random() % 10 == 0) path->path_slot = s.slots.size();
    }
}

std::vector<Constraint> random_constraints(std::mt19937_64& random, const std::vector<BoneData>& bones,
                                           std::size_t slots) {
    const std::size_t count = bones.size();
    std::vector<Constraint> constraints;
    const std::size_t kinds = 1 + random() % 6;
    for (std::size_t k = 0; k < kinds; ++k) {
        const unsigned kind = random() % 8;
        if (kind < 4) {
            PathConstraint c = constraint(random_bone_list(random, bones), uniform(random, -1, 2), random() % slots);
            c.name = "path" + std::to_string(k);
            c.position_percent = random() % 2 == 0;
            if (!c.position_percent) c.position *= 50;
            c.spacing_mode = static_cast<PathSpacingMode>(random() % 3);
            c.spacing = c.spacing_mode == PathSpacingMode::Percent ? uniform(random, -0.1f, 0.3f)
                                                                    : uniform(random, -5, 20);
            c.mix_position = random() % 3 == 0 ? uniform(random, -0.5f, 1.5f) : 1;
            c.mix_rotate = random() % 3 == 0 ? uniform(random, -0.5f, 1.5f) : 1;
            c.offset_rotation = random() % 2 == 0 ? uniform(random, -90, 90) : 0;
            constraints.emplace_back(std::move(c));
        } else if (kind < 6) {
            std::size_t b = random() % count;
            std::vector<std::size_t> list{b};
            if (random() % 2 == 0 && bones[b].parent) list = {*bones[b].parent, b};
            IkConstraint c = test::ik(list, random() % count, uniform(random, 0, 1.2f), random() % 2 == 0);
            c.name = "ik" + std::to_string(k);
            c.softness = random() % 3 == 0 ? uniform(random, 0, 10) : 0;
            c.stretch = random() % 3 == 0;
            c.compress = random() % 3 == 0;
            c.uniform = random() % 2 == 0;
            constraints.emplace_back(std::move(c));
        } else if (kind < 7) {
            std::vector<std::size_t> targets;
            for (std::size_t t = 1 + random() % 4; t > 0; --t) targets.push_back(random() % count);
            TransformConstraint c = test::transform(random() % count, targets, "transform" + std::to_string(k));
            c.rotate_mix = uniform(random, -0.5f, 1.5f);
            c.translate_mix = uniform(random, -0.5f, 1.5f);
            c.scale_mix = uniform(random, -0.5f, 1.5f);
            c.shear_mix = uniform(random, -0.5f, 1.5f);
            c.translate_x_to_rotate = random() % 4 == 0 ? uniform(random, -2, 2) : 0;
            c.offset_rotation = uniform(random, -45, 45);
            c.offset_x = uniform(random, -10, 10);
            c.offset_y = uniform(random, -10, 10);
            c.local = random() % 2 == 0;
            c.relative = random() % 2 == 0;
            constraints.emplace_back(std::move(c));
        } else {
            PhysicsConstraint c = std::get<PhysicsConstraint>(
                test::one_of_each_kind(random() % count, 0, 0)[3].as_variant());
            c.name = "physics" + std::to_string(k);
            c.rotate_mix = 1;
            c.translate_mix = 1;
            constraints.emplace_back(std::move(c));
        }
    }
    return constraints;
}

// The pass as it dispatches, with the path constraints propagated eagerly:
// each placed bone and everything below it right after placing it.
void eager_pass(ConstraintContext& context) {
    std::size_t physics_body = 0;
    for (std::size_t i = 0; i < context.skeleton.constraints.size(); ++i) {
        const ConstraintVariant& constraint = context.skeleton.constraints[i].as_variant();
        if (const auto* ik = std::get_if<IkConstraint>(&constraint)) {
            if (context.is_active(i)) solve_ik(context, i, *ik);
        } else if (const auto* transform = std::get_if<TransformConstraint>(&constraint)) {
            if (context.is_active(i)) solve_transform(context, i, *transform);
        } else if (const auto* path = std::get_if<PathConstraint>(&constraint)) {
            if (context.is_active(i)) solve_path(context, i, *path, PathPropagation::Eager);
        } else if (const auto* physics = std::get_if<PhysicsConstraint>(&constraint)) {
            step_physics(context, i, *physics, physics_body);
            ++physics_body;
        }
    }
}

// Random rigs with one to six constraints of every kind in random order,
// bone targets, every inherit mode and bone lists in any order, with
// repeats and indices past the bones: after the pass every world transform
// and local pose is bit for bit what the eager order leaves, frame after
// frame.
TEST(PathConstraint, DeferredPropagationGivesTheEagerOrdersTransforms) {
    std::mt19937_64 random(2712);
    int changed = 0;
    constexpr int kRigs = 1500;
    for (int rig = 0; rig < kRigs; ++rig) {
        SCOPED_TRACE(testing::Message() << "rig " << rig);
        SkeletonData s;
        s.name = "random";
        s.bones = random_bones(random, 1 + random() % 40);
        const std::size_t slots = 1 + random() % 3;
        for (std::size_t k = 0; k < slots; ++k) s.slots.push_back(slot(random() % s.bones.size(), random_path(random)));
        s.constraints = random_constraints(random, s.bones, slots);
        s = test::compiled(std::move(s));
        break_references(random, s);

        SkeletonInstance instance(s);
        Pose deferred = instance.pose;
        Pose eager = instance.pose;
        ConstraintScratch deferred_scratch;
        ConstraintScratch eager_scratch;
        const PhysicsHost physics{};
        for (int frame = 0; frame < 3; ++frame) {
            std::vector<BonePose> local = deferred.local_pose;
            for (BonePose& p : local) {
                p.rotation += uniform(random, -20, 20);
                p.x += uniform(random, -3, 3);
            }
            std::vector<std::optional<BoneTarget>> targets(random() % 3 == 0 ? random() % (s.bones.size() + 1) : 0);
            for (auto& target : targets) {
                if (random() % 3 != 0) continue;
                target = BoneTarget{uniform(random, -50, 50), uniform(random, -50, 50), uniform(random, -180, 180),
                                    static_cast<std::uint32_t>(1 + random() % 3)};
            }
            for (Pose* p : {&deferred, &eager}) {
                p->local_pose = local;
                p->bone_targets = targets;
                compute_world_transforms(s, *p, instance.caches.has_no_scale_child);
            }
            const std::vector<WorldTransform> before = deferred.world_transforms;

            apply_world_constraints(s, deferred, instance.caches.descendant_ranges, instance.caches.descendant_order,
                                    deferred_scratch, physics, 1.0f / 60.0f);
            ConstraintContext context = constraint_context(s, eager, instance.caches.descendant_ranges,
                                                           instance.caches.descendant_order, eager_scratch, physics,
                                                           1.0f / 60.0f);
            eager_pass(context);

            ASSERT_EQ(deferred.world_transforms.size(), eager.world_transforms.size());
            for (std::size_t i = 0; i < eager.world_transforms.size(); ++i) {
                const WorldTransform& a = deferred.world_transforms[i];
                const WorldTransform& b = eager.world_transforms[i];
                const float fa[] = {a.a, a.b, a.c, a.d, a.x, a.y};
                const float fb[] = {b.a, b.b, b.c, b.d, b.x, b.y};
                for (int k = 0; k < 6; ++k) {
                    if (std::isnan(fa[k]) && std::isnan(fb[k])) continue;
                    ASSERT_EQ(bits(fa[k]), bits(fb[k])) << "frame " << frame << " bone " << i << " field " << k;
                }
            }
            ASSERT_EQ(deferred.local_pose, eager.local_pose) << "frame " << frame;
            if (frame == 0 && deferred.world_transforms != before) ++changed;
        }
    }
    // The rigs do move bones: the comparison is not between untouched lists.
    EXPECT_GT(changed, kRigs * 3 / 4);
}

}  // namespace
}  // namespace kelmo
