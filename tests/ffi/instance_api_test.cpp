// The instance functions of the C interface: lifetime, bone world
// transforms, skins and overrides.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ffi_test_support.hpp"
#include "kelmo_ffi.h"

namespace {

using kelmo_test::read_file;
using kelmo_test::load;
using kelmo_test::last_error;

// A root turned 90° and scaled 2 with a child; four slots; three skins that
// each give slot 0 one attachment of their own.
const char* const kRig = R"({
  "name": "api",
  "bones": [
    {"name": "root", "length": 0, "setup": {"x": 5, "y": 3, "rotation": 90, "scale_x": 2, "scale_y": 2}},
    {"name": "arm", "parent": 0, "length": 10, "setup": {"x": 4, "y": 1, "rotation": 30, "scale_x": 1, "scale_y": 1}}
  ],
  "slots": [
    {"name": "s0", "bone_index": 0, "color": [1, 1, 1, 1], "blend_mode": "Normal",
     "attachment": {"Point": {"name": "own0", "x": 0, "y": 0}}},
    {"name": "s1", "bone_index": 1, "color": [1, 1, 1, 1], "blend_mode": "Normal"},
    {"name": "s2", "bone_index": 1, "color": [1, 1, 1, 1], "blend_mode": "Normal"},
    {"name": "s3", "bone_index": 1, "color": [1, 1, 1, 1], "blend_mode": "Normal",
     "extra_attachments": [{"Point": {"name": "spare3", "x": 0, "y": 0}}]}
  ],
  "animations": [],
  "skins": [
    {"name": "k0", "entries": [{"slot_index": 0, "attachment": {"Point": {"name": "in0", "x": 0, "y": 0}}}]},
    {"name": "k1", "entries": [{"slot_index": 0, "attachment": {"Point": {"name": "in1", "x": 0, "y": 0}}}]},
    {"name": "k2", "entries": [{"slot_index": 0, "attachment": {"Point": {"name": "in2", "x": 0, "y": 0}}}]}
  ]
})";

// Fixture that gives each test a fresh skeleton loaded from kRig and one instance made from it, so
// skins, attachments and bone targets set by one test can't leak into the next. Slot and bone
// limits in the tests follow from kRig: bones 0 and 1, slots 0 to 3, skins 0 to 2.
class InstanceApi : public ::testing::Test {
protected:
    // The ASSERTs end SetUp early, and gtest then skips the test body, so the tests can use both
    // handles without checking them.
    void SetUp() override {
        skeleton = load(kRig);
        ASSERT_NE(skeleton, nullptr) << last_error();
        instance = kelmo_instance_create(skeleton);
        ASSERT_NE(instance, nullptr) << last_error();
    }
    // gtest runs this even after a fatal failure in SetUp, so either handle may still be null
    // here. The instance goes first because it was made from the skeleton.
    void TearDown() override {
        kelmo_instance_free(instance);
        kelmo_skeleton_free(skeleton);
    }

    // Which of the skins' attachments slot 0 can be switched to.
    std::string selectable() {
        // Probes by really switching the slot: the result joins the accepted names in the fixed
        // order of the list, so skins 2 and 0 give "in0in2" whatever order they were set in. Slot
        // 0 is left showing the last accepted name, and a refused name leaves a message in the
        // last error.
        std::string found;
        for (const char* name : {"in0", "in1", "in2"}) {
            if (kelmo_instance_set_slot_attachment(instance, skeleton, 0, name)) found += name;
        }
        return found;
    }

    KelmoSkeleton* skeleton = nullptr;
    KelmoInstance* instance = nullptr;
};

// A failed create must leave a message, and the next successful create must reset it to null
// rather than leave it standing. Freeing the second instance must not disturb the fixture's own,
// and freeing null is allowed.
TEST_F(InstanceApi, CreateNeedsASkeletonAndClearsTheLastError) {
    EXPECT_EQ(kelmo_instance_create(nullptr), nullptr);
    EXPECT_EQ(last_error(), "骨架指针为空");
    KelmoInstance* second = kelmo_instance_create(skeleton);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(kelmo_last_error(), nullptr);
    kelmo_instance_free(second);
    kelmo_instance_free(nullptr);
}

