// Keyframe sampling: curve easing, segment lookup at and between keys, every
// per-type sampler, deform mixing into a caller's list, and key lists whose
// times hold a NaN.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#include "runtime/curve.hpp"

namespace kelmo {
namespace {

// Checks keyframe sampling from the bottom up: curve easing first, then segment lookup through the
// f32 sampler, then the other samplers, deform blending and NaN key times. The helpers build
// curves and keys tersely, and the tables pair an input time with the value expected. Most
// comparisons are exact float equality, so a change in the order of arithmetic can fail a test
// even when the result is nearly the same. Samplers that return a value give an empty optional for
// an empty key list, while the deform sampler writes into a vector the caller owns. NaN results
// are tested with isnan, because NaN never compares equal to itself.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Relies on a default-constructed Curve being linear, the same default f32_key uses when no curve
// is passed.
Curve linear() { return Curve{}; }
Curve step() { return Curve{CurveKind::Step, 0.0f, 0.0f, 0.0f, 0.0f}; }
Curve bezier(float cx1, float cy1, float cx2, float cy2) {
    return Curve{CurveKind::Bezier, cx1, cy1, cx2, cy2};
}

KeyframeF32 f32_key(float time, float value, Curve curve = {}) { return {time, value, curve}; }

// One easing check: u is the progress through a segment and may lie outside 0 to 1 to exercise
// clamping; what is printed on failure.
struct CurveCase {
    const char* what;
    Curve curve;
    float u;
    float expected;
};

// Bezier results were worked out separately in single precision, one
// rounding per operation, following the solver's path noted per row.
TEST(CurveSample, EasesProgressExactly) {
    // Hex literals pin the exact float. The overshoot row can be checked by hand: with x controls
    // 0 and 1, u = 0.5 is reached at parameter 0.5, where y = 0.375 * 1.5 + 0.375 * 1.5 + 0.125 =
    // 1.25. Only the x controls are clamped to 0..1, as the paired cx1 and cx2 rows show; y may
    // leave that range. With controls (1, 0, 0, 1) the slope of x is zero at parameter 0.5, so
    // Newton's division breaks down near there and bisection has to finish.
    const CurveCase cases[] = {
        {"linear inside", linear(), 0.3f, 0.3f},
        {"linear clamps below", linear(), -0.5f, 0.0f},
        {"linear clamps above", linear(), 1.5f, 1.0f},
        {"step holds below 1", step(), 0.999f, 0.0f},
        {"step at 1", step(), 1.0f, 1.0f},
        {"step clamped to 1", step(), 4.0f, 1.0f},
        {"bezier diagonal: first guess", bezier(0.0f, 0.0f, 1.0f, 1.0f), 0.5f, 0.5f},
        {"bezier: four Newton steps", bezier(0.25f, 0.1f, 0.25f, 1.0f), 0.5f, 0x1.9ad49ep-1f},
        {"bezier: two Newton steps", bezier(0.42f, 0.0f, 0.58f, 1.0f), 0.3f, 0x1.7fc96cp-3f},
        {"bezier: Newton misses, bisection", bezier(1.0f, 0.0f, 0.0f, 1.0f), 0.6f, 0x1.c6f15p-1f},
        {"bezier: flat slope, bisection", bezier(1.0f, 0.0f, 0.0f, 1.0f), 0.5005f, 0x1.26376p-1f},
        {"bezier overshoots above 1", bezier(0.0f, 1.5f, 1.0f, 1.5f), 0.5f, 1.25f},
        {"bezier cx1 = -3 acts as 0", bezier(-3.0f, 0.2f, 0.6f, 0.9f), 0.35f, 0x1.133332p-1f},
        {"bezier cx1 = 0", bezier(0.0f, 0.2f, 0.6f, 0.9f), 0.35f, 0x1.133332p-1f},
        {"bezier cx2 = 1.7 acts as 1", bezier(0.3f, 0.2f, 1.7f, 0.9f), 0.8f, 0x1.771bfcp-1f},
        {"bezier cx2 = 1", bezier(0.3f, 0.2f, 1.0f, 0.9f), 0.8f, 0x1.771bfcp-1f},
        {"bezier clamps u below", bezier(0.25f, 0.1f, 0.25f, 1.0f), -0.5f, 0.0f},
        {"bezier clamps u above", bezier(0.25f, 0.1f, 0.25f, 1.0f), 1.5f, 1.0f},
    };
    for (const CurveCase& c : cases) {
        EXPECT_EQ(sample_curve(c.curve, c.u), c.expected) << c.what;
    }
}

// The clamp to 0..1 must let NaN through. One built on fmin and fmax would return a bound instead
// and hide the bad input.
TEST(CurveSample, NanProgressStaysNanWhenLinear) {
    EXPECT_TRUE(std::isnan(sample_curve(linear(), kNaN)));
}

struct TimeCase {
    float t;
    float expected;
};

TEST(CurveSegments, LinearKeysAtAndAroundTheEnds) {
    const std::vector<KeyframeF32> keys = {f32_key(0.0f, 0.0f), f32_key(2.0f, 10.0f)};
    // Times before the first key or after the last take that end key's value with no
    // extrapolation; 0.5 is a quarter of the way through, hence 2.5.
    const TimeCase cases[] = {{0.5f, 2.5f}, {-1.0f, 0.0f}, {3.0f, 10.0f},
                              {0.0f, 0.0f}, {2.0f, 10.0f}, {1.5f, 7.5f}};
    for (const TimeCase& c : cases) {
        EXPECT_EQ(sample_f32(keys, c.t), c.expected) << "t = " << c.t;
    }
}

TEST(CurveSegments, StepHoldsTheLeftKey) {
    // At 1.99 progress is 0.995, still short of 1, so the left value holds; at 2.0 the last key's
    // own value takes over.
    const std::vector<KeyframeF32> keys = {f32_key(0.0f, 0.0f, step()), f32_key(2.0f, 10.0f)};
    EXPECT_EQ(sample_f32(keys, 1.99f), 0.0f);
    EXPECT_EQ(sample_f32(keys, 2.0f), 10.0f);
}

TEST(CurveSegments, EachSegmentUsesItsLeftKeysCurve) {
    // The last key's curve has no segment to ease, so it can stay at the default. Swapping the
    // curve lookup to the right key would make t = 0.5 ease by the bezier instead of holding 0.
    const std::vector<KeyframeF32> keys = {f32_key(0.0f, 0.0f, step()),
                                           f32_key(1.0f, 10.0f, bezier(0.25f, 0.1f, 0.25f, 1.0f)),
                                           f32_key(2.0f, 20.0f)};
    const TimeCase cases[] = {
        {-1.0f, 0.0f}, {0.0f, 0.0f},   {0.5f, 0.0f},  {1.0f, 10.0f},
        // 10 + (20 - 10) * the eased value of u = 0.5 from the curve table.
        {1.5f, 10.0f + 10.0f * 0x1.9ad49ep-1f}, {2.0f, 20.0f}, {7.0f, 20.0f},
    };
    for (const TimeCase& c : cases) {
        EXPECT_EQ(sample_f32(keys, c.t), c.expected) << "t = " << c.t;
    }
}

TEST(CurveSegments, EqualTimesTakeTheLastAsLeftKey) {
    // The middle keys form a jump. Approaching it, t = 0.5 blends 0 toward 10 and gives 5; from t
    // = 1.0 on, the second of the pair is the left key, so 1.5 blends 20 toward 30 and gives 25.
    // Picking the first of the pair would leave a zero-length segment to divide by.
    const std::vector<KeyframeF32> keys = {f32_key(0.0f, 0.0f), f32_key(1.0f, 10.0f),
                                           f32_key(1.0f, 20.0f), f32_key(2.0f, 30.0f)};
    EXPECT_EQ(sample_f32(keys, 1.5f), 25.0f);
    EXPECT_EQ(sample_f32(keys, 1.0f), 20.0f);
    EXPECT_EQ(sample_f32(keys, 0.5f), 5.0f);
}

TEST(CurveSegments, NearlyCoincidentKeys) {
    // f32, colour, transform and IK keys closer than 1e-6 s are one instant;
    // vec2 keys blend unless their times are equal.
    const std::vector<KeyframeF32> f = {f32_key(0.0f, 0.0f), f32_key(5e-7f, 10.0f)};
    // The time lies halfway between the keys, yet the result is the later key's 10, not the
    // earlier 0 or a blended 5.
    EXPECT_EQ(sample_f32(f, 2.5e-7f), 10.0f);

    // Same spacing as above, but here the halfway time does give the halfway value (5, 10).
    const std::vector<KeyframeVec2> v = {{0.0f, 0.0f, 0.0f, linear()}, {5e-7f, 10.0f, 20.0f, linear()}};
    EXPECT_EQ(sample_vec2(v, 2.5e-7f), (Vec2{5.0f, 10.0f}));

    const std::vector<KeyframeColor> c = {{0.0f, {0.0f, 0.0f, 0.0f, 0.0f}, linear()},
                                          {5e-7f, {1.0f, 0.5f, 0.25f, 1.0f}, linear()}};
    EXPECT_EQ(sample_color(c, 2.5e-7f), (Color{1.0f, 0.5f, 0.25f, 1.0f}));
}

TEST(CurveSegments, EmptyListsGiveNothing) {
    EXPECT_EQ(sample_f32({}, 0.0f), std::nullopt);
    EXPECT_FALSE(sample_vec2({}, 0.0f).has_value());
    EXPECT_FALSE(sample_color({}, 0.0f).has_value());
    EXPECT_FALSE(sample_transform({}, 0.0f).has_value());
    EXPECT_FALSE(sample_ik({}, 0.0f).has_value());
    // The defaults fill gaps within a key; they don't stand in for a missing key.
    EXPECT_FALSE(sample_physics({}, 0.0f, PhysicsDefaults{}).has_value());
}

TEST(CurveSamplers, AllComponentsShareTheEasedWeight) {
    const Curve ease = bezier(0.25f, 0.1f, 0.25f, 1.0f);
    const float w = 0x1.9ad49ep-1f;  // the curve at u = 0.5
    // Must use the sampler's form, a + (b - a) * w. The equivalent a * (1 - w) + b * w can round
    // differently and break the exact comparisons.
    const auto mix = [w](float a, float b) { return a + (b - a) * w; };

    // Keys sit 2 s apart so that t = 1 gives progress 0.5, the point where w was taken. Only the
    // left key carries the ease; the right key's linear curve must have no effect.
    const std::vector<KeyframeVec2> v = {{0.0f, 1.0f, -2.0f, ease}, {2.0f, 5.0f, 6.0f, linear()}};
    EXPECT_EQ(sample_vec2(v, 1.0f), (Vec2{mix(1.0f, 5.0f), mix(-2.0f, 6.0f)}));

    const std::vector<KeyframeColor> c = {{0.0f, {0.0f, 1.0f, 0.5f, 0.25f}, ease},
                                          {2.0f, {1.0f, 0.0f, 0.5f, 0.75f}, linear()}};
    // The third channel is 0.5 in both keys, so its difference is zero and the weight drops out.
    EXPECT_EQ(sample_color(c, 1.0f),
              (Color{mix(0.0f, 1.0f), mix(1.0f, 0.0f), 0.5f, mix(0.25f, 0.75f)}));

    const std::vector<KeyframeTransform> tr = {{0.0f, 0.1f, 0.2f, 0.3f, 0.4f, ease},
                                               {2.0f, 0.9f, 0.8f, 0.7f, 0.6f, linear()}};
    const auto s = sample_transform(tr, 1.0f);
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->rotate_mix, mix(0.1f, 0.9f));
    EXPECT_EQ(s->translate_mix, mix(0.2f, 0.8f));
    EXPECT_EQ(s->scale_mix, mix(0.3f, 0.7f));
    EXPECT_EQ(s->shear_mix, mix(0.4f, 0.6f));
}

TEST(CurveSamplers, IkFlagsComeFromTheLeftKey) {
    // The three flags are opposite in the two keys, so a flag read from the wrong side shows up.
    // The numbers still blend: at 0.25, softness is 2 + (4 - 2) * 0.25 = 2.5.
    const std::vector<KeyframeIk> keys = {{0.0f, 0.0f, 2.0f, true, true, false, linear()},
                                          {1.0f, 1.0f, 4.0f, false, false, true, linear()}};
    const auto inside = sample_ik(keys, 0.25f);
    ASSERT_TRUE(inside.has_value());
    EXPECT_EQ(inside->mix, 0.25f);
    EXPECT_EQ(inside->softness, 2.5f);
    EXPECT_TRUE(inside->bend_positive);
    EXPECT_TRUE(inside->compress);
    EXPECT_FALSE(inside->stretch);
    const auto at_second = sample_ik(keys, 1.0f);
    ASSERT_TRUE(at_second.has_value());
    EXPECT_EQ(at_second->mix, 1.0f);
    EXPECT_FALSE(at_second->bend_positive);
    EXPECT_FALSE(at_second->compress);
    EXPECT_TRUE(at_second->stretch);
}

// Derives mix, wind and gravity from the time, so a NaN time makes those NaN too. Strength,
// damping and mass keep the key's own initial state. The two optionals share a type, so swapping
// wind_angle and inertia at a call compiles silently.
KeyframePhysics physics_key(float time, std::optional<float> wind_angle, std::optional<float> inertia) {
    KeyframePhysics k;
    k.time = time;
    k.mix = time;
    k.wind = 2.0f * time;
    k.gravity = -4.0f * time;
    k.inertia = inertia;
    k.wind_angle = wind_angle;
    return k;
}

TEST(CurveSamplers, PhysicsWindAngleTurnsTheShortWay) {
    struct Case {
        float left;
        float right;
        float expected;
    };
    // At w = 0.5; the mixed angle is not wrapped back into range.
    const Case cases[] = {{350.0f, 10.0f, 360.0f}, {10.0f, 350.0f, 0.0f}, {0.0f, 90.0f, 45.0f},
                          {-170.0f, 170.0f, -180.0f}, {720.0f, 30.0f, 735.0f}};
    for (const Case& c : cases) {
        const std::vector<KeyframePhysics> keys = {physics_key(0.0f, c.left, 1.0f),
                                                   physics_key(1.0f, c.right, 1.0f)};
        const auto s = sample_physics(keys, 0.5f, PhysicsDefaults{});
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->wind_angle, c.expected) << c.left << " -> " << c.right;
    }
}

