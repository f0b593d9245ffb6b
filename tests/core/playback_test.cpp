// Tracks and playback: switching with its events and serials, posing without
// advancing, event keys at loop boundaries, the per-frame update with its
// sub-steps and clip queues, track options, and steps huge enough that a
// looping clip would wrap without end. Times chosen as sums of powers of two
// keep the f32 clocks exact, so most expectations are exact.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <limits>
#include <optional>
#include <span>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "json/loader.hpp"
#include "runtime/runtime.hpp"

namespace kelmo {
namespace {

// EXPECT_EQ can't check for this value, because NaN compares unequal to itself; a test that
// expects NaN to survive has to ask std::isnan.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Animations of the small rig.
constexpr std::size_t kLoop = 0;   // 1 s, root rotation 0 -> 90, keys "e0" at 0 and "e5" at 0.5
// The single rotate key at 0 holds 45 for the whole clip, so a root rotation of 45 shows that this
// clip sets the pose, wherever its clock stands.
constexpr std::size_t kOnce = 1;   // 1 s, root rotation 45 throughout, key "last" at 1
constexpr std::size_t kLong = 2;   // 2 s, no keys
constexpr std::size_t kEmpty = 3;  // 0 s, key "zero" at 0
constexpr std::size_t kEdges = 4;  // 1 s, keys "a" at 0 and "b" at 1

// The order of the animations array is what the index constants above refer to, so a new clip
// belongs at the end. There it would make index 5 valid, which ValidatesTheClip uses as the first
// index out of range. Clips without bone tracks leave the root at its setup rotation of 0, which
// lets tests tell them from "once" and "loop" by the pose.
const char* const kRig = R"({"name":"rig",
  "bones":[{"name":"root","length":0,"setup":[0,0,0,1,1]}],
  "slots":[],
  "animations":[
    {"name":"loop","duration":1,"bone_tracks":[{"bone_index":0,"translate":[],"rotate":[[0,0,"Linear"],[1,90,"Linear"]],"scale":[]}],
     "events":[[0,"e0"],[0.5,"e5"]]},
    {"name":"once","duration":1,"bone_tracks":[{"bone_index":0,"translate":[],"rotate":[[0,45,"Linear"]],"scale":[]}],
     "events":[[1,"last"]]},
    {"name":"long","duration":2,"bone_tracks":[]},
    {"name":"empty","duration":0,"bone_tracks":[],"events":[[0,"zero"]]},
    {"name":"edges","duration":1,"bone_tracks":[],"events":[[0,"a"],[1,"b"]]}
  ],
  "skins":[],"constraints":[],"textures":[]})";

// The check is EXPECT and not ASSERT because a fatal gtest assertion needs a function that returns
// void. After a parse error the caller gets an empty SkeletonData, with the error text already in
// the test log.
SkeletonData load(const std::string& text) {
    Result<SkeletonData> loaded = from_json_str(text);
    EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error());
    return loaded.ok() ? std::move(loaded).value() : SkeletonData{};
}

// Parsed once, on the first call, which happens inside a running test, so a parse error is
// reported against that test. The reference stays good for the rest of the run, and instances
// built from it can share it.
const SkeletonData& rig() {
    static const SkeletonData skeleton = load(kRig);
    return skeleton;
}

