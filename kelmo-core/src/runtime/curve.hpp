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
#include "pose/constraint_states.hpp"
#include "skeleton/model.hpp"

namespace kelmo {

// Keys closer than this are one instant: the right key's value wins.
inline constexpr float kSegmentEps = 1e-6f;
// Pair keys are one instant only when they coincide, so close keys still blend.
inline constexpr float kVec2DegenerateSpan = 0.0f;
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

// A physics key's values are those of a physics constraint's state.
using PhysicsSample = PhysicsState;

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

// Asks the caches for the line holding p. Only a hint to the memory system.
inline void prefetch_line(const void* p) {
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // An asm statement, because GCC 12 silently drops __builtin_prefetch
    // where two of them share a conditional block.
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#elif defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

// Asks the caches for the keys a sample at this cursor reads: its segment's
// two keys and the next one, which playing forward moves onto (three keys
// span at most three lines). Reads nothing, changes nothing.
template <class Key>
void prefetch_segment(std::span<const Key> keys, std::uint32_t cursor) {
    static_assert(3 * sizeof(Key) > 64, "the three lines below cover the three keys");
    if (cursor >= 1 && std::size_t{cursor} + 1 < keys.size()) {
        const char* first = reinterpret_cast<const char*>(&keys[cursor - 1]);
        const char* last = reinterpret_cast<const char*>(&keys[cursor + 1]) + (sizeof(Key) - 1);
        prefetch_line(first);
        prefetch_line(first + 64);
        prefetch_line(last);
    }
}

// Eased progress of a segment for its elapsed fraction u.
float sample_curve(const Curve& curve, float u);

// Where a time falls in a key list: nowhere (no keys: left is null), on one
// key (an end of the list or a degenerate segment: left and right are that
// key), or inside the segment left..right at elapsed fraction u (not yet
// eased by the left key's curve, nor clamped).
template <class Key>
struct Segment {
    const Key* left = nullptr;
    const Key* right = nullptr;
    float u = 0.0f;
    bool found() const { return left != nullptr; }
    bool single() const { return left == right; }
};

// The segment from keys[i - 1] to keys[i], 1 <= i < keys.size().
template <class Key>
Segment<Key> segment_at(std::span<const Key> keys, std::size_t i, float t, float degenerate_span) {
    const Key& left = keys[i - 1];
    const Key& right = keys[i];
    const float span = right.time - left.time;
    if (span <= degenerate_span) return Segment<Key>{&right, &right};
    return Segment<Key>{&left, &right, (t - left.time) / span};
}

// The segment holding t found by a search. Keys whose span is at or below
// degenerate_span count as one instant.
template <class Key>
Segment<Key> search_segment(std::span<const Key> keys, float t, float degenerate_span, std::uint32_t* cursor) {
    const std::size_t n = keys.size();
    if (n == 0) return Segment<Key>{};
    if (t <= keys.front().time) return Segment<Key>{&keys.front(), &keys.front()};
    if (t >= keys.back().time) return Segment<Key>{&keys.back(), &keys.back()};
    // Only a NaN among the times gets a single key this far.
    if (n < 2) return Segment<Key>{&keys.front(), &keys.front()};
    // Clamped because a NaN key time can make the count 0 or n.
    std::size_t i = keys_at_or_before(keys, t);
    if (i < 1) {
        i = 1;
    } else if (i > n - 1) {
        i = n - 1;
    }
    if (cursor != nullptr && *cursor != kNoCursor) *cursor = static_cast<std::uint32_t>(i);
    return segment_at(keys, i, t, degenerate_span);
}

// search_segment, with the cursor's segment or the next one tried first. A
// cursor other than kNoCursor promises times that rise monotonically: then a
// segment strictly around t is the one the search would find (every earlier
// key is at or before t, every later one after it), so it is taken without
// the search.
template <class Key>
Segment<Key> locate(std::span<const Key> keys, float t, float degenerate_span, std::uint32_t* cursor = nullptr) {
    if (cursor != nullptr && *cursor != kNoCursor) {
        const std::size_t n = keys.size();
        const std::size_t h = *cursor;
        if (h >= 1 && h < n && keys[h - 1].time < t) {
            if (t < keys[h].time) return segment_at(keys, h, t, degenerate_span);
            if (h + 1 < n && keys[h].time < t && t < keys[h + 1].time) {
                *cursor = static_cast<std::uint32_t>(h + 1);
                return segment_at(keys, h + 1, t, degenerate_span);
            }
        }
    }
    return search_segment(keys, t, degenerate_span, cursor);
}

// The eased progress of a segment inside its list.
template <class Key>
float eased(const Segment<Key>& seg) {
    return sample_curve(seg.left->curve, seg.u);
}

// The value of a found segment of scalar or pair keys: the single key's, or
// left to right at eased progress w.
inline float value_at(const Segment<KeyframeF32>& seg, float w) {
    if (seg.single()) return seg.left->value;
    return lerp(seg.left->value, seg.right->value, w);
}

inline Vec2 value_at(const Segment<KeyframeVec2>& seg, float w) {
    if (seg.single()) return Vec2{seg.left->x, seg.left->y};
    return Vec2{lerp(seg.left->x, seg.right->x, w), lerp(seg.left->y, seg.right->y, w)};
}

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
