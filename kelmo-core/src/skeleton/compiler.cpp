#include "skeleton/compiler.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "skeleton/attachments.hpp"
#include "skeleton/mesh_skinning.hpp"
#include "skeleton/validation.hpp"

namespace kelmo {

namespace {

// Source of topology identities, process-wide. Constant-initialised: nothing
// runs at load time.
constinit std::atomic<std::uint64_t> topology_counter{1};

// ---------------------------------------------------------------------------
// Bone update order

// Walk states of the bones.
enum : std::uint8_t { kUnvisited = 0, kOnWalk = 1, kPlaced = 2 };

// Parents before children, every bone once. Each bone walks towards the root
// until it meets a placed bone; the run of new bones is then reversed into
// place, so every bone is appended and placed once.
Result<std::vector<std::size_t>> bone_update_order(const std::vector<BoneData>& bones) {
    const std::size_t n = bones.size();
    std::vector<std::uint8_t> state(n, kUnvisited);
    std::vector<std::size_t> order;
    order.reserve(n);
    for (std::size_t leaf = 0; leaf < n; ++leaf) {
        if (state[leaf] != kUnvisited) continue;
        const std::size_t run_start = order.size();
        std::size_t p = leaf;
        for (;;) {
            if (state[p] == kOnWalk) return fail("骨骼 '" + bones[p].name + "' 存在父子循环依赖");
            if (state[p] == kPlaced) break;
            state[p] = kOnWalk;
            order.push_back(p);
            if (!bones[p].parent.has_value()) break;
            const std::size_t parent = *bones[p].parent;
            if (parent >= n) {
                return fail("骨骼 '" + bones[p].name + "' 的父骨骼索引 " + std::to_string(parent) + " 越界");
            }
            p = parent;
        }
        std::reverse(order.begin() + static_cast<std::ptrdiff_t>(run_start), order.end());
        for (std::size_t i = run_start; i < order.size(); ++i) state[order[i]] = kPlaced;
    }
    return order;
}

// ---------------------------------------------------------------------------
// Keyframe order

// The IEEE 754 total order of f32 as a signed integer order: negative NaNs,
// -inf, negatives, -0.0, +0.0, positives, +inf, positive NaNs.
std::int32_t total_order_key(float time) {
    const auto bits = std::bit_cast<std::int32_t>(time);
    return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
}

// Lists written in time order (nearly all) are left as they are, which is
// what the stable sort would give, without its buffer.
template <class Key>
void sort_by_time(KeyList<Key>& keys) {
    if (keys.size() < 2) return;
    const auto earlier = [](const Key& a, const Key& b) { return total_order_key(a.time) < total_order_key(b.time); };
    if (std::is_sorted(keys.begin(), keys.end(), earlier)) return;
    std::stable_sort(keys.begin(), keys.end(), earlier);
}

// ---------------------------------------------------------------------------
// Slots and animations

Status check_slots(const SkeletonData& skeleton) {
    for (std::size_t i = 0; i < skeleton.slots.size(); ++i) {
        const SlotData& slot = skeleton.slots[i];
        if (slot.bone_index >= skeleton.bones.size()) {
            return fail("插槽[" + std::to_string(i) + "] '" + slot.name + "' 引用的骨骼索引 " +
                        std::to_string(slot.bone_index) + " 越界");
        }
    }
    return success();
}

// Checks one animation's tracks against the skeleton and sorts its keyframe
// lists, track by track.
Status compile_animation(Animation& animation, std::size_t bone_count, std::size_t slot_count) {
    if (!std::isfinite(animation.duration) || animation.duration < 0.0f) {
        return fail("动画 '" + animation.name + "' 的时长不能为负数");
    }
    for (BoneTrack& track : animation.bone_tracks) {
        if (track.bone_index >= bone_count) {
            return fail("动画 '" + animation.name + "' 骨骼轨道引用的索引 " + std::to_string(track.bone_index) +
                        " 越界");
        }
        sort_by_time(track.translate);
        sort_by_time(track.rotate);
        sort_by_time(track.scale);
        sort_by_time(track.shear);
    }
    for (SlotTrack& track : animation.slot_tracks) {
        if (track.slot_index >= slot_count) {
            return fail("动画 '" + animation.name + "' 插槽轨道引用的索引 " + std::to_string(track.slot_index) +
                        " 越界");
        }
        sort_by_time(track.color);
        sort_by_time(track.dark_color);
        sort_by_time(track.visible);
        sort_by_time(track.attachment);
    }
    for (DeformTrack& track : animation.deform_tracks) {
        if (track.slot_index >= slot_count) {
            return fail("动画 '" + animation.name + "' FFD 变形轨道引用的插槽索引 " + std::to_string(track.slot_index) +
                        " 越界");
        }
        sort_by_time(track.keys);
    }
    for (IkTrack& track : animation.ik_tracks) sort_by_time(track.keys);
    for (TransformTrack& track : animation.transform_tracks) sort_by_time(track.keys);
    for (PathTrack& track : animation.path_tracks) {
        sort_by_time(track.position);
        sort_by_time(track.spacing);
        sort_by_time(track.mix);
    }
    for (PhysicsTrack& track : animation.physics_tracks) sort_by_time(track.keys);
    sort_by_time(animation.draw_order);
    for (const EventKeyframe& event : animation.events) {
        if (!std::isfinite(event.time)) return fail("动画 '" + animation.name + "' 包含无效的事件时间");
    }
    sort_by_time(animation.events);
    return success();
}

// Every mesh's flat skinning, from its final geometry (linked meshes have
// their parents' by now).
void build_skinning(SkeletonData& skeleton) {
    const auto build = [](Attachment& attachment) {
        if (auto* mesh = std::get_if<MeshAttachment>(&attachment)) build_mesh_skinning(*mesh);
    };
    for (SlotData& slot : skeleton.slots) {
        if (slot.attachment.has_value()) build(*slot.attachment);
        for (Attachment& extra : slot.extra_attachments) build(extra);
    }
    for (Skin& skin : skeleton.skins) {
        for (SkinEntry& entry : skin.entries) build(entry.attachment);
    }
}

}  // namespace

Status compile_skeleton(SkeletonData& skeleton) {
    sync_linked_meshes(skeleton);

    if (Status valid = validate_geometry(skeleton); !valid) return valid;

    Result<std::vector<std::size_t>> order = bone_update_order(skeleton.bones);
    if (!order) return std::move(order).take_failure();
    skeleton.update_order = std::move(order).value();

    skeleton.topology = topology_counter.fetch_add(1, std::memory_order_seq_cst);

    if (Status slots = check_slots(skeleton); !slots) return slots;

    for (Animation& animation : skeleton.animations) {
        if (Status s = compile_animation(animation, skeleton.bones.size(), skeleton.slots.size()); !s) return s;
    }
    build_skinning(skeleton);
    return success();
}

}  // namespace kelmo
