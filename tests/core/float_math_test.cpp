// The engine's single-precision transcendental functions at exact values and
// at the edges: NaN, infinities, overflow; and each, short path, pair form
// and accurate path alone, against the C library's double function rounded
// once to float, the form they replace, on millions of inputs.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "base/math.hpp"
#include "libm_reference.hpp"

namespace kelmo {
namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

using namespace libm_reference;

// Bit for bit, any NaN matching any NaN; counts and shows the first misses.
struct BitCompare {
    std::int64_t differing = 0;
    void operator()(const char* what, float input, float got, float expected) {
        if (std::bit_cast<std::uint32_t>(got) == std::bit_cast<std::uint32_t>(expected)) return;
        if (std::isnan(got) && std::isnan(expected)) return;
        if (++differing <= 5) ADD_FAILURE() << std::hexfloat << what << "(" << input << ") = " << got << ", not " << expected;
    }
};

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
        {"sin of the float nearest pi is its distance to pi", sin_f32(kPi), -8.742278e-08f},
        {"cos of the float nearest pi/2", cos_f32(1.5707964f), -4.371139e-08f},
        {"sin of a huge argument, exactly reduced", sin_f32(1e30f), libm_sin(1e30f)},
        {"cos of the largest float", cos_f32(3.4028235e38f), libm_cos(3.4028235e38f)},
        {"sin of the smallest subnormal", sin_f32(1e-45f), 1e-45f},
        {"pair: sin -0 keeps the sign", std::signbit(sincos2_f32(-0.0f, 1.0f).first.sin) ? -1.0f : 1.0f, -1.0f},
        {"pair: sin of NaN beside a number", sincos2_f32(1.0f, kNaN).second.sin, kNaN},
        {"pair: the number beside NaN", sincos2_f32(1.0f, kNaN).first.sin, libm_sin(1.0f)},
        {"pair: cos beside an infinity", sincos2_f32(-kInf, 2.0f).second.cos, libm_cos(2.0f)},
        {"atan2 1 1 is the float nearest pi/4", atan2_f32(1.0f, 1.0f), 0.785398185f},
        {"atan2 0 -1", atan2_f32(0.0f, -1.0f), kPi},
        {"atan2 inf inf", atan2_f32(kInf, kInf), 0.785398185f},
        {"atan2 NaN", atan2_f32(kNaN, 1.0f), kNaN},
        {"atan2 -0 -0", atan2_f32(-0.0f, -0.0f), -kPi},
        {"atan2 -inf -inf", atan2_f32(-kInf, -kInf), -2.3561945f},
        {"atan2 accurate: -0 +0", std::signbit(atan2_f32_accurate(-0.0f, 0.0f)) ? -1.0f : 1.0f, -1.0f},
        {"atan2 accurate: 1 -inf", atan2_f32_accurate(1.0f, -kInf), kPi},
        {"atan2 accurate: -1 0", atan2_f32_accurate(-1.0f, 0.0f), -1.5707964f},
        {"atan2 accurate: inf -1", atan2_f32_accurate(kInf, -1.0f), 1.5707964f},
        {"atan2 accurate: tiny over huge", atan2_f32_accurate(1e-45f, 3e38f), 0.0f},
        {"acos -1", acos_f32(-1.0f), kPi},
        {"acos 1", acos_f32(1.0f), 0.0f},
        {"acos beyond 1", acos_f32(1.0000001f), kNaN},
        {"acos 0", acos_f32(0.0f), 1.5707964f},
        {"acos -inf", acos_f32(-kInf), kNaN},
        {"acos NaN", acos_f32(kNaN), kNaN},
        {"acos next to 1", acos_f32(0.99999994f), libm_acos(0.99999994f)},
        {"exp 0", exp_f32(0.0f), 1.0f},
        {"exp -inf", exp_f32(-kInf), 0.0f},
        {"exp overflows to inf", exp_f32(100.0f), kInf},
        {"exp NaN", exp_f32(kNaN), kNaN},
        {"exp inf", exp_f32(kInf), kInf},
        {"exp at the overflow", exp_f32(88.72284f), libm_exp(88.72284f)},
        {"exp just below the overflow", exp_f32(88.72283f), libm_exp(88.72283f)},
        {"exp subnormal", exp_f32(-100.0f), libm_exp(-100.0f)},
        {"exp rounds to 0", exp_f32(-104.0f), 0.0f},
        {"exp beyond the short range", exp_f32(-200.0f), 0.0f},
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
// The pair form takes each input beside the one before, in either lane.
TEST(FloatMath, Atan2GivesTheCLibraryFormBitForBit) {
    std::mt19937_64 random(2024);
    std::uniform_real_distribution<float> plain(-4.0f, 4.0f);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    const auto any_bits = [&] { return std::bit_cast<float>(static_cast<std::uint32_t>(random())); };
    BitCompare compare;
    float previous_y = 0.25f;
    float previous_x = -3.0f;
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
        const float expected = libm_atan2(y, x);
        compare("atan2", y, atan2_f32(y, x), expected);
        if (k % 16 == 0) compare("atan2_f32_accurate", y, atan2_f32_accurate(y, x), expected);
        const Atan2Pair pair = k % 4 < 2 ? atan2x2_f32(y, x, previous_y, previous_x)
                                         : atan2x2_f32(previous_y, previous_x, y, x);
        compare("atan2x2_f32", y, k % 4 < 2 ? pair.first : pair.second, expected);
        previous_y = y;
        previous_x = x;
    }
    EXPECT_EQ(compare.differing, 0);
    const float edges[] = {0.0f, -0.0f, kInf, -kInf, 1.0f, -1.0f, 1e-45f, -1e-45f, 3.4e38f, -3.4e38f, kNaN};
    BitCompare edge_compare;
    for (const float y : edges) {
        for (const float x : edges) {
            edge_compare("atan2", y, atan2_f32(y, x), libm_atan2(y, x));
            edge_compare("atan2_f32_accurate", y, atan2_f32_accurate(y, x), libm_atan2(y, x));
            // Beside an ordinary pair and beside every edge.
            edge_compare("atan2x2_f32", y, atan2x2_f32(y, x, 0.5f, -2.0f).first, libm_atan2(y, x));
            for (const float v : edges) {
                edge_compare("atan2x2_f32", y, atan2x2_f32(v, 1.0f, y, x).second, libm_atan2(y, x));
            }
        }
    }
    EXPECT_EQ(edge_compare.differing, 0);
}

