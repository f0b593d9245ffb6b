// The pose's upkeep: its lists sized for a skeleton, the setup pose, the
// skins and what they leave active, and what a slot shows.
#include "pose/pose.hpp"

#include <algorithm>
#include <numeric>

namespace kelmo {
namespace {

SlotState setup_slot_state(const SlotData& slot) {
    SlotState state;
    state.color = slot.color;
    state.dark_color = slot.dark_color;
    state.visible = slot.visible;
    return state;
}

// In place, so that a slot's name storage survives.
void reset_slot_state(SlotState& state, const SlotData& slot) {
    state.attachment.set_setup();
    state.color = slot.color;
    state.dark_color = slot.dark_color;
    state.visible = slot.visible;
}

void fill_draw_order(std::vector<std::size_t>& order, std::size_t slots) {
    order.resize(slots);
    std::iota(order.begin(), order.end(), std::size_t{0});
}

}  // namespace

Pose::Pose(const SkeletonData& skeleton) {
    const std::size_t bones = skeleton.bones.size();
    const std::size_t slots = skeleton.slots.size();
    const std::size_t constraints = skeleton.constraints.size();

    world_transforms.assign(bones, WorldTransform{});
    deform_offsets.resize(slots);
    ik_states.assign(constraints, std::nullopt);
    transform_states.assign(constraints, std::nullopt);
    path_states.assign(constraints, PathState{});
    physics_states.assign(constraints, std::nullopt);
    fill_draw_order(draw_order, slots);
    if (!skeleton.skins.empty()) {
        active_skins.push_back(0);
        active_skin = 0;
    }
    reset_to_setup_pose(skeleton);
}

bool Pose::sync_layout(const SkeletonData& skeleton) {
    const std::size_t bones = skeleton.bones.size();
    const std::size_t slots = skeleton.slots.size();
    const std::size_t constraints = skeleton.constraints.size();
    const std::size_t skins = skeleton.skins.size();

    if (local_pose.size() != bones) reset_to_setup_pose(skeleton);
    world_transforms.resize(bones);
    const bool slots_rebuilt = slot_states.size() != slots;
    if (slots_rebuilt) {
        slot_states.clear();
        slot_states.reserve(slots);
        for (const SlotData& slot : skeleton.slots) slot_states.push_back(setup_slot_state(slot));
    }
    deform_offsets.resize(slots);
    ik_states.resize(constraints);
    transform_states.resize(constraints);
    path_states.resize(constraints);
    physics_states.resize(constraints);
    if (draw_order.size() != slots) fill_draw_order(draw_order, slots);
    if (active_skin && *active_skin >= skins) active_skin.reset();
    std::erase_if(active_skins, [skins](std::size_t k) { return k >= skins; });
    if (active_skins.empty() && active_skin) active_skins.push_back(*active_skin);
    return slots_rebuilt;
}

void Pose::reset_to_setup_pose(const SkeletonData& skeleton) {
    const std::size_t slots = skeleton.slots.size();
    const std::size_t constraints = skeleton.constraints.size();

    refresh_skin_activity(skeleton);
    local_pose.resize(skeleton.bones.size());
    for (std::size_t i = 0; i < local_pose.size(); ++i) local_pose[i] = skeleton.bones[i].setup;
    slot_states.resize(slots);
    for (std::size_t i = 0; i < slots; ++i) reset_slot_state(slot_states[i], skeleton.slots[i]);
    for (auto& offsets : deform_offsets) offsets.clear();
    ik_states.assign(constraints, std::nullopt);
    transform_states.assign(constraints, std::nullopt);
    path_states.assign(constraints, PathState{});
    physics_states.assign(constraints, std::nullopt);
    fill_draw_order(draw_order, slots);
}

void Pose::refresh_skin_activity(const SkeletonData& skeleton) {
    const std::size_t bones = skeleton.bones.size();
    const std::size_t constraints = skeleton.constraints.size();
    const std::size_t skins = skeleton.skins.size();

    bool restricts = false;
    for (const Skin& skin : skeleton.skins) restricts = restricts || !skin.bones.empty() || !skin.constraints.empty();
    if (!restricts) {
        bone_active.clear();
        constraint_active.clear();
        return;
    }

    bone_active.assign(bones, 1);
    constraint_active.assign(constraints, 1);
    const auto mark = [&](const Skin& skin, std::uint8_t flag) {
        for (std::size_t b : skin.bones) {
            if (b < bones) bone_active[b] = flag;
        }
        for (std::size_t c : skin.constraints) {
            if (c < constraints) constraint_active[c] = flag;
        }
    };

    const std::span<const std::size_t> active = active_skin_list();
    for (std::size_t k = 0; k < skins; ++k) {
        bool is_active = false;
        for (std::size_t a : active) is_active = is_active || a == k;
        if (!is_active) mark(skeleton.skins[k], 0);
    }
    for (std::size_t k : active_skins) {
        if (k < skins) mark(skeleton.skins[k], 1);
    }
    // An inactive ancestor makes the bone inactive; parents come first.
    for (std::size_t b : skeleton.update_order) {
        if (b >= bones) continue;
        const auto& parent = skeleton.bones[b].parent;
        if (parent && *parent < bones) bone_active[b] = bone_active[b] & bone_active[*parent];
    }
}

void Pose::set_skin(const SkeletonData& skeleton, std::optional<std::size_t> skin) {
    active_skins.clear();
    active_skin.reset();
    if (skin && *skin < skeleton.skins.size()) {
        active_skin = *skin;
        active_skins.push_back(*skin);
    }
    refresh_skin_activity(skeleton);
}

void Pose::set_skins(const SkeletonData& skeleton, std::span<const std::size_t> skins) {
    const std::size_t count = skeleton.skins.size();
    std::vector<bool> seen(count, false);
    active_skins.clear();
    for (std::size_t k : skins) {
        if (k >= count || seen[k]) continue;
        seen[k] = true;
        active_skins.push_back(k);
    }
    active_skin = active_skins.empty() ? std::nullopt : std::optional<std::size_t>(active_skins.back());
    refresh_skin_activity(skeleton);
}

const Attachment* Pose::resolve_attachment(const SkeletonData& skeleton, std::size_t slot) const {
    return resolve_slot_attachment(skeleton, slot, slot_states, bone_active, active_skin_list());
}

const Attachment* resolve_slot_attachment(const SkeletonData& skeleton, std::size_t slot,
                                          std::span<const SlotState> slot_states,
                                          std::span<const std::uint8_t> bone_active,
                                          std::span<const std::size_t> active_skins) {
    if (slot >= skeleton.slots.size()) return nullptr;
    const std::size_t bone = skeleton.slots[slot].bone_index;
    if (bone >= skeleton.bones.size()) return nullptr;
    if (bone < bone_active.size() && bone_active[bone] != 1) return nullptr;
    const AttachmentFilter filter =
        slot < slot_states.size() ? slot_states[slot].attachment.filter() : AttachmentFilter::setup();
    const std::optional<AttachmentLocation> location =
        attachment_location_for_skins(skeleton, slot, active_skins, filter);
    return location ? location->get(skeleton) : nullptr;
}

std::span<const std::size_t> Pose::active_skin_list() const {
    if (!active_skins.empty()) return active_skins;
    if (active_skin) return std::span<const std::size_t>(&*active_skin, 1);
    return {};
}

}  // namespace kelmo
