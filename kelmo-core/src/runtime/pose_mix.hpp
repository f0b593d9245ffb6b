// What sampling and crossfading share when they mix one pose into another:
// the weights that count as off, full and half, and the mix of a bone pose
// and of a colour.
#pragma once

#include "base/math.hpp"
#include "runtime/curve.hpp"
#include "skeleton/model.hpp"

namespace kelmo {

// A track alpha or crossfade length at or below this counts as off.
inline constexpr float kAlphaMin = 1e-4f;
// Bone channels replace at kFullWeight (curve.hpp) or above and stay at or
// below kZero.
inline constexpr float kZero = 1e-6f;
// Discrete values (visibility, attachments, flags, draw order) switch here.
inline constexpr float kHalf = 0.5f;

// Every channel from `from` toward `to` by w; the rotation the short way.
inline BonePose mix_pose(const BonePose& from, const BonePose& to, float w) {
    BonePose p;
    p.x = lerp(from.x, to.x, w);
    p.y = lerp(from.y, to.y, w);
    p.rotation = turn_toward(from.rotation, to.rotation, w);
    p.scale_x = lerp(from.scale_x, to.scale_x, w);
    p.scale_y = lerp(from.scale_y, to.scale_y, w);
    p.shear_x = lerp(from.shear_x, to.shear_x, w);
    p.shear_y = lerp(from.shear_y, to.shear_y, w);
    return p;
}

inline void lerp_color(Color& current, const Color& sample, float w) {
    current.r = lerp(current.r, sample.r, w);
    current.g = lerp(current.g, sample.g, w);
    current.b = lerp(current.b, sample.b, w);
    current.a = lerp(current.a, sample.a, w);
}

}  // namespace kelmo