// Any bit pattern; angles of the plain range and in degrees turned to
// radians as the engine does; floats next to multiples of pi/2, the zeros of
// sine and cosine; and the largest arguments, where only an exact reduction
// finds the angle. The pair form takes each input beside another.
TEST(FloatMath, SinCosGiveTheCLibraryFormBitForBit) {
    std::mt19937_64 random(77);
    std::uniform_real_distribution<float> plain(-50.0f, 50.0f);
    std::uniform_real_distribution<float> degrees(-3600.0f, 3600.0f);
    const auto input = [&](int k) {
        switch (k % 5) {
            case 0: return std::bit_cast<float>(static_cast<std::uint32_t>(random()));
            case 1: return plain(random);
            case 2: return degrees(random) * kDegToRad;
            case 3: {
                const float base = static_cast<float>(static_cast<double>(random() % 20000) * 1.5707963267948966);
                const auto step = static_cast<std::int32_t>(random() % 16) - 8;
                return std::bit_cast<float>(std::bit_cast<std::int32_t>(base) + step);
            }
            default: return std::ldexp(plain(random), static_cast<int>(random() % 120));
        }
    };
    BitCompare compare;
    float previous = 0.5f;
    for (int k = 0; k < 1'500'000; ++k) {
        const float x = input(k);
        const float s = libm_sin(x);
        const float c = libm_cos(x);
        const SinCos one = sincos_f32(x);
        compare("sin", x, one.sin, s);
        compare("cos", x, one.cos, c);
        const SinCosPair pair = k % 2 ? sincos2_f32(x, previous) : sincos2_f32(previous, x);
        const SinCos& mine = k % 2 ? pair.first : pair.second;
        compare("sincos2_f32 sin", x, mine.sin, s);
        compare("sincos2_f32 cos", x, mine.cos, c);
        if (k % 8 == 0) {
            const SinCos accurate = sincos_f32_accurate(x);
            compare("sincos_f32_accurate sin", x, accurate.sin, s);
            compare("sincos_f32_accurate cos", x, accurate.cos, c);
        }
        previous = x;
    }
    EXPECT_EQ(compare.differing, 0);
}

// acos over [-1, 1] (densest near +-1 and 0, where the arc tangent's
// argument is extreme) and any bit pattern; exp over its whole finite range,
// the subnormal results and the overflow included, and any bit pattern.
TEST(FloatMath, AcosAndExpGiveTheCLibraryFormBitForBit) {
    std::mt19937_64 random(5);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    std::uniform_real_distribution<float> exponent(-110.0f, 95.0f);
    const auto any_bits = [&] { return std::bit_cast<float>(static_cast<std::uint32_t>(random())); };
    BitCompare compare;
    for (int k = 0; k < 1'000'000; ++k) {
        float a = unit(random);
        if (k % 4 == 1) a = std::copysign(1.0f - std::ldexp(std::fabs(a), -static_cast<int>(random() % 24)), a);
        if (k % 4 == 2) a = std::ldexp(a, -static_cast<int>(random() % 40));
        if (k % 4 == 3) a = any_bits();
        compare("acos", a, acos_f32(a), libm_acos(a));
        const float e = k % 4 == 3 ? any_bits() : exponent(random);
        compare("exp", e, exp_f32(e), libm_exp(e));
        if (k % 8 == 0) {
            compare("acos_f32_accurate", a, acos_f32_accurate(a), libm_acos(a));
            compare("exp_f32_accurate", e, exp_f32_accurate(e), libm_exp(e));
        }
    }
    EXPECT_EQ(compare.differing, 0);
}

}  // namespace
}  // namespace kelmo
