// The skeleton functions of the C interface.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ffi_test_support.hpp"
#include "kelmo_ffi.h"

namespace {

using kelmo_test::read_file;
using kelmo_test::sample_text;
using kelmo_test::load;
using kelmo_test::last_error;

// Two bones, one slot, two animations, one skin and one texture.
const char* const kSmall = R"({
  "name": "small",
  "bones": [
    {"name": "root", "length": 0, "setup": [0, 0, 0, 1, 1]},
    {"name": "arm", "parent": 0, "length": 10, "setup": [1, 2, 30, 1, 1]}
  ],
  "slots": [{"name": "hand", "bone_index": 1, "color": [1, 1, 1, 1], "blend_mode": "Normal"}],
  "animations": [{"name": "wave", "duration": 1, "bone_tracks": []}, {"name": "", "duration": 0, "bone_tracks": []}],
  "skins": [{"name": "default", "entries": []}],
  "textures": [{"pick_alpha_edges": null, "id": 7, "name": "atlas\u4e2d", "path": "img/atlas.png", "width": 64, "height": 32}]
})";

// Each failing load replaces the stored message, so every check of last_error() has to come
// directly after the load it belongs to.
TEST(SkeletonApi, LoadFailuresSetOneMessage) {
    // A null pointer with a length and a real pointer with length 0 count as the same failure and
    // give the same message.
    EXPECT_EQ(kelmo_skeleton_load_json(nullptr, 10), nullptr);
    EXPECT_EQ(last_error(), "JSON 输入缓冲区为空");
    const uint8_t byte = '{';
    EXPECT_EQ(kelmo_skeleton_load_json(&byte, 0), nullptr);
    EXPECT_EQ(last_error(), "JSON 输入缓冲区为空");

    // A length that cuts a multi-byte character at its end.
    const std::string text = "{\"name\": \"\xE4\xB8\xAD\"}";
    // The ten ASCII bytes up to the opening quote of the value, plus 12 - 10 = 2 bytes of the
    // three-byte character, so its last byte AD is missing.
    EXPECT_EQ(kelmo_skeleton_load_json(reinterpret_cast<const uint8_t*>(text.data()), 12), nullptr);
    EXPECT_EQ(last_error(), "JSON 不是有效的 UTF-8 编码");
    // C0 AF is an overlong two-byte form of "/", which UTF-8 forbids although the lead and
    // continuation bits look right.
    EXPECT_EQ(load("\"\xC0\xAF\""), nullptr);
    EXPECT_EQ(last_error(), "JSON 不是有效的 UTF-8 编码");

    // Valid JSON of the wrong type fails too. The column counts from 1, and the digit is the tenth
    // byte.
    EXPECT_EQ(load("{\"name\": 1}"), nullptr);
    EXPECT_EQ(last_error(), "解析 JSON 失败: invalid type: integer `1`, expected a string at line 1 column 10");
    // The explicit length 8 keeps the NUL in the string; without it the literal would end after
    // seven bytes. The parser then meets the NUL as byte 8, where it wants the colon.
    EXPECT_EQ(load(std::string("{\"name\"\0", 8)), nullptr);
    EXPECT_EQ(last_error(), "解析 JSON 失败: expected `:` at line 1 column 8");

    // Functions outside the eight that touch the last error leave it alone.
    EXPECT_EQ(kelmo_skeleton_bone_count(nullptr), 0u);
    EXPECT_EQ(last_error(), "解析 JSON 失败: expected `:` at line 1 column 8");
}

TEST(SkeletonApi, SuccessfulLoadClearsTheLastError) {
    // This load must fail first: only with a message in place does the null after the good load
    // prove that success clears it.
    EXPECT_EQ(load("[]"), nullptr);
    ASSERT_NE(kelmo_last_error(), nullptr);
    KelmoSkeleton* s = load(kSmall);
    ASSERT_NE(s, nullptr) << last_error();
    EXPECT_EQ(kelmo_last_error(), nullptr);
    kelmo_skeleton_free(s);
    // Freeing null has to return quietly, so callers can free the result of a failed load.
    kelmo_skeleton_free(nullptr);
}

