// The physics controls of the C interface: the physics parameters, the host
// translation and the reset.
#include <gtest/gtest.h>

#include <array>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "ffi_test_support.hpp"
#include "kelmo_ffi.h"

namespace {

using kelmo_test::last_error;
using kelmo_test::load;

constexpr float kFrame = 1.0f / 60.0f;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A root with one hanging bone that a physics constraint moves; no gravity
// and no wind of its own, so the bone stays put unless something pushes it.
const char* const kRig = R"({
  "name": "physics",
  "bones": [
    {"name": "root", "length": 0, "setup": {"x": 5, "y": 3, "rotation": 0, "scale_x": 1, "scale_y": 1}},
    {"name": "hanging", "parent": 0, "length": 20, "setup": {"x": 10, "y": 0, "rotation": 0, "scale_x": 1, "scale_y": 1}}
  ],
  "slots": [],
  "animations": [],
  "skins": [],
  "constraints": [
    {"Physics": {"name": "sway", "bone_index": 1, "inertia": 1, "strength": 100, "damping": 1,
                 "gravity": 0, "wind": 0, "wind_turbulence": 0, "rotate_mix": 1, "translate_mix": 1}}
  ]
})";

using World = std::array<float, 6>;

class PhysicsApi : public ::testing::Test {
protected:
    void SetUp() override {
        skeleton = load(kRig);
        ASSERT_NE(skeleton, nullptr) << last_error();
        instance = create();
        rest = world(instance);
    }
    void TearDown() override {
        kelmo_instance_free(instance);
        kelmo_skeleton_free(skeleton);
    }

    KelmoInstance* create() {
        KelmoInstance* i = kelmo_instance_create(skeleton);
        EXPECT_NE(i, nullptr) << last_error();
        return i;
    }

    static World world(const KelmoInstance* i) {
        World w{};
        EXPECT_TRUE(kelmo_instance_bone_world(i, 1, w.data()));
        return w;
    }

    World after_frames(KelmoInstance* i, int frames) {
        for (int f = 0; f < frames; ++f) kelmo_instance_update(i, skeleton, kFrame);
        return world(i);
    }

    KelmoSkeleton* skeleton = nullptr;
    KelmoInstance* instance = nullptr;
    World rest{};  // the hanging bone at rest
};

TEST_F(PhysicsApi, NullInstance) {
    kelmo_instance_set_physics_params(nullptr, 1, 2, 3);
    kelmo_instance_reset_physics(nullptr);
    EXPECT_FALSE(kelmo_instance_translate_physics(nullptr, 1, 2));
}

TEST_F(PhysicsApi, TranslationSwingsTheBoneOnce) {
    EXPECT_TRUE(kelmo_instance_translate_physics(instance, 30, 0));
    const World moved = after_frames(instance, 1);
    EXPECT_LT(moved[4], rest[4]);  // it lags behind the move
    EXPECT_EQ(moved[5], rest[5]);
}

// Mode 0 is off; any other mode is on, but only mode 1 stores translations.
TEST_F(PhysicsApi, Modes) {
    struct Case {
        std::uint8_t mode;
        float wind;
        bool moves;
    };
    const Case cases[] = {
        {0, 0, false}, {0, 10, false},  // off: neither translation nor wind acts
        {2, 0, false},                  // on, but the translation is dropped
        {2, 10, true},                  // on: the wind acts
        {1, 0, true},                   // the translation acts
    };
    for (const Case& c : cases) {
        KelmoInstance* i = create();
        kelmo_instance_set_physics_params(i, c.mode, c.wind, 1);
        EXPECT_TRUE(kelmo_instance_translate_physics(i, 30, 0)) << int(c.mode);
        EXPECT_EQ(after_frames(i, 3) != rest, c.moves) << int(c.mode) << " wind " << c.wind;
        kelmo_instance_free(i);
    }
}

// A sum that is not finite is refused and changes nothing.
TEST_F(PhysicsApi, TranslateRefusesNonFiniteSums) {
    struct Case {
        float first_x;
        float dx, dy;
    };
    const Case cases[] = {{30, kNaN, 0}, {30, 0, kInf}, {30, -kInf, 0}, {FLT_MAX, FLT_MAX, 0}};
    for (const Case& c : cases) {
        KelmoInstance* refused = create();
        KelmoInstance* plain = create();
        ASSERT_TRUE(kelmo_instance_translate_physics(refused, c.first_x, 0));
        ASSERT_TRUE(kelmo_instance_translate_physics(plain, c.first_x, 0));
        EXPECT_FALSE(kelmo_instance_translate_physics(refused, c.dx, c.dy)) << c.dx << " " << c.dy;
        EXPECT_EQ(after_frames(refused, 2), after_frames(plain, 2)) << c.dx << " " << c.dy;
        kelmo_instance_free(refused);
        kelmo_instance_free(plain);
    }
}

TEST_F(PhysicsApi, TranslationsAddUpUntilAFrameConsumesThem) {
    KelmoInstance* once = create();
    ASSERT_TRUE(kelmo_instance_translate_physics(instance, 10, -4));
    ASSERT_TRUE(kelmo_instance_translate_physics(instance, 20, 4));
    ASSERT_TRUE(kelmo_instance_translate_physics(once, 30, 0));
    EXPECT_EQ(after_frames(instance, 1), after_frames(once, 1));
    // Consumed: the next frames match too.
    EXPECT_EQ(after_frames(instance, 5), after_frames(once, 5));
    kelmo_instance_free(once);
}

TEST_F(PhysicsApi, ResetDropsTheTranslationAndReseeds) {
    ASSERT_TRUE(kelmo_instance_translate_physics(instance, 30, 0));
    ASSERT_NE(after_frames(instance, 4), rest);
    ASSERT_TRUE(kelmo_instance_translate_physics(instance, 30, 0));
    kelmo_instance_reset_physics(instance);
    EXPECT_EQ(after_frames(instance, 1), rest);
    EXPECT_EQ(after_frames(instance, 10), rest);
}

// Host values that are not numbers never leave the bone non-finite.
TEST_F(PhysicsApi, HostileParameters) {
    const float values[] = {kNaN, kInf, -kInf, FLT_MAX};
    for (const float wind : values) {
        for (const float gravity_scale : values) {
            KelmoInstance* i = create();
            kelmo_instance_set_physics_params(i, 1, wind, gravity_scale);
            for (int f = 0; f < 20; ++f) {
                if (f % 5 == 0) kelmo_instance_translate_physics(i, 12, -7);
                kelmo_instance_update(i, skeleton, kFrame);
                for (const float v : world(i)) EXPECT_TRUE(std::isfinite(v)) << wind << " " << gravity_scale;
            }
            kelmo_instance_free(i);
        }
    }
}

TEST_F(PhysicsApi, LeaveTheLastErrorAlone) {
    ASSERT_EQ(kelmo_instance_create(nullptr), nullptr);
    const std::string before = last_error();
    ASSERT_EQ(before, "骨架指针为空");
    kelmo_instance_set_physics_params(instance, 1, 0, 1);
    EXPECT_TRUE(kelmo_instance_translate_physics(instance, 1, 1));
    EXPECT_FALSE(kelmo_instance_translate_physics(instance, kNaN, 1));
    kelmo_instance_reset_physics(instance);
    EXPECT_EQ(last_error(), before);
}

}  // namespace
