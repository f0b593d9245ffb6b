// The playback functions of the C interface: update, evaluation and refresh,
// switching tracks, freezing a track at a sampled time, the track clock and
// the events of the last update.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "ffi_test_support.hpp"
#include "kelmo_ffi.h"

namespace {

using kelmo_test::last_error;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One bone; "spin" turns it from 0 to 90 degrees in 1 s and has two event
// keys (the first with a three-byte name), "hold" keeps it at 45 for 2 s.
const char* const kRig = R"({
  "name": "api",
  "bones": [{"name": "root", "length": 0, "setup": [0, 0, 0, 1, 1]}],
  "slots": [],
  "animations": [
    {"name": "spin", "duration": 1,
     "bone_tracks": [{"bone_index": 0, "translate": [], "rotate": [[0, 0, "Linear"], [1, 90, "Linear"]], "scale": []}],
     "events": [[0.25, "\u6b65"], [0.5, "tick"]]},
    {"name": "hold", "duration": 2,
     "bone_tracks": [{"bone_index": 0, "translate": [], "rotate": [[0, 45, "Linear"]], "scale": []}]}
  ],
  "skins": [], "constraints": [], "textures": []
})";

class PlaybackApi : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string text = kRig;
        skeleton_ = kelmo_skeleton_load_json(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        ASSERT_NE(skeleton_, nullptr) << last_error();
        instance_ = kelmo_instance_create(skeleton_);
        ASSERT_NE(instance_, nullptr);
    }
    void TearDown() override {
        kelmo_instance_free(instance_);
        kelmo_skeleton_free(skeleton_);
    }

    // The root's rotation in degrees, read back from its world transform.
    float rotation() const {
        float w[6] = {};
        EXPECT_TRUE(kelmo_instance_bone_world(instance_, 0, w));
        return std::atan2(w[2], w[0]) * 57.29578f;
    }
    float world_a() const {
        float w[6] = {};
        EXPECT_TRUE(kelmo_instance_bone_world(instance_, 0, w));
        return w[0];
    }

    struct Clock {
        int32_t animation;
        float time;
        uint32_t looping;
    };
    Clock clock(uint32_t track) const {
        Clock c{0, -7.0f, 7};
        c.animation = kelmo_track_clock(instance_, track, &c.time, &c.looping);
        return c;
    }

    KelmoSkeleton* skeleton_ = nullptr;
    KelmoInstance* instance_ = nullptr;
};

TEST_F(PlaybackApi, NullHandlesDoNothing) {
    kelmo_instance_update(nullptr, skeleton_, 1.0f);
    kelmo_instance_update(instance_, nullptr, 1.0f);
    kelmo_instance_evaluate(nullptr, skeleton_, 1.0f);
    kelmo_instance_evaluate(instance_, nullptr, 0.5f);
    kelmo_instance_refresh(nullptr, skeleton_);
    kelmo_instance_refresh(instance_, nullptr);
    kelmo_instance_set_animation(nullptr, skeleton_, 1, true);
    kelmo_instance_set_animation(instance_, nullptr, 1, true);
    kelmo_instance_set_track(nullptr, skeleton_, 0, 1, true, 1.0f, 0.0f);
    kelmo_instance_set_track(instance_, nullptr, 0, 1, true, 1.0f, 0.0f);
    const Clock c = clock(0);
    EXPECT_EQ(c.animation, 0);
    EXPECT_EQ(c.time, 0.0f);
    EXPECT_EQ(world_a(), 1.0f);

    float time = -7.0f;
    uint32_t looping = 7;
    EXPECT_EQ(kelmo_track_clock(nullptr, 0, &time, &looping), -1);
    EXPECT_EQ(time, -7.0f);
    EXPECT_EQ(looping, 7u);
    EXPECT_EQ(kelmo_track_clock(instance_, 0, nullptr, nullptr), 0);
    EXPECT_EQ(kelmo_instance_event_count(nullptr), 0u);
    char buf[8] = "xxxxxxx";
    EXPECT_EQ(kelmo_instance_event_name(nullptr, 0, buf, sizeof buf), 0u);
    EXPECT_EQ(buf[0], 'x');
    EXPECT_EQ(kelmo_playback_event_count(nullptr), 0u);
}