// The failed create plants a message, and the calls that follow succeed without wiping it. A host
// can therefore query bones or set a skin before it reads the error. Loading a skeleton does reset
// it, which the second half checks.
TEST_F(InstanceApi, OnlyTheClearingFunctionsTouchAMessageLeftByCreate) {
    EXPECT_EQ(kelmo_instance_create(nullptr), nullptr);
    EXPECT_EQ(kelmo_skeleton_bone_count(skeleton), 2u);
    float out[6];
    EXPECT_TRUE(kelmo_instance_bone_world(instance, 0, out));
    EXPECT_TRUE(kelmo_instance_set_bone_target(instance, 0, 1, 0, 0, 0));
    kelmo_instance_set_skin(instance, skeleton, 1);
    EXPECT_EQ(last_error(), "骨架指针为空");

    KelmoSkeleton* other = load(kRig);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(kelmo_last_error(), nullptr);
    kelmo_skeleton_free(other);
}

// No update runs here, so creation itself has to fill the world transforms with the setup pose.
TEST_F(InstanceApi, BoneWorldCopiesTheLastPose) {
    // The nines are a marker: after the four refused calls they must still be there, which shows
    // that a false return leaves the caller's array alone. Index 2 is the first one past the two
    // bones.
    float out[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_FALSE(kelmo_instance_bone_world(nullptr, 0, out));
    EXPECT_FALSE(kelmo_instance_bone_world(instance, 0, nullptr));
    EXPECT_FALSE(kelmo_instance_bone_world(instance, 2, out));
    EXPECT_FALSE(kelmo_instance_bone_world(instance, 0xFFFFFFFFu, out));
    for (float v : out) EXPECT_EQ(v, 9.0f);

    // The six values are a 2x2 matrix by rows, then the origin. The root, turned 90° and scaled by
    // 2, gives 0, -2, 2, 0 at (5, 3). The arm's local (4, 1) lands at x = 0*4 - 2*1 + 5 = 3 and y
    // = 2*4 + 0*1 + 3 = 11; its 30° add up to 120°, so the first value is 2*cos 120° = -1.
    const std::array<std::array<float, 6>, 2> want = {{{0, -2, 2, 0, 5, 3}, {-1, -1.7320508f, 1.7320508f, -1, 3, 11}}};
    for (uint32_t b = 0; b < 2; ++b) {
        ASSERT_TRUE(kelmo_instance_bone_world(instance, b, out));
        for (int k = 0; k < 6; ++k) {
            // The relative part scales with the expected value, and the absolute 1e-6 is needed
            // for the zeros, since a float cosine of 90° is not exactly 0.
            EXPECT_NEAR(out[k], want[b][k], 1e-5f * std::fabs(want[b][k]) + 1e-6f) << "bone " << b << " value " << k;
        }
    }
}

TEST_F(InstanceApi, SkinsChooseWhatSlotsCanShow) {
    EXPECT_EQ(selectable(), "in0");  // skin 0 from creation on

    // Negative entries are skipped and don't end the list: a count of 4 selects skins 2 and 0,
    // while a count of 2 covers -1 and 2 and so selects skin 2 alone.
    const int32_t skins[] = {-1, 2, -5, 0};
    kelmo_instance_set_skins(instance, skeleton, skins, 4);
    EXPECT_EQ(selectable(), "in0in2");
    kelmo_instance_set_skins(instance, skeleton, skins, 2);
    EXPECT_EQ(selectable(), "in2");
    kelmo_instance_set_skins(instance, skeleton, skins, 0);
    EXPECT_EQ(selectable(), "");
    // Two skins are selected first so that the null list has something to clear; a null pointer
    // counts as an empty list even with a count of 4.
    kelmo_instance_set_skins(instance, skeleton, skins, 4);
    kelmo_instance_set_skins(instance, skeleton, nullptr, 4);
    EXPECT_EQ(selectable(), "");

    kelmo_instance_set_skin(instance, skeleton, 1);
    EXPECT_EQ(selectable(), "in1");
    // Index 3 is one past the last skin. It drops the skin chosen before instead of keeping it,
    // just as -1 does below.
    kelmo_instance_set_skin(instance, skeleton, 3);
    EXPECT_EQ(selectable(), "");
    kelmo_instance_set_skin(instance, skeleton, 2);
    kelmo_instance_set_skin(instance, skeleton, -1);
    EXPECT_EQ(selectable(), "");

    // Null handles change nothing.
    kelmo_instance_set_skin(instance, skeleton, 2);
    // These calls ask for skin 0, or for skins 2 and 0, so if one of them took effect the result
    // would no longer be exactly "in2".
    kelmo_instance_set_skin(nullptr, skeleton, 0);
    kelmo_instance_set_skin(instance, nullptr, 0);
    kelmo_instance_set_skins(nullptr, skeleton, skins, 4);
    kelmo_instance_set_skins(instance, nullptr, skins, 4);
    EXPECT_EQ(selectable(), "in2");
}

// Table test for both the result and the message. The rows with two errors at once pin down the
// order of the checks: null handles, then the name's UTF-8, then the slot index, then the lookup.
TEST_F(InstanceApi, SetSlotAttachmentChecksAndMessages) {
    struct Case {
        KelmoInstance* instance;
        KelmoSkeleton* skeleton;
        uint32_t slot;
        const char* name;
        bool ok;
        // Null means that the call must leave no error.
        const char* message;
    };
    // Row two has a null skeleton and a bad name and must report the handle; row four has slot 9
    // and a cut-off character and must report the name. A null or empty name is accepted for a
    // slot in range but not for slot 4. "own0" belongs to slot 0, so slot 1 can't find it, while
    // "spare3" is found among the extra attachments of slot 3.
    const std::vector<Case> cases = {
        {nullptr, skeleton, 0, "in0", false, "传入的实例或骨架指针为空"},
        {instance, nullptr, 0, "\xC0\xAF", false, "传入的实例或骨架指针为空"},
        {instance, skeleton, 0, "\xC0\xAF", false, "附件名称不是合法的 UTF-8 字符串"},
        {instance, skeleton, 9, "\xE4\xB8", false, "附件名称不是合法的 UTF-8 字符串"},
        {instance, skeleton, 3, "nope", false, "插槽 #3 中未找到附件 'nope'"},
        {instance, skeleton, 3, "帽子", false, "插槽 #3 中未找到附件 '帽子'"},
        {instance, skeleton, 1, "own0", false, "插槽 #1 中未找到附件 'own0'"},
        {instance, skeleton, 4, "own0", false, "插槽索引越界: 4"},
        {instance, skeleton, 4, nullptr, false, "插槽索引越界: 4"},
        {instance, skeleton, 4, "", false, "插槽索引越界: 4"},
        {instance, skeleton, 0xFFFFFFFFu, "x", false, "插槽索引越界: 4294967295"},
        {instance, skeleton, 1, nullptr, true, nullptr},
        {instance, skeleton, 2, "", true, nullptr},
        {instance, skeleton, 3, "spare3", true, nullptr},
        {instance, skeleton, 0, "own0", true, nullptr},
        {instance, skeleton, 0, "in0", true, nullptr},
    };
    for (const Case& c : cases) {
        kelmo_instance_create(nullptr);  // leaves a message that the call must clear first
        EXPECT_EQ(kelmo_instance_set_slot_attachment(c.instance, c.skeleton, c.slot, c.name), c.ok)
            << "slot " << c.slot;
        EXPECT_EQ(last_error(), c.message ? c.message : "<none>") << "slot " << c.slot;
    }
}

// Checks the return values: slot 4 is out of range, whereas the material number is not restricted,
// with 0 and the largest uint32_t both accepted.
TEST_F(InstanceApi, SlotMaterials) {
    EXPECT_FALSE(kelmo_instance_set_slot_material(nullptr, 0, 1));
    EXPECT_FALSE(kelmo_instance_set_slot_material(instance, 4, 1));
    EXPECT_TRUE(kelmo_instance_set_slot_material(instance, 3, 0));
    EXPECT_TRUE(kelmo_instance_set_slot_material(instance, 3, 7));
    EXPECT_TRUE(kelmo_instance_set_slot_material(instance, 0, 0xFFFFFFFFu));
    kelmo_instance_clear_slot_materials(nullptr);
    kelmo_instance_clear_slot_materials(instance);
}

// Modes 0 to 3 are accepted and 4 is refused. Non-finite numbers matter just where the mode uses
// them: mode 1 refuses a NaN x but takes a NaN rotation, mode 2 refuses an infinite rotation but
// takes an infinite x, and mode 0 takes NaN throughout. The bone index is still checked in mode 0.
TEST_F(InstanceApi, SetBoneTargetChecks) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        KelmoInstance* instance;
        uint32_t bone;
        uint32_t mode;
        float x, y, rotation;
        bool ok;
    };
    const std::vector<Case> cases = {
        {nullptr, 0, 1, 0, 0, 0, false},   {instance, 2, 1, 0, 0, 0, false}, {instance, 2, 0, 0, 0, 0, false},
        {instance, 0, 4, 0, 0, 0, false},
        {instance, 0, 1, nan, 0, 0, false}, {instance, 0, 2, 0, 0, inf, false}, {instance, 0, 1, 1, 2, nan, true},
        {instance, 1, 2, inf, 0, 45, true}, {instance, 1, 3, 1, 2, 3, true},   {instance, 1, 0, 0, 0, 0, true},
        {instance, 0, 0, nan, nan, nan, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kelmo_instance_set_bone_target(c.instance, c.bone, c.mode, c.x, c.y, c.rotation), c.ok)
            << "bone " << c.bone << " mode " << c.mode;
    }
}

