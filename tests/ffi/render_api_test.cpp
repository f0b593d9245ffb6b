// The render functions of the C interface: building, the buffer getters,
// slot ranges, dark colours, materials and the highlight.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ffi_test_support.hpp"
#include "kelmo_ffi.h"

namespace {

using kelmo_test::read_file;
using kelmo_test::load;

// Three region slots on one bone at (10, 20): two sharing a batch, the third
// on another texture with its own dark colour.
const char* const kRig = R"({
  "name": "render",
  "bones": [{"name": "root", "length": 0, "setup": [10, 20, 0, 1, 1]}],
  "slots": [
    {"name": "a", "bone_index": 0, "color": [1, 1, 1, 0.5], "dark_color": [0.25, 0.5, 0.75, 1], "blend_mode": "Normal",
     "attachment": {"Region": {"name": "a", "x": 0, "y": 0, "rotation": 0, "width": 4, "height": 2,
                               "color": [1, 0.5, 0.25, 1], "texture_id": 7, "uv": [0.25, 0.5, 0.75, 1]}}},
    {"name": "b", "bone_index": 0, "color": [1, 1, 1, 1], "dark_color": [0.25, 0.5, 0.75, 1], "blend_mode": "Normal",
     "attachment": {"Region": {"name": "b", "x": 0, "y": 0, "rotation": 0, "width": 4, "height": 2,
                               "color": [1, 1, 1, 1], "texture_id": 7, "uv": [0, 0, 1, 1]}}},
    {"name": "c", "bone_index": 0, "color": [1, 1, 1, 1], "dark_color": [0, 0.125, 1, 1], "blend_mode": "Additive",
     "attachment": {"Region": {"name": "c", "x": 0, "y": 0, "rotation": 0, "width": 4, "height": 2,
                               "color": [1, 1, 1, 1], "texture_id": 8, "uv": [0, 0, 1, 1]}}}
  ],
  "animations": [],
  "skins": []
})";

// Holds one skeleton and one instance that has not been built yet. Tests change the instance's
// state, call a build, and then read the result through the getters, which show the last build
// rather than the current state. Each region contributes six vertices, so slot k of the rig starts
// at vertex 6k.
class RenderApi : public ::testing::Test {
protected:
    void SetUp() override {
        skeleton = load(kRig);
        ASSERT_NE(skeleton, nullptr) << kelmo_last_error();
        instance = kelmo_instance_create(skeleton);
        ASSERT_NE(instance, nullptr);
    }
    // Runs even when SetUp fails, in which case the handles may still be null.
    void TearDown() override {
        kelmo_instance_free(instance);
        kelmo_skeleton_free(skeleton);
    }

    // The count starts at 99 so that a getter that failed to write it could not pass for an empty
    // buffer.
    uint32_t vertex_count() const {
        uint32_t n = 99;
        kelmo_instance_vertices(instance, &n);
        return n;
    }

    KelmoSkeleton* skeleton = nullptr;
    KelmoInstance* instance = nullptr;
};

// An instance without a build and a null instance both report a count of 0, but only the null one
// is required to return a null pointer. The count is set back to 99 before each checked call, so
// every 0 is freshly written.
TEST_F(RenderApi, GettersBeforeAnyBuildAndForNull) {
    uint32_t n = 99;
    kelmo_instance_vertices(instance, &n);
    EXPECT_EQ(n, 0u);
    n = 99;
    kelmo_instance_indices(instance, &n);
    EXPECT_EQ(n, 0u);
    n = 99;
    kelmo_instance_commands(instance, &n);
    EXPECT_EQ(n, 0u);
    kelmo_instance_vertices(instance, nullptr);  // a null count is skipped

    n = 99;
    EXPECT_EQ(kelmo_instance_vertices(nullptr, &n), nullptr);
    EXPECT_EQ(n, 0u);
    n = 99;
    EXPECT_EQ(kelmo_instance_indices(nullptr, &n), nullptr);
    EXPECT_EQ(n, 0u);
    n = 99;
    EXPECT_EQ(kelmo_instance_commands(nullptr, &n), nullptr);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(kelmo_instance_commands(nullptr, nullptr), nullptr);
    float r = 5;
    EXPECT_FALSE(kelmo_instance_command_dark_color(nullptr, 0, &r, nullptr, nullptr));
    // Before a build there are no commands, so index 0 is already out of range; the call returns
    // false and leaves r at 5.
    EXPECT_FALSE(kelmo_instance_command_dark_color(instance, 0, &r, nullptr, nullptr));
    EXPECT_EQ(r, 5.0f);
    EXPECT_EQ(kelmo_instance_command_material(nullptr, 0), 0u);
    EXPECT_EQ(kelmo_instance_command_material(instance, 0), 0u);
    // With either handle null no build takes place, which the vertex count of 0 confirms.
    kelmo_instance_build_render(nullptr, skeleton);
    kelmo_instance_build_render(instance, nullptr);
    EXPECT_EQ(vertex_count(), 0u);
}

