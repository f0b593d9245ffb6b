// The engine's single-precision sine and cosine, both from one call: the
// double-precision sine and cosine of the float, rounded once to float (see
// the transcendental functions in base/math.hpp for why), computed from IEEE
// double arithmetic alone, so that no platform's C library takes part.
//
// The short path reduces x by the nearest multiple k of pi/128 and evaluates
//   sin x = sin(k pi/128) cos r + cos(k pi/128) sin r
//   cos x = cos(k pi/128) cos r - sin(k pi/128) sin r,  r = x - k pi/128,
// from a table of the 256 turns and Taylor polynomials of |r| <= pi/256 up
// to r^5 and r^4. For |x| < 2^14, k has at most 20 bits and the first two
// parts of pi/128 at most 33 each, so k times them is exact and x minus the
// first is exact too (the two are within a factor 2): r carries two
// roundings relative to r itself, which keeps the zeros of sine and cosine,
// where the table's entry is exactly 0 and the result is +-sin r, as
// accurate as the rest. The polynomials leave out less than 2^-50 of sin r
// and 2^-47.6 absolutely of cos r; a result away from the zeros is at least
// sin(pi/256), at least half its table entry, so the results are within
// 2^-46 of the exact values, relatively.
//
// A result is kept when no rounding boundary of float (a point halfway
// between two floats) lies within 2^11 units in the last place of double
// around it, at least 2^-42 relatively: then the exact value and any double
// sine within an ulp of it round to that same float. Otherwise (about one
// input in 60,000, and for |x| >= 2^14, infinities and NaN) the accurate
// path computes the sine and cosine in double-double arithmetic to about
// 2^-100, rounds them to double and then to float, which is what a correctly
// rounded double sine gives.
#pragma once

#include <bit>
#include <cstdint>

