// The engine's single-precision transcendental functions at exact values and
// at the edges: NaN, infinities, overflow.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/math.hpp"

namespace kelmo {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

struct Case {
    const char* what;
    float got;
    float expected;  // NaN: the result must be NaN
};

TEST(FloatMath, ExactValuesAndEdges) {
    const Case cases[] = {
        {"sin 0", sin_f32(0.0f), 0.0f},
        {"sin -0 keeps the sign", std::signbit(sin_f32(-0.0f)) ? -1.0f : 1.0f, -1.0f},
        {"cos 0", cos_f32(0.0f), 1.0f},
        {"sin inf", sin_f32(kInf), kNaN},
        {"cos NaN", cos_f32(kNaN), kNaN},
        {"atan2 1 1 is the float nearest pi/4", atan2_f32(1.0f, 1.0f), 0.785398185f},
        {"atan2 0 -1", atan2_f32(0.0f, -1.0f), kPi},
        {"atan2 inf inf", atan2_f32(kInf, kInf), 0.785398185f},
        {"atan2 NaN", atan2_f32(kNaN, 1.0f), kNaN},
        {"acos -1", acos_f32(-1.0f), kPi},
        {"acos 1", acos_f32(1.0f), 0.0f},
        {"acos beyond 1", acos_f32(1.0000001f), kNaN},
        {"exp 0", exp_f32(0.0f), 1.0f},
        {"exp -inf", exp_f32(-kInf), 0.0f},
        {"exp overflows to inf", exp_f32(100.0f), kInf},
        {"exp NaN", exp_f32(kNaN), kNaN},
        {"hypot 3 4", hypot_f32(3.0f, -4.0f), 5.0f},
        {"hypot does not overflow early", hypot_f32(3e38f, 0.0f), 3e38f},
        {"hypot overflows to inf", hypot_f32(3e38f, 3e38f), kInf},
        {"hypot inf NaN", hypot_f32(kNaN, -kInf), kInf},
        {"hypot NaN", hypot_f32(kNaN, 1.0f), kNaN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(c.got)) << c.got;
        } else {
            EXPECT_EQ(c.got, c.expected);
        }
    }
}

}  // namespace
}  // namespace kelmo
