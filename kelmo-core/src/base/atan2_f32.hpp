// The engine's single-precision atan2: the double-precision atan2 of the two
// floats, rounded once to float (see the transcendental functions in
// base/math.hpp for why), computed from IEEE double arithmetic alone.
//
// The short path evaluates atan2 in double to a relative error below 2^-43
// and keeps its float rounding only when the whole interval of ±2^-38 around
// it rounds to the same float: then the exact value and any double atan2
// within 2^-38 of it (a C library's is within 2^-52) round to that float.
// Otherwise (about one input in 10,000, and NaN, infinities and 0/0) the
// accurate path (base/atan2_f32.cpp) computes it in double-double
// arithmetic to about 2^-100, rounds it to double and then to float, which
// is what a correctly rounded double atan2 gives.
//
// The error bound: t = min(|x|, |y|) / max(|x|, |y|) in [0, 1] is one
// rounding off. k, 32·t rounded to an integer by way of the float quotient,
// is within 0.5 + 2^-19 of 32·t, so h = t − k/32 has |h| < 1.0001/64 and is
// exact (t is within a factor 2 of k/32 when k > 0). The Taylor polynomial of
// atan at k/32 up to h^7 leaves out less than 1.02·|h|^8 / 8 < 2^-50.9, which
// is under 2^-44.9 of atan t ≥ 2^-6 when k > 0 (for k = 0 the series is odd
// and the rest is below h^8 / 9 relative); its roundings add about 2^-50. In
// the other octants the value is at least π/4 and the folded first
// coefficient (π/2 − atan(k/32), π − ..., π/2 + ...) adds one rounding.
//
// atan2x2_f32 gives two arc tangents at once, each as atan2_f32 does.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/double_double.hpp"

