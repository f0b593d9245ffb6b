/*
 * Samples time-sorted keyframe lists at a time t. Each sampler asks locate for the segment, gives
 * no value when the list is empty, takes the key's own values when the segment is a single key,
 * and otherwise eases the elapsed fraction through the left key's curve and interpolates.
 * Overloads without a cursor forward to the ones with it, so both forms share one body. The deform
 * samplers write into the caller's vector by a weight instead of returning a value. ease_batch
 * promises the same bits as sample_curve, so a change to the arithmetic or its order here has to
 * be made there as well.
 */
#include "runtime/curve.hpp"

#include <cmath>

namespace kelmo {
namespace {

// Vertical coordinate of the easing curve at parameter s.
float bezier_y(float s, float cy1, float cy2) {
    const float a = 1.0f - s;
    // The curve runs from 0 at s = 0 to 1 at s = 1. The control heights are not clamped, so the
    // result can leave that range in between. With cy1 = 0, cy2 = 1 and s = 0.5 the terms are 0,
    // 0.375 and 0.125, which gives 0.5.
    return 3.0f * (a * a) * s * cy1 + 3.0f * a * (s * s) * cy2 + s * s * s;
}

// Finds the parameter s at which the curve's X equals u, then returns Y there. Expects u already
// clamped to 0..1, as sample_curve does.
float solve_bezier(float cx1, float cy1, float cx2, float cy2, float u) {
    const float x1 = clamp_unit(cx1);
    const float x2 = clamp_unit(cx2);
    // X(s) multiplied out to p*s^3 + q*s^2 + r*s, so that its slope is cheap to get. For x1 = 0.25
    // and x2 = 0.75 these are -0.5, 0.75 and 0.75, and X(0.5) is 0.5, so u = 0.5 is solved by the
    // first guess.
    const float p = 3.0f * x1 - 3.0f * x2 + 1.0f;
    const float q = -6.0f * x1 + 3.0f * x2;
    const float r = 3.0f * x1;
    const auto x_at = [&](float s) { return ((p * s + q) * s + r) * s; };
    const auto slope_at = [&](float s) { return (3.0f * p * s + 2.0f * q) * s + r; };

    float s = u;
    if (std::fabs(x_at(s) - u) < kSolveEps) {
        return bezier_y(s, cy1, cy2);
    }
    for (int step = 0; step < kNewtonSteps; ++step) {
        const float slope = slope_at(s);
        // Dividing by a slope this small would throw s far off, so the bisection takes over.
        if (std::fabs(slope) < kSolveEps) {
            break;
        }
        // Clamped because a step can overshoot the curve's parameter range of 0..1.
        s = clamp_unit(s - (x_at(s) - u) / slope);
        if (std::fabs(x_at(s) - u) < kSolveEps) {
            return bezier_y(s, cy1, cy2);
        }
    }
    // Newton stalled on a flat stretch or converges too slowly: bisect, which
    // always ends because the clamped control points keep X increasing.
    float lo = 0.0f;
    float hi = 1.0f;
    // Each pass halves the bracket, so twelve leave it 1/4096 wide and its midpoint at most 1/8192
    // from either end.
    for (int step = 0; step < kBisections; ++step) {
        const float m = (lo + hi) * 0.5f;
        const float a = 1.0f - m;
        // The same X as x_at in another form, which can round differently. The lanes of ease_batch
        // use this form too, so calling x_at here could break the bit-for-bit match.
        const float x = 3.0f * (a * a) * m * x1 + 3.0f * a * (m * m) * x2 + m * m * m;
        if (x < u) {
            lo = m;
        } else {
            hi = m;
        }
    }
    s = (lo + hi) * 0.5f;
    return bezier_y(s, cy1, cy2);
}

// Fills in what a key leaves out before any interpolation, so a missing value blends as the
// default. With mass 2 on the left key, none on the right and a default of 4, halfway gives 3.
PhysicsSample resolve(const KeyframePhysics& key, const PhysicsDefaults& defaults) {
    PhysicsSample v;
    v.mix = key.mix;
    v.wind = key.wind;
    v.wind_angle = key.wind_angle.value_or(defaults.wind_angle);
    v.gravity = key.gravity;
    v.inertia = key.inertia.value_or(defaults.inertia);
    v.strength = key.strength.value_or(defaults.strength);
    v.damping = key.damping.value_or(defaults.damping);
    v.mass = key.mass.value_or(defaults.mass);
    return v;
}

// Offset j of a key, with missing entries of a shorter list as (0, 0).
Vec2 offset_or_zero(const std::vector<Vec2>& offsets, std::size_t j) {
    return j < offsets.size() ? offsets[j] : Vec2{};
}

}  // namespace

float sample_curve(const Curve& curve, float u) {
    u = clamp_unit(u);
    switch (curve.kind) {
        case CurveKind::Linear:
            return u;
        case CurveKind::Step:
            // Holds the left key's value until the segment ends: u = 0.99 gives 0 and u = 1 gives
            // 1.
            return u < 1.0f ? 0.0f : 1.0f;
        case CurveKind::Bezier:
            break;
    }
    // A kind the switch does not name ends up here as well, and ease_batch sends such kinds to its
    // solve in the same way.
    return solve_bezier(curve.cx1, curve.cy1, curve.cx2, curve.cy2, u);
}

std::optional<float> sample_f32(std::span<const KeyframeF32> keys, float t) {
    // The cursor parameter is a reference and needs a variable. locate neither uses nor updates
    // one that holds kNoCursor.
    std::uint32_t none = kNoCursor;
    return sample_f32(keys, t, none);
}

std::optional<float> sample_f32(std::span<const KeyframeF32> keys, float t, std::uint32_t& cursor) {
    const auto seg = locate(keys, t, kSegmentEps, &cursor);
    if (!seg.found()) {
        return std::nullopt;
    }
    // value_at ignores the progress for a single key, so no curve is evaluated for it.
    return value_at(seg, seg.single() ? 0.0f : eased(seg));
}

std::optional<Vec2> sample_vec2(std::span<const KeyframeVec2> keys, float t) {
    std::uint32_t none = kNoCursor;
    return sample_vec2(keys, t, none);
}

std::optional<Vec2> sample_vec2(std::span<const KeyframeVec2> keys, float t, std::uint32_t& cursor) {
    // With a degenerate span of 0, pair keys 0.0000005 apart still blend, where the other samplers
    // would take the right key.
    const auto seg = locate(keys, t, kVec2DegenerateSpan, &cursor);
    if (!seg.found()) {
        return std::nullopt;
    }
    return value_at(seg, seg.single() ? 0.0f : eased(seg));
}

std::optional<Color> sample_color(std::span<const KeyframeColor> keys, float t) {
    std::uint32_t none = kNoCursor;
    return sample_color(keys, t, none);
}

std::optional<Color> sample_color(std::span<const KeyframeColor> keys, float t, std::uint32_t& cursor) {
    const auto seg = locate(keys, t, kSegmentEps, &cursor);
    if (!seg.found()) {
        return std::nullopt;
    }
    if (seg.single()) {
        return seg.left->color;
    }
    const Color& l = seg.left->color;
    const Color& r = seg.right->color;
    const float w = eased(seg);
    return Color{lerp(l.r, r.r, w), lerp(l.g, r.g, w), lerp(l.b, r.b, w), lerp(l.a, r.a, w)};
}

std::optional<TransformSample> sample_transform(std::span<const KeyframeTransform> keys, float t) {
    std::uint32_t none = kNoCursor;
    return sample_transform(keys, t, none);
}

std::optional<TransformSample> sample_transform(std::span<const KeyframeTransform> keys, float t,
                                                std::uint32_t& cursor) {
    const auto seg = locate(keys, t, kSegmentEps, &cursor);
    if (!seg.found()) {
        return std::nullopt;
    }
    if (seg.single()) {
        const KeyframeTransform& k = *seg.left;
        return TransformSample{k.rotate_mix, k.translate_mix, k.scale_mix, k.shear_mix};
    }
    const KeyframeTransform& l = *seg.left;
    const KeyframeTransform& r = *seg.right;
    const float w = eased(seg);
    return TransformSample{lerp(l.rotate_mix, r.rotate_mix, w),
                           lerp(l.translate_mix, r.translate_mix, w),
                           lerp(l.scale_mix, r.scale_mix, w), lerp(l.shear_mix, r.shear_mix, w)};
}

std::optional<IkSample> sample_ik(std::span<const KeyframeIk> keys, float t) {
    std::uint32_t none = kNoCursor;
    return sample_ik(keys, t, none);
}

std::optional<IkSample> sample_ik(std::span<const KeyframeIk> keys, float t, std::uint32_t& cursor) {
    const auto seg = locate(keys, t, kSegmentEps, &cursor);
    if (!seg.found()) {
        return std::nullopt;
    }
    if (seg.single()) {
        const KeyframeIk& k = *seg.left;
        return IkSample{k.mix, k.softness, k.bend_positive, k.compress, k.stretch};
    }
    const KeyframeIk& l = *seg.left;
    const KeyframeIk& r = *seg.right;
    const float w = eased(seg);
    // Flags cannot be interpolated, so they stay at the left key's setting for the whole segment
    // and change only once t reaches the right key.
    return IkSample{lerp(l.mix, r.mix, w), lerp(l.softness, r.softness, w),
                    l.bend_positive, l.compress, l.stretch};
}

std::optional<PhysicsSample> sample_physics(std::span<const KeyframePhysics> keys, float t,
                                            const PhysicsDefaults& defaults) {
    std::uint32_t none = kNoCursor;
    return sample_physics(keys, t, defaults, none);
}

std::optional<PhysicsSample> sample_physics(std::span<const KeyframePhysics> keys, float t,
                                            const PhysicsDefaults& defaults, std::uint32_t& cursor) {
    const auto seg = locate(keys, t, kSegmentEps, &cursor);
    if (!seg.found()) {
        return std::nullopt;
    }
    if (seg.single()) {
        return resolve(*seg.left, defaults);
    }
    const PhysicsSample l = resolve(*seg.left, defaults);
    const PhysicsSample r = resolve(*seg.right, defaults);
    const float w = eased(seg);
    PhysicsSample v;
    v.mix = lerp(l.mix, r.mix, w);
    v.wind = lerp(l.wind, r.wind, w);
    v.wind_angle = turn_toward(l.wind_angle, r.wind_angle, w);  // the short way round
    v.gravity = lerp(l.gravity, r.gravity, w);
    v.inertia = lerp(l.inertia, r.inertia, w);
    v.strength = lerp(l.strength, r.strength, w);
    v.damping = lerp(l.damping, r.damping, w);
    v.mass = lerp(l.mass, r.mass, w);
    return v;
}

void blend_deform_key(std::vector<Vec2>& target, std::span<const Vec2> offsets, float weight) {
    // At full weight the target becomes an exact copy and may shrink. Below it, entries past the
    // end of offsets keep their values instead of moving toward zero.
    if (weight >= kFullWeight) {
        target.assign(offsets.begin(), offsets.end());
        return;
    }
    if (target.size() < offsets.size()) {
        target.resize(offsets.size());
    }
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        target[i].x = lerp(target[i].x, offsets[i].x, weight);
        target[i].y = lerp(target[i].y, offsets[i].y, weight);
    }
}

