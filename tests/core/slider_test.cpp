// Slider constraints inside apply_animation: the slider position (own value
// or a driver bone's animated local channel through the driver range), the
// scrubbed animation at duration × t, the property targets of every kind with
// their additive and clamping rules, the slider mix and its override, skin
// activity, and where the step sits among the other apply steps. Expected
// values were worked out by hand in single precision.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "skeleton/compiler.hpp"
#include "rig.hpp"
#include "runtime/runtime.hpp"

namespace kelmo {
namespace {

using namespace test;

// Rig layout.
constexpr std::size_t kRoot = 0;
// Bone indices are positions in the s.bones list that rig builds, so reordering that list means
// changing kRoot, kKnob and kArm with it.
constexpr std::size_t kKnob = 1;  // the driver bone; animation kKnobAnim poses it
constexpr std::size_t kArm = 2;   // setup x 5, y 4, rotation 10, scale (2, 4), shear (3, 0)
constexpr std::size_t kBody = 0;  // alpha 0.25; own "body", extra "body_alt"
// Constraint indices follow the order in which one_of_each_kind returns its list. rig reads three
// of them back with std::get, which throws when the constraint at an index is of another kind.
constexpr std::size_t kIk = 0;
constexpr std::size_t kTransform = 1;
constexpr std::size_t kPath = 2;
constexpr std::size_t kPhysics = 3;
// rig appends its sliders behind the four constraints above, so the first one lands here and a
// second one at 5.
constexpr std::size_t kFirstSlider = 4;

// Animation indices are positions in the s.animations list at the end of rig.
constexpr std::size_t kSweep = 0;     // arm rotate keys (0 s, 0) and (2 s, 100)
constexpr std::size_t kSwap = 1;      // body attachment key "body_alt" at 0 s
constexpr std::size_t kKnobAnim = 2;  // knob at x 25, y -10, rotation knob_rotation, scale (1.5, 3)

// Builds the data shared by these tests: three bones, one slot, one constraint of each other kind,
// then the given sliders in order. knob_rotation is the key value of kKnobAnim, so it shows only
// while that animation plays. With gated set, the first slider belongs to a skin and depends on
// that skin being active.
SkeletonData rig(std::vector<SliderConstraint> sliders, float knob_rotation = 0.0f, bool gated = false) {
    SkeletonData s;
    s.name = "rig";
    BoneData root;
    root.name = "root";
    BoneData knob;
    knob.name = "knob";
    knob.parent = kRoot;
    BoneData arm;
    arm.name = "arm";
    arm.parent = kRoot;
    // The arm's channels start at differing non-zero values, so a blend, an addition and a
    // multiplication end in different results. Most expected numbers below start from these.
    arm.setup = BonePose{5.0f, 4.0f, 10.0f, 2.0f, 4.0f, 3.0f, 0.0f};
    s.bones = {root, knob, arm};

    // The low starting alpha leaves room to move both ways: halfway toward 1 is 0.625.
    SlotData body{.name = "body", .bone_index = kRoot, .color = Color{1.0f, 1.0f, 1.0f, 0.25f}};
    body.attachment = region("body");
    body.extra_attachments = {region("body_alt")};
    s.slots = {body};

    s.constraints = one_of_each_kind(kArm, kRoot, kBody);
    TransformConstraint& transform = std::get<TransformConstraint>(s.constraints[kTransform]);
    // Four different mixes make it visible when a single TransformMix target moves all of them.
    transform.rotate_mix = 0.25f;
    transform.translate_mix = 0.5f;
    transform.scale_mix = 0.0f;
    transform.shear_mix = 0.75f;
    // Starting points for the target tests: path position 3 goes halfway toward 1 to reach 2, wind
    // 3 does the same, and physics mix 0.5 reaches 0.75.
    std::get<PathConstraint>(s.constraints[kPath]).position = 3.0f;
    PhysicsConstraint& physics = std::get<PhysicsConstraint>(s.constraints[kPhysics]);
    physics.gravity = 9.0f;
    physics.wind = 3.0f;
    physics.mix = 0.5f;
    // The vector was taken by value, so its elements can be moved out. List order is kept, and
    // SliderOrder depends on it.
    for (SliderConstraint& slider : sliders) s.constraints.emplace_back(std::move(slider));

    Animation sweep;
    sweep.name = "sweep";
    sweep.duration = 2.0f;
    BoneTrack arm_track;
    arm_track.bone_index = kArm;
    // Key values add to the setup rotation. At 1 s the track gives 50, so the arm stands at 10 +
    // 50 = 60.
    arm_track.rotate = {KeyframeF32{0.0f, 0.0f, {}}, KeyframeF32{2.0f, 100.0f, {}}};
    sweep.bone_tracks = {arm_track};

    Animation swap;
    swap.name = "swap";
    swap.duration = 1.0f;
    SlotTrack slot_track;
    slot_track.slot_index = kBody;
    // The key sits at 0 s, so a slider at t 0 already reaches it.
    slot_track.attachment = {KeyframeAttachment{0.0f, std::string("body_alt")}};
    swap.slot_tracks = {slot_track};

    Animation knob_anim;
    knob_anim.name = "knob";
    knob_anim.duration = 1.0f;
    BoneTrack knob_track;
    knob_track.bone_index = kKnob;
    // Single keys at 0 s are enough, because pose plays the animation at time 0.
    knob_track.translate = {KeyframeVec2{0.0f, 25.0f, -10.0f, {}}};
    knob_track.rotate = {KeyframeF32{0.0f, knob_rotation, {}}};
    knob_track.scale = {KeyframeVec2{0.0f, 1.5f, 3.0f, {}}};
    knob_anim.bone_tracks = {knob_track};
    s.animations = {sweep, swap, knob_anim};

    // Only the first slider is listed in the skin; a second one would stay ungated.
    if (gated) {
        Skin rigging;
        rigging.name = "rigging";
        rigging.constraints = {kFirstSlider};
        s.skins = {rigging};
    }

    // Tests that need a broken index at run time change the data after this call, so that the bad
    // value does not pass through compilation.
    return compiled(std::move(s));
}

// The driver source and bone keep their defaults, under which the slider's own value serves as t.
// Tests that want a bone to drive it set those fields afterwards.
SliderConstraint slider(float value, float mix, std::size_t animation = kSweep) {
    SliderConstraint c;
    c.name = "slider";
    c.animation_index = animation;
    c.value = value;
    c.mix = mix;
    return c;
}

// Drives only its targets: the scrub stays out of the way.
SliderConstraint driver(float value, float mix, std::vector<PropertyDriverTarget> targets) {
    // The animation index stays at kSweep, so if the flag below were ignored the arm's rotation
    // would give it away.
    SliderConstraint c = slider(value, mix);
    c.drive_properties_only = true;
    c.targets = std::move(targets);
    return c;
}

// The empty last member is the default curve, on which the driven value runs linearly from min at
// t 0 to max at t 1.
PropertyDriverTarget target(PropertyTargetKind kind, std::size_t index, float min, float max, bool additive = false) {
    return PropertyDriverTarget{kind, index, min, max, additive, {}};
}

// Root x follows the slider position exactly: D = t, lerped at mix 1.
PropertyDriverTarget reads_t() { return target(PropertyTargetKind::BoneTranslateX, kRoot, 0.0f, 1.0f); }

// Poses the instance with only track 0 playing `animation` (or nothing).
void pose(const SkeletonData& s, SkeletonInstance& inst, std::optional<std::size_t> animation) {
    inst.playback.tracks.clear();
    inst.playback.track0_animation = animation;
    inst.playback.track0_time = 0.0f;
    inst.apply_animation(s);
}

// ---------------------------------------------------------------------------
// Slider position

TEST(SliderPosition, DriverBoneChannelMapsThroughTheRange) {
    struct Case {
        const char* what;
        DriverSource source;
        std::optional<std::size_t> bone;
        float min;
        float max;
        float value;
        float knob_rotation;
        float t;
    };
    const Case cases[] = {
        {"manual ignores the bone", DriverSource::Manual, kKnob, 0.0f, 100.0f, 0.3f, 0.0f, 0.3f},
        {"x", DriverSource::BoneX, kKnob, 0.0f, 100.0f, 0.3f, 0.0f, 0.25f},
        {"y, reversed range", DriverSource::BoneY, kKnob, 0.0f, -20.0f, 0.3f, 0.0f, 0.5f},
        {"rotation 0 in -60..60", DriverSource::BoneRotation, kKnob, -60.0f, 60.0f, 0.3f, 0.0f, 0.5f},
        {"rotation 90 in -60..60", DriverSource::BoneRotation, kKnob, -60.0f, 60.0f, 0.3f, 90.0f, 1.0f},
        {"rotation -90 in -60..60", DriverSource::BoneRotation, kKnob, -60.0f, 60.0f, 0.3f, -90.0f, 0.0f},
        {"scale x", DriverSource::BoneScaleX, kKnob, 1.0f, 2.0f, 0.3f, 0.0f, 0.5f},
        {"scale y clamps", DriverSource::BoneScaleY, kKnob, 1.0f, 2.0f, 0.3f, 0.0f, 1.0f},
        {"range 1e-5 uses the value", DriverSource::BoneRotation, kKnob, 0.0f, 1e-5f, 0.3f, 90.0f, 0.3f},
        {"no driver bone", DriverSource::BoneX, std::nullopt, 0.0f, 100.0f, 0.3f, 0.0f, 0.3f},
        {"value above 1", DriverSource::Manual, std::nullopt, 0.0f, 100.0f, 1.7f, 0.0f, 1.0f},
        {"value below 0", DriverSource::Manual, std::nullopt, 0.0f, 100.0f, -2.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SliderConstraint d = driver(c.value, 1.0f, {reads_t()});
        d.driver_source = c.source;
        d.driver_bone = c.bone;
        d.driver_min_x = c.min;
        d.driver_max_x = c.max;
        const SkeletonData s = rig({d}, c.knob_rotation);
        SkeletonInstance inst(s);
        pose(s, inst, kKnobAnim);
        EXPECT_EQ(inst.pose.local_pose[kRoot].x, c.t) << c.what;
    }
}

TEST(SliderPosition, DriverBonePastThePoseUsesTheValue) {
    SliderConstraint d = driver(0.3f, 1.0f, {reads_t()});
    d.driver_source = DriverSource::BoneX;
    d.driver_bone = kKnob;
    SkeletonData s = rig({});
    s.constraints.emplace_back(d);
    std::get<SliderConstraint>(s.constraints.back().as_variant()).driver_bone = 7;  // past the bones
    SkeletonInstance inst(s);
    pose(s, inst, kKnobAnim);
    EXPECT_EQ(inst.pose.local_pose[kRoot].x, 0.3f);
}

// ---------------------------------------------------------------------------
// Scrubbing

TEST(SliderScrub, BoneDrivenSliderPosesTheAnimationAtDurationTimesT) {
    struct Case {
        float knob_rotation;
        float mix;
        float arm_rotation;
    };
    // t = (r + 60) / 120; time 2t; the sweep gives 100t over setup 10.
    const Case cases[] = {
        {0.0f, 1.0f, 60.0f},   // t 0.5
        {90.0f, 1.0f, 110.0f}, // t 1
        {-60.0f, 1.0f, 10.0f}, // t 0
        {0.0f, 0.5f, 35.0f},   // halfway from setup 10 to 60
    };
    for (const Case& c : cases) {
        SliderConstraint sl = slider(0.0f, c.mix);
        sl.driver_source = DriverSource::BoneRotation;
        sl.driver_bone = kKnob;
        sl.driver_min_x = -60.0f;
        sl.driver_max_x = 60.0f;
        const SkeletonData s = rig({sl}, c.knob_rotation);
        SkeletonInstance inst(s);
        pose(s, inst, kKnobAnim);
        EXPECT_EQ(inst.pose.local_pose[kArm].rotation, c.arm_rotation)
            << "knob " << c.knob_rotation << " mix " << c.mix;
        // Nothing builds up from one application to the next.
        inst.apply_animation(s);
        EXPECT_EQ(inst.pose.local_pose[kArm].rotation, c.arm_rotation);
        // The scrub fires nothing.
        EXPECT_TRUE(inst.playback.state.pending.empty());
    }
}

TEST(SliderScrub, PropertiesOnlyNeverLooksAtTheAnimation) {
    SliderConstraint only = driver(0.5f, 1.0f, {reads_t()});
    only.animation_index = 99;  // not checked when only properties are driven
    const SkeletonData s = rig({only});
    SkeletonInstance inst(s);
    pose(s, inst, std::nullopt);
    EXPECT_EQ(inst.pose.local_pose[kArm].rotation, 10.0f);
    EXPECT_EQ(inst.pose.local_pose[kRoot].x, 0.5f);
}

TEST(SliderScrub, AnimationPastTheListIsSkippedButTargetsApply) {
    SliderConstraint sl = slider(0.5f, 1.0f);
    sl.targets = {reads_t()};
    SkeletonData s = rig({sl});
    std::get<SliderConstraint>(s.constraints[kFirstSlider].as_variant()).animation_index = 99;
    SkeletonInstance inst(s);
    pose(s, inst, std::nullopt);
    EXPECT_EQ(inst.pose.local_pose[kArm].rotation, 10.0f);
    EXPECT_EQ(inst.pose.local_pose[kRoot].x, 0.5f);
}

// ---------------------------------------------------------------------------
// Targets

using Read = std::function<float(const SkeletonInstance&)>;

TEST(SliderTargets, EveryKindMovesItsPropertyByTheMix) {
    struct Case {
        const char* what;
        PropertyTargetKind kind;
        std::size_t index;
        Read read;
        float blended;   // lerp toward D = 1 by mix 0.5
        float additive;  // the same target with `additive` set
    };
    using K = PropertyTargetKind;
    const Case cases[] = {
        {"x", K::BoneTranslateX, kArm, [](const SkeletonInstance& i) { return i.pose.local_pose[kArm].x; }, 3.0f, 5.5f},
        {"y", K::BoneTranslateY, kArm, [](const SkeletonInstance& i) { return i.pose.local_pose[kArm].y; }, 2.5f, 4.5f},
        {"rotation", K::BoneRotation, kArm, [](const SkeletonInstance& i) { return i.pose.local_pose[kArm].rotation; },
         5.5f, 10.5f},
        {"scale x", K::BoneScaleX, kArm, [](const SkeletonInstance& i) { return i.pose.local_pose[kArm].scale_x; },
         1.5f, 3.0f},
        {"scale y", K::BoneScaleY, kArm, [](const SkeletonInstance& i) { return i.pose.local_pose[kArm].scale_y; },
         2.5f, 6.0f},
        {"shear x", K::BoneShearX, kArm, [](const SkeletonInstance& i) { return i.pose.local_pose[kArm].shear_x; },
         2.0f, 3.5f},
        {"slot alpha", K::SlotAlpha, kBody, [](const SkeletonInstance& i) { return i.pose.slot_states[kBody].color.a; },
         0.625f, 0.625f},
        {"ik mix", K::IkMix, kIk, [](const SkeletonInstance& i) { return i.pose.ik_states[kIk]->mix; }, 0.75f, 0.75f},
        {"wind", K::PhysicsWind, kPhysics,
         [](const SkeletonInstance& i) { return i.pose.physics_states[kPhysics]->wind; }, 2.0f, 3.5f},
        {"strength", K::PhysicsStrength, kPhysics,
         [](const SkeletonInstance& i) { return i.pose.physics_states[kPhysics]->strength; }, 50.5f, 50.5f},
        {"physics mix", K::PhysicsMix, kPhysics,
         [](const SkeletonInstance& i) { return i.pose.physics_states[kPhysics]->mix; }, 0.75f, 0.75f},
        {"path position", K::PathPosition, kPath,
         [](const SkeletonInstance& i) { return *i.pose.path_states[kPath].position; }, 2.0f, 2.0f},
        {"transform rotate mix", K::TransformMix, kTransform,
         [](const SkeletonInstance& i) { return i.pose.transform_states[kTransform]->rotate_mix; }, 0.625f, 0.625f},
    };
    for (const Case& c : cases) {
        for (const bool additive : {false, true}) {
            // t 0.5 on the linear curve: D = 0 + (2 - 0) · 0.5 = 1.
            const SkeletonData s = rig({driver(0.5f, 0.5f, {target(c.kind, c.index, 0.0f, 2.0f, additive)})});
            SkeletonInstance inst(s);
            pose(s, inst, std::nullopt);
            EXPECT_EQ(c.read(inst), additive ? c.additive : c.blended) << c.what << " additive " << additive;
        }
    }
}

TEST(SliderTargets, LimitsAndUnfoldedAngles) {
    struct Case {
        const char* what;
        PropertyDriverTarget target;
        Read read;
        float expected;
    };
    using K = PropertyTargetKind;
    // Every slider below sits at t 0.5 with mix 1, so D = (min + max) / 2.
    const Case cases[] = {
        {"additive scale multiplies by 1 + D", target(K::BoneScaleX, kArm, 0.0f, 1.0f, true),
         [](const SkeletonInstance& i) { return i.pose.local_pose[kArm].scale_x; }, 3.0f},
        {"blended scale becomes D", target(K::BoneScaleX, kArm, 0.0f, 1.0f),
         [](const SkeletonInstance& i) { return i.pose.local_pose[kArm].scale_x; }, 0.5f},
        {"alpha never above 1", target(K::SlotAlpha, kBody, 0.0f, 4.0f),
         [](const SkeletonInstance& i) { return i.pose.slot_states[kBody].color.a; }, 1.0f},
        {"alpha never below 0", target(K::SlotAlpha, kBody, -4.0f, 0.0f),
         [](const SkeletonInstance& i) { return i.pose.slot_states[kBody].color.a; }, 0.0f},
        {"ik mix never above 1", target(K::IkMix, kIk, 0.0f, 4.0f),
         [](const SkeletonInstance& i) { return i.pose.ik_states[kIk]->mix; }, 1.0f},
        {"physics mix never below 0", target(K::PhysicsMix, kPhysics, -4.0f, 0.0f),
         [](const SkeletonInstance& i) { return i.pose.physics_states[kPhysics]->mix; }, 0.0f},
        {"strength at least 0.5", target(K::PhysicsStrength, kPhysics, 0.0f, 0.0f),
         [](const SkeletonInstance& i) { return i.pose.physics_states[kPhysics]->strength; }, 0.5f},
        {"transform mixes clamp to 1", target(K::TransformMix, kTransform, 0.0f, 4.0f),
         [](const SkeletonInstance& i) { return i.pose.transform_states[kTransform]->shear_mix; }, 1.0f},
        {"path position is not clamped", target(K::PathPosition, kPath, 0.0f, 40.0f),
         [](const SkeletonInstance& i) { return *i.pose.path_states[kPath].position; }, 20.0f},
        {"rotation is not folded", target(K::BoneRotation, kArm, 0.0f, 700.0f),
         [](const SkeletonInstance& i) { return i.pose.local_pose[kArm].rotation; }, 350.0f},
    };
    for (const Case& c : cases) {
        const SkeletonData s = rig({driver(0.5f, 1.0f, {c.target})});
        SkeletonInstance inst(s);
        pose(s, inst, std::nullopt);
        EXPECT_EQ(c.read(inst), c.expected) << c.what;
    }

    // Halfway from 10 toward 350 is 180: no shortest turn through 0.
    const SkeletonData s = rig({driver(0.5f, 0.5f, {target(K::BoneRotation, kArm, 0.0f, 700.0f)})});
    SkeletonInstance inst(s);
    pose(s, inst, std::nullopt);
    EXPECT_EQ(inst.pose.local_pose[kArm].rotation, 180.0f);
}

TEST(SliderTargets, TheCurveShapesTheDrivenValue) {
    PropertyDriverTarget stepped = target(PropertyTargetKind::BoneTranslateX, kRoot, 3.0f, 7.0f);
    stepped.curve = Curve{CurveKind::Step, 0.0f, 0.0f, 0.0f, 0.0f};
    struct Case {
        float t;
        float x;
    };
    const Case cases[] = {{0.5f, 3.0f}, {0.99f, 3.0f}, {1.0f, 7.0f}};
    for (const Case& c : cases) {
        const SkeletonData s = rig({driver(c.t, 1.0f, {stepped})});
        SkeletonInstance inst(s);
        pose(s, inst, std::nullopt);
        EXPECT_EQ(inst.pose.local_pose[kRoot].x, c.x) << "t " << c.t;
    }
}

TEST(SliderTargets, ConstraintStatesKeepWhatTheTargetDoesNotDrive) {
    using K = PropertyTargetKind;
    const SkeletonData s = rig({driver(0.5f, 1.0f,
                                       {target(K::IkMix, kIk, 0.0f, 0.5f), target(K::PhysicsWind, kPhysics, 0.0f, 8.0f),
                                        target(K::PathPosition, kPath, 0.0f, 10.0f),
                                        target(K::TransformMix, kTransform, 0.0f, 0.5f)})});
    SkeletonInstance inst(s);
    pose(s, inst, std::nullopt);
    EXPECT_EQ(inst.pose.ik_states[kIk], (IkState{0.25f, 2.0f, true, false, true}));
    EXPECT_EQ(inst.pose.physics_states[kPhysics], (PhysicsState{0.5f, 4.0f, 30.0f, 9.0f, 0.5f, 100.0f, 0.8f, 2.0f}));
    // Only the position becomes present; the solver takes the rest from the constraint.
    EXPECT_EQ(inst.pose.path_states[kPath], (PathState{5.0f, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(inst.pose.transform_states[kTransform], (TransformState{0.25f, 0.25f, 0.25f, 0.25f}));
}

TEST(SliderTargets, ConstraintOfAnotherKindOrPastTheStatesIsSkipped) {
    using K = PropertyTargetKind;
    struct Case {
        const char* what;
        PropertyTargetKind kind;
        std::size_t index;
    };
    const Case cases[] = {
        {"ik mix on a transform", K::IkMix, kTransform},
        {"wind on a path", K::PhysicsWind, kPath},
        {"strength on an ik", K::PhysicsStrength, kIk},
        {"physics mix on a slider", K::PhysicsMix, kFirstSlider},
        {"path position on a physics", K::PathPosition, kPhysics},
        {"transform mix on an ik", K::TransformMix, kIk},
    };
    for (const Case& c : cases) {
        const SkeletonData s = rig({driver(0.5f, 1.0f, {target(c.kind, c.index, 0.0f, 1.0f)})});
        SkeletonInstance inst(s);
        pose(s, inst, std::nullopt);
        for (std::size_t i = 0; i < s.constraints.size(); ++i) {
            EXPECT_FALSE(inst.pose.ik_states[i].has_value()) << c.what;
            EXPECT_FALSE(inst.pose.transform_states[i].has_value()) << c.what;
            EXPECT_EQ(inst.pose.path_states[i], PathState{}) << c.what;
            EXPECT_FALSE(inst.pose.physics_states[i].has_value()) << c.what;
        }
    }

    // Indices past the instance's lists (the data changed after compilation).
    SkeletonData s = rig({driver(0.5f, 1.0f,
                                 {target(K::BoneTranslateX, kRoot, 0.0f, 1.0f), target(K::SlotAlpha, kBody, 0.0f, 1.0f),
                                  target(K::IkMix, kIk, 0.0f, 1.0f)})});
    auto& targets = std::get<SliderConstraint>(s.constraints[kFirstSlider].as_variant()).targets;
    targets[0].target_index = 3;
    targets[1].target_index = 1;
    targets[2].target_index = 9;
    SkeletonInstance inst(s);
    pose(s, inst, std::nullopt);
    EXPECT_EQ(inst.pose.local_pose[kRoot], BonePose{});
    EXPECT_EQ(inst.pose.slot_states[kBody].color.a, 0.25f);
    EXPECT_FALSE(inst.pose.ik_states[kIk].has_value());
}

TEST(SliderTargets, PathPositionStartsFromAKeyedState) {
    const SkeletonData s = rig({driver(0.5f, 0.5f, {target(PropertyTargetKind::PathPosition, kPath, 0.0f, 2.0f)})});
    SkeletonInstance inst(s);
    inst.playback.tracks.clear();
    inst.playback.track0_animation.reset();
    inst.sync_layout(s);
    inst.pose.reset_to_setup_pose(s);
    inst.pose.path_states[kPath] = PathState{7.0f, 1.5f, std::nullopt, 0.25f};
    inst.apply_sliders(s);
    EXPECT_EQ(inst.pose.path_states[kPath], (PathState{4.0f, 1.5f, std::nullopt, 0.25f}));
}

// ---------------------------------------------------------------------------
// Mix, activity and order

TEST(SliderMix, OffMixesDoNothingAndTheOverrideReplacesTheMix) {
    struct Case {
        const char* what;
        float mix;
        std::optional<float> override_mix;
        float arm_rotation;  // scrub at t 0.5: 60 at full mix over setup 10
        float root_x;        // target toward 8
    };
    const Case cases[] = {
        {"mix 0", 0.0f, std::nullopt, 10.0f, 0.0f},
        {"mix 1e-4", 1e-4f, std::nullopt, 10.0f, 0.0f},
        {"override 0", 1.0f, 0.0f, 10.0f, 0.0f},
        {"override 0.5", 1.0f, 0.5f, 35.0f, 4.0f},
        {"override lifts mix 0", 0.0f, 1.0f, 60.0f, 8.0f},
        {"mix above 1 clamps", 3.0f, std::nullopt, 60.0f, 8.0f},
    };
    for (const Case& c : cases) {
        SliderConstraint sl = slider(0.5f, c.mix);
        sl.targets = {target(PropertyTargetKind::BoneTranslateX, kRoot, 8.0f, 8.0f)};
        const SkeletonData s = rig({sl});
        SkeletonInstance inst(s);
        if (c.override_mix) {
            ASSERT_TRUE(inst.set_constraint_mix(s, kFirstSlider, c.override_mix).ok());
        }
        pose(s, inst, std::nullopt);
        EXPECT_EQ(inst.pose.local_pose[kArm].rotation, c.arm_rotation) << c.what;
        EXPECT_EQ(inst.pose.local_pose[kRoot].x, c.root_x) << c.what;
    }
}

TEST(SliderMix, InactiveSliderIsSkipped) {
    const SkeletonData s = rig({driver(0.5f, 1.0f, {reads_t()})}, 0.0f, true);
    SkeletonInstance inst(s);
    pose(s, inst, std::nullopt);  // the gating skin is active
    EXPECT_EQ(inst.pose.local_pose[kRoot].x, 0.5f);
    inst.pose.set_skin(s, std::nullopt);
    pose(s, inst, std::nullopt);
    EXPECT_EQ(inst.pose.local_pose[kRoot].x, 0.0f);
}

TEST(SliderOrder, LaterSliderWorksOnTheEarlierOnesResult) {
    using K = PropertyTargetKind;
    // Blend 5 halfway toward 1 gives 3, then add 1: 4 (the other order gives 3.5).
    const SkeletonData s = rig({driver(0.5f, 0.5f, {target(K::BoneTranslateX, kArm, 0.0f, 2.0f)}),
                                driver(0.5f, 1.0f, {target(K::BoneTranslateX, kArm, 0.0f, 2.0f, true)})});
    SkeletonInstance inst(s);
    pose(s, inst, std::nullopt);
    EXPECT_EQ(inst.pose.local_pose[kArm].x, 4.0f);
}

TEST(SliderOrder, TargetsApplyInListOrderAfterTheScrub) {
    using K = PropertyTargetKind;
    SliderConstraint sl = slider(0.5f, 0.5f);
    sl.targets = {target(K::BoneRotation, kArm, 4.0f, 4.0f, true), target(K::BoneRotation, kArm, 0.0f, 0.0f)};
    const SkeletonData s = rig({sl});
    SkeletonInstance inst(s);
    pose(s, inst, std::nullopt);
    // Scrub 10 halfway toward 60: 35; add 4 · 0.5: 37; halfway toward 0: 18.5
    // (the targets the other way round give 19.5).
    EXPECT_EQ(inst.pose.local_pose[kArm].rotation, 18.5f);
}

TEST(SliderOrder, AttachmentKeysOverrideAnAttachmentOverride) {
    struct Case {
        float mix;
        const char* shown;
    };
    // Discrete keys switch from a weight of 0.5 on.
    const Case cases[] = {{0.5f, "body_alt"}, {0.4999f, "body"}};
    for (const Case& c : cases) {
        const SkeletonData s = rig({slider(0.0f, c.mix, kSwap)});
        SkeletonInstance inst(s);
        ASSERT_TRUE(inst.set_slot_attachment(s, kBody, std::string_view("body")));
        pose(s, inst, std::nullopt);
        EXPECT_EQ(inst.pose.slot_states[kBody].attachment, SlotAttachment::named(c.shown)) << "mix " << c.mix;
    }
}

TEST(SliderOrder, BoneChannelsAndMixOverridesComeAfterSliders) {
    using K = PropertyTargetKind;
    const SkeletonData s = rig({driver(0.5f, 1.0f, {target(K::BoneScaleX, kArm, 0.0f, 6.0f, true),
                                                    target(K::IkMix, kIk, 1.0f, 1.0f)})});
    SkeletonInstance inst(s);
    ASSERT_TRUE(inst.set_bone_channels(kArm, BoneChannels{Vec2{2.0f, 2.0f}, std::nullopt}).ok());
    ASSERT_TRUE(inst.set_constraint_mix(s, kIk, 0.3f).ok());
    pose(s, inst, std::nullopt);
    EXPECT_EQ(inst.pose.local_pose[kArm].scale_x, 2.0f);
    EXPECT_EQ(inst.pose.ik_states[kIk]->mix, 0.3f);
}

TEST(SliderOrder, SlidersSeeTheAnimatedPoseOfTheTracks) {
    // The track sets arm rotation 10 + 50 = 60 at 1 s; the slider adds 3.
    const SkeletonData s = rig({driver(0.5f, 1.0f, {target(PropertyTargetKind::BoneRotation, kArm, 3.0f, 3.0f, true)})});
    SkeletonInstance inst(s);
    inst.playback.tracks.clear();
    inst.playback.track0_animation = kSweep;
    inst.playback.track0_time = 1.0f;
    inst.apply_animation(s);
    EXPECT_EQ(inst.pose.local_pose[kArm].rotation, 63.0f);
}

}  // namespace
}  // namespace kelmo