TEST(CurveSamplers, PhysicsKeysFallBackToTheConstraintsValues) {
    // The order is inertia, strength, damping, mass, wind angle, as the checks below show.
    const PhysicsDefaults defaults{0.25f, 100.0f, 0.5f, 2.0f, 90.0f};
    KeyframePhysics right = physics_key(1.0f, std::nullopt, 0.75f);
    right.strength = 300.0f;
    right.mass = 4.0f;
    // The left key leaves inertia unset and the right one sets it, so the fallback has to happen
    // per key before mixing: 0.25 from the defaults toward 0.75 gives 0.5 at the midpoint.
    // Strength goes 100 to 300 and mass 2 to 4 in the same way, while damping and wind angle are
    // unset in both keys.
    const std::vector<KeyframePhysics> keys = {physics_key(0.0f, std::nullopt, std::nullopt), right};

    const auto mid = sample_physics(keys, 0.5f, defaults);
    ASSERT_TRUE(mid.has_value());
    EXPECT_EQ(mid->mix, 0.5f);
    EXPECT_EQ(mid->wind, 1.0f);
    EXPECT_EQ(mid->gravity, -2.0f);
    EXPECT_EQ(mid->inertia, 0.5f);
    EXPECT_EQ(mid->strength, 200.0f);
    EXPECT_EQ(mid->damping, 0.5f);
    EXPECT_EQ(mid->mass, 3.0f);
    EXPECT_EQ(mid->wind_angle, 90.0f);

    // Outside the blended range a single key is returned, and its unset fields must be filled from
    // the defaults there too.
    const auto first = sample_physics(keys, -1.0f, defaults);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->inertia, 0.25f);
    EXPECT_EQ(first->strength, 100.0f);
    const auto last = sample_physics(keys, 1.0f, defaults);
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->inertia, 0.75f);
    EXPECT_EQ(last->mass, 4.0f);
    EXPECT_EQ(last->damping, 0.5f);
}