TEST_F(RenderApi, BuildFillsTheBuffers) {
    // Materials belong to slots but are read back per command, so this must be set before the
    // build to reach the command of slot 2.
    ASSERT_TRUE(kelmo_instance_set_slot_material(instance, 2, 42));
    kelmo_instance_build_render(instance, skeleton);

    uint32_t nv = 0, ni = 0, nc = 0;
    const KelmoRenderVertex* v = kelmo_instance_vertices(instance, &nv);
    const uint32_t* idx = kelmo_instance_indices(instance, &ni);
    const KelmoRenderCommand* cmd = kelmo_instance_commands(instance, &nc);
    // Three quads of two triangles each give 3 × 6 = 18 vertices. No corner is shared between
    // triangles, so there are as many indices as vertices, and they simply count up.
    ASSERT_EQ(nv, 18u);
    ASSERT_EQ(ni, 18u);
    ASSERT_EQ(nc, 2u);
    // In order x, y, u, v, r, g, b, a. The 4 × 2 region centred on (10, 20) has its lower left
    // corner at (8, 19), where v takes the larger value 1. Its alpha is slot 0.5 times region 1.
    // The byte comparison also pins the layout of the vertex struct, which hosts read directly.
    const float expected_first[8] = {8, 19, 0.25f, 1, 1, 0.5f, 0.25f, 0.5f};
    EXPECT_EQ(std::memcmp(&v[0], expected_first, sizeof expected_first), 0);
    // The quad's last vertex is the upper left corner, so v is at its smaller value 0.5.
    EXPECT_EQ((std::array<float, 4>{v[5].x, v[5].y, v[5].u, v[5].v}), (std::array<float, 4>{8, 21, 0.25f, 0.5f}));
    for (uint32_t k = 0; k < ni; ++k) EXPECT_EQ(idx[k], k);
    // Slots a and b agree in texture, blend mode and dark colour and share one command of 2 × 6
    // indices. Slot c starts the next one at index 12.
    EXPECT_EQ((std::array<uint32_t, 4>{cmd[0].texture_id, cmd[0].blend_mode, cmd[0].first_index, cmd[0].index_count}),
              (std::array<uint32_t, 4>{7, 0, 0, 12}));
    EXPECT_EQ((std::array<uint32_t, 4>{cmd[1].texture_id, cmd[1].blend_mode, cmd[1].first_index, cmd[1].index_count}),
              (std::array<uint32_t, 4>{8, 1, 12, 6}));

    float r = 0, g = 0, b = 0;
    ASSERT_TRUE(kelmo_instance_command_dark_color(instance, 0, &r, &g, &b));
    EXPECT_EQ((std::array<float, 3>{r, g, b}), (std::array<float, 3>{0.25f, 0.5f, 0.75f}));
    // A null output is skipped, so g keeps the 0.5 from the call before instead of taking the
    // 0.125 of slot c.
    ASSERT_TRUE(kelmo_instance_command_dark_color(instance, 1, &r, nullptr, &b));
    EXPECT_EQ((std::array<float, 3>{r, g, b}), (std::array<float, 3>{0.0f, 0.5f, 1.0f}));
    // Two commands exist, so index 2 is one past the end: the dark colour is refused and the
    // material reads 0, the same value as for a command with no material set.
    EXPECT_FALSE(kelmo_instance_command_dark_color(instance, 2, &r, &g, &b));
    EXPECT_EQ(kelmo_instance_command_material(instance, 0), 0u);
    EXPECT_EQ(kelmo_instance_command_material(instance, 1), 42u);
    EXPECT_EQ(kelmo_instance_command_material(instance, 2), 0u);
}

