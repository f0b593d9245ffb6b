// The physics step: seeding, movement caps, fixed steps with a carry of time
// and movement, substeps of spring, swing and stretch, and the application
// of the offsets to the bone's local pose. Single precision, one operation
// at a time, so that results match bit for bit across builds.
#include "constraints/physics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "constraints/constraints.hpp"

namespace kelmo {
namespace {

// Makes a bone lag, swing and stretch behind its own movement and under wind and gravity.
// step_physics measures how far the bone and the host moved since the last call, cuts the elapsed
// time into fixed steps and feeds the movement evenly into substeps that drive damped springs.
// apply_offsets then adds the spring state, weighted by the constraint's mixes, to the local pose
// and propagates it. The state lives in a PhysicsBody that lasts from call to call and also holds
// the time and movement not yet used, until reset_physics clears it.
constexpr float kTimeEps = 1e-5f;
constexpr float kApplyEps = 1e-5f;
constexpr float kStepSlack = 1e-7f;
// Frame time beyond this is dropped, which with the smallest step bounds the work of one call to
// roughly 24 steps.
constexpr float kMaxFrameTime = 0.1f;
constexpr float kMinStep = 1.0f / 240.0f;
constexpr float kMaxStep = 0.05f;
constexpr float kMinStiffness = 0.5f;
constexpr float kMaxStiffness = 400.0f;
constexpr float kMinMass = 0.05f;
constexpr float kMinDamping = 0.02f;
constexpr float kMaxDamping = 2.0f;
constexpr float kMaxInertia = 3.0f;
constexpr float kMaxTurbulence = 1.5f;
constexpr float kMinSwingLimit = 5.0f;
constexpr float kMaxSwingLimit = 180.0f;
constexpr float kDefaultSwingLimit = 65.0f;
constexpr float kMinBoneLength = 16.0f;
constexpr float kRadiusPerLength = 1.6f;
constexpr float kMinRadius = 36.0f;
constexpr float kMaxRadius = 140.0f;
constexpr float kMinMoveLimit = 20.0f;
constexpr float kMaxTurn = 45.0f;
constexpr float kFrequency = 2.2f;
constexpr float kForceScale = 900.0f;
constexpr float kLinearShare = 0.25f;
constexpr float kSwingShare = 0.55f;
constexpr float kStretchShare = 0.008f;
constexpr float kOwnTurnShare = 0.85f;
constexpr float kStretchResponse = 0.45f;
constexpr float kStretchBound = 0.45f;
constexpr float kTurbulenceRate = 3.8f;
// The two wave weights add up to 1, so the wind factor stays within 1 plus or minus the
// turbulence. At the largest turbulence, 1.5, it can fall to -0.5 and reverse the wind.
constexpr float kWaveA = 0.65f;
constexpr float kWaveB = 0.35f;
constexpr float kWaveBFrequency = 2.3f;
constexpr float kPhasePerBone = 0.7f;
constexpr float kShearPerSwing = 0.6f;
constexpr float kMinDeterminant = 1e-8f;
constexpr float kMinScaleX = 0.15f;
constexpr float kMaxScaleX = 4.0f;

// The fields are listed by hand: a new float in PhysicsBody has to be added here, or a bad value
// in it would go unnoticed.
bool finite_body(const PhysicsBody& b) {
    const float values[] = {b.prev_x,         b.prev_y,           b.prev_rotation,  b.spring_x,
                            b.spring_y,       b.spring_velocity_x, b.spring_velocity_y, b.swing,
                            b.swing_velocity, b.stretch_amount,   b.stretch_velocity, b.phase,
                            b.pending_time,   b.carry_x,          b.carry_y,        b.carry_rotation};
    for (const float v : values) {
        if (!std::isfinite(v)) return false;
    }
    return true;
}

// Makes the bone's present place the start for the next movement measurement. Springs, velocities
// and carried time are left as they are.
void follow_bone(PhysicsBody& body, float x, float y, float rotation) {
    body.prev_x = x;
    body.prev_y = y;
    body.prev_rotation = rotation;
    body.seeded = true;
}

// One spring axis over one substep.
void spring_axis(float& spring, float& velocity, float acceleration, float radius, float h, float omega2,
                 float damp) {
    const float oc = std::clamp(spring, -radius, radius);
    // The velocity is updated first and the new one moves the spring, which keeps the oscillation
    // steadier than using the old one. Spring 10 at rest with omega2 4, h 0.1, damp 1 and no
    // acceleration gets velocity -4 and moves to 9.6.
    velocity = (velocity + h * (kLinearShare * acceleration - omega2 * oc)) * damp;
    spring = std::clamp(oc + h * velocity, -radius, radius);
}

// The body's offsets added to the bone's local pose.
void apply_offsets(ConstraintContext& context, const PhysicsConstraint& c, const PhysicsBody& body, float mix) {
    const std::size_t bone = c.bone_index;
    float ox = body.spring_x * c.translate_mix * mix;
    float oy = body.spring_y * c.translate_y_mix.value_or(c.translate_mix) * mix;
    const float r = c.rotate_mix * body.swing * mix;
    const float sx = body.stretch_amount * c.scale_x_mix * mix;
    const float sh = body.swing * kShearPerSwing * c.shear_x_mix * mix;
    if (!std::isfinite(ox) || !std::isfinite(oy) || !std::isfinite(r) || !std::isfinite(sx) || !std::isfinite(sh))
        return;

    const std::optional<std::size_t>& parent = context.skeleton.bones[bone].parent;
    if (parent && *parent < context.world.size()) {
        const WorldTransform& q = context.world[*parent];
        const float det = q.a * q.d - q.b * q.c;
        if (std::fabs(det) >= kMinDeterminant) {
            // The springs work in world axes, while local.x and local.y are in the parent's, hence
            // the inverse of the parent's matrix. With a collapsed parent the offsets go in
            // unconverted.
            const float px = (q.d * ox - q.b * oy) / det;
            const float py = (q.a * oy - q.c * ox) / det;
            ox = px;
            oy = py;
        }
    }
    BonePose& local = context.local_pose[bone];
    local.x += ox;
    local.y += oy;
    local.rotation += r;
    // The threshold also keeps the clamp away from a bone that has no stretch to apply.
    if (std::fabs(sx) > kApplyEps) local.scale_x = std::clamp(local.scale_x * (1.0f + sx), kMinScaleX, kMaxScaleX);
    if (std::fabs(sh) > kApplyEps) local.shear_x += sh;
    context.propagate(bone);
}

}  // namespace

// An animated state replaces all eight values together; it is not merged with the constraint's
// own.
PhysicsState effective_values(const PhysicsConstraint& constraint, const std::optional<PhysicsState>& state) {
    if (state) return *state;
    return PhysicsState{constraint.mix,     constraint.wind,     constraint.wind_angle, constraint.gravity,
                        constraint.inertia, constraint.strength, constraint.damping,    constraint.mass};
}

void step_physics(ConstraintContext& context, std::size_t index, const PhysicsConstraint& c,
                  std::size_t body_number) {
    // Two separate numbers: index finds the constraint's active flag and animated values,
    // body_number finds its body.
    if (body_number >= context.physics_bodies.size() || !context.is_active(index)) return;
    const std::size_t bone = c.bone_index;
    if (bone >= context.skeleton.bones.size()) return;
    PhysicsBody& body = context.physics_bodies[body_number];
    const PhysicsState values =
        effective_values(c, index < context.physics_states.size() ? context.physics_states[index] : std::nullopt);
    const PhysicsHost& host = context.physics;
    const float dt = context.dt;

    const float mix = std::clamp(values.mix, 0.0f, 1.0f);
    const WorldTransform& w = context.world[bone];
    const float x = w.x;
    const float y = w.y;
    const float rho = atan2_f32(w.c, w.a) * kRadToDeg;

    // The counts of steps and substeps come from these; a step, strength or
    // mass that is not a number must never reach a conversion to an integer.
    const float step = std::clamp(c.step, kMinStep, kMaxStep);
    const float stiffness = std::clamp(values.strength, kMinStiffness, kMaxStiffness);
    const float mass = std::max(values.mass, kMinMass);
    const float omega = kFrequency * std::sqrt(stiffness / mass);
    // Enough substeps that omega times h stays at about 1 or less, since a stiff spring would
    // overshoot in longer ones. Strength 100 and mass 1 give omega 22, so a step of 0.05 needs 2;
    // the limits above allow 10 at most.
    const float substeps = std::max(std::ceil(omega * step), 1.0f);
    const bool counts_finite = std::isfinite(step) && std::isfinite(substeps);

    // While the effect is off the body still follows the bone, so that switching it on does not
    // count the distance covered meanwhile as one jump.
    if (mix <= kMixOff || host.mode == 0 || !c.enabled || !counts_finite) {
        follow_bone(body, x, y, rho);
        return;
    }

    const float length = std::max(context.skeleton.bones[bone].length, kMinBoneLength);
    if (!body.seeded) {
        follow_bone(body, x, y, rho);
        // A new body has no earlier place to measure from, so only a translation from the host
        // gives it something to simulate.
        if (host.translation.x == 0.0f && host.translation.y == 0.0f) return;
    }

    // With no time passed the simulation is skipped, but the offsets are still applied below, so
    // the bone keeps its displacement.
    if (dt > kTimeEps) {
        // Movement since the last step, capped.
        float dx = x - body.prev_x + host.translation.x;
        float dy = y - body.prev_y + host.translation.y;
        const float move_limit = std::max(c.limit, kMinMoveLimit);
        const float moved = std::sqrt(dx * dx + dy * dy);
        if (moved > move_limit) {
            // Shortens the movement without changing its direction: 30 by 40 is 50 long, and a
            // limit of 20 makes it 12 by 16. The excess is dropped, not carried, as prev_x and
            // prev_y move on to the real place.
            const float f = move_limit / moved;
            dx *= f;
            dy *= f;
        }
        const float turn = std::clamp(fold_degrees(rho - body.prev_rotation), -kMaxTurn, kMaxTurn);
        body.prev_x = x;
        body.prev_y = y;
        body.prev_rotation = rho;

        // Whole steps of the time so far; the rest waits with its share of
        // the movement.
        const float total_time = body.pending_time + std::min(dt, kMaxFrameTime);
        // The slack lets a total that rounding left just short of a whole step still count as one.
        const float steps_f = std::floor((total_time + kStepSlack) / step);
        // total_time is finite here (a finite body, a positive dt), so the
        // count is a small whole number.
        const std::uint32_t steps = steps_f > 0.0f && std::isfinite(steps_f) ? static_cast<std::uint32_t>(steps_f) : 0;
        const float stepped = static_cast<float>(steps) * step;
        // Movement is split in the same ratio as time. With a step of 0.02 and 0.03 gathered, one
        // step runs: 6 of 9 units are fed, and 3 wait along with 0.01 of time.
        const float fed = std::min(stepped / total_time, 1.0f);
        body.pending_time = std::max(total_time - stepped, 0.0f);
        const float pending_x = dx + body.carry_x;
        const float pending_y = dy + body.carry_y;
        const float pending_r = turn + body.carry_rotation;
        body.carry_x = (1.0f - fed) * pending_x;
        body.carry_y = (1.0f - fed) * pending_y;
        body.carry_rotation = (1.0f - fed) * pending_r;

        const auto per_step = static_cast<std::uint32_t>(substeps);
        const float h = step / substeps;
        const std::uint32_t total = steps * per_step;
        // With no whole step due, total is 0 and the loop does not run; the 1 only prevents a
        // division by zero.
        const float divisor = static_cast<float>(std::max<std::uint32_t>(total, 1));
        const float damping = std::clamp(values.damping, kMinDamping, kMaxDamping);
        // Because h is in the exponent, the damping over a whole step comes out the same however
        // many substeps it is cut into.
        const float damp = exp_f32(-2.0f * damping * omega * h);
        const float ix = fed * pending_x / divisor;
        const float iy = fed * pending_y / divisor;
        const float ir = fed * pending_r / divisor;

        const float inertia = std::clamp(values.inertia, 0.0f, kMaxInertia);
        const float turbulence = std::clamp(c.wind_turbulence, 0.0f, kMaxTurbulence);
        const float limit =
            std::isnan(c.max_angle) ? kDefaultSwingLimit : std::clamp(c.max_angle, kMinSwingLimit, kMaxSwingLimit);
        // Longer bones may drift further, within limits: length 50 allows 80, while 100 would give
        // 160 and is held at 140.
        const float radius = std::clamp(kRadiusPerLength * length, kMinRadius, kMaxRadius);
        const float omega2 = omega * omega;
        const float wa = values.wind_angle * kDegToRad;
        const float pa = host.wind_angle * kDegToRad;
        const float ga = c.gravity_angle * kDegToRad;
        // The constraint's wind and the host's add up as vectors. Turbulence later scales this sum
        // but not gravity.
        const float wind_x = values.wind * cos_f32(wa) + host.wind * cos_f32(pa);
        const float wind_y = values.wind * sin_f32(wa) + host.wind * sin_f32(pa);
        const float gravity = values.gravity * host.gravity_scale;
        const float gravity_x = gravity * cos_f32(ga);
        const float gravity_y = gravity * sin_f32(ga);
        const float bone_phase = kPhasePerBone * static_cast<float>(bone);

        for (std::uint32_t sub = 0; sub < total; ++sub) {
            // The spring is pushed against the movement, so the bone trails behind; inertia 0
            // removes the lag.
            body.spring_x -= inertia * ix;
            body.spring_y -= inertia * iy;

            body.phase += kTurbulenceRate * h;
            const float tf =
                1.0f +
                (kWaveA * sin_f32(body.phase) + kWaveB * cos_f32(kWaveBFrequency * body.phase + bone_phase)) *
                    turbulence;
            const float ax = (tf * wind_x + gravity_x) * kForceScale / mass;
            const float ay = (tf * wind_y + gravity_y) * kForceScale / mass;

            spring_axis(body.spring_x, body.spring_velocity_x, ax, radius, h, omega2, damp);
            spring_axis(body.spring_y, body.spring_velocity_y, ay, radius, h, omega2, damp);

            // The bone's frame as the swing stood before this substep.
            const float theta = (rho + c.rotate_mix * body.swing * mix) * kDegToRad;
            const float cs = cos_f32(theta);
            const float sn = sin_f32(theta);
            // Splits movement and acceleration into parts across the bone, which swing it, and
            // along it, which stretch it. Dividing by length turns a sideways shift into radians:
            // 10 across a bone of 100 is 0.1, or about 5.7 degrees.
            const float across_i = (cs * iy - sn * ix) / length;
            const float across_a = (cs * ay - sn * ax) / length;
            const float along_i = (cs * ix + sn * iy) / length;
            const float along_a = (cs * ax + sn * ay) / length;

            const float ac = std::clamp(body.swing - across_i * kRadToDeg * inertia - ir * inertia * kOwnTurnShare,
                                        -limit, limit);
            body.swing_velocity = (body.swing_velocity + h * (across_a * kRadToDeg * kSwingShare - omega2 * ac)) * damp;
            body.swing = std::clamp(ac + h * body.swing_velocity, -limit, limit);

            const float sc = std::clamp(body.stretch_amount - kStretchResponse * along_i * inertia, -kStretchBound,
                                        kStretchBound);
            body.stretch_velocity = (body.stretch_velocity + h * (kStretchShare * along_a - omega2 * sc)) * damp;
            body.stretch_amount = std::clamp(sc + h * body.stretch_velocity, -kStretchBound, kStretchBound);
        }

        // A state that is not a number any more would stay so for the rest of
        // the body's life: start over from the bone instead.
        if (!finite_body(body)) {
            // Returning here skips apply_offsets, so this call leaves the bone's local pose
            // untouched.
            body = PhysicsBody{};
            return;
        }
    }

    apply_offsets(context, c, body, mix);
}

}  // namespace kelmo