TEST(CurveDeform, BlendKeyMovesOnlyTheCoveredEntries) {
    std::vector<Vec2> target = {{2.0f, 2.0f}, {4.0f, -4.0f}, {7.0f, 7.0f}, {9.0f, 9.0f}};
    const std::vector<Vec2> offsets = {{0.0f, 0.0f}, {8.0f, 0.0f}};
    // Each covered entry moves halfway to its offset: 4 toward 8 gives 6 and -4 toward 0 gives -2.
    // Entries past the offsets' end stay as they are.
    blend_deform_key(target, offsets, 0.5f);
    EXPECT_EQ(target, (std::vector<Vec2>{{1.0f, 1.0f}, {6.0f, -2.0f}, {7.0f, 7.0f}, {9.0f, 9.0f}}));

    std::vector<Vec2> shorter = {{2.0f, 2.0f}};
    // The missing second entry is created as zero before blending, so 0 toward 8 gives 4.
    blend_deform_key(shorter, offsets, 0.5f);
    EXPECT_EQ(shorter, (std::vector<Vec2>{{1.0f, 1.0f}, {4.0f, 0.0f}}));

    // At full weight the target becomes the offsets, length and all.
    std::vector<Vec2> replaced = {{2.0f, 2.0f}, {4.0f, -4.0f}, {7.0f, 7.0f}};
    blend_deform_key(replaced, offsets, kFullWeight);
    EXPECT_EQ(replaced, offsets);
}

