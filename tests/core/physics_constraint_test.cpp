// The physics constraint: seeding, the off states, timing with carry, the
// movement caps, forces, the application and its clamps, body numbering,
// reset, and numbers that are not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "constraints/physics.hpp"
#include "runtime/runtime.hpp"
#include "rig.hpp"

namespace kelmo {
namespace {

// The tests build small rigs in which bone 0 is moved by hand and each bone hanging on it has one
// physics constraint, then check the pose and the simulated body after single frames or runs of
// them. The pose is rebuilt from the setup every frame, while `physics_bodies` lives on in the
// instance, so lag and carried time build up there. Each test makes its own skeleton and instance,
// so nothing passes from one test to the next. Many checks compare floats exactly: an offset that
// should be absent must be exactly zero.
constexpr float kFrame = 1.0f / 60.0f;

using test::bone;
using test::kInf;
using test::kNaN;

// Fields not set here, such as the step, mass, limit and scale mix, keep the defaults of the type,
// and several tests rely on them. With gravity and wind at 0, a bone that stays put gets no
// offset, so any offset a test sees comes from what that test changed. The index starts at 1,
// since bone 0 is the mover.
PhysicsConstraint physics(std::size_t bone_index) {
    PhysicsConstraint c;
    c.name = "physics" + std::to_string(bone_index);
    c.bone_index = bone_index;
    c.inertia = 1;
    c.strength = 100;
    c.damping = 1;
    c.gravity = 0;
    c.wind = 0;
    c.rotate_mix = 1;
    c.translate_mix = 1;
    return c;
}

constexpr BonePose kSetup{0, 0, 0, 1, 1, 0, 0};

// Bone 0 is moved by the tests; bones 1.. hang at its origin, one physics
// constraint each.
SkeletonData rig(std::vector<PhysicsConstraint> constraints, std::vector<Skin> skins = {}) {
    SkeletonData s;
    s.name = "rig";
    s.bones.push_back(bone("mover", std::nullopt, kSetup, 10));
    // Constraint i gets bone i + 1, so callers list `physics(1)`, `physics(2)` and so on in that
    // order. Body i then belongs to bone i + 1.
    for (std::size_t i = 0; i < constraints.size(); ++i)
        s.bones.push_back(bone("hanging" + std::to_string(i), 0, kSetup, 20));
    for (PhysicsConstraint& c : constraints) s.constraints.emplace_back(std::move(c));
    s.skins = std::move(skins);
    return test::compiled(std::move(s));
}

// The change runs before the rig is compiled. Without an argument the function is empty and has to
// be skipped, because calling an empty `std::function` throws.
SkeletonData one(const std::function<void(PhysicsConstraint&)>& change = {}) {
    PhysicsConstraint c = physics(1);
    if (change) change(c);
    return rig({c});
}

// One frame: the setup pose with the mover at (x, 0) turned by `rotation`,
// then world transforms and the constraint pass over dt.
void frame(const SkeletonData& s, SkeletonInstance& instance, float x, float dt, float rotation = 0) {
    instance.pose.reset_to_setup_pose(s);
    instance.pose.local_pose[0].x = x;
    instance.pose.local_pose[0].rotation = rotation;
    instance.update_world_transforms_with_dt(s, dt);
}

bool finite(const BonePose& p) {
    for (const float v : {p.x, p.y, p.rotation, p.scale_x, p.scale_y, p.shear_x, p.shear_y})
        if (!std::isfinite(v)) return false;
    return true;
}

// Pending time and carried movement are included because a bad value there may not show in the
// pose until a later step uses it.
bool finite(const PhysicsBody& b) {
    for (const float v : {b.prev_x, b.prev_y, b.prev_rotation, b.spring_x, b.spring_y, b.spring_velocity_x,
                          b.spring_velocity_y, b.swing, b.swing_velocity, b.stretch_amount, b.stretch_velocity,
                          b.phase, b.pending_time, b.carry_x, b.carry_y, b.carry_rotation})
        if (!std::isfinite(v)) return false;
    return true;
}

// Everything the simulation carries, the remembered bone place aside.
void expect_same_motion(const PhysicsBody& got, const PhysicsBody& want, const std::string& label) {
    // Works on copies, so the bodies in the instances keep their place. The place has to be left
    // out because the compared runs end at different spots, such as 1000 and 500, though their
    // motion must be equal.
    PhysicsBody a = got;
    PhysicsBody b = want;
    a.prev_x = b.prev_x = 0;
    a.prev_y = b.prev_y = 0;
    a.prev_rotation = b.prev_rotation = 0;
    EXPECT_EQ(a, b) << label;
}

TEST(PhysicsConstraint, ConstructionSeedsTheBodyWithoutOffset) {
    const SkeletonData s = one([](PhysicsConstraint& c) { c.gravity = 10; });
    SkeletonInstance instance(s);
    ASSERT_EQ(instance.constraint_scratch.physics_bodies.size(), 1u);
    EXPECT_TRUE(instance.constraint_scratch.physics_bodies[0].seeded);
    EXPECT_EQ(instance.pose.local_pose[1], kSetup);
    // The first update already simulates from the place seeded at
    // construction: gravity shows at once.
    frame(s, instance, 0, kFrame);
    EXPECT_NE(instance.pose.local_pose[1], kSetup);
}

// One step, one substep, no forces: the spring lags by the movement and is
// pulled back once.
TEST(PhysicsConstraint, OneStepOfTheSpring) {
    const SkeletonData s = one();
    SkeletonInstance instance(s);
    frame(s, instance, 10, kFrame);
    const float step = 1.0f / 60.0f;
    const float omega = 2.2f * std::sqrt(100.0f / 1.0f);
    const float h = step / 1.0f;
    const float damp = exp_f32(-2.0f * 1.0f * omega * h);
    const float velocity = (0.0f + h * (0.25f * 0.0f - omega * omega * -10.0f)) * damp;
    const float spring = -10.0f + h * velocity;
    const PhysicsBody& body = instance.constraint_scratch.physics_bodies[0];
    EXPECT_EQ(body.spring_velocity_x, velocity);
    EXPECT_EQ(body.spring_x, spring);
    EXPECT_EQ(body.spring_y, 0.0f);
    EXPECT_EQ(instance.pose.local_pose[1].x, spring);  // the parent is unturned and unscaled
}

TEST(PhysicsConstraint, ModeZeroFollowsTheBoneAndComesBackWithoutAJump) {
    const SkeletonData s = one();
    SkeletonInstance instance(s);
    for (int i = 0; i < 5; ++i) frame(s, instance, 0, kFrame);
    instance.controls.physics.mode = 0;
    for (int i = 1; i <= 5; ++i) {
        frame(s, instance, 40.0f * static_cast<float>(i), kFrame);
        EXPECT_EQ(instance.pose.local_pose[1], kSetup) << i;
    }
    EXPECT_EQ(instance.constraint_scratch.physics_bodies[0].prev_x, 200.0f);
    instance.controls.physics.mode = 1;
    frame(s, instance, 200, kFrame);
    EXPECT_EQ(instance.pose.local_pose[1], kSetup);
}

TEST(PhysicsConstraint, RefreshShowsTheLastOffsetsAndKeepsTheTranslation) {
    const SkeletonData s = one();
    SkeletonInstance instance(s);
    frame(s, instance, 10, kFrame);
    frame(s, instance, 25, kFrame);
    const BonePose shown = instance.pose.local_pose[1];
    const PhysicsBody body = instance.constraint_scratch.physics_bodies[0];
    ASSERT_NE(shown, kSetup);
    instance.controls.physics.translation = Vec2{5, 5};
    frame(s, instance, 25, 0.0f);
    EXPECT_EQ(instance.pose.local_pose[1], shown);
    EXPECT_EQ(instance.constraint_scratch.physics_bodies[0], body);
    EXPECT_EQ(instance.controls.physics.translation, (Vec2{5, 5}));
}

// With frames of half a step, every second frame runs the step; the other
// only keeps its time and movement for later.
TEST(PhysicsConstraint, HalfStepFramesCarryTimeAndMovement) {
    const SkeletonData s = one();
    SkeletonInstance instance(s);
    const PhysicsBody& body = instance.constraint_scratch.physics_bodies[0];
    frame(s, instance, 10, kFrame / 2);
    EXPECT_EQ(body.carry_x, 10.0f);
    EXPECT_EQ(body.spring_x, 0.0f);
    EXPECT_EQ(body.pending_time, kFrame / 2);
    EXPECT_EQ(instance.pose.local_pose[1], kSetup);
    frame(s, instance, 10, kFrame / 2);
    EXPECT_EQ(body.carry_x, 0.0f);
    EXPECT_LT(body.pending_time, 1e-6f);
    EXPECT_LT(body.spring_x, 0.0f);
    EXPECT_NE(instance.pose.local_pose[1], kSetup);
}

// A long jump feeds the spring as if the bone had moved only the limit (at
// least 20); a turn feeds at most 45 degrees.
TEST(PhysicsConstraint, MovementCaps) {
    struct Case {
        const char* label;
        float jump, limit, rotation;
        float same_jump, same_limit, same_rotation;
    };
    const Case cases[] = {
        {"limit 500", 1000, 500, 0, 500, 500, 0},
        {"limit 5 acts as 20", 1000, 5, 0, 20, 500, 0},
        {"turn of 90", 0, 500, 90, 0, 500, 45},
        {"turn of -170", 0, 500, -170, 0, 500, -45},
    };
    for (const Case& c : cases) {
        const SkeletonData a = one([&](PhysicsConstraint& p) { p.limit = c.limit; });
        const SkeletonData b = one([&](PhysicsConstraint& p) { p.limit = c.same_limit; });
        SkeletonInstance ia(a);
        SkeletonInstance ib(b);
        frame(a, ia, c.jump, kFrame, c.rotation);
        frame(b, ib, c.same_jump, kFrame, c.same_rotation);
        expect_same_motion(ia.constraint_scratch.physics_bodies[0], ib.constraint_scratch.physics_bodies[0], c.label);
        EXPECT_NE(ia.constraint_scratch.physics_bodies[0], PhysicsBody{}) << c.label;
    }
}

TEST(PhysicsConstraint, TurningFeedsTheSwing) {
    const SkeletonData s = one();
    SkeletonInstance instance(s);
    frame(s, instance, 0, kFrame, 30);
    EXPECT_LT(instance.constraint_scratch.physics_bodies[0].swing, 0.0f);  // it lags behind the turn
}

// Forces on a bone that stays put, after a second of frames.
TEST(PhysicsConstraint, GravityScaleAndHostWind) {
    struct Case {
        const char* label;
        float gravity, gravity_scale, host_wind;
        int sign_x, sign_y;
    };
    const Case cases[] = {
        {"gravity pulls down", 10, 1, 0, 0, -1},
        {"gravity scale 0", 10, 0, 0, 0, 0},
        {"host wind pushes toward +x", 0, 1, 10, 1, 0},
    };
    // Gravity straight down still has a rounding's worth of x (cos -90 is not 0).
    const auto sign = [](float v) { return v > 1e-3f ? 1 : v < -1e-3f ? -1 : 0; };
    for (const Case& c : cases) {
        const SkeletonData s = one([&](PhysicsConstraint& p) {
            p.gravity = c.gravity;
            p.wind_turbulence = 0;
        });
        SkeletonInstance instance(s);
        instance.controls.physics.gravity_scale = c.gravity_scale;
        instance.controls.physics.wind = c.host_wind;
        for (int i = 0; i < 60; ++i) frame(s, instance, 0, kFrame);
        EXPECT_EQ(sign(instance.pose.local_pose[1].x), c.sign_x) << c.label;
        EXPECT_EQ(sign(instance.pose.local_pose[1].y), c.sign_y) << c.label;
    }
}

TEST(PhysicsConstraint, DefaultMixesOnlyTranslateAndRotate) {
    const SkeletonData s = one();
    SkeletonInstance instance(s);
    for (int i = 1; i <= 10; ++i) {
        const float f = static_cast<float>(i);
        frame(s, instance, 7.0f * f, kFrame, 3.0f * f);
    }
    const BonePose& p = instance.pose.local_pose[1];
    EXPECT_NE(p.x, 0.0f);
    EXPECT_NE(p.rotation, 0.0f);
    EXPECT_EQ(p.scale_x, 1.0f);
    EXPECT_EQ(p.shear_x, 0.0f);
}

// The stretch term keeps scale_x within [0.15, 4], whatever it was before.
TEST(PhysicsConstraint, StretchClampsScaleX) {
    PhysicsConstraint c = physics(1);
    c.scale_x_mix = 1;
    SkeletonData s = rig({c});
    s.bones[1].setup.scale_x = 10;
    SkeletonInstance instance(s);
    for (int i = 1; i <= 5; ++i) {
        frame(s, instance, 30.0f * static_cast<float>(i), kFrame);
        EXPECT_EQ(instance.pose.local_pose[1].scale_x, 4.0f) << i;
    }
}

TEST(PhysicsConstraint, InactiveConstraintKeepsItsUntouchedBody) {
    Skin base;
    base.name = "base";
    Skin extra;
    extra.name = "extra";
    extra.constraints = {1};
    const SkeletonData s = rig({physics(1), physics(2), physics(3)}, {base, extra});
    SkeletonInstance instance(s);
    for (int i = 1; i <= 5; ++i) frame(s, instance, 9.0f * static_cast<float>(i), kFrame);
    ASSERT_EQ(instance.constraint_scratch.physics_bodies.size(), 3u);
    EXPECT_EQ(instance.constraint_scratch.physics_bodies[1], PhysicsBody{});
    EXPECT_NE(instance.constraint_scratch.physics_bodies[0], PhysicsBody{});
    EXPECT_NE(instance.constraint_scratch.physics_bodies[2], PhysicsBody{});
    EXPECT_EQ(instance.pose.local_pose[2], kSetup);
    EXPECT_NE(instance.pose.local_pose[3], kSetup);
}

TEST(PhysicsConstraint, ResetThenAFrameReseedsWithoutOffset) {
    const SkeletonData s = rig({physics(1), physics(2)});
    SkeletonInstance instance(s);
    for (int i = 1; i <= 5; ++i) frame(s, instance, 9.0f * static_cast<float>(i), kFrame);
    instance.controls.physics.translation = Vec2{3, 4};
    instance.reset_physics();
    EXPECT_EQ(instance.controls.physics.translation, Vec2{});
    ASSERT_EQ(instance.constraint_scratch.physics_bodies.size(), 2u);
    EXPECT_EQ(instance.constraint_scratch.physics_bodies[0], PhysicsBody{});
    EXPECT_EQ(instance.constraint_scratch.physics_bodies[1], PhysicsBody{});

    frame(s, instance, 100, kFrame);
    for (std::size_t b = 1; b <= 2; ++b) {
        EXPECT_EQ(instance.pose.local_pose[b], kSetup) << b;
        EXPECT_TRUE(instance.constraint_scratch.physics_bodies[b - 1].seeded) << b;
        EXPECT_EQ(instance.constraint_scratch.physics_bodies[b - 1].prev_x, 100.0f) << b;
    }
}

// A host translation given to a fresh body is fed in on the frame that
// seeds it.
TEST(PhysicsConstraint, TranslationOnTheSeedingFrame) {
    const SkeletonData s = one();
    SkeletonInstance instance(s);
    instance.reset_physics();
    instance.controls.physics.translation = Vec2{30, 0};
    frame(s, instance, 0, kFrame);
    EXPECT_LT(instance.constraint_scratch.physics_bodies[0].spring_x, 0.0f);
    EXPECT_LT(instance.pose.local_pose[1].x, 0.0f);
    EXPECT_EQ(instance.controls.physics.translation, Vec2{});  // consumed
}

// Numbers that are not finite, in the skeleton or from the host: every frame
// ends promptly, and neither the pose nor the body is left non-finite.
TEST(PhysicsConstraint, HostileNumbers) {
    using Change = std::function<void(PhysicsConstraint&, float)>;
    const std::pair<const char*, Change> fields[] = {
        {"step", [](PhysicsConstraint& c, float v) { c.step = v; }},
        {"mass", [](PhysicsConstraint& c, float v) { c.mass = v; }},
        {"strength", [](PhysicsConstraint& c, float v) { c.strength = v; }},
        {"wind", [](PhysicsConstraint& c, float v) { c.wind = v; }},
        {"gravity", [](PhysicsConstraint& c, float v) { c.gravity = v; }},
        {"damping", [](PhysicsConstraint& c, float v) { c.damping = v; }},
        {"inertia", [](PhysicsConstraint& c, float v) { c.inertia = v; }},
        {"wind_angle", [](PhysicsConstraint& c, float v) { c.wind_angle = v; }},
        {"wind_turbulence", [](PhysicsConstraint& c, float v) { c.wind_turbulence = v; }},
        {"limit", [](PhysicsConstraint& c, float v) { c.limit = v; }},
        {"max_angle", [](PhysicsConstraint& c, float v) { c.max_angle = v; }},
        {"mix", [](PhysicsConstraint& c, float v) { c.mix = v; }},
        {"rotate_mix", [](PhysicsConstraint& c, float v) { c.rotate_mix = v; }},
        {"translate_mix", [](PhysicsConstraint& c, float v) { c.translate_mix = v; }},
        {"host wind", {}},
        {"host gravity scale", {}},
    };
    for (const auto& [name, change] : fields) {
        for (const float value : {kNaN, kInf, -kInf}) {
            const std::string label = std::string(name) + " " + std::to_string(value);
            const SkeletonData s = one([&](PhysicsConstraint& c) {
                c.gravity = 5;
                c.wind = 2;
                if (change) change(c, value);
            });
            SkeletonInstance instance(s);
            if (std::string(name) == "host wind") instance.controls.physics.wind = value;
            if (std::string(name) == "host gravity scale") instance.controls.physics.gravity_scale = value;
            for (int i = 0; i < 30; ++i) {
                if (i % 7 == 0) instance.controls.physics.translation = Vec2{4, -3};
                frame(s, instance, 25.0f * std::sin(static_cast<float>(i)), kFrame, 20.0f * static_cast<float>(i));
                EXPECT_TRUE(finite(instance.pose.local_pose[1])) << label << " frame " << i;
                EXPECT_TRUE(finite(instance.constraint_scratch.physics_bodies[0])) << label << " frame " << i;
            }
        }
    }
}

// A swing limit that is not a number is the default 65 degrees.
TEST(PhysicsConstraint, SwingLimitThatIsNotANumber) {
    const SkeletonData s = one([](PhysicsConstraint& c) { c.max_angle = kNaN; });
    SkeletonInstance instance(s);
    float widest = 0;
    for (int i = 1; i <= 30; ++i) {
        frame(s, instance, 0, kFrame, 44.0f * static_cast<float>(i));
        widest = std::max(widest, std::fabs(instance.constraint_scratch.physics_bodies[0].swing));
    }
    EXPECT_GT(widest, 5.0f);
    EXPECT_LE(widest, 65.0f);
}

}  // namespace
}  // namespace kelmo
