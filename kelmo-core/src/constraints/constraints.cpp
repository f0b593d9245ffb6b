// The constraint pass: IK (one and two bones) and the transform constraint.
// Everything is single precision, one operation at a time, so that results
// match bit for bit across builds.
#include "constraints/constraints.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <span>
#include <variant>

#include "runtime/runtime.hpp"

namespace kelmo {
namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kMixOff = 1e-4f;
constexpr float kCouplingOff = 1e-5f;

// An angle difference in degrees folded into [-180, 180].
float fold_degrees(float r) {
    r = std::fmod(r, 360.0f);
    if (r > 180.0f) {
        r -= 360.0f;
    } else if (r < -180.0f) {
        r += 360.0f;
    }
    return r;
}

// The same in radians.
float fold_radians(float r) {
    r = std::fmod(r, kTwoPi);
    if (r > kPi) {
        r -= kTwoPi;
    } else if (r < -kPi) {
        r += kTwoPi;
    }
    return r;
}

float x_axis_length(const WorldTransform& w) { return std::sqrt(w.a * w.a + w.c * w.c); }
float y_axis_length(const WorldTransform& w) { return std::sqrt(w.b * w.b + w.d * w.d); }

bool constraint_is_active(const SkeletonInstance& instance, std::size_t i) {
    return i >= instance.constraint_active.size() || instance.constraint_active[i] != 0;
}

// The world transforms of the bones below `bone`, parents first.
void recompute_descendants(std::span<const BoneData> bones, SkeletonInstance& instance, std::size_t bone) {
    for (const std::uint32_t below : instance.descendants(bone)) update_single_bone_world(bones, instance, below);
}

// After a local pose change of `bone`: that bone, then everything below it.
void propagate(std::span<const BoneData> bones, SkeletonInstance& instance, std::size_t bone) {
    update_single_bone_world(bones, instance, bone);
    recompute_descendants(bones, instance, bone);
}

void rotate_matrix(WorldTransform& w, float angle) {
    const float cs = std::cos(angle);
    const float sn = std::sin(angle);
    const float a = w.a;
    const float b = w.b;
    const float c = w.c;
    const float d = w.d;
    w.a = cs * a - sn * c;
    w.b = cs * b - sn * d;
    w.c = sn * a + cs * c;
    w.d = sn * b + cs * d;
}

void rotate_y_axis(WorldTransform& w, float angle) {
    const float cs = std::cos(angle);
    const float sn = std::sin(angle);
    const float b = w.b;
    const float d = w.d;
    w.b = cs * b - sn * d;
    w.d = sn * b + cs * d;
}

// ---------------------------------------------------------------------------
// IK

struct IkValues {
    float mix;
    float softness;
    bool bend_positive;
    bool compress;
    bool stretch;
    bool uniform;
};

void solve_one_bone(std::span<const BoneData> bones, SkeletonInstance& instance, std::size_t bone, float tx, float ty,
                    const IkValues& ik) {
    const WorldTransform w = instance.world_transforms[bone];
    const float dx = tx - w.x;
    const float dy = ty - w.y;
    const float dd = dx * dx + dy * dy;
    if (dd < 1e-5f) return;

    const float aim = std::atan2(dy, dx) * kRadToDeg;
    float parent_angle = 0.0f;
    const std::optional<std::size_t>& parent = bones[bone].parent;
    if (parent && *parent < instance.world_transforms.size()) {
        const WorldTransform& p = instance.world_transforms[*parent];
        parent_angle = std::atan2(p.c, p.a) * kRadToDeg;
    }

    BonePose& pose = instance.local_pose[bone];
    const float r = fold_degrees(aim - parent_angle - pose.rotation);
    pose.rotation += r * ik.mix;

    if (ik.compress || ik.stretch) {
        const float length = std::max(bones[bone].length, 1.0f) * std::max(x_axis_length(w), 1e-4f);
        const float d = std::sqrt(dd);
        if ((ik.compress && length > d) || (ik.stretch && d > length)) {
            const float f = 1.0f + (std::clamp(d / length, 0.1f, 4.0f) - 1.0f) * ik.mix;
            pose.scale_x *= f;
            if (ik.uniform) pose.scale_y *= f;
        }
    }
    propagate(bones, instance, bone);
}

void solve_two_bones(std::span<const BoneData> bones, SkeletonInstance& instance, std::size_t parent_bone,
                     std::size_t child_bone, float tx, float ty, const IkValues& ik) {
    const std::vector<WorldTransform>& world = instance.world_transforms;
    const WorldTransform& pw = world[parent_bone];
    const float sp = std::max(x_axis_length(pw), 1e-4f);
    const float sc = std::max(x_axis_length(world[child_bone]), 1e-4f);
    const float l1 = std::max(bones[parent_bone].length, 1.0f) * sp;
    const float l2 = std::max(bones[child_bone].length, 1.0f) * sc;
    const float s = ik.softness * sp;

    const float dx = tx - pw.x;
    const float dy = ty - pw.y;
    const float d = std::max(std::sqrt(dx * dx + dy * dy), 1e-4f);

    const float sum = l1 + l2;
    const float reach = std::max(sum - 0.01f, 0.1f);
    const float least = std::fabs(l1 - l2) + 0.01f;
    // A chain whose shorter side is nearly zero long (or not a number) has
    // no solution between its limits: leave it as it is.
    if (!(least <= reach)) return;

    float soft = d;
    const float knee = reach - s;
    if (s > 1e-4f && d > knee) soft = knee + s * (1.0f - std::exp(-(d - knee) / s));
    const float dc = std::clamp(soft, least, reach);

    const float cos_a = std::clamp((l1 * l1 + dc * dc - l2 * l2) / (2.0f * l1 * dc), -1.0f, 1.0f);
    const float cos_b = std::clamp((l1 * l1 + l2 * l2 - dc * dc) / (2.0f * l1 * l2), -1.0f, 1.0f);
    const float angle_a = std::acos(cos_a) * kRadToDeg;
    const float angle_b = std::acos(cos_b) * kRadToDeg;

    float g = ik.bend_positive ? 1.0f : -1.0f;
    float base = 0.0f;
    const std::optional<std::size_t>& grand = bones[parent_bone].parent;
    if (grand && *grand < world.size()) {
        const WorldTransform& gw = world[*grand];
        if (gw.b * gw.c > gw.a * gw.d) g = -g;
        base = std::atan2(gw.c, gw.a) * kRadToDeg;
    }

    // Every world value is read; the local poses change from here on.
    BonePose& p = instance.local_pose[parent_bone];
    BonePose& c = instance.local_pose[child_bone];
    const float rp = fold_degrees(std::atan2(dy, dx) * kRadToDeg - angle_a * g - base - p.rotation);
    p.rotation += rp * ik.mix;
    const float rc = fold_degrees((180.0f - angle_b) * g - c.rotation);
    c.rotation += rc * ik.mix;

    if ((ik.stretch && d > sum) || (ik.compress && least > 1.0f && least > d)) {
        const float ref = sum < d ? sum : least;
        const float f = 1.0f + (std::clamp(d / ref, 0.15f, 4.0f) - 1.0f) * ik.mix;
        p.scale_x *= f;
        if (ik.uniform) p.scale_y *= f;
        if (bones[child_bone].inherit == InheritMode::NoScale) {
            c.scale_x *= f;
            if (ik.uniform) c.scale_y *= f;
        }
    }
    propagate(bones, instance, parent_bone);
}

void apply_ik(const SkeletonData& skeleton, SkeletonInstance& instance, std::size_t i, const IkConstraint& constraint) {
    if (!constraint.enabled) return;
    IkValues ik{constraint.mix,     constraint.softness, constraint.bend_positive,
                constraint.compress, constraint.stretch,  constraint.uniform};
    if (i < instance.ik_states.size() && instance.ik_states[i]) {
        const IkState& state = *instance.ik_states[i];
        ik.mix = state.mix;
        ik.softness = state.softness;
        ik.bend_positive = state.bend_positive;
        ik.compress = state.compress;
        ik.stretch = state.stretch;
    }
    if (!(ik.mix > kMixOff)) return;
    ik.mix = std::min(ik.mix, 1.0f);

    if (constraint.target_bone >= instance.world_transforms.size()) return;
    const WorldTransform& target = instance.world_transforms[constraint.target_bone];
    const float tx = target.x;
    const float ty = target.y;

    const std::span<const BoneData> bones = skeleton.bones;
    for (const std::size_t b : constraint.bones) {
        if (b >= bones.size()) return;
    }
    if (constraint.bones.size() == 1) {
        solve_one_bone(bones, instance, constraint.bones[0], tx, ty, ik);
    } else if (constraint.bones.size() == 2) {
        solve_two_bones(bones, instance, constraint.bones[0], constraint.bones[1], tx, ty, ik);
    }
}

// ---------------------------------------------------------------------------
// Transform constraint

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

void transform_local(const TransformConstraint& t, const TransformMixes& m, const BonePose& src, const BonePose& setup,
                     BonePose& pose) {
    if (t.relative) {
        if (m.use_translate) {
            pose.x += (src.x - setup.x + t.offset_x) * m.translate;
            pose.y += (src.y - setup.y + t.offset_y) * m.translate;
        }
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
        if (m.use_rotate) rotate_matrix(w, fold_radians(s.ax + s.off_rotation) * m.rotate);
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
        if (m.use_rotate) rotate_matrix(w, fold_radians(s.ax - std::atan2(w.c, w.a) + s.off_rotation) * m.rotate);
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
            const float by = std::atan2(w.d, w.b);
            const float r = fold_radians((s.ay - s.ax) - (by - std::atan2(w.c, w.a)) + s.off_shear) * m.shear;
            const float len = y_axis_length(w);
            w.b = std::cos(by + r) * len;
            w.d = std::sin(by + r) * len;
        }
    }
    if (std::fabs(t.translate_x_to_rotate) > kCouplingOff) rotate_matrix(w, s.theta);
}