// Keys of different lengths, so that tests using them cover the entry only the first key has.
std::vector<KeyframeDeform> three_then_two() {
    return {{0.0f, {{1.0f, 1.0f}, {2.0f, 2.0f}, {4.0f, 8.0f}}, linear()},
            {1.0f, {{3.0f, 3.0f}, {4.0f, 4.0f}}, linear()}};
}

TEST(CurveDeform, ShorterKeyCountsMissingOffsetsAsZero) {
    // Starts longer than either key and filled with 9, so leftover entries or a blend with old
    // contents would show at full weight.
    std::vector<Vec2> target(5, Vec2{9.0f, 9.0f});
    sample_deform_into(three_then_two(), 0.25f, target, 1.0f);
    // The third entry exists only in the left key and fades toward zero: 4 * 0.75 = 3 and 8 * 0.75
    // = 6.
    EXPECT_EQ(target, (std::vector<Vec2>{{1.5f, 1.5f}, {2.5f, 2.5f}, {3.0f, 6.0f}}));
}

TEST(CurveDeform, PartialWeightGrowsButNeverShrinks) {
    std::vector<Vec2> target = {{1.0f, 1.0f}};
    sample_deform_into(three_then_two(), 0.25f, target, 0.5f);
    // The blended keys give 1.5, 2.5 and (3, 6). The existing 1 moves halfway to 1.5, while the
    // entries added as zero end at half the key's value.
    EXPECT_EQ(target, (std::vector<Vec2>{{1.25f, 1.25f}, {1.25f, 1.25f}, {1.5f, 3.0f}}));

    std::vector<Vec2> longer(4, Vec2{2.0f, 2.0f});
    sample_deform_into(three_then_two(), 0.25f, longer, 0.5f);
    // The fourth entry lies beyond both keys and keeps its 2, unlike at full weight, where the
    // target is cut to the keys' length.
    EXPECT_EQ(longer, (std::vector<Vec2>{{1.75f, 1.75f}, {2.25f, 2.25f}, {2.5f, 4.0f}, {2.0f, 2.0f}}));
}

