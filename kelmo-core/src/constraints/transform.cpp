// The transform constraint: its local and world modes, relative or
// absolute. Single precision, one operation at a time, so that results match
// bit for bit across builds.
#include "constraints/transform.hpp"

#include <cmath>
#include <span>

#include "constraints/constraints.hpp"

namespace kelmo {
namespace {

// A translate-x-to-rotate coupling at or below this is off.
constexpr float kCouplingOff = 1e-5f;

// Turns only the y axis by `angle` radians.
void rotate_y_axis(WorldTransform& w, float angle) {
    const SinCos turn = sincos_f32(angle);
    const float cs = turn.cos;
    const float sn = turn.sin;
    const float b = w.b;
    const float d = w.d;
    w.b = cs * b - sn * d;
    w.d = sn * b + cs * d;
}

// The mixes are not clamped to [0, 1] here. solve_transform sets each flag from the magnitude of
// its mix, so a negative mix still acts and pushes away from the source.
struct TransformMixes {
    float rotate;
    float translate;
    float scale;
    float shear;
    bool use_rotate;
    bool use_translate;
    bool use_scale;
    bool use_shear;
};

// Relative mode adds the source's departure from its setup pose; absolute mode moves the target
// part of the way to the source. With source x 15, setup x 10, offset 2, mix 0.5 and target x 5,
// relative gives 5 + 7 * 0.5 = 8.5 and absolute gives 5 + 12 * 0.5 = 11.
void transform_local(const TransformConstraint& t, const TransformMixes& m, const BonePose& src, const BonePose& setup,
                     BonePose& pose) {
    if (t.relative) {
        if (m.use_translate) {
            pose.x += (src.x - setup.x + t.offset_x) * m.translate;
            pose.y += (src.y - setup.y + t.offset_y) * m.translate;
        }
        // Not folded, unlike the absolute branch: a source turned 350 degrees past its setup adds
        // the full 350 times the mix.
        if (m.use_rotate) pose.rotation += (src.rotation - setup.rotation + t.offset_rotation) * m.rotate;
        if (m.use_scale) {
            pose.scale_x += (src.scale_x - setup.scale_x + t.offset_scale_x) * m.scale;
            pose.scale_y += (src.scale_y - setup.scale_y + t.offset_scale_y) * m.scale;
        }
        if (m.use_shear) {
            pose.shear_x += (src.shear_x - setup.shear_x) * m.shear;
            pose.shear_y += (src.shear_y - setup.shear_y + t.offset_shear_y) * m.shear;
        }
    } else {
        if (m.use_rotate) {
            // Folding makes the target turn the short way: from -170 toward 170 the difference of
            // 340 becomes -20.
            const float r = fold_degrees(src.rotation + t.offset_rotation - pose.rotation);
            pose.rotation += r * m.rotate;
        }
        if (m.use_translate) {
            pose.x += (src.x + t.offset_x - pose.x) * m.translate;
            pose.y += (src.y + t.offset_y - pose.y) * m.translate;
        }
        if (m.use_scale) {
            pose.scale_x += (src.scale_x + t.offset_scale_x - pose.scale_x) * m.scale;
            pose.scale_y += (src.scale_y + t.offset_scale_y - pose.scale_y) * m.scale;
        }
        // Only shear_y moves in this mode; pose.shear_x keeps its value.
        if (m.use_shear) pose.shear_y += (src.shear_y + t.offset_shear_y - pose.shear_y) * m.shear;
    }
}

// What the world modes read of the source, taken once per constraint.
struct SourceFrame {
    float off_rotation;  // radians, sign of the source's determinant
    float off_shear;     // radians, likewise
    float px;            // the offset point
    float py;
    float sx;  // axis lengths
    float sy;
    float ax;  // axis angles, radians
    float ay;
    float theta;  // the x-to-rotation coupling, radians
};

void transform_world(const TransformConstraint& t, const TransformMixes& m, const SourceFrame& s, WorldTransform& w) {
    if (t.relative) {
        if (m.use_rotate) rotate_axes(w, fold_radians(s.ax + s.off_rotation) * m.rotate);
        if (m.use_scale) {
            const float fx = 1.0f + (s.sx - 1.0f + t.offset_scale_x) * m.scale;
            const float fy = 1.0f + (s.sy - 1.0f + t.offset_scale_y) * m.scale;
            w.a *= fx;
            w.c *= fx;
            w.b *= fy;
            w.d *= fy;
        }
        if (m.use_translate) {
            w.x += s.px * m.translate;
            w.y += s.py * m.translate;
        }
        if (m.use_shear) rotate_y_axis(w, fold_radians(s.ay - s.ax + s.off_shear) * m.shear);
    } else {
        if (m.use_rotate) rotate_axes(w, fold_radians(s.ax - atan2_f32(w.c, w.a) + s.off_rotation) * m.rotate);
        if (m.use_translate) {
            w.x += (s.px - w.x) * m.translate;
            w.y += (s.py - w.y) * m.translate;
        }
        if (m.use_scale) {
            const float tx = x_axis_length(w);
            if (tx > 1e-5f) {
                const float f = ((s.sx - tx + t.offset_scale_x) * m.scale + tx) / tx;
                w.a *= f;
                w.c *= f;
            }
            const float ty = y_axis_length(w);
            if (ty > 1e-5f) {
                const float f = ((s.sy - ty + t.offset_scale_y) * m.scale + ty) / ty;
                w.b *= f;
                w.d *= f;
            }
        }
        if (m.use_shear) {
            const float by = atan2_f32(w.d, w.b);
            const float r = fold_radians((s.ay - s.ax) - (by - atan2_f32(w.c, w.a)) + s.off_shear) * m.shear;
            const float len = y_axis_length(w);
            const SinCos turn = sincos_f32(by + r);
            w.b = turn.cos * len;
            w.d = turn.sin * len;
        }
    }
    if (std::fabs(t.translate_x_to_rotate) > kCouplingOff) rotate_axes(w, s.theta);
}

}  // namespace

TransformState effective_values(const TransformConstraint& constraint, const std::optional<TransformState>& state) {
    if (state) return *state;
    return TransformState{constraint.rotate_mix, constraint.translate_mix, constraint.scale_mix, constraint.shear_mix};
}

void solve_transform(ConstraintContext& context, std::size_t i, const TransformConstraint& t) {
    const std::span<const BoneData> bones = context.skeleton.bones;
    if (t.source_bone >= bones.size()) return;

    const std::optional<TransformState> none;
    // A state list too short for this index counts as no animated state, so the constraint's own
    // mixes apply.
    const TransformState state = effective_values(t, i < context.transform_states.size() ? context.transform_states[i] : none);
    TransformMixes m{state.rotate_mix, state.translate_mix, state.scale_mix, state.shear_mix, false, false, false, false};
    // A mix that is not a number fails this comparison and so switches its channel off.
    m.use_rotate = std::fabs(m.rotate) > kMixOff;
    m.use_translate = std::fabs(m.translate) > kMixOff;
    m.use_scale = std::fabs(m.scale) > kMixOff;
    m.use_shear = std::fabs(m.shear) > kMixOff;
    const bool coupled = std::fabs(t.translate_x_to_rotate) > kCouplingOff;
    if (!m.use_rotate && !m.use_translate && !m.use_scale && !m.use_shear && !coupled) return;

    // The source is read once: a target may be the source itself or lie
    // below it.
    const BonePose src = context.local_pose[t.source_bone];
    const BonePose& setup = bones[t.source_bone].setup;
    // The coupling is driven by the source's local x travel in both modes: 10 units at a coupling
    // of 0.5 turn the target by 5 degrees.
    const float dx = src.x - setup.x;

    if (t.local) {
        for (const std::size_t target : t.target_bones) {
            if (target >= bones.size()) continue;
            BonePose& pose = context.local_pose[target];
            transform_local(t, m, src, setup, pose);
            if (coupled) pose.rotation += dx * t.translate_x_to_rotate;
            context.propagate(target);
        }
        return;
    }

    const WorldTransform sw = context.world[t.source_bone];
    // A negative determinant means the source is mirrored, which reverses the sense of turning, so
    // a 30 degree offset is applied as -30. A zero determinant counts as not mirrored.
    const float sign = sw.a * sw.d - sw.b * sw.c < 0.0f ? -1.0f : 1.0f;
    SourceFrame s{};
    s.off_rotation = t.offset_rotation * kDegToRad * sign;
    s.off_shear = t.offset_shear_y * kDegToRad * sign;
    // The offset is given in the source's own axes and carried into world space: with a = 2, b = 0
    // and x = 100, an offset_x of 5 lands at 110.
    s.px = sw.a * t.offset_x + sw.b * t.offset_y + sw.x;
    s.py = sw.c * t.offset_x + sw.d * t.offset_y + sw.y;
    s.sx = x_axis_length(sw);
    s.sy = y_axis_length(sw);
    s.ax = atan2_f32(sw.c, sw.a);
    s.ay = atan2_f32(sw.d, sw.b);
    s.theta = dx * t.translate_x_to_rotate * kDegToRad;

    // The order of the targets matters: one that hangs below an earlier target starts from the
    // world transform recomputed after that target moved.
    for (const std::size_t target : t.target_bones) {
        if (target >= bones.size()) continue;
        // The local pose is left alone: only the world result and what
        // hangs below it change.
        transform_world(t, m, s, context.world[target]);
        context.recompute_descendants(target);
    }
}

}  // namespace kelmo