void sample_deform_into(std::span<const KeyframeDeform> keys, float t, std::vector<Vec2>& target,
                        float weight) {
    std::uint32_t none = kNoCursor;
    sample_deform_into(keys, t, target, weight, none);
}

void sample_deform_into(std::span<const KeyframeDeform> keys, float t, std::vector<Vec2>& target, float weight,
                        std::uint32_t& cursor) {
    const auto seg = locate(keys, t, kSegmentEps, &cursor);
    if (!seg.found()) {
        return;
    }
    if (seg.single()) {
        blend_deform_key(target, seg.left->offsets, weight);
        return;
    }
    const std::vector<Vec2>& l = seg.left->offsets;
    const std::vector<Vec2>& r = seg.right->offsets;
    // The longer list sets the length. With 2 offsets on the left and 3 on the right, the third
    // blends from (0, 0).
    const std::size_t m = l.size() > r.size() ? l.size() : r.size();
    const float w = eased(seg);
    if (weight >= kFullWeight) {
        // May shrink the target. Old contents do not matter, since the loop overwrites every
        // entry.
        target.resize(m);
        for (std::size_t j = 0; j < m; ++j) {
            const Vec2 a = offset_or_zero(l, j);
            const Vec2 b = offset_or_zero(r, j);
            target[j] = Vec2{lerp(a.x, b.x, w), lerp(a.y, b.y, w)};
        }
        return;
    }
    // Only grows here, because a partial weight has to keep what the target already holds,
    // including entries past m.
    if (target.size() < m) {
        target.resize(m);
    }
    for (std::size_t j = 0; j < m; ++j) {
        const Vec2 a = offset_or_zero(l, j);
        const Vec2 b = offset_or_zero(r, j);
        // Two blends in order: between the keys by w, then from the target toward that result by
        // weight. Keys 0 and 4 at w = 0.5 give 2, and a target of 10 at weight 0.25 moves to 8.
        const Vec2 v{lerp(a.x, b.x, w), lerp(a.y, b.y, w)};
        target[j].x = lerp(target[j].x, v.x, weight);
        target[j].y = lerp(target[j].y, v.y, weight);
    }
}

}  // namespace kelmo
