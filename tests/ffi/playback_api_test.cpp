// The playback functions of the C interface: update, evaluation and refresh,
// switching tracks, freezing a track at a sampled time, the track clock and
// the events of the last update, and queued clips taking over at the end of
// a lap at steady frame rates.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "command_test_support.hpp"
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


// ---------------------------------------------------------------------------
// Queued clips taking over at the end of a lap, at steady frame rates

namespace takeover {

// One bone; clips of 0.05, 0.3, 0.7, 1.3 and 2.9 s, each with a key "s" at
// its start and "e" at its end, and the clip queued behind them.
const char* const kLengthsRig = R"({"name":"lengths",
  "bones":[{"name":"root","length":0,"setup":[0,0,0,1,1]}],"slots":[],
  "animations":[
    {"name":"a","duration":0.05,"bone_tracks":[],"events":[[0,"s"],[0.05,"e"]]},
    {"name":"b","duration":0.3,"bone_tracks":[],"events":[[0,"s"],[0.3,"e"]]},
    {"name":"c","duration":0.7,"bone_tracks":[],"events":[[0,"s"],[0.7,"e"]]},
    {"name":"d","duration":1.3,"bone_tracks":[],"events":[[0,"s"],[1.3,"e"]]},
    {"name":"f","duration":2.9,"bone_tracks":[],"events":[[0,"s"],[2.9,"e"]]},
    {"name":"next","duration":1,"bone_tracks":[]}
  ],"skins":[],"constraints":[],"textures":[]})";
constexpr int32_t kClips = 5;
constexpr float kLongest = 2.9f;

// What one "events" reply tells of a takeover on `track`: the events of the
// entry `old` up to the "start" of another entry are appended to `seen` by
// kind ("event" followed by the key's name; its own "start" left out), and
// that "start" sets `started`.
void read_events(const std::string& json, const std::string& track, const std::string& old,
                 std::vector<std::string>& seen, bool& started) {
    const auto field = [&json](std::size_t from, const std::string& key, std::size_t& at) {
        at = json.find("\"" + key + "\":", from);
        if (at == std::string::npos) return std::string();
        at += key.size() + 3;
        const bool quoted = json[at] == '"';
        const std::size_t begin = at + (quoted ? 1 : 0);
        const std::size_t end = quoted ? json.find('"', begin) : json.find_first_of(",}", begin);
        return json.substr(begin, end - begin);
    };
    std::size_t at = 0;
    for (;;) {
        const std::string entry = field(at, "entry", at);
        if (at == std::string::npos) return;
        const std::string kind = field(at, "kind", at);
        const std::string name = kind == "event" ? field(at, "name", at) : "";
        if (field(at, "track", at) != track || started) continue;
        if (kind == "start") {
            started = entry != old;
        } else if (entry == old) {
            seen.push_back(name.empty() ? kind : kind + " " + name);
        }
    }
}

// Plays `clip` on track 1 from `phase`, queues "next" behind it with
// `delay` and updates by `dt` until "next" starts: the old entry's events
// from the queueing on, as `read_events` gives them; `started` tells whether
// "next" started within the frames of the longest clip and a second.
std::vector<std::string> take_over(KelmoSkeleton* skeleton, float dt, int32_t clip, float phase, bool looping,
                                   float delay, bool& started) {
    std::vector<std::string> seen;
    started = false;
    KelmoInstance* instance = kelmo_instance_create(skeleton);
    kelmo_instance_set_track(instance, skeleton, 1, clip, looping, 1.0f, 0.0f);
    if (phase > 0.0f) kelmo_instance_update(instance, skeleton, phase);
    const std::string queue = R"({"op":"queue","track":1,"animation":"next","looping":false,"alpha":1,"mix":0,)"
                              R"("delay":)" + std::to_string(delay) + "}";
    EXPECT_EQ(kelmo_test::run_command(instance, skeleton, queue), "null");
    const int frames = static_cast<int>((kLongest + 1.0f) / dt);
    for (int frame = 0; frame < frames && !started; ++frame) {
        kelmo_instance_update(instance, skeleton, dt);
        read_events(kelmo_test::run_command(instance, skeleton, R"(["events"])"), "1", "1", seen, started);
    }
    kelmo_instance_free(instance);
    return seen;
}

}  // namespace takeover

