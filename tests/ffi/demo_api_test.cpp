// kelmo_skeleton_create_demo: the demonstration skeleton through the C
// interface, played and rendered.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ffi_test_support.hpp"
#include "kelmo_ffi.h"

namespace {

using kelmo_test::last_error;
using kelmo_test::load;

// Checks the built-in demonstration skeleton through the C interface: its counts, names and
// metadata, the independence of two copies, and what its animations leave in the render buffers.
// Text is fetched in two calls, one for the length and one for the bytes. Playback follows a fixed
// order in each frame: update the instance, build the render data, then read events, vertices and
// bone matrices. The skeleton is passed to these calls again, so it has to outlive its instances.
std::string name_of(const KelmoSkeleton* s, uint32_t kind, uint32_t index) {
    std::string name(kelmo_skeleton_name(s, kind, index, nullptr, 0) + 1, '\0');
    kelmo_skeleton_name(s, kind, index, name.data(), name.size());
    name.pop_back();
    return name;
}

std::string meta_of(const KelmoSkeleton* s) {
    // The reported length leaves out the terminating NUL, so one byte is added for the second call
    // and removed again by pop_back.
    std::string text(kelmo_skeleton_meta_json(s, nullptr, 0) + 1, '\0');
    kelmo_skeleton_meta_json(s, text.data(), text.size());
    text.pop_back();
    return text;
}

TEST(DemoApi, CreatesTheSkeletonAndEmptiesTheLastError) {
    // A failed load comes first so that there is an error to clear; without it the null check
    // after the creation would prove nothing.
    EXPECT_EQ(load("[]"), nullptr);
    ASSERT_NE(kelmo_last_error(), nullptr);
    KelmoSkeleton* s = kelmo_skeleton_create_demo();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(kelmo_last_error(), nullptr);

    EXPECT_EQ(kelmo_skeleton_bone_count(s), 13u);
    EXPECT_EQ(kelmo_skeleton_slot_count(s), 22u);
    EXPECT_EQ(kelmo_skeleton_animation_count(s), 3u);
    EXPECT_EQ(kelmo_skeleton_skin_count(s), 2u);
    EXPECT_EQ(kelmo_skeleton_texture_count(s), 0u);
    // Index 12 is the last of 13 bones and, below, 21 the last of 22 slots, so the names also
    // confirm the end of each list.
    EXPECT_EQ(name_of(s, KELMO_NAME_BONE, 12), "剑气弧光");
    EXPECT_EQ(name_of(s, KELMO_NAME_SLOT, 21), "剑气金芒");
    EXPECT_EQ(name_of(s, KELMO_NAME_ANIMATION, 2), "流光旋舞");
    EXPECT_EQ(name_of(s, KELMO_NAME_SKIN, 0), "苍蓝光刃（默认）");
    // The root has no parent, which is reported as -1. With 1 as second argument the index counts
    // slots, and the result is the bone that carries the slot.
    EXPECT_EQ(kelmo_skeleton_parent(s, 0, 0), -1);
    EXPECT_EQ(kelmo_skeleton_parent(s, 0, 8), 7);
    EXPECT_EQ(kelmo_skeleton_parent(s, 1, 16), 11);

    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test.
    const std::string meta = meta_of(s);
    EXPECT_EQ(meta.rfind("{\"name\":\"青铜偶人 · 跃起挥斩\",\"bones\":[{\"name\":\"根骨骼\",\"parent\":null,"
                         "\"length\":32.0,\"setup\":{\"x\":0.0,\"y\":-70.0,",
                         0),
              0u);
    EXPECT_NE(meta.find("\"textures\":[],\"update_order\":[0,"), std::string::npos);
    kelmo_skeleton_free(s);
}

TEST(DemoApi, TwoCallsGiveIndependentSkeletons) {
    KelmoSkeleton* first = kelmo_skeleton_create_demo();
    KelmoSkeleton* second = kelmo_skeleton_create_demo();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    const std::string meta = meta_of(first);
    EXPECT_EQ(meta_of(second), meta);

    // An instance made from the first keeps working with it after the
    // second is gone.
    KelmoInstance* instance = kelmo_instance_create(first);
    ASSERT_NE(instance, nullptr) << last_error();
    // Freed before the first update, so anything shared between the two skeletons would be gone
    // when the instance plays.
    kelmo_skeleton_free(second);
    kelmo_instance_update(instance, first, 0.1f);
    kelmo_instance_build_render(instance, first);
    uint32_t vertices = 0;
    kelmo_instance_vertices(instance, &vertices);
    EXPECT_GT(vertices, 0u);
    // Playing must leave the skeleton itself unchanged.
    EXPECT_EQ(meta_of(first), meta);
    kelmo_instance_free(instance);
    kelmo_skeleton_free(first);
}

// What one second of an animation at 60 Hz leaves in the render buffers and
// which event keys it fired.
struct Played {
    uint32_t vertices = 0;
    uint32_t indices = 0;
    uint32_t commands = 0;
    std::vector<std::string> events;
    // Once false it stays false, so a single bad value in any frame is remembered.
    bool finite = true;
};

// Events are gathered over all 60 frames, so a key that fires twice appears twice, whereas the
// three counts describe the last frame alone.
Played play_one_second(KelmoSkeleton* s, int32_t animation) {
    Played out;
    KelmoInstance* instance = kelmo_instance_create(s);
    kelmo_instance_set_animation(instance, s, animation, true);
    for (int frame = 0; frame < 60; ++frame) {
        kelmo_instance_update(instance, s, 1.0f / 60.0f);
        kelmo_instance_build_render(instance, s);
        for (uint32_t e = 0; e < kelmo_instance_event_count(instance); ++e) {
            std::string name(kelmo_instance_event_name(instance, e, nullptr, 0) + 1, '\0');
            name.resize(kelmo_instance_event_name(instance, e, name.data(), name.size()));
            out.events.push_back(name);
        }
        uint32_t count = 0;
        const KelmoRenderVertex* v = kelmo_instance_vertices(instance, &count);
        for (uint32_t i = 0; i < count; ++i) {
            const float values[] = {v[i].x, v[i].y, v[i].u, v[i].v, v[i].r, v[i].g, v[i].b, v[i].a};
            for (const float f : values) out.finite = out.finite && std::isfinite(f);
        }
        for (uint32_t b = 0; b < 13; ++b) {
            float world[6];
            // When the call fails, finite becomes false and the loop below short-circuits, so the
            // unset matrix is never read.
            out.finite = out.finite && kelmo_instance_bone_world(instance, b, world);
            for (const float f : world) out.finite = out.finite && std::isfinite(f);
        }
    }
    kelmo_instance_vertices(instance, &out.vertices);
    kelmo_instance_indices(instance, &out.indices);
    kelmo_instance_commands(instance, &out.commands);
    kelmo_instance_free(instance);
    return out;
}

TEST(DemoApi, EachAnimationPlaysAndRendersForOneSecond) {
    KelmoSkeleton* s = kelmo_skeleton_create_demo();
    ASSERT_NE(s, nullptr);
    // Every slot shows one rectangle of 6 vertices, batched by blend mode in
    // draw order: 10 runs of Normal and Additive slots. At one second the
    // leap has faded the sword arc (slots 20 and 21, the last run) out.
    struct Expected {
        int32_t animation;
        uint32_t quads;
        uint32_t commands;
        std::vector<std::string> events;
    };
    // Without the two faded slots the first animation draws 22 - 2 = 20 rectangles, or 120
    // vertices, in 10 - 1 = 9 commands. The others keep all 22.
    const Expected cases[] = {
        {0, 20, 9, {"slash_hit"}},
        {1, 22, 10, {}},
        {2, 22, 10, {"spin_burst"}},
    };
    for (const Expected& c : cases) {
        const Played played = play_one_second(s, c.animation);
        EXPECT_TRUE(played.finite) << c.animation;
        EXPECT_EQ(played.vertices, 6 * c.quads) << c.animation;
        EXPECT_EQ(played.indices, 6 * c.quads) << c.animation;
        EXPECT_EQ(played.commands, c.commands) << c.animation;
        EXPECT_EQ(played.events, c.events) << c.animation;
    }

    // In the setup pose every slot draws, on texture 0.
    KelmoInstance* instance = kelmo_instance_create(s);
    // Index -1 selects no animation, which leaves the setup pose.
    kelmo_instance_set_animation(instance, s, -1, true);
    kelmo_instance_refresh(instance, s);
    kelmo_instance_build_render(instance, s);
    uint32_t commands = 0, vertices = 0;
    kelmo_instance_vertices(instance, &vertices);
    const KelmoRenderCommand* command = kelmo_instance_commands(instance, &commands);
    EXPECT_EQ(vertices, 6u * 22u);
    // This has to stop the test on a mismatch, because the loop uses the count to index the ten
    // entries of blends.
    ASSERT_EQ(commands, 10u);
    const uint32_t blends[] = {0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    for (uint32_t i = 0; i < commands; ++i) {
        EXPECT_EQ(command[i].texture_id, 0u);
        EXPECT_EQ(command[i].blend_mode, blends[i]) << i;
    }
    kelmo_instance_free(instance);
    kelmo_skeleton_free(s);
}

}  // namespace