TEST_F(RenderApi, PointersStayValidUntilTheNextBuild) {
    kelmo_instance_build_render(instance, skeleton);
    uint32_t n = 0;
    const KelmoRenderVertex* before = kelmo_instance_vertices(instance, &n);
    // The bytes are copied because the pointer alone would not reveal a buffer rewritten in place.
    std::vector<KelmoRenderVertex> copy(before, before + n);
    // Calls that change what the next build shows leave this build alone.
    ASSERT_TRUE(kelmo_instance_highlight_slot(instance, 0));
    ASSERT_TRUE(kelmo_instance_set_slot_material(instance, 0, 3));
    kelmo_instance_update(instance, skeleton, 0.5f);
    kelmo_instance_set_skin(instance, skeleton, -1);
    EXPECT_EQ(kelmo_instance_vertices(instance, &n), before);
    EXPECT_EQ(std::memcmp(before, copy.data(), copy.size() * sizeof(KelmoRenderVertex)), 0);
    // Material 3 was set on slot 0 after the build, so the built command still reports 0.
    EXPECT_EQ(kelmo_instance_command_material(instance, 0), 0u);
}

// With three slots the accepted values are -1 to 2, where -1 turns the highlight off. A highlight
// dims the other slots by scaling their alpha by 0.18 and keeps their geometry: slot 0 goes from
// 0.5 to 0.09, slot 2 from 1 to 0.18, and slot 1 stays at 1.
TEST_F(RenderApi, HighlightSlot) {
    EXPECT_FALSE(kelmo_instance_highlight_slot(nullptr, 0));
    EXPECT_FALSE(kelmo_instance_highlight_slot(instance, -2));
    EXPECT_FALSE(kelmo_instance_highlight_slot(instance, 3));  // the slot count
    EXPECT_TRUE(kelmo_instance_highlight_slot(instance, -1));
    ASSERT_TRUE(kelmo_instance_highlight_slot(instance, 1));
    kelmo_instance_build_render(instance, skeleton);
    uint32_t n = 0;
    const KelmoRenderVertex* v = kelmo_instance_vertices(instance, &n);
    ASSERT_EQ(n, 18u);
    EXPECT_EQ(v[0].a, 0.5f * 0.18f);
    EXPECT_EQ(v[6].a, 1.0f);
    EXPECT_EQ(v[12].a, 0.18f);
    // A refused call keeps the highlight.
    EXPECT_FALSE(kelmo_instance_highlight_slot(instance, 3));
    kelmo_instance_build_render(instance, skeleton);
    // Fetched again after each build, since pointers from an earlier build are only good until the
    // next one.
    v = kelmo_instance_vertices(instance, &n);
    EXPECT_EQ(v[12].a, 0.18f);
    ASSERT_TRUE(kelmo_instance_highlight_slot(instance, -1));
    kelmo_instance_build_render(instance, skeleton);
    v = kelmo_instance_vertices(instance, &n);
    EXPECT_EQ(v[12].a, 1.0f);
}

