// Instances: construction, layout upkeep, skins and their bone and
// constraint activity, attachment resolution, world transforms by inherit
// mode with bone targets, and the host overrides.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "skeleton/compiler.hpp"
#include "pose/world.hpp"
#include "drawn_instance.hpp"
#include "rig.hpp"
#include "runtime/runtime.hpp"

namespace kelmo {
namespace {

using namespace test;

// The expected axes below are built from the 30 degree family: the sine of 30 is written 0.5, and
// an axis of length 2 at 30 degrees ends at (kRoot3, 1).
constexpr float kCos30 = 0.8660254f;  // also sin 60, sin 120
constexpr float kRoot3 = 1.7320508f;

// Builds an attachment in which only the name is set. Names are what the skin, resolve and
// override tests compare, so no other field matters here.
Attachment point(std::string name) {
    PointAttachment p;
    p.name = std::move(name);
    return Attachment(std::move(p));
}

// The two colours differ from each other and between their channels, so a state that took them
// from the wrong place or in the wrong order would show up when a new instance is compared with
// them. The own attachment is optional, and extras can be reached by name.
SlotData slot(std::size_t bone_index, std::optional<Attachment> own = std::nullopt,
              std::vector<Attachment> extras = {}) {
    SlotData s;
    s.name = "s";
    s.bone_index = bone_index;
    s.color = {0.5f, 0.25f, 1, 1};
    s.dark_color = {0.1f, 0.2f, 0.3f, 1};
    s.attachment = std::move(own);
    s.extra_attachments = std::move(extras);
    return s;
}

// In each entry the number is the slot and the attachment is what the skin puts there. The lists
// of bones and constraints drive activity; left empty, as in most tests, the skin places no demand
// on either.
Skin skin(std::string name, std::vector<SkinEntry> entries, std::vector<std::size_t> bones = {},
          std::vector<std::size_t> constraints = {}) {
    Skin k;
    k.name = std::move(name);
    k.entries = std::move(entries);
    k.bones = std::move(bones);
    k.constraints = std::move(constraints);
    return k;
}

Animation animation(std::string name, float duration) {
    Animation a;
    a.name = std::move(name);
    a.duration = duration;
    return a;
}

// Wraps bare bones in a skeleton and runs it through compiled(), as the tests with slots, skins or
// constraints do for themselves before they create an instance.
SkeletonData rig(std::vector<BoneData> bones) {
    SkeletonData s;
    s.name = "rig";
    s.bones = std::move(bones);
    return compiled(std::move(s));
}

// Compares field by field with non-fatal checks, so one wrong matrix reports each field that is
// off together with its label.
void expect_world(const WorldTransform& got, const WorldTransform& want, const std::string& label) {
    const auto near = [&](float g, float w, const char* field) {
        // The tolerance is relative plus a small absolute part. An expected 20 may be off by about
        // 0.0002, while an expected 0, where a relative bound would allow nothing, still gets
        // 0.000001 for rounding in the sines and cosines.
        EXPECT_NEAR(g, w, 1e-5f * std::fabs(w) + 1e-6f) << label << " field " << field;
    };
    near(got.a, want.a, "a");
    near(got.b, want.b, "b");
    near(got.c, want.c, "c");
    near(got.d, want.d, "d");
    near(got.x, want.x, "x");
    near(got.y, want.y, "y");
}

// Turns a null result into a fixed text, so that finding no attachment can stand in a table of
// expected names like any other outcome and prints readably on failure.
std::string shown(const Attachment* a) { return a ? std::string(a->name()) : "<none>"; }

// ---------------------------------------------------------------------------
// World transforms

TEST(WorldTransform, RootBonesShowTheirLocalMatrix) {
    struct Case {
        const char* label;
        BonePose pose;
        WorldTransform want;
    };
    const std::vector<Case> cases = {
        {"turned 90", pose(10, 0, 90), {0, -1, 1, 0, 10, 0}},
        {"shear_x turns only the x axis", pose(0, 0, 0, 1, 1, 30, 0), {kCos30, 0, 0.5f, 1, 0, 0}},
        {"shear_y turns only the y axis", pose(0, 0, 0, 1, 1, 0, 30), {1, -0.5f, 0, kCos30, 0, 0}},
        {"turned 30, scaled 2 by 3", pose(-1, 2, 30, 2, 3), {kRoot3, -1.5f, 1, 3 * kCos30, -1, 2}},
        {"mirrored", pose(0, 0, 0, -1, 1), {-1, 0, 0, 1, 0, 0}},
    };
    for (const Case& c : cases) {
        const SkeletonData s = rig({bone(std::nullopt, c.pose)});
        const SkeletonInstance instance(s);
        expect_world(instance.pose.world_transforms[0], c.want, c.label);
        expect_world(local_matrix(c.pose), c.want, c.label);
    }

    // Without shear_y and with equal scales the axes stay orthogonal and of
    // equal length.
    const WorldTransform m = local_matrix(pose(0, 0, 37, 1.5f, 1.5f));
    EXPECT_NEAR(m.a * m.b + m.c * m.d, 0.0f, 1e-6f);
    EXPECT_NEAR(std::hypot(m.a, m.c), 1.5f, 1e-6f);
    EXPECT_NEAR(std::hypot(m.b, m.d), 1.5f, 1e-6f);
}

TEST(WorldTransform, ChildrenInheritByMode) {
    // One parent per case with four children of the same local pose, one per
    // inherit mode: Normal, OnlyTranslation, NoRotation, NoScale.
    struct Case {
        const char* label;
        BonePose parent;
        BonePose child;
        float x, y;                      // child origin, the same in every mode
        std::array<float, 4> axes[4];  // a, b, c, d by mode
    };
    const std::vector<Case> cases = {
        {"parent turned 90 and scaled 2",
         pose(5, 3, 90, 2, 2),
         pose(4, 1, 30),
         3,
         11,
         {{-1, -kRoot3, kRoot3, -1}, {kCos30, -0.5f, 0.5f, kCos30}, {kRoot3, -1, 1, kRoot3},
          {-0.5f, -kCos30, kCos30, -0.5f}}},
        {"parent sheared",
         pose(0, 0, 0, 1, 1, 30, 0),
         pose(2, 0, 30),
         kRoot3,
         1,
         {{0.75f, -0.4330127f, 0.9330127f, 0.6160254f}, {kCos30, -0.5f, 0.5f, kCos30},
          {kCos30, -0.5f, 0.5f, kCos30}, {0.5f, -kCos30, kCos30, 0.5f}}},
        {"parent mirrored",
         pose(0, 0, 0, -1, 1),
         pose(3, 2, 30),
         -3,
         2,
         {{-kCos30, 0.5f, 0.5f, kCos30}, {kCos30, -0.5f, 0.5f, kCos30}, {kCos30, -0.5f, 0.5f, kCos30},
          {-kCos30, 0.5f, -0.5f, -kCos30}}},
        {"parent turned 90 and scaled 2 by 3",
         pose(0, 0, 90, 2, 3),
         pose(1, 1, 0),
         -3,
         2,
         {{0, -3, 2, 0}, {1, 0, 0, 1}, {2, 0, 0, 3}, {0, -1, 1, 0}}},
    };
    const InheritMode modes[4] = {InheritMode::Normal, InheritMode::OnlyTranslation, InheritMode::NoRotation,
                                  InheritMode::NoScale};
    for (const Case& c : cases) {
        std::vector<BoneData> bones = {bone(std::nullopt, c.parent)};
        for (InheritMode mode : modes) bones.push_back(bone(0, c.child, mode));
        const SkeletonData s = rig(bones);
        const SkeletonInstance instance(s);
        for (int m = 0; m < 4; ++m) {
            const auto& ax = c.axes[m];
            const WorldTransform want{ax[0], ax[1], ax[2], ax[3], c.x, c.y};
            const std::string label = std::string(c.label) + ", mode " + std::to_string(m);
            expect_world(instance.pose.world_transforms[1 + m], want, label);
            expect_world(
                combine_with_inherit(instance.pose.world_transforms[0], local_matrix(c.child), c.child, modes[m]), want,
                label);
        }
    }
}

TEST(WorldTransform, BoneTargetsActAfterInheritanceAndChildrenFollow) {
    // Root, a bone scaled 2 along x at (10, 0), and four children of it with
    // pose (5, 0, 30), one per inherit mode.
    std::vector<BoneData> bones = {bone(std::nullopt, pose(0, 0, 0)), bone(0, pose(10, 0, 0, 2, 1))};
    for (InheritMode mode : {InheritMode::Normal, InheritMode::OnlyTranslation, InheritMode::NoRotation,
                             InheritMode::NoScale}) {
        bones.push_back(bone(1, pose(5, 0, 30), mode));
    }
    const SkeletonData s = rig(bones);

    struct Case {
        std::uint32_t mode;
        WorldTransform targeted;
        WorldTransform children[4];
    };
    const std::vector<Case> cases = {
        {1,
         {2, 0, 0, 1, 1, 2},
         {{kRoot3, -1, 0.5f, kCos30, 11, 2}, {kCos30, -0.5f, 0.5f, kCos30, 11, 2}, {kRoot3, -0.5f, 1, kCos30, 11, 2},
          {kCos30, -0.5f, 0.5f, kCos30, 11, 2}}},
        {2,
         {0, -1, 2, 0, 10, 0},
         {{-0.5f, -kCos30, kRoot3, -1, 10, 10}, {kCos30, -0.5f, 0.5f, kCos30, 10, 10},
          {kRoot3, -0.5f, 1, kCos30, 10, 10}, {-0.5f, -kCos30, kCos30, -0.5f, 10, 10}}},
        {3,
         {0, -1, 2, 0, 1, 2},
         {{-0.5f, -kCos30, kRoot3, -1, 1, 12}, {kCos30, -0.5f, 0.5f, kCos30, 1, 12},
          {kRoot3, -0.5f, 1, kCos30, 1, 12}, {-0.5f, -kCos30, kCos30, -0.5f, 1, 12}}},
    };
    for (const Case& c : cases) {
        SkeletonInstance instance(s);
        const std::vector<BonePose> before = instance.pose.local_pose;
        ASSERT_TRUE(instance.set_bone_target(1, c.mode, 1, 2, 90));
        instance.update_world_transforms_with_dt(s, 0);
        const std::string label = "target mode " + std::to_string(c.mode);
        expect_world(instance.pose.world_transforms[1], c.targeted, label);
        for (int m = 0; m < 4; ++m) {
            expect_world(instance.pose.world_transforms[2 + m], c.children[m],
                         label + ", child mode " + std::to_string(m));
        }
        EXPECT_EQ(instance.pose.local_pose, before) << label;

        // Mode 0 lifts the target again.
        ASSERT_TRUE(instance.set_bone_target(1, 0, 0, 0, 0));
        instance.update_world_transforms_with_dt(s, 0);
        expect_world(instance.pose.world_transforms[1], {2, 0, 0, 1, 10, 0}, label + ", cleared");
        expect_world(instance.pose.world_transforms[2], {kRoot3, -1, 0.5f, kCos30, 20, 0}, label + ", cleared child");
    }

    // A target past the end of the target list does nothing.
    SkeletonInstance instance(s);
    ASSERT_TRUE(instance.set_bone_target(5, 1, 100, 100, 0));
    instance.pose.bone_targets.resize(5);
    instance.update_world_transforms_with_dt(s, 0);
    expect_world(instance.pose.world_transforms[5], {kCos30, -0.5f, 0.5f, kCos30, 20, 0}, "beyond the list");
}

TEST(WorldTransform, TargetRotationTurnsFromTheCurrentWorldAngle) {
    // The last bone of each rig is targeted; its world angle before the
    // target is not 0, so the turn is the difference to the target.
    constexpr float kHalfRoot2 = 0.70710677f;
    struct Case {
        const char* label;
        std::vector<BoneData> bones;
        std::uint32_t mode;
        float rotation;
        WorldTransform want;
    };
    const std::vector<Case> cases = {
        // At 30°, scaled 2 by 1, y axis sheared to 150°: turned by 60, both
        // axes keep their lengths and the angle between them.
        {"rotated, scaled and sheared", {bone(std::nullopt, pose(3, 4, 30, 2, 1, 0, 30))}, 2, 90,
         {0, -kCos30, 2, -0.5f, 3, 4}},
        // Mirrored: the x axis points at 180°, so reaching 90° turns it by 270.
        {"mirrored", {bone(std::nullopt, pose(3, 4, 0, -1, 1))}, 2, 90, {0, 1, 1, 0, 3, 4}},
        // At 135° from its parent's 90° and its own 45°; pinned as well.
        {"child of a rotated parent", {bone(std::nullopt, pose(0, 0, 90)), bone(0, pose(2, 0, 45))}, 3, -45,
         {kHalfRoot2, kHalfRoot2, -kHalfRoot2, kHalfRoot2, 7, 8}},
    };
    for (const Case& c : cases) {
        const SkeletonData s = rig(c.bones);
        SkeletonInstance instance(s);
        const std::size_t last = c.bones.size() - 1;
        ASSERT_TRUE(instance.set_bone_target(last, c.mode, 7, 8, c.rotation));
        instance.update_world_transforms_with_dt(s, 0);
        expect_world(instance.pose.world_transforms[last], c.want, c.label);
    }
}

TEST(WorldTransform, SingleBoneUpdateReadsTheParentsCurrentTransform) {
    const SkeletonData s = rig({bone(std::nullopt, pose(0, 0, 0)), bone(0, pose(4, 0, 0))});
    SkeletonInstance instance(s);
    instance.pose.world_transforms[0] = {0, -1, 1, 0, 1, 1};  // as a solver may leave it
    instance.pose.local_pose[1].rotation = 90;
    update_single_bone_world(s.bones, instance.pose, 1);
    expect_world(instance.pose.world_transforms[1], {-1, 0, 0, -1, 1, 5}, "recomputed child");
    update_single_bone_world(s.bones, instance.pose, 2);  // past the bones: nothing
    EXPECT_EQ(instance.pose.world_transforms.size(), 2u);
}

TEST(WorldTransform, PhysicsTranslationIsConsumedOnlyByARealStep) {
    const SkeletonData s = rig({bone(std::nullopt, pose(0, 0, 0))});
    struct Case {
        float dt;
        bool cleared;
    };
    for (const Case c : {Case{0, false}, Case{1e-5f, false}, Case{2e-5f, true}, Case{kNaN, false},
                         Case{-1, false}, Case{kInf, true}}) {
        SkeletonInstance instance(s);
        instance.controls.physics.translation = {3, -4};
        instance.update_world_transforms_with_dt(s, c.dt);
        EXPECT_EQ(instance.controls.physics.translation, (c.cleared ? Vec2{0, 0} : Vec2{3, -4})) << "dt " << c.dt;
    }
}

// ---------------------------------------------------------------------------
// Construction and layout

TEST(Instance, NewShowsTheSetupPoseWithTrackZeroOnAnimationZero) {
    SkeletonData s;
    s.name = "full";
    s.bones = {bone(std::nullopt, pose(1, 2, 90)), bone(0, pose(3, 0, 0))};
    s.slots = {slot(0), slot(1)};
    s.animations = {animation("walk", 1.5f), animation("run", 2)};
    s.skins = {skin("default", {}), skin("other", {})};
    s.constraints = {Constraint(transform(0, {1}, "t"))};
    s = compiled(std::move(s));
    const DrawnInstance instance(s);

    TrackEntry entry;
    entry.animation = 0;
    entry.end = 1.5f;
    ASSERT_EQ(instance.playback.tracks.size(), 1u);
    EXPECT_EQ(instance.playback.tracks.at(0), entry);
    EXPECT_EQ(instance.playback.tracks.at(0).serial, 0u);
    EXPECT_EQ(instance.playback.state, PlaybackState{});  // no "start", counter at 0: the first switch gets serial 1
    EXPECT_EQ(instance.playback.track0_animation, std::optional<std::size_t>(0));
    EXPECT_EQ(instance.playback.track0_time, 0.0f);
    EXPECT_TRUE(instance.playback.track0_looping);

    EXPECT_EQ(instance.pose.local_pose, (std::vector<BonePose>{pose(1, 2, 90), pose(3, 0, 0)}));
    expect_world(instance.pose.world_transforms[1], {0, -1, 1, 0, 1, 5}, "setup pose world");
    ASSERT_EQ(instance.pose.slot_states.size(), 2u);
    EXPECT_EQ(instance.pose.slot_states[1].attachment.kind(), SlotAttachment::Kind::Setup);
    EXPECT_EQ(instance.pose.slot_states[1].color, (Color{0.5f, 0.25f, 1, 1}));
    EXPECT_EQ(instance.pose.slot_states[1].dark_color, (Color{0.1f, 0.2f, 0.3f, 1}));
    EXPECT_EQ(instance.pose.deform_offsets.size(), 2u);
    EXPECT_EQ(instance.pose.ik_states.size(), 1u);
    EXPECT_EQ(instance.pose.path_states, std::vector<PathState>(1));
    EXPECT_EQ(instance.pose.draw_order, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(instance.pose.active_skins, (std::vector<std::size_t>{0}));
    EXPECT_EQ(instance.pose.active_skin, std::optional<std::size_t>(0));
    EXPECT_TRUE(instance.pose.bone_active.empty());
    EXPECT_TRUE(instance.pose.constraint_active.empty());
    EXPECT_TRUE(instance.pose.bone_targets.empty());
    EXPECT_EQ(instance.caches.descendants_key, s.topology);
    EXPECT_FALSE(instance.playback.mix_snapshot.valid);

    EXPECT_TRUE(instance.render.vertices->empty());
    EXPECT_GE(instance.render.vertices->capacity(), 8u);
    EXPECT_GE(instance.render.indices->capacity(), 12u);
    EXPECT_GE(instance.render.commands->capacity(), 2u);
    EXPECT_GE(instance.render.dark_colors->capacity(), 2u);
    EXPECT_GE(instance.render.materials->capacity(), 2u);
    EXPECT_GE(instance.render.mesh_scratch.capacity(), 64u);
    EXPECT_GE(instance.render.clip_polygon_scratch.capacity(), 32u);
    EXPECT_GE(instance.render.clip_work_a.capacity(), 12u);
    EXPECT_GE(instance.render.clip_work_b.capacity(), 12u);

    EXPECT_EQ(instance.controls.physics.mode, 1);
    EXPECT_EQ(instance.controls.physics.gravity_scale, 1.0f);
    EXPECT_EQ(instance.controls.physics.wind, 0.0f);
    EXPECT_EQ(instance.controls.physics.wind_angle, 0.0f);
    EXPECT_EQ(instance.render.build_serial, 0u);
    EXPECT_FALSE(instance.controls.highlighted_slot.has_value());
}

TEST(Instance, WithoutAnimationsOrSkinsNothingPlaysAndEverythingIsActive) {
    SkeletonData s;
    s.name = "bare";
    s.bones = {bone(std::nullopt, pose(0, 0, 0))};
    s = compiled(std::move(s));
    const SkeletonInstance instance(s);
    EXPECT_TRUE(instance.playback.tracks.empty());
    EXPECT_FALSE(instance.playback.track0_animation.has_value());
    EXPECT_FALSE(instance.pose.active_skin.has_value());
    EXPECT_TRUE(instance.pose.active_skins.empty());
    EXPECT_TRUE(instance.pose.bone_active.empty());
    EXPECT_TRUE(instance.pose.constraint_active.empty());
}

TEST(Instance, ResetToSetupPoseRestoresThePoseButKeepsOverrides) {
    SkeletonData s;
    s.name = "reset";
    s.bones = {bone(std::nullopt, pose(1, 2, 3))};
    s.slots = {slot(0), slot(0)};
    s.constraints = {Constraint(transform(0, {0}, "t"))};
    s = compiled(std::move(s));
    SkeletonInstance instance(s);

    instance.pose.local_pose[0].x = 50;
    instance.pose.slot_states[0].attachment.set_named("hat");
    instance.pose.slot_states[0].visible = false;
    instance.pose.deform_offsets[1].assign(16, Vec2{1, 1});
    instance.pose.transform_states[0] = TransformState{1, 1, 1, 1};
    instance.pose.path_states[0].position = 2;
    instance.pose.draw_order = {1, 0};
    ASSERT_TRUE(instance.set_slot_material(1, 4));
    ASSERT_TRUE(instance.set_bone_target(0, 1, 5, 5, 0));
    const WorldTransform world = instance.pose.world_transforms[0];

    instance.pose.reset_to_setup_pose(s);
    EXPECT_EQ(instance.pose.local_pose[0], pose(1, 2, 3));
    EXPECT_EQ(instance.pose.slot_states[0].attachment.kind(), SlotAttachment::Kind::Setup);
    EXPECT_TRUE(instance.pose.slot_states[0].visible);
    EXPECT_TRUE(instance.pose.deform_offsets[1].empty());
    EXPECT_GE(instance.pose.deform_offsets[1].capacity(), 16u);
    EXPECT_FALSE(instance.pose.transform_states[0].has_value());
    EXPECT_EQ(instance.pose.path_states[0], PathState{});
    EXPECT_EQ(instance.pose.draw_order, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(instance.controls.slot_materials.at(1), 4u);
    EXPECT_TRUE(instance.pose.bone_targets[0].has_value());
    EXPECT_EQ(instance.pose.world_transforms[0], world);
}

TEST(Instance, SyncLayoutFollowsAnotherSkeletonsSizes) {
    SkeletonData first;
    first.name = "first";
    first.bones = {bone(std::nullopt, pose(0, 0, 0)), bone(0, pose(1, 0, 0)), bone(1, pose(1, 0, 0))};
    first.slots = {slot(0), slot(1), slot(2)};
    first.skins = {skin("a", {}), skin("b", {})};
    first = compiled(std::move(first));

    // Same bone count: the pose is kept, everything else follows.
    SkeletonData second;
    second.name = "second";
    second.bones = {bone(std::nullopt, pose(7, 0, 0)), bone(0, pose(0, 1, 0)), bone(std::nullopt, pose(0, 0, 0))};
    second.slots = {slot(0), slot(1)};
    second.skins = {skin("a", {})};
    second.constraints = {Constraint(transform(0, {1}, "t"))};
    second = compiled(std::move(second));

    // Another bone count: the whole instance goes back to the setup pose.
    SkeletonData third;
    third.name = "third";
    third.bones = {bone(std::nullopt, pose(2, 0, 0)), bone(0, pose(0, 3, 0))};
    third.slots = {slot(0), slot(1)};
    third = compiled(std::move(third));

    SkeletonInstance instance(first);
    ASSERT_TRUE(instance.set_slot_material(1, 3));
    ASSERT_TRUE(instance.set_slot_material(2, 5));
    instance.pose.set_skins(first, std::vector<std::size_t>{0, 1});
    instance.pose.slot_states[0].visible = false;
    instance.pose.draw_order = {2, 1, 0};

    instance.sync_layout(second);
    EXPECT_EQ(instance.pose.local_pose[0], pose(0, 0, 0));
    EXPECT_EQ(instance.pose.world_transforms.size(), 3u);
    ASSERT_EQ(instance.pose.slot_states.size(), 2u);
    EXPECT_TRUE(instance.pose.slot_states[0].visible);
    EXPECT_EQ(instance.pose.deform_offsets.size(), 2u);
    EXPECT_EQ(instance.pose.draw_order, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(instance.pose.ik_states.size(), 1u);
    EXPECT_EQ(instance.pose.transform_states.size(), 1u);
    EXPECT_EQ(instance.pose.path_states.size(), 1u);
    EXPECT_EQ(instance.pose.physics_states.size(), 1u);
    EXPECT_EQ(instance.controls.slot_materials, (std::map<std::size_t, std::uint32_t>{{1, 3}}));
    EXPECT_EQ(instance.pose.active_skins, (std::vector<std::size_t>{0}));
    EXPECT_FALSE(instance.pose.active_skin.has_value());  // skin 1 is gone; the list is not read back
    EXPECT_EQ(instance.caches.descendants_key, second.topology);
    EXPECT_EQ(instance.caches.descendants(0).size(), 1u);

    // A single skin with an empty list is put back into the list.
    instance.pose.active_skins.clear();
    instance.pose.active_skin = 0;
    instance.sync_layout(second);
    EXPECT_EQ(instance.pose.active_skins, (std::vector<std::size_t>{0}));

    instance.sync_layout(third);
    EXPECT_EQ(instance.pose.local_pose, (std::vector<BonePose>{pose(2, 0, 0), pose(0, 3, 0)}));
    EXPECT_EQ(instance.pose.world_transforms.size(), 2u);
    EXPECT_TRUE(instance.pose.ik_states.empty());
    EXPECT_TRUE(instance.pose.active_skins.empty());
    EXPECT_EQ(instance.caches.descendants_key, third.topology);
}

TEST(Instance, DescendantsAreListedDepthFirstWithChildrenAscending) {
    // Bone 1 hangs below 3, which hangs below 2: indices run against the tree.
    const SkeletonData chain = rig({bone(std::nullopt, pose(0, 0, 0)), bone(0, pose(0, 0, 0)), bone(1, pose(0, 0, 0))});
    const SkeletonData tree =
        rig({bone(std::nullopt, pose(0, 0, 0)), bone(3, pose(0, 0, 0)), bone(0, pose(0, 0, 0)),
             bone(2, pose(0, 0, 0)), bone(0, pose(0, 0, 0)), bone(std::nullopt, pose(0, 0, 0)),
             bone(5, pose(0, 0, 0))});
    const auto list = [](const SkeletonInstance& instance, std::size_t b) {
        const auto d = instance.caches.descendants(b);
        return std::vector<std::uint32_t>(d.begin(), d.end());
    };
    const SkeletonInstance c(chain);
    EXPECT_EQ(list(c, 0), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(list(c, 2), std::vector<std::uint32_t>{});
    const SkeletonInstance t(tree);
    EXPECT_EQ(t.caches.descendant_order, (std::vector<std::uint32_t>{0, 2, 3, 1, 4, 5, 6}));
    EXPECT_EQ(list(t, 0), (std::vector<std::uint32_t>{2, 3, 1, 4}));
    EXPECT_EQ(list(t, 2), (std::vector<std::uint32_t>{3, 1}));
    EXPECT_EQ(list(t, 5), (std::vector<std::uint32_t>{6}));
    EXPECT_EQ(list(t, 4), std::vector<std::uint32_t>{});
}

// ---------------------------------------------------------------------------
// Skins

// Bone 1 hangs below 3, below 2, below the root; bone 4 below the root.
// Skin "a" activates bone 2 and constraint 0, skin "b" bones 4 and 2 and
// constraint 1, skin "c" nothing. Slot 0 sits on bone 3 and slot 1 on the
// root.
SkeletonData skinned() {
    SkeletonData s;
    s.name = "skinned";
    s.bones = {bone(std::nullopt, pose(0, 0, 0)), bone(3, pose(0, 0, 0)), bone(0, pose(0, 0, 0)),
               bone(2, pose(0, 0, 0)), bone(0, pose(0, 0, 0))};
    s.slots = {slot(3, point("own")), slot(0, point("own1"), {point("extra1")})};
    s.skins = {skin("a", {{1, point("in_a")}}, {2}, {0}), skin("b", {{1, point("in_b")}}, {4, 2}, {1}),
               skin("c", {})};
    s.constraints = {Constraint(transform(0, {4}, "t")), Constraint(transform(0, {4}, "t"))};
    return compiled(std::move(s));
}

TEST(Skins, ActivityFollowsTheActiveSkinsAndTheParentRule) {
    const SkeletonData s = skinned();
    struct Case {
        std::vector<std::size_t> skins;
        std::vector<std::uint8_t> bones;
        std::vector<std::uint8_t> constraints;
    };
    const std::vector<Case> cases = {
        // Bone 2 is listed by inactive "b" and by active "a": active.
        {{0}, {1, 1, 1, 1, 0}, {1, 0}},
        // Bone 2 inactive makes 3 and then 1 inactive, though no skin lists them.
        {{2}, {1, 0, 0, 0, 0}, {0, 0}},
        {{}, {1, 0, 0, 0, 0}, {0, 0}},
        {{1}, {1, 1, 1, 1, 1}, {0, 1}},
        {{0, 1}, {1, 1, 1, 1, 1}, {1, 1}},
    };
    for (const Case& c : cases) {
        SkeletonInstance instance(s);
        instance.pose.set_skins(s, c.skins);
        EXPECT_EQ(instance.pose.bone_active, c.bones) << "skins " << c.skins.size();
        EXPECT_EQ(instance.pose.constraint_active, c.constraints) << "skins " << c.skins.size();
    }

    SkeletonInstance instance(s);
    EXPECT_EQ(instance.pose.bone_active, (std::vector<std::uint8_t>{1, 1, 1, 1, 0}));  // skin 0 from creation on
    instance.pose.set_skin(s, std::nullopt);
    EXPECT_EQ(instance.pose.bone_active, (std::vector<std::uint8_t>{1, 0, 0, 0, 0}));
    instance.pose.set_skin(s, 1);
    EXPECT_EQ(instance.pose.bone_active, (std::vector<std::uint8_t>{1, 1, 1, 1, 1}));
}

TEST(Skins, SkinsThatListNothingLeaveEverythingActive) {
    SkeletonData s;
    s.name = "plain";
    s.bones = {bone(std::nullopt, pose(0, 0, 0))};
    s.skins = {skin("a", {}), skin("b", {})};
    s.constraints = {Constraint(transform(0, {0}, "t"))};
    s = compiled(std::move(s));
    SkeletonInstance instance(s);
    instance.pose.set_skins(s, std::vector<std::size_t>{1});
    EXPECT_TRUE(instance.pose.bone_active.empty());
    EXPECT_TRUE(instance.pose.constraint_active.empty());
}

TEST(Skins, SetSkinAndSetSkinsKeepTheSingleSkinLast) {
    const SkeletonData s = skinned();
    SkeletonInstance instance(s);

    instance.pose.set_skins(s, std::vector<std::size_t>{2, 0, 2, 9});
    EXPECT_EQ(instance.pose.active_skins, (std::vector<std::size_t>{2, 0}));
    EXPECT_EQ(instance.pose.active_skin, std::optional<std::size_t>(0));

    instance.pose.set_skins(s, std::vector<std::size_t>{9});
    EXPECT_TRUE(instance.pose.active_skins.empty());
    EXPECT_FALSE(instance.pose.active_skin.has_value());

    instance.pose.set_skin(s, 1);
    EXPECT_EQ(instance.pose.active_skins, (std::vector<std::size_t>{1}));
    EXPECT_EQ(instance.pose.active_skin, std::optional<std::size_t>(1));

    instance.pose.set_skin(s, 3);  // not below the skin count
    EXPECT_TRUE(instance.pose.active_skins.empty());
    EXPECT_FALSE(instance.pose.active_skin.has_value());
}

TEST(Skins, ResolveAttachmentUsesStateSkinsAndBoneActivity) {
    const SkeletonData s = skinned();
    struct Case {
        const char* label;
        std::vector<std::size_t> skins;
        std::size_t slot;
        SlotAttachment state;
        std::string want;
    };
    const std::vector<Case> cases = {
        {"last skin wins", {0, 1}, 1, SlotAttachment::setup(), "in_b"},
        {"last skin wins, reversed", {1, 0}, 1, SlotAttachment::setup(), "in_a"},
        {"no skin entry: own attachment", {2}, 1, SlotAttachment::setup(), "own1"},
        {"named extra attachment", {0}, 1, SlotAttachment::named("extra1"), "extra1"},
        {"named entry of an inactive skin", {1}, 1, SlotAttachment::named("in_a"), "<none>"},
        {"name nothing carries", {0}, 1, SlotAttachment::named("ghost"), "<none>"},
        {"no attachment", {0}, 1, SlotAttachment::none(), "<none>"},
        {"active slot bone", {0}, 0, SlotAttachment::setup(), "own"},
        {"inactive slot bone", {2}, 0, SlotAttachment::setup(), "<none>"},
        {"slot past the slots", {0}, 2, SlotAttachment::setup(), "<none>"},
    };
    for (const Case& c : cases) {
        SkeletonInstance instance(s);
        instance.pose.set_skins(s, c.skins);
        if (c.slot < instance.pose.slot_states.size()) instance.pose.slot_states[c.slot].attachment = c.state;
        EXPECT_EQ(shown(instance.pose.resolve_attachment(s, c.slot)), c.want) << c.label;
    }
}

// ---------------------------------------------------------------------------
// Overrides

SkeletonData override_rig() {
    // Two bones, two slots and one constraint make index 2, or index 1 for constraints, the first
    // refused value in the tests below. Skin "a" is active from creation, and "in_b" can be
    // reached only through the inactive skin.
    SkeletonData s;
    s.name = "overrides";
    s.bones = {bone(std::nullopt, pose(0, 0, 0)), bone(0, pose(1, 0, 0))};
    s.slots = {slot(0, point("own0")), slot(1, point("own1"), {point("spare1")})};
    s.skins = {skin("a", {{0, point("in_a")}}), skin("b", {{0, point("in_b")}})};
    s.constraints = {Constraint(transform(0, {1}, "t"))};
    return compiled(std::move(s));
}

TEST(Overrides, SlotTint) {
    const SkeletonData s = override_rig();
    SkeletonInstance instance(s);
    // The cases run in order on one instance, so a refused call is checked against tints that
    // earlier cases stored, not against an empty map.
    struct Case {
        std::size_t slot;
        std::optional<Color> tint;
        bool ok;
    };
    // Channels must lie within 0 to 1, both ends included; 1.0000001f is the next float above 1
    // and already fails. Slot 2 is refused even when the tint is to be removed, so the slot is
    // checked in that case as well.
    const std::vector<Case> cases = {
        {0, Color{0, 0, 0, 0}, true},   {1, Color{1, 0.5f, 0.25f, 1}, true}, {0, Color{1, 1, 1, 1.0000001f}, false},
        {0, Color{kNaN, 1, 1, 1}, false}, {0, Color{1, -0.01f, 1, 1}, false}, {2, Color{1, 1, 1, 1}, false},
        {2, std::nullopt, false},
    };
    for (const Case& c : cases) {
        const auto before = instance.controls.slot_tints;
        const Status status = instance.set_slot_tint(c.slot, c.tint);
        ASSERT_EQ(status.ok(), c.ok) << "slot " << c.slot;
        if (c.ok) {
            // Every accepted case in the table carries a tint, so reading the optional is fine
            // here. Removal is tested after the loop; an accepted case without a tint would need
            // its own branch.
            EXPECT_EQ(instance.controls.slot_tints.at(c.slot), *c.tint);
        } else {
            EXPECT_EQ(status.error(), "插槽或 RGBA 颜色无效");
            EXPECT_EQ(instance.controls.slot_tints, before);
        }
    }
    EXPECT_TRUE(instance.set_slot_tint(0, std::nullopt).ok());
    EXPECT_EQ(instance.controls.slot_tints, (std::map<std::size_t, Color>{{1, {1, 0.5f, 0.25f, 1}}}));
    EXPECT_TRUE(instance.set_slot_tint(0, std::nullopt).ok());  // nothing to remove
    EXPECT_EQ(instance.controls.slot_tints.size(), 1u);
}

// A call replaces the stored channels as a whole. They are not merged, so a channel left out of a
// later call is gone.
TEST(Overrides, BoneChannels) {
    const SkeletonData s = override_rig();
    SkeletonInstance instance(s);
    ASSERT_TRUE(instance.set_bone_channels(1, BoneChannels{Vec2{2, 3}, Vec2{4, 5}}).ok());
    ASSERT_TRUE(instance.set_bone_channels(1, BoneChannels{std::nullopt, Vec2{6, 7}}).ok());
    EXPECT_EQ(instance.controls.bone_channels.at(1), (BoneChannels{std::nullopt, Vec2{6, 7}}));
    // A pair of zeros is a value and is stored; only a set without either channel removes the
    // entry.
    ASSERT_TRUE(instance.set_bone_channels(0, BoneChannels{Vec2{0, 0}, std::nullopt}).ok());
    EXPECT_EQ(instance.controls.bone_channels.at(0), (BoneChannels{Vec2{0, 0}, std::nullopt}));

    // The first row would only remove an entry, yet it fails for its bone index. In the last row
    // one channel is valid and the other is not, and nothing of it may be stored.
    const std::vector<std::pair<std::size_t, BoneChannels>> refused = {
        {2, BoneChannels{}},
        {2, BoneChannels{Vec2{1, 1}, std::nullopt}},
        {0, BoneChannels{Vec2{kNaN, 1}, std::nullopt}},
        {0, BoneChannels{std::nullopt, Vec2{1, kInf}}},
        {0, BoneChannels{Vec2{1, 1}, Vec2{-kInf, 0}}},
    };
    for (const auto& [b, channels] : refused) {
        const auto before = instance.controls.bone_channels;
        const Status status = instance.set_bone_channels(b, channels);
        ASSERT_FALSE(status.ok()) << "bone " << b;
        EXPECT_EQ(status.error(), "骨骼或局部姿态值无效");
        EXPECT_EQ(instance.controls.bone_channels, before);
    }

    ASSERT_TRUE(instance.set_bone_channels(1, BoneChannels{}).ok());
    EXPECT_EQ(instance.controls.bone_channels.count(1), 0u);
    EXPECT_EQ(instance.controls.bone_channels.count(0), 1u);
}

TEST(Overrides, ConstraintMix) {
    const SkeletonData s = override_rig();
    SkeletonInstance instance(s);
    // A mix of 0 is stored as an override and must not be confused with removing one, which is
    // what nullopt does. The accepted range includes both 0 and 1.
    ASSERT_TRUE(instance.set_constraint_mix(s, 0, 0.0f).ok());
    EXPECT_EQ(instance.controls.constraint_mix, (std::map<std::size_t, float>{{0, 0.0f}}));
    ASSERT_TRUE(instance.set_constraint_mix(s, 0, 1.0f).ok());
    EXPECT_EQ(instance.controls.constraint_mix.at(0), 1.0f);
    for (const auto& [index, mix] : std::vector<std::pair<std::size_t, std::optional<float>>>{
             {1, 0.5f}, {1, std::nullopt}, {0, 1.5f}, {0, -0.1f}, {0, kNaN}}) {
        const Status status = instance.set_constraint_mix(s, index, mix);
        ASSERT_FALSE(status.ok()) << "constraint " << index;
        EXPECT_EQ(status.error(), "约束编号或混合量无效");
        // A refused call must leave the earlier value alone, so the mix is still the 1 set before
        // the loop.
        EXPECT_EQ(instance.controls.constraint_mix.at(0), 1.0f);
    }
    ASSERT_TRUE(instance.set_constraint_mix(s, 0, std::nullopt).ok());
    EXPECT_TRUE(instance.controls.constraint_mix.empty());
}

TEST(Overrides, BoneTarget) {
    const SkeletonData s = override_rig();
    SkeletonInstance instance(s);
    EXPECT_TRUE(instance.set_bone_target(1, 0, 0, 0, 0));  // never had one
    EXPECT_TRUE(instance.pose.bone_targets.empty());

    struct Case {
        std::size_t bone;
        std::uint32_t mode;
        float x, y, rotation;
        bool ok;
    };
    const std::vector<Case> cases = {
        {0, 4, 0, 0, 0, false},   {2, 1, 0, 0, 0, false},   {2, 0, 0, 0, 0, false},   {0, 1, kNaN, 0, 0, false},
        {0, 1, 0, -kInf, 0, false}, {0, 2, 0, 0, kInf, false}, {0, 3, 0, 0, kNaN, false},
        {0, 1, 1, 2, kNaN, true}, {1, 2, kInf, 0, 45, true},
    };
    for (const Case& c : cases) {
        const auto before = instance.pose.bone_targets;
        ASSERT_EQ(instance.set_bone_target(c.bone, c.mode, c.x, c.y, c.rotation), c.ok)
            << "bone " << c.bone << " mode " << c.mode;
        if (!c.ok) {
            EXPECT_EQ(instance.pose.bone_targets, before);
        }
    }
    ASSERT_EQ(instance.pose.bone_targets.size(), 2u);
    EXPECT_EQ(instance.pose.bone_targets[0]->mode, 1u);
    EXPECT_EQ(instance.pose.bone_targets[0]->x, 1.0f);
    EXPECT_EQ(instance.pose.bone_targets[0]->y, 2.0f);
    EXPECT_TRUE(std::isnan(instance.pose.bone_targets[0]->rotation));  // kept though unused
    EXPECT_EQ(instance.pose.bone_targets[1]->mode, 2u);
    EXPECT_EQ(instance.pose.bone_targets[1]->x, kInf);
    EXPECT_EQ(instance.pose.bone_targets[1]->rotation, 45.0f);

    EXPECT_TRUE(instance.set_bone_target(0, 0, 0, 0, 0));
    EXPECT_FALSE(instance.pose.bone_targets[0].has_value());
    EXPECT_TRUE(instance.pose.bone_targets[1].has_value());
}

TEST(Overrides, SlotMaterials) {
    const SkeletonData s = override_rig();
    SkeletonInstance instance(s);
    EXPECT_TRUE(instance.set_slot_material(0, 0));
    EXPECT_TRUE(instance.controls.slot_materials.empty());
    EXPECT_TRUE(instance.set_slot_material(0, 7));
    EXPECT_TRUE(instance.set_slot_material(0, 9));
    EXPECT_TRUE(instance.set_slot_material(1, 3));
    EXPECT_FALSE(instance.set_slot_material(2, 5));
    EXPECT_EQ(instance.controls.slot_materials, (std::map<std::size_t, std::uint32_t>{{0, 9}, {1, 3}}));
    EXPECT_TRUE(instance.set_slot_material(0, 0));
    EXPECT_EQ(instance.controls.slot_materials, (std::map<std::size_t, std::uint32_t>{{1, 3}}));
    instance.clear_slot_materials();
    EXPECT_TRUE(instance.controls.slot_materials.empty());
}

TEST(Overrides, SlotAttachment) {
    const SkeletonData s = override_rig();
    SkeletonInstance instance(s);  // skin "a" active
    using Overrides = std::map<std::size_t, std::optional<std::string>>;
    struct Case {
        std::size_t slot;
        std::optional<std::string> name;
        bool ok;
        Overrides after;
    };
    const std::vector<Case> cases = {
        {0, "in_a", true, {{0, "in_a"}}},
        {0, "in_b", false, {{0, "in_a"}}},    // skin "b" is not active
        {1, "own0", false, {{0, "in_a"}}},    // another slot's attachment
        {1, "spare1", true, {{0, "in_a"}, {1, "spare1"}}},
        {1, "", true, {{0, "in_a"}, {1, std::nullopt}}},
        {2, "", false, {{0, "in_a"}, {1, std::nullopt}}},
        {2, std::nullopt, false, {{0, "in_a"}, {1, std::nullopt}}},
        {0, std::nullopt, true, {{1, std::nullopt}}},
        {0, std::nullopt, true, {{1, std::nullopt}}},
    };
    for (const Case& c : cases) {
        std::optional<std::string_view> name;
        if (c.name) name = *c.name;
        EXPECT_EQ(instance.set_slot_attachment(s, c.slot, name), c.ok) << "slot " << c.slot << " " << c.name.value_or("<null>");
        EXPECT_EQ(instance.controls.attachment_overrides, c.after)
            << "slot " << c.slot << " " << c.name.value_or("<null>");
    }

    // The stored name is kept when the skins change.
    ASSERT_TRUE(instance.set_slot_attachment(s, 0, "in_a"));
    instance.pose.set_skin(s, 1);
    EXPECT_EQ(instance.controls.attachment_overrides.at(0), std::optional<std::string>("in_a"));
}

}  // namespace
}  // namespace kelmo