TEST_F(PlaybackApi, UpdateEvaluateAndRefresh) {
    kelmo_instance_update(instance_, skeleton_, 0.125f);
    EXPECT_EQ(clock(0).time, 0.125f);
    EXPECT_EQ(clock(0).looping, 1u);
    EXPECT_FLOAT_EQ(rotation(), 11.25f);

    kelmo_instance_evaluate(instance_, skeleton_, 0.75f);
    EXPECT_EQ(clock(0).time, 0.75f);
    EXPECT_FLOAT_EQ(rotation(), 67.5f);
    kelmo_instance_evaluate(instance_, skeleton_, -3.0f);
    EXPECT_EQ(clock(0).time, 0.0f);
    EXPECT_EQ(world_a(), 1.0f);

    // Setters store; the refresh shows them without moving the clocks.
    kelmo_instance_set_track(instance_, skeleton_, 1, 1, false, 1.0f, 0.0f);
    EXPECT_EQ(world_a(), 1.0f);
    kelmo_instance_refresh(instance_, skeleton_);
    EXPECT_FLOAT_EQ(rotation(), 45.0f);
    EXPECT_EQ(clock(1).time, 0.0f);
    // Neither evaluation nor refresh refills the event lists.
    EXPECT_EQ(kelmo_playback_event_count(instance_), 0u);
    kelmo_instance_update(instance_, skeleton_, 0.0f);
    EXPECT_EQ(kelmo_playback_event_count(instance_), 1u);  // the "start" of track 1
}

TEST_F(PlaybackApi, HugeStepOnALoopReturnsWithBoundedEvents) {
    // Track 0 loops "spin" (1 s, keys at 0.25 and 0.5) from time 0.
    kelmo_instance_update(instance_, skeleton_, 1e9f);
    EXPECT_EQ(clock(0).time, 0.0f);
    // Both keys on the first pass and one "complete": a lap no longer
    // shrinks a step this long, so the remaining laps are counted at once.
    EXPECT_EQ(kelmo_instance_event_count(instance_), 2u);
    EXPECT_EQ(kelmo_playback_event_count(instance_), 3u);
}

TEST_F(PlaybackApi, SetAnimationAndSetTrack) {
    kelmo_instance_set_animation(instance_, skeleton_, 1, false);
    EXPECT_EQ(clock(0).animation, 1);
    EXPECT_EQ(clock(0).looping, 0u);
    EXPECT_EQ(world_a(), 1.0f);  // no refresh
    kelmo_instance_update(instance_, skeleton_, 0.5f);
    EXPECT_FLOAT_EQ(rotation(), 45.0f);

    kelmo_instance_set_animation(instance_, skeleton_, -1, true);
    EXPECT_EQ(clock(0).animation, -1);
    kelmo_instance_set_animation(instance_, skeleton_, 0, true);
    kelmo_instance_set_animation(instance_, skeleton_, 2, true);  // past the animations: stops
    EXPECT_EQ(clock(0).animation, -1);

    // Track numbers are the host's: any uint32_t.
    kelmo_instance_set_track(instance_, skeleton_, 4000000000u, 0, true, 0.5f, 0.0f);
    EXPECT_EQ(clock(4000000000u).animation, 0);
    EXPECT_EQ(clock(4000000000u).looping, 1u);
    EXPECT_EQ(clock(3).animation, -1);
    kelmo_instance_set_track(instance_, skeleton_, 4000000000u, 1, false, 1.0f, 0.2f);
    EXPECT_EQ(clock(4000000000u).animation, 1);
    kelmo_instance_set_track(instance_, skeleton_, 4000000000u, -5, false, 1.0f, 0.0f);
    EXPECT_EQ(clock(4000000000u).animation, -1);

    kelmo_instance_update(instance_, skeleton_, 0.0f);
    // track 0: interrupt, end, dispose (hold); start, interrupt, end,
    // dispose (spin); the far track: start, then interrupt and start with
    // the crossfade, then the crossfading entry's pending end and dispose,
    // interrupt, end and dispose.
    EXPECT_EQ(kelmo_playback_event_count(instance_), 15u);
}

TEST_F(PlaybackApi, FiredEventNames) {
    kelmo_instance_update(instance_, skeleton_, 0.625f);
    ASSERT_EQ(kelmo_instance_event_count(instance_), 2u);
    EXPECT_EQ(kelmo_playback_event_count(instance_), 2u);

    struct Case {
        uint32_t index;
        size_t capacity;  // 0: null buffer
        size_t result;
        const char* text;
    };
    const Case cases[] = {
        {0, 0, 3, nullptr},   {0, 16, 3, "\xe6\xad\xa5"}, {0, 3, 0, ""}, {0, 1, 0, ""},
        {1, 16, 4, "tick"},   {1, 3, 2, "ti"},            {2, 16, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.index << " " << c.capacity);
        char buf[16];
        std::memset(buf, 'x', sizeof buf);
        const size_t n = kelmo_instance_event_name(instance_, c.index, c.capacity ? buf : nullptr, c.capacity);
        EXPECT_EQ(n, c.result);
        if (c.text) {
            EXPECT_EQ(std::string(buf), c.text);
        } else {
            EXPECT_EQ(buf[0], 'x');
        }
    }
    // A null buffer with a capacity, or a capacity of 0, gives the length.
    EXPECT_EQ(kelmo_instance_event_name(instance_, 1, nullptr, 8), 4u);

    kelmo_instance_update(instance_, skeleton_, 0.125f);
    EXPECT_EQ(kelmo_instance_event_count(instance_), 0u);
    EXPECT_EQ(kelmo_instance_event_name(instance_, 0, nullptr, 0), 0u);
}

