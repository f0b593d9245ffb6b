// The demonstration skeleton: its content, its compilation and how it plays.
#include "kfx/demo.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include "kfx/meta.hpp"
#include "runtime/runtime.hpp"

namespace kelmo::demo {
namespace {

// The record type needs a `name` member that converts to std::string. Names keep the order of the
// list, so the comparisons below check order and count as well as spelling. Constraints expose
// name() as a function and therefore cannot go through this helper.
template <class Record>
std::vector<std::string> names_of(const std::vector<Record>& records) {
    std::vector<std::string> out;
    for (const Record& r : records) out.push_back(r.name);
    return out;
}

class DemoSkeleton : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture object for each test, so every test starts from its own
    // skeleton. The member is const: a test that changes something works on a SkeletonInstance or
    // on a second skeleton it creates itself.
    const SkeletonData s = create_demo_skeleton();
};

TEST_F(DemoSkeleton, ListsAndNames) {
    EXPECT_EQ(s.name, "青铜偶人 · 跃起挥斩");
    // The position in this list matters beyond this test, because the other tests address bones by
    // index. Counting from zero, 6 to 8 are the three cape pieces, 10 is the sword arm, 11 the
    // blade and 12 the arc.
    EXPECT_EQ(names_of(s.bones),
              (std::vector<std::string>{"根骨骼", "躯干", "头部", "头顶光环", "后腿", "前腿", "丝带披风_1",
                                        "丝带披风_2", "丝带披风_3", "后臂", "持剑臂", "光剑", "剑气弧光"}));
    // The slot indexes used further down follow this order: 0 to 2 are the cape, 8 is the crystal,
    // 18 and 19 are the blade, 20 and 21 are the arc. Inserting a slot shifts those numbers in the
    // later tests too.
    EXPECT_EQ(names_of(s.slots),
              (std::vector<std::string>{"披风节1", "披风节2", "披风尾光", "后臂甲", "后腿甲", "前腿甲",
                                        "躯干主体", "胸口护甲", "核心晶石", "头盔主体", "暗色面罩", "左发光眼",
                                        "右发光眼", "光环外焰", "光环内核", "前臂甲", "剑柄", "金护手",
                                        "光剑刃光晕", "光剑刃心", "剑气外焰", "剑气金芒"}));
    EXPECT_EQ(names_of(s.animations), (std::vector<std::string>{"跃起挥斩", "待机呼吸", "流光旋舞"}));
    EXPECT_EQ(names_of(s.skins), (std::vector<std::string>{"苍蓝光刃（默认）", "炽焰赤刃"}));
    // The size is asserted, not just expected, because the next two lines index the list and must
    // not run when it is shorter.
    ASSERT_EQ(s.constraints.size(), 2u);
    EXPECT_EQ(s.constraints[0].name(), "披风尾物理飘动");
    EXPECT_EQ(s.constraints[1].name(), "旋舞混合滑块");
    EXPECT_TRUE(s.textures.empty());
    EXPECT_TRUE(s.draw_order_groups.empty());
    EXPECT_TRUE(s.hierarchy_groups.empty());
    EXPECT_TRUE(s.control_pins.empty());
    EXPECT_TRUE(s.audio_tracks.empty());
    EXPECT_EQ(s.auto_mesh_settings, (AutoMeshSettings{1, 4, 8, 20, 8}));
}

TEST_F(DemoSkeleton, SetupValues) {
    const BoneData& root = s.bones[0];
    EXPECT_EQ(root.parent, std::nullopt);
    EXPECT_EQ(root.length, 32.0f);
    EXPECT_EQ(root.setup, (BonePose{0, -70, 0, 1, 1, 0, 0}));
    EXPECT_EQ(s.bones[7].parent, std::optional<std::size_t>(6));
    EXPECT_EQ(s.bones[11].parent, std::optional<std::size_t>(10));
    EXPECT_EQ(s.bones[11].length, 94.0f);
    EXPECT_EQ(s.bones[12].setup, (BonePose{26, -36, -65, 1, 1, 0, 0}));
    for (const BoneData& bone : s.bones) {
        EXPECT_EQ(bone.inherit, InheritMode::Normal);
        EXPECT_FALSE(bone.control.has_value());
    }

    for (const SlotData& slot : s.slots) {
        EXPECT_EQ(slot.color, (Color{1, 1, 1, 1}));
        EXPECT_EQ(slot.dark_color, (Color{0, 0, 0, 0}));
        EXPECT_TRUE(slot.visible);
        EXPECT_TRUE(slot.extra_attachments.empty());
        // ASSERT leaves the test body at once, so the dereference on the next line is reached only
        // with a value present. std::get then throws, and fails the test, if the attachment is of
        // another kind than a region.
        ASSERT_TRUE(slot.attachment.has_value());
        const auto& region = std::get<RegionAttachment>(*slot.attachment);
        // The skin test relies on this equality: a slot that the active skin leaves alone is
        // expected to resolve to an attachment carrying the slot's own name.
        EXPECT_EQ(region.name, slot.name);
        EXPECT_EQ(region.texture_id, 0u);
        EXPECT_EQ(region.uv, (std::array<float, 4>{0, 0, 1, 1}));
        EXPECT_FALSE(region.sequence.has_value());
    }
    const SlotData& crystal = s.slots[8];
    EXPECT_EQ(crystal.bone_index, 1u);
    EXPECT_EQ(crystal.blend_mode, BlendMode::Additive);
    const auto& gem = std::get<RegionAttachment>(*crystal.attachment);
    EXPECT_EQ(std::tie(gem.x, gem.y, gem.rotation, gem.width, gem.height), std::make_tuple(30.f, -5.f, 45.f, 12.f, 12.f));
    EXPECT_EQ(gem.color, (Color{0.32f, 0.86f, 1, 0.95f}));
    const auto& arc = std::get<RegionAttachment>(*s.slots[20].attachment);
    EXPECT_EQ(s.slots[20].bone_index, 12u);
    EXPECT_EQ(std::tie(arc.x, arc.width, arc.height), std::make_tuple(34.f, 118.f, 30.f));

    EXPECT_TRUE(s.skins[0].entries.empty());
    const Skin& red = s.skins[1];
    ASSERT_EQ(red.entries.size(), 5u);
    std::vector<std::size_t> red_slots;
    // The slot indexes are collected in entry order, so the comparison also fixes which entry is
    // which. Entry 3 belongs to slot 18, and that is the entry examined next.
    for (const SkinEntry& e : red.entries) red_slots.push_back(e.slot_index);
    EXPECT_EQ(red_slots, (std::vector<std::size_t>{0, 1, 2, 18, 19}));
    const auto& red_glow = std::get<RegionAttachment>(red.entries[3].attachment);
    EXPECT_EQ(red_glow.name, "赤焰剑光晕");
    EXPECT_EQ(red_glow.color, (Color{1, 0.35f, 0.16f, 0.7f}));
    EXPECT_TRUE(red.bones.empty());
    EXPECT_TRUE(red.constraints.empty());

    const auto& cape = std::get<PhysicsConstraint>(s.constraints[0]);
    EXPECT_EQ(cape.bone_index, 8u);
    // The f suffixes are needed. The members are floats, and 0.86 as a double is not the value
    // that 0.86f widens to, so an exact comparison with unsuffixed literals would fail.
    EXPECT_EQ(std::tie(cape.inertia, cape.strength, cape.damping), std::make_tuple(0.75f, 26.f, 0.86f));
    EXPECT_EQ(std::tie(cape.gravity, cape.wind, cape.wind_turbulence, cape.gravity_angle),
              std::make_tuple(0.35f, 0.45f, 0.35f, -90.f));
    EXPECT_EQ(std::tie(cape.rotate_mix, cape.translate_mix), std::make_tuple(0.85f, 0.2f));
    EXPECT_FALSE(cape.translate_y_mix.has_value());
    EXPECT_EQ(std::tie(cape.mass, cape.limit, cape.max_angle, cape.mix), std::make_tuple(1.f, 500.f, 65.f, 1.f));
    // This is 1/60 rounded to the nearest float, the same value that 1.0f / 60.0f gives.
    EXPECT_EQ(cape.step, 0.016666668f);
    EXPECT_TRUE(cape.enabled);

    const auto& slider = std::get<SliderConstraint>(s.constraints[1]);
    // Index 2 refers to the third name in the animation list, the spin animation, so reordering
    // the animations would break this link.
    EXPECT_EQ(slider.animation_index, 2u);
    EXPECT_EQ(std::tie(slider.value, slider.mix, slider.driver_min_x, slider.driver_max_x),
              std::make_tuple(0.f, 0.f, -60.f, 60.f));
    EXPECT_FALSE(slider.driver_bone.has_value());
    EXPECT_EQ(slider.driver_source, DriverSource::Manual);
    EXPECT_FALSE(slider.drive_properties_only);
    EXPECT_TRUE(slider.targets.empty());
}

// Per bone track: bone, then the key counts of translate, rotate and scale.
using TrackShape = std::tuple<std::size_t, std::size_t, std::size_t, std::size_t>;

// The result has no column for shear or for the other kinds of track, so the helper itself checks
// that they are empty. It uses EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::vector<TrackShape> shape_of(const Animation& a) {
    std::vector<TrackShape> out;
    for (const BoneTrack& t : a.bone_tracks) {
        EXPECT_TRUE(t.shear.empty());
        out.emplace_back(t.bone_index, t.translate.size(), t.rotate.size(), t.scale.size());
    }
    EXPECT_TRUE(a.deform_tracks.empty() && a.ik_tracks.empty() && a.transform_tracks.empty() &&
                a.path_tracks.empty() && a.physics_tracks.empty() && a.draw_order.empty());
    return out;
}

