// The examples of docs/ hold: the minimal skeleton of the format reference,
// taken from the document itself, loads and draws as the document and
// rendering.md describe (y up, angles counter-clockwise, v downwards, regions
// as six unshared vertices).
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ffi_test_support.hpp"
#include "kelmo_ffi.h"

namespace {

// The fenced block after the marker line in a document, or "" when absent.
std::string block_after(const std::string& document, const std::string& marker) {
    const std::size_t at = document.find(marker);
    if (at == std::string::npos) return "";
    const std::size_t open = document.find("```", at);
    if (open == std::string::npos) return "";
    const std::size_t start = document.find('\n', open);
    const std::size_t close = document.find("\n```", start);
    if (start == std::string::npos || close == std::string::npos) return "";
    return document.substr(start + 1, close - start);
}

TEST(DocumentedExamples, MinimalSkeletonLoadsAndDrawsAsDescribed) {
    const std::string document = kelmo_test::read_file(std::string(KELMO_SOURCE_DIR) + "/docs/skeleton-format.md");
    const std::string text = block_after(document, "<!-- example: minimal skeleton -->");
    ASSERT_FALSE(text.empty()) << "docs/skeleton-format.md has no minimal skeleton";

    KelmoSkeleton* skeleton = kelmo_test::load(text);
    ASSERT_NE(skeleton, nullptr) << kelmo_test::last_error();
    EXPECT_EQ(kelmo_skeleton_bone_count(skeleton), 2u);
    EXPECT_EQ(kelmo_skeleton_animation_count(skeleton), 1u);
    char name[16] = {};
    kelmo_skeleton_name(skeleton, KELMO_NAME_ANIMATION, 0, name, sizeof name);
    EXPECT_STREQ(name, "wave");
    KelmoInstance* instance = kelmo_instance_create(skeleton);
    ASSERT_NE(instance, nullptr);

    // Setup pose: the arm's x axis points up; its region, centred 30 up the
    // arm at (0, 40), 60 long and 20 wide, is the quad from (10, 10) to
    // (-10, 70), its bottom corners (along -y of the region) taking v1.
    kelmo_instance_evaluate(instance, skeleton, 0.0f);
    kelmo_instance_build_render(instance, skeleton);
    uint32_t vertex_count = 0, index_count = 0, command_count = 0;
    const KelmoRenderVertex* v = kelmo_instance_vertices(instance, &vertex_count);
    const uint32_t* indices = kelmo_instance_indices(instance, &index_count);
    const KelmoRenderCommand* commands = kelmo_instance_commands(instance, &command_count);
    ASSERT_EQ(vertex_count, 6u);
    ASSERT_EQ(index_count, 6u);
    ASSERT_EQ(command_count, 1u);
    for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(indices[i], i);
    EXPECT_EQ(commands[0].texture_id, 1u);
    EXPECT_EQ(commands[0].blend_mode, 0u);
    EXPECT_EQ(commands[0].first_index, 0u);
    EXPECT_EQ(commands[0].index_count, 6u);
    // Triangles (P0, P1, P2) and (P0, P2, P3): corners are not shared.
    const float expected[6][4] = {{10, 10, 0, 0.5f}, {10, 70, 1, 0.5f}, {-10, 70, 1, 0},
                                  {10, 10, 0, 0.5f}, {-10, 70, 1, 0},   {-10, 10, 0, 0}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_NEAR(v[i].x, expected[i][0], 1e-4f) << "vertex " << i;
        EXPECT_NEAR(v[i].y, expected[i][1], 1e-4f) << "vertex " << i;
        EXPECT_EQ(v[i].u, expected[i][2]) << "vertex " << i;
        EXPECT_EQ(v[i].v, expected[i][3]) << "vertex " << i;
        EXPECT_EQ(v[i].a, 1.0f);
    }

    // Half a second in, "wave" has turned the arm 45 degrees further,
    // counter-clockwise: its x axis points up and to the left.
    kelmo_instance_update(instance, skeleton, 0.5f);
    float world[6] = {};
    ASSERT_TRUE(kelmo_instance_bone_world(instance, 1, world));
    EXPECT_NEAR(world[0], -std::sqrt(0.5f), 1e-5f);  // a = cos 135°
    EXPECT_NEAR(world[2], std::sqrt(0.5f), 1e-5f);   // c = sin 135°
    EXPECT_NEAR(world[4], 0.0f, 1e-5f);
    EXPECT_NEAR(world[5], 10.0f, 1e-5f);

    kelmo_instance_free(instance);
    kelmo_skeleton_free(skeleton);
}

}  // namespace
