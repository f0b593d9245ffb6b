// The accurate path of atan2_f32, the constants of its pair form, and the
// double-double arc tangent acos_f32 shares: atan at the nearest of 33
// points k/32, then the series of the arc tangent of the rest.
#include "base/atan2_f32.hpp"

#include <cmath>

namespace kelmo {

namespace atan2_detail {

const PairConstants kPair = {
    {0.03125, 0.03125},
    {1.0 - 0x1p-38, 1.0 - 0x1p-38},
    {1.0 + 0x1p-38, 1.0 + 0x1p-38},
    {0x7fffffffffffffffu, 0x7fffffffffffffffu},
    {0x8000000000000000u, 0x8000000000000000u},
};

}  // namespace atan2_detail

namespace {

using dd::DD;

// atan(k/32), k = 0..32, as double-doubles.
constexpr DD kAtanPoints[33] = {
    {0.0, 0.0},
    {0x1.ffd55bba97625p-6, -0x1.5ec431444912cp-60},
    {0x1.ff55bb72cfdeap-5, -0x1.c934d86d23f1dp-60},
    {0x1.7ee182602f10fp-4, -0x1.cfb654c0c3d98p-58},
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59},
    {0x1.3d6eee8c6626cp-3, 0x1.61a3b0ce9281bp-57},
    {0x1.7b97b4bce5b02p-3, 0x1.347b0b4f881cap-58},
    {0x1.b90d7529260a2p-3, 0x1.17b10d2e0e5abp-61},
    {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57},
    {0x1.18bf5a30bf178p-2, 0x1.30ca4748b1bf9p-57},
    {0x1.362773707ebccp-2, -0x1.963a544b672d8p-57},
    {0x1.530ad9951cd4ap-2, -0x1.2566480884082p-57},
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56},
    {0x1.8b24d394a1b25p-2, 0x1.b6d0ba3748fa8p-56},
    {0x1.a64eec3cc23fdp-2, -0x1.24dec1b50b7ffp-56},
    {0x1.c0db4c94ec9f0p-2, -0x1.cc1ce70934c34p-56},
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},
    {0x1.f40dd0b541418p-2, -0x1.a3992dc382a23p-57},
    {0x1.0657e94db30d0p-1, -0x1.d5b495f6349e6p-56},
    {0x1.1255d9bfbd2a9p-1, -0x1.2bdaee1c0ee35p-58},
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58},
    {0x1.2958e59308e31p-1, -0x1.09e73b0c6c087p-56},
    {0x1.345f01cce37bbp-1, 0x1.1021137c71102p-55},
    {0x1.3f13fb89e96f4p-1, 0x1.ecf8b492644f0p-56},
    {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56},
    {0x1.538f57b89061fp-1, -0x1.1bb74abda520cp-55},
    {0x1.5d58987169b18p-1, 0x1.0028e4bc5e7cap-57},
    {0x1.66d663923e087p-1, -0x1.6ea6febe8bbbap-56},
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56},
    {0x1.78f6bbd5d315ep-1, 0x1.406a089803740p-55},
    {0x1.819d0b7158a4dp-1, -0x1.bf76229d3b917p-56},
    {0x1.89ff5ff57f1f8p-1, -0x1.55b9a5e177a1bp-55},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
};

// (-1)^n / (2n + 1), n = 0..10: atan u = u (1 - u^2/3 + ...). For
// |u| <= 1/63 the rest is below 2^-130.
constexpr DD kAtanSeries[11] = {
    {0x1.0000000000000p+0, 0.0},
    {-0x1.5555555555555p-2, -0x1.5555555555555p-56},
    {0x1.999999999999ap-3, -0x1.999999999999ap-57},
    {-0x1.2492492492492p-3, -0x1.2492492492492p-57},
    {0x1.c71c71c71c71cp-4, 0x1.c71c71c71c71cp-58},
    {-0x1.745d1745d1746p-4, 0x1.745d1745d1746p-59},
    {0x1.3b13b13b13b14p-4, -0x1.3b13b13b13b14p-58},
    {-0x1.1111111111111p-4, -0x1.1111111111111p-60},
    {0x1.e1e1e1e1e1e1ep-5, 0x1.e1e1e1e1e1e1ep-61},
    {-0x1.af286bca1af28p-5, -0x1.af286bca1af28p-59},
    {0x1.8618618618618p-5, 0x1.8618618618618p-59},
};

constexpr DD kHalfPi{0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54};
constexpr DD kPiDD{0x1.921fb54442d18p+1, 0x1.1a62633145c07p-53};

// atan t for 0 <= t <= 1: with c = k/32 the nearest point,
// atan t = atan c + atan((t - c) / (1 + t c)), and |(t - c) / (1 + t c)|
// <= 1/64 (1 + 2^-40).
DD atan_unit(DD t) {
    const int k = static_cast<int>(t.hi * 32.0 + 0.5);
    const double c = static_cast<double>(k) * 0.03125;
    const DD u = dd::div(dd::add(t, DD{-c, 0.0}), dd::add(DD{1.0, 0.0}, dd::mul(t, c)));
    const DD z = dd::mul(u, u);
    DD p = kAtanSeries[10];
    for (int n = 9; n >= 0; --n) p = dd::add(dd::mul(p, z), kAtanSeries[n]);
    return dd::add(kAtanPoints[k], dd::mul(p, u));
}

}  // namespace

DD atan2_dd(DD y, DD x) {
    const bool negative = x.hi < 0.0;
    const DD ax = negative ? dd::neg(x) : x;
    const bool steep = y.hi > ax.hi || (y.hi == ax.hi && y.lo > ax.lo);
    DD a = steep ? atan_unit(dd::div(ax, y)) : atan_unit(dd::div(y, ax));
    if (steep) a = dd::add(kHalfPi, dd::neg(a));
    if (negative) a = dd::add(kPiDD, dd::neg(a));
    return a;
}

float atan2_f32_accurate(float y, float x) {
    // NaN in, NaN out; then the exact values of the zeros and infinities,
    // rounded to double and to float as the C function's would be.
    if (std::isnan(x) || std::isnan(y)) return static_cast<float>(static_cast<double>(x) + static_cast<double>(y));
    const double pi = kPiDD.hi;
    const double half_pi = kHalfPi.hi;
    const double sign = std::signbit(y) ? -1.0 : 1.0;
    if (std::isinf(y)) {
        if (std::isinf(x)) {
            return static_cast<float>(sign * (x > 0.0f ? 0x1.921fb54442d18p-1 : 0x1.2d97c7f3321d2p+1));
        }
        return static_cast<float>(sign * half_pi);
    }
    if (std::isinf(x) || y == 0.0f) {
        const bool toward_negative = x < 0.0f || (x == 0.0f && std::signbit(x));
        return static_cast<float>(sign * (toward_negative ? pi : 0.0));
    }
    if (x == 0.0f) return static_cast<float>(sign * half_pi);
    const DD a = atan2_dd(DD{std::fabs(static_cast<double>(y)), 0.0}, DD{static_cast<double>(x), 0.0});
    return static_cast<float>(sign * a.hi);
}

}  // namespace kelmo