TEST_F(DemoSkeleton, AnimationsDurationsAndKeyCounts) {
    const Animation& leap = s.animations[0];
    EXPECT_EQ(leap.duration, 1.8f);
    // Read {1, 5, 6, 5} as bone 1 with 5 translate, 6 rotate and 5 scale keys. The tuples follow
    // the order of the tracks. Here track i happens to belong to bone i, which does not hold for
    // the other two animations.
    EXPECT_EQ(shape_of(leap), (std::vector<TrackShape>{{0, 6, 0, 0}, {1, 5, 6, 5}, {2, 0, 5, 0}, {3, 0, 2, 4},
                                                       {4, 0, 5, 0}, {5, 0, 5, 0}, {6, 0, 5, 0}, {7, 0, 5, 0},
                                                       {8, 0, 5, 0}, {9, 0, 5, 0}, {10, 0, 6, 0}, {11, 0, 6, 5},
                                                       {12, 0, 4, 6}}));
    ASSERT_EQ(leap.slot_tracks.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const SlotTrack& fade = leap.slot_tracks[i];
        // The two tracks fade slots 20 and 21, both parts of the arc, with the same middle key.
        // The fade test below samples exactly that key's time.
        EXPECT_EQ(fade.slot_index, 20 + i);
        ASSERT_EQ(fade.color.size(), 3u);
        EXPECT_EQ(fade.color[1].time, 0.64f);
        EXPECT_EQ(fade.color[1].color, (Color{1, 1, 1, 1}));
        EXPECT_EQ(fade.color[0].curve, (Curve{CurveKind::Bezier, 0.16f, 1, 0.3f, 1}));
        EXPECT_TRUE(fade.dark_color.empty() && fade.visible.empty() && fade.attachment.empty());
    }
    EXPECT_EQ(leap.events, (KeyList<EventKeyframe>{{0.64f, "slash_hit", 1, 1, "剑气命中判定"},
                                                       {1.22f, "land", 0, 0.6f, "落地尘埃"}}));
    const KeyframeVec2& jump = leap.bone_tracks[0].translate[3];
    EXPECT_EQ(std::tie(jump.time, jump.x, jump.y), std::make_tuple(1.08f, 22.f, 6.f));
    EXPECT_EQ(jump.curve, (Curve{CurveKind::Bezier, 0.34f, 1.35f, 0.64f, 1}));
    EXPECT_EQ(leap.bone_tracks[12].rotate[0].curve.kind, CurveKind::Step);

    const Animation& idle = s.animations[1];
    EXPECT_EQ(idle.duration, 2.0f);
    EXPECT_EQ(shape_of(idle), (std::vector<TrackShape>{{1, 3, 0, 3}, {2, 0, 3, 0}, {3, 0, 2, 0}, {6, 0, 3, 0},
                                                       {7, 0, 4, 0}, {8, 0, 4, 0}, {10, 0, 3, 0}, {12, 0, 0, 1}}));
    EXPECT_TRUE(idle.slot_tracks.empty());
    EXPECT_TRUE(idle.events.empty());
    // Track 7 is the eighth tuple above, {12, 0, 0, 1}, so this is the single scale key of bone
    // 12.
    const KeyframeVec2& hidden_arc = idle.bone_tracks[7].scale[0];
    EXPECT_EQ(std::tie(hidden_arc.x, hidden_arc.y), std::make_tuple(0.001f, 0.001f));
    EXPECT_EQ(idle.bone_tracks[0].scale[0].curve, (Curve{CurveKind::Bezier, 0.42f, 0, 0.58f, 1}));

    const Animation& spin = s.animations[2];
    EXPECT_EQ(spin.duration, 1.5f);
    EXPECT_EQ(shape_of(spin), (std::vector<TrackShape>{{0, 3, 0, 0}, {1, 0, 2, 0}, {10, 0, 3, 0}, {12, 0, 2, 3}}));
    EXPECT_TRUE(spin.slot_tracks.empty());
    EXPECT_EQ(spin.events, (KeyList<EventKeyframe>{{0.75f, "spin_burst", 1, 1, "旋舞爆发"}}));
    // Track 3 belongs to bone 12, and its second rotate key is two full turns, 2 x 360, in the
    // negative direction.
    EXPECT_EQ(spin.bone_tracks[3].rotate[1].value, -720.0f);
}

