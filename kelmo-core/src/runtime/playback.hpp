// Playback records of an instance: the entry playing on a track, the events
// it raises, the clip queues, the options that change a playing entry, and
// the playback part that holds them with the crossfade snapshot and the
// sampling cursors. The operations on them come with the track and update
// logic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "pose/pose.hpp"
#include "skeleton/model.hpp"

namespace kelmo {

// One playback notification. `kind` is one of "start", "interrupt", "end",
// "dispose", "complete" or "event" (static texts); `marker` is present for
// "event" only and is a copy of the fired key.
struct PlaybackEvent {
    std::optional<EventKeyframe> marker{};
    std::string_view kind{};
    std::size_t track = 0;
    std::uint64_t entry = 0;  // serial of the entry concerned
    std::size_t animation = 0;
    float time = 0.0f;
    friend bool operator==(const PlaybackEvent&, const PlaybackEvent&) = default;
};

// The clip playing on one track.
struct TrackEntry {
    // While crossfading in: the animation played before and its clock.
    std::optional<std::pair<std::size_t, float>> crossfade_from{};
    // Whether the clip faded from loops, and the end of its range: a clip
    // that does not loop holds its end instead of wrapping.
    bool crossfade_from_looping = true;
    float crossfade_from_end = 0.0f;
    // The "end" of the replaced entry, finished when the crossfade ends.
    std::optional<PlaybackEvent> end_event{};
    std::uint64_t serial = 0;
    std::size_t animation = 0;
    float speed = 1.0f;
    float start = 0.0f;
    float end = 0.0f;
    float time = 0.0f;
    float alpha = 1.0f;
    float mix_time = 0.0f;
    float mix_duration = 0.0f;
    bool completed = false;
    bool fire_exact = true;
    bool looping = true;
    friend bool operator==(const TrackEntry&, const TrackEntry&) = default;
};

// A fresh entry at the start of its whole animation: speed 1, alpha 1, no
// crossfade, not completed, its first instant's keys still to fire.
TrackEntry track_entry(std::uint64_t serial, std::size_t animation, float end, bool looping);

// One clip waiting on a track.
struct QueuedClip {
    std::size_t animation = 0;
    float alpha = 1.0f;
    float mix = 0.0f;
    float delay = 0.0f;  // seconds after the end of the clip before it
    bool looping = false;
    friend bool operator==(const QueuedClip&, const QueuedClip&) = default;
};

// The clips waiting on one track, front first; never empty while stored.
struct ClipQueue {
    std::deque<QueuedClip> clips{};
    double countdown = 0.0;  // track seconds until the front clip starts
    // Armed with a delay of 0 or more behind an entry, the countdown runs out
    // at or after the end of the lap the entry was playing: true until the
    // entry ends that lap.
    bool lap_pending = false;
    friend bool operator==(const ClipQueue&, const ClipQueue&) = default;
};

// Changes to a playing entry; absent fields stay as they are.
struct TrackOptions {
    std::optional<float> speed{};
    std::optional<float> alpha{};
    std::optional<float> start{};
    std::optional<float> end{};
    std::optional<float> time{};
    std::optional<bool> looping{};
    friend bool operator==(const TrackOptions&, const TrackOptions&) = default;
};

struct PlaybackState {
    std::vector<PlaybackEvent> pending{};  // raised outside an update, delivered first by the next
    std::vector<PlaybackEvent> events{};   // those of the last update, in the order raised
    std::map<std::size_t, ClipQueue> queues{};
    std::uint64_t next_serial = 0;  // every new entry takes the incremented value
    friend bool operator==(const PlaybackState&, const PlaybackState&) = default;
};

// The animated state frozen when track 0 starts a crossfade; track 0 blends
// from it instead of re-sampling the animation it leaves.
struct MixSnapshot {
    std::vector<BonePose> local_pose{};
    std::vector<SlotState> slot_states{};
    std::vector<std::vector<Vec2>> deform_offsets{};
    std::vector<std::optional<IkState>> ik_states{};
    std::vector<std::optional<TransformState>> transform_states{};
    std::vector<PathState> path_states{};
    std::vector<std::optional<PhysicsState>> physics_states{};
    std::vector<std::size_t> draw_order{};
    bool valid = false;
};

// The playback part of an instance: what plays on each track, what playback
// raised and what waits, and what the pose application keeps between calls.
struct Playback {
    std::map<std::size_t, TrackEntry> tracks{};
    PlaybackState state{};
    std::vector<EventKeyframe> fired_events{};  // the event keys the last update fired, in order
    MixSnapshot mix_snapshot{};
    // Track-0 mirror for the single-animation calls.
    std::optional<std::size_t> track0_animation{};
    float track0_time = 0.0f;
    bool track0_looping = true;
    // Sampling cursors of the animations' key lists (append_key_cursors),
    // animation a's block from key_cursor_start[a] on; made for the skeleton
    // of key_cursor_topology.
    std::vector<std::uint32_t> key_cursors{};
    std::vector<std::size_t> key_cursor_start{};
    std::uint64_t key_cursor_topology = 0;
};

namespace playback {

// A crossfade must be longer than this.
inline constexpr float kMixMin = 1e-4f;
// A sub-step longer than this consumes the host's physics translation.
inline constexpr double kStepEps = static_cast<double>(1e-5f);
// A queue whose countdown is at or below this starts its front clip.
inline constexpr double kTriggerEps = 1e-9;
// The most wraps of a looping entry one advance runs lap by lap: an advance
// that would wrap more often, or whose remaining time no longer shrinks by a
// lap, counts the remaining laps arithmetically and lands where the loop
// would, so a huge step ends promptly. One advance reports at most this many
// "complete" and fires each event key at most once more.
inline constexpr unsigned kMaxWraps = 1024;

inline constexpr std::string_view kStart = "start";
inline constexpr std::string_view kInterrupt = "interrupt";
inline constexpr std::string_view kEnd = "end";
inline constexpr std::string_view kDispose = "dispose";
inline constexpr std::string_view kComplete = "complete";
inline constexpr std::string_view kEvent = "event";

// What an update's advance and crossfade progress write into.
struct Sinks {
    std::vector<PlaybackEvent>& events;
    std::vector<EventKeyframe>& fired;
};

// Finishes the entry's pending "end" (that of the entry it replaced), if any.
void finish_replaced(TrackEntry& entry, std::vector<PlaybackEvent>& out);

// Arms a queue for its front clip behind the track's entry (none on an idle
// track): the countdown is the clip's delay after the time left in the
// entry's range.
void arm(ClipQueue& queue, const TrackEntry* entry);

// Advances one entry by `step` seconds of real time; with `to_lap_end` the
// step reaches at least the end of the lap. Tells whether a lap ended
// ("complete").
bool advance(std::size_t track, TrackEntry& e, std::span<const Animation> animations, double step, bool to_lap_end,
             Sinks out);

// Runs the crossfade of an entry that fades in; the clock it fades from
// runs at real time, whatever the entry's speed.
void progress_crossfade(TrackEntry& e, std::span<const Animation> animations, float step, Sinks out);

}  // namespace playback

// Appends "end" then "dispose" built from the template.
void finish(const PlaybackEvent& event, std::vector<PlaybackEvent>& out);

// Fires the event keys of `entry`'s animation lying in (from, to], or in
// [from, to] when inclusive: each is copied to `fired` and reported in `out`
// as an "event" at the key's time. Nothing fires when to < from.
void markers(std::size_t track, const TrackEntry& entry, std::span<const EventKeyframe> keys, bool inclusive,
             std::vector<PlaybackEvent>& out, float from, float to, std::vector<EventKeyframe>& fired);

}  // namespace kelmo
