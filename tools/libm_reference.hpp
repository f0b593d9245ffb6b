// The engine's single-precision functions as it once computed them with the
// C library: the double function of the float, rounded once. The form its own
// functions must equal, for the float agreement tool and the tests.
#pragma once

#include <cmath>

namespace kelmo::libm_reference {

inline float libm_sin(float x) { return static_cast<float>(std::sin(static_cast<double>(x))); }
inline float libm_cos(float x) { return static_cast<float>(std::cos(static_cast<double>(x))); }
inline float libm_acos(float x) { return static_cast<float>(std::acos(static_cast<double>(x))); }
inline float libm_exp(float x) { return static_cast<float>(std::exp(static_cast<double>(x))); }
inline float libm_atan2(float y, float x) {
    return static_cast<float>(std::atan2(static_cast<double>(y), static_cast<double>(x)));
}

}  // namespace kelmo::libm_reference