void apply_transform(const SkeletonData& skeleton, SkeletonInstance& instance, std::size_t i,
                     const TransformConstraint& t) {
    const std::span<const BoneData> bones = skeleton.bones;
    if (t.source_bone >= bones.size()) return;

    TransformMixes m{t.rotate_mix, t.translate_mix, t.scale_mix, t.shear_mix, false, false, false, false};
    if (i < instance.transform_states.size() && instance.transform_states[i]) {
        const TransformState& state = *instance.transform_states[i];
        m.rotate = state.rotate_mix;
        m.translate = state.translate_mix;
        m.scale = state.scale_mix;
        m.shear = state.shear_mix;
    }
    m.use_rotate = std::fabs(m.rotate) > kMixOff;
    m.use_translate = std::fabs(m.translate) > kMixOff;
    m.use_scale = std::fabs(m.scale) > kMixOff;
    m.use_shear = std::fabs(m.shear) > kMixOff;
    const bool coupled = std::fabs(t.translate_x_to_rotate) > kCouplingOff;
    if (!m.use_rotate && !m.use_translate && !m.use_scale && !m.use_shear && !coupled) return;

    // The source is read once: a target may be the source itself or lie
    // below it.
    const BonePose src = instance.local_pose[t.source_bone];
    const BonePose& setup = bones[t.source_bone].setup;
    const float dx = src.x - setup.x;

    if (t.local) {
        for (const std::size_t target : t.target_bones) {
            if (target >= bones.size()) continue;
            BonePose& pose = instance.local_pose[target];
            transform_local(t, m, src, setup, pose);
            if (coupled) pose.rotation += dx * t.translate_x_to_rotate;
            propagate(bones, instance, target);
        }
        return;
    }

    const WorldTransform sw = instance.world_transforms[t.source_bone];
    const float sign = sw.a * sw.d - sw.b * sw.c < 0.0f ? -1.0f : 1.0f;
    SourceFrame s{};
    s.off_rotation = t.offset_rotation * kDegToRad * sign;
    s.off_shear = t.offset_shear_y * kDegToRad * sign;
    s.px = sw.a * t.offset_x + sw.b * t.offset_y + sw.x;
    s.py = sw.c * t.offset_x + sw.d * t.offset_y + sw.y;
    s.sx = x_axis_length(sw);
    s.sy = y_axis_length(sw);
    s.ax = std::atan2(sw.c, sw.a);
    s.ay = std::atan2(sw.d, sw.b);
    s.theta = dx * t.translate_x_to_rotate * kDegToRad;

    for (const std::size_t target : t.target_bones) {
        if (target >= bones.size()) continue;
        // The local pose is left alone: only the world result and what
        // hangs below it change.
        transform_world(t, m, s, instance.world_transforms[target]);
        recompute_descendants(bones, instance, target);
    }
}

}  // namespace

