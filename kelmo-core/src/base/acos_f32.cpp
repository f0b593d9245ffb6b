// The accurate path of acos_f32: the sine sqrt(1 - x^2) and its arc tangent
// over x in double-double.
#include "base/acos_f32.hpp"

#include <cmath>

namespace kelmo {

float acos_f32_accurate(float x) {
    // NaN stays NaN; beyond +-1 the default NaN, as 0/0 gives it.
    if (std::isnan(x)) return x + x;
    if (!(std::fabs(x) <= 1.0f)) {
        const double zero = static_cast<double>(x) - static_cast<double>(x);
        return static_cast<float>(zero / zero);
    }
    const double v = x;
    // v^2 is exact in double, 1 - v^2 exact as a double-double.
    const dd::DD sine = dd::sqrt(dd::two_sum(1.0, -(v * v)));
    return static_cast<float>(atan2_dd(sine, dd::DD{v, 0.0}).hi);
}

}  // namespace kelmo