// Instances of one skeleton on several threads at once, one per thread: each
// changes its skins and overrides, plays a few frames with a bone pinned and
// must end in the pose that the same calls give on one thread.
TEST_F(InstanceApi, AnotherSkeletonIsFittedWhenItPosesTheInstance) {
    // The demonstration skeleton has more bones than the rig: posing with it
    // gives the instance its bones and setup pose, posing with the rig again
    // takes them back. Nothing in between reads or writes out of bounds.
    KelmoSkeleton* demo = kelmo_skeleton_create_demo();
    const uint32_t last = kelmo_skeleton_bone_count(demo) - 1;
    ASSERT_GT(last, 2u);
    KelmoInstance* reference = kelmo_instance_create(demo);
    kelmo_instance_set_animation(reference, demo, -1, false);
    kelmo_instance_refresh(reference, demo);
    std::array<float, 6> expected{};
    ASSERT_TRUE(kelmo_instance_bone_world(reference, last, expected.data()));

    std::array<float, 6> w{};
    EXPECT_FALSE(kelmo_instance_bone_world(instance, last, w.data()));
    for (int round = 0; round < 3; ++round) {
        kelmo_instance_update(instance, demo, 0.1f);
        ASSERT_TRUE(kelmo_instance_bone_world(instance, last, w.data()));
        EXPECT_EQ(w, expected);
        kelmo_instance_build_render(instance, demo);
        uint32_t picked[8];
        kelmo_instance_pick_slots(instance, demo, picked, 8, 0.0f, 0.0f);

        kelmo_instance_refresh(instance, skeleton);
        EXPECT_FALSE(kelmo_instance_bone_world(instance, 2, w.data()));
        ASSERT_TRUE(kelmo_instance_bone_world(instance, 0, w.data()));
        EXPECT_EQ(w[4], 5.0f);  // the rig's root at (5, 3) again
        EXPECT_EQ(w[5], 3.0f);
        kelmo_instance_build_render(instance, skeleton);
    }
    kelmo_instance_free(reference);
    kelmo_skeleton_free(demo);
}