namespace kelmo {

// atan2 by the accurate path alone: the fallback of atan2_f32, and the
// reference its tests compare with.
float atan2_f32_accurate(float y, float x);

// atan2(y, x) in [0, pi] for y >= 0 and (y, x) not both zero, in
// double-double: for the accurate paths of atan2_f32 and acos_f32.
dd::DD atan2_dd(dd::DD y, dd::DD x);

namespace atan2_detail {

// The Taylor coefficients of atan at k/32, k = 0..32, correctly rounded: row
// k holds atan(k/32) and the derivatives 1 to 7 over their factorials.
alignas(64) inline constexpr double kAtanTaylor[33][8] = {
    {0x0.0p+0, 0x1.0000000000000p+0, 0x0.0p+0, -0x1.5555555555555p-2, 0x0.0p+0, 0x1.999999999999ap-3, 0x0.0p+0, -0x1.2492492492492p-3},
    {0x1.ffd55bba97625p-6, 0x1.ff801ff801ff8p-1, -0x1.ff005fe009fd0p-6, -0x1.535694c03bea0p-2, 0x1.fd81bf106dd29p-6, 0x1.93a0945cb009fp-3, -0x1.fb5a9137ef3f6p-6, -0x1.1ca138b1f15e5p-3},
    {0x1.ff55bb72cfdeap-5, 0x1.fe01fe01fe020p-1, -0x1.fc05f809f40dfp-5, -0x1.4d69303ba878bp-2, 0x1.f61bc46d4b167p-5, 0x1.82084cab634d0p-3, -0x1.eda84feb05beap-5, -0x1.057e3669247d6p-3},
    {0x1.7ee182602f10fp-4, 0x1.fb8a096acfaccp-1, -0x1.7956846635c89p-4, -0x1.43b8f2037b997p-2, 0x1.6f8857900c4eep-4, 0x1.65c1f4409ba0ep-3, -0x1.61b651d176e0cp-4, -0x1.c24738ad65152p-4},
    {0x1.fd5ba9aac2f6ep-4, 0x1.f81f81f81f820p-1, -0x1.f05e09d0dc11bp-4, -0x1.368c3aa76e1d7p-2, 0x1.d9b16b391c2e3p-4, 0x1.4048994488c86p-3, -0x1.ba55da98401c8p-4, -0x1.652e4e5127e64p-4},
    {0x1.3d6eee8c6626cp-3, 0x1.f3cc435b0713cp-1, -0x1.30eddb7d169f0p-3, -0x1.264053fd62b3cp-2, 0x1.1b795e8e57ee3p-3, 0x1.1381bbe93b8e5p-3, -0x1.fd07f394e1bf7p-4, -0x1.f634c37bb5315p-5},
    {0x1.7b97b4bce5b02p-3, 0x1.ee9c7f8458e02p-1, -0x1.665c226d69eebp-3, -0x1.1344bb737e8f3p-2, 0x1.42aca8b929b0bp-3, 0x1.c32d8f683981cp-4, -0x1.13e9ad22d5eccp-3, -0x1.17f3ed35c8c33p-5},
    {0x1.b90d7529260a2p-3, 0x1.e89e6b5ccf172p-1, -0x1.980467f79bfd6p-3, -0x1.fc2b8650d32f4p-3, 0x1.61d22d625e475p-3, 0x1.599799e54f300p-4, -0x1.1d3b0365c2b85p-3, -0x1.f6cc90afb6b97p-8},
    {0x1.f5b75f92c80ddp-3, 0x1.e1e1e1e1e1e1ep-1, -0x1.c5894d10d4986p-3, -0x1.ce6de0253d27ep-3, 0x1.78a3a08d88b02p-3, 0x1.dd5f26a622b44p-5, -0x1.1b1faecd7c4e0p-3, 0x1.0fc3e1fc8b549p-6},
    {0x1.18bf5a30bf178p-2, 0x1.da7801da7801ep-1, -0x1.eea659814cb11p-3, -0x1.9e5aef76f9fa1p-3, 0x1.872ffdf090624p-3, 0x1.0d08b83fe02bcp-5, -0x1.0ee4231b98637p-3, 0x1.320e65b309f28p-5},
    {0x1.362773707ebccp-2, 0x1.d272ca3fc5b1ap-1, -0x1.0997e8aec9d8ep-2, -0x1.6cf6666d5c0ffp-3, 0x1.8dd1e8f2617b5p-3, 0x1.2483b33966883p-7, -0x1.f495d2b05b16bp-4, 0x1.b9096074fdeafp-5},
    {0x1.530ad9951cd4ap-2, 0x1.c9e4b91ff8d87p-1, -0x1.1988d432f5908p-2, -0x1.3b3493403e07cp-3, 0x1.8d22997d0e938p-3, -0x1.a3464c2fe9cdep-7, -0x1.beb3fefb6f244p-4, 0x1.0ce5a39e67c0bp-4},
    {0x1.6f61941e4def1p-2, 0x1.c0e070381c0e0p-1, -0x1.2726dd135c174p-2, -0x1.09f37b38cc8cfp-3, 0x1.85eacd7da413cp-3, -0x1.04d6980fcc815p-5, -0x1.8054c1df326f9p-4, 0x1.2a47e082bda60p-4},
    {0x1.8b24d394a1b25p-2, 0x1.b77861d9cdc98p-1, -0x1.327cb9d57b8f5p-2, -0x1.b3ebc8761b154p-4, 0x1.7913279f68c54p-3, -0x1.888285872d73cp-5, -0x1.3d7cd567be750p-4, 0x1.361c00a24fc71p-4},
    {0x1.a64eec3cc23fdp-2, 0x1.adbe87f94905ep-1, -0x1.3b9d8eab54af9p-2, -0x1.57c09645a7f9ep-4, 0x1.67953180938f2p-3, -0x1.f2d8bff0ea012p-5, -0x1.f388166c7250cp-5, 0x1.32c44c95ff694p-4},
    {0x1.c0db4c94ec9f0p-2, 0x1.a3c4268881898p-1, -0x1.42a378d38076dp-2, -0x1.006f45a36f1bdp-4, 0x1.526def7221a2ap-3, -0x1.220d267b0229ap-4, -0x1.7056dc74d0c66p-5, 0x1.2330d0ff472e2p-4},
    {0x1.dac670561bb4fp-2, 0x1.999999999999ap-1, -0x1.47ae147ae147bp-2, -0x1.5d867c3ece2a5p-5, 0x1.3a92a30553261p-3, -0x1.3ec460ed80a18p-4, -0x1.ec21b514d88d8p-6, 0x1.0a849f929a833p-4},
    {0x1.f40dd0b541418p-2, 0x1.8f4e2f2efd135p-1, -0x1.4ae10df24b2d1p-2, -0x1.8d31fd7365f3fp-6, 0x1.20e80b7567664p-3, -0x1.5092724d80dddp-4, -0x1.100881b0516abp-6, 0x1.d797e4a356567p-5},
    {0x1.0657e94db30d0p-1, 0x1.84f00c2780614p-1, -0x1.4c62cb562c625p-2, -0x1.e6495b3a4bcb7p-8, 0x1.063c2f78c0dc4p-3, -0x1.58b78459eb443p-4, -0x1.41c831386e6b4p-8, 0x1.938d6944ff706p-5},
    {0x1.1255d9bfbd2a9p-1, 0x1.7a8c1b5b1ffa1p-1, -0x1.4c5b37fead5b8p-2, 0x1.fcb3101e4c970p-8, 0x1.d6850f983ecf1p-4, -0x1.5896c532f49b6p-4, 0x1.432e2eaefcf7fp-8, 0x1.4d8efe1db38f0p-5},
    {0x1.1e00babdefeb4p-1, 0x1.702e05c0b8170p-1, -0x1.4af2b78215a76p-2, 0x1.5d0b7e9e4a9d0p-6, 0x1.a1247ca629942p-4, -0x1.519e1100385b4p-4, 0x1.a759232616ed8p-7, 0x1.09494cda1223ap-5},
    {0x1.2958e59308e31p-1, 0x1.65e032538713cp-1, -0x1.485142f6d4575p-2, 0x1.104979386fd1dp-5, 0x1.6d4c43fc6c180p-4, -0x1.4532a7ca4cfd0p-4, 0x1.3991d90eb1d30p-6, 0x1.92de946163051p-6},
    {0x1.345f01cce37bbp-1, 0x1.5babcc647fa91p-1, -0x1.449db094286d0p-2, 0x1.655caac4cf102p-5, 0x1.3bbbd2933dd9cp-4, -0x1.34a2f9636afc9p-4, 0x1.84d71a2400f6fp-6, 0x1.1f9acfcc53cabp-6},
    {0x1.3f13fb89e96f4p-1, 0x1.5198cf0ab6f99p-1, -0x1.3ffd23da059f4p-2, 0x1.ae63f4c5d36dcp-5, 0x1.0d00c1b178adap-4, -0x1.211d261093929p-4, 0x1.b874b30c5dd59p-6, 0x1.75a50b0b899edp-7},
    {0x1.4978fa3269ee1p-1, 0x1.47ae147ae147bp-1, -0x1.3a92a30553261p-2, 0x1.ec21b514d88d8p-5, 0x1.c2f8b88dfb80cp-5, -0x1.0ba9908c71945p-4, 0x1.d7b0c3d79f13fp-6, 0x1.95393357dfc67p-8},
    {0x1.538f57b89061fp-1, 0x1.3df1682b78014p-1, -0x1.347ecdb5be2e4p-2, 0x1.0fb5da3a11be4p-4, 0x1.72d3716778170p-5, -0x1.ea517d4cdbd49p-5, 0x1.e5e106bc61b6fp-6, 0x1.ee0afd0517524p-10},
    {0x1.5d58987169b18p-1, 0x1.34679ace01346p-1, -0x1.2ddfb03913da2p-2, 0x1.2491307b46905p-4, 0x1.29c7e4b96b773p-5, -0x1.bca781f071f44p-5, 0x1.e63cec4b7b7c4p-6, -0x1.9529a125f35b0p-10},
    {0x1.66d663923e087p-1, 0x1.2b14974aea886p-1, -0x1.26d0aed65571ep-2, 0x1.3514c8be1339fp-4, 0x1.cfb0b300f8f9bp-6, -0x1.8f7ccf34b004fp-5, 0x1.dbbe51bd3bde0p-6, -0x1.126379bf7dcebp-8},
    {0x1.700a7c5784634p-1, 0x1.21fb78121fb78p-1, -0x1.1f6a8499e4889p-2, 0x1.41b15e5decb17p-4, 0x1.59bc940a374b5p-6, -0x1.63b54400d3c9ap-5, 0x1.c90e857717232p-6, -0x1.91f786bfa704ep-8},
    {0x1.78f6bbd5d315ep-1, 0x1.191e9c35424cap-1, -0x1.17c35177d9a85p-2, 0x1.4ad44144fffaep-4, 0x1.e2516fb2b5523p-7, -0x1.39f90aa1cc641p-5, 0x1.b07d185304289p-6, -0x1.ea930756fd193p-8},
    {0x1.819d0b7158a4dp-1, 0x1.107fbbe011080p-1, -0x1.0feeb40894fcdp-2, 0x1.50e5afb9125f7p-4, 0x1.2a7c2843ba55ap-7, -0x1.12bd24b4ae875p-5, 0x1.93fe0f3b1b1eep-6, -0x1.1156dd4c2083bp-7},
    {0x1.89ff5ff57f1f8p-1, 0x1.081ffbdf80108p-1, -0x1.07fdeba010928p-2, 0x1.5447b0136e69fp-4, 0x1.149fc55103947p-8, -0x1.dc97bfbe9a2eep-6, 0x1.752d4b08adda9p-6, -0x1.202e8b540d106p-7},
    {0x1.921fb54442d18p-1, 0x1.0000000000000p-1, -0x1.0000000000000p-2, 0x1.5555555555555p-4, 0x0.0p+0, -0x1.999999999999ap-6, 0x1.5555555555555p-6, -0x1.2492492492492p-7}};

// The octant fold by (|y| > |x|) + 2·(x < 0): atan2(|y|, x) = base + sign·a
// with a the atan of the smaller magnitude over the larger.
inline constexpr double kOctantBase[4] = {0.0, 0x1.921fb54442d18p+0, 0x1.921fb54442d18p+1, 0x1.921fb54442d18p+0};
inline constexpr double kOctantSign[4] = {1.0, -1.0, -1.0, 1.0};

// The rows folded into each octant: base + sign·atan(k/32) and the signed
// derivatives, so that the polynomial gives atan2(|y|, x) itself (8 KB).
struct alignas(64) TaylorRow {
    double c[8];
};
inline constexpr auto kOctantTaylor = [] {
    std::array<std::array<TaylorRow, 33>, 4> rows{};
    for (std::size_t octant = 0; octant < 4; ++octant) {
        for (std::size_t k = 0; k < 33; ++k) {
            rows[octant][k].c[0] = kOctantBase[octant] + kOctantSign[octant] * kAtanTaylor[k][0];
            for (std::size_t j = 1; j < 8; ++j) rows[octant][k].c[j] = kOctantSign[octant] * kAtanTaylor[k][j];
        }
    }
    return rows;
}();

// The constants of the pair form for two lanes, in memory: GCC would
// otherwise build each from its scalar with a shuffle in every use.
using Double2 = double __attribute__((vector_size(16)));
using Bits2 = std::uint64_t __attribute__((vector_size(16)));
struct PairConstants {
    Double2 row_step;  // 1/32
    Double2 below;     // 1 - 2^-38
    Double2 above;     // 1 + 2^-38
    Bits2 magnitude;   // all bits but the sign
    Bits2 sign;
};
extern const PairConstants kPair;

}  // namespace atan2_detail

inline float atan2_f32(float y, float x) {
    using namespace atan2_detail;
    const float ax = std::fabs(x);
    const float ay = std::fabs(y);
    const float small = std::min(ax, ay);
    const float large = std::max(ax, ay);
    if (!(ax < INFINITY && ay < INFINITY && large > 0.0f)) return atan2_f32_accurate(y, x);
    // The row, from the quotient in float, which is ready before the double
    // one: adding 1.5·2^23 rounds 32·t to an integer in the low mantissa bits.
    const float scaled = (small / large) * 32.0f + 0x1.8p23f;
    const unsigned octant = static_cast<unsigned>(ay > ax) | (static_cast<unsigned>(x < 0.0f) << 1);
    const double* c = kOctantTaylor[octant][std::bit_cast<std::uint32_t>(scaled) & 63u].c;
    const double t = static_cast<double>(small) / static_cast<double>(large);
    const double h = t - static_cast<double>(scaled - 0x1.8p23f) * 0.03125;
    const double h2 = h * h;
    const double h4 = h2 * h2;
    const double low = (c[0] + c[1] * h) + (c[2] + c[3] * h) * h2;
    const double high = (c[4] + c[5] * h) + (c[6] + c[7] * h) * h2;
    const double r = std::copysign(low + high * h4, static_cast<double>(y));
    const float below = static_cast<float>(r * (1.0 - 0x1p-38));
    const float above = static_cast<float>(r * (1.0 + 0x1p-38));
    if (below != above) return atan2_f32_accurate(y, x);
    return static_cast<float>(r);
}

// The two results of atan2x2_f32, in the order of its argument pairs.
struct Atan2Pair {
    float first = 0.0f;
    float second = 0.0f;
};

// Two arc tangents at once, atan2(y0, x0) and atan2(y1, x1) as atan2_f32
// gives each: its single-precision steps in each lane, its double-precision
// ones in the two lanes of a vector of doubles (GCC and Clang vector
// extensions; IEEE arithmetic lane by lane, so the results are those of the
// scalar path bit for bit). For a solver that needs a bone's rotation and
// its parent's.
[[gnu::always_inline]] inline Atan2Pair atan2x2_f32(float y0, float x0, float y1, float x1) {
    using namespace atan2_detail;
    // atan2_f32's test of each lane, on the magnitudes' bits (NaN's lie
    // above the infinity's): the larger of them is neither 0 nor past the
    // largest finite float, in both lanes at once.
    const auto magnitude = [](float v) { return std::bit_cast<std::uint32_t>(v) & 0x7fffffffu; };
    const std::uint32_t largest0 = std::max(magnitude(x0), magnitude(y0)) - 1u;
    const std::uint32_t largest1 = std::max(magnitude(x1), magnitude(y1)) - 1u;
    if (std::max(largest0, largest1) >= 0x7f7fffffu) [[unlikely]] {
        return Atan2Pair{atan2_f32(y0, x0), atan2_f32(y1, x1)};
    }
    const float ax0 = std::fabs(x0);
    const float ay0 = std::fabs(y0);
    const float ax1 = std::fabs(x1);
    const float ay1 = std::fabs(y1);
    const float small0 = std::min(ax0, ay0);
    const float large0 = std::max(ax0, ay0);
    const float small1 = std::min(ax1, ay1);
    const float large1 = std::max(ax1, ay1);
    const float scaled0 = (small0 / large0) * 32.0f + 0x1.8p23f;
    const float scaled1 = (small1 / large1) * 32.0f + 0x1.8p23f;
    const unsigned octant0 = static_cast<unsigned>(ay0 > ax0) | (static_cast<unsigned>(x0 < 0.0f) << 1);
    const unsigned octant1 = static_cast<unsigned>(ay1 > ax1) | (static_cast<unsigned>(x1 < 0.0f) << 1);
    const double* c0 = kOctantTaylor[octant0][std::bit_cast<std::uint32_t>(scaled0) & 63u].c;
    const double* c1 = kOctantTaylor[octant1][std::bit_cast<std::uint32_t>(scaled1) & 63u].c;
    const PairConstants& p = kPair;
    const Double2 t = Double2{static_cast<double>(small0), static_cast<double>(small1)} /
                      Double2{static_cast<double>(large0), static_cast<double>(large1)};
    const Double2 k = {static_cast<double>(scaled0 - 0x1.8p23f), static_cast<double>(scaled1 - 0x1.8p23f)};
    const Double2 h = t - k * p.row_step;
    const Double2 h2 = h * h;
    const Double2 h4 = h2 * h2;
    // Each lane's row read as four pairs of coefficients: so GCC loads them
    // straight from the table in the path solver's loop, where it spilled
    // the single doubles to the stack.
    Double2 row0[4];
    Double2 row1[4];
    __builtin_memcpy(row0, c0, sizeof row0);
    __builtin_memcpy(row1, c1, sizeof row1);
    const auto c = [&](int j) { return Double2{row0[j / 2][j % 2], row1[j / 2][j % 2]}; };
    const Double2 low = (c(0) + c(1) * h) + (c(2) + c(3) * h) * h2;
    const Double2 high = (c(4) + c(5) * h) + (c(6) + c(7) * h) * h2;
    // std::copysign with the signs of y0 and y1.
    const Bits2 signs = {std::bit_cast<std::uint64_t>(static_cast<double>(y0)),
                         std::bit_cast<std::uint64_t>(static_cast<double>(y1))};
    const Double2 r = std::bit_cast<Double2>((std::bit_cast<Bits2>(low + high * h4) & p.magnitude) | (signs & p.sign));
    const Double2 below = r * p.below;
    const Double2 above = r * p.above;
    if (static_cast<float>(below[0]) != static_cast<float>(above[0]) ||
        static_cast<float>(below[1]) != static_cast<float>(above[1])) [[unlikely]] {
        return Atan2Pair{atan2_f32(y0, x0), atan2_f32(y1, x1)};
    }
    return Atan2Pair{static_cast<float>(r[0]), static_cast<float>(r[1])};
}

}  // namespace kelmo
