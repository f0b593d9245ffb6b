// Small value types and maths helpers shared by the whole engine: 2D vectors,
// straight (not premultiplied) RGBA colours, the world transform of a bone,
// angle constants and folding, interpolation and clamps. Everything is single
// precision, one operation at a time, so that results match bit for bit
// across builds.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "base/acos_f32.hpp"
#include "base/atan2_f32.hpp"
#include "base/exp_f32.hpp"
#include "base/sincos_f32.hpp"

namespace kelmo {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const Vec2&, const Vec2&) = default;
};

struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    float a = 0.0f;
    friend bool operator==(const Color&, const Color&) = default;
};

// A bone's world transform: (px, py) in the bone's space maps to
// (a·px + b·py + x, c·px + d·py + y). The host reads it as a, b, c, d, x, y.
struct WorldTransform {
    float a = 1.0f;
    float b = 0.0f;
    float c = 0.0f;
    float d = 1.0f;
    float x = 0.0f;
    float y = 0.0f;
    friend bool operator==(const WorldTransform&, const WorldTransform&) = default;
};

// A point of a bone's space in world space, by the bone's world transform.
inline Vec2 transform_point(const WorldTransform& m, float px, float py) {
    const float x = m.a * px + m.b * py + m.x;
    const float y = m.c * px + m.d * py + m.y;
    return Vec2{x, y};
}

inline constexpr float kDegToRad = 0.017453292f;
inline constexpr float kRadToDeg = 57.29578f;
inline constexpr float kPi = 3.1415927f;
inline constexpr float kTwoPi = 6.2831855f;

// The engine's single-precision transcendental functions. Each gives the
// double-precision function of its float argument rounded once to float,
// which is the correctly rounded result for practically every input: the
// platforms' own float functions (sinf, atan2f, ... of glibc, MinGW, Apple)
// differ in their last bit on a share of inputs, and those bits grow through
// the bone chain into poses and clipping decisions that differ between
// platforms. The engine computes these itself from IEEE double arithmetic
// (sincos_f32, atan2_f32, acos_f32 and exp_f32, each in its own file), so
// that no C library takes part and all platforms agree bit for bit; the
// square root is exact IEEE arithmetic. NaN and infinities behave as the C
// functions do (NaN in, NaN out; sin(inf) is NaN; exp(-inf) is 0; hypot of
// an infinity is +inf).
inline float sin_f32(float x) { return sincos_f32(x).sin; }
inline float cos_f32(float x) { return sincos_f32(x).cos; }
// The squares of floats are exact in double and their sum overflows nowhere.
inline float hypot_f32(float x, float y) {
    if (std::isinf(x) || std::isinf(y)) return INFINITY;
    const double dx = x;
    const double dy = y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// a + (b - a)·t.
inline float lerp(float a, float b, float t) { return a + (b - a) * t; }

// An angle difference in degrees folded into [-180, 180]. The remainder is
// exact, so within one turn it is the value itself (the sign of a zero
// included); only the rest needs the library call.
inline float fold_degrees(float r) {
    if (!(std::fabs(r) < 360.0f)) r = std::fmod(r, 360.0f);
    if (r > 180.0f) {
        r = r - 360.0f;
    } else if (r < -180.0f) {
        r = r + 360.0f;
    }
    return r;
}

// The same in radians.
inline float fold_radians(float r) {
    if (!(std::fabs(r) < kTwoPi)) r = std::fmod(r, kTwoPi);
    if (r > kPi) {
        r = r - kTwoPi;
    } else if (r < -kPi) {
        r = r + kTwoPi;
    }
    return r;
}

// Turns angle `from` (degrees) the short way toward `to` by w; the result is
// not wrapped afterwards: 350 toward 10 by half gives 360.
inline float turn_toward(float from, float to, float w) { return from + fold_degrees(to - from) * w; }

// Clamped to [0, 1]; a NaN stays NaN.
inline float clamp_unit(float v) { return v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v; }

inline bool finite(float v) { return std::isfinite(v); }
inline bool finite(const Vec2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// The low 32 bits of a count, as the host's u32 fields carry it.
inline std::uint32_t low32(std::size_t n) { return static_cast<std::uint32_t>(n); }

// A float converted to u32 with saturation: negative and NaN give 0, 2^32
// and above give the largest u32.
inline std::uint32_t saturating_u32(float value) {
    if (!(value > 0.0f)) return 0;
    if (value >= 4294967296.0f) return 0xFFFFFFFFu;
    return static_cast<std::uint32_t>(value);
}

// The lengths of a transform's axes.
inline float x_axis_length(const WorldTransform& w) { return std::sqrt(w.a * w.a + w.c * w.c); }
inline float y_axis_length(const WorldTransform& w) { return std::sqrt(w.b * w.b + w.d * w.d); }

// Turns both axes of a transform by `angle` radians; the position stays.
inline void rotate_axes(WorldTransform& w, float angle) {
    const SinCos turn = sincos_f32(angle);
    const float cs = turn.cos;
    const float sn = turn.sin;
    const float a = w.a;
    const float b = w.b;
    const float c = w.c;
    const float d = w.d;
    w.a = cs * a - sn * c;
    w.b = cs * b - sn * d;
    w.c = sn * a + cs * c;
    w.d = sn * b + cs * d;
}

}  // namespace kelmo