// Reads the sample from the directory the build passes in as KELMO_SAMPLES_DIR, in binary mode so
// that no newline is translated. The stream isn't checked: a file that can't be opened gives an
// empty text, which goes through load like any other.
const SkeletonData& hero() {
    static const SkeletonData skeleton = [] {
        std::ifstream in(std::string(KELMO_SAMPLES_DIR) + "/hero.json", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return load(text.str());
    }();
    return skeleton;
}

// An event as the tests compare it: the key's name stands for the marker.
struct Ev {
    std::string kind;
    std::size_t track = 0;
    std::uint64_t entry = 0;
    std::size_t animation = 0;
    // Compared with plain float equality, so an expected time has to be the exact f32 the clock
    // reaches. Decimal literals such as 0.8f work only where the code hands the same f32 through
    // unchanged.
    float time = 0.0f;
    // Stays empty for events without a marker. The initializer lets the expected lists stop after
    // the time.
    std::string key{};
    // Compares the fields one by one, including the entry serial, so two otherwise equal events of
    // different entries differ. An Ev whose time is NaN equals nothing, not even itself.
    friend bool operator==(const Ev&, const Ev&) = default;
    // gtest finds this overload and uses it to print both lists when a comparison fails; without
    // it the output would be raw bytes.
    friend std::ostream& operator<<(std::ostream& os, const Ev& e) {
        os << "{" << e.kind << " track " << e.track << " entry " << e.entry << " anim " << e.animation << " t "
           << e.time;
        if (!e.key.empty()) os << " key " << e.key;
        return os << "}";
    }
};

// Keeps the order of the events, since order is what most tests check. A track number narrows the
// list to that track, which is needed where track 0 still plays its creation entry and raises
// events of its own.
std::vector<Ev> brief(const std::vector<PlaybackEvent>& events, std::optional<std::size_t> track = std::nullopt) {
    std::vector<Ev> out;
    for (const PlaybackEvent& e : events) {
        if (track && e.track != *track) continue;
        out.push_back(Ev{std::string(e.kind), e.track, e.entry, e.animation, e.time, e.marker ? e.marker->name : ""});
    }
    return out;
}

std::vector<std::string> fired_names(const SkeletonInstance& instance) {
    std::vector<std::string> out;
    for (const EventKeyframe& k : instance.playback.fired_events) out.push_back(k.name);
    return out;
}

// Counts over all tracks together. Where a test means one track, the others have to be stopped or
// silent, or the count takes in their events too.
std::size_t count_kind(const std::vector<PlaybackEvent>& events, std::string_view kind) {
    std::size_t n = 0;
    for (const PlaybackEvent& e : events) n += e.kind == kind ? 1 : 0;
    return n;
}

// An instance of the rig with track 0 stopped and nothing pending, so that
// each test sees only the events it causes.
SkeletonInstance quiet_instance() {
    SkeletonInstance instance(rig());
    instance.set_animation(rig(), std::nullopt, false);
    instance.playback.state.pending.clear();
    return instance;
}

// Track 1 playing `animation` at `time`, nothing pending; serial 1.
SkeletonInstance playing(std::size_t animation, bool looping, float time = 0.0f) {
    SkeletonInstance instance = quiet_instance();
    instance.set_track(rig(), 1, animation, looping, 1.0f, 0.0f);
    if (time != 0.0f) {
        TrackOptions at;
        at.time = time;
        EXPECT_TRUE(instance.configure_track(rig(), 1, at).ok());
    }
    instance.playback.state.pending.clear();
    return instance;
}

// ---------------------------------------------------------------------------
// Switching

TEST(PlaybackSwitch, EventOrderAndSerialsOfEverySwitchPath) {
    // Each case ends with the switch under test; what earlier switches
    // raised was delivered by an update in between or dropped.
    struct Case {
        const char* name;
        std::vector<Ev> expected;  // pending after the last switch
        void (*run)(SkeletonInstance&);
    };
    const std::vector<Case> cases = {
        {"idle track: start only, serial = counter + 1",
         {{"start", 1, 42, kOnce, 0.0f}},
         [](SkeletonInstance& i) {
             i.playback.state.next_serial = 41;
             i.switch_track(rig().animations, 1, kOnce, 1.0f, 0.0f, false);
         }},
        {"playing, not completed, no crossfade",
         {{"interrupt", 1, 1, kOnce, 0.25f}, {"end", 1, 1, kOnce, 0.25f}, {"dispose", 1, 1, kOnce, 0.25f},
          {"start", 1, 2, kLong, 0.0f}},
         [](SkeletonInstance& i) {
             i.switch_track(rig().animations, 1, kOnce, 1.0f, 0.0f, false);
             i.update(rig(), 0.25f);
             i.switch_track(rig().animations, 1, kLong, 1.0f, 0.0f, false);
         }},
        {"completed, not looping: no interrupt",
         {{"end", 1, 1, kOnce, 1.0f}, {"dispose", 1, 1, kOnce, 1.0f}, {"start", 1, 2, kLong, 0.0f}},
         [](SkeletonInstance& i) {
             i.switch_track(rig().animations, 1, kOnce, 1.0f, 0.0f, false);
             i.update(rig(), 2.0f);
             i.switch_track(rig().animations, 1, kLong, 1.0f, 0.0f, false);
         }},
        {"looping entry is interrupted even at a lap's end",
         {{"interrupt", 1, 1, kLoop, 0.0f}, {"end", 1, 1, kLoop, 0.0f}, {"dispose", 1, 1, kLoop, 0.0f},
          {"start", 1, 2, kLoop, 0.0f}},
         [](SkeletonInstance& i) {
             i.switch_track(rig().animations, 1, kLoop, 1.0f, 0.0f, true);
             i.update(rig(), 1.0f);
             i.switch_track(rig().animations, 1, kLoop, 1.0f, 0.0f, true);
         }},
        {"with crossfade: end and dispose wait",
         {{"interrupt", 1, 1, kOnce, 0.25f}, {"start", 1, 2, kLong, 0.0f}},
         [](SkeletonInstance& i) {
             i.switch_track(rig().animations, 1, kOnce, 1.0f, 0.0f, false);
             i.update(rig(), 0.25f);
             i.switch_track(rig().animations, 1, kLong, 1.0f, 0.3f, false);
         }},
        {"again during the crossfade: the first replaced entry ends first",
         {{"end", 1, 1, kOnce, 0.25f}, {"dispose", 1, 1, kOnce, 0.25f}, {"interrupt", 1, 2, kLong, 0.125f},
          {"start", 1, 3, kLoop, 0.0f}},
         [](SkeletonInstance& i) {
             i.switch_track(rig().animations, 1, kOnce, 1.0f, 0.0f, false);
             i.update(rig(), 0.25f);
             i.switch_track(rig().animations, 1, kLong, 1.0f, 0.3f, false);
             i.update(rig(), 0.125f);
             i.switch_track(rig().animations, 1, kLoop, 1.0f, 0.3f, true);
         }},
        {"mix exactly 1e-4 is no crossfade",
         {{"interrupt", 1, 1, kOnce, 0.0f}, {"end", 1, 1, kOnce, 0.0f}, {"dispose", 1, 1, kOnce, 0.0f},
          {"start", 1, 2, kLong, 0.0f}},
         [](SkeletonInstance& i) {
             i.switch_track(rig().animations, 1, kOnce, 1.0f, 0.0f, false);
             i.playback.state.pending.clear();
             i.switch_track(rig().animations, 1, kLong, 1.0f, 1e-4f, false);
         }},
        {"stopping a playing track",
         {{"interrupt", 1, 1, kOnce, 0.0f}, {"end", 1, 1, kOnce, 0.0f}, {"dispose", 1, 1, kOnce, 0.0f}},
         [](SkeletonInstance& i) {
             i.switch_track(rig().animations, 1, kOnce, 1.0f, 0.0f, false);
             i.playback.state.pending.clear();
             i.switch_track(rig().animations, 1, std::nullopt, 1.0f, 0.3f, false);
         }},
        {"an index past the animations stops the track too",
         {{"interrupt", 1, 1, kOnce, 0.0f}, {"end", 1, 1, kOnce, 0.0f}, {"dispose", 1, 1, kOnce, 0.0f}},
         [](SkeletonInstance& i) {
             i.switch_track(rig().animations, 1, kOnce, 1.0f, 0.0f, false);
             i.playback.state.pending.clear();
             i.switch_track(rig().animations, 1, rig().animations.size(), 1.0f, 0.3f, false);
         }},
        {"stopping a crossfading track ends both entries",
         {{"end", 1, 1, kOnce, 0.0f}, {"dispose", 1, 1, kOnce, 0.0f}, {"interrupt", 1, 2, kLong, 0.0f},
          {"end", 1, 2, kLong, 0.0f}, {"dispose", 1, 2, kLong, 0.0f}},
         [](SkeletonInstance& i) {
             i.switch_track(rig().animations, 1, kOnce, 1.0f, 0.0f, false);
             i.switch_track(rig().animations, 1, kLong, 1.0f, 0.5f, false);
             i.playback.state.pending.clear();
             i.switch_track(rig().animations, 1, std::nullopt, 1.0f, 0.0f, false);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkeletonInstance instance = quiet_instance();  // stopping track 0 took no serial
        c.run(instance);
        EXPECT_EQ(brief(instance.playback.state.pending), c.expected);
    }
}

TEST(PlaybackSwitch, PendingEventsLeadTheNextUpdate) {
    SkeletonInstance instance = quiet_instance();
    instance.switch_track(rig().animations, 1, kOnce, 1.0f, 0.0f, false);
    instance.update(rig(), 0.25f);
    EXPECT_EQ(brief(instance.playback.state.events), (std::vector<Ev>{{"start", 1, 1, kOnce, 0.0f}}));
    instance.switch_track(rig().animations, 1, kLoop, 1.0f, 0.0f, true);
    instance.update(rig(), 0.5f);
    const std::vector<Ev> expected = {
        {"interrupt", 1, 1, kOnce, 0.25f}, {"end", 1, 1, kOnce, 0.25f}, {"dispose", 1, 1, kOnce, 0.25f},
        {"start", 1, 2, kLoop, 0.0f},      {"event", 1, 2, kLoop, 0.0f, "e0"}, {"event", 1, 2, kLoop, 0.5f, "e5"},
    };
    EXPECT_EQ(brief(instance.playback.state.events), expected);
    EXPECT_TRUE(instance.playback.state.pending.empty());
    EXPECT_EQ(fired_names(instance), (std::vector<std::string>{"e0", "e5"}));

    // The next update reports only its own events.
    instance.update(rig(), 0.25f);
    EXPECT_TRUE(instance.playback.state.events.empty());
    EXPECT_TRUE(instance.playback.fired_events.empty());
}

TEST(PlaybackSwitch, CrossfadeEndsTheReplacedEntryWhenItsTimeIsUp) {
    SkeletonInstance instance = playing(kLong, false);
    instance.switch_track(rig().animations, 1, kOnce, 1.0f, 0.3f, false);
    instance.update(rig(), 0.25f);
    EXPECT_EQ(brief(instance.playback.state.events),
              (std::vector<Ev>{{"interrupt", 1, 1, kLong, 0.0f}, {"start", 1, 2, kOnce, 0.0f}}));
    // 0.25 + 0.05 is 0.3 in f32: the crossfade is over.
    instance.update(rig(), 0.05f);
    EXPECT_EQ(instance.playback.tracks.at(1).mix_time, 0.3f);
    EXPECT_EQ(brief(instance.playback.state.events),
              (std::vector<Ev>{{"end", 1, 1, kLong, 0.0f}, {"dispose", 1, 1, kLong, 0.0f}}));
    EXPECT_FALSE(instance.playback.tracks.at(1).crossfade_from);
    EXPECT_FALSE(instance.playback.tracks.at(1).end_event);
}

TEST(PlaybackSwitch, NewEntryAndTrackZeroMirror) {
    SkeletonInstance instance(rig());
    EXPECT_EQ(instance.playback.tracks.at(0).serial, 0u);
    instance.set_track(rig(), 0, kOnce, false, 1.5f, -0.5f);
    const TrackEntry& e = instance.playback.tracks.at(0);
    EXPECT_EQ(e.serial, 1u);  // the creation entry took serial 0 without a "start"
    EXPECT_EQ(e.alpha, 1.0f);
    EXPECT_EQ(e.mix_duration, 0.0f);
    EXPECT_FALSE(e.crossfade_from);
    EXPECT_EQ(e.end, 1.0f);
    EXPECT_TRUE(e.fire_exact);
    EXPECT_EQ(instance.playback.track0_animation, kOnce);
    EXPECT_FALSE(instance.playback.track0_looping);

    instance.set_track(rig(), 0, kLong, true, kNaN, kNaN);
    EXPECT_TRUE(std::isnan(instance.playback.tracks.at(0).alpha));
    EXPECT_EQ(instance.playback.tracks.at(0).mix_duration, 0.0f);
    EXPECT_EQ(instance.playback.tracks.at(0).end, 2.0f);

    instance.set_track(rig(), 0, kLoop, true, -1.0f, 0.25f);
    const TrackEntry& faded = instance.playback.tracks.at(0);
    EXPECT_EQ(faded.alpha, 0.0f);
    EXPECT_EQ(faded.mix_duration, 0.25f);
    ASSERT_TRUE(faded.crossfade_from);
    EXPECT_EQ(faded.crossfade_from->first, kLong);
    ASSERT_TRUE(faded.end_event);
    EXPECT_EQ(faded.end_event->kind, "end");
    EXPECT_EQ(faded.end_event->entry, 2u);
}

TEST(PlaybackSwitch, SetTrackWithoutAnimationRemovesEntryAndQueue) {
    SkeletonInstance instance(rig());
    ASSERT_TRUE(instance.queue_clip(rig(), 0, QueuedClip{kOnce, 1.0f, 0.0f, 0.0f, false}).ok());
    ASSERT_TRUE(instance.queue_clip(rig(), 1, QueuedClip{kOnce, 1.0f, 0.0f, 0.5f, false}).ok());
    ASSERT_EQ(instance.queued_count(0), 1u);
    instance.set_track(rig(), 0, std::nullopt, true, 1.0f, 0.0f);
    EXPECT_FALSE(instance.playback.tracks.contains(0));
    EXPECT_EQ(instance.queued_count(0), 0u);
    EXPECT_FALSE(instance.playback.track0_animation);
    EXPECT_EQ(instance.queued_count(1), 1u);  // other tracks keep theirs

    instance.set_track(rig(), 1, std::nullopt, false, 1.0f, 0.0f);
    EXPECT_EQ(instance.queued_count(1), 0u);
}

TEST(PlaybackSwitch, TrackZeroCrossfadeTakesTheSnapshot) {
    SkeletonInstance instance(rig());
    instance.update(rig(), 0.5f);  // loop at 0.5: rotation 45
    instance.switch_track(rig().animations, 0, kLong, 1.0f, 0.2f, false);
    ASSERT_TRUE(instance.playback.mix_snapshot.valid);
    ASSERT_EQ(instance.playback.mix_snapshot.local_pose.size(), 1u);
    EXPECT_EQ(instance.playback.mix_snapshot.local_pose[0].rotation, 45.0f);

    // A crossfade on another track leaves it as it was.
    instance.pose.local_pose[0].rotation = 7.0f;
    instance.switch_track(rig().animations, 1, kOnce, 1.0f, 0.2f, false);
    instance.switch_track(rig().animations, 1, kLong, 1.0f, 0.2f, false);
    EXPECT_TRUE(instance.playback.mix_snapshot.valid);
    EXPECT_EQ(instance.playback.mix_snapshot.local_pose[0].rotation, 45.0f);

    // A track-0 switch without crossfade, or without an entry to fade from,
    // or to no animation, marks it not valid.
    instance.switch_track(rig().animations, 0, kOnce, 1.0f, 0.0f, false);
    EXPECT_FALSE(instance.playback.mix_snapshot.valid);
    SkeletonInstance fresh = quiet_instance();
    fresh.playback.mix_snapshot.valid = true;
    fresh.switch_track(rig().animations, 0, kOnce, 1.0f, 0.2f, false);
    EXPECT_FALSE(fresh.playback.mix_snapshot.valid);
    fresh.playback.mix_snapshot.valid = true;
    fresh.switch_track(rig().animations, 0, std::nullopt, 1.0f, 0.2f, false);
    EXPECT_FALSE(fresh.playback.mix_snapshot.valid);
}

// ---------------------------------------------------------------------------
// Posing without advancing

TEST(PlaybackEvaluate, PosesTrackZeroAtTheTimeGiven) {
    struct Case {
        float time;
        float entry_time;
        float rotation;
    };
    const Case cases[] = {{-1.0f, 0.0f, 0.0f}, {kNaN, 0.0f, 0.0f}, {0.5f, 0.5f, 45.0f}, {5.0f, 5.0f, 90.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        SkeletonInstance instance(rig());
        instance.evaluate_at(rig(), c.time);
        EXPECT_EQ(instance.playback.tracks.at(0).time, c.entry_time);
        EXPECT_EQ(instance.playback.track0_time, c.entry_time);
        EXPECT_EQ(instance.pose.local_pose[0].rotation, c.rotation);
        EXPECT_EQ(instance.pose.world_transforms[0].a, cos_f32(c.rotation * 0.017453292f));
    }
}

TEST(PlaybackEvaluate, CancelsTheCrossfadeAndRearmsTheQueue) {
    SkeletonInstance instance(rig());
    instance.switch_track(rig().animations, 0, kLong, 1.0f, 0.5f, false);  // from the creation entry, serial 0
    ASSERT_TRUE(instance.queue_clip(rig(), 0, QueuedClip{kOnce, 1.0f, 0.0f, 0.25f, false}).ok());
    EXPECT_EQ(instance.playback.state.queues.at(0).countdown, 2.25);
    instance.update(rig(), 0.125f);
    instance.evaluate_at(rig(), 1.5f);
    const TrackEntry& e = instance.playback.tracks.at(0);
    EXPECT_FALSE(e.crossfade_from);
    EXPECT_FALSE(e.end_event);
    EXPECT_FALSE(e.fire_exact);
    EXPECT_FALSE(instance.playback.mix_snapshot.valid);
    EXPECT_EQ(instance.playback.state.queues.at(0).countdown, 0.75);
    EXPECT_EQ(brief(instance.playback.state.pending),
              (std::vector<Ev>{{"end", 0, 0, kLoop, 0.0f}, {"dispose", 0, 0, kLoop, 0.0f}}));
    // No "complete" or key fires, and the clocks stay.
    instance.evaluate_at(rig(), 2.0f);
    EXPECT_EQ(instance.playback.state.pending.size(), 2u);
    EXPECT_FALSE(instance.playback.tracks.at(0).completed);
    EXPECT_EQ(instance.playback.state.queues.at(0).countdown, 0.25);

    // The completed flag is cleared.
    SkeletonInstance done(rig());
    done.set_animation(rig(), kOnce, false);
    done.update(rig(), 2.0f);
    ASSERT_TRUE(done.playback.tracks.at(0).completed);
    done.evaluate_at(rig(), 0.25f);
    EXPECT_FALSE(done.playback.tracks.at(0).completed);
}

TEST(PlaybackEvaluate, RefreshReposesWithoutTouchingClocksOrEvents) {
    SkeletonInstance instance(rig());
    instance.update(rig(), 0.25f);
    instance.pose.local_pose[0].rotation = 99.0f;
    instance.switch_track(rig().animations, 1, kLong, 1.0f, 0.0f, false);
    const std::vector<PlaybackEvent> pending = instance.playback.state.pending;
    instance.refresh_pose(rig());
    EXPECT_EQ(instance.pose.local_pose[0].rotation, 22.5f);
    EXPECT_EQ(instance.playback.tracks.at(0).time, 0.25f);
    EXPECT_EQ(instance.playback.tracks.at(1).time, 0.0f);
    EXPECT_EQ(instance.playback.state.pending, pending);
}

// ---------------------------------------------------------------------------
// Event keys

TEST(PlaybackMarkers, IntervalEnds) {
    TrackEntry entry;
    entry.serial = 7;
    entry.animation = kLoop;
    const KeyList<EventKeyframe>& keys = rig().animations[kLoop].events;  // 0 and 0.5
    struct Case {
        float from, to;
        bool inclusive;
        std::vector<std::string> fired;
    };
    // The lower end counts only when inclusive is set, the upper end does in each case. From 0 to
    // 0.5 gives "e5", and "e0" too when inclusive; from 0 to 0 gives "e0" only when inclusive. An
    // interval that runs backwards, 0.5 to 0.25, fires nothing, and one that reaches past the keys
    // on both sides is fine.
    const Case cases[] = {
        {0.0f, 0.5f, false, {"e5"}}, {0.0f, 0.5f, true, {"e0", "e5"}}, {0.0f, 0.0f, true, {"e0"}},
        {0.0f, 0.0f, false, {}},     {0.5f, 0.25f, true, {}},          {0.25f, 0.75f, false, {"e5"}},
        {0.5f, 1.0f, false, {}},     {-1.0f, 2.0f, false, {"e0", "e5"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " " << c.to << " " << c.inclusive);
        std::vector<PlaybackEvent> out;
        std::vector<EventKeyframe> fired;
        markers(3, entry, keys, c.inclusive, out, c.from, c.to, fired);
        std::vector<Ev> expected;
        std::vector<std::string> names;
        for (const std::string& name : c.fired) {
            // The event carries the time of the key, not the end of the interval: "e5" reports 0.5
            // even when the interval runs on to 0.75.
            expected.push_back({"event", 3, 7, kLoop, name == "e0" ? 0.0f : 0.5f, name});
        }
        for (const EventKeyframe& k : fired) names.push_back(k.name);
        EXPECT_EQ(brief(out), expected);
        EXPECT_EQ(names, c.fired);
    }
}

TEST(PlaybackMarkers, FinishAppendsEndThenDispose) {
    PlaybackEvent event;
    event.kind = "end";
    event.track = 4;
    event.entry = 9;
    event.animation = 2;
    event.time = 0.75f;
    // Starts with one default event in the list, which shows that finish appends to it and doesn't
    // clear or overwrite.
    std::vector<PlaybackEvent> out(1);
    finish(event, out);
    EXPECT_EQ(brief(out), (std::vector<Ev>{{"", 0, 0, 0, 0.0f}, {"end", 4, 9, 2, 0.75f}, {"dispose", 4, 9, 2, 0.75f}}));
}

TEST(PlaybackMarkers, LoopBoundariesAreInclusiveOnlyWhereTheyShouldBe) {
    // Keys at both ends of a 1 s loop: a new entry fires the start key, the
    // end key fires before "complete", the start key again at the wrap.
    SkeletonInstance instance = playing(kEdges, true);
    instance.playback.state.pending.clear();
    instance.update(rig(), 1.0f);
    EXPECT_EQ(brief(instance.playback.state.events),
              (std::vector<Ev>{{"event", 1, 1, kEdges, 0.0f, "a"},
                               {"event", 1, 1, kEdges, 1.0f, "b"},
                               {"complete", 1, 1, kEdges, 1.0f},
                               {"event", 1, 1, kEdges, 0.0f, "a"}}));
    EXPECT_EQ(instance.playback.tracks.at(1).time, 0.0f);
    // From the start after a wrap the start key is not fired again.
    instance.update(rig(), 0.5f);
    EXPECT_TRUE(instance.playback.state.events.empty());
    // Two laps from the middle: each key once per pass.
    instance.update(rig(), 2.0f);
    EXPECT_EQ(brief(instance.playback.state.events),
              (std::vector<Ev>{{"event", 1, 1, kEdges, 1.0f, "b"},
                               {"complete", 1, 1, kEdges, 1.0f},
                               {"event", 1, 1, kEdges, 0.0f, "a"},
                               {"event", 1, 1, kEdges, 1.0f, "b"},
                               {"complete", 1, 1, kEdges, 1.0f},
                               {"event", 1, 1, kEdges, 0.0f, "a"}}));
    EXPECT_EQ(instance.playback.tracks.at(1).time, 0.5f);
    EXPECT_EQ(fired_names(instance), (std::vector<std::string>{"b", "a", "b", "a"}));
}

TEST(PlaybackMarkers, LoopingClipWithAKeyAtZero) {
    SkeletonInstance instance = playing(kLoop, true);
    instance.update(rig(), 0.1f);
    EXPECT_EQ(brief(instance.playback.state.events), (std::vector<Ev>{{"event", 1, 1, kLoop, 0.0f, "e0"}}));
    instance.update(rig(), 1.0f);
    EXPECT_EQ(brief(instance.playback.state.events), (std::vector<Ev>{{"event", 1, 1, kLoop, 0.5f, "e5"},
                                                                      {"complete", 1, 1, kLoop, 1.0f},
                                                                      {"event", 1, 1, kLoop, 0.0f, "e0"}}));
    // 1 - (1 - 0.1) in f32.
    EXPECT_EQ(instance.playback.tracks.at(1).time, 0x1.9999ap-4f);
}

// ---------------------------------------------------------------------------
// The per-frame update

TEST(PlaybackUpdate, StepsThatCountAsZero) {
    for (const float dt : {kNaN, -1.0f, 0.0f, -kInf, kInf}) {
        SCOPED_TRACE(dt);
        SkeletonInstance instance = quiet_instance();
        instance.set_track(rig(), 1, kOnce, false, 1.0f, 0.0f);
        // An entry at its end with a clip of delay 0 behind it: countdown 0.
        TrackOptions at_end;
        at_end.time = 1.0f;
        ASSERT_TRUE(instance.configure_track(rig(), 1, at_end).ok());
        ASSERT_TRUE(instance.queue_clip(rig(), 1, QueuedClip{kLong, 1.0f, 0.0f, 0.0f, false}).ok());
        ASSERT_EQ(instance.playback.state.queues.at(1).countdown, 0.0);
        instance.pose.local_pose[0].rotation = 3.0f;

        instance.update(rig(), dt);
        EXPECT_EQ(brief(instance.playback.state.events),
                  (std::vector<Ev>{{"start", 1, 1, kOnce, 0.0f},
                                   {"interrupt", 1, 1, kOnce, 1.0f},
                                   {"end", 1, 1, kOnce, 1.0f},
                                   {"dispose", 1, 1, kOnce, 1.0f},
                                   {"start", 1, 2, kLong, 0.0f}}));
        EXPECT_EQ(instance.playback.tracks.at(1).time, 0.0f);
        EXPECT_EQ(instance.pose.local_pose[0].rotation, 0.0f);  // re-posed from setup
        EXPECT_EQ(instance.queued_count(1), 0u);
    }
}

TEST(PlaybackUpdate, NonLoopingClipCompletesOnce) {
    SkeletonInstance instance = playing(kOnce, false);
    instance.update(rig(), 0.6f);
    EXPECT_TRUE(instance.playback.state.events.empty());
    instance.update(rig(), 0.6f);
    EXPECT_EQ(brief(instance.playback.state.events),
              (std::vector<Ev>{{"event", 1, 1, kOnce, 1.0f, "last"}, {"complete", 1, 1, kOnce, 1.0f}}));
    EXPECT_TRUE(instance.playback.tracks.at(1).completed);
    EXPECT_EQ(instance.playback.tracks.at(1).time, 1.0f);
    instance.update(rig(), 0.6f);
    EXPECT_TRUE(instance.playback.state.events.empty());
    EXPECT_EQ(instance.playback.tracks.at(1).time, 1.0f);
    EXPECT_EQ(instance.pose.local_pose[0].rotation, 45.0f);  // holds its last pose
}

TEST(PlaybackUpdate, LoopingClipWrapsByLap) {
    struct Case {
        float dt;
        std::size_t completes;
        float time;
    };
    const Case cases[] = {{2.5f, 2, 0.5f}, {1.0f, 1, 0.0f}, {0.75f, 0, 0.75f}, {3.0f, 3, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dt);
        SkeletonInstance instance = playing(kLong, true);
        // A 2 s clip limited to [0.5, 1.5]: a 1 s lap starting at 0.5.
        TrackOptions range;
        range.start = 0.5f;
        range.end = 1.5f;
        ASSERT_TRUE(instance.configure_track(rig(), 1, range).ok());
        instance.update(rig(), c.dt);
        EXPECT_EQ(count_kind(instance.playback.state.events, "complete"), c.completes);
        EXPECT_EQ(instance.playback.tracks.at(1).time, 0.5f + c.time);
    }
    SkeletonInstance plain = playing(kLoop, true);
    plain.update(rig(), 2.5f);
    EXPECT_EQ(count_kind(plain.playback.state.events, "complete"), 2u);
    EXPECT_EQ(plain.playback.tracks.at(1).time, 0.5f);
}

TEST(PlaybackUpdate, EmptyRangeCompletesOnceEvenWhenLooping) {
    for (const bool looping : {false, true}) {
        SkeletonInstance instance = playing(kEmpty, looping);
        instance.update(rig(), 0.25f);
        EXPECT_EQ(brief(instance.playback.state.events),
                  (std::vector<Ev>{{"event", 1, 1, kEmpty, 0.0f, "zero"}, {"complete", 1, 1, kEmpty, 0.0f}}));
        EXPECT_TRUE(instance.playback.tracks.at(1).completed);
        instance.update(rig(), 0.25f);
        EXPECT_TRUE(instance.playback.state.events.empty());
    }
}

TEST(PlaybackUpdate, TrackZeroLoopingFollowsItsMirror) {
    SkeletonInstance instance(rig());
    instance.playback.track0_looping = false;
    instance.update(rig(), 1.5f);
    EXPECT_FALSE(instance.playback.tracks.at(0).looping);
    EXPECT_TRUE(instance.playback.tracks.at(0).completed);
    EXPECT_EQ(instance.playback.track0_time, 1.0f);
    EXPECT_EQ(instance.playback.track0_animation, kLoop);
}

TEST(PlaybackUpdate, CrossfadeProgressAndTheSourceClock) {
    SkeletonInstance instance = playing(kLong, true, 1.5f);
    instance.switch_track(rig().animations, 1, kOnce, 1.0f, 0.75f, false);
    instance.update(rig(), 0.25f);
    const TrackEntry& e = instance.playback.tracks.at(1);
    ASSERT_TRUE(e.crossfade_from);
    EXPECT_EQ(e.crossfade_from->second, 1.75f);
    EXPECT_EQ(e.mix_time, 0.25f);
    // The source clock wraps by its own duration and ignores the speed.
    TrackOptions paused;
    paused.speed = 0.0f;
    ASSERT_TRUE(instance.configure_track(rig(), 1, paused).ok());
    instance.update(rig(), 0.375f);
    EXPECT_EQ(instance.playback.tracks.at(1).crossfade_from->second, 0.125f);
    EXPECT_EQ(instance.playback.tracks.at(1).time, 0.25f);
    EXPECT_TRUE(instance.playback.state.events.empty());
    // A paused track still finishes its crossfade.
    instance.update(rig(), 0.125f);
    EXPECT_FALSE(instance.playback.tracks.at(1).crossfade_from);
    EXPECT_EQ(brief(instance.playback.state.events),
              (std::vector<Ev>{{"end", 1, 1, kLong, 1.5f}, {"dispose", 1, 1, kLong, 1.5f}}));
}

TEST(PlaybackUpdate, PosesAfterEachUpdate) {
    SkeletonInstance instance = playing(kLoop, true);
    instance.update(rig(), 0.25f);
    EXPECT_EQ(instance.pose.local_pose[0].rotation, 22.5f);
    EXPECT_EQ(instance.pose.world_transforms[0].c, sin_f32(22.5f * 0.017453292f));
    instance.controls.physics.translation = Vec2{1, 1};
    instance.update(rig(), 1e-5f);
    EXPECT_EQ(instance.controls.physics.translation, (Vec2{1, 1}));
    instance.update(rig(), 2e-5f);
    EXPECT_EQ(instance.controls.physics.translation, (Vec2{0, 0}));
}

// ---------------------------------------------------------------------------
// Clip queues

TEST(PlaybackQueue, QueuedClipStartsWhenTheCountdownRunsOut) {
    // A non-looping 1 s clip at 0.3 with a clip of delay 0.2 and mix 0.1.
    SkeletonInstance instance = playing(kOnce, false, 0.3f);
    ASSERT_TRUE(instance.queue_clip(rig(), 1, QueuedClip{kLong, 1.0f, 0.1f, 0.2f, false}).ok());
    const double countdown = instance.playback.state.queues.at(1).countdown;
    EXPECT_EQ(countdown, static_cast<double>(1.0f - 0.3f) + static_cast<double>(0.2f));
    EXPECT_NEAR(countdown, 0.9, 1e-7);

    instance.update(rig(), 1.2f);
    EXPECT_EQ(brief(instance.playback.state.events),
              (std::vector<Ev>{{"event", 1, 1, kOnce, 1.0f, "last"},
                               {"complete", 1, 1, kOnce, 1.0f},
                               {"start", 1, 2, kLong, 0.0f},
                               {"end", 1, 1, kOnce, 1.0f},
                               {"dispose", 1, 1, kOnce, 1.0f}}));
    EXPECT_FLOAT_EQ(instance.playback.tracks.at(1).time, 0.3f);
    EXPECT_EQ(instance.playback.tracks.at(1).time, static_cast<float>(static_cast<double>(1.2f) - countdown));
    EXPECT_FALSE(instance.playback.state.queues.contains(1));
}

TEST(PlaybackQueue, IdleTrackStartsAtOnceOrAfterTheDelay) {
    SkeletonInstance instance = quiet_instance();
    ASSERT_TRUE(instance.queue_clip(rig(), 2, QueuedClip{kLong, 0.5f, 0.0f, 0.0f, true}).ok());
    EXPECT_EQ(brief(instance.playback.state.pending), (std::vector<Ev>{{"start", 2, 1, kLong, 0.0f}}));
    EXPECT_FALSE(instance.playback.state.queues.contains(2));
    EXPECT_EQ(instance.playback.tracks.at(2).alpha, 0.5f);
    instance.update(rig(), 0.0f);
    EXPECT_EQ(brief(instance.playback.state.events), (std::vector<Ev>{{"start", 2, 1, kLong, 0.0f}}));

    ASSERT_TRUE(instance.queue_clip(rig(), 3, QueuedClip{kOnce, 1.0f, 0.0f, 0.5f, false}).ok());
    EXPECT_EQ(instance.playback.state.queues.at(3).countdown, 0.5);
    instance.update(rig(), 0.25f);
    EXPECT_FALSE(instance.playback.tracks.contains(3));
    instance.update(rig(), 0.375f);
    EXPECT_EQ(brief(instance.playback.state.events), (std::vector<Ev>{{"start", 3, 2, kOnce, 0.0f}}));
    EXPECT_EQ(instance.playback.tracks.at(3).time, 0.125f);
    EXPECT_EQ(instance.playback.tracks.at(2).time, 0.625f);
}

TEST(PlaybackQueue, LaterClipsCountFromTheFrontAndTracksStayApart) {
    SkeletonInstance instance = playing(kOnce, false);
    // Track numbers are host-given: far apart and above 32 bits of the index.
    const std::size_t far = 4000000000u;
    ASSERT_TRUE(instance.queue_clip(rig(), 1, QueuedClip{kLong, 1.0f, 0.0f, 0.25f, false}).ok());
    ASSERT_TRUE(instance.queue_clip(rig(), 1, QueuedClip{kOnce, 1.0f, 0.0f, 0.5f, true}).ok());
    ASSERT_TRUE(instance.queue_clip(rig(), far, QueuedClip{kOnce, 1.0f, 0.0f, 0.75f, false}).ok());
    EXPECT_EQ(instance.playback.state.queues.at(1).countdown, 1.25);
    EXPECT_EQ(instance.queued_clips(1),
              (std::vector<QueuedClip>{{kLong, 1.0f, 0.0f, 0.25f, false}, {kOnce, 1.0f, 0.0f, 0.5f, true}}));
    EXPECT_EQ(instance.queued_count(far), 1u);
    EXPECT_TRUE(instance.queued_clips(7).empty());

    // One update of 4 s: track 1 switches at 1.25 and again 2.5 s later,
    // the far track at 0.75; each split is its own sub-step.
    instance.update(rig(), 4.0f);
    std::vector<Ev> starts;
    for (const Ev& e : brief(instance.playback.state.events)) {
        if (e.kind == "start") starts.push_back(e);
    }
    EXPECT_EQ(starts, (std::vector<Ev>{{"start", far, 2, kOnce, 0.0f},
                                       {"start", 1, 3, kLong, 0.0f},
                                       {"start", 1, 4, kOnce, 0.0f}}));
    EXPECT_EQ(instance.playback.tracks.at(1).time, 0.25f);
    EXPECT_TRUE(instance.playback.tracks.at(1).looping);
    EXPECT_TRUE(instance.playback.tracks.at(far).completed);
    EXPECT_TRUE(instance.playback.state.queues.empty());

    instance.clear_queue(1);  // nothing to clear is fine
    ASSERT_TRUE(instance.queue_clip(rig(), 1, QueuedClip{kLong, 1.0f, 0.0f, 5.0f, false}).ok());
    instance.clear_queue(1);
    EXPECT_EQ(instance.queued_count(1), 0u);
}

TEST(PlaybackQueue, CountdownRunsInTrackTime) {
    SkeletonInstance instance = playing(kLong, false);
    TrackOptions fast;
    fast.speed = 2.0f;
    ASSERT_TRUE(instance.configure_track(rig(), 1, fast).ok());
    ASSERT_TRUE(instance.queue_clip(rig(), 1, QueuedClip{kOnce, 1.0f, 0.0f, -1.0f, false}).ok());
    EXPECT_EQ(instance.playback.state.queues.at(1).countdown, 1.0);
    instance.update(rig(), 0.375f);
    EXPECT_EQ(instance.playback.state.queues.at(1).countdown, 0.25);
    instance.update(rig(), 0.25f);
    EXPECT_EQ(brief(instance.playback.state.events),
              (std::vector<Ev>{{"interrupt", 1, 1, kLong, 1.0f},
                               {"end", 1, 1, kLong, 1.0f},
                               {"dispose", 1, 1, kLong, 1.0f},
                               {"start", 1, 2, kOnce, 0.0f}}));
    EXPECT_EQ(instance.playback.tracks.at(1).time, 0.125f);  // the new entry runs at speed 1

    // A paused track never fires its queue.
    SkeletonInstance paused = playing(kLong, false);
    TrackOptions stop;
    stop.speed = 0.0f;
    ASSERT_TRUE(paused.configure_track(rig(), 1, stop).ok());
    ASSERT_TRUE(paused.queue_clip(rig(), 1, QueuedClip{kOnce, 1.0f, 0.0f, 0.0f, false}).ok());
    paused.update(rig(), 100.0f);
    EXPECT_EQ(paused.playback.tracks.at(1).animation, kLong);
    EXPECT_EQ(paused.playback.state.queues.at(1).countdown, 2.0);
}

TEST(PlaybackQueue, EventOrderAcrossTracksAndSubSteps) {
    SkeletonInstance instance = quiet_instance();
    TrackOptions at;
    // Track 1 crossfades from "long" into "once", which stands 0.25 s
    // before its end with a 0.25 s crossfade.
    instance.set_track(rig(), 1, kLong, false, 1.0f, 0.0f);  // serial 1
    instance.switch_track(rig().animations, 1, kOnce, 1.0f, 0.25f, false);  // serial 2
    at.time = 0.75f;
    ASSERT_TRUE(instance.configure_track(rig(), 1, at).ok());
    // Track 2 loops, 0.125 s before its key at 0.5.
    instance.set_track(rig(), 2, kLoop, true, 1.0f, 0.0f);  // serial 3
    at.time = 0.375f;
    ASSERT_TRUE(instance.configure_track(rig(), 2, at).ok());
    // Track 3 switches to its queued clip 0.125 s into the update.
    instance.set_track(rig(), 3, kLong, false, 1.0f, 0.0f);  // serial 4
    ASSERT_TRUE(instance.queue_clip(rig(), 3, QueuedClip{kEdges, 1.0f, 0.0f, -1.875f, false}).ok());
    ASSERT_EQ(instance.playback.state.queues.at(3).countdown, 0.125);
    // Track 5 stands at its end with a clip of delay 0: a sub-step of 0
    // switches it before any clock moves.
    instance.set_track(rig(), 5, kLong, false, 1.0f, 0.0f);  // serial 5
    at.time = 2.0f;
    ASSERT_TRUE(instance.configure_track(rig(), 5, at).ok());
    ASSERT_TRUE(instance.queue_clip(rig(), 5, QueuedClip{kOnce, 1.0f, 0.0f, 0.0f, false}).ok());
    instance.playback.state.pending.clear();
    instance.switch_track(rig().animations, 4, kLong, 1.0f, 0.0f, false);  // serial 6, pending

    instance.update(rig(), 0.25f);
    EXPECT_EQ(brief(instance.playback.state.events),
              (std::vector<Ev>{
                  {"start", 4, 6, kLong, 0.0f},
                  // Sub-step of 0: track 5's switch.
                  {"interrupt", 5, 5, kLong, 2.0f},
                  {"end", 5, 5, kLong, 2.0f},
                  {"dispose", 5, 5, kLong, 2.0f},
                  {"start", 5, 7, kOnce, 0.0f},
                  // 0.125 s: track 2's key, then track 3's switch.
                  {"event", 2, 3, kLoop, 0.5f, "e5"},
                  {"interrupt", 3, 4, kLong, 0.125f},
                  {"end", 3, 4, kLong, 0.125f},
                  {"dispose", 3, 4, kLong, 0.125f},
                  {"start", 3, 8, kEdges, 0.0f},
                  // 0.125 s: track 1's key, "complete" and finished
                  // crossfade, then the new entry of track 3.
                  {"event", 1, 2, kOnce, 1.0f, "last"},
                  {"complete", 1, 2, kOnce, 1.0f},
                  {"end", 1, 1, kLong, 0.0f},
                  {"dispose", 1, 1, kLong, 0.0f},
                  {"event", 3, 8, kEdges, 0.0f, "a"},
              }));
    EXPECT_EQ(instance.playback.tracks.at(3).time, 0.125f);
    EXPECT_EQ(instance.playback.tracks.at(5).time, 0.25f);
    EXPECT_EQ(instance.playback.tracks.at(2).time, 0.625f);
    EXPECT_TRUE(instance.playback.state.queues.empty());
}

TEST(PlaybackQueue, ValidatesTheClip) {
    struct Case {
        QueuedClip clip;
        bool ok;
    };
    const Case cases[] = {
        {{kOnce, 1.0f, -0.0f, 0.0f, false}, true},
        {{kOnce, 0.0f, 0.0f, -3.0f, false}, true},
        {{kOnce, 1.0f, -0.1f, 0.0f, false}, false},
        {{kOnce, 1.0f, kInf, 0.0f, false}, false},
        {{kOnce, 1.0f, kNaN, 0.0f, false}, false},
        {{kOnce, 1.0f, 0.0f, kNaN, false}, false},
        {{kOnce, 1.0f, 0.0f, kInf, false}, false},
        {{kOnce, 1.0001f, 0.0f, 0.0f, false}, false},
        {{kOnce, -0.0001f, 0.0f, 0.0f, false}, false},
        {{kOnce, kNaN, 0.0f, 0.0f, false}, false},
        {{5, 1.0f, 0.0f, 0.0f, false}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.clip.animation << " " << c.clip.alpha << " " << c.clip.mix << " "
                                        << c.clip.delay);
        SkeletonInstance instance = playing(kLong, false);
        const Status status = instance.queue_clip(rig(), 1, c.clip);
        EXPECT_EQ(status.ok(), c.ok);
        if (!c.ok) {
            EXPECT_EQ(status.error(), "队列动作或混合参数无效");
            EXPECT_TRUE(instance.playback.state.queues.empty());
            EXPECT_TRUE(instance.playback.state.pending.empty());
        }
    }
}

// ---------------------------------------------------------------------------
// Track options

TEST(PlaybackOptions, ChangesThePlayingEntry) {
    SkeletonInstance instance = playing(kOnce, false);
    instance.update(rig(), 2.0f);
    ASSERT_TRUE(instance.playback.tracks.at(1).completed);
    ASSERT_TRUE(instance.queue_clip(rig(), 1, QueuedClip{kLong, 1.0f, 0.0f, 0.25f, false}).ok());
    ASSERT_EQ(instance.playback.state.queues.at(1).countdown, 0.25);

    TrackOptions speed;
    speed.speed = 2.0f;
    ASSERT_TRUE(instance.configure_track(rig(), 1, speed).ok());
    EXPECT_EQ(instance.playback.tracks.at(1).time, 1.0f);
    EXPECT_TRUE(instance.playback.tracks.at(1).completed);
    EXPECT_EQ(instance.playback.state.queues.at(1).countdown, 0.25);

    TrackOptions time;
    time.time = 0.5f;
    time.looping = true;
    time.alpha = 0.25f;
    ASSERT_TRUE(instance.configure_track(rig(), 1, time).ok());
    const TrackEntry& e = instance.playback.tracks.at(1);
    EXPECT_EQ(e.time, 0.5f);
    EXPECT_FALSE(e.completed);
    EXPECT_FALSE(e.fire_exact);
    EXPECT_TRUE(e.looping);
    EXPECT_EQ(e.alpha, 0.25f);
    EXPECT_EQ(e.speed, 2.0f);
    EXPECT_EQ(instance.playback.state.queues.at(1).countdown, 0.75);

    // A new range clamps the clock into it; track 0 mirrors its entry and
    // the pose is refreshed at once.
    SkeletonInstance zero(rig());
    zero.update(rig(), 0.75f);
    TrackOptions range;
    range.start = 0.125f;
    range.end = 0.5f;
    range.looping = false;
    ASSERT_TRUE(zero.configure_track(rig(), 0, range).ok());
    EXPECT_EQ(zero.playback.tracks.at(0).time, 0.5f);
    EXPECT_EQ(zero.playback.track0_time, 0.5f);
    EXPECT_FALSE(zero.playback.track0_looping);
    EXPECT_EQ(zero.pose.local_pose[0].rotation, 45.0f);
}

TEST(PlaybackOptions, RefusesBadValuesAndChangesNothing) {
    struct Case {
        TrackOptions options;
        const char* message;
    };
    const auto opts = [](std::optional<float> speed, std::optional<float> alpha, std::optional<float> start,
                         std::optional<float> end, std::optional<float> time) {
        TrackOptions o;
        o.speed = speed;
        o.alpha = alpha;
        o.start = start;
        o.end = end;
        o.time = time;
        o.looping = true;
        return o;
    };
    const char* const bad = "轨道范围、时间、速度或权重无效";
    const Case cases[] = {
        {opts({}, {}, 0.5f, 0.4f, {}), bad},   {opts({}, {}, {}, 1.5f, {}), bad},
        {opts({}, {}, -0.25f, {}, {}), bad},   {opts({}, {}, kNaN, {}, {}), bad},
        {opts({}, {}, {}, kInf, {}), bad},     {opts(-1.0f, {}, {}, {}, {}), bad},
        {opts(kInf, {}, {}, {}, {}), bad},     {opts(kNaN, {}, {}, {}, {}), bad},
        {opts({}, 1.5f, {}, {}, {}), bad},     {opts({}, kNaN, {}, {}, {}), bad},
        {opts({}, {}, 0.25f, 0.5f, 0.75f), bad}, {opts({}, {}, {}, {}, -0.0625f), bad},
        {opts({}, {}, {}, {}, kNaN), bad},
    };
    for (const Case& c : cases) {
        SkeletonInstance instance = playing(kOnce, false, 0.25f);
        const TrackEntry before = instance.playback.tracks.at(1);
        const Status status = instance.configure_track(rig(), 1, c.options);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), c.message);
        EXPECT_EQ(instance.playback.tracks.at(1), before);
    }
    SkeletonInstance instance = quiet_instance();
    const Status empty = instance.configure_track(rig(), 1, TrackOptions{});
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error(), "轨道没有正在播放的动作");

    // -0 speed and an empty range at the end of the animation are accepted.
    SkeletonInstance edge = playing(kOnce, false);
    EXPECT_TRUE(edge.configure_track(rig(), 1, opts(-0.0f, 0.0f, 1.0f, 1.0f, 1.0f)).ok());
}

// ---------------------------------------------------------------------------
// Huge steps on looping entries

TEST(PlaybackHugeSteps, ReturnPromptlyWithBoundedEvents) {
    struct Case {
        const char* name;
        float start, end, speed, dt;
        float time;            // where the clock lands
        std::size_t complete;  // laps reported
    };
    const float one_ulp = std::nextafter(1.0f, 2.0f);
    // A delta that one lap no longer shrinks is counted at once, after the
    // first wrap; otherwise the loop runs lap by lap up to the bound.
    const Case cases[] = {
        {"1e9 s on a 1 s loop", 0.0f, 1.0f, 1.0f, 1e9f, 0.0f, 1},
        {"100.25 s on a 1 s loop lands as the loop would", 0.0f, 1.0f, 1.0f, 100.25f, 0.25f, 100},
        {"speed near the f32 maximum", 0.0f, 1.0f, 3e38f, 1.0f / 60.0f, 0.0f, 1},
        {"speed times step beyond the f32 range", 0.0f, 1.0f, std::numeric_limits<float>::max(), 2.0f, 0.0f, 1},
        // 1/60 in f32 is 0x888889 * 2^-29, which is 9 * 2^-29 modulo a span
        // of 2^-23; 1 + 9 * 2^-29 rounds back to 1.
        {"a span one ulp wide", 1.0f, one_ulp, 1.0f, 1.0f / 60.0f, 1.0f, playback::kMaxWraps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SkeletonInstance instance = playing(kLong, true);
        TrackOptions options;
        options.start = c.start;
        options.end = c.end;
        options.speed = c.speed;
        ASSERT_TRUE(instance.configure_track(rig(), 1, options).ok());
        instance.update(rig(), c.dt);
        EXPECT_EQ(instance.playback.tracks.at(1).time, c.time);
        EXPECT_EQ(count_kind(instance.playback.state.events, "complete"), c.complete);
        EXPECT_FALSE(instance.playback.tracks.at(1).completed);
    }
}

TEST(PlaybackHugeSteps, EventKeysFireAtMostOncePerReportedLap) {
    SkeletonInstance instance = playing(kEdges, true);
    instance.update(rig(), 1e9f);
    // The first pass fires both keys; the one wrap reported before the laps
    // are counted fires "a" again.
    std::size_t a = 0, b = 0;
    for (const EventKeyframe& k : instance.playback.fired_events) (k.name == "a" ? a : b) += 1;
    EXPECT_EQ(a, 2u);
    EXPECT_EQ(b, 1u);
    EXPECT_EQ(count_kind(instance.playback.state.events, "complete"), 1u);
    EXPECT_EQ(count_kind(instance.playback.state.events, "event"), a + b);
    EXPECT_EQ(instance.playback.state.events.back().kind, "event");  // "a" after the last "complete"
    EXPECT_EQ(instance.playback.tracks.at(1).time, 0.0f);
}

TEST(PlaybackHugeSteps, StepsUpToTheWrapBoundStayAsTheLoopWrites) {
    // A 1 s loop: steps of up to kMaxWraps wraps give the loop's result (the
    // first laps, then some up to the bound).
    std::vector<unsigned> steps;
    for (unsigned laps = 1; laps <= 16; ++laps) steps.push_back(laps);
    for (const unsigned laps : {100u, playback::kMaxWraps / 2, playback::kMaxWraps - 1, playback::kMaxWraps}) {
        steps.push_back(laps);
    }
    for (const unsigned laps : steps) {
        SCOPED_TRACE(laps);
        SkeletonInstance instance = playing(kLoop, true);
        instance.update(rig(), static_cast<float>(laps) + 0.25f);
        EXPECT_EQ(count_kind(instance.playback.state.events, "complete"), laps);
        // "e0" on the first pass and at every wrap, "e5" on every full pass.
        EXPECT_EQ(instance.playback.fired_events.size(), 1 + 2 * laps);
        EXPECT_EQ(instance.playback.tracks.at(1).time, 0.25f);
    }
}

// ---------------------------------------------------------------------------
// The road of one typical request, on the sample character

constexpr std::size_t kIdle = 0;    // 2 s, looping, key "breath" at 1
constexpr std::size_t kAttack = 1;  // 0.8 s, keys "swing" 0.2, "hit" 0.35, "recover" 0.7

TEST(PlaybackTypicalRequest, QueuedClipTakesOverAtTheLapEnd) {
    const SkeletonData& s = hero();
    ASSERT_EQ(s.animations.size(), 2u);
    ASSERT_EQ(s.animations[kIdle].name, "idle");
    SkeletonInstance instance(s);
    instance.set_track(s, 1, kIdle, true, 1.0f, 0.0f);
    instance.update(s, 0.1875f);
    ASSERT_TRUE(instance.queue_clip(s, 1, QueuedClip{kAttack, 1.0f, 0.2f, 0.0f, false}).ok());
    EXPECT_EQ(instance.playback.state.queues.at(1).countdown, 2.0 - 0.1875);

    // Frames of 3/16 s: the lap ends 1/8 s into the eleventh.
    for (int frame = 2; frame <= 10; ++frame) {
        instance.update(s, 0.1875f);
        EXPECT_EQ(count_kind(instance.playback.state.events, "start"), 0u) << frame;
    }
    instance.update(s, 0.1875f);
    EXPECT_EQ(brief(instance.playback.state.events, 1),
              (std::vector<Ev>{{"complete", 1, 1, kIdle, 2.0f},
                               {"interrupt", 1, 1, kIdle, 0.0f},
                               {"start", 1, 2, kAttack, 0.0f}}));
    const TrackEntry& attack = instance.playback.tracks.at(1);
    EXPECT_EQ(attack.time, 0.0625f);
    EXPECT_EQ(attack.mix_time, 0.0625f);
    ASSERT_TRUE(attack.crossfade_from);
    EXPECT_EQ(*attack.crossfade_from, (std::pair<std::size_t, float>{kIdle, 0.0625f}));
    EXPECT_FALSE(instance.playback.state.queues.contains(1));

    // The crossfade ends in the next frame, after the attack's first key.
    instance.update(s, 0.1875f);
    EXPECT_EQ(brief(instance.playback.state.events, 1),
              (std::vector<Ev>{{"event", 1, 2, kAttack, 0.2f, "swing"},
                               {"end", 1, 1, kIdle, 0.0f},
                               {"dispose", 1, 1, kIdle, 0.0f}}));
    EXPECT_FALSE(instance.playback.tracks.at(1).crossfade_from);
}

TEST(PlaybackTypicalRequest, CompletedClipIsNotInterrupted) {
    const SkeletonData& s = hero();
    SkeletonInstance instance(s);
    instance.set_track(s, 1, kAttack, false, 1.0f, 0.0f);
    ASSERT_TRUE(instance.queue_clip(s, 1, QueuedClip{kIdle, 1.0f, 0.2f, 0.0f, true}).ok());
    std::vector<Ev> seen;
    for (int frame = 0; frame < 5; ++frame) {
        instance.update(s, 0.25f);
        for (const Ev& e : brief(instance.playback.state.events, 1)) {
            if (e.kind != "event") seen.push_back(e);
        }
        if (frame == 3) {
            EXPECT_EQ(seen.size(), 3u) << "start in the frame of the split";
        }
    }
    EXPECT_EQ(seen, (std::vector<Ev>{{"start", 1, 1, kAttack, 0.0f},
                                     {"complete", 1, 1, kAttack, 0.8f},
                                     {"start", 1, 2, kIdle, 0.0f},
                                     {"end", 1, 1, kAttack, 0.8f},
                                     {"dispose", 1, 1, kAttack, 0.8f}}));
}

// ---------------------------------------------------------------------------
// Mended edges of playback

// A queued clip whose countdown ends exactly at the end of a non-looping
// clip lets that clip complete, whatever the speed: the advance rounds the
// speed times the step once.
TEST(PlaybackMends, QueuedClipAtTheEndCompletesAtAnySpeed) {
    std::vector<float> speeds = {1.7f, 2.3f};
    for (int i = 0; i <= 40; ++i) speeds.push_back(0.01f * std::pow(1000.0f, static_cast<float>(i) / 40.0f));
    std::vector<float> remaining = {0.7f};
    for (int i = 0; i <= 40; ++i) remaining.push_back(0.01f + 1.99f * static_cast<float>(i) / 40.0f);
    std::size_t short_of_the_end = 0;
    for (const float speed : speeds) {
        for (const float left : remaining) {
            SkeletonInstance instance = playing(kLong, false, 2.0f - left);
            TrackOptions options;
            options.speed = speed;
            ASSERT_TRUE(instance.configure_track(rig(), 1, options).ok());
            ASSERT_TRUE(instance.queue_clip(rig(), 1, QueuedClip{kOnce, 1.0f, 0.0f, 0.0f, false}).ok());
            instance.update(rig(), left / speed + 0.01f);
            std::size_t complete = 0, interrupt = 0;
            for (const PlaybackEvent& e : instance.playback.state.events) {
                if (e.entry != 1) continue;
                complete += e.kind == "complete" ? 1 : 0;
                interrupt += e.kind == "interrupt" ? 1 : 0;
            }
            if (complete != 1 || interrupt != 0) {
                ++short_of_the_end;
                ADD_FAILURE() << "speed " << speed << " remaining " << left;
            }
        }
    }
    EXPECT_EQ(short_of_the_end, 0u);
}

// A 0.1 s loop with keys at 0 and 0.05.
const SkeletonData& tick_rig() {
    // 0.1 has no exact f32, so each lap taken off the step rounds. The clock after many laps
    // depends on how the subtraction is done, which a 1 s loop wouldn't show.
    static const SkeletonData skeleton = load(R"({"name":"tick",
      "bones":[{"name":"root","length":0,"setup":[0,0,0,1,1]}],"slots":[],
      "animations":[{"name":"tick","duration":0.1,"bone_tracks":[],"events":[[0,"t0"],[0.05,"t5"]]}],
      "skins":[],"constraints":[],"textures":[]})");
    return skeleton;
}

// The advance of a looping entry as the loop is written, lap after lap
// without any bound, at speed 1 from `time` (a new entry: its start, with
// keys at the start fired).
struct WrittenLoop {
    std::size_t laps = 0;
    std::vector<std::string> keys{};
    float time = 0.0f;
};

// The model the runtime is held against. The step has to be one that a lap still shrinks,
// otherwise the loop below doesn't end; the 1e9 s step in the test that follows is therefore
// checked without it.
WrittenLoop written_loop(std::span<const EventKeyframe> keys, float end, float dt, float time = 0.0f,
                         bool fire_exact = true) {
    WrittenLoop out;
    const auto fire = [&](float from, float to, bool inclusive) {
        for (const EventKeyframe& k : keys) {
            if ((inclusive ? k.time >= from : k.time > from) && k.time <= to) out.keys.push_back(k.name);
        }
    };
    const float start = 0.0f;
    const float span = end - start;
    float delta = dt;
    const float rest = end - time;
    float adv = std::min(delta, rest);
    // A pass that reaches the end takes the end itself and not time + adv, which could round to a
    // neighbour and miss a key that lies on the end.
    float next = adv < rest ? time + adv : end;
    fire(time, next, fire_exact);
    out.time = next;
    if (adv < rest) return out;
    // With an end of 1 and a step of 2.5 from 0, the first pass advances 1. Then lap 1 leaves 1.5,
    // lap 2 leaves 0.5, and 0.5 is less than the span, so the clock stops at 0.5 with two laps
    // counted.
    for (;;) {
        ++out.laps;
        out.time = start;
        fire(start, start, true);
        // Taken off lap by lap on purpose: fmod would be quicker, but it doesn't round in the same
        // places and would end on other bits.
        delta = delta - adv;
        // A step used up exactly at the end leaves the clock on the start, after the start key has
        // fired.
        if (delta <= 0.0f) return out;
        adv = std::min(delta, span);
        next = adv < span ? start + adv : end;
        fire(start, next, false);
        out.time = next;
        if (adv < span) return out;
    }
}

TEST(PlaybackMends, LongStepsOnAShortLoopRunAsTheLoopIsWritten) {
    const SkeletonData& s = tick_rig();
    const Animation& tick = s.animations[0];
    for (const float dt : {0.95f, 3.333f, 100.0f}) {
        SCOPED_TRACE(dt);
        SkeletonInstance instance(s);
        instance.set_track(s, 1, 0, true, 1.0f, 0.0f);
        instance.update(s, 0.0f);
        instance.update(s, dt);
        const WrittenLoop want = written_loop(tick.events, tick.duration, dt);
        EXPECT_GT(want.laps, 8u);
        std::size_t complete = 0;
        for (const PlaybackEvent& e : instance.playback.state.events) complete += e.track == 1 && e.kind == "complete";
        EXPECT_EQ(complete, want.laps);
        std::vector<std::string> fired;
        for (const PlaybackEvent& e : instance.playback.state.events) {
            if (e.track == 1 && e.kind == "event") fired.push_back(e.marker->name);
        }
        EXPECT_EQ(fired, want.keys);
        EXPECT_EQ(std::bit_cast<std::uint32_t>(instance.playback.tracks.at(1).time),
                  std::bit_cast<std::uint32_t>(want.time));
    }
    // A step that one lap no longer shrinks is counted at once.
    SkeletonInstance instance(s);
    instance.set_track(s, 1, 0, true, 1.0f, 0.0f);
    instance.update(s, 1e9f);
    EXPECT_LE(count_kind(instance.playback.state.events, "complete"), playback::kMaxWraps);
}

// A clock at its end, or so close that the step minus what is left of the
// lap rounds back to the step, still runs every following lap.
TEST(PlaybackMends, LapsFromAClockAtItsEndRunAsTheLoopIsWritten) {
    const SkeletonData& s = tick_rig();
    const Animation& tick = s.animations[0];
    for (const float time : {tick.duration, std::nextafter(tick.duration, 0.0f)}) {
        for (const float dt : {0.35f, 1.0f, 100.0f}) {
            SCOPED_TRACE(testing::Message() << "time " << time << " dt " << dt);
            SkeletonInstance instance(s);
            instance.set_track(s, 1, 0, true, 1.0f, 0.0f);
            TrackOptions at;
            at.time = time;
            ASSERT_TRUE(instance.configure_track(s, 1, at).ok());
            instance.update(s, 0.0f);
            instance.update(s, dt);
            const WrittenLoop want = written_loop(tick.events, tick.duration, dt, time, false);
            EXPECT_GT(want.laps, 3u);
            std::size_t complete = 0;
            std::vector<std::string> fired;
            for (const PlaybackEvent& e : instance.playback.state.events) {
                if (e.track != 1) continue;
                complete += e.kind == "complete";
                if (e.kind == "event") fired.push_back(e.marker->name);
            }
            EXPECT_EQ(complete, want.laps);
            EXPECT_EQ(fired, want.keys);
            EXPECT_EQ(std::bit_cast<std::uint32_t>(instance.playback.tracks.at(1).time),
                      std::bit_cast<std::uint32_t>(want.time));
        }
    }
}

// Two clips of one bone: "rise" turns the root to 90 by 0.5 s and holds it
// to its end at 1 s; "rest" holds 0.
const SkeletonData& rise_rig() {
    // "rise" reaches 90 halfway and rests there, so a source that wrongly wrapped to its start
    // during a crossfade would show at once as a turn towards 0.
    static const SkeletonData skeleton = load(R"({"name":"rise",
      "bones":[{"name":"root","length":0,"setup":[0,0,0,1,1]}],"slots":[],
      "animations":[
        {"name":"rise","duration":1,"bone_tracks":[{"bone_index":0,"translate":[],"rotate":[[0,0,"Linear"],[0.5,90,"Linear"]],"scale":[]}]},
        {"name":"rest","duration":1,"bone_tracks":[{"bone_index":0,"translate":[],"rotate":[[0,0,"Linear"]],"scale":[]}]}],
      "skins":[],"constraints":[],"textures":[]})");
    return skeleton;
}

TEST(PlaybackMends, FinishedClipHoldsItsEndThroughACrossfadeOnEveryTrack) {
    const SkeletonData& s = rise_rig();
    for (const float played : {1.2f, 0.95f}) {
        SCOPED_TRACE(played);
        SkeletonInstance on0(s);
        on0.set_track(s, 0, 0, false, 1.0f, 0.0f);
        SkeletonInstance on1(s);
        on1.set_track(s, 0, std::nullopt, false, 1.0f, 0.0f);
        on1.set_track(s, 1, 0, false, 1.0f, 0.0f);
        on0.update(s, played);
        on1.update(s, played);
        EXPECT_EQ(on0.pose.local_pose[0].rotation, 90.0f);
        EXPECT_EQ(on1.pose.local_pose[0].rotation, 90.0f);
        on0.set_track(s, 0, 1, false, 1.0f, 0.2f);
        on1.set_track(s, 1, 1, false, 1.0f, 0.2f);
        for (int frame = 0; frame < 6; ++frame) {
            SCOPED_TRACE(frame);
            on0.update(s, 0.05f);
            on1.update(s, 0.05f);
            EXPECT_EQ(on1.pose.local_pose[0], on0.pose.local_pose[0]);
            EXPECT_EQ(on1.pose.world_transforms[0], on0.pose.world_transforms[0]);
        }
        EXPECT_EQ(on1.pose.local_pose[0].rotation, 0.0f);
    }
}

TEST(PlaybackMends, AnEndlessMixSwitchesAtOnce) {
    for (const float mix : {kInf, kNaN}) {
        SCOPED_TRACE(mix);
        SkeletonInstance instance(rig());
        instance.update(rig(), 0.25f);
        instance.set_track(rig(), 0, kOnce, false, 1.0f, mix);
        instance.update(rig(), 0.01f);
        EXPECT_EQ(brief(instance.playback.state.events),
                  (std::vector<Ev>{{"interrupt", 0, 0, kLoop, 0.25f},
                                   {"end", 0, 0, kLoop, 0.25f},
                                   {"dispose", 0, 0, kLoop, 0.25f},
                                   {"start", 0, 1, kOnce, 0.0f}}));
        EXPECT_FALSE(instance.playback.tracks.at(0).crossfade_from);
        EXPECT_EQ(instance.pose.local_pose[0].rotation, 45.0f);
    }
}

}  // namespace
}  // namespace kelmo
