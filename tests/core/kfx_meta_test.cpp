// The metadata summary: its number form, its string escaping and the whole
// text of a small skeleton.
#include "kfx/meta.hpp"

#include <gtest/gtest.h>

#include <charconv>
#include <limits>
#include <string>
#include <utility>

#include "json/writer.hpp"
#include "skeleton/compiler.hpp"

namespace kelmo::kfx {
namespace {

// The cases bracket the switch between plain and exponent form: 0.000001 and 9.5e12 are still
// plain, 1e-7 and 1e13 are not. Plain whole numbers end in ".0", while exponent forms such as
// 1e+13 get no fraction added. NaN and both infinities become null, since JSON has no number for
// them.
TEST(MetaNumber, ShortestSinglePrecisionFormWithItsPlainRange) {
    // 123456789 has no exact float; the nearest is 123456792. Its shortest digits that still
    // identify it are 12345679, and a zero fills the last place, which gives 123456790.0.
    const std::pair<float, const char*> cases[] = {
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1.0f, "1.0"},
        {32.0f, "32.0"},
        {56.0f, "56.0"},
        {-70.0f, "-70.0"},
        {0.75f, "0.75"},
        {1.8f, "1.8"},  // not the digits of its double widening
        {0.1f, "0.1"},
        {1.0f / 60.0f, "0.016666668"},
        {100.5f, "100.5"},
        {123456789.0f, "123456790.0"},
        {0.000001f, "0.000001"},
        {0.000001234f, "0.000001234"},
        {-0.00001234f, "-0.00001234"},
        {1e12f, "1000000000000.0"},
        {9.5e12f, "9500000000000.0"},
        {1e-7f, "1e-7"},
        {-1e-7f, "-1e-7"},
        {1.5e13f, "1.5e+13"},
        {1e13f, "1e+13"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
    };
    // The texts are compared, not the floats, so the NaN case needs no special handling.
    for (const auto& [value, expected] : cases) {
        EXPECT_EQ(format_meta_f32(value), expected) << value;
    }
}

// Covers both forms and a subnormal, 7.006492e-45. The literal 16777217 is already rounded to
// 16777216 before it is formatted. The comparison is exact, because a single lost digit could give
// a neighbouring float.
TEST(MetaNumber, EveryFormReadsBackToTheSameFloat) {
    for (const float value : {1.8f, 0.016666668f, 3.3333333e-7f, 7.006492e-45f, 16777217.0f, 0.3f, 2.5e-6f}) {
        const std::string text = format_meta_f32(value);
        // from_chars leaves its target alone when it fails, and no case is 0, so a text that can't
        // be parsed shows up as a mismatch.
        float back = 0.0f;
        std::from_chars(text.data(), text.data() + text.size(), back);
        EXPECT_EQ(back, value) << text;
    }
}

TEST(MetaString, EscapesLikeTheFormat) {
    const std::pair<std::string, const char*> cases[] = {
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\\b/c", R"("a\\b/c")"},
        {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"\x01\x1f", R"("\u0001\u001f")"},
        {std::string("\0", 1), R"("\u0000")"},
        {"\x7f", "\"\x7f\""},
        {"骨骼 · （）", "\"骨骼 · （）\""},
    };
    for (const auto& [text, expected] : cases) {
        std::string out;
        json::append_string(out, text);
        EXPECT_EQ(out, expected);
    }
}

// The whole-text test below spells out these values, so a change here must be made there too. The
// second bone's name needs three kinds of escape, and its shear_x of 1e-7 brings the exponent form
// into a full document.
SkeletonData small_skeleton() {
    SkeletonData s;
    s.name = "small";
    BoneData root{.name = "根", .length = 32};
    root.setup = BonePose{0, -70, 0, 2, 3, 0, 5};  // scales and shear_y are not summarised
    BoneData arm{.name = "arm\"\t\x01", .parent = 0, .length = 10.5f};
    arm.setup = BonePose{1.5f, -0.25f, 90, 1, 1, 1e-7f, 0};
    s.bones = {root, arm};
    s.slots = {SlotData{.name = "手", .bone_index = 1}};
    s.animations = {Animation{.name = "wave", .duration = 1.8f}};
    s.skins = {Skin{.name = "default"}, Skin{.name = "red"}};
    TextureAsset texture{.id = 7, .name = "atlas", .path = "img/a.png", .width = 256, .height = 128};
    // Set although the expected text has no such key, so the comparison fails if the field ever
    // reaches the summary.
    texture.pick_alpha_edges = std::vector<std::uint32_t>{3, 9};
    s.textures = {texture};
    return s;
}

TEST(MetaJson, SmallSkeletonWholeText) {
    SkeletonData s = small_skeleton();
    // Compiling comes first because the expected update_order [0,1] is filled in by it; the
    // uncompiled skeleton in the next test has a bone and still gives an empty list.
    ASSERT_TRUE(compile_skeleton(s).ok());
    const Result<std::string> text = encode_kfx_meta_json(s);
    ASSERT_TRUE(text.ok()) << text.error();
    // Comparing the whole text also fixes the order of the keys and the absence of whitespace. The
    // root's missing parent is written as null, not left out.
    EXPECT_EQ(*text,
              R"({"name":"small","bones":[)"
              R"({"name":"根","parent":null,"length":32.0,"setup":{"x":0.0,"y":-70.0,"rotation":0.0,"shear_x":0.0}},)"
              R"({"name":"arm\"\t\u0001","parent":0,"length":10.5,)"
              R"("setup":{"x":1.5,"y":-0.25,"rotation":90.0,"shear_x":1e-7}}],)"
              R"("slots":[{"name":"手","bone_index":1}],)"
              R"("animations":[{"name":"wave","duration":1.8}],)"
              R"("skins":[{"name":"default"},{"name":"red"}],)"
              R"("textures":[{"id":7,"name":"atlas","path":"img/a.png","width":256,"height":128}],)"
              R"("update_order":[0,1]})");
}

TEST(MetaJson, EmptyListsKeepTheirKeysAndNonFiniteNumbersAreNull) {
    SkeletonData s;
    EXPECT_EQ(*encode_kfx_meta_json(s),
              R"({"name":"","bones":[],"slots":[],"animations":[],"skins":[],"textures":[],"update_order":[]})");
    // Only an uncompiled skeleton can hold these.
    s.bones = {BoneData{.name = "b", .length = std::numeric_limits<float>::quiet_NaN()}};
    // An infinite coordinate in the pose, next to the NaN length, shows that each bad number turns
    // to null on its own while y, rotation and shear_x keep their values.
    s.bones[0].setup.x = -std::numeric_limits<float>::infinity();
    EXPECT_EQ(*encode_kfx_meta_json(s),
              R"({"name":"","bones":[{"name":"b","parent":null,"length":null,)"
              R"("setup":{"x":null,"y":0.0,"rotation":0.0,"shear_x":0.0}}],)"
              R"("slots":[],"animations":[],"skins":[],"textures":[],"update_order":[]})");
}

// Comparing data pointers proves that names and update order are views into the skeleton, which
// equal contents would not. The record is therefore valid only while the skeleton lives and those
// strings and lists stay unchanged.
TEST(MetaJson, RecordBorrowsTheSkeletonInOrder) {
    SkeletonData s = small_skeleton();
    ASSERT_TRUE(compile_skeleton(s).ok());
    const KfxMeta meta = build_kfx_meta(s);
    EXPECT_EQ(meta.name.data(), s.name.data());
    ASSERT_EQ(meta.bones.size(), 2u);
    EXPECT_EQ(meta.bones[1].name.data(), s.bones[1].name.data());
    EXPECT_EQ(meta.bones[1].parent, std::optional<std::size_t>(0));
    EXPECT_EQ(meta.textures[0].path, "img/a.png");
    EXPECT_EQ(meta.update_order.data(), s.update_order.data());
}

// C0 AF is an overlong two-byte encoding of the slash, which UTF-8 forbids. One bad name makes the
// whole encoding fail, and the error joins a fixed prefix to the reason.
TEST(MetaJson, TextThatIsNotUtf8IsRefused) {
    SkeletonData s;
    s.skins = {Skin{.name = "\xC0\xAF"}};
    const Result<std::string> text = encode_kfx_meta_json(s);
    ASSERT_FALSE(text.ok());
    EXPECT_EQ(text.error(), "编码 KFX 索引元数据失败: string is not valid UTF-8");
}

}  // namespace
}  // namespace kelmo::kfx