// The output holds one pair per slot, first index and index count, and the capacity counts pairs.
// The call also builds the render data, so no separate build is needed.
TEST_F(RenderApi, SlotRanges) {
    // Any null pointer: no build either.
    uint32_t pairs[10];
    kelmo_instance_render_slot_ranges(instance, skeleton, nullptr, 5);
    kelmo_instance_render_slot_ranges(nullptr, skeleton, pairs, 5);
    kelmo_instance_render_slot_ranges(instance, nullptr, pairs, 5);
    EXPECT_EQ(vertex_count(), 0u);

    std::fill(std::begin(pairs), std::end(pairs), 77u);
    kelmo_instance_render_slot_ranges(instance, skeleton, pairs, 5);
    // Slots a and b get separate ranges even though they share a command. The two pairs beyond the
    // third slot are cleared to 0.
    EXPECT_EQ((std::vector<uint32_t>(pairs, pairs + 10)), (std::vector<uint32_t>{0, 6, 6, 6, 12, 6, 0, 0, 0, 0}));
    EXPECT_EQ(vertex_count(), 18u);

    std::fill(std::begin(pairs), std::end(pairs), 77u);
    // With room for two pairs the third slot is left out and nothing past the capacity is touched.
    kelmo_instance_render_slot_ranges(instance, skeleton, pairs, 2);
    EXPECT_EQ((std::vector<uint32_t>(pairs, pairs + 10)), (std::vector<uint32_t>{0, 6, 6, 6, 77, 77, 77, 77, 77, 77}));
    kelmo_instance_render_slot_ranges(instance, skeleton, pairs, 0);
    EXPECT_EQ(pairs[0], 0u);
}

// A failed create plants a message first; the later calls, two of them refused, must not replace
// or clear it.
TEST_F(RenderApi, RenderCallsLeaveTheLastErrorAlone) {
    EXPECT_EQ(kelmo_instance_create(nullptr), nullptr);
    // Copied into a string, so the comparison does not depend on how long the returned text lives.
    const std::string message = kelmo_last_error();
    kelmo_instance_build_render(instance, skeleton);
    uint32_t pairs[6];
    kelmo_instance_render_slot_ranges(instance, skeleton, pairs, 3);
    kelmo_instance_highlight_slot(instance, -5);
    kelmo_instance_command_dark_color(instance, 9, nullptr, nullptr, nullptr);
    // Checked first because comparing a std::string with a null char pointer is undefined.
    ASSERT_NE(kelmo_last_error(), nullptr);
    EXPECT_EQ(message, kelmo_last_error());
}

// The sample character, animated: every index inside the vertex buffer, the
// commands one contiguous run over the whole index buffer, every slot range
// inside it.
TEST(RenderApiSample, AnimatedFramesStayConsistent) {
    KelmoSkeleton* skeleton = load(read_file(std::string(KELMO_SOURCE_DIR) + "/samples/hero.json"));
    ASSERT_NE(skeleton, nullptr) << kelmo_last_error();
    KelmoInstance* instance = kelmo_instance_create(skeleton);
    const uint32_t slots = kelmo_skeleton_slot_count(skeleton);
    std::vector<uint32_t> pairs(2 * slots);
    for (int32_t animation = 0; animation < 2; ++animation) {
        kelmo_instance_set_animation(instance, skeleton, animation, true);
        for (int frame = 0; frame < 40; ++frame) {
            kelmo_instance_update(instance, skeleton, 1.0f / 30.0f);
            // Builds this frame and fills the ranges, so the getters below read the same build the
            // ranges describe.
            kelmo_instance_render_slot_ranges(instance, skeleton, pairs.data(), slots);
            uint32_t nv = 0, ni = 0, nc = 0;
            kelmo_instance_vertices(instance, &nv);
            const uint32_t* idx = kelmo_instance_indices(instance, &ni);
            const KelmoRenderCommand* cmd = kelmo_instance_commands(instance, &nc);
            ASSERT_GT(nc, 0u);
            ASSERT_EQ(ni % 3, 0u);
            for (uint32_t k = 0; k < ni; ++k) ASSERT_LT(idx[k], nv);
            // Running end of the commands so far. Each command must start where the previous one
            // stopped, and the last must end at ni, which rules out gaps and overlaps. For the
            // small rig above that would be 0 + 12 = 12, then 12 + 6 = 18.
            uint32_t next = 0;
            for (uint32_t c = 0; c < nc; ++c) {
                ASSERT_EQ(cmd[c].first_index, next);
                ASSERT_EQ(cmd[c].index_count % 3, 0u);
                next += cmd[c].index_count;
            }
            ASSERT_EQ(next, ni);
            for (uint32_t s = 0; s < slots; ++s) ASSERT_LE(pairs[2 * s] + pairs[2 * s + 1], ni);
        }
    }
    kelmo_instance_free(instance);
    kelmo_skeleton_free(skeleton);
}

}  // namespace
