#include "runtime/runtime.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace kelmo {
namespace {

constexpr float kMoveEps = 1e-5f;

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

// The axes of a pose turned by `rotation` with the pose's shears and the
// given scales (all angles in degrees).
[[gnu::always_inline]] inline WorldTransform axes(float rotation, float shear_x, float shear_y, float scale_x,
                                                  float scale_y, float x, float y) {
    const float angle_x = (rotation + shear_x) * kDegToRad;
    const float angle_y = ((rotation + 90.0f) + shear_y) * kDegToRad;
    const auto [turn_x, turn_y] = sincos2_f32(angle_x, angle_y);
    WorldTransform m;
    m.a = turn_x.cos * scale_x;
    m.b = turn_y.cos * scale_y;
    m.c = turn_x.sin * scale_x;
    m.d = turn_y.sin * scale_y;
    m.x = x;
    m.y = y;
    return m;
}

// combine_with_inherit, taking the local matrix only for the modes that use
// it: NoRotation and NoScale rebuild the axes from the pose. NoScale takes
// the parent's rotation, atan2(parent.c, parent.a), when already found.
[[gnu::always_inline]] inline WorldTransform combine(const WorldTransform& parent, const WorldTransform* local,
                                                     const BonePose& p, InheritMode mode,
                                                     const float* parent_rotation) {
    WorldTransform w;
    switch (mode) {
        case InheritMode::Normal: {
            const WorldTransform& l = *local;
            w.a = parent.a * l.a + parent.b * l.c;
            w.b = parent.a * l.b + parent.b * l.d;
            w.c = parent.c * l.a + parent.d * l.c;
            w.d = parent.c * l.b + parent.d * l.d;
            break;
        }
        case InheritMode::OnlyTranslation:
            w = *local;
            break;
        case InheritMode::NoRotation: {
            const float sx = p.scale_x * std::sqrt(parent.a * parent.a + parent.c * parent.c);
            const float sy = p.scale_y * std::sqrt(parent.b * parent.b + parent.d * parent.d);
            w = axes(p.rotation, p.shear_x, p.shear_y, sx, sy, 0.0f, 0.0f);
            break;
        }
        case InheritMode::NoScale: {
            const float turn = parent_rotation ? *parent_rotation : atan2_f32(parent.c, parent.a);
            const float r = turn * kRadToDeg + p.rotation;
            w = axes(r, p.shear_x, p.shear_y, p.scale_x, p.scale_y, 0.0f, 0.0f);
            break;
        }
    }
    w.x = parent.a * p.x + parent.b * p.y + parent.x;
    w.y = parent.c * p.x + parent.d * p.y + parent.y;
    return w;
}

inline void apply_target(WorldTransform& w, const BoneTarget& target) {
    if (target.mode & kTargetPosition) {
        w.x = target.x;
        w.y = target.y;
    }
    if (target.mode & kTargetRotation) {
        const float current = atan2_f32(w.c, w.a);
        rotate_axes(w, (target.rotation - current * kRadToDeg) * kDegToRad);
    }
}

// A bone's world transform before its target, from its parent's (null for a
// root). NoRotation and NoScale rebuild the axes from the pose, so only the
// other modes build the local matrix; Normal, the common mode, is its own
// branch so that the product needs no mode dispatch.
[[gnu::always_inline]] inline WorldTransform bone_world(const WorldTransform* parent, const BonePose& p,
                                                        InheritMode mode, const float* parent_rotation) {
    if (parent == nullptr) return axes(p.rotation, p.shear_x, p.shear_y, p.scale_x, p.scale_y, p.x, p.y);
    if (mode == InheritMode::Normal) {
        const WorldTransform local = axes(p.rotation, p.shear_x, p.shear_y, p.scale_x, p.scale_y, 0.0f, 0.0f);
        return combine(*parent, &local, p, InheritMode::Normal, nullptr);
    }
    if (mode == InheritMode::NoRotation || mode == InheritMode::NoScale) {
        return combine(*parent, nullptr, p, mode, parent_rotation);
    }
    const WorldTransform local = axes(p.rotation, p.shear_x, p.shear_y, p.scale_x, p.scale_y, 0.0f, 0.0f);
    return combine(*parent, &local, p, mode, nullptr);
}

// The parent's rotation of bone `next` when it is a NoScale bone whose
// parent's transform is final before `current` is updated (any parent but
// `current`, the one bone written in between).
[[gnu::always_inline]] inline bool parent_rotation_ahead(std::size_t next, std::size_t current, const BoneData* bones,
                                                         const WorldTransform* world, std::size_t count,
                                                         float& rotation) {
    if (next >= count || bones[next].inherit != InheritMode::NoScale) return false;
    const auto& parent = bones[next].parent;
    if (!parent || *parent >= count || *parent == current) return false;
    rotation = atan2_f32(world[*parent].c, world[*parent].a);
    return true;
}

// update_bone_world over the update order, for lists of one length (the
// bones'): the length checks and, without targets, the target lookups
// leave the loop. A NoScale bone's sines and cosines wait for the atan2 of
// its parent's rotation and, waiting, fill the processor's window so that
// no later bone starts either; in skeletons with such bones the pass finds
// that rotation one bone ahead, in front of the current bone's own work.
template <bool kTargets, bool kRotationsAhead>
void world_pass(std::span<const std::size_t> order, const BoneData* bones, const BonePose* poses,
                std::span<const std::optional<BoneTarget>> targets, WorldTransform* world, std::size_t count) {
    float rotation = 0.0f;
    bool rotation_found = false;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const std::size_t i = order[k];
        float next_rotation = 0.0f;
        bool next_found = false;
        if constexpr (kRotationsAhead) {
            next_found =
                k + 1 < order.size() && parent_rotation_ahead(order[k + 1], i, bones, world, count, next_rotation);
        }
        if (i < count) {
            const BoneData& bone = bones[i];
            const WorldTransform* parent = bone.parent && *bone.parent < count ? &world[*bone.parent] : nullptr;
            WorldTransform w = bone_world(parent, poses[i], bone.inherit, rotation_found ? &rotation : nullptr);
            if constexpr (kTargets) {
                if (i < targets.size() && targets[i]) apply_target(w, *targets[i]);
            }
            world[i] = w;
        }
        rotation = next_rotation;
        rotation_found = next_found;
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// Construction

SkeletonInstance::SkeletonInstance(const SkeletonData& skeleton) {
    const std::size_t bones = skeleton.bones.size();
    const std::size_t slots = skeleton.slots.size();
    const std::size_t constraints = skeleton.constraints.size();

    // Track 0 plays animation 0 from creation on; it is no switch, so it
    // raises no "start" and takes serial 0 without moving the counter.
    if (!skeleton.animations.empty()) {
        tracks.emplace(0, track_entry(0, 0, skeleton.animations[0].duration, true));
        track0_animation = 0;
    }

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

    render_vertices = std::make_shared<std::vector<RenderVertex>>();
    render_indices = std::make_shared<std::vector<std::uint32_t>>();
    render_commands = std::make_shared<std::vector<RenderCommand>>();
    render_dark_colors = std::make_shared<std::vector<Color>>();
    render_materials = std::make_shared<std::vector<std::uint32_t>>();
    render_vertices->reserve(4 * slots);
    render_indices->reserve(6 * slots);
    render_commands->reserve(slots);
    render_dark_colors->reserve(slots);
    render_materials->reserve(slots);
    mesh_scratch.reserve(64);
    clip_polygon_scratch.reserve(32);
    clip_work_a.reserve(12);
    clip_work_b.reserve(12);

    ensure_descendants_cache(skeleton);
    reset_to_setup_pose(skeleton);
    world_step(skeleton, 0.0, static_cast<double>(kMoveEps));
}

// ---------------------------------------------------------------------------
// Housekeeping

void SkeletonInstance::sync_layout(const SkeletonData& skeleton) {
    const std::size_t bones = skeleton.bones.size();
    const std::size_t slots = skeleton.slots.size();
    const std::size_t constraints = skeleton.constraints.size();
    const std::size_t skins = skeleton.skins.size();

    ensure_descendants_cache(skeleton);
    if (local_pose.size() != bones) reset_to_setup_pose(skeleton);
    world_transforms.resize(bones);
    if (slot_states.size() != slots) {
        slot_states.clear();
        slot_states.reserve(slots);
        for (const SlotData& slot : skeleton.slots) slot_states.push_back(setup_slot_state(slot));
        std::erase_if(slot_materials, [slots](const auto& entry) { return entry.first >= slots; });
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
}

void SkeletonInstance::reset_to_setup_pose(const SkeletonData& skeleton) {
    const std::size_t bones = skeleton.bones.size();
    const std::size_t slots = skeleton.slots.size();
    const std::size_t constraints = skeleton.constraints.size();

    refresh_skin_activity(skeleton);
    local_pose.resize(bones);
    slot_states.resize(slots);
    // A compiled skeleton does not change, so its setup values are copied
    // out once; one that is not compiled is read as it stands.
    SetupCache& setup = setup_cache;
    if (skeleton.topology != 0 && setup.topology != skeleton.topology) {
        setup.topology = skeleton.topology;
        setup.poses.clear();
        for (const BoneData& bone : skeleton.bones) setup.poses.push_back(bone.setup);
        setup.slots.clear();
        for (const SlotData& slot : skeleton.slots) setup.slots.push_back({slot.color, slot.dark_color, slot.visible});
    }
    if (skeleton.topology != 0 && setup.poses.size() == bones && setup.slots.size() == slots) {
        std::copy(setup.poses.begin(), setup.poses.end(), local_pose.begin());
        for (std::size_t i = 0; i < slots; ++i) {
            SlotState& state = slot_states[i];
            state.attachment.set_setup();
            state.color = setup.slots[i].color;
            state.dark_color = setup.slots[i].dark_color;
            state.visible = setup.slots[i].visible;
        }
    } else {
        for (std::size_t i = 0; i < bones; ++i) local_pose[i] = skeleton.bones[i].setup;
        for (std::size_t i = 0; i < slots; ++i) reset_slot_state(slot_states[i], skeleton.slots[i]);
    }
    for (auto& offsets : deform_offsets) offsets.clear();
    ik_states.assign(constraints, std::nullopt);
    transform_states.assign(constraints, std::nullopt);
    path_states.assign(constraints, PathState{});
    physics_states.assign(constraints, std::nullopt);
    fill_draw_order(draw_order, slots);
}

void SkeletonInstance::ensure_descendants_cache(const SkeletonData& skeleton) {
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

void SkeletonInstance::refresh_skin_activity(const SkeletonData& skeleton) {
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

void SkeletonInstance::set_skin(const SkeletonData& skeleton, std::optional<std::size_t> skin) {
    active_skins.clear();
    active_skin.reset();
    if (skin && *skin < skeleton.skins.size()) {
        active_skin = *skin;
        active_skins.push_back(*skin);
    }
    refresh_skin_activity(skeleton);
}

void SkeletonInstance::set_skins(const SkeletonData& skeleton, std::span<const std::size_t> skins) {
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

const Attachment* SkeletonInstance::resolve_attachment(const SkeletonData& skeleton, std::size_t slot) const {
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

std::span<const std::size_t> SkeletonInstance::active_skin_list() const {
    if (!active_skins.empty()) return active_skins;
    if (active_skin) return std::span<const std::size_t>(&*active_skin, 1);
    return {};
}

std::span<const std::uint32_t> SkeletonInstance::descendants(std::size_t bone) const {
    return descendants_in(descendant_ranges, descendant_order, bone);
}

std::span<const std::uint32_t> descendants_in(std::span<const std::pair<std::size_t, std::size_t>> ranges,
                                              std::span<const std::uint32_t> order, std::size_t bone) {
    if (bone >= ranges.size()) return {};
    const auto [start, end] = ranges[bone];
    if (start > end || end > order.size()) return {};
    return order.subspan(start, end - start);
}

// ---------------------------------------------------------------------------
// World transforms

WorldTransform local_matrix(const BonePose& p) {
    return axes(p.rotation, p.shear_x, p.shear_y, p.scale_x, p.scale_y, p.x, p.y);
}

WorldTransform combine_with_inherit(const WorldTransform& parent, const WorldTransform& local, const BonePose& pose,
                                    InheritMode mode) {
    return combine(parent, &local, pose, mode, nullptr);
}

void update_bone_world(std::span<const BoneData> bones, std::span<const BonePose> local_pose,
                       std::span<const std::optional<BoneTarget>> targets, std::span<WorldTransform> world,
                       std::size_t i) {
    if (i >= bones.size() || i >= local_pose.size() || i >= world.size()) return;
    const BoneData& bone = bones[i];
    const WorldTransform* parent = bone.parent && *bone.parent < world.size() ? &world[*bone.parent] : nullptr;
    WorldTransform w = bone_world(parent, local_pose[i], bone.inherit, nullptr);
    if (i < targets.size() && targets[i]) apply_target(w, *targets[i]);
    world[i] = w;
}

void update_single_bone_world(std::span<const BoneData> bones, SkeletonInstance& instance, std::size_t i) {
    update_bone_world(bones, instance.local_pose, instance.bone_targets, instance.world_transforms, i);
}

void SkeletonInstance::world_step(const SkeletonData& skeleton, double step, double consume_above) {
    sync_layout(skeleton);
    // sync_layout gives the pose and the world transforms the bone count.
    const std::size_t count = skeleton.bones.size();
    const BoneData* bones = skeleton.bones.data();
    if (bone_targets.empty() && !has_no_scale_child) {
        world_pass<false, false>(skeleton.update_order, bones, local_pose.data(), {}, world_transforms.data(), count);
    } else if (bone_targets.empty()) {
        world_pass<false, true>(skeleton.update_order, bones, local_pose.data(), {}, world_transforms.data(), count);
    } else if (!has_no_scale_child) {
        world_pass<true, false>(skeleton.update_order, bones, local_pose.data(), bone_targets,
                                world_transforms.data(), count);
    } else {
        world_pass<true, true>(skeleton.update_order, bones, local_pose.data(), bone_targets,
                               world_transforms.data(), count);
    }
    if (!skeleton.constraints.empty()) apply_world_constraints(skeleton, *this, static_cast<float>(step));
    // The host translation has been consumed by this step's physics.
    if (step > consume_above) physics_translation = Vec2{};
}

void SkeletonInstance::update_world_transforms_with_dt(const SkeletonData& skeleton, float dt) {
    world_step(skeleton, dt, static_cast<double>(kMoveEps));
}

}  // namespace kelmo
