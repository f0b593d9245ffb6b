// The engine's single-precision arc cosine: the double-precision acos of the
// float, rounded once to float (see the transcendental functions in
// base/math.hpp for why), computed from IEEE double arithmetic alone.
//
// acos x = atan2(sqrt((1 - x)(1 + x)), x). 1 - x and 1 + x are exact for a
// float x, and their product and its square root each add one rounding, so
// the sine is within 2^-52 of exact and the arc tangent moves by no more
// than that, relatively. The short path then evaluates the arc tangent as
// atan2_f32's does (the Taylor rows of atan at k/32 folded into the
// octants, to within 2^-43) and keeps the float rounding only when the
// interval of +-2^-38 around the value rounds to the same float. Otherwise
// (about one input in 10,000, and outside [-1, 1] and NaN) the accurate path
// (base/acos_f32.cpp) computes it in double-double arithmetic, rounds it to
// double and then to float.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "base/atan2_f32.hpp"

namespace kelmo {

// acos by the accurate path alone: the fallback of acos_f32, and the
// reference its tests compare with.
float acos_f32_accurate(float x);

inline float acos_f32(float x) {
    using namespace atan2_detail;
    if (!(std::fabs(x) <= 1.0f)) return acos_f32_accurate(x);
    const double v = x;
    const double a = std::fabs(v);
    const double s = std::sqrt((1.0 - v) * (1.0 + v));
    const double small = s < a ? s : a;
    const double large = s < a ? a : s;
    const double t = small / large;
    // Adding 1.5 2^52 rounds 32 t to an integer in the low mantissa bits.
    const double scaled = t * 32.0 + 0x1.8p52;
    const unsigned octant = static_cast<unsigned>(s > a) | (static_cast<unsigned>(v < 0.0) << 1);
    const double* c = kOctantTaylor[octant][std::bit_cast<std::uint64_t>(scaled) & 63u].c;
    const double h = t - (scaled - 0x1.8p52) * 0.03125;
    const double h2 = h * h;
    const double h4 = h2 * h2;
    const double low = (c[0] + c[1] * h) + (c[2] + c[3] * h) * h2;
    const double high = (c[4] + c[5] * h) + (c[6] + c[7] * h) * h2;
    const double r = low + high * h4;
    const float below = static_cast<float>(r * (1.0 - 0x1p-38));
    const float above = static_cast<float>(r * (1.0 + 0x1p-38));
    if (below != above) return acos_f32_accurate(x);
    return static_cast<float>(r);
}

}  // namespace kelmo