namespace kelmo {

struct SinCos {
    float sin = 0.0f;
    float cos = 1.0f;
};

struct SinCosPair {
    SinCos first;
    SinCos second;
};

// The sine and cosine by the accurate path alone (base/sincos_f32.cpp): the
// fallback of sincos_f32, and the reference its tests compare with.
SinCos sincos_f32_accurate(float x);

namespace sincos_detail {

inline constexpr int kTurnCount = 256;

struct Turn {
    double sin;
    double cos;
};

// sin and cos of k pi/128, correctly rounded (base/sincos_f32.cpp); the sine
// of 0 is -0 so that sin(+-0) keeps its sign (-0 + -0 is -0, -0 + +0 is +0).
extern const Turn kTurns[kTurnCount];

inline constexpr double kTurnsPerRadian = 0x1.45f306dc9c883p+5;  // 128/pi
// pi/128 in three parts, the first two of 31 and 32 bits.
inline constexpr double kStep1 = 0x1.921fb54400000p-6;
inline constexpr double kStep2 = 0x1.0b4611a600000p-40;
inline constexpr double kStep3 = 0x1.3198a2e037073p-75;
// Adding 1.5 2^52 rounds to an integer, left in the low bits of the mantissa.
inline constexpr double kRoundToInteger = 0x1.8p52;
// 2^14 as a float's bits; NaN and infinities lie above.
inline constexpr std::uint32_t kShortLimit = 0x46800000u;

// The Taylor coefficients of sin r / r and cos r in r^2.
inline constexpr double kSin3 = -0x1.5555555555555p-3;
inline constexpr double kSin5 = 0x1.1111111111111p-7;
inline constexpr double kCos2 = -0x1.0000000000000p-1;
inline constexpr double kCos4 = 0x1.5555555555555p-5;

// Whether the float rounding of v could go either way: its low 29 mantissa
// bits, the ones rounding drops, within 2^11 of the halfway pattern 2^28
// (negative then). Valid for every v of a normal float's range; the short
// path's results below that are tiny sines equal to x, exactly a float (low
// bits 0).
inline constexpr std::int64_t kWindow = 1 << 11;
inline constexpr std::int64_t kHalfway = 1 << 28;
inline constexpr std::int64_t kDropped = (std::int64_t{1} << 29) - 1;
inline std::int64_t near_float_boundary(double v) {
    // Unsigned, so that the sign bit wraps instead of overflowing.
    const std::uint64_t offset = std::bit_cast<std::uint64_t>(v) + static_cast<std::uint64_t>(kWindow - kHalfway);
    return static_cast<std::int64_t>(offset & kDropped) - (2 * kWindow + 1);
}

// The same constants for two lanes, in memory: GCC would otherwise build
// each from its scalar with a shuffle in every use.
using Double2 = double __attribute__((vector_size(16)));
using Int2 = std::int64_t __attribute__((vector_size(16)));
using Bits2 = std::uint64_t __attribute__((vector_size(16)));
struct PairConstants {
    Double2 turns_per_radian;
    Double2 round_to_integer;
    Double2 step1;
    Double2 step2;
    Double2 step3;
    Double2 one;
    Double2 sin3;
    Double2 sin5;
    Double2 cos2;
    Double2 cos4;
    Bits2 rows;
    Bits2 window_offset;
    Bits2 dropped;
    Int2 window_end;
};
extern const PairConstants kPair;

}  // namespace sincos_detail

[[gnu::always_inline]] inline SinCos sincos_f32(float x) {
    using namespace sincos_detail;
    if ((std::bit_cast<std::uint32_t>(x) & 0x7fffffffu) >= kShortLimit) [[unlikely]] return sincos_f32_accurate(x);
    const double v = x;
    const double rounded = v * kTurnsPerRadian + kRoundToInteger;
    const double k = rounded - kRoundToInteger;
    const Turn& turn = kTurns[std::bit_cast<std::uint64_t>(rounded) & (kTurnCount - 1)];
    const double r = ((v - k * kStep1) - k * kStep2) - k * kStep3;
    const double z = r * r;
    // Products, not sums, with r and the table's sine, so that the signed
    // zeros come out as they go in.
    const double sin_r = r * (1.0 + z * (kSin3 + z * kSin5));
    const double cos_r = 1.0 + z * (kCos2 + z * kCos4);
    const double s = turn.sin * cos_r + turn.cos * sin_r;
    const double c = turn.cos * cos_r - turn.sin * sin_r;
    if ((near_float_boundary(s) | near_float_boundary(c)) < 0) [[unlikely]] return sincos_f32_accurate(x);
    return SinCos{static_cast<float>(s), static_cast<float>(c)};
}

// Two sines and cosines at once, as sincos_f32 gives each: the same
// operations in the two lanes of a vector of doubles (GCC and Clang vector
// extensions; IEEE arithmetic lane by lane, so the results are those of the
// scalar path bit for bit). For the world transform of a bone, whose x and y
// axes turn by two angles.
[[gnu::always_inline]] inline SinCosPair sincos2_f32(float a, float b) {
    using namespace sincos_detail;
    const std::uint32_t magnitude_a = std::bit_cast<std::uint32_t>(a) & 0x7fffffffu;
    const std::uint32_t magnitude_b = std::bit_cast<std::uint32_t>(b) & 0x7fffffffu;
    if ((magnitude_a > magnitude_b ? magnitude_a : magnitude_b) >= kShortLimit) [[unlikely]] {
        return SinCosPair{sincos_f32(a), sincos_f32(b)};
    }
    const PairConstants& p = kPair;
    const Double2 v = {static_cast<double>(a), static_cast<double>(b)};
    const Double2 rounded = v * p.turns_per_radian + p.round_to_integer;
    const Double2 k = rounded - p.round_to_integer;
    const Bits2 rows = std::bit_cast<Bits2>(rounded) & p.rows;
    const Turn& turn_a = kTurns[rows[0]];
    const Turn& turn_b = kTurns[rows[1]];
    const Double2 turn_sin = {turn_a.sin, turn_b.sin};
    const Double2 turn_cos = {turn_a.cos, turn_b.cos};
    const Double2 r = ((v - k * p.step1) - k * p.step2) - k * p.step3;
    const Double2 z = r * r;
    const Double2 sin_r = r * (p.one + z * (p.sin3 + z * p.sin5));
    const Double2 cos_r = p.one + z * (p.cos2 + z * p.cos4);
    const Double2 s = turn_sin * cos_r + turn_cos * sin_r;
    const Double2 c = turn_cos * cos_r - turn_sin * sin_r;
    const Int2 near_s = std::bit_cast<Int2>((std::bit_cast<Bits2>(s) + p.window_offset) & p.dropped) - p.window_end;
    const Int2 near_c = std::bit_cast<Int2>((std::bit_cast<Bits2>(c) + p.window_offset) & p.dropped) - p.window_end;
    const Int2 near = near_s | near_c;
    if ((near[0] | near[1]) < 0) [[unlikely]] return SinCosPair{sincos_f32(a), sincos_f32(b)};
    return SinCosPair{SinCos{static_cast<float>(s[0]), static_cast<float>(c[0])},
                      SinCos{static_cast<float>(s[1]), static_cast<float>(c[1])}};
}

}  // namespace kelmo