TEST(CurveDeform, EndsAndDegenerateSegmentsBlendOneKey) {
    struct Case {
        float t;
        std::vector<Vec2> expected;
    };
    std::vector<KeyframeDeform> keys = three_then_two();
    // Puts a third key less than 1e-6 s after the second. The offset is a few float steps at 1.0,
    // so 1.0f + 1e-7f still lands strictly between them, and the later key alone must win there.
    keys.push_back({1.0f + 5e-7f, {{10.0f, 10.0f}}, linear()});
    const Case cases[] = {
        {-1.0f, {{1.0f, 1.0f}, {2.0f, 2.0f}, {4.0f, 8.0f}}},
        {0.0f, {{1.0f, 1.0f}, {2.0f, 2.0f}, {4.0f, 8.0f}}},
        {1.0f + 1e-7f, {{10.0f, 10.0f}}},
        {5.0f, {{10.0f, 10.0f}}},
    };
    for (const Case& c : cases) {
        // Two entries on purpose: the first key must grow it to three and the last must shrink it
        // to one.
        std::vector<Vec2> target = {{0.0f, 0.0f}, {0.0f, 0.0f}};
        sample_deform_into(keys, c.t, target, 1.0f);
        EXPECT_EQ(target, c.expected) << "t = " << c.t;
    }
    std::vector<Vec2> untouched = {{3.0f, 3.0f}};
    // An empty key list leaves the target alone even at full weight, rather than clearing it.
    sample_deform_into({}, 0.5f, untouched, 1.0f);
    EXPECT_EQ(untouched, (std::vector<Vec2>{{3.0f, 3.0f}}));
}

