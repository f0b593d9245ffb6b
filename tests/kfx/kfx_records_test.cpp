// The KFX attachment and constraint records: tags, optional parts, flag
// bytes and their failures, each row over hand-written bytes.
#include <gtest/gtest.h>

#include "kfx_test_support.hpp"

namespace kelmo::kfx_test {
namespace {

// Rows refer to these by position: a required name 00 is "n", and an optional reference 02 is
// "skin", because optional ones are stored plus one.
const std::vector<std::string> kStrings = {"n", "skin"};

// std::get throws when the variant holds another type, so each use also checks that the tag byte
// produced the expected kind. The result refers into the attachment and must not outlive it.
template <class T>
const T& as(const Attachment& a) {
    return std::get<T>(a.as_variant());
}
template <class T>
const T& as(const Constraint& c) {
    return std::get<T>(c.as_variant());
}

// run_records takes a callable, so these wrap the member functions; the string table is set before
// they run.
const auto read_attachment = [](kfx::BinReader& r) { return r.read_attachment(); };
const auto read_constraint = [](kfx::BinReader& r) { return r.read_constraint(); };

// A Region up to its sequence flag: name, five floats, white, texture 7, uv.
const std::string kRegionHead = "00 00 " + zeros_f32(2) + hex_f32(30) + hex_f32(64) + hex_f32(32) + "00 07 " +
                                zeros_f32(2) + hex_f32(1) + hex_f32(1);

// A Mesh without vertices around the given triangle list and link part.
std::string mesh(const std::string& triangles, const std::string& link) {
    // The triangle list has its own count in front, and the link part starts with a flag byte, 00
    // for no link.
    return "01 00 00 00 " + triangles + " 00 00 00 " + link;
}

TEST(KfxRecords, Attachments) {
    run_records<Attachment>(
        {
            {"06", "KFX 无效附件类型标记: 6"},
            {"", "KFX 二进制流意外结束"},
            {kRegionHead + "00", "",
             [](const Attachment& a) {
                 const auto& r = as<RegionAttachment>(a);
                 EXPECT_EQ(r.name, "n");
                 EXPECT_EQ(r.rotation, 30.0f);
                 EXPECT_EQ(r.width, 64.0f);
                 EXPECT_EQ(r.height, 32.0f);
                 EXPECT_EQ(r.texture_id, 7u);
                 EXPECT_EQ(r.uv, (std::array<float, 4>{0, 0, 1, 1}));
                 EXPECT_FALSE(r.sequence.has_value());
             }},
            {kRegionHead + "01 02 03 04" + hex_f32(12), "",
             [](const Attachment& a) {
                 EXPECT_EQ(as<RegionAttachment>(a).sequence, (SequenceConfig{2, 3, 4, 12.0f}));
             }},
            {kRegionHead + "01 02 03 04", "KFX 二进制流截断"},
            {mesh("06 00 02 02 01 04 02", "00"), "",
             [](const Attachment& a) {
                 EXPECT_EQ(as<MeshAttachment>(a).indices, (KeyList<std::uint32_t>{0, 1, 2, 1, 3, 4}));
                 EXPECT_FALSE(as<MeshAttachment>(a).parent_mesh.has_value());
             }},
            {mesh("01 01", "00"), "KFX 三角形索引越界"},
            {mesh("02 0a feffffffffffffffff01", "00"), "KFX 三角形索引溢出"},
            {mesh("00", "01 00 00 00 00"), "",
             [](const Attachment& a) {
                 EXPECT_EQ(as<MeshAttachment>(a).parent_mesh, (LinkedMeshRef{0, std::nullopt, "n", false}));
             }},
            {mesh("00", "01 03 02 00 01"), "",
             [](const Attachment& a) {
                 EXPECT_EQ(as<MeshAttachment>(a).parent_mesh, (LinkedMeshRef{3, "skin", "n", true}));
             }},
            {"02 00 00 04 00 01", "",
             [](const Attachment& a) {
                 const auto& c = as<ClippingAttachment>(a);
                 EXPECT_EQ(c.end_slot, std::optional<std::size_t>(3));
                 EXPECT_TRUE(c.inverted);
             }},
            {"03 00 00 03 00", "",
             [](const Attachment& a) {
                 EXPECT_TRUE(as<PathAttachment>(a).closed);
                 EXPECT_TRUE(as<PathAttachment>(a).is_bezier);
             }},
            {"03 00 00 fc 01 01 00" + zeros_f32(3), "",
             [](const Attachment& a) {
                 const auto& p = as<PathAttachment>(a);
                 EXPECT_FALSE(p.closed);
                 EXPECT_FALSE(p.is_bezier);
                 ASSERT_EQ(p.weights.size(), 1u);
                 EXPECT_EQ(p.weights[0].size(), 1u);
             }},
            {"04 00 00 00 01", "",
             [](const Attachment& a) { EXPECT_EQ(as<BoundingBoxAttachment>(a).color, (Color{0, 0, 0, 0})); }},
            {"05 00 " + hex_f32(1) + hex_f32(2) + hex_f32(3) + "00", "",
             [](const Attachment& a) {
                 const auto& p = as<PointAttachment>(a);
                 EXPECT_EQ(p.x, 1.0f);
                 EXPECT_EQ(p.y, 2.0f);
                 EXPECT_EQ(p.rotation, 3.0f);
                 EXPECT_EQ(p.color, (Color{1, 1, 1, 1}));
             }},
        },
        kStrings, read_attachment);
}

// The flag byte comes last, after a list of one bone (2), the target bone 3 and two floats, so
// rows can vary it alone.
std::string ik(const std::string& flags) { return "00 00 01 02 03 " + zeros_f32(2) + flags; }
std::string path_constraint(const std::string& flags) { return "02 00 00 00 " + zeros_f32(5) + flags; }
// The 00 between the two pairs of floats is the optional driver bone, absent here. The targets
// text begins with its own count.
std::string slider(const std::string& flags, const std::string& targets) {
    return "04 00 00 " + zeros_f32(2) + "00 " + zeros_f32(2) + flags + " " + targets;
}
// The flags follow seventeen floats. Rows that set bit 1 must append one more float, which that
// bit announces.
std::string physics(const std::string& flags) { return "03 00 00 " + zeros_f32(17) + flags; }
std::string target(const std::string& kind) { return "01 " + kind + " 05 " + zeros_f32(2) + "01 01"; }

// Constraint tags run from 0 to 4, and 5 is refused. Flags are packed into one trailing byte, so
// most rows change only that byte and check how its bits are split.
TEST(KfxRecords, Constraints) {
    // Returns a check for one flag combination. It captures by copy because the parameters are
    // gone when the row runs. Byte 10 sets only enabled, 1f sets all five, and e0 sets none
    // because the top three bits are ignored.
    const auto ik_flags = [](bool bend, bool compress, bool stretch, bool uniform, bool enabled) {
        return [=](const Constraint& c) {
            const auto& k = as<IkConstraint>(c);
            EXPECT_EQ(k.bones, (std::vector<std::size_t>{2}));
            EXPECT_EQ(k.target_bone, 3u);
            EXPECT_EQ(std::make_tuple(k.bend_positive, k.compress, k.stretch, k.uniform, k.enabled),
                      std::make_tuple(bend, compress, stretch, uniform, enabled));
        };
    };
    // Bit 0 is the percent flag and the bits above it are the mode: 05 is percent with mode 2,
    // Length, and 02 is mode 1, Percent. 06 and 07 both give mode 3, which is refused whatever bit
    // 0 says.
    const auto path_mode = [](bool percent, PathSpacingMode mode) {
        return [=](const Constraint& c) {
            EXPECT_EQ(as<PathConstraint>(c).position_percent, percent);
            EXPECT_EQ(as<PathConstraint>(c).spacing_mode, mode);
        };
    };
    run_records<Constraint>(
        {
            {"05", "KFX 无效约束类型标记: 5"},
            {ik("00"), "", ik_flags(false, false, false, false, false)},
            {ik("10"), "", ik_flags(false, false, false, false, true)},
            {ik("1f"), "", ik_flags(true, true, true, true, true)},
            {ik("e0"), "", ik_flags(false, false, false, false, false)},
            {"01 00 04 01 02 " + zeros_f32(10) + hex_f32(9) + "03", "",
             [](const Constraint& c) {
                 const auto& t = as<TransformConstraint>(c);
                 EXPECT_EQ(t.source_bone, 4u);
                 EXPECT_EQ(t.target_bones, (std::vector<std::size_t>{2}));
                 // The last of eleven floats and the only one that isn't zero, so a miscounted
                 // float would leave 0 here or shift the flag byte.
                 EXPECT_EQ(t.offset_shear_y, 9.0f);
                 EXPECT_TRUE(t.local);
                 EXPECT_TRUE(t.relative);
             }},
            {path_constraint("05"), "", path_mode(true, PathSpacingMode::Length)},
            {path_constraint("02"), "", path_mode(false, PathSpacingMode::Percent)},
            {path_constraint("06"), "KFX 无效路径间距模式: 3"},
            {path_constraint("07"), "KFX 无效路径间距模式: 3"},
            {slider("0b", "00"), "",
             [](const Constraint& c) {
                 EXPECT_TRUE(as<SliderConstraint>(c).drive_properties_only);
                 // 0b is binary 1011: bit 0 sets drive_properties_only and the rest, 5, is
                 // BoneScaleY. 0c and 0d both leave 6, one past the last valid source.
                 EXPECT_EQ(as<SliderConstraint>(c).driver_source, DriverSource::BoneScaleY);
                 EXPECT_FALSE(as<SliderConstraint>(c).driver_bone.has_value());
             }},
            {slider("0c", "00"), "KFX 无效驱动源类型: 6"},
            {slider("0d", "00"), "KFX 无效驱动源类型: 6"},
            {slider("00", target("0c")), "",
             [](const Constraint& c) {
                 ASSERT_EQ(as<SliderConstraint>(c).targets.size(), 1u);
                 const PropertyDriverTarget& t = as<SliderConstraint>(c).targets[0];
                 // Kind 0c, 12, is the highest accepted; the next row shows 13 refused.
                 EXPECT_EQ(t.kind, PropertyTargetKind::TransformMix);
                 EXPECT_EQ(t.target_index, 5u);
                 EXPECT_TRUE(t.additive);
                 EXPECT_EQ(t.curve.kind, CurveKind::Step);
             }},
            {slider("00", target("0d")), "KFX 无效属性驱动目标标记: 13"},
            {physics("02" + hex_f32(0.5f)), "",
             [](const Constraint& c) {
                 EXPECT_FALSE(as<PhysicsConstraint>(c).enabled);
                 // Bit 1 alone means the extra float is present and leaves enabled false. The last
                 // row sets the same bit without the float and must fail as truncated.
                 EXPECT_EQ(as<PhysicsConstraint>(c).translate_y_mix, std::optional<float>(0.5f));
             }},
            {physics("01"), "",
             [](const Constraint& c) {
                 EXPECT_TRUE(as<PhysicsConstraint>(c).enabled);
                 EXPECT_FALSE(as<PhysicsConstraint>(c).translate_y_mix.has_value());
                 // Every field is stored: none of the JSON defaults apply.
                 EXPECT_EQ(as<PhysicsConstraint>(c).mass, 0.0f);
                 EXPECT_EQ(as<PhysicsConstraint>(c).step, 0.0f);
             }},
            {physics("02"), "KFX 二进制流截断"},
        },
        kStrings, read_constraint);
}

}  // namespace
}  // namespace kelmo::kfx_test