TEST_F(PlaybackApi, SampleTrackRefusals) {
    struct Case {
        KelmoInstance* instance;
        KelmoSkeleton* skeleton;
        int32_t animation;
        float time, alpha;
        const char* message;
    };
    const Case cases[] = {
        {nullptr, skeleton_, 0, 0.0f, 1.0f, "角色实例尚未加载"},
        {instance_, nullptr, 0, 0.0f, 1.0f, "角色实例尚未加载"},
        {instance_, skeleton_, -2, 0.0f, 1.0f, "动画索引越界"},
        {instance_, skeleton_, 2, 0.0f, 1.0f, "动画索引越界"},
        {instance_, skeleton_, 2, kNaN, 1.0f, "动画索引越界"},
        {instance_, skeleton_, 1, kNaN, 1.0f, "采样时间或权重无效"},
        {instance_, skeleton_, 1, kInf, 1.0f, "采样时间或权重无效"},
        {instance_, skeleton_, 1, 0.5f, 1.5f, "采样时间或权重无效"},
        {instance_, skeleton_, 1, 0.5f, -0.25f, "采样时间或权重无效"},
        {instance_, skeleton_, 1, 0.5f, kNaN, "采样时间或权重无效"},
        {instance_, skeleton_, 1, 0.5f, -kInf, "采样时间或权重无效"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_FALSE(kelmo_instance_sample_track(c.instance, c.skeleton, 0, c.animation, c.time, c.alpha));
        EXPECT_EQ(last_error(), c.message);
        const Clock k = clock(0);
        EXPECT_EQ(k.animation, 0);
        EXPECT_EQ(k.looping, 1u);
    }
    // Success clears the message.
    EXPECT_TRUE(kelmo_instance_sample_track(instance_, skeleton_, 0, 0, 0.5f, 1.0f));
    EXPECT_EQ(last_error(), "<none>");
}

TEST_F(PlaybackApi, SampleTrackFreezesTheTrack) {
    struct Case {
        float time;
        float clock;
    };
    for (const Case c : {Case{0.5f, 0.5f}, Case{3.0f, 1.0f}, Case{-2.0f, 0.0f}, Case{-0.0f, 0.0f}}) {
        SCOPED_TRACE(c.time);
        ASSERT_TRUE(kelmo_instance_sample_track(instance_, skeleton_, 0, 0, c.time, 1.0f));
        // Posed at once, and kept across updates.
        EXPECT_FLOAT_EQ(rotation(), c.clock * 90.0f);
        kelmo_instance_update(instance_, skeleton_, 0.25f);
        const Clock k = clock(0);
        EXPECT_EQ(k.animation, 0);
        EXPECT_EQ(k.time, c.clock);
        EXPECT_EQ(k.looping, 0u);
        EXPECT_FLOAT_EQ(rotation(), c.clock * 90.0f);
        // The entry playing the animation was kept: no "start", and a
        // frozen clock fires no keys.
        EXPECT_EQ(kelmo_playback_event_count(instance_), 0u);
    }

    // Another animation is a new entry: the old one is interrupted and ends.
    ASSERT_TRUE(kelmo_instance_sample_track(instance_, skeleton_, 0, 1, 0.25f, 1.0f));
    kelmo_instance_update(instance_, skeleton_, 0.25f);
    EXPECT_EQ(kelmo_playback_event_count(instance_), 4u);
    EXPECT_EQ(clock(0).animation, 1);
    EXPECT_EQ(clock(0).time, 0.25f);

    // Alpha weighs the track over the ones below it.
    ASSERT_TRUE(kelmo_instance_sample_track(instance_, skeleton_, 5, 0, 1.0f, 0.5f));
    EXPECT_FLOAT_EQ(rotation(), 67.5f);

    // -1 stops the track, drops its queue and re-poses.
    ASSERT_TRUE(kelmo_instance_sample_track(instance_, skeleton_, 5, -1, kNaN, kNaN));
    EXPECT_EQ(clock(5).animation, -1);
    EXPECT_FLOAT_EQ(rotation(), 45.0f);
    ASSERT_TRUE(kelmo_instance_sample_track(instance_, skeleton_, 6, -1, 0.0f, 1.0f));
    EXPECT_EQ(clock(6).animation, -1);
}

}  // namespace
