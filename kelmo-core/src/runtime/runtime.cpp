// The instance: construction, layout upkeep, the descendants cache and the
// world step.
#include "runtime/runtime.hpp"

#include <algorithm>

#include "pose/world.hpp"

namespace kelmo {
namespace {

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
    world_step(skeleton, dt, static_cast<double>(kMoveEps));
}

}  // namespace kelmo
