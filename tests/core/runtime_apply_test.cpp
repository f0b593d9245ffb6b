// Applying animations to an instance: one animation sampled into the pose at
// a weight (every timeline kind, the replace / stay / switch thresholds, the
// shortest turn, discrete keys, deform filters, NaN key times), tracks layered
// with alpha and crossfades (track 0 from its snapshot, other tracks by
// re-sampling), the track-0 mirror, and the host overrides applied after the
// tracks. Expected values were worked out by hand in single precision.
#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "skeleton/compiler.hpp"
#include "rig.hpp"
#include "runtime/runtime.hpp"
#include "runtime/sampling.hpp"

namespace kelmo {
namespace {

using namespace test;


// Rig layout.
constexpr std::size_t kRoot = 0;
constexpr std::size_t kArm = 1;  // setup x 5, rotation 10, scale (2, 1), shear (1, 0)
constexpr std::size_t kBody = 0;  // on root: own "body", extra "body_alt"
constexpr std::size_t kHand = 1;  // on arm: own "hand", extra "hand_alt"
constexpr std::size_t kFx = 2;    // on root: only skin "outfit" gives it "fx_skin"
constexpr std::size_t kIk = 0;
constexpr std::size_t kTransform = 1;
constexpr std::size_t kPath = 2;
constexpr std::size_t kPhysics = 3;

KeyframeF32 f32_key(float time, float value) { return KeyframeF32{time, value, {}}; }
KeyframeVec2 vec2_key(float time, float x, float y) { return KeyframeVec2{time, x, y, {}}; }
KeyframeColor color_key(float time, Color c) { return KeyframeColor{time, c, {}}; }
KeyframeAttachment attachment_key(float time, std::optional<std::string> name) { return {time, std::move(name)}; }

// A bone track of the arm with one constant rotate key: the pose's rotation
// is then 10 + value.
Animation rotate_arm(float value) {
    Animation a;
    a.name = "rotate";
    a.duration = 1.0f;
    BoneTrack track;
    track.bone_index = kArm;
    track.rotate = {f32_key(0.0f, value)};
    a.bone_tracks.push_back(track);
    return a;
}

SkeletonData rig(std::vector<Animation> animations) {
    SkeletonData s;
    s.name = "rig";
    BoneData root;
    root.name = "root";
    BoneData arm;
    arm.name = "arm";
    arm.parent = kRoot;
    arm.setup = BonePose{5.0f, 0.0f, 10.0f, 2.0f, 1.0f, 1.0f, 0.0f};
    s.bones = {root, arm};

    const Color white{1.0f, 1.0f, 1.0f, 1.0f};
    SlotData body{.name = "body", .bone_index = kRoot, .color = white};
    body.attachment = region("body");
    body.extra_attachments = {region("body_alt")};
    SlotData hand{.name = "hand", .bone_index = kArm, .color = white};
    hand.attachment = region("hand");
    hand.extra_attachments = {region("hand_alt")};
    SlotData fx{.name = "fx", .bone_index = kRoot, .color = white};
    s.slots = {body, hand, fx};

    Skin outfit;
    outfit.name = "outfit";
    outfit.entries = {SkinEntry{kFx, region("fx_skin")}};
    s.skins = {outfit};

    s.constraints = one_of_each_kind(kArm, kRoot, kFx);

    s.animations = std::move(animations);
    return compiled(std::move(s));
}

// No tracks and no track-0 mirror: only what a test plays applies.
void idle(SkeletonInstance& inst) {
    inst.playback.tracks.clear();
    inst.playback.track0_animation.reset();
}

TrackEntry clip(std::size_t animation, float time = 0.0f, float alpha = 1.0f) {
    TrackEntry e;
    e.animation = animation;
    e.time = time;
    e.alpha = alpha;
    return e;
}

TrackEntry fade(std::size_t animation, std::size_t from, float mix_time, float mix_duration, float alpha = 1.0f) {
    TrackEntry e = clip(animation, 0.0f, alpha);
    e.crossfade_from = std::pair<std::size_t, float>(from, 0.0f);
    e.mix_time = mix_time;
    e.mix_duration = mix_duration;
    return e;
}

// As a track switch leaves them: the entry, and on track 0 the mirror.
void play(SkeletonInstance& inst, std::size_t track, const TrackEntry& entry) {
    inst.playback.tracks.insert_or_assign(track, entry);
    if (track == 0) {
        inst.playback.track0_animation = entry.animation;
        inst.playback.track0_time = entry.time;
        inst.playback.track0_looping = entry.looping;
    }
}

void sample(const SkeletonData& s, SkeletonInstance& inst, std::size_t animation, float time, float weight) {
    apply_single_anim(s, s.animations[animation], inst.pose.active_skin_list(), inst.pose.local_pose, time, weight,
                      inst.pose.slot_states, inst.pose.deform_offsets, inst.pose.ik_states, inst.pose.transform_states,
                      inst.pose.path_states, inst.pose.physics_states, inst.pose.draw_order);
}

// ---------------------------------------------------------------------------
// Crossfades and layering

TEST(ApplyCrossfade, TrackZeroBlendsFromTheSnapshotBySmoothstep) {
    const SkeletonData s = rig({rotate_arm(30.0f), rotate_arm(90.0f)});
    struct Case {
        float mix_time;
        float rotation;
    };
    // Snapshot 40, new pose 100; 0.05 / 0.2 = 0.25 eases to 0.15625.
    const Case cases[] = {{0.0f, 40.0f}, {0.05f, 49.375f}, {0.1f, 70.0f}, {0.2f, 100.0f}, {0.3f, 100.0f}};
    for (const Case& c : cases) {
        SkeletonInstance inst(s);
        idle(inst);
        play(inst, 0, clip(0));
        inst.apply_animation(s);
        inst.capture_mix_snapshot();
        play(inst, 0, fade(1, 0, c.mix_time, 0.2f));
        inst.apply_animation(s);
        EXPECT_EQ(inst.pose.local_pose[kArm].rotation, c.rotation) << "mix time " << c.mix_time;
    }
}

TEST(ApplyCrossfade, TrackZeroUsesTheSnapshotOnlyWhileValid) {
    const SkeletonData s = rig({rotate_arm(30.0f), rotate_arm(90.0f)});
    SkeletonInstance inst(s);
    idle(inst);
    play(inst, 0, clip(0));
    inst.apply_animation(s);
    inst.capture_mix_snapshot();
    inst.playback.mix_snapshot.local_pose[kArm].rotation = 0.0f;  // frozen state unlike animation 0
    play(inst, 0, fade(1, 0, 0.1f, 0.2f));

    inst.apply_animation(s);
    EXPECT_EQ(inst.pose.local_pose[kArm].rotation, 50.0f);  // 0 halfway to 100
    // An invalid source animation does not matter to the snapshot path.
    play(inst, 0, fade(1, 99, 0.1f, 0.2f));
    inst.apply_animation(s);
    EXPECT_EQ(inst.pose.local_pose[kArm].rotation, 50.0f);

    // Without a valid snapshot track 0 re-samples its source: 40 halfway to 100.
    inst.playback.mix_snapshot.valid = false;
    play(inst, 0, fade(1, 0, 0.1f, 0.2f));
    inst.apply_animation(s);
    EXPECT_EQ(inst.pose.local_pose[kArm].rotation, 70.0f);
}

TEST(ApplyCrossfade, TrackZeroAlphaScalesTheNewAnimationNotTheFade) {
    const SkeletonData s = rig({rotate_arm(30.0f), rotate_arm(90.0f)});
    SkeletonInstance inst(s);
    idle(inst);
    play(inst, 0, clip(0));
    inst.apply_animation(s);
    inst.capture_mix_snapshot();
    play(inst, 0, fade(1, 0, 0.1f, 0.2f, 0.5f));
    inst.apply_animation(s);
    // New animation over the setup pose at 0.5: 55; then from the snapshot's
    // 40 by 0.5: 47.5.
    EXPECT_EQ(inst.pose.local_pose[kArm].rotation, 47.5f);
}

TEST(ApplyCrossfade, SnapshotBlendHalfwayTakesTheNewDiscreteValues) {
    Animation from = rotate_arm(30.0f);
    from.slot_tracks = {SlotTrack{.slot_index = kBody, .color = {color_key(0.0f, {0.0f, 0.0f, 0.0f, 0.0f})}},
                        SlotTrack{.slot_index = kHand, .attachment = {attachment_key(0.0f, "hand_alt")}}};
    from.deform_tracks = {DeformTrack{.slot_index = kBody, .keys = {KeyframeDeform{0.0f, {{2.0f, 2.0f}}, {}}}}};
    from.ik_tracks = {IkTrack{kIk, {KeyframeIk{0.0f, 0.2f, 0.0f, false, true, false, {}}}}};
    from.path_tracks = {PathTrack{.constraint_index = kPath, .position = {f32_key(0.0f, 4.0f)}}};
    from.physics_tracks = {PhysicsTrack{kPhysics, {KeyframePhysics{.time = 0.0f, .wind_angle = 200.0f}}}};
    from.draw_order = {DrawOrderKeyframe{0.0f, {2, 1, 0}}};
    Animation to = rotate_arm(90.0f);
    to.slot_tracks = {SlotTrack{.slot_index = kBody, .color = {color_key(0.0f, {1.0f, 1.0f, 1.0f, 1.0f})}},
                      SlotTrack{.slot_index = kHand, .attachment = {attachment_key(0.0f, std::nullopt)}}};
    to.deform_tracks = {
        DeformTrack{.slot_index = kBody, .keys = {KeyframeDeform{0.0f, {{4.0f, 0.0f}, {2.0f, 2.0f}}, {}}}}};
    to.physics_tracks = {PhysicsTrack{kPhysics, {KeyframePhysics{.time = 0.0f, .wind_angle = -100.0f}}}};
    to.draw_order = {DrawOrderKeyframe{0.0f, {1, 0, 2}}};
    const SkeletonData s = rig({from, to});

    SkeletonInstance inst(s);
    idle(inst);
    play(inst, 0, clip(0));
    inst.apply_animation(s);
    inst.capture_mix_snapshot();

    // Just before half: the snapshot's discrete values.
    play(inst, 0, fade(1, 0, 0.09f, 0.2f));
    inst.apply_animation(s);
    EXPECT_EQ(inst.pose.slot_states[kHand].attachment, SlotAttachment::named("hand_alt"));
    EXPECT_TRUE(inst.pose.slot_states[kHand].visible);
    EXPECT_EQ(inst.pose.draw_order, (std::vector<std::size_t>{2, 1, 0}));
    // The snapshot's IK mix 0.5 + (0.2 - 0.5) is one ulp below 0.2; w = 0x1.b374bep-2.
    EXPECT_EQ(inst.pose.ik_states[kIk], (IkState{0x1.4f6fd2p-2f, 0x1.b374bep-1f, false, true, false}))
        << "flags of the snapshot";

    // Halfway: weight exactly 0.5.
    play(inst, 0, fade(1, 0, 0.1f, 0.2f));
    inst.apply_animation(s);
    EXPECT_EQ(inst.pose.local_pose[kArm].rotation, 70.0f);
    EXPECT_EQ(inst.pose.slot_states[kBody].color, (Color{0.5f, 0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(inst.pose.slot_states[kHand].attachment, SlotAttachment::none());
    EXPECT_FALSE(inst.pose.slot_states[kHand].visible);
    EXPECT_EQ(inst.pose.draw_order, (std::vector<std::size_t>{1, 0, 2}));
    // The snapshot's list is zero past its end.
    EXPECT_EQ(inst.pose.deform_offsets[kBody], (std::vector<Vec2>{{3.0f, 1.0f}, {1.0f, 1.0f}}));
    // Unkeyed by the new animation: towards the constraint's own values.
    EXPECT_EQ(inst.pose.ik_states[kIk], (IkState{0x1.666666p-2f, 1.0f, true, false, true}));
    EXPECT_EQ(inst.pose.path_states[kPath], (PathState{2.5f, std::nullopt, std::nullopt, std::nullopt}));
    ASSERT_TRUE(inst.pose.physics_states[kPhysics].has_value());
    // From 200 the short way to -100 (+60), halfway, unwrapped.
    EXPECT_EQ(inst.pose.physics_states[kPhysics]->wind_angle, 230.0f);
    EXPECT_FALSE(inst.pose.transform_states[kTransform].has_value()) << "unset on both sides";
}

TEST(ApplyCrossfade, OtherTracksResampleTheSourceUnderTheNewAnimation) {
    const SkeletonData s = rig({rotate_arm(30.0f), rotate_arm(90.0f)});
    struct Case {
        const char* what;
        TrackEntry entry;
        float rotation;
    };
    const Case cases[] = {
        {"halfway: 40 then 100 at 0.5", fade(1, 0, 0.1f, 0.2f), 70.0f},
        {"alpha 0.5: 25, then 100 at 0.25", fade(1, 0, 0.1f, 0.2f, 0.5f), 43.75f},
        {"duration 0.0001 is no crossfade", fade(1, 0, 0.0f, 0.0001f), 100.0f},
        {"invalid source: new animation alone", fade(1, 99, 0.0f, 0.2f), 100.0f},
        {"alpha 0.0001: not even the source", fade(1, 0, 0.1f, 0.2f, 0.0001f), 10.0f},
        {"alpha NaN is off", fade(1, 0, 0.1f, 0.2f, kNaN), 10.0f},
    };
    for (const Case& c : cases) {
        SkeletonInstance inst(s);
        idle(inst);
        inst.playback.mix_snapshot.valid = true;  // only track 0 reads it
        play(inst, 1, c.entry);
        inst.apply_animation(s);
        EXPECT_EQ(inst.pose.local_pose[kArm].rotation, c.rotation) << c.what;
    }
}

TEST(ApplyLayering, HigherTracksMixOverLowerOnesByAlpha) {
    Animation lower = rotate_arm(30.0f);
    lower.bone_tracks[0].translate = {vec2_key(0.0f, 4.0f, 0.0f)};
    const SkeletonData s = rig({lower, rotate_arm(90.0f)});
    struct Case {
        float alpha;
        float x;
        float rotation;
    };
    // Track 0 gives x 9 and rotation 40; track 1 keys only the rotation, so
    // its target x is the setup 5.
    const Case cases[] = {
        {1.0f, 5.0f, 100.0f},
        {0.25f, 8.0f, 55.0f},
        {0.00011f, 0x1.1ffc66p+3f, 0x1.400d84p+5f},
        {0.0001f, 9.0f, 40.0f},
    };
    for (const Case& c : cases) {
        SkeletonInstance inst(s);
        idle(inst);
        play(inst, 0, clip(0));
        play(inst, 1, clip(1, 0.0f, c.alpha));
        inst.apply_animation(s);
        EXPECT_EQ(inst.pose.local_pose[kArm].x, c.x) << "alpha " << c.alpha;
        EXPECT_EQ(inst.pose.local_pose[kArm].rotation, c.rotation) << "alpha " << c.alpha;
    }
}

TEST(ApplyLayering, TrackZeroMirrorCreatesAndDrivesTheEntry) {
    Animation a = rotate_arm(30.0f);
    a.duration = 2.5f;
    const SkeletonData s = rig({rotate_arm(0.0f), a});
    SkeletonInstance inst(s);
    idle(inst);
    inst.playback.track0_animation = 1;
    inst.playback.track0_time = 0.25f;
    inst.playback.track0_looping = false;
    inst.apply_animation(s);
    TrackEntry expected;
    expected.animation = 1;
    expected.end = 2.5f;
    expected.time = 0.25f;
    expected.fire_exact = false;
    expected.looping = false;
    EXPECT_EQ(inst.playback.tracks.at(0), expected);
    EXPECT_EQ(inst.pose.local_pose[kArm].rotation, 40.0f);

    // An existing entry keeps everything but animation, time and looping.
    inst.playback.tracks.at(0).alpha = 0.5f;
    inst.playback.track0_animation = 0;
    inst.playback.track0_time = 1.0f;
    inst.apply_animation(s);
    EXPECT_EQ(inst.playback.tracks.at(0).animation, 0u);
    EXPECT_EQ(inst.playback.tracks.at(0).time, 1.0f);
    EXPECT_EQ(inst.playback.tracks.at(0).end, 2.5f);
    EXPECT_EQ(inst.playback.tracks.at(0).alpha, 0.5f);

    // A mirror naming no animation creates an entry of length 0 that adds nothing.
    idle(inst);
    inst.playback.track0_animation = 7;
    inst.apply_animation(s);
    EXPECT_EQ(inst.playback.tracks.at(0).end, 0.0f);
    EXPECT_EQ(inst.pose.local_pose[kArm], s.bones[kArm].setup);
}

// ---------------------------------------------------------------------------
// Overrides after the tracks

TEST(ApplyOverrides, AttachmentOverrideDropsDeformOnlyForAnotherAttachment) {
    Animation a;
    a.duration = 1.0f;
    a.slot_tracks = {SlotTrack{.slot_index = kBody, .visible = {KeyframeBool{0.0f, false}}}};
    a.deform_tracks = {DeformTrack{.slot_index = kBody, .keys = {KeyframeDeform{0.0f, {{1.0f, 2.0f}}, {}}}}};
    const SkeletonData s = rig({a});
    struct Case {
        std::optional<std::string> name;
        SlotAttachment state;
        bool keeps_deform;
    };
    const Case cases[] = {
        {"body", SlotAttachment::named("body"), true},
        {"body_alt", SlotAttachment::named("body_alt"), false},
        {std::nullopt, SlotAttachment::none(), false},
    };
    for (const Case& c : cases) {
        SkeletonInstance inst(s);
        idle(inst);
        play(inst, 0, clip(0));
        inst.controls.attachment_overrides.insert_or_assign(kBody, c.name);
        inst.controls.attachment_overrides.insert_or_assign(9, std::string("body"));  // no such slot
        inst.apply_animation(s);
        const std::string what = c.name.value_or("(none)");
        EXPECT_EQ(inst.pose.slot_states[kBody].attachment, c.state) << what;
        EXPECT_FALSE(inst.pose.slot_states[kBody].visible) << what << ": visibility is the animation's";
        EXPECT_EQ(inst.pose.deform_offsets[kBody].empty(), !c.keeps_deform) << what;
    }
}

TEST(ApplyOverrides, BoneChannelsReplaceAnimatedScaleAndShear) {
    Animation a;
    a.duration = 1.0f;
    a.bone_tracks = {BoneTrack{.bone_index = kArm,
                               .scale = {vec2_key(0.0f, 3.0f, 3.0f)},
                               .shear = {vec2_key(0.0f, 5.0f, 5.0f)}}};
    const SkeletonData s = rig({a});
    SkeletonInstance inst(s);
    idle(inst);
    play(inst, 0, clip(0));
    inst.controls.bone_channels[kArm] = BoneChannels{Vec2{2.0f, 2.0f}, std::nullopt};
    inst.controls.bone_channels[kRoot] = BoneChannels{std::nullopt, Vec2{7.0f, -7.0f}};
    inst.controls.bone_channels[5] = BoneChannels{Vec2{9.0f, 9.0f}, std::nullopt};  // no such bone
    inst.apply_animation(s);
    EXPECT_EQ(inst.pose.local_pose[kArm], (BonePose{5.0f, 0.0f, 10.0f, 2.0f, 2.0f, 6.0f, 5.0f}));
    EXPECT_EQ(inst.pose.local_pose[kRoot], (BonePose{0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 7.0f, -7.0f}));
}

TEST(ApplyOverrides, ConstraintMixActsByKind) {
    Animation a;
    a.duration = 1.0f;
    a.transform_tracks = {TransformTrack{kTransform, {KeyframeTransform{0.0f, 0.9f, 0.9f, 0.9f, 0.9f, {}}}}};
    a.path_tracks = {PathTrack{.constraint_index = kPath, .position = {f32_key(0.0f, 4.0f)}}};
    const SkeletonData s = rig({a});
    SkeletonInstance inst(s);
    idle(inst);
    play(inst, 0, clip(0));
    for (std::size_t c : {kIk, kTransform, kPath, kPhysics, std::size_t{9}}) inst.controls.constraint_mix[c] = 0.3f;
    inst.apply_animation(s);
    // No IK or physics keys: the constraint's own values with the mix replaced.
    EXPECT_EQ(inst.pose.ik_states[kIk], (IkState{0.3f, 2.0f, true, false, true}));
    EXPECT_EQ(inst.pose.transform_states[kTransform], (TransformState{0.3f, 0.3f, 0.3f, 0.3f}));
    EXPECT_EQ(inst.pose.path_states[kPath], (PathState{4.0f, std::nullopt, 0.3f, 0.3f}));
    EXPECT_EQ(inst.pose.physics_states[kPhysics], (PhysicsState{0.3f, 1.0f, 30.0f, 3.0f, 0.5f, 100.0f, 0.8f, 2.0f}));
}

// ---------------------------------------------------------------------------
// One animation into the pose

TEST(ApplySingle, EveryTimelineKindAtWeightOne) {
    Animation a;
    a.name = "all";
    a.duration = 1.0f;
    a.bone_tracks = {BoneTrack{kArm,
                               {vec2_key(0.0f, 0.0f, 0.0f), vec2_key(1.0f, 2.0f, 4.0f)},
                               {f32_key(0.0f, 0.0f), f32_key(1.0f, 20.0f)},
                               {vec2_key(0.0f, 1.0f, 1.0f), vec2_key(1.0f, 3.0f, 2.0f)},
                               {vec2_key(0.0f, 0.0f, 0.0f), vec2_key(1.0f, 10.0f, -10.0f)}}};
    a.slot_tracks = {
        SlotTrack{.slot_index = kBody,
                  .color = {color_key(0.0f, {1.0f, 1.0f, 1.0f, 1.0f}), color_key(1.0f, {0.0f, 0.5f, 1.0f, 0.0f})},
                  .dark_color = {color_key(0.0f, {0.0f, 0.0f, 0.0f, 0.0f}),
                                 color_key(1.0f, {1.0f, 1.0f, 1.0f, 1.0f})}},
        SlotTrack{.slot_index = kHand, .attachment = {attachment_key(0.25f, "hand_alt")}},
        SlotTrack{.slot_index = kFx, .visible = {KeyframeBool{0.0f, false}}},
    };
    // Follows the attachment key of the same animation.
    a.deform_tracks = {DeformTrack{kHand,
                                   "hand_alt",
                                   std::nullopt,
                                   {KeyframeDeform{0.0f, {{0.0f, 0.0f}, {0.0f, 0.0f}}, {}},
                                    KeyframeDeform{1.0f, {{2.0f, 2.0f}, {4.0f, -4.0f}}, {}}}}};
    a.ik_tracks = {IkTrack{kIk,
                           {KeyframeIk{0.0f, 0.0f, 0.0f, false, true, false, {}},
                            KeyframeIk{1.0f, 1.0f, 4.0f, true, false, true, {}}}}};
    a.transform_tracks = {TransformTrack{kTransform,
                                         {KeyframeTransform{0.0f, 0.0f, 0.0f, 0.0f, 0.0f, {}},
                                          KeyframeTransform{1.0f, 1.0f, 0.5f, 0.25f, 2.0f, {}}}}};
    a.path_tracks = {PathTrack{kPath, {f32_key(0.0f, 0.0f), f32_key(1.0f, 10.0f)}, {}, {vec2_key(0.0f, 0.2f, 0.8f)}}};
    a.physics_tracks = {PhysicsTrack{
        kPhysics,
        {KeyframePhysics{.time = 0.0f, .wind_angle = 350.0f},
         KeyframePhysics{.time = 1.0f, .mix = 1.0f, .wind = 4.0f, .gravity = 2.0f, .inertia = 1.0f, .wind_angle = 10.0f}}}};
    a.draw_order = {DrawOrderKeyframe{0.25f, {2, 0, 1}}};
    const SkeletonData s = rig({a});

    SkeletonInstance inst(s);
    idle(inst);
    play(inst, 0, clip(0, 0.5f));
    inst.apply_animation(s);

    // Relative to the setup pose (5, 0, 10, 2, 1, 1, 0).
    EXPECT_EQ(inst.pose.local_pose[kArm], (BonePose{6.0f, 2.0f, 20.0f, 4.0f, 1.5f, 6.0f, -5.0f}));
    EXPECT_EQ(inst.pose.local_pose[kRoot], s.bones[kRoot].setup);
    EXPECT_EQ(inst.pose.slot_states[kBody],
              (SlotState{SlotAttachment::setup(), {0.5f, 0.75f, 1.0f, 0.5f}, {0.5f, 0.5f, 0.5f, 0.5f}, true}));
    EXPECT_EQ(inst.pose.slot_states[kHand].attachment, SlotAttachment::named("hand_alt"));
    EXPECT_TRUE(inst.pose.slot_states[kHand].visible);
    EXPECT_FALSE(inst.pose.slot_states[kFx].visible);
    EXPECT_EQ(inst.pose.deform_offsets[kHand], (std::vector<Vec2>{{1.0f, 1.0f}, {2.0f, -2.0f}}));
    EXPECT_EQ(inst.pose.ik_states[kIk], (IkState{0.5f, 2.0f, false, true, false}));
    EXPECT_EQ(inst.pose.transform_states[kTransform], (TransformState{0.5f, 0.25f, 0.125f, 1.0f}));
    // States are lerped from the constraint's values even at weight 1:
    // 0.7 + (0.2 - 0.7) is one ulp below 0.2.
    EXPECT_EQ(inst.pose.path_states[kPath], (PathState{5.0f, std::nullopt, 0x1.999998p-3f, 0.8f}));
    // Inertia 0.5 comes from the constraint on the first key's side. The wind
    // angle samples to 360 (350 -> 10 the short way), reached from the
    // constraint's 30 the short way: 0.
    EXPECT_EQ(inst.pose.physics_states[kPhysics], (PhysicsState{0.5f, 2.0f, 0.0f, 1.0f, 0.75f, 100.0f, 0.8f, 2.0f}));
    EXPECT_EQ(inst.pose.draw_order, (std::vector<std::size_t>{2, 0, 1}));
}

TEST(ApplySingle, BoneWeightThresholds) {
    Animation a;
    a.duration = 1.0f;
    a.bone_tracks = {BoneTrack{.bone_index = kArm, .translate = {vec2_key(0.0f, 3.0f, 0.0f)}}};
    const SkeletonData s = rig({a});
    struct Case {
        float weight;
        float x;  // from 0 towards 8
    };
    const Case cases[] = {
        {1.0f, 8.0f},
        {0.9999995f, 8.0f},  // replaces
        {0.999998f, 0x1.ffffbcp+2f},
        {0.000001f, 0.0f},  // stays
        {0.0000011f, 0x1.27476cp-17f},
    };
    for (const Case& c : cases) {
        SkeletonInstance inst(s);
        inst.pose.local_pose[kArm] = BonePose{0.0f, 0.0f, 10.0f, 2.0f, 1.0f, 1.0f, 0.0f};
        sample(s, inst, 0, 0.0f, c.weight);
        EXPECT_EQ(inst.pose.local_pose[kArm].x, c.x) << "weight " << c.weight;
    }
}

TEST(ApplySingle, TinyWeightLeavesBonesButMovesColoursAndStates) {
    Animation a;
    a.duration = 1.0f;
    a.bone_tracks = {BoneTrack{.bone_index = kArm, .rotate = {f32_key(0.0f, 80.0f)}}};
    a.slot_tracks = {SlotTrack{.slot_index = kBody, .color = {color_key(0.0f, {0.0f, 0.0f, 0.0f, 0.0f})}}};
    a.ik_tracks = {IkTrack{kIk, {KeyframeIk{0.0f, 1.0f, 2.0f, true, false, true, {}}}}};
    const SkeletonData s = rig({a});
    SkeletonInstance inst(s);
    inst.pose.reset_to_setup_pose(s);  // undo the constraints the new instance ran
    sample(s, inst, 0, 0.0f, 0.000001f);
    EXPECT_EQ(inst.pose.local_pose[kArm].rotation, 10.0f);
    const float c = 0x1.ffffdep-1f;  // 1 - 1e-6
    EXPECT_EQ(inst.pose.slot_states[kBody].color, (Color{c, c, c, c}));
    EXPECT_EQ(inst.pose.ik_states[kIk], (IkState{0x1.00001p-1f, 2.0f, true, false, true}));
}

TEST(ApplySingle, RotationTurnsTheShortWayWithoutWrapping) {
    struct Case {
        float from;
        float to;
        float expected;
    };
    const Case cases[] = {{170.0f, -170.0f, 180.0f}, {350.0f, 10.0f, 360.0f}, {-170.0f, 170.0f, -180.0f},
                          {10.0f, 350.0f, 0.0f},     {0.0f, 720.0f, 0.0f}};
    for (const Case& c : cases) {
        Animation a;
        a.duration = 1.0f;
        a.bone_tracks = {BoneTrack{.bone_index = kRoot, .rotate = {f32_key(0.0f, c.to)}}};
        const SkeletonData s = rig({a});
        SkeletonInstance inst(s);
        inst.pose.local_pose[kRoot].rotation = c.from;
        sample(s, inst, 0, 0.0f, 0.5f);
        EXPECT_EQ(inst.pose.local_pose[kRoot].rotation, c.expected) << c.from << " towards " << c.to;
    }
}

TEST(ApplySingle, DiscreteValuesSwitchAtHalf) {
    Animation a;
    a.duration = 1.0f;
    a.slot_tracks = {SlotTrack{.slot_index = kBody,
                               .color = {color_key(0.0f, {0.0f, 0.0f, 0.0f, 0.0f})},
                               .visible = {KeyframeBool{0.0f, false}}},
                     SlotTrack{.slot_index = kHand, .attachment = {attachment_key(0.0f, "hand_alt")}}};
    a.ik_tracks = {IkTrack{kIk, {KeyframeIk{0.0f, 0.5f, 2.0f, false, true, false, {}}}}};
    a.draw_order = {DrawOrderKeyframe{0.0f, {2, 1, 0}}};
    const SkeletonData s = rig({a});
    struct Case {
        float weight;
        bool applies;
        float color;
    };
    const Case cases[] = {{0.5f, true, 0.5f}, {0.4999f, false, 0x1.000d1cp-1f}};
    for (const Case& c : cases) {
        SkeletonInstance inst(s);
        sample(s, inst, 0, 0.0f, c.weight);
        EXPECT_EQ(inst.pose.slot_states[kBody].visible, !c.applies) << c.weight;
        EXPECT_EQ(inst.pose.slot_states[kHand].attachment,
                  c.applies ? SlotAttachment::named("hand_alt") : SlotAttachment::setup())
            << c.weight;
        ASSERT_TRUE(inst.pose.ik_states[kIk].has_value());
        EXPECT_EQ(inst.pose.ik_states[kIk]->bend_positive, !c.applies) << c.weight;
        EXPECT_EQ(inst.pose.ik_states[kIk]->compress, c.applies) << c.weight;
        EXPECT_EQ(inst.pose.draw_order,
                  c.applies ? (std::vector<std::size_t>{2, 1, 0}) : (std::vector<std::size_t>{0, 1, 2}))
            << c.weight;
        EXPECT_EQ(inst.pose.slot_states[kBody].color.r, c.color) << c.weight;
    }
}

TEST(ApplySingle, AttachmentAndVisibleKeys) {
    Animation a;
    a.duration = 1.0f;
    a.slot_tracks = {
        SlotTrack{.slot_index = kBody,
                  .visible = {KeyframeBool{0.0f, false}},
                  .attachment = {attachment_key(0.5f, "body_alt")}},
        SlotTrack{.slot_index = kHand, .attachment = {attachment_key(0.5f, std::nullopt)}},
    };
    const SkeletonData s = rig({a});
    struct Case {
        float time;
        const char* body;  // null: no attachment
        bool body_visible;
        const char* hand;
        bool hand_visible;
    };
    const Case cases[] = {
        // Before the attachment keys: the preset state stays; the visible key applies.
        {0.25f, "preset", false, "preset", true},
        // A named key shows the attachment even though a visible key said false.
        {0.5f, "body_alt", true, nullptr, false},
    };
    const auto state = [](const char* name) { return name ? SlotAttachment::named(name) : SlotAttachment::none(); };
    for (const Case& c : cases) {
        SkeletonInstance inst(s);
        inst.pose.slot_states[kBody].attachment.set_named("preset");
        inst.pose.slot_states[kHand].attachment.set_named("preset");
        sample(s, inst, 0, c.time, 1.0f);
        EXPECT_EQ(inst.pose.slot_states[kBody].attachment, state(c.body)) << "t " << c.time;
        EXPECT_EQ(inst.pose.slot_states[kBody].visible, c.body_visible) << "t " << c.time;
        EXPECT_EQ(inst.pose.slot_states[kHand].attachment, state(c.hand)) << "t " << c.time;
        EXPECT_EQ(inst.pose.slot_states[kHand].visible, c.hand_visible) << "t " << c.time;
    }
}

TEST(ApplySingle, DrawOrderKeyMustNameEverySlot) {
    Animation a;
    a.duration = 1.0f;
    a.draw_order = {DrawOrderKeyframe{0.0f, {2, 1, 0}}, DrawOrderKeyframe{0.5f, {1, 0}},
                    DrawOrderKeyframe{0.75f, {7, 7, 7}}};
    const SkeletonData s = rig({a});
    struct Case {
        float time;
        std::vector<std::size_t> order;
    };
    const Case cases[] = {{0.25f, {2, 1, 0}}, {0.5f, {5, 5, 5}}, {1.0f, {7, 7, 7}}};
    for (const Case& c : cases) {
        SkeletonInstance inst(s);
        inst.pose.draw_order = {5, 5, 5};
        sample(s, inst, 0, c.time, 1.0f);
        EXPECT_EQ(inst.pose.draw_order, c.order) << "t " << c.time;
    }
}

TEST(ApplySingle, DeformTracksFollowTheShownAttachmentAndSkin) {
    struct Case {
        const char* what;
        std::size_t slot;
        std::optional<std::string> attachment;
        std::optional<std::string> skin;
        bool applies;
    };
    const Case cases[] = {
        {"any attachment", kBody, std::nullopt, std::nullopt, true},
        {"the shown attachment", kBody, "body", std::nullopt, true},
        {"another attachment", kBody, "body_alt", std::nullopt, false},
        {"own attachment under default", kBody, std::nullopt, "default", true},
        {"own attachment under a skin name", kBody, std::nullopt, "outfit", false},
        {"skin attachment under default", kFx, std::nullopt, "default", false},
        {"skin attachment under its skin", kFx, "fx_skin", "outfit", true},
    };
    for (const Case& c : cases) {
        Animation a;
        a.duration = 1.0f;
        a.deform_tracks = {DeformTrack{c.slot, c.attachment, c.skin, {KeyframeDeform{0.0f, {{1.0f, -1.0f}}, {}}}}};
        const SkeletonData s = rig({a});
        SkeletonInstance inst(s);
        sample(s, inst, 0, 0.0f, 1.0f);
        const std::vector<Vec2> expected = c.applies ? std::vector<Vec2>{{1.0f, -1.0f}} : std::vector<Vec2>{};
        EXPECT_EQ(inst.pose.deform_offsets[c.slot], expected) << c.what;
    }
}

TEST(ApplySingle, DeformTrackOfASlotShowingNothingDoesNothing) {
    Animation a;
    a.duration = 1.0f;
    a.deform_tracks = {DeformTrack{.slot_index = kBody, .keys = {KeyframeDeform{0.0f, {{1.0f, 1.0f}}, {}}}}};
    const SkeletonData s = rig({a});
    SkeletonInstance inst(s);
    inst.pose.slot_states[kBody].attachment.set_none();
    sample(s, inst, 0, 0.0f, 1.0f);
    EXPECT_TRUE(inst.pose.deform_offsets[kBody].empty());
}

TEST(ApplySingle, PathTrackWithOnlyPositionKeysSetsOnlyThePosition) {
    Animation a;
    a.duration = 1.0f;
    a.path_tracks = {PathTrack{.constraint_index = kPath, .position = {f32_key(0.0f, 3.0f)}}};
    const SkeletonData s = rig({a});
    SkeletonInstance inst(s);
    sample(s, inst, 0, 0.0f, 0.5f);
    // From the constraint's 1 halfway to 3.
    EXPECT_EQ(inst.pose.path_states[kPath], (PathState{2.0f, std::nullopt, std::nullopt, std::nullopt}));
}

TEST(ApplySingle, LaterBoneTrackMixesOverTheEarlierOne) {
    Animation a = rotate_arm(30.0f);
    a.bone_tracks.push_back(BoneTrack{.bone_index = kArm, .rotate = {f32_key(0.0f, 90.0f)}});
    const SkeletonData s = rig({a});
    SkeletonInstance inst(s);
    inst.pose.reset_to_setup_pose(s);  // undo the constraints the new instance ran
    sample(s, inst, 0, 0.0f, 0.5f);
    // 10 halfway to 40 gives 25; 25 halfway to 100 gives 62.5.
    EXPECT_EQ(inst.pose.local_pose[kArm].rotation, 62.5f);
}

TEST(ApplySingle, TargetsPastTheListsOrOfAnotherKindAreSkipped) {
    Animation a = rotate_arm(30.0f);
    a.slot_tracks = {SlotTrack{.slot_index = kFx, .visible = {KeyframeBool{0.0f, false}}}};
    a.deform_tracks = {DeformTrack{.slot_index = kFx, .keys = {KeyframeDeform{0.0f, {{1.0f, 1.0f}}, {}}}}};
    a.ik_tracks = {IkTrack{kIk, {KeyframeIk{0.0f, 1.0f, 0.0f, false, false, false, {}}}}};
    const SkeletonData s = rig({a});

    // Lists shorter than the skeleton's: the arm, fx and IK entries are missing.
    std::vector<BonePose> pose = {BonePose{}};
    std::vector<SlotState> slots(2);
    std::vector<std::vector<Vec2>> deform(2);
    std::vector<std::optional<IkState>> ik;
    std::vector<std::optional<TransformState>> transform;
    std::vector<PathState> path;
    std::vector<std::optional<PhysicsState>> physics;
    std::vector<std::size_t> order = {0, 1, 2};
    apply_single_anim(s, s.animations[0], {}, pose, 0.0f, 1.0f, slots, deform, ik, transform, path, physics, order);
    EXPECT_EQ(pose[0], BonePose{});
    EXPECT_TRUE(slots[0].visible && slots[1].visible);

    // An IK track aimed at a transform constraint changes nothing.
    Animation wrong;
    wrong.ik_tracks = {IkTrack{kTransform, {KeyframeIk{0.0f, 1.0f, 0.0f, false, false, false, {}}}}};
    SkeletonInstance inst(s);
    apply_single_anim(s, wrong, inst.pose.active_skin_list(), inst.pose.local_pose, 0.0f, 1.0f, inst.pose.slot_states,
                      inst.pose.deform_offsets, inst.pose.ik_states, inst.pose.transform_states, inst.pose.path_states,
                      inst.pose.physics_states, inst.pose.draw_order);
    EXPECT_FALSE(inst.pose.ik_states[kTransform].has_value());
}

TEST(ApplySingle, NanKeyTimesStayInsideTheLists) {
    const float neg_nan = -kNaN;
    struct Case {
        const char* what;
        std::vector<float> times;  // visible keys alternate false, true, false, ...
        float t;
        bool visible;  // the fx slot's setup value is true
    };
    const Case cases[] = {
        {"only a NaN key", {kNaN}, 1.0f, true},
        {"NaN last: the key before it", {0.0f, 1.0f, kNaN}, 2.0f, true},
        {"NaN last, inside the keys", {0.0f, 1.0f, kNaN}, 0.5f, false},
        {"NaN first: the last key at or before", {neg_nan, 0.0f, 1.0f}, 0.5f, true},
        {"NaN first, before the keys", {neg_nan, 0.0f, 1.0f}, -1.0f, true},
        {"NaN in the middle", {0.0f, kNaN, 1.0f, 2.0f}, 5.0f, true},
        {"NaN time", {0.0f}, kNaN, true},
    };
    for (const Case& c : cases) {
        Animation a;
        a.duration = 1.0f;
        SlotTrack track;
        track.slot_index = kFx;
        bool value = false;
        for (float time : c.times) {
            track.visible.push_back(KeyframeBool{time, value});
            track.attachment.push_back(attachment_key(time, value ? std::optional<std::string>("fx_skin") : std::nullopt));
            a.draw_order.push_back(DrawOrderKeyframe{time, value ? std::vector<std::size_t>{2, 1, 0}
                                                                 : std::vector<std::size_t>{1, 2, 0}});
            value = !value;
        }
        // The attachment keys' visibility wins; without a key the state stays.
        a.slot_tracks = {track};
        SkeletonData s = rig({});
        s.animations = {a};  // as given: not sorted
        SkeletonInstance inst(s);
        sample(s, inst, 0, c.t, 1.0f);
        EXPECT_EQ(inst.pose.slot_states[kFx].visible, c.visible) << c.what;
    }

    // Each discrete list picks the same in-range key.
    Animation a;
    a.duration = 1.0f;
    a.slot_tracks = {SlotTrack{.slot_index = kFx,
                               .attachment = {attachment_key(0.0f, std::nullopt), attachment_key(kNaN, "x"),
                                              attachment_key(1.0f, "fx_skin"), attachment_key(2.0f, "y")}}};
    a.draw_order = {DrawOrderKeyframe{0.0f, {0, 1, 2}}, DrawOrderKeyframe{kNaN, {1, 1, 1}},
                    DrawOrderKeyframe{1.0f, {2, 1, 0}}, DrawOrderKeyframe{2.0f, {0, 0, 0}}};
    a.bone_tracks = {BoneTrack{.bone_index = kArm, .rotate = {f32_key(0.0f, 0.0f), f32_key(kNaN, 5.0f), f32_key(1.0f, 20.0f)}}};
    SkeletonData s = rig({});
    s.animations = {a};
    SkeletonInstance inst(s);
    sample(s, inst, 0, 1.5f, 1.0f);
    EXPECT_EQ(inst.pose.slot_states[kFx].attachment, SlotAttachment::named("fx_skin"));
    EXPECT_EQ(inst.pose.draw_order, (std::vector<std::size_t>{2, 1, 0}));
    EXPECT_EQ(inst.pose.local_pose[kArm].rotation, 30.0f) << "after the last key";
}

}  // namespace
}  // namespace kelmo
