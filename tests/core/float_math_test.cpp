// The engine's single-precision transcendental functions at exact values and
// at the edges: NaN, infinities, overflow; and atan2's short path against its
// direct form on millions of inputs.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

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

// Inputs of every kind: any bit pattern (NaN, infinities, zeros, subnormals
// included), the plain range of world axes, pairs near the diagonal and the
// axes, and quotients over the whole exponent range. Among them are a few
// hundred whose value lies too near a rounding boundary for the short path.
TEST(FloatMath, Atan2GivesItsDirectFormBitForBit) {
    std::mt19937_64 random(2024);
    std::uniform_real_distribution<float> plain(-4.0f, 4.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const auto any_bits = [&] { return std::bit_cast<float>(static_cast<std::uint32_t>(random())); };
    std::int64_t differing = 0;
    for (int k = 0; k < 4'000'000; ++k) {
        float y = 0.0f;
        float x = 0.0f;
        switch (k % 5) {
            case 0: y = any_bits(); x = any_bits(); break;
            case 1: y = plain(random); x = plain(random); break;
            case 2: x = unit(random); y = (random() % 2 ? x : -x) * (1.0f + unit(random) * 1e-3f); break;
            case 3: x = unit(random); y = x * std::ldexp(unit(random), -static_cast<int>(random() % 40)); break;
            default: x = any_bits(); y = x * std::ldexp(unit(random), static_cast<int>(random() % 120) - 60); break;
        }
        if (k % 2 == 1) std::swap(x, y);
        const float fast = atan2_f32(y, x);
        const float direct = atan2_f32_direct(y, x);
        if (std::bit_cast<std::uint32_t>(fast) != std::bit_cast<std::uint32_t>(direct) &&
            !(std::isnan(fast) && std::isnan(direct))) {
            if (++differing <= 5) ADD_FAILURE() << std::hexfloat << "atan2(" << y << ", " << x << ")";
        }
    }
    EXPECT_EQ(differing, 0);
    const float edges[] = {0.0f, -0.0f, kInf, -kInf, 1.0f, -1.0f, 1e-45f, -1e-45f, 3.4e38f, -3.4e38f, kNaN};
    for (const float y : edges) {
        for (const float x : edges) {
            const float fast = atan2_f32(y, x);
            const float direct = atan2_f32_direct(y, x);
            if (std::isnan(direct)) {
                EXPECT_TRUE(std::isnan(fast)) << y << " " << x;
            } else {
                EXPECT_EQ(std::bit_cast<std::uint32_t>(fast), std::bit_cast<std::uint32_t>(direct)) << y << " " << x;
            }
        }
    }
}

}  // namespace
}  // namespace kelmo
