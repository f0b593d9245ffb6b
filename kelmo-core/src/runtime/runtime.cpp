// The instance: construction, layout upkeep, the descendants cache, and the
// orchestration of a frame: the world step, re-posing and the per-frame
// update, which runs the playback clocks (playback.cpp), the pose
// application (runtime_apply.cpp) and the world step sub-step by sub-step.
// The time left in an update is f64, as the queue countdowns are.
#include "runtime/runtime.hpp"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "pose/world.hpp"

namespace kelmo {
namespace {

// Passed to world_step as the limit for using up the host's physics translation: a step at or
// below this length leaves it for a later one.
constexpr float kMoveEps = 1e-5f;

}  // namespace

// ---------------------------------------------------------------------------
// Construction

SkeletonInstance::SkeletonInstance(const SkeletonData& skeleton) : pose(skeleton) {
    // Track 0 plays animation 0 from creation on; it is no switch, so it
    // raises no "start" and takes serial 0 without moving the counter.
    if (!skeleton.animations.empty()) {
        playback.tracks.emplace(0, track_entry(0, 0, skeleton.animations[0].duration, true));
        playback.track0_animation = 0;
    }

    caches.ensure_descendants(skeleton);
    world_step(skeleton, 0.0, static_cast<double>(kMoveEps));
}

// ---------------------------------------------------------------------------
// Housekeeping

void SkeletonInstance::sync_layout(const SkeletonData& skeleton) {
    caches.ensure_descendants(skeleton);
    if (pose.sync_layout(skeleton)) {
        const std::size_t slots = skeleton.slots.size();
        std::erase_if(controls.slot_materials, [slots](const auto& entry) { return entry.first >= slots; });
    }
}

void InstanceCaches::ensure_descendants(const SkeletonData& skeleton) {
    const std::size_t count = skeleton.bones.size();
    if (descendant_ranges.size() == count && descendants_key == skeleton.topology && skeleton.topology != 0) return;

    descendants_key = skeleton.topology;
    has_no_scale_child = std::any_of(skeleton.bones.begin(), skeleton.bones.end(), [](const BoneData& bone) {
        return bone.parent && bone.inherit == InheritMode::NoScale;
    });
    descendant_ranges.assign(count, {0, 0});
    descendant_order.clear();
    descendant_order.reserve(count);

    // Children lists, flat: bone p's children are children[first[p], first[p + 1]),
    // filled from the highest bone index down, so each list is descending.
    std::vector<std::size_t> first(count + 1, 0);
    for (const BoneData& bone : skeleton.bones) {
        if (bone.parent && *bone.parent < count) ++first[*bone.parent + 1];
    }
    for (std::size_t i = 0; i < count; ++i) first[i + 1] += first[i];
    std::vector<std::size_t> fill(first.begin(), first.end() - 1);
    std::vector<std::uint32_t> children(first[count]);

    // Work stack of (bone, second visit). Roots are pushed from the highest
    // index down, so the lowest root is visited first.
    std::vector<std::pair<std::uint32_t, bool>> stack;
    stack.reserve(2 * count);
    for (std::size_t i = count; i-- > 0;) {
        const auto& parent = skeleton.bones[i].parent;
        if (parent) {
            if (*parent < count) children[fill[*parent]++] = static_cast<std::uint32_t>(i);
        } else {
            stack.emplace_back(static_cast<std::uint32_t>(i), false);
        }
    }

    while (!stack.empty()) {
        const auto [bone, second_visit] = stack.back();
        stack.pop_back();
        if (second_visit) {
            descendant_ranges[bone].second = descendant_order.size();
            continue;
        }
        descendant_order.push_back(bone);
        descendant_ranges[bone].first = descendant_order.size();
        stack.emplace_back(bone, true);
        // Descending list pushed in order: the lowest child ends on top.
        for (std::size_t k = first[bone]; k < first[bone + 1]; ++k) stack.emplace_back(children[k], false);
    }
}

std::span<const std::uint32_t> InstanceCaches::descendants(std::size_t bone) const {
    return descendants_in(descendant_ranges, descendant_order, bone);
}

// ---------------------------------------------------------------------------
// World transforms

void SkeletonInstance::world_step(const SkeletonData& skeleton, double step, double consume_above) {
    sync_layout(skeleton);
    // sync_layout gives the pose and the world transforms the bone count.
    compute_world_transforms(skeleton, pose, caches.has_no_scale_child);
    if (!skeleton.constraints.empty()) {
        apply_world_constraints(skeleton, pose, caches.descendant_ranges, caches.descendant_order, constraint_scratch,
                                controls.physics, static_cast<float>(step));
    }
    // The host translation has been consumed by this step's physics.
    if (step > consume_above) controls.physics.translation = Vec2{};
}

void SkeletonInstance::reset_physics() {
    controls.physics.translation = Vec2{};
    for (PhysicsBody& body : constraint_scratch.physics_bodies) body = PhysicsBody{};
}

void SkeletonInstance::update_world_transforms_with_dt(const SkeletonData& skeleton, float dt) {
    // Tracks are not advanced and no clip is sampled; the local pose is used as it stands, and
    // `dt` matters only to the constraints and the physics translation.
    world_step(skeleton, dt, static_cast<double>(kMoveEps));
}

// ---------------------------------------------------------------------------
// Posing without advancing

void SkeletonInstance::evaluate_at(const SkeletonData& skeleton, float time) {
    const float t = time > 0.0f ? time : 0.0f;
    playback.track0_time = t;
    playback.mix_snapshot.valid = false;
    if (const auto found = playback.tracks.find(0); found != playback.tracks.end()) {
        TrackEntry& entry = found->second;
        entry.time = t;
        entry.crossfade_from.reset();
        entry.completed = false;
        entry.fire_exact = false;
        playback::finish_replaced(entry, playback.state.pending);
        if (const auto queue = playback.state.queues.find(0); queue != playback.state.queues.end()) {
            playback::arm(queue->second, &entry);
        }
    }
    apply_animation(skeleton);
    world_step(skeleton, 0.0, playback::kStepEps);
}

void SkeletonInstance::refresh_pose(const SkeletonData& skeleton) {
    apply_animation(skeleton);
    world_step(skeleton, 0.0, playback::kStepEps);
}

// ---------------------------------------------------------------------------
// The per-frame update

void SkeletonInstance::update(const SkeletonData& skeleton, float dt) {
    const float elapsed = std::isfinite(dt) && dt > 0.0f ? dt : 0.0f;
    const std::span<const Animation> animations = skeleton.animations;
    std::vector<PlaybackEvent>& events = playback.state.events;
    std::vector<PlaybackEvent>& pending = playback.state.pending;
    std::map<std::size_t, ClipQueue>& queues = playback.state.queues;
    const playback::Sinks out{events, playback.fired_events};

    // Element-wise moves keep both lists' storage for the next frames.
    playback.fired_events.clear();
    events.clear();
    events.insert(events.end(), std::make_move_iterator(pending.begin()), std::make_move_iterator(pending.end()));
    pending.clear();

    if (const auto found = playback.tracks.find(0); found != playback.tracks.end()) {
        found->second.looping = playback.track0_looping;
    }

    // A queue counts down in its track's time.
    const auto speed_of = [this](std::size_t track) {
        const auto found = playback.tracks.find(track);
        return found == playback.tracks.end() ? 1.0f : found->second.speed;
    };

    double remaining = elapsed;
    for (;;) {
        // The sub-step ends where the first countdown runs out.
        double step = remaining;
        for (const auto& [track, queue] : queues) {
            if (queue.countdown <= 0.0) {
                step = 0.0;
                break;
            }
            const float speed = speed_of(track);
            if (speed > 0.0f) step = std::min(step, queue.countdown / static_cast<double>(speed));
        }
        const float step_f = static_cast<float>(step);

        // The countdowns run down first (nothing else reads them), so that
        // an entry knows when its queue runs out in this step.
        for (auto& [track, queue] : queues) {
            queue.countdown = queue.countdown - step * static_cast<double>(speed_of(track));
        }
        for (auto& [track, entry] : playback.tracks) {
            const auto queue = queues.find(track);
            const bool lap_due = queue != queues.end() && queue->second.lap_pending &&
                                 queue->second.countdown <= playback::kTriggerEps;
            if (playback::advance(track, entry, animations, step, lap_due, out) && queue != queues.end()) {
                queue->second.lap_pending = false;
            }
            playback::progress_crossfade(entry, animations, step_f, out);
        }

        if (const auto found = playback.tracks.find(0); found != playback.tracks.end()) {
            mirror_track0();
            if (!found->second.crossfade_from) playback.mix_snapshot.valid = false;
        }

        apply_animation(skeleton);
        world_step(skeleton, step, playback::kStepEps);

        remaining = std::max(remaining - step, 0.0);

        // A queue fires once its countdown has run out. One armed with a delay
        // of 0 or more ran out at or after the end of the lap its entry was
        // playing, so that lap has ended first: in the step where it ran out
        // the advance reached the lap's end even where the f32 sum of the
        // frames stood short, with the keys up to the end, "complete" and,
        // looping, the wrap. A negative delay cuts the lap short: "interrupt",
        // no "complete".
        const auto due = std::find_if(queues.begin(), queues.end(), [](const auto& item) {
            return item.second.countdown <= playback::kTriggerEps;
        });
        if (due != queues.end()) {
            const std::size_t track = due->first;
            ClipQueue& queue = due->second;
            const QueuedClip clip = queue.clips.front();
            queue.clips.pop_front();
            switch_track(animations, track, clip.animation, clip.alpha, clip.mix, clip.looping);
            events.insert(events.end(), std::make_move_iterator(pending.begin()),
                          std::make_move_iterator(pending.end()));
            pending.clear();
            if (queue.clips.empty()) {
                queues.erase(due);
            } else {
                const auto found = playback.tracks.find(track);
                playback::arm(queue, found == playback.tracks.end() ? nullptr : &found->second);
            }
            continue;
        }
        if (remaining <= 0.0) break;
    }
}

}  // namespace kelmo