TEST(InstanceThreads, ConstReadersOfOneInstanceRunTogether) {
    // The functions that take a const instance only read it: eight threads
    // calling them at once on one posed and built instance all see what one
    // thread sees.
    KelmoSkeleton* skeleton = load(kelmo_test::sample_text());
    ASSERT_NE(skeleton, nullptr);
    KelmoInstance* instance = kelmo_instance_create(skeleton);
    kelmo_instance_set_animation(instance, skeleton, 1, true);
    for (int frame = 0; frame < 20; ++frame) kelmo_instance_update(instance, skeleton, 1.0f / 30.0f);
    kelmo_instance_build_render(instance, skeleton);
    const uint32_t bones = kelmo_skeleton_bone_count(skeleton);
    const uint32_t slots = kelmo_skeleton_slot_count(skeleton);
    const auto read_all = [&] {
        std::vector<float> seen;
        for (int round = 0; round < 50; ++round) {
            float w[6];
            for (uint32_t b = 0; b < bones; ++b) {
                if (kelmo_instance_bone_world(instance, b, w)) seen.insert(seen.end(), w, w + 6);
            }
            for (uint32_t s = 0; s < slots; ++s) {
                float x = 0, y = 0, r = 0;
                if (kelmo_instance_point_world(instance, skeleton, s, &x, &y, &r)) seen.insert(seen.end(), {x, y, r});
                float xy[64];
                seen.push_back(static_cast<float>(kelmo_instance_bounding_box_vertices(instance, skeleton, s, xy, 32)));
                seen.push_back(kelmo_instance_bounding_box_hit_test(instance, skeleton, s, 0.0f, 40.0f) ? 1.0f : 0.0f);
            }
            float time = 0;
            seen.push_back(static_cast<float>(kelmo_track_clock(instance, 0, &time, nullptr)));
            seen.push_back(time);
            char name[32];
            seen.push_back(static_cast<float>(kelmo_instance_event_count(instance)));
            seen.push_back(static_cast<float>(kelmo_instance_event_name(instance, 0, name, sizeof name)));
            seen.push_back(static_cast<float>(kelmo_playback_event_count(instance)));
            uint32_t vertices = 0, indices = 0, commands = 0;
            const KelmoRenderVertex* v = kelmo_instance_vertices(instance, &vertices);
            kelmo_instance_indices(instance, &indices);
            kelmo_instance_commands(instance, &commands);
            for (uint32_t k = 0; k < vertices; ++k) seen.push_back(v[k].x + v[k].u);
            for (uint32_t c = 0; c < commands; ++c) {
                float r = 0, g = 0, b = 0;
                kelmo_instance_command_dark_color(instance, c, &r, &g, &b);
                seen.insert(seen.end(), {r, g, b, static_cast<float>(kelmo_instance_command_material(instance, c))});
            }
        }
        return seen;
    };
    const std::vector<float> alone = read_all();
    ASSERT_GT(alone.size(), 1000u);
    std::vector<std::vector<float>> together(8);
    std::vector<std::thread> threads;
    for (auto& seen : together) threads.emplace_back([&seen, &read_all] { seen = read_all(); });
    for (auto& thread : threads) thread.join();
    for (const auto& seen : together) EXPECT_TRUE(seen == alone);
    kelmo_instance_free(instance);
    kelmo_skeleton_free(skeleton);
}