// A clip queued behind a playing one takes over when the countdown runs out;
// with a delay of 0 or more the countdown runs out at or after the end of
// the lap playing at the arming, so that lap ends first: its key at the end,
// "complete" and, looping, the wrap to its key at the start, whatever the
// frame rate. A negative delay cuts the lap short: "interrupt", no
// "complete".
TEST(PlaybackTakeover, QueuedClipAtTheLapEndAtSteadyFrameRates) {
    const std::string text = takeover::kLengthsRig;
    KelmoSkeleton* skeleton = kelmo_skeleton_load_json(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ASSERT_NE(skeleton, nullptr) << last_error();

    // At 90 fps the f32 sum of the frames passes the end of the 0.3 s clip a
    // frame before the countdown runs out.
    constexpr int kRates[] = {30, 60, 90, 120, 144};
    struct Tally {
        int takeovers = 0;
        int completed = 0;
    };
    Tally tallies[std::size(kRates)][2] = {};  // by rate and looping, delay 0
    for (std::size_t rate = 0; rate < std::size(kRates); ++rate) {
        for (int32_t clip = 0; clip < takeover::kClips; ++clip) {
            for (const float phase : {0.0f, 0.0013f, 0.0171f}) {
                for (const bool looping : {false, true}) {
                    for (const float delay : {0.0f, 0.1f, -0.2f}) {
                        SCOPED_TRACE(testing::Message() << kRates[rate] << " fps, clip " << clip << ", phase " << phase
                                                        << (looping ? ", looping" : "") << ", delay " << delay);
                        bool started = false;
                        const std::vector<std::string> seen = takeover::take_over(
                            skeleton, 1.0f / static_cast<float>(kRates[rate]), clip, phase, looping, delay, started);
                        ASSERT_TRUE(started);
                        const std::string shown = testing::PrintToString(seen);

                        std::vector<std::string> kinds;  // without the keys
                        for (const std::string& s : seen) {
                            if (s.rfind("event", 0) != 0) kinds.push_back(s);
                        }
                        const std::size_t completes = std::count(kinds.begin(), kinds.end(), "complete");
                        const std::vector<std::string> tail =
                            looping || delay < 0.0f ? std::vector<std::string>{"interrupt", "end", "dispose"}
                                                    : std::vector<std::string>{"end", "dispose"};
                        ASSERT_GE(kinds.size(), tail.size()) << shown;
                        EXPECT_TRUE(std::equal(tail.begin(), tail.end(), kinds.end() - tail.size())) << shown;
                        if (delay < 0.0f) {
                            EXPECT_EQ(completes, 0u) << shown;
                            continue;
                        }
                        if (delay == 0.0f) {
                            // Exactly the one lap, ended in the frame of the takeover.
                            std::vector<std::string> lap;
                            if (phase == 0.0f) lap.push_back("event s");
                            lap.insert(lap.end(), {"event e", "complete"});
                            if (looping) lap.insert(lap.end(), {"event s", "interrupt"});
                            lap.insert(lap.end(), {"end", "dispose"});
                            EXPECT_EQ(seen, lap);
                            Tally& tally = tallies[rate][looping ? 1 : 0];
                            tally.takeovers += 1;
                            tally.completed += completes > 0 ? 1 : 0;
                            continue;
                        }
                        // Later: every lap ends with its key at the end and
                        // "complete", and a looping one wraps to its key at
                        // the start.
                        EXPECT_GE(completes, 1u) << shown;
                        if (!looping) {
                            EXPECT_EQ(completes, 1u) << shown;
                        }
                        for (std::size_t i = 0; i < seen.size(); ++i) {
                            if (seen[i] != "complete") continue;
                            EXPECT_TRUE(i > 0 && seen[i - 1] == "event e") << shown;
                            if (looping) {
                                EXPECT_TRUE(i + 1 < seen.size() && seen[i + 1] == "event s") << shown;
                            }
                        }
                    }
                }
            }
        }
    }
    for (std::size_t rate = 0; rate < std::size(kRates); ++rate) {
        for (const int looping : {0, 1}) {
            const Tally& tally = tallies[rate][looping];
            EXPECT_EQ(tally.completed, tally.takeovers)
                << kRates[rate] << " fps, " << (looping ? "looping" : "not looping") << ": " << tally.completed
                << " of " << tally.takeovers << " takeovers with delay 0 complete";
        }
    }
    kelmo_skeleton_free(skeleton);
}

// Layered tracks whose queues run out in the same step both end their lap
// before switching, the second track switching in a step of zero length
// after the first.
TEST(PlaybackTakeover, QueuesRunningOutTogetherEndBothLaps) {
    const std::string text = takeover::kLengthsRig;
    KelmoSkeleton* skeleton = kelmo_skeleton_load_json(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    ASSERT_NE(skeleton, nullptr) << last_error();
    KelmoInstance* instance = kelmo_instance_create(skeleton);
    ASSERT_NE(instance, nullptr);
    // The 2.9 s clip at 144 fps from 0.0171 s: the f32 sum of the frames stands
    // short of the end when the countdowns run out.
    kelmo_instance_set_track(instance, skeleton, 1, 4, false, 1.0f, 0.0f);
    kelmo_instance_set_track(instance, skeleton, 2, 4, true, 1.0f, 0.0f);
    kelmo_instance_update(instance, skeleton, 0.0171f);
    for (const char* track : {"1", "2"}) {
        const std::string queue = std::string(R"({"op":"queue","track":)") + track +
                                  R"(,"animation":"next","looping":false,"alpha":1,"mix":0,"delay":0})";
        ASSERT_EQ(kelmo_test::run_command(instance, skeleton, queue), "null");
    }
    std::vector<std::string> first, second;
    bool first_started = false, second_started = false;
    for (int frame = 0; frame < 500 && !second_started; ++frame) {
        kelmo_instance_update(instance, skeleton, 1.0f / 144.0f);
        const std::string events = kelmo_test::run_command(instance, skeleton, R"(["events"])");
        takeover::read_events(events, "1", "1", first, first_started);
        takeover::read_events(events, "2", "2", second, second_started);
    }
    EXPECT_TRUE(first_started);
    EXPECT_TRUE(second_started);
    EXPECT_EQ(first, (std::vector<std::string>{"event e", "complete", "end", "dispose"}));
    EXPECT_EQ(second, (std::vector<std::string>{"event e", "complete", "event s", "interrupt", "end", "dispose"}));
    kelmo_instance_free(instance);
    kelmo_skeleton_free(skeleton);
}

}  // namespace
