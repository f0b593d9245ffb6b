// decode_body: the sections of a KFX body in order, the defaults of what the
// body does not carry, and the trailing-bytes check.
#include <gtest/gtest.h>

#include "kfx/kfx_codec.hpp"
#include "kfx_test_support.hpp"
#include "skeleton/compiler.hpp"

namespace kelmo::kfx_test {
namespace {

// A body with the string table {"", "b"}: the name (entry 0), then the
// sections from bones to the update order; "" leaves a section empty.
std::string body(std::vector<std::string> sections) {
    // Nine is the number of sections from bones to the update order, so a test names only the
    // leading ones it needs. Missing entries become "" and are then written as a zero count; a
    // tenth entry would be dropped.
    sections.resize(9);
    // Two strings, of length 0 and of length 1 (62 is "b"), then index 0 for the skeleton name.
    std::string out = "02 00 01 62 00 ";
    for (const std::string& s : sections) out += (s.empty() ? "00" : s) + " ";
    return out;
}
// One bone named "b" with length 3. Its parent byte is 00, which means none, because parents are
// stored as index + 1. The caller supplies the inherit byte, the pose flags and the flagged
// floats.
std::string bone(const std::string& inherit_flags_values) { return body({"01 01 00 " + hex_f32(3) + inherit_flags_values}); }
// One texture with id 9, entry 1 as both name and path, and size 4 by 4. The caller continues with
// the presence byte of the edge list.
std::string texture(const std::string& edges) { return body({"", "01 09 01 01 04 04 " + edges}); }
std::string slot(const std::string& flags_and_attachments) {
    // One slot "b" on bone 0; color tag 00 is opaque white and tag 01 is all zeros. The flags byte
    // must follow next.
    return body({"", "", "01 01 00 00 01 " + flags_and_attachments});
}

struct BodyRow {
    std::string hex;
    std::string failure;  // "" for success
    std::function<void(const SkeletonData&)> check{};
};

void run(const std::vector<BodyRow>& rows) {
    // The ASSERT below returns from run, so a row that unexpectedly fails to decode also ends the
    // rows after it. The trace shows which hex string was being decoded.
    for (const BodyRow& row : rows) {
        SCOPED_TRACE(row.hex);
        const Bytes bytes = from_hex(row.hex);
        Result<SkeletonData> decoded = kfx::decode_body(bytes);
        if (!row.failure.empty()) {
            // An unexpected success is turned into the word "success", which gives a readable
            // mismatch and avoids asking an ok result for its error.
            EXPECT_EQ(decoded.ok() ? std::string("success") : decoded.error(), row.failure);
            continue;
        }
        ASSERT_TRUE(decoded.ok()) << decoded.error();
        if (row.check) row.check(*decoded);
    }
}

const auto setup_is = [](BonePose expected) {
    return [=](const SkeletonData& s) {
        // The size is asserted before indexing; a failure leaves just this lambda, so the
        // remaining rows still run.
        ASSERT_EQ(s.bones.size(), 1u);
        EXPECT_EQ(s.bones[0].name, "b");
        EXPECT_EQ(s.bones[0].length, 3.0f);
        EXPECT_EQ(s.bones[0].setup, expected);
    };
};
// Takes an optional because a missing edge list (byte 00) and a present but empty one (01 00) must
// decode to different values.
const auto edges_are = [](std::optional<std::vector<std::uint32_t>> expected) {
    return [=](const SkeletonData& s) {
        ASSERT_EQ(s.textures.size(), 1u);
        EXPECT_EQ(s.textures[0].id, 9u);
        EXPECT_EQ(s.textures[0].path, "b");
        EXPECT_EQ(s.textures[0].width, 4u);
        EXPECT_EQ(s.textures[0].pick_alpha_edges, expected);
    };
};

TEST(KfxBody, Sections) {
    // Varints carry seven bits per byte, low group first: 81 92 f4 01 is 1 + 2304 + 1900544 +
    // 2097152 = 4000001. Pose flags 09 set bits 0 and 3, so two floats follow, for x and scale_x;
    // flag 80 names no field and leaves the defaults. Edge deltas are zigzag coded: 08 02 02 is +4
    // +1 +1, giving 4, 5, 6, while a lone 01 is -1 and out of range. The ten-byte delta is 2^63 -
    // 1, which overflows when added to the 5 before it.
    run({
        {"01 00 00 00 00 00 00 00 00 00 00 00", "",
         [](const SkeletonData& s) {
             EXPECT_EQ(s, SkeletonData{});
             // Copied because compile_skeleton works on a mutable skeleton. An empty body decodes
             // to the defaults but does not compile, so decoding alone proves nothing about
             // compiling.
             SkeletonData compiled = s;
             EXPECT_FALSE(compile_skeleton(compiled).ok());
         }},
        {"", "KFX 二进制流意外结束"},
        {"00 00", "KFX 字符串索引越界: 0"},
        {"01 01 ff", "KFX 字符串表包含非法 UTF-8"},
        {"01 05 61", "KFX 二进制流截断"},
        {"01 81 92 f4 01", "KFX 集合长度异常: 4000001"},
        {bone("00 00"), "", setup_is({})},
        {bone("00 80"), "", setup_is({})},
        {bone("00 09" + hex_f32(5) + hex_f32(2)), "", setup_is({.x = 5, .scale_x = 2})},
        {bone("00 7f" + hex_f32(1) + hex_f32(2) + hex_f32(3) + hex_f32(4) + hex_f32(5) + hex_f32(6) + hex_f32(7)), "",
         setup_is({1, 2, 3, 4, 5, 6, 7})},
        {bone("03 00"), "", [](const SkeletonData& s) { EXPECT_EQ(s.bones.at(0).inherit, InheritMode::NoScale); }},
        {bone("04 00"), "无效的继承模式编号: 4"},
        {body({"01 01 02 " + hex_f32(3) + "00 00"}), "",
         [](const SkeletonData& s) {
             // Stored parent 2 means index 1, although the body has a single bone: decoding keeps
             // the index without a range check.
             EXPECT_EQ(s.bones.at(0).parent, std::optional<std::size_t>(1));
             EXPECT_FALSE(s.bones.at(0).control.has_value());
         }},
        {texture("00"), "", edges_are(std::nullopt)},
        {texture("01 00"), "", edges_are(std::vector<std::uint32_t>{})},
        {texture("02 03 08 02 02"), "", edges_are(std::vector<std::uint32_t>{4, 5, 6})},
        {texture("01 01 01"), "KFX 透明边表数值越界"},
        {texture("01 02 0a feffffffffffffffff01"), "KFX 透明边表数据溢出"},
        {slot("07 00"), "",
         [](const SkeletonData& s) {
             // Flags 07 are blend mode 3 in the low two bits plus 4 for visible. Bit 8 is clear,
             // so the next byte is already the count of extra attachments.
             ASSERT_EQ(s.slots.size(), 1u);
             EXPECT_EQ(s.slots[0].name, "b");
             EXPECT_EQ(s.slots[0].dark_color, (Color{0, 0, 0, 0}));
             EXPECT_EQ(s.slots[0].blend_mode, BlendMode::Screen);
             EXPECT_TRUE(s.slots[0].visible);
             EXPECT_FALSE(s.slots[0].attachment.has_value());
         }},
        {slot("08 05 01 " + zeros_f32(3) + "00 01 05 00" + zeros_f32(3) + "00"), "",
         [](const SkeletonData& s) {
             // Flags 08 announce an attachment record and leave the slot hidden. Each record here
             // is kind 5, a name index, three floats and a color tag; the 01 between them counts
             // the extras.
             ASSERT_EQ(s.slots.size(), 1u);
             EXPECT_EQ(s.slots[0].blend_mode, BlendMode::Normal);
             EXPECT_FALSE(s.slots[0].visible);
             ASSERT_TRUE(s.slots[0].attachment.has_value());
             EXPECT_EQ(s.slots[0].attachment->name(), "b");
             ASSERT_EQ(s.slots[0].extra_attachments.size(), 1u);
             EXPECT_EQ(s.slots[0].extra_attachments[0].name(), "");
         }},
        {body({"", "", "", "01 01 01 ffffffff0f 05 00 " + zeros_f32(3) + "00 01 07 02 02 03"}), "",
         [](const SkeletonData& s) {
             ASSERT_EQ(s.skins.size(), 1u);
             // ff ff ff ff 0f is the largest 32-bit value, which must survive decoding even though
             // no such slot exists.
             EXPECT_EQ(s.skins[0].entries.at(0).slot_index, 4294967295u);
             EXPECT_EQ(s.skins[0].bones, (std::vector<std::size_t>{7}));
             EXPECT_EQ(s.skins[0].constraints, (std::vector<std::size_t>{2, 3}));
         }},
        {body({"", "", "", "", "", "", "01 01 01 00 0a 0b 0c 02", "01 00 01 " + hex_f32(1) + hex_f32(0.5f) + "01" +
                                                                      hex_f32(90),
               "02 01 00"}),
         "",
         [](const SkeletonData& s) {
             // The collapsed byte is 02, so any nonzero byte has to read as true, as with the edge
             // list's presence byte above.
             EXPECT_EQ(s.draw_order_groups,
                       (std::vector<DrawOrderGroup>{{"b", {0}, {10, 11, 12}, true}}));
             EXPECT_EQ(s.audio_tracks, (std::vector<AudioClipTrack>{{"", "b", 1.0f, 0.5f, true, 90.0f}}));
             EXPECT_EQ(s.update_order, (std::vector<std::size_t>{1, 0}));
             // The body has no section for these settings, groups and pins, so they must keep
             // their default values.
             EXPECT_EQ(s.auto_mesh_settings, AutoMeshSettings{});
             EXPECT_TRUE(s.hierarchy_groups.empty() && s.control_pins.empty());
         }},
        {"01 00 00 00 00 00 00 00 00 00 00 00 00", "KFX 主体存在未解析尾部字节"},
    });
}

}  // namespace
}  // namespace kelmo::kfx_test
