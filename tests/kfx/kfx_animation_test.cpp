// The KFX animation record: track lists, timeline flags, sparse and dense
// deform keys, physics key options and event values, each row over
// hand-written bytes.
#include <gtest/gtest.h>

#include "kfx_test_support.hpp"

namespace kelmo::kfx_test {
namespace {

// Wraps the member function in a callable that run_records can apply to a reader.
const auto read_animation = [](kfx::BinReader& r) { return r.read_animation(); };

// An animation named "a" lasting 2 s whose nine lists are given in order;
// `lists` holds the hex of each list, count included, or "" for an empty one.
std::string animation(std::vector<std::string> lists) {
    // Lists left out at the end become "" and are written as a zero count. The order is bone,
    // slot, deform, IK, transform, path, physics, draw order, events; a list in the wrong place
    // would be read as another kind.
    lists.resize(9);
    // The leading 00 is the name as an index into the string table {"a"}, followed by the
    // duration.
    std::string out = "00 " + hex_f32(2);
    for (const std::string& l : lists) out += (l.empty() ? "00" : l) + " ";
    return out;
}
std::string bone_tracks(const std::string& track) { return animation({"01 " + track}); }
// One track with three zero fields and one key at 0.5 s with curve 00; the argument supplies the
// rest. It starts with 01 for sparse offsets or 00 for dense ones. Sparse indices are steps from
// the previous one: 02 then 00 hits index 2 twice, and the later pair (5, 5) wins. Dense offsets
// give all x before all y, so 1 2 3 4 becomes (1, 3), (2, 4).
std::string deform_key(const std::string& form_and_offsets) {
    return animation({"", "", "01 00 00 00 01 " + hex_f32(0.5f) + "00 " + form_and_offsets});
}
// One event at 1 s with name index 0. Flag 01 brings an integer, and 06 a float and then a string
// index; higher bits are ignored. The integer is a zigzag varint: fe ff ff ff 0f is 4294967294 and
// decodes to 2147483647, while 80 80 80 80 10 is 4294967296 and would decode to 2147483648, one
// too many.
std::string event(const std::string& flags_and_values) {
    return animation({"", "", "", "", "", "", "", "", "01 " + hex_f32(1) + "00 " + flags_and_values});
}

const auto deform_offsets = [](std::vector<Vec2> expected) {
    // Captures by value, because the check runs after this factory has returned and its parameter
    // is gone.
    return [=](const Animation& a) {
        ASSERT_EQ(a.deform_tracks.size(), 1u);
        ASSERT_EQ(a.deform_tracks[0].keys.size(), 1u);
        EXPECT_EQ(a.deform_tracks[0].keys[0].offsets, expected);
    };
};
const auto event_values = [](std::int32_t i, float f, std::string s) {
    return [=](const Animation& a) {
        ASSERT_EQ(a.events.size(), 1u);
        EXPECT_EQ(a.events[0].name, "a");
        EXPECT_EQ(a.events[0].int_value, i);
        EXPECT_EQ(a.events[0].float_value, f);
        EXPECT_EQ(a.events[0].string_value, s);
    };
};

// Each row holds the bytes, the expected error or "" for success, and a check for the rows that
// load. The length in the last row, 81 92 f4 01, is 1 + 2304 + 1900544 + 2097152 = 4000001. It is
// refused as a length and not as a cut stream, so the limit applies before any element is read.
TEST(KfxAnimation, Records) {
    run_records<Animation>(
        {
            {animation({}), "",
             [](const Animation& a) {
                 // Compares the whole struct, so all nine lists have to come out empty as well.
                 EXPECT_EQ(a, (Animation{.name = "a", .duration = 2.0f}));
             }},
            {bone_tracks("04 00"), "",
             [](const Animation& a) { EXPECT_EQ(a.bone_tracks, (std::vector<BoneTrack>{BoneTrack{4}})); }},
            {bone_tracks("04 f0"), "",
             [](const Animation& a) { EXPECT_EQ(a.bone_tracks, (std::vector<BoneTrack>{BoneTrack{4}})); }},
            {bone_tracks("00 02 01 " + hex_f32(0.25f) + hex_f32(90) + "01"), "",
             [](const Animation& a) {
                 ASSERT_EQ(a.bone_tracks.size(), 1u);
                 // Flag 02 announces only the rotate list. A list without its flag takes no bytes,
                 // not even a count.
                 EXPECT_TRUE(a.bone_tracks[0].translate.empty());
                 EXPECT_EQ(a.bone_tracks[0].rotate,
                           (KeyList<KeyframeF32>{{0.25f, 90.0f, Curve{CurveKind::Step}}}));
             }},
            {animation({"", "01 00 0c 01 " + hex_f32(0.5f) + "01 02 " + hex_f32(0) + "00 " + hex_f32(1) + "01"}), "",
             [](const Animation& a) {
                 ASSERT_EQ(a.slot_tracks.size(), 1u);
                 EXPECT_EQ(a.slot_tracks[0].visible, (KeyList<KeyframeBool>{{0.5f, true}}));
                 // An attachment is stored as index plus one: 00 means none and 01 is string 0,
                 // "a". Flags 0c put the visible list before this one.
                 EXPECT_EQ(a.slot_tracks[0].attachment,
                           (KeyList<KeyframeAttachment>{{0.0f, std::nullopt}, {1.0f, "a"}}));
             }},
            {deform_key("01 03 02 02" + hex_f32(1) + hex_f32(1) + "00" + hex_f32(5) + hex_f32(5)), "",
             deform_offsets({{0, 0}, {0, 0}, {5, 5}})},
            {deform_key("01 03 01 03" + hex_f32(1) + hex_f32(1)), "KFX 稀疏变形下标越界"},
            // The range is checked only after x and y were read.
            {"00 " + hex_f32(2) + "00 00 01 00 00 00 01 " + hex_f32(0.5f) + "00 01 03 01 03" + hex_f32(1),
             "KFX 二进制流截断"},
            {deform_key("01 03 02 01" + zeros_f32(2) + "ffffffffffffffffff01"), "KFX 稀疏变形下标溢出"},
            {deform_key("01 00 02 01" + zeros_f32(2)), "KFX 稀疏变形下标越界"},
            {deform_key("00 02" + hex_f32(1) + hex_f32(2) + hex_f32(3) + hex_f32(4)), "",
             deform_offsets({{1, 3}, {2, 4}})},
            {event("01 feffffff0f"), "", event_values(2147483647, 0, "")},
            {event("01 ffffffff0f"), "", event_values(-2147483647 - 1, 0, "")},
            {event("01 8080808010"), "KFX 事件整数越界"},
            {event("00"), "", event_values(0, 0, "")},
            {event("f8"), "", event_values(0, 0, "")},
            {event("06 " + hex_f32(1.5f) + "00"), "", event_values(0, 1.5f, "a")},
            {animation({"", "", "", "", "", "", "01 00 01 " + zeros_f32(4) + "05 " + hex_f32(7) + hex_f32(8) + "00"}),
             "",
             [](const Animation& a) {
                 ASSERT_EQ(a.physics_tracks.size(), 1u);
                 ASSERT_EQ(a.physics_tracks[0].keys.size(), 1u);
                 const KeyframePhysics& k = a.physics_tracks[0].keys[0];
                 EXPECT_EQ(k.inertia, std::optional<float>(7));
                 EXPECT_EQ(k.damping, std::optional<float>(8));
                 // Tests presence, not value: an optional holding 0 would fail here. Flags 05
                 // bring just two values, 7 for inertia and 8 for damping, and the options not
                 // flagged take no bytes.
                 EXPECT_FALSE(k.strength || k.mass || k.wind_angle);
             }},
            {animation({"", "", "", "", "", "01 02 00 00 00"}), "",
             [](const Animation& a) { EXPECT_EQ(a.path_tracks, (std::vector<PathTrack>{PathTrack{2}})); }},
            {animation({"", "", "", "", "", "01 02 00 00"}), "KFX 二进制流意外结束"},
            {animation({"", "", "", "01 01 01 " + zeros_f32(3) + "07 00"}), "",
             [](const Animation& a) {
                 ASSERT_EQ(a.ik_tracks.size(), 1u);
                 const KeyframeIk& k = a.ik_tracks[0].keys.at(0);
                 // The one byte 07 carries all three switches as bits.
                 EXPECT_TRUE(k.bend_positive && k.compress && k.stretch);
             }},
            {animation({"", "", "", "", "01 01 01 " + zeros_f32(1) + hex_f32(1) + zeros_f32(3) + "00"}), "",
             [](const Animation& a) { EXPECT_EQ(a.transform_tracks.at(0).keys.at(0).rotate_mix, 1.0f); }},
            {animation({"", "", "", "", "", "", "", "01 " + hex_f32(1) + "02 03 01"}), "",
             [](const Animation& a) {
                 // The slots 3, 1 stay in file order; sorting them would change what is drawn on
                 // top.
                 EXPECT_EQ(a.draw_order, (KeyList<DrawOrderKeyframe>{{1.0f, {3, 1}}}));
             }},
            {animation({"81 92 f4 01"}), "KFX 集合长度异常: 4000001"},
        },
        {"a"}, read_animation);
}

}  // namespace
}  // namespace kelmo::kfx_test
