// The engine's single-precision exponential: the double-precision exp of
// the float, rounded once to float (see the transcendental functions in
// base/math.hpp for why), computed from IEEE double arithmetic alone.
//
// exp x = 2^m 2^(j/64) exp r with x = (64 m + j) ln 2 / 64 + r, |r| <=
// ln 2 / 128. For |x| < 128 the multiple has at most 14 bits and the first
// part of ln 2 / 64 39, so their product and x minus it are exact; the
// second part leaves out under 2^-84. The table entry, the Taylor polynomial
// of exp r up to r^5 (the rest is below 2^-54) and the product carry about
// 2^-51, and the power of two is exact. The float rounding is kept when the
// interval of +-2^-40 around the value rounds to the same float (this also
// holds in the subnormal range and at the overflow to infinity). Otherwise
// (about one input in 50,000, and |x| >= 128, infinities and NaN) the
// accurate path (base/exp_f32.cpp) computes it in double-double arithmetic,
// rounds it to double and then to float.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

namespace kelmo {

// exp by the accurate path alone: the fallback of exp_f32, and the reference
// its tests compare with.
float exp_f32_accurate(float x);

namespace exp_detail {

// 2^(j/64), j = 0..63, correctly rounded (their low parts are in
// base/exp_f32.cpp).
alignas(64) inline constexpr double kPowers[64] = {
    0x1.0000000000000p+0,
    0x1.02c9a3e778061p+0,
    0x1.059b0d3158574p+0,
    0x1.0874518759bc8p+0,
    0x1.0b5586cf9890fp+0,
    0x1.0e3ec32d3d1a2p+0,
    0x1.11301d0125b51p+0,
    0x1.1429aaea92de0p+0,
    0x1.172b83c7d517bp+0,
    0x1.1a35beb6fcb75p+0,
    0x1.1d4873168b9aap+0,
    0x1.2063b88628cd6p+0,
    0x1.2387a6e756238p+0,
    0x1.26b4565e27cddp+0,
    0x1.29e9df51fdee1p+0,
    0x1.2d285a6e4030bp+0,
    0x1.306fe0a31b715p+0,
    0x1.33c08b26416ffp+0,
    0x1.371a7373aa9cbp+0,
    0x1.3a7db34e59ff7p+0,
    0x1.3dea64c123422p+0,
    0x1.4160a21f72e2ap+0,
    0x1.44e086061892dp+0,
    0x1.486a2b5c13cd0p+0,
    0x1.4bfdad5362a27p+0,
    0x1.4f9b2769d2ca7p+0,
    0x1.5342b569d4f82p+0,
    0x1.56f4736b527dap+0,
    0x1.5ab07dd485429p+0,
    0x1.5e76f15ad2148p+0,
    0x1.6247eb03a5585p+0,
    0x1.6623882552225p+0,
    0x1.6a09e667f3bcdp+0,
    0x1.6dfb23c651a2fp+0,
    0x1.71f75e8ec5f74p+0,
    0x1.75feb564267c9p+0,
    0x1.7a11473eb0187p+0,
    0x1.7e2f336cf4e62p+0,
    0x1.82589994cce13p+0,
    0x1.868d99b4492edp+0,
    0x1.8ace5422aa0dbp+0,
    0x1.8f1ae99157736p+0,
    0x1.93737b0cdc5e5p+0,
    0x1.97d829fde4e50p+0,
    0x1.9c49182a3f090p+0,
    0x1.a0c667b5de565p+0,
    0x1.a5503b23e255dp+0,
    0x1.a9e6b5579fdbfp+0,
    0x1.ae89f995ad3adp+0,
    0x1.b33a2b84f15fbp+0,
    0x1.b7f76f2fb5e47p+0,
    0x1.bcc1e904bc1d2p+0,
    0x1.c199bdd85529cp+0,
    0x1.c67f12e57d14bp+0,
    0x1.cb720dcef9069p+0,
    0x1.d072d4a07897cp+0,
    0x1.d5818dcfba487p+0,
    0x1.da9e603db3285p+0,
    0x1.dfc97337b9b5fp+0,
    0x1.e502ee78b3ff6p+0,
    0x1.ea4afa2a490dap+0,
    0x1.efa1bee615a27p+0,
    0x1.f50765b6e4540p+0,
    0x1.fa7c1819e90d8p+0,
};

inline constexpr double kStepsPerUnit = 0x1.71547652b82fep+6;  // 64 / ln 2
// ln 2 / 64 in two parts, the first of 39 bits.
inline constexpr double kStep1 = 0x1.62e42fefa4000p-7;
inline constexpr double kStep2 = -0x1.8432a1b0e2634p-49;
inline constexpr double kRoundToInteger = 0x1.8p52;

}  // namespace exp_detail

inline float exp_f32(float x) {
    using namespace exp_detail;
    if (!(std::fabs(x) < 128.0f)) return exp_f32_accurate(x);
    const double v = x;
    const double rounded = v * kStepsPerUnit + kRoundToInteger;
    const double k = rounded - kRoundToInteger;
    const auto n = static_cast<std::int32_t>(k);
    const double r = (v - k * kStep1) - k * kStep2;
    const double p = 1.0 + r * (1.0 + r * (0.5 + r * (0x1.5555555555555p-3 + r * (0x1.5555555555555p-5 +
                                                                                 r * 0x1.1111111111111p-7))));
    // 2^m with m = n >> 6 (rounding down), built from its exponent bits.
    const double scale = std::bit_cast<double>(static_cast<std::uint64_t>(1023 + (n >> 6)) << 52);
    const double e = (kPowers[n & 63] * p) * scale;
    const float below = static_cast<float>(e * (1.0 - 0x1p-40));
    const float above = static_cast<float>(e * (1.0 + 0x1p-40));
    if (below != above) return exp_f32_accurate(x);
    return static_cast<float>(e);
}

}  // namespace kelmo