TEST_F(DemoSkeleton, UpdateOrderPutsEveryBoneAfterItsParent) {
    ASSERT_EQ(s.update_order.size(), 13u);
    // Minus one marks a bone not met yet. With 13 entries, each below 13 and none repeated, the
    // order has to be a permutation, so every bone has a real position when the parents are
    // compared.
    std::vector<int> position(13, -1);
    for (std::size_t i = 0; i < s.update_order.size(); ++i) {
        // The range is asserted because the value is used as an index into `position` on the
        // following lines.
        ASSERT_LT(s.update_order[i], 13u);
        EXPECT_EQ(position[s.update_order[i]], -1) << "bone listed twice";
        position[s.update_order[i]] = static_cast<int>(i);
    }
    for (std::size_t b = 0; b < s.bones.size(); ++b) {
        if (s.bones[b].parent) {
            EXPECT_LT(position[*s.bones[b].parent], position[b]) << b;
        }
    }
}

TEST_F(DemoSkeleton, EveryCallBuildsAnEqualSkeletonWithItsOwnIdentity) {
    SkeletonData other = create_demo_skeleton();
    EXPECT_NE(s.topology, 0u);
    EXPECT_NE(other.topology, 0u);
    EXPECT_NE(other.topology, s.topology);
    // Each call hands out a different topology id, so the id is made equal first. What the
    // comparison then tests is the content alone.
    other.topology = s.topology;
    EXPECT_EQ(other, s);
}

