// Tracks, playback events and clip queues: an entry's clock and crossfade
// over one step, switching tracks, queueing clips and a playing entry's
// options. The per-frame update that runs them is the instance's
// (runtime.cpp).
//
// Clocks, ranges and crossfade progress are f32; queue countdowns and the
// time left in an update are f64, so that a queued clip starts at the exact
// moment its countdown runs out however the host slices its frames; a clock
// that the f32 sum of the frames left short of the end of its lap when such
// a countdown runs out there is taken to the end.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "runtime/runtime.hpp"

namespace kelmo {

using playback::arm;
using playback::finish_replaced;
using playback::kMixMin;

namespace {

PlaybackEvent notice(std::string_view kind, std::size_t track, std::uint64_t serial, std::size_t animation,
                     float time) {
    PlaybackEvent event;
    event.kind = kind;
    event.track = track;
    event.entry = serial;
    event.animation = animation;
    event.time = time;
    return event;
}

PlaybackEvent notice(std::string_view kind, std::size_t track, const TrackEntry& entry, float time) {
    return notice(kind, track, entry.serial, entry.animation, time);
}

}  // namespace

namespace playback {

void finish_replaced(TrackEntry& entry, std::vector<PlaybackEvent>& out) {
    if (!entry.end_event) return;
    const PlaybackEvent end = std::move(*entry.end_event);
    entry.end_event.reset();
    finish(end, out);
}

void arm(ClipQueue& queue, const TrackEntry* entry) {
    const float delay = queue.clips.front().delay;
    const float left = entry ? std::max(entry->end - entry->time, 0.0f) : 0.0f;
    queue.countdown = std::max(static_cast<double>(left) + static_cast<double>(delay), 0.0);
    queue.lap_pending = entry != nullptr && delay >= 0.0f;
}

namespace {

// The laps past the last wrap an advance reports, counted arithmetically:
// the entry stands at its start with `delta` (at least one span) still to
// go and lands where an exact loop would; an exact multiple stays at the
// start, where the loop ends too. A delta beyond the f32 range has no
// meaningful phase and counts as whole laps.
void finish_laps(std::size_t track, TrackEntry& e, std::span<const EventKeyframe> keys, float delta, Sinks out) {
    const float span = e.end - e.start;
    const float rest = std::isfinite(delta) ? std::fmod(delta, span) : 0.0f;
    if (rest > 0.0f) {
        const float next = e.start + rest;
        markers(track, e, keys, false, out.events, e.start, next, out.fired);
        e.fire_exact = false;
        e.time = next;
    }
}

}  // namespace

bool advance(std::size_t track, TrackEntry& e, std::span<const Animation> animations, double step, bool to_lap_end,
             Sinks out) {
    if (e.animation >= animations.size() || step == 0.0 || e.speed == 0.0f || (e.completed && !e.looping)) {
        return false;
    }
    const std::span<const EventKeyframe> keys = animations[e.animation].events;

    if (e.start >= e.end) {
        // An empty range completes once, looping or not.
        if (!e.completed) {
            markers(track, e, keys, e.fire_exact, out.events, e.start, e.start, out.fired);
            out.events.push_back(notice(playback::kComplete, track, e, e.time));
            e.completed = true;
            e.fire_exact = false;
            return true;
        }
        return false;
    }

    // One rounding: the product of the f32 speed and an f32 step is exact in
    // f64, so the result matches the f32 product whenever the step is an f32
    // value, and a step ending exactly at a queue's countdown reaches the end.
    // A product beyond the f32 range is taken in f32, where it rounds as it
    // always has (to the largest value or infinity) instead of overflowing
    // the conversion.
    const double product = static_cast<double>(e.speed) * step;
    float delta = product <= static_cast<double>(std::numeric_limits<float>::max())
                      ? static_cast<float>(product)
                      : e.speed * static_cast<float>(step);
    e.time = std::clamp(e.time, e.start, e.end);
    const float rest = e.end - e.time;
    if (to_lap_end) delta = std::max(delta, rest);
    if (delta <= 0.0f) return false;

    float adv = std::min(delta, rest);
    float next = adv < rest ? e.time + adv : e.end;
    markers(track, e, keys, e.fire_exact, out.events, e.time, next, out.fired);
    e.fire_exact = false;
    e.time = next;
    if (adv < rest) return false;

    if (!e.looping) {
        out.events.push_back(notice(playback::kComplete, track, e, e.end));
        e.completed = true;
        return true;
    }

    const float span = e.end - e.start;
    for (unsigned wraps = 1;; ++wraps) {
        out.events.push_back(notice(playback::kComplete, track, e, e.end));
        e.time = e.start;
        markers(track, e, keys, true, out.events, e.start, e.start, out.fired);
        delta = delta - adv;
        if (delta <= 0.0f) return true;
        // A delta so large that taking a whole lap off no longer changes it
        // would loop for ever. (The first lap may be a sliver too small to
        // change it without the following laps stalling.)
        const bool stalled = delta - span == delta;
        if (stalled || (wraps >= playback::kMaxWraps && delta >= span)) {
            finish_laps(track, e, keys, delta, out);
            return true;
        }
        adv = std::min(delta, span);
        next = adv < span ? e.start + adv : e.end;
        markers(track, e, keys, false, out.events, e.start, next, out.fired);
        e.fire_exact = false;
        e.time = next;
        if (adv < span) return true;
    }
}

void progress_crossfade(TrackEntry& e, std::span<const Animation> animations, float step, Sinks out) {
    if (!e.crossfade_from) return;
    auto& [from, from_time] = *e.crossfade_from;
    if (from < animations.size() && animations[from].duration > 0.0f) {
        if (e.crossfade_from_looping) {
            const float duration = animations[from].duration;
            float t = std::fmod(from_time + step, duration);
            if (t < 0.0f) t = t + duration;
            from_time = t;
        } else {
            // A clip that does not loop holds its end, as it would on its own.
            from_time = std::min(from_time + step, e.crossfade_from_end);
        }
    } else {
        from_time = 0.0f;
    }
    e.mix_time = e.mix_time + step;
    if (e.mix_time >= e.mix_duration) {
        e.crossfade_from.reset();
        finish_replaced(e, out.events);
    }
}

}  // namespace playback

// ---------------------------------------------------------------------------
// Entries and event routines

TrackEntry track_entry(std::uint64_t serial, std::size_t animation, float end, bool looping) {
    TrackEntry entry;
    entry.serial = serial;
    entry.animation = animation;
    entry.speed = 1.0f;
    entry.start = 0.0f;
    entry.end = end;
    entry.time = 0.0f;
    entry.alpha = 1.0f;
    entry.mix_time = 0.0f;
    entry.mix_duration = 0.0f;
    entry.completed = false;
    entry.fire_exact = true;
    entry.looping = looping;
    return entry;
}

void finish(const PlaybackEvent& event, std::vector<PlaybackEvent>& out) {
    PlaybackEvent end = event;
    end.kind = playback::kEnd;
    out.push_back(std::move(end));
    PlaybackEvent dispose = event;
    dispose.kind = playback::kDispose;
    out.push_back(std::move(dispose));
}

void markers(std::size_t track, const TrackEntry& entry, std::span<const EventKeyframe> keys, bool inclusive,
             std::vector<PlaybackEvent>& out, float from, float to, std::vector<EventKeyframe>& fired) {
    if (keys.empty() || to < from) return;
    const auto first = inclusive ? std::partition_point(keys.begin(), keys.end(),
                                                        [from](const EventKeyframe& k) { return k.time < from; })
                                 : std::partition_point(keys.begin(), keys.end(),
                                                        [from](const EventKeyframe& k) { return k.time <= from; });
    for (auto it = first; it != keys.end() && it->time <= to; ++it) {
        fired.push_back(*it);
        PlaybackEvent event = notice(playback::kEvent, track, entry, it->time);
        event.marker = *it;
        out.push_back(std::move(event));
    }
}

// ---------------------------------------------------------------------------
// Switching tracks

void SkeletonInstance::switch_track(std::span<const Animation> animations, std::size_t track,
                                    std::optional<std::size_t> animation, float alpha, float mix, bool looping) {
    const bool valid = animation && *animation < animations.size();
    // An endless crossfade would never show the new clip: like NaN, an
    // infinite mix switches at once.
    if (!std::isfinite(mix)) mix = 0.0f;
    const auto found = playback.tracks.find(track);
    const bool had_old = found != playback.tracks.end();

    if (track == 0) {
        if (had_old && mix > kMixMin && valid && !pose.local_pose.empty()) {
            capture_mix_snapshot();
        } else {
            playback.mix_snapshot.valid = false;
        }
    }

    const bool fade = mix > kMixMin && valid;
    std::vector<PlaybackEvent>& pending = playback.state.pending;
    std::optional<PlaybackEvent> kept_end;
    std::optional<std::pair<std::size_t, float>> from;
    bool from_looping = true;
    float from_end = 0.0f;
    if (had_old) {
        TrackEntry& old = found->second;
        // The entry the old one had replaced ends here, crossfade or not.
        finish_replaced(old, pending);
        if (!old.completed || old.looping) {
            pending.push_back(notice(playback::kInterrupt, track, old, old.time));
        }
        PlaybackEvent end = notice(playback::kEnd, track, old, old.time);
        if (fade) {
            kept_end = std::move(end);
        } else {
            finish(end, pending);
        }
        if (mix > kMixMin) {
            from = std::pair<std::size_t, float>(old.animation, old.time);
            from_looping = old.looping;
            from_end = old.end;
        }
    }

    if (!valid) {
        if (had_old) playback.tracks.erase(found);
        if (track == 0) {
            playback.track0_animation.reset();
            playback.track0_time = 0.0f;
            playback.track0_looping = looping;
        }
        return;
    }

    playback.state.next_serial += 1;
    TrackEntry entry = track_entry(playback.state.next_serial, *animation, animations[*animation].duration, looping);
    entry.crossfade_from = from;
    entry.crossfade_from_looping = from_looping;
    entry.crossfade_from_end = from_end;
    entry.end_event = std::move(kept_end);
    // A NaN alpha stays NaN; the pose then skips the track.
    entry.alpha = std::clamp(alpha, 0.0f, 1.0f);
    entry.mix_duration = mix > 0.0f ? mix : 0.0f;
    if (had_old) {
        found->second = std::move(entry);
    } else {
        playback.tracks.emplace(track, std::move(entry));
    }
    pending.push_back(notice(playback::kStart, track, playback.state.next_serial, *animation, 0.0f));

    if (track == 0) mirror_track0();
}

void SkeletonInstance::mirror_track0() {
    const auto found = playback.tracks.find(0);
    if (found == playback.tracks.end()) return;
    playback.track0_animation = found->second.animation;
    playback.track0_time = found->second.time;
    playback.track0_looping = found->second.looping;
}

void SkeletonInstance::set_animation(const SkeletonData& skeleton, std::optional<std::size_t> animation,
                                     bool looping) {
    playback.state.queues.erase(0);
    switch_track(skeleton.animations, 0, animation, 1.0f, 0.0f, looping);
}

void SkeletonInstance::set_track(const SkeletonData& skeleton, std::size_t track,
                                 std::optional<std::size_t> animation, bool looping, float alpha, float mix) {
    playback.state.queues.erase(track);
    switch_track(skeleton.animations, track, animation, alpha, mix, looping);
}


// ---------------------------------------------------------------------------
// Clip queues

Status SkeletonInstance::queue_clip(const SkeletonData& skeleton, std::size_t track, const QueuedClip& clip) {
    const bool ok = clip.animation < skeleton.animations.size() && std::isfinite(clip.delay) &&
                    std::isfinite(clip.mix) && clip.mix >= 0.0f && clip.alpha >= 0.0f && clip.alpha <= 1.0f;
    if (!ok) return fail("队列动作或混合参数无效");

    const auto found = playback.tracks.find(track);
    const auto queue = playback.state.queues.find(track);
    if (found == playback.tracks.end() && queue == playback.state.queues.end() && clip.delay <= 0.0f) {
        switch_track(skeleton.animations, track, clip.animation, clip.alpha, clip.mix, clip.looping);
        return success();
    }
    if (queue != playback.state.queues.end()) {
        // A later clip's delay counts from the moment it becomes the front.
        queue->second.clips.push_back(clip);
        return success();
    }
    ClipQueue& created = playback.state.queues[track];
    created.clips.push_back(clip);
    arm(created, found == playback.tracks.end() ? nullptr : &found->second);
    return success();
}

void SkeletonInstance::clear_queue(std::size_t track) { playback.state.queues.erase(track); }

std::vector<QueuedClip> SkeletonInstance::queued_clips(std::size_t track) const {
    const auto found = playback.state.queues.find(track);
    if (found == playback.state.queues.end()) return {};
    return std::vector<QueuedClip>(found->second.clips.begin(), found->second.clips.end());
}

std::size_t SkeletonInstance::queued_count(std::size_t track) const {
    const auto found = playback.state.queues.find(track);
    return found == playback.state.queues.end() ? 0 : found->second.clips.size();
}

// ---------------------------------------------------------------------------
// Options of a playing entry

Status SkeletonInstance::configure_track(const SkeletonData& skeleton, std::size_t track,
                                         const TrackOptions& options) {
    const auto found = playback.tracks.find(track);
    if (found == playback.tracks.end()) return fail("轨道没有正在播放的动作");
    TrackEntry& entry = found->second;
    constexpr std::string_view refused = "轨道范围、时间、速度或权重无效";

    const float duration =
        entry.animation < skeleton.animations.size() ? skeleton.animations[entry.animation].duration : 0.0f;
    const float start = options.start.value_or(entry.start);
    const float end = options.end.value_or(entry.end);
    if (!(std::isfinite(start) && std::isfinite(end) && 0.0f <= start && start <= end && end <= duration)) {
        return fail(std::string(refused));
    }
    const float speed = options.speed.value_or(entry.speed);
    if (!(std::isfinite(speed) && speed >= 0.0f)) return fail(std::string(refused));
    const float alpha = options.alpha.value_or(entry.alpha);
    if (!(alpha >= 0.0f && alpha <= 1.0f)) return fail(std::string(refused));
    if (options.time && !(std::isfinite(*options.time) && *options.time >= start && *options.time <= end)) {
        return fail(std::string(refused));
    }
    const bool changed = options.time.has_value() || start != entry.start || end != entry.end;

    entry.start = start;
    entry.end = end;
    entry.speed = speed;
    entry.alpha = alpha;
    if (options.looping) entry.looping = *options.looping;
    if (changed) {
        entry.time = options.time ? *options.time : std::clamp(entry.time, start, end);
        entry.completed = false;
        entry.fire_exact = false;
        if (const auto queue = playback.state.queues.find(track); queue != playback.state.queues.end()) {
            arm(queue->second, &entry);
        }
    }
    if (track == 0) mirror_track0();
    refresh_pose(skeleton);
    return success();
}

}  // namespace kelmo