TEST(CurveDeform, ReusesTheTargetsStorage) {
    std::vector<Vec2> target;
    target.reserve(8);
    // Taken after reserve, since reserving allocates. The longest key has three entries, well
    // within the capacity of 8, so a changed pointer means the buffer was replaced.
    const Vec2* storage = target.data();
    const std::vector<KeyframeDeform> keys = three_then_two();
    // The order makes the target shrink to two entries at t = 3 and grow back to three at 0.5, all
    // in the same buffer.
    for (const float t : {0.25f, -1.0f, 3.0f, 0.5f}) {
        for (const float weight : {1.0f, 0.5f}) {
            sample_deform_into(keys, t, target, weight);
            EXPECT_EQ(target.data(), storage);
        }
    }
}

// A NaN key time breaks the ordering the lookup relies on; no lookup may
// then leave its list. Values listed as NaN come from interpolating toward
// the NaN key's side.
TEST(CurveNanTimes, LookupStaysInsideTheList) {
    struct Case {
        std::vector<float> times;
        float t;
        float expected;
    };
    const Case cases[] = {
        {{kNaN}, 1.0f, 10.0f},
        {{kNaN, 5.0f}, 1.0f, kNaN},
        {{kNaN, 5.0f}, 6.0f, 20.0f},
        {{0.0f, kNaN, 2.0f}, 1.0f, kNaN},
        {{0.0f, kNaN, 2.0f}, -1.0f, 10.0f},
        {{0.0f, kNaN, 2.0f}, 3.0f, 30.0f},
        {{0.0f, 1.0f, kNaN}, 0.5f, 15.0f},
        {{0.0f, 1.0f, kNaN}, 5.0f, kNaN},
        {{kNaN, kNaN, kNaN}, 0.0f, kNaN},
        {{0.0f, 2.0f}, kNaN, kNaN},
    };
    for (const Case& c : cases) {
        std::vector<KeyframeF32> keys;
        std::vector<KeyframeDeform> deform;
        for (std::size_t i = 0; i < c.times.size(); ++i) {
            const float value = 10.0f * static_cast<float>(i + 1);
            keys.push_back(f32_key(c.times[i], value));
            // Key i carries i + 1 entries, so the target's size hints at which keys were read: it
            // can't be empty or exceed the number of keys if lookup stayed inside the list.
            deform.push_back({c.times[i], std::vector<Vec2>(i + 1, Vec2{value, value}), linear()});
        }
        const auto got = sample_f32(keys, c.t);
        // Stops here if there is no value, because the checks below dereference it.
        ASSERT_TRUE(got.has_value());
        if (std::isnan(c.expected)) {
            EXPECT_TRUE(std::isnan(*got)) << "t = " << c.t << ", got " << *got;
        } else {
            EXPECT_EQ(*got, c.expected) << "t = " << c.t;
        }
        std::vector<Vec2> target;
        sample_deform_into(deform, c.t, target, 1.0f);
        EXPECT_FALSE(target.empty());
        EXPECT_LE(target.size(), c.times.size());
    }
}