TEST_F(DemoSkeleton, SecondSkinSwapsTheCapeAndTheBlade) {
    SkeletonInstance instance(s);
    ASSERT_EQ(instance.pose.active_skin, std::optional<std::size_t>(0));
    for (std::size_t slot = 0; slot < s.slots.size(); ++slot) {
        ASSERT_NE(instance.pose.resolve_attachment(s, slot), nullptr);
        EXPECT_EQ(instance.pose.resolve_attachment(s, slot)->name(), s.slots[slot].name);
    }
    instance.pose.set_skin(s, 1);
    const std::vector<std::pair<std::size_t, std::string>> red = {
        {0, "赤焰披风1"}, {1, "赤焰披风2"}, {2, "赤焰尾光"}, {18, "赤焰剑光晕"}, {19, "赤焰刃心"}};
    for (std::size_t slot = 0; slot < s.slots.size(); ++slot) {
        std::string expected = s.slots[slot].name;
        for (const auto& [red_slot, name] : red) {
            if (red_slot == slot) expected = name;
        }
        ASSERT_NE(instance.pose.resolve_attachment(s, slot), nullptr);
        EXPECT_EQ(instance.pose.resolve_attachment(s, slot)->name(), expected) << slot;
    }
}

TEST_F(DemoSkeleton, SwordArcFadesInAndOut) {
    SkeletonInstance instance(s);
    const std::pair<float, float> alphas[] = {{0.54f, 0}, {0.64f, 1}, {0.94f, 0}};
    for (const auto& [time, alpha] : alphas) {
        instance.evaluate_at(s, time);
        EXPECT_EQ(instance.pose.slot_states[20].color.a, alpha) << time;
        EXPECT_EQ(instance.pose.slot_states[21].color.a, alpha) << time;
    }
    // Between the keys the fade is partial.
    instance.evaluate_at(s, 0.6f);
    EXPECT_GT(instance.pose.slot_states[20].color.a, 0.0f);
    EXPECT_LT(instance.pose.slot_states[20].color.a, 1.0f);
}