TEST(SkeletonApi, CountsNamesParentsAndTextures) {
    KelmoSkeleton* s = load(kSmall);
    ASSERT_NE(s, nullptr) << last_error();
    EXPECT_EQ(kelmo_skeleton_bone_count(s), 2u);
    EXPECT_EQ(kelmo_skeleton_slot_count(s), 1u);
    EXPECT_EQ(kelmo_skeleton_animation_count(s), 2u);
    EXPECT_EQ(kelmo_skeleton_skin_count(s), 1u);
    EXPECT_EQ(kelmo_skeleton_texture_count(s), 1u);
    // The four functions share one signature, so the braced list deduces to one function pointer
    // type. The bone count with a null handle is checked in LoadFailuresSetOneMessage.
    for (auto count : {kelmo_skeleton_slot_count, kelmo_skeleton_animation_count, kelmo_skeleton_skin_count,
                       kelmo_skeleton_texture_count}) {
        EXPECT_EQ(count(nullptr), 0u);
    }

    // The kind picks the list that index runs over: 0 bones, 1 slots, 2 animations, 3 skins, 4
    // texture paths and 5 texture names.
    struct NameCase {
        uint32_t kind;
        uint32_t index;
        std::string text;
    };
    const std::vector<NameCase> names = {
        {0, 0, "root"}, {0, 1, "arm"}, {1, 0, "hand"}, {2, 0, "wave"}, {3, 0, "default"},
        {4, 0, "img/atlas.png"}, {5, 0, "atlas\xE4\xB8\xAD"},
    };
    for (const auto& c : names) {
        char buf[64];
        // After this fill the buffer holds no NUL, so the string read back below ends only where
        // the call put its terminator.
        std::memset(buf, 'x', sizeof buf);
        EXPECT_EQ(kelmo_skeleton_name(s, c.kind, c.index, buf, sizeof buf), c.text.size());
        EXPECT_EQ(std::string(buf), c.text);
        // Null with capacity 0 is the size query: it returns the length without the NUL, so a
        // caller needs one byte more than that.
        EXPECT_EQ(kelmo_skeleton_name(s, c.kind, c.index, nullptr, 0), c.text.size());
    }
    // Out of range or unknown: 0 and nothing written.
    char buf[8] = "keep";
    // Kind 6 is one past the last known kind, and bone 2 in the next call is one past the two
    // bones.
    EXPECT_EQ(kelmo_skeleton_name(s, 6, 0, buf, sizeof buf), 0u);
    EXPECT_EQ(kelmo_skeleton_name(s, 0, 2, buf, sizeof buf), 0u);
    EXPECT_EQ(kelmo_skeleton_name(nullptr, 0, 0, buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "keep");
    // An empty name returns 0 and writes just the NUL.
    EXPECT_EQ(kelmo_skeleton_name(s, 2, 1, buf, sizeof buf), 0u);
    EXPECT_STREQ(buf, "");
    // A cut copy still reports the full length, and steps back over a
    // character that would be split.
    EXPECT_EQ(kelmo_skeleton_name(s, 5, 0, buf, 8), 8u);
    EXPECT_STREQ(buf, "atlas");
    // Capacity 1 has room for the NUL alone, yet the 4 bytes of "root" are reported.
    EXPECT_EQ(kelmo_skeleton_name(s, 0, 0, buf, 1), 4u);
    EXPECT_STREQ(buf, "");

    // For kind 0 the result is the parent bone, for kind 1 the bone that carries the slot. A root,
    // a kind without parents, a bad index and a null handle all give -1, so -1 alone does not tell
    // them apart.
    EXPECT_EQ(kelmo_skeleton_parent(s, 0, 0), -1);
    EXPECT_EQ(kelmo_skeleton_parent(s, 0, 1), 0);
    EXPECT_EQ(kelmo_skeleton_parent(s, 1, 0), 1);
    EXPECT_EQ(kelmo_skeleton_parent(s, 2, 0), -1);
    EXPECT_EQ(kelmo_skeleton_parent(s, 0, 2), -1);
    EXPECT_EQ(kelmo_skeleton_parent(s, 1, 1), -1);
    EXPECT_EQ(kelmo_skeleton_parent(nullptr, 0, 0), -1);

    uint32_t id = 0, width = 0, height = 0;
    // Four bytes hold "atl" and the NUL. The call still returns true, so a cut name is not
    // reported as a failure.
    char name[4];
    EXPECT_TRUE(kelmo_skeleton_texture_info(s, 0, &id, &width, &height, name, sizeof name));
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(height, 32u);
    EXPECT_STREQ(name, "atl");
    // Every output may be null when the caller does not want it.
    EXPECT_TRUE(kelmo_skeleton_texture_info(s, 0, nullptr, nullptr, nullptr, nullptr, 0));
    // 99 differs from the real id 7, so finding it again after both failing calls shows that they
    // left the output alone.
    id = 99;
    EXPECT_FALSE(kelmo_skeleton_texture_info(s, 1, &id, &width, &height, name, sizeof name));
    EXPECT_FALSE(kelmo_skeleton_texture_info(nullptr, 0, &id, &width, &height, name, sizeof name));
    EXPECT_EQ(id, 99u);
    kelmo_skeleton_free(s);
}

TEST(SkeletonApi, SampleSkeletonLoads) {
    KelmoSkeleton* s = load(sample_text());
    ASSERT_NE(s, nullptr) << last_error();
    // A lower bound, so the sample may gain bones without breaking this test.
    EXPECT_GE(kelmo_skeleton_bone_count(s), 12u);
    EXPECT_EQ(kelmo_skeleton_parent(s, 0, 0), -1);
    kelmo_skeleton_free(s);
}

TEST(SkeletonApi, LastErrorIsPerThread) {
    // Leaves a message on this thread, which the new thread must neither see nor clear with its
    // own successful load.
    EXPECT_EQ(load("1"), nullptr);
    const std::string mine = last_error();
    std::string other_before, other_after;
    std::thread t([&] {
        const char* e = kelmo_last_error();
        other_before = e ? e : "<none>";
        KelmoSkeleton* s = load(kSmall);
        other_after = last_error();
        kelmo_skeleton_free(s);
    });
    // The join has to come before the strings are read, since the thread writes them without a
    // lock.
    t.join();
    EXPECT_EQ(other_before, "<none>");
    EXPECT_EQ(other_after, "<none>");
    EXPECT_EQ(last_error(), mine);
}

}  // namespace