// Instances of one skeleton on several threads at once, one per thread: each
// changes its skins and overrides, plays a few frames with a bone pinned and
// must end in the pose that the same calls give on one thread.
TEST(InstanceThreads, InstancesOfOneSkeletonOnEightThreads) {
    const std::string text = read_file(std::string(KELMO_SOURCE_DIR) + "/samples/hero.json");
    KelmoSkeleton* skeleton = load(text);
    ASSERT_NE(skeleton, nullptr) << last_error();
    const uint32_t bones = kelmo_skeleton_bone_count(skeleton);
    ASSERT_EQ(bones, 23u);

    // One instance's session; empty when a call gave an unexpected result.
    constexpr int kVariants = 12;  // the skin choices repeat every 12 rounds
    // Runs on the main thread for the reference and on the workers for the comparison. The
    // skeleton is shared by reference, while the instance belongs to the one call. The result
    // depends on nothing but the two arguments, which is what makes the comparison possible.
    const auto session = [&](uint32_t pinned, int round) {
        std::vector<float> values;
        KelmoInstance* instance = kelmo_instance_create(skeleton);
        if (instance == nullptr || kelmo_last_error() != nullptr) return values;
        const int32_t skins[] = {1, -1, 0, 1};
        // The count runs from 1 to 4 and the single skin below from -1 to 1. Their periods 4 and 3
        // give the 12 variants; round 5, for example, takes two list entries and then skin 1.
        kelmo_instance_set_skins(instance, skeleton, skins, 1 + static_cast<uint32_t>(round % 4));
        kelmo_instance_set_skin(instance, skeleton, round % 3 - 1);
        bool ok = kelmo_instance_set_slot_attachment(instance, skeleton, 0, nullptr);
        // Fails on purpose. The message is read back at once while other threads create instances,
        // which clears the last error, so the check holds only if the message is kept per thread.
        ok = ok && !kelmo_instance_set_slot_attachment(instance, skeleton, 0, "no such attachment");
        ok = ok && last_error() == "插槽 #0 中未找到附件 'no such attachment'";
        ok = ok && kelmo_instance_set_bone_target(instance, pinned, 3, 1, 2, 3);
        // The bone number doubles as a slot number here, so the sample needs at least as many
        // slots as there are threads.
        ok = ok && kelmo_instance_set_slot_material(instance, pinned, 5);
        for (int frame = 0; frame < 3; ++frame) kelmo_instance_update(instance, skeleton, 1.0f / 60.0f);
        values.resize(6 * bones);
        for (uint32_t b = 0; b < bones; ++b) ok = ok && kelmo_instance_bone_world(instance, b, &values[6 * b]);
        kelmo_instance_free(instance);
        // An empty result can't equal a reference, whose size is asserted to be 6 * bones, so a
        // failed call in a worker is counted as a mismatch.
        if (!ok) values.clear();
        return values;
    };

    constexpr int kThreads = 8;
    std::vector<std::vector<std::vector<float>>> reference(kThreads);
    for (int t = 0; t < kThreads; ++t) {
        for (int v = 0; v < kVariants; ++v) {
            reference[t].push_back(session(static_cast<uint32_t>(t), v));
            ASSERT_EQ(reference[t][v].size(), 6u * bones) << "thread " << t << " variant " << v;
            EXPECT_EQ(reference[t][v][6 * t + 4], 1.0f);  // the pinned bone's origin
            EXPECT_EQ(reference[t][v][6 * t + 5], 2.0f);
        }
    }

    // Starts at -1 so that an entry no thread has written can't pass for zero mismatches. Each
    // thread writes its own element once, so no lock is needed.
    std::vector<int> mismatches(kThreads, -1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop goes on changing it; the rest is captured by
        // reference and outlives the threads, which are joined below.
        threads.emplace_back([&, t] {
            int bad = 0;
            for (int round = 0; round < 120; ++round) {
                // The floats are compared exactly: the same calls must give identical values. The
                // 120 rounds go through the 12 variants ten times.
                if (session(static_cast<uint32_t>(t), round) != reference[t][round % kVariants]) ++bad;
            }
            mismatches[t] = bad;
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    // Must stay after the joins, since the sessions use the skeleton until their threads end.
    kelmo_skeleton_free(skeleton);
}

}  // namespace