TEST_F(DemoSkeleton, IdleHidesTheSwordArcThatTheSetupPoseShows) {
    SkeletonInstance instance(s);
    EXPECT_EQ(instance.pose.local_pose[12].scale_x, 1.0f);
    EXPECT_EQ(instance.pose.local_pose[12].scale_y, 1.0f);
    instance.set_animation(s, 1, true);
    for (const float time : {0.0f, 0.7f, 1.9f}) {
        instance.evaluate_at(s, time);
        EXPECT_FLOAT_EQ(instance.pose.local_pose[12].scale_x, 0.001f) << time;
        EXPECT_FLOAT_EQ(instance.pose.local_pose[12].scale_y, 0.001f) << time;
    }
}

// The event keys fired while playing `animation` for `seconds` in 60 Hz frames.
std::vector<EventKeyframe> fired_while_playing(const SkeletonData& s, std::size_t animation, int frames) {
    SkeletonInstance instance(s);
    instance.set_animation(s, animation, false);
    std::vector<EventKeyframe> fired;
    for (int frame = 0; frame < frames; ++frame) {
        instance.update(s, 1.0f / 60.0f);
        fired.insert(fired.end(), instance.playback.fired_events.begin(), instance.playback.fired_events.end());
    }
    return fired;
}

TEST_F(DemoSkeleton, EventsFireWhenTheTrackPassesThem) {
    const std::vector<EventKeyframe> leap_early = fired_while_playing(s, 0, 38);  // up to 0.633 s
    EXPECT_TRUE(leap_early.empty());
    // 90 frames are 1.5 s, past the second event at 1.22 s and short of the end at 1.8 s. The 38
    // frames above stop at 0.633 s, just before the first event at 0.64 s.
    const std::vector<EventKeyframe> leap = fired_while_playing(s, 0, 90);
    EXPECT_TRUE(std::ranges::equal(leap, s.animations[0].events));
    const std::vector<EventKeyframe> spin = fired_while_playing(s, 2, 60);
    EXPECT_TRUE(std::ranges::equal(spin, s.animations[2].events));
    // 150 frames are 2.5 s, so this run goes past the end of the 2 s idle animation, which has no
    // events.
    EXPECT_TRUE(fired_while_playing(s, 1, 150).empty());
}

TEST_F(DemoSkeleton, SummaryOfTheDemo) {
    const Result<std::string> text = kfx::encode_kfx_meta_json(s);
    ASSERT_TRUE(text.ok());
    // rfind with position 0 can match only at the very start, so this is a prefix test. A result
    // of 0 means the text begins with the fragment.
    EXPECT_EQ(text->rfind(R"({"name":"青铜偶人 · 跃起挥斩","bones":[{"name":"根骨骼","parent":null,"length":32.0,)"
                          R"("setup":{"x":0.0,"y":-70.0,"rotation":0.0,"shear_x":0.0}},)",
                          0),
              0u);
    EXPECT_NE(text->find(R"("animations":[{"name":"跃起挥斩","duration":1.8},{"name":"待机呼吸","duration":2.0},)"
                         R"({"name":"流光旋舞","duration":1.5}],"skins":[{"name":"苍蓝光刃（默认）"},)"
                         R"({"name":"炽焰赤刃"}],"textures":[],"update_order":[)"),
              std::string::npos);
    const kfx::KfxMeta meta = kfx::build_kfx_meta(s);
    EXPECT_EQ(meta.bones.size(), 13u);
    EXPECT_EQ(meta.slots.size(), 22u);
}

TEST(DemoCompile, BrokenBuiltInContentEndsTheProcess) {
    SkeletonData broken;
    // The skeleton has no bones at all, so bone index 3 refers to nothing and compilation has to
    // fail.
    broken.slots = {SlotData{.name = "orphan", .bone_index = 3}};
    // A death test runs its statement in a child process, so the abort does not end the test
    // program. The second argument is matched against what the child wrote to stderr.
    EXPECT_DEATH(compile_builtin_or_abort(std::move(broken)), "内置演示骨架编译失败");
}

}  // namespace
}  // namespace kelmo::demo
