// Keyframe sampling: find the segment of a time-sorted key list that holds a
// time, ease its progress through the left key's curve and interpolate the
// key values. Shared by pose application and the slider constraints.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/math.hpp"
#include "skeleton/model.hpp"

namespace kelmo {

// Keys closer than this are one instant: the right key's value wins.
inline constexpr float kSegmentEps = 1e-6f;
// Tolerance on the horizontal coordinate when solving a Bezier for u.
inline constexpr float kSolveEps = 1e-5f;
inline constexpr int kNewtonSteps = 4;
inline constexpr int kBisections = 12;
// A mixing weight at or above this replaces instead of blending.
inline constexpr float kFullWeight = 0.999999f;

// Mix values of a transform constraint, in key order.
struct TransformSample {
    float rotate_mix = 0.0f;
    float translate_mix = 0.0f;
    float scale_mix = 0.0f;
    float shear_mix = 0.0f;
};

struct IkSample {
    float mix = 0.0f;
    float softness = 0.0f;
    bool bend_positive = false;
    bool compress = false;
    bool stretch = false;
};

struct PhysicsSample {
    float mix = 0.0f;
    float wind = 0.0f;
    float wind_angle = 0.0f;
    float gravity = 0.0f;
    float inertia = 0.0f;
    float strength = 0.0f;
    float damping = 0.0f;
    float mass = 0.0f;
    friend bool operator==(const PhysicsSample&, const PhysicsSample&) = default;
};

// The physics constraint's own values, used for whatever a key leaves out.
struct PhysicsDefaults {
    float inertia = 0.0f;
    float strength = 0.0f;
    float damping = 0.0f;
    float mass = 0.0f;
    float wind_angle = 0.0f;
};

// Number of leading keys whose time is at or before t, for keys sorted by
// time. Every probe stays inside the list whatever the comparisons say, so a
// NaN key time (which breaks the ordering) can give a wrong count but never
// an out-of-range read; the result is always within [0, keys.size()].
template <class Key>
std::size_t keys_at_or_before(std::span<const Key> keys, float t) {
    std::size_t lo = 0;
    std::size_t hi = keys.size();
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (keys[mid].time <= t) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    return lo;
}

// A sampling cursor: the segment a key list was last sampled in (the index
// of its right key), tried first by the next sample of that list so that
// playing forward finds its segment without a search. It is only a hint:
// a sample with a cursor gives exactly what the sample without one gives,
// whatever the cursor holds. kNoCursor turns the hint off for a list whose
// key times are not known to be ordered and finite.
inline constexpr std::uint32_t kNoCursor = 0xFFFFFFFFu;

// The cursor a list may start with: on when its keys are sorted by time (a
// compiled skeleton's are) and its first and last times are finite, which in
// time order makes every time finite, so the times rise monotonically.
template <class Key>
std::uint32_t initial_cursor(std::span<const Key> keys, bool sorted) {
    const std::size_t n = keys.size();
    if (!sorted || n < 2 || n >= kNoCursor) return kNoCursor;
    return std::isfinite(keys[0].time) && std::isfinite(keys[n - 1].time) ? 1u : kNoCursor;
}

// Eased progress of a segment for its elapsed fraction u.
float sample_curve(const Curve& curve, float u);

// Each sampler also comes with a cursor for the list (the last argument).
std::optional<float> sample_f32(std::span<const KeyframeF32> keys, float t);
std::optional<float> sample_f32(std::span<const KeyframeF32> keys, float t, std::uint32_t& cursor);
std::optional<Vec2> sample_vec2(std::span<const KeyframeVec2> keys, float t);
std::optional<Vec2> sample_vec2(std::span<const KeyframeVec2> keys, float t, std::uint32_t& cursor);
std::optional<Color> sample_color(std::span<const KeyframeColor> keys, float t);
std::optional<Color> sample_color(std::span<const KeyframeColor> keys, float t, std::uint32_t& cursor);
std::optional<TransformSample> sample_transform(std::span<const KeyframeTransform> keys, float t);
std::optional<TransformSample> sample_transform(std::span<const KeyframeTransform> keys, float t,
                                                std::uint32_t& cursor);
std::optional<IkSample> sample_ik(std::span<const KeyframeIk> keys, float t);
std::optional<IkSample> sample_ik(std::span<const KeyframeIk> keys, float t, std::uint32_t& cursor);
std::optional<PhysicsSample> sample_physics(std::span<const KeyframePhysics> keys, float t,
                                            const PhysicsDefaults& defaults);
std::optional<PhysicsSample> sample_physics(std::span<const KeyframePhysics> keys, float t,
                                            const PhysicsDefaults& defaults, std::uint32_t& cursor);

// Moves target toward offsets by weight; grows target (never shrinks it)
// unless the weight replaces it outright. Reuses target's storage.
void blend_deform_key(std::vector<Vec2>& target, std::span<const Vec2> offsets, float weight);
// Samples deform keys at t and mixes the offsets into target by weight;
// leaves target alone when there are no keys. Reuses target's storage.
void sample_deform_into(std::span<const KeyframeDeform> keys, float t, std::vector<Vec2>& target,
                        float weight);
void sample_deform_into(std::span<const KeyframeDeform> keys, float t, std::vector<Vec2>& target, float weight,
                        std::uint32_t& cursor);

}  // namespace kelmo
