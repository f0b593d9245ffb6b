// The IK solvers, one and two bones. Single precision, one operation at a
// time, so that results match bit for bit across builds.
#include "constraints/ik.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "constraints/constraints.hpp"

namespace kelmo {
namespace {

// Turns one bone, or a parent and child pair, toward a target bone's world position, and can scale
// the chain when the target lies out of its range. solve_ik checks the constraint and its indices,
// settles the values and the target point, then calls the solver that fits the number of bones.
// Each solver works out its angles from world transforms, blends them into the local poses by mix,
// and calls propagate last, so that what it reads belongs to the pose before its own change.
void solve_one_bone(ConstraintContext& context, std::size_t bone, float tx, float ty, const IkState& ik,
                    bool uniform) {
    const std::span<const BoneData> bones = context.skeleton.bones;
    const WorldTransform w = context.world[bone];
    const float dx = tx - w.x;
    const float dy = ty - w.y;
    const float dd = dx * dx + dy * dy;
    // A target on the bone's own origin gives no direction to aim along.
    if (dd < 1e-5f) return;

    const float aim = atan2_f32(dy, dx) * kRadToDeg;
    float parent_angle = 0.0f;
    const std::optional<std::size_t>& parent = bones[bone].parent;
    if (parent && *parent < context.world.size()) {
        const WorldTransform& p = context.world[*parent];
        parent_angle = atan2_f32(p.c, p.a) * kRadToDeg;
    }

    BonePose& pose = context.local_pose[bone];
    // The rotation wanted is the world aim less the parent's angle, and mix takes a share of the
    // turn still missing. With aim 90, parent 30 and rotation 20 the turn is 40, so a mix of 0.5
    // ends at 40.
    const float r = fold_degrees(aim - parent_angle - pose.rotation);
    pose.rotation += r * ik.mix;

    if (ik.compress || ik.stretch) {
        const float length = std::max(bones[bone].length, 1.0f) * std::max(x_axis_length(w), 1e-4f);
        const float d = std::sqrt(dd);
        if ((ik.compress && length > d) || (ik.stretch && d > length)) {
            // Mix blends between no change and the full ratio: d 50 against length 100 at mix 0.5
            // gives 0.75.
            const float f = 1.0f + (std::clamp(d / length, 0.1f, 4.0f) - 1.0f) * ik.mix;
            pose.scale_x *= f;
            if (uniform) pose.scale_y *= f;
        }
    }
    context.propagate(bone);
}

void solve_two_bones(ConstraintContext& context, std::size_t parent_bone, std::size_t child_bone, float tx, float ty,
                     const IkState& ik, bool uniform) {
    const std::span<const BoneData> bones = context.skeleton.bones;
    const std::span<const WorldTransform> world = context.world;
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
    // A chain of no numbers stays as it is.
    if (std::isnan(least) || std::isnan(reach)) return;

    float soft = d;
    const float knee = reach - s;
    // Past the knee the distance eases toward reach without passing it, so the chain does not snap
    // straight. With reach 200 and s 20 the knee is 180, and d 200 becomes about 192.6.
    if (s > 1e-4f && d > knee) soft = knee + s * (1.0f - exp_f32(-(d - knee) / s));
    // A chain whose shorter side is nearly zero long (a child scaled to 0 to
    // hide it) has no distance between its limits: it is held at its reach,
    // so that it straightens toward the target as a reachable chain does.
    const float dc = least <= reach ? std::clamp(soft, least, reach) : reach;

    // Law of cosines on the triangle l1, l2, dc: a is the angle at the parent's origin, b the one
    // at the joint. With all three sides 100 both are 60, so the child's rotation becomes 120
    // times g.
    const float cos_a = std::clamp((l1 * l1 + dc * dc - l2 * l2) / (2.0f * l1 * dc), -1.0f, 1.0f);
    const float cos_b = std::clamp((l1 * l1 + l2 * l2 - dc * dc) / (2.0f * l1 * l2), -1.0f, 1.0f);
    const float angle_a = acos_f32(cos_a) * kRadToDeg;
    const float angle_b = acos_f32(cos_b) * kRadToDeg;

    float g = ik.bend_positive ? 1.0f : -1.0f;
    float base = 0.0f;
    const std::optional<std::size_t>& grand = bones[parent_bone].parent;
    if (grand && *grand < world.size()) {
        const WorldTransform& gw = world[*grand];
        // A negative determinant means the grandparent mirrors its children, which would turn the
        // bend to the other side.
        if (gw.b * gw.c > gw.a * gw.d) g = -g;
        base = atan2_f32(gw.c, gw.a) * kRadToDeg;
    }

    // Every world value is read; the local poses change from here on.
    BonePose& p = context.local_pose[parent_bone];
    BonePose& c = context.local_pose[child_bone];
    const float rp = fold_degrees(atan2_f32(dy, dx) * kRadToDeg - angle_a * g - base - p.rotation);
    p.rotation += rp * ik.mix;
    const float rc = fold_degrees((180.0f - angle_b) * g - c.rotation);
    c.rotation += rc * ik.mix;

    if ((ik.stretch && d > sum) || (ik.compress && least > 1.0f && least > d)) {
        // Too far is measured against the full length, too near against the least distance. Two
        // sides of 100 with d 300 stretch by 1.5 at full mix; sides of 150 and 50 with d 50 shrink
        // to about half.
        const float ref = sum < d ? sum : least;
        const float f = 1.0f + (std::clamp(d / ref, 0.15f, 4.0f) - 1.0f) * ik.mix;
        p.scale_x *= f;
        if (uniform) p.scale_y *= f;
        // This child does not take on its parent's scale, so it needs the factor itself.
        if (bones[child_bone].inherit == InheritMode::NoScale) {
            c.scale_x *= f;
            if (uniform) c.scale_y *= f;
        }
    }
    context.propagate(parent_bone);
}

}  // namespace

IkState effective_values(const IkConstraint& constraint, const std::optional<IkState>& state) {
    if (state) return *state;
    return IkState{constraint.mix, constraint.softness, constraint.bend_positive, constraint.compress,
                   constraint.stretch};
}

void solve_ik(ConstraintContext& context, std::size_t index, const IkConstraint& constraint) {
    if (!constraint.enabled) return;
    const std::optional<IkState> none;
    IkState ik = effective_values(constraint, index < context.ik_states.size() ? context.ik_states[index] : none);
    // Written as a negated comparison so that a mix that is not a number also stops here.
    if (!(ik.mix > kMixOff)) return;
    ik.mix = std::min(ik.mix, 1.0f);

    if (constraint.target_bone >= context.world.size()) return;
    const WorldTransform& target = context.world[constraint.target_bone];
    const float tx = target.x;
    const float ty = target.y;

    const std::size_t bone_count = context.skeleton.bones.size();
    // The whole list is checked before a solver runs, so a bad index leaves no half-changed chain.
    for (const std::size_t b : constraint.bones) {
        if (b >= bone_count) return;
    }
    if (constraint.bones.size() == 1) {
        solve_one_bone(context, constraint.bones[0], tx, ty, ik, constraint.uniform);
    } else if (constraint.bones.size() == 2) {
        solve_two_bones(context, constraint.bones[0], constraint.bones[1], tx, ty, ik, constraint.uniform);
    }
}

}  // namespace kelmo
