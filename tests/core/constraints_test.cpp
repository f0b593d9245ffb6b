// The constraint pass: order and skips, one- and two-bone IK, and the
// transform constraint in its local and world modes.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "skeleton/compiler.hpp"
#include "rig.hpp"
#include "runtime/runtime.hpp"

namespace kelmo {
namespace {

using namespace test;

// Tolerance for angles in degrees, the unit in which local rotations are stored here.
constexpr float kAngleTol = 1e-4f;
// Tolerance for positions, shears and entries of the world matrix.
constexpr float kTol = 1e-5f;

// Sets local poses, then recomputes the world transforms, which runs the pass.
void solve(const SkeletonData& s, SkeletonInstance& instance,
           const std::vector<std::pair<std::size_t, BonePose>>& poses = {}) {
    instance.pose.reset_to_setup_pose(s);
    for (const auto& [b, p] : poses) instance.pose.local_pose[b] = p;
    instance.update_world_transforms_with_dt(s, 0.0f);
}

// Compares a local pose field by field. The rotation is not wrapped, so 190 and -170 count as
// different although they point the same way; some cases rely on this to pin which way round a
// bone turned. Scales are compared to within a few float steps, not with kTol.
void expect_pose(const BonePose& got, const BonePose& want, float angle_tol, const std::string& label) {
    EXPECT_NEAR(got.x, want.x, kTol) << label;
    EXPECT_NEAR(got.y, want.y, kTol) << label;
    EXPECT_NEAR(got.rotation, want.rotation, angle_tol) << label;
    EXPECT_FLOAT_EQ(got.scale_x, want.scale_x) << label;
    EXPECT_FLOAT_EQ(got.scale_y, want.scale_y) << label;
    EXPECT_NEAR(got.shear_x, want.shear_x, kTol) << label;
    EXPECT_NEAR(got.shear_y, want.shear_y, kTol) << label;
}

// Compares the six numbers of a world transform. The bone's x axis is the column (a, c) and its y
// axis the column (b, d), so a quarter turn reads a = 0, b = -1, c = 1, d = 0.
void expect_world(const WorldTransform& got, const WorldTransform& want, const std::string& label) {
    EXPECT_NEAR(got.a, want.a, kTol) << label;
    EXPECT_NEAR(got.b, want.b, kTol) << label;
    EXPECT_NEAR(got.c, want.c, kTol) << label;
    EXPECT_NEAR(got.d, want.d, kTol) << label;
    EXPECT_NEAR(got.x, want.x, kTol) << label;
    EXPECT_NEAR(got.y, want.y, kTol) << label;
}

// ---------------------------------------------------------------------------
// The pass

TEST(ConstraintPass, SlidersAloneChangeNothing) {
    Animation empty;
    empty.name = "empty";
    empty.duration = 1;
    SliderConstraint slider;
    slider.name = "slider";
    slider.value = 0.5f;
    slider.mix = 1;
    const std::vector<BoneData> bones = {bone("root", std::nullopt, pose(3, 4, 30), 10),
                                         bone("arm", 0, pose(10, 0, 45, 2), 10)};
    const SkeletonData with = compiled(bones, {Constraint(slider)}, {}, {empty});
    const SkeletonData without = compiled(bones, {}, {}, {empty});
    SkeletonInstance a(with);
    SkeletonInstance b(without);
    solve(with, a);
    solve(without, b);
    EXPECT_EQ(a.pose.local_pose, b.pose.local_pose);
    EXPECT_EQ(a.pose.world_transforms, b.pose.world_transforms);
}

// The IK aims at the target's world position as an earlier constraint left it.
TEST(ConstraintPass, RunsInDataOrder) {
    TransformConstraint move = transform(2, {1});
    move.local = true;
    move.translate_mix = 1;
    const std::vector<BoneData> bones = {bone("arm", std::nullopt, pose(0, 0), 10),
                                         bone("target", std::nullopt, pose(20, 0)),
                                         bone("source", std::nullopt, pose(0, 20))};
    PathConstraint path;
    path.name = "path";
    path.bones = {0};
    PhysicsConstraint physics;
    physics.name = "physics";
    SlotData slot;
    slot.name = "slot";

    struct Case {
        const char* name;
        std::vector<Constraint> constraints;
        float arm_rotation;
    };
    const std::vector<Case> cases = {
        {"transform first", {Constraint(move), Constraint(ik({0}, 1))}, 90},
        {"ik first", {Constraint(ik({0}, 1)), Constraint(move)}, 0},
        {"path and physics in between are not solved yet",
         {Constraint(move), Constraint(path), Constraint(physics), Constraint(ik({0}, 1))},
         90},
    };
    for (const Case& c : cases) {
        SkeletonData s;
        s.name = "rig";
        s.bones = bones;
        s.slots = {slot};
        s.constraints = c.constraints;
        ASSERT_TRUE(compile_skeleton(s).ok()) << c.name;
        SkeletonInstance instance(s);
        solve(s, instance);
        EXPECT_NEAR(instance.pose.local_pose[0].rotation, c.arm_rotation, kAngleTol) << c.name;
        expect_pose(instance.pose.local_pose[1], pose(0, 20), kAngleTol, c.name);
        expect_world(instance.pose.world_transforms[1], WorldTransform{1, 0, 0, 1, 0, 20}, c.name);
    }
}

TEST(ConstraintPass, LaterTransformOfTheSameBoneWins) {
    TransformConstraint first = transform(1, {0});
    first.local = true;
    first.rotate_mix = 1;
    TransformConstraint second = transform(2, {0});
    second.local = true;
    second.rotate_mix = 1;
    const SkeletonData s = compiled({bone("target", std::nullopt, pose(0, 0)), bone("a", std::nullopt, pose(0, 0, 10)),
                                     bone("b", std::nullopt, pose(0, 0, 20))},
                                    {Constraint(first), Constraint(second)});
    SkeletonInstance instance(s);
    solve(s, instance);
    EXPECT_NEAR(instance.pose.local_pose[0].rotation, 20, kAngleTol);
}

// ---------------------------------------------------------------------------
// One-bone IK: bone 0 at the origin, target bone 1 a root at the target point.

TEST(IkOneBone, AimsScalesAndMixes) {
    struct Case {
        const char* name;
        float length;
        BonePose setup;
        float tx, ty;
        float mix;
        bool compress, stretch, uniform;
        BonePose want;
    };
    const std::vector<Case> cases = {
        {"turns to the target", 10, pose(0, 0), 0, 20, 1, false, false, false, pose(0, 0, 90)},
        {"half mix", 10, pose(0, 0), 0, 20, 0.5f, false, false, false, pose(0, 0, 45)},
        {"a mix of 3 acts as 1", 10, pose(0, 0), 0, 20, 3, false, false, false, pose(0, 0, 90)},
        {"the short way round", 10, pose(0, 0, 170), -19.696156f, -3.4729636f, 1, false, false, false,
         pose(0, 0, 190)},
        {"stretch at twice the length", 10, pose(0, 0), 0, 20, 1, false, true, false, pose(0, 0, 90, 2)},
        {"stretch at half mix", 10, pose(0, 0), 0, 20, 0.5f, false, true, false, pose(0, 0, 45, 1.5f)},
        {"stretch capped at 4", 10, pose(0, 0), 0, 100, 1, false, true, false, pose(0, 0, 90, 4)},
        {"uniform stretch", 10, pose(0, 0), 0, 20, 1, false, true, true, pose(0, 0, 90, 2, 2)},
        {"stretch leaves a near target alone", 10, pose(0, 0), 0, 5, 1, false, true, false, pose(0, 0, 90)},
        {"stretch by the world length", 10, pose(0, 0, 0, 2), 0, 40, 1, false, true, false, pose(0, 0, 90, 4)},
        {"a length below 1 counts as 1", 0.5f, pose(0, 0), 0, 2, 1, false, true, false, pose(0, 0, 90, 2)},
        {"compress", 10, pose(0, 0), 5, 0, 1, true, false, false, pose(0, 0, 0, 0.5f)},
        {"compress at half mix", 10, pose(0, 0), 5, 0, 0.5f, true, false, false, pose(0, 0, 0, 0.75f)},
        {"compress floored at 0.1", 10, pose(0, 0), 0.5f, 0, 1, true, false, false, pose(0, 0, 0, 0.1f)},
        {"compress leaves a far target alone", 10, pose(0, 0), 20, 0, 1, true, false, false, pose(0, 0)},
        {"target on the origin: not even scaling", 10, pose(0, 0, 30), 0.002f, 0.002f, 1, true, true, true,
         pose(0, 0, 30)},
    };
    for (const Case& c : cases) {
        IkConstraint k = ik({0}, 1, c.mix);
        k.compress = c.compress;
        k.stretch = c.stretch;
        k.uniform = c.uniform;
        const SkeletonData s =
            compiled({bone("arm", std::nullopt, c.setup, c.length), bone("target", std::nullopt, pose(c.tx, c.ty))},
                     {Constraint(k)});
        SkeletonInstance instance(s);
        solve(s, instance);
        expect_pose(instance.pose.local_pose[0], c.want, 1e-3f, c.name);
    }
}

TEST(IkOneBone, AimIsRelativeToTheParentAndTheResultPropagates) {
    const SkeletonData s = compiled({bone("root", std::nullopt, pose(0, 0, 30)), bone("arm", 0, pose(0, 0), 10),
                                     bone("hand", 1, pose(10, 0)), bone("target", std::nullopt, pose(0, 20))},
                                    {Constraint(ik({1}, 3))});
    SkeletonInstance instance(s);
    solve(s, instance);
    EXPECT_NEAR(instance.pose.local_pose[1].rotation, 60, kAngleTol);
    EXPECT_NEAR(instance.pose.world_transforms[2].x, 0, kTol);
    EXPECT_NEAR(instance.pose.world_transforms[2].y, 10, kTol);
}

TEST(IkOneBone, AnimatedStateReplacesTheConstraintValuesButNotUniform) {
    IkConstraint k = ik({0}, 1, 0);
    k.uniform = true;
    const SkeletonData s =
        compiled({bone("arm", std::nullopt, pose(0, 0), 10), bone("target", std::nullopt, pose(0, 20))},
                 {Constraint(k)});
    SkeletonInstance instance(s);
    instance.pose.reset_to_setup_pose(s);
    instance.pose.ik_states[0] = IkState{1, 0, true, false, true};
    instance.update_world_transforms_with_dt(s, 0.0f);
    expect_pose(instance.pose.local_pose[0], pose(0, 0, 90, 2, 2), kAngleTol, "state");
}

TEST(IkOneBone, HostMixOverrideActs) {
    const SkeletonData s =
        compiled({bone("arm", std::nullopt, pose(0, 0), 10), bone("target", std::nullopt, pose(0, 20))},
                 {Constraint(ik({0}, 1, 1))});
    SkeletonInstance instance(s);
    ASSERT_TRUE(instance.set_constraint_mix(s, 0, 0.5f).ok());
    instance.refresh_pose(s);
    EXPECT_NEAR(instance.pose.local_pose[0].rotation, 45, kAngleTol);
}

TEST(Ik, SkippedConstraintsChangeNothing) {
    using Edit = std::function<void(SkeletonData&, SkeletonInstance&)>;
    struct Case {
        const char* name;
        Edit edit;
    };
    const auto constraint = [](SkeletonData& s) -> IkConstraint& { return std::get<IkConstraint>(s.constraints[0]); };
    const std::vector<Case> cases = {
        {"disabled", [&](SkeletonData& s, SkeletonInstance&) { constraint(s).enabled = false; }},
        {"mix 0.0001", [&](SkeletonData& s, SkeletonInstance&) { constraint(s).mix = 0.0001f; }},
        {"negative mix", [&](SkeletonData& s, SkeletonInstance&) { constraint(s).mix = -1; }},
        {"inactive", [&](SkeletonData& s, SkeletonInstance& i) { i.pose.set_skin(s, std::nullopt); }},
        {"animated mix 0.0001",
         [&](SkeletonData&, SkeletonInstance& i) { i.pose.ik_states[0] = IkState{0.0001f, 0, true, true, true}; }},
        {"target out of range", [&](SkeletonData& s, SkeletonInstance&) { constraint(s).target_bone = 9; }},
        {"bone out of range", [&](SkeletonData& s, SkeletonInstance&) { constraint(s).bones = {0, 9}; }},
        {"no bones", [&](SkeletonData& s, SkeletonInstance&) { constraint(s).bones = {}; }},
        {"three bones", [&](SkeletonData& s, SkeletonInstance&) { constraint(s).bones = {0, 1, 1}; }},
    };
    Skin skin;
    skin.name = "skin";
    skin.constraints = {0};
    for (const Case& c : cases) {
        IkConstraint k = ik({0}, 2, 1);
        k.stretch = true;
        SkeletonData s = compiled({bone("arm", std::nullopt, pose(0, 0, 5), 10), bone("hand", 0, pose(10, 0), 10),
                                   bone("target", std::nullopt, pose(0, 30))},
                                  {Constraint(k)}, {skin});
        SkeletonInstance instance(s);
        instance.pose.reset_to_setup_pose(s);
        c.edit(s, instance);
        instance.update_world_transforms_with_dt(s, 0.0f);
        EXPECT_EQ(instance.pose.local_pose[0], s.bones[0].setup) << c.name;
        EXPECT_EQ(instance.pose.local_pose[1], s.bones[1].setup) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Two-bone IK: parent at the origin (length 10), child at (10, 0).

TEST(IkTwoBone, BendsSoftensStretchesAndCompresses) {
    struct Case {
        const char* name;
        float child_length;
        float tx, ty;
        bool bend_positive;
        float softness;
        bool compress, stretch;
        float mix;
        float parent_rotation, child_rotation, parent_scale;
    };
    const std::vector<Case> cases = {
        {"bend positive", 10, 10, 10, true, 0, false, false, 1, 0, 90, 1},
        {"bend negative", 10, 10, 10, false, 0, false, false, 1, 90, -90, 1},
        {"half mix", 10, 10, 10, false, 0, false, false, 0.5f, 45, -45, 1},
        {"beyond reach: just short of straight", 10, 30, 0, true, 0, false, false, 1, -1.8118616f, 3.6238403f, 1},
        {"stretch", 10, 30, 0, true, 0, false, true, 1, -1.8118616f, 3.6238403f, 1.5f},
        {"stretch at half mix", 10, 30, 0, true, 0, false, true, 0.5f, -0.9059308f, 1.8119202f, 1.25f},
        {"stretch needs the target beyond the sum", 10, 19.5f, 0, true, 0, false, true, 1, -12.838562f, 25.677139f,
         1},
        {"softness before the knee", 10, 17, 0, true, 2, false, false, 1, -31.78833f, 63.576668f, 1},
        {"softness past the knee", 10, 19, 0, true, 2, false, false, 1, -20.090797f, 40.18158f, 1},
        {"softness never passes reach", 10, 1000, 0, true, 2, false, false, 1, -1.8118616f, 3.6238403f, 1},
        {"compress", 5, 2, 0, true, 0, true, false, 1, -2.5587969f, 177.43616f, 0.39920157f},
        {"no compress when the difference is not above 1", 10.5f, 0.2f, 0, true, 0, true, false, 1, -168.35069f,
         179.43802f, 1},
    };
    for (const Case& c : cases) {
        IkConstraint k = ik({0, 1}, 2, c.mix, c.bend_positive);
        k.softness = c.softness;
        k.compress = c.compress;
        k.stretch = c.stretch;
        const SkeletonData s = compiled({bone("upper", std::nullopt, pose(0, 0), 10),
                                         bone("lower", 0, pose(10, 0), c.child_length),
                                         bone("target", std::nullopt, pose(c.tx, c.ty))},
                                        {Constraint(k)});
        SkeletonInstance instance(s);
        solve(s, instance);
        EXPECT_NEAR(instance.pose.local_pose[0].rotation, c.parent_rotation, 1e-3f) << c.name;
        EXPECT_NEAR(instance.pose.local_pose[1].rotation, c.child_rotation, 1e-3f) << c.name;
        EXPECT_FLOAT_EQ(instance.pose.local_pose[0].scale_x, c.parent_scale) << c.name;
        EXPECT_FLOAT_EQ(instance.pose.local_pose[0].scale_y, 1) << c.name;
        EXPECT_FLOAT_EQ(instance.pose.local_pose[1].scale_x, 1) << c.name;
    }
}

TEST(IkTwoBone, ReachesTheTargetAndPropagatesToTheChild) {
    const SkeletonData s =
        compiled({bone("upper", std::nullopt, pose(0, 0), 10), bone("lower", 0, pose(10, 0), 10),
                  bone("tip", 1, pose(10, 0)), bone("target", std::nullopt, pose(10, 10))},
                 {Constraint(ik({0, 1}, 3))});
    SkeletonInstance instance(s);
    solve(s, instance);
    EXPECT_NEAR(instance.pose.world_transforms[2].x, 10, 1e-4f);
    EXPECT_NEAR(instance.pose.world_transforms[2].y, 10, 1e-4f);
}

TEST(IkTwoBone, GrandparentGivesTheBaseAngleAndAMirrorFlipsTheBend) {
    struct Case {
        const char* name;
        BonePose grandparent;
        float parent_rotation, child_rotation;
    };
    const std::vector<Case> cases = {
        {"turned grandparent", pose(0, 0, 90), -90, 90},
        {"mirrored grandparent", pose(0, 0, 0, -1), -90, -90},
    };
    for (const Case& c : cases) {
        const SkeletonData s = compiled({bone("root", std::nullopt, c.grandparent), bone("upper", 0, pose(0, 0), 10),
                                         bone("lower", 1, pose(10, 0), 10), bone("target", std::nullopt, pose(10, 10))},
                                        {Constraint(ik({1, 2}, 3))});
        SkeletonInstance instance(s);
        solve(s, instance);
        EXPECT_NEAR(instance.pose.local_pose[1].rotation, c.parent_rotation, kAngleTol) << c.name;
        EXPECT_NEAR(instance.pose.local_pose[2].rotation, c.child_rotation, kAngleTol) << c.name;
    }
}

TEST(IkTwoBone, StretchReachesANoScaleChildDirectlyAndOthersThroughTheParent) {
    struct Case {
        InheritMode inherit;
        bool uniform;
        BonePose child;
    };
    const std::vector<Case> cases = {
        {InheritMode::NoScale, false, pose(10, 0, 3.6238403f, 1.5f, 1)},
        {InheritMode::NoScale, true, pose(10, 0, 3.6238403f, 1.5f, 1.5f)},
        {InheritMode::Normal, true, pose(10, 0, 3.6238403f, 1, 1)},
    };
    for (const Case& c : cases) {
        IkConstraint k = ik({0, 1}, 2);
        k.stretch = true;
        k.uniform = c.uniform;
        const SkeletonData s = compiled({bone("upper", std::nullopt, pose(0, 0), 10),
                                         bone("lower", 0, pose(10, 0), 10, c.inherit),
                                         bone("target", std::nullopt, pose(30, 0))},
                                        {Constraint(k)});
        SkeletonInstance instance(s);
        solve(s, instance);
        const std::string label = "inherit " + std::to_string(static_cast<int>(c.inherit));
        expect_pose(instance.pose.local_pose[1], c.child, 1e-3f, label);
        EXPECT_FLOAT_EQ(instance.pose.local_pose[0].scale_y, c.uniform ? 1.5f : 1.0f) << label;
        // Either way the child's world x axis is 1.5 long.
        const WorldTransform& w = instance.pose.world_transforms[1];
        EXPECT_NEAR(std::sqrt(w.a * w.a + w.c * w.c), 1.5f, 1e-4f) << label;
    }
}

// A chain whose shorter side is almost zero long (a child scaled to 0 to
// hide it) is held at its reach: the parent turns toward the target as it
// does just above the threshold, with no jump where the limits cross.
TEST(IkTwoBone, ChainTooShortOnOneSideIsHeldAtItsReach) {
    const auto parent_angle = [](float child_scale) {
        const SkeletonData s = compiled({bone("upper", std::nullopt, pose(0, 0), 10),
                                         bone("lower", 0, pose(10, 0, 0, child_scale), 10),
                                         bone("target", std::nullopt, pose(0, 10))},
                                        {Constraint(ik({0, 1}, 2))});
        SkeletonInstance instance(s);
        solve(s, instance);
        const WorldTransform& w = instance.pose.world_transforms[0];
        return atan2_f32(w.c, w.a) * 57.29578f;
    };
    // 0.0011 still has a solution between the limits; 0.0009 and 0 do not.
    float previous = parent_angle(0.0011f);
    EXPECT_NEAR(previous, 90.0f, 0.1f);
    for (const float scale : {0.0009f, 0.0f}) {
        SCOPED_TRACE(scale);
        const float angle = parent_angle(scale);
        EXPECT_NEAR(angle, 90.0f, 0.1f);
        EXPECT_NEAR(angle, previous, 0.1f);
        EXPECT_GE(angle, previous) << "turns on toward the target";
        previous = angle;
    }
}

// A chain of no numbers (a NaN child scale) stays as it is.
TEST(IkTwoBone, ChainWithoutASolutionStaysUnchanged) {
    const SkeletonData s = compiled({bone("upper", std::nullopt, pose(0, 0), 10),
                                     bone("lower", 0, pose(10, 0), 10),
                                     bone("target", std::nullopt, pose(5, 5))},
                                    {Constraint(ik({0, 1}, 2))});
    SkeletonInstance instance(s);
    solve(s, instance, {{1, pose(10, 0, 0, kNaN)}});
    EXPECT_EQ(instance.pose.local_pose[0], s.bones[0].setup);
    EXPECT_EQ(instance.pose.local_pose[1].rotation, s.bones[1].setup.rotation);
}

// ---------------------------------------------------------------------------
// Transform constraint, local modes: source bone 0, targets 1 and 2 (roots),
// bone 3 a child of target 1.

struct LocalCase {
    const char* name;
    bool relative;
    float rotate, translate, scale, shear;
    // Degrees of rotation added to the target for each unit by which the source's x differs from
    // its setup x.
    float x_to_rotate;
    BonePose source;  // the setup is pose(10, 5, 30, 2, 3, 4, 6)
    BonePose target;  // both targets start here
    BonePose want;
    // Clears the offsets that the test otherwise sets, for rows where they would hide the value
    // being checked.
    bool zero_offsets = false;
};

TEST(TransformLocal, ModesAndCoupling) {
    const BonePose setup = pose(10, 5, 30, 2, 3, 4, 6);
    const BonePose t0 = pose(1, 2, 10, 1, 1, 1, 2);
    const std::vector<LocalCase> cases = {
        {"no mix, no coupling", false, 0, 0, 0, 0, 0, pose(20, 5, 50, 4, 5, 6, 7), t0, t0},
        {"coupling alone", false, 0, 0, 0, 0, 2, pose(20, 5, 50, 4, 5, 6, 7), t0, pose(1, 2, 30, 1, 1, 1, 2)},
        {"coupling alone, relative", true, 0, 0, 0, 0, 2, pose(20, 5, 50, 4, 5, 6, 7), t0,
         pose(1, 2, 30, 1, 1, 1, 2)},
        {"absolute, full", false, 1, 1, 1, 1, 0, pose(20, 7, 50, 4, 5, 6, 9), t0, pose(23, 11, 55, 4.5f, 5.25f, 1, 8)},
        {"absolute, half", false, 0.5f, 0.5f, 0.5f, 0.5f, 0, pose(20, 7, 50, 4, 5, 6, 9), t0,
         pose(12, 6.5f, 32.5f, 2.75f, 3.125f, 1, 5)},
        {"absolute, the short way round", false, 1, 0, 0, 0, 0, pose(10, 5, 170, 2, 3, 4, 6),
         pose(1, 2, -170, 1, 1, 1, 2), pose(1, 2, -190, 1, 1, 1, 2), true},
        {"relative at the setup pose", true, 1, 1, 1, 1, 0, setup, t0, t0, true},
        {"relative, full", true, 1, 1, 1, 1, 0, pose(20, 7, 50, 4, 5, 6, 9), t0, pose(14, 8, 35, 3.5f, 3.25f, 3, 4)},
        {"relative, negative mix", true, 0, -1, 0, 0, 0, pose(20, 7, 50, 4, 5, 6, 9), t0,
         pose(-12, -4, 10, 1, 1, 1, 2)},
    };
    for (const LocalCase& c : cases) {
        TransformConstraint t = transform(0, {1, 2});
        t.local = true;
        t.relative = c.relative;
        t.rotate_mix = c.rotate;
        t.translate_mix = c.translate;
        t.scale_mix = c.scale;
        t.shear_mix = c.shear;
        t.translate_x_to_rotate = c.x_to_rotate;
        t.offset_rotation = 5;
        t.offset_x = 3;
        t.offset_y = 4;
        t.offset_scale_x = 0.5f;
        t.offset_scale_y = 0.25f;
        t.offset_shear_y = -1;
        if (c.zero_offsets) {
            t.offset_rotation = t.offset_x = t.offset_y = t.offset_scale_x = t.offset_scale_y = t.offset_shear_y = 0;
        }
        const SkeletonData s = compiled({bone("source", std::nullopt, setup), bone("a", std::nullopt, t0),
                                         bone("b", std::nullopt, t0), bone("child", 1, pose(10, 0))},
                                        {Constraint(t)});
        SkeletonInstance instance(s);
        solve(s, instance, {{0, c.source}, {1, c.target}, {2, c.target}});
        expect_pose(instance.pose.local_pose[1], c.want, kAngleTol, std::string(c.name) + " first");
        expect_pose(instance.pose.local_pose[2], c.want, kAngleTol, std::string(c.name) + " second");
        expect_pose(instance.pose.local_pose[0], c.source, 0, std::string(c.name) + " source");
        // The child follows its changed parent.
        const WorldTransform& p = instance.pose.world_transforms[1];
        const WorldTransform& ch = instance.pose.world_transforms[3];
        EXPECT_NEAR(ch.x, p.a * 10 + p.x, 1e-4f) << c.name;
        EXPECT_NEAR(ch.y, p.c * 10 + p.y, 1e-4f) << c.name;
    }
}

TEST(TransformLocal, ATargetListedTwiceIsProcessedTwice) {
    TransformConstraint t = transform(0, {1, 1});
    t.local = true;
    t.relative = true;
    t.translate_mix = 1;
    const SkeletonData s =
        compiled({bone("source", std::nullopt, pose(0, 0)), bone("target", std::nullopt, pose(1, 0))}, {Constraint(t)});
    SkeletonInstance instance(s);
    solve(s, instance, {{0, pose(10, 0)}});
    EXPECT_FLOAT_EQ(instance.pose.local_pose[1].x, 21);
}

TEST(Transform, SkipsAndMixes) {
    using Edit = std::function<void(SkeletonData&, SkeletonInstance&)>;
    struct Case {
        const char* name;
        Edit edit;
        float want_x;
    };
    const auto constraint = [](SkeletonData& s) -> TransformConstraint& {
        return std::get<TransformConstraint>(s.constraints[0]);
    };
    const std::vector<Case> cases = {
        {"as set up", [](SkeletonData&, SkeletonInstance&) {}, 10},
        {"inactive", [](SkeletonData& s, SkeletonInstance& i) { i.pose.set_skin(s, std::nullopt); }, 0},
        {"source out of range", [&](SkeletonData& s, SkeletonInstance&) { constraint(s).source_bone = 9; }, 0},
        {"a target out of range is skipped", [&](SkeletonData& s, SkeletonInstance&) {
             constraint(s).target_bones = {9, 1};
         }, 10},
        {"mix 0.0001 is off", [&](SkeletonData& s, SkeletonInstance&) { constraint(s).translate_mix = 0.0001f; }, 0},
        {"mix -0.0001 is off", [&](SkeletonData& s, SkeletonInstance&) { constraint(s).translate_mix = -0.0001f; }, 0},
        {"coupling 1e-5 is off",
         [&](SkeletonData& s, SkeletonInstance&) {
             constraint(s).translate_mix = 0;
             constraint(s).translate_x_to_rotate = 1e-5f;
         },
         0},
        {"a mix above 1 is not clamped",
         [&](SkeletonData& s, SkeletonInstance&) { constraint(s).translate_mix = 2; }, 20},
        {"animated mixes replace the constraint's",
         [](SkeletonData&, SkeletonInstance& i) { i.pose.transform_states[0] = TransformState{0, 0.5f, 0, 0}; }, 5},
    };
    Skin skin;
    skin.name = "skin";
    skin.constraints = {0};
    for (const Case& c : cases) {
        TransformConstraint t = transform(0, {1});
        t.local = true;
        t.translate_mix = 1;
        SkeletonData s = compiled({bone("source", std::nullopt, pose(10, 0)), bone("target", std::nullopt, pose(0, 0))},
                                  {Constraint(t)}, {skin});
        SkeletonInstance instance(s);
        instance.pose.reset_to_setup_pose(s);
        c.edit(s, instance);
        instance.update_world_transforms_with_dt(s, 0.0f);
        EXPECT_FLOAT_EQ(instance.pose.local_pose[1].x, c.want_x) << c.name;
        EXPECT_EQ(instance.pose.local_pose[1].rotation, 0) << c.name;
    }
}

// ---------------------------------------------------------------------------
// Transform constraint, world modes: source bone 0, target bone 1 (a root at
// (1, 2) with the identity axes), bone 2 a child of the target at (10, 0).

TEST(TransformWorld, ModesWriteTheWorldTransformOnly) {
    struct Case {
        const char* name;
        bool relative;
        float rotate, translate, scale, shear;
        float x_to_rotate;
        float offset_rotation, offset_x, offset_y, offset_shear_y;
        BonePose source;  // the setup is pose(5, 0)
        WorldTransform want;
    };
    const float c30 = 0.8660254f;
    const std::vector<Case> cases = {
        {"absolute rotation", false, 1, 0, 0, 0, 0, 0, 0, 0, 0, pose(5, 0, 90), {0, -1, 1, 0, 1, 2}},
        {"absolute rotation with offset", false, 1, 0, 0, 0, 0, 30, 0, 0, 0, pose(5, 0), {c30, -0.5f, 0.5f, c30, 1, 2}},
        {"mirrored source turns the offset back", false, 1, 0, 0, 0, 0, 30, 0, 0, 0, pose(5, 0, 0, 1, -1),
         {c30, 0.5f, -0.5f, c30, 1, 2}},
        {"absolute translation halfway to the offset point", false, 0, 0.5f, 0, 0, 0, 0, 4, 2, 0, pose(5, 0, 90),
         {1, 0, 0, 1, 2, 3}},
        {"absolute scale", false, 0, 0, 0.5f, 0, 0, 0, 0, 0, 0, pose(5, 0, 0, 2, 3), {1.5f, 0, 0, 2, 1, 2}},
        {"absolute shear offset", false, 0, 0, 0, 1, 0, 0, 0, 0, 30, pose(5, 0), {1, -0.5f, 0, c30, 1, 2}},
        {"mirrored source turns the shear offset back", false, 0, 0, 0, 1, 0, 0, 0, 0, 30, pose(5, 0, 0, 1, -1),
         {1, -0.5f, 0, -c30, 1, 2}},
        {"relative rotation", true, 1, 0, 0, 0, 0, 0, 0, 0, 0, pose(5, 0, 90), {0, -1, 1, 0, 1, 2}},
        {"relative scale", true, 0, 0, 1, 0, 0, 0, 0, 0, 0, pose(5, 0, 0, 2, 3), {2, 0, 0, 3, 1, 2}},
        {"relative translation adds the offset point", true, 0, 1, 0, 0, 0, 0, 2, 0, 0, pose(5, 0), {1, 0, 0, 1, 8, 2}},
        {"relative shear turns the y axis a quarter", true, 0, 0, 0, 1, 0, 0, 0, 0, 0, pose(5, 0), {1, -1, 0, 0, 1, 2}},
        {"coupling turns the matrix", false, 0, 0, 0, 0, 3, 0, 0, 0, 0, pose(15, 0), {c30, -0.5f, 0.5f, c30, 1, 2}},
    };
    for (const Case& c : cases) {
        TransformConstraint t = transform(0, {1});
        t.relative = c.relative;
        t.rotate_mix = c.rotate;
        t.translate_mix = c.translate;
        t.scale_mix = c.scale;
        t.shear_mix = c.shear;
        t.translate_x_to_rotate = c.x_to_rotate;
        t.offset_rotation = c.offset_rotation;
        t.offset_x = c.offset_x;
        t.offset_y = c.offset_y;
        t.offset_shear_y = c.offset_shear_y;
        const SkeletonData s = compiled({bone("source", std::nullopt, pose(5, 0)),
                                         bone("target", std::nullopt, pose(1, 2)),
                                         bone("child", 1, pose(10, 0))},
                                        {Constraint(t)});
        SkeletonInstance instance(s);
        solve(s, instance, {{0, c.source}});
        expect_world(instance.pose.world_transforms[1], c.want, c.name);
        EXPECT_EQ(instance.pose.local_pose[1], s.bones[1].setup) << c.name;
        const WorldTransform& p = instance.pose.world_transforms[1];
        expect_world(instance.pose.world_transforms[2],
                     WorldTransform{p.a, p.b, p.c, p.d, p.a * 10 + p.x, p.c * 10 + p.y},
                     std::string(c.name) + " child");
    }
}

// A later recomputation of the target from its local pose replaces the world
// result: here an IK on the target's parent comes after the constraint.
TEST(TransformWorld, ALaterChangeAboveTheTargetReplacesTheResult) {
    TransformConstraint t = transform(0, {2});
    t.translate_mix = 1;
    const SkeletonData s = compiled({bone("source", std::nullopt, pose(50, 50)),
                                     bone("arm", std::nullopt, pose(0, 0), 10),
                                     bone("hand", 1, pose(10, 0)), bone("target", std::nullopt, pose(0, 20))},
                                    {Constraint(t), Constraint(ik({1}, 3))});
    SkeletonInstance instance(s);
    solve(s, instance);
    EXPECT_NEAR(instance.pose.world_transforms[2].x, 0, 1e-4f);
    EXPECT_NEAR(instance.pose.world_transforms[2].y, 10, 1e-4f);
}

}  // namespace
}  // namespace kelmo