void apply_world_constraints(const SkeletonData& skeleton, SkeletonInstance& instance, float dt) {
    if (skeleton.constraints.empty()) return;
    // Bone indices below the bone count must be valid in both lists.
    if (instance.local_pose.size() < skeleton.bones.size() || instance.world_transforms.size() < skeleton.bones.size())
        return;

    // Numbers the physics bodies, one per physics constraint met.
    std::size_t physics_body = 0;
    for (std::size_t i = 0; i < skeleton.constraints.size(); ++i) {
        const ConstraintVariant& constraint = skeleton.constraints[i].as_variant();
        if (const auto* ik = std::get_if<IkConstraint>(&constraint)) {
            if (constraint_is_active(instance, i)) apply_ik(skeleton, instance, i, *ik);
        } else if (const auto* transform = std::get_if<TransformConstraint>(&constraint)) {
            if (constraint_is_active(instance, i)) apply_transform(skeleton, instance, i, *transform);
        } else if (std::holds_alternative<PathConstraint>(constraint)) {
            // Not solved yet: the path solver is still to be written. Its
            // place in the order is kept so that later constraints already
            // run where they belong.
        } else if (std::holds_alternative<PhysicsConstraint>(constraint)) {
            // Not solved yet: the physics step is still to be written. It
            // takes body number physics_body and the step dt; the number
            // advances for every physics constraint, active or not.
            ++physics_body;
        }
        // Sliders act while the animations are applied, not here.
    }
    (void)physics_body;
    (void)dt;
}

}  // namespace kelmo
