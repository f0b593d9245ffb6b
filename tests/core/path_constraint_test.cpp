// The path constraint: polylines and Bezier paths, open and closed, the three
// spacing modes, percent and fixed positions, mixes, parented and degenerate
// bones, and the shared scratch lists.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "constraints/path.hpp"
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

}  // namespace
}  // namespace kelmo