// Wherever one NaN sits among sorted times, every sampler answers at every
// time with a key's value, a blend of two keys, or NaN.
TEST(CurveNanTimes, EverySamplerAnswersWhereverTheNanSits) {
    // Key values run from 0 to 7, so a linear blend of two of them stays in that range; anything
    // else points to a bad index or a weight outside 0..1.
    const auto in_range = [](float v) { return std::isnan(v) || (v >= 0.0f && v <= 7.0f); };
    for (std::size_t nan_at = 0; nan_at < 8; ++nan_at) {
        std::vector<KeyframeVec2> vec2;
        std::vector<KeyframeColor> color;
        std::vector<KeyframeTransform> transform;
        std::vector<KeyframeIk> ik;
        std::vector<KeyframePhysics> physics;
        std::vector<KeyframeDeform> deform;
        for (std::size_t i = 0; i < 8; ++i) {
            const float v = static_cast<float>(i);
            const float time = i == nan_at ? kNaN : v;
            vec2.push_back({time, v, v, linear()});
            color.push_back({time, {v, v, v, v}, linear()});
            transform.push_back({time, v, v, v, v, linear()});
            ik.push_back({time, v, v, true, false, true, linear()});
            KeyframePhysics k = physics_key(time, v, v);
            // physics_key copies the time into mix, which would be NaN for the marked key. Setting
            // it to v keeps that key's value valid, so only its time is bad.
            k.mix = v;
            physics.push_back(k);
            deform.push_back({time, std::vector<Vec2>(i + 1, Vec2{v, v}), linear()});
        }
        // Kept across all times for one NaN position. At half weight it only grows, so the size
        // check below bounds the longest key used so far, at most 8 entries.
        std::vector<Vec2> target;
        // A step of 0.25 is exact in binary, so t lands precisely on each whole-number key time
        // and reaches 8.0 without drift. The range begins before the first key and ends after the
        // last.
        for (float t = -1.0f; t <= 8.0f; t += 0.25f) {
            const auto a = sample_vec2(vec2, t);
            const auto b = sample_color(color, t);
            const auto c = sample_transform(transform, t);
            const auto d = sample_ik(ik, t);
            const auto e = sample_physics(physics, t, PhysicsDefaults{});
            ASSERT_TRUE(a && b && c && d && e) << nan_at << " " << t;
            EXPECT_TRUE(in_range(a->x) && in_range(b->a) && in_range(c->shear_mix) &&
                        in_range(d->mix) && in_range(e->mix))
                << "NaN at " << nan_at << ", t = " << t;
            sample_deform_into(deform, t, target, 0.5f);
            EXPECT_LE(target.size(), 8u);
        }
    }
}

}  // namespace
}  // namespace kelmo
