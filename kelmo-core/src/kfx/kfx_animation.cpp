// The KFX animation record: name, duration, the seven track lists, the
// draw-order keys and the events. Keys stay in stored order; the compile
// step sorts them.
#include "kfx/kfx_codec.hpp"

#include <limits>

namespace kelmo::kfx {
namespace {

// The fewest body bytes of one element of each list of an animation (every
// index and count one byte, every f32 four, every tag one).
constexpr std::uint64_t kBoneTrackMinBytes = 2;       // bone, flags
constexpr std::uint64_t kSlotTrackMinBytes = 2;       // slot, flags
constexpr std::uint64_t kDeformTrackMinBytes = 4;     // slot, attachment, skin, key count
constexpr std::uint64_t kConstraintTrackMinBytes = 2; // constraint, key count (IK, transform, physics)
constexpr std::uint64_t kPathTrackMinBytes = 4;       // constraint, three column counts
constexpr std::uint64_t kVisibleKeyMinBytes = 5;      // time, visible
constexpr std::uint64_t kAttachmentKeyMinBytes = 5;   // time, name
constexpr std::uint64_t kDeformKeyMinBytes = 7;       // time, curve, form, one count
constexpr std::uint64_t kIkKeyMinBytes = 14;          // three f32, flags, curve
constexpr std::uint64_t kTransformKeyMinBytes = 21;   // five f32, curve
constexpr std::uint64_t kPhysicsKeyMinBytes = 18;     // four f32, flags, curve
constexpr std::uint64_t kDrawOrderKeyMinBytes = 5;    // time, order count
constexpr std::uint64_t kEventKeyMinBytes = 6;        // time, name, flags

// The flag byte says which channels follow, and they are stored back to back in bit order. Flags
// 5, for example, means a translate list and then a scale list. A channel whose bit is clear takes
// no bytes and keeps its initial value, so the order of these tests is part of the format.
Status read_bone_track(BinReader& r, BoneTrack& t) {
    KELMO_KFX_SET(t.bone_index, r.read_varu64());
    KELMO_KFX_TRY(flags, r.read_u8());
    if (flags & 1u) KELMO_KFX_SET(t.translate, r.read_kf_vec2_soa());
    if (flags & 2u) KELMO_KFX_SET(t.rotate, r.read_kf_f32_soa());
    if (flags & 4u) KELMO_KFX_SET(t.scale, r.read_kf_vec2_soa());
    if (flags & 8u) KELMO_KFX_SET(t.shear, r.read_kf_vec2_soa());
    return success();
}

Status read_slot_track(BinReader& r, SlotTrack& t) {
    KELMO_KFX_SET(t.slot_index, r.read_varu64());
    KELMO_KFX_TRY(flags, r.read_u8());
    if (flags & 1u) KELMO_KFX_SET(t.color, r.read_kf_color_vec());
    if (flags & 2u) KELMO_KFX_SET(t.dark_color, r.read_kf_color_vec());
    if (flags & 4u) {
        KELMO_KFX_SET(t.visible, r.read_keys<KeyframeBool>(kVisibleKeyMinBytes, [&]() -> Read<KeyframeBool> {
            KELMO_KFX_TRY(time, r.read_f32());
            KELMO_KFX_TRY(visible, r.read_u8());
            return KeyframeBool{time, visible != 0};
        }));
    }
    if (flags & 8u) {
        KELMO_KFX_SET(t.attachment, r.read_keys<KeyframeAttachment>(kAttachmentKeyMinBytes, [&]() -> Read<KeyframeAttachment> {
            KELMO_KFX_TRY(time, r.read_f32());
            KELMO_KFX_TRY(name, r.read_opt_str());
            return KeyframeAttachment{time, std::move(name)};
        }));
    }
    return success();
}

// Sparse form: V offsets of (0, 0) and m entries that each set one of them,
// at an index that is the previous entry's index plus a step.
Read<std::vector<Vec2>> read_sparse_offsets(BinReader& r) {
    KELMO_KFX_TRY(count, r.read_len());
    KELMO_KFX_TRY(entries, r.read_len());
    // The charge comes before the allocation: in this form a few stored bytes can announce a very
    // large count, since the zero offsets are not stored.
    KELMO_KFX_CHECK(r.charge(heap_cost(count, sizeof(Vec2))));
    std::vector<Vec2> offsets(count);
    std::uint64_t index = 0;
    for (std::size_t e = 0; e < entries; ++e) {
        KELMO_KFX_TRY(step, r.read_varu64());
        // A wrapped sum could come out small and pass the range check below, overwriting an
        // unrelated offset, so overflow is refused separately.
        if (__builtin_add_overflow(index, step, &index)) return fail("KFX 稀疏变形下标溢出");
        Vec2 v;
        KELMO_KFX_CHECK(r.read_floats({&v.x, &v.y}));
        // With count 5, steps 1, 0, 3 address offsets 1, 1 and 4. A step of 0 is accepted after
        // the first entry and replaces the value just written; a further step of 1 would reach 5
        // and fail here.
        if (index >= count) return fail("KFX 稀疏变形下标越界");
        offsets[static_cast<std::size_t>(index)] = v;
    }
    return offsets;
}

Status read_deform_key(BinReader& r, KeyframeDeform& k) {
    KELMO_KFX_SET(k.time, r.read_f32());
    KELMO_KFX_CHECK(r.read_curve_into(k.curve));
    KELMO_KFX_TRY(form, r.read_u8());
    // Form 0 stores every offset in full; any other value selects the sparse form. Both give a
    // plain vector, so later code cannot tell which was used.
    KELMO_KFX_SET(k.offsets, form == 0 ? r.read_vec2_vec() : read_sparse_offsets(r));
    return success();
}

Status read_deform_track(BinReader& r, DeformTrack& t) {
    KELMO_KFX_SET(t.slot_index, r.read_varu64());
    KELMO_KFX_SET(t.attachment_name, r.read_opt_str());
    KELMO_KFX_SET(t.skin_name, r.read_opt_str());
    KELMO_KFX_SET(t.keys, r.read_keys<KeyframeDeform>(kDeformKeyMinBytes, [&](KeyframeDeform& item) { return read_deform_key(r, item); }));
    return success();
}

Status read_ik_track(BinReader& r, IkTrack& t) {
    KELMO_KFX_SET(t.constraint_index, r.read_varu64());
    KELMO_KFX_SET(t.keys, r.read_keys<KeyframeIk>(kIkKeyMinBytes, [&](KeyframeIk& k) -> Status {
        KELMO_KFX_CHECK(r.read_floats({&k.time, &k.mix, &k.softness}));
        KELMO_KFX_TRY(flags, r.read_u8());
        k.bend_positive = (flags & 1u) != 0;
        k.compress = (flags & 2u) != 0;
        k.stretch = (flags & 4u) != 0;
        KELMO_KFX_CHECK(r.read_curve_into(k.curve));
        return success();
    }));
    return success();
}

Status read_transform_track(BinReader& r, TransformTrack& t) {
    KELMO_KFX_SET(t.constraint_index, r.read_varu64());
    KELMO_KFX_SET(t.keys, r.read_keys<KeyframeTransform>(kTransformKeyMinBytes, [&](KeyframeTransform& k) -> Status {
        KELMO_KFX_CHECK(r.read_floats({&k.time, &k.rotate_mix, &k.translate_mix, &k.scale_mix, &k.shear_mix}));
        KELMO_KFX_CHECK(r.read_curve_into(k.curve));
        return success();
    }));
    return success();
}

// There is no flag byte: all three lists are read each time, so an unused channel must still be
// stored as an empty list.
Status read_path_track(BinReader& r, PathTrack& t) {
    KELMO_KFX_SET(t.constraint_index, r.read_varu64());
    KELMO_KFX_SET(t.position, r.read_kf_f32_soa());
    KELMO_KFX_SET(t.spacing, r.read_kf_f32_soa());
    KELMO_KFX_SET(t.mix, r.read_kf_vec2_soa());
    return success();
}

Status read_physics_track(BinReader& r, PhysicsTrack& t) {
    KELMO_KFX_SET(t.constraint_index, r.read_varu64());
    KELMO_KFX_SET(t.keys, r.read_keys<KeyframePhysics>(kPhysicsKeyMinBytes, [&](KeyframePhysics& k) -> Status {
        KELMO_KFX_CHECK(r.read_floats({&k.time, &k.mix, &k.wind, &k.gravity}));
        KELMO_KFX_TRY(flags, r.read_u8());
        std::optional<float>* optionals[] = {&k.inertia, &k.strength, &k.damping, &k.mass, &k.wind_angle};
        for (unsigned bit = 0; bit < 5; ++bit) {
            if ((flags & (1u << bit)) == 0) continue;
            KELMO_KFX_TRY(value, r.read_f32());
            *optionals[bit] = value;
        }
        KELMO_KFX_CHECK(r.read_curve_into(k.curve));
        return success();
    }));
    return success();
}

Status read_draw_order_key(BinReader& r, DrawOrderKeyframe& k) {
    KELMO_KFX_SET(k.time, r.read_f32());
    // Each key carries its own complete list of indices, not a change against the previous key.
    KELMO_KFX_SET(k.order, r.read_usize_vec());
    return success();
}

// Time and name are always present; the integer, float and string follow only if bits 1, 2 and 4
// are set, and otherwise keep their initial values.
Status read_event_key(BinReader& r, EventKeyframe& k) {
    KELMO_KFX_SET(k.time, r.read_f32());
    KELMO_KFX_SET(k.name, r.read_str());
    KELMO_KFX_TRY(flags, r.read_u8());
    if (flags & 1u) {
        KELMO_KFX_TRY(value, r.read_vari64());
        // The number is stored as 64-bit but kept as 32-bit, so it is checked before the cast:
        // 2147483648 is an error instead of turning negative.
        if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
            return fail("KFX 事件整数越界");
        k.int_value = static_cast<std::int32_t>(value);
    }
    if (flags & 2u) KELMO_KFX_SET(k.float_value, r.read_f32());
    if (flags & 4u) KELMO_KFX_SET(k.string_value, r.read_str());
    return success();
}

}  // namespace

Read<Animation> BinReader::read_animation() {
    Animation a;
    KELMO_KFX_SET(a.name, read_str());
    KELMO_KFX_SET(a.duration, read_f32());
    BinReader& r = *this;
    KELMO_KFX_SET(a.bone_tracks, read_list<BoneTrack>(kBoneTrackMinBytes, [&](BoneTrack& item) { return read_bone_track(r, item); }));
    KELMO_KFX_SET(a.slot_tracks, read_list<SlotTrack>(kSlotTrackMinBytes, [&](SlotTrack& item) { return read_slot_track(r, item); }));
    KELMO_KFX_SET(a.deform_tracks, read_list<DeformTrack>(kDeformTrackMinBytes, [&](DeformTrack& item) { return read_deform_track(r, item); }));
    KELMO_KFX_SET(a.ik_tracks, read_list<IkTrack>(kConstraintTrackMinBytes, [&](IkTrack& item) { return read_ik_track(r, item); }));
    KELMO_KFX_SET(a.transform_tracks, read_list<TransformTrack>(kConstraintTrackMinBytes, [&](TransformTrack& item) { return read_transform_track(r, item); }));
    KELMO_KFX_SET(a.path_tracks, read_list<PathTrack>(kPathTrackMinBytes, [&](PathTrack& item) { return read_path_track(r, item); }));
    KELMO_KFX_SET(a.physics_tracks, read_list<PhysicsTrack>(kConstraintTrackMinBytes, [&](PhysicsTrack& item) { return read_physics_track(r, item); }));
    KELMO_KFX_SET(a.draw_order, read_keys<DrawOrderKeyframe>(kDrawOrderKeyMinBytes, [&](DrawOrderKeyframe& item) { return read_draw_order_key(r, item); }));
    KELMO_KFX_SET(a.events, read_keys<EventKeyframe>(kEventKeyMinBytes, [&](EventKeyframe& item) { return read_event_key(r, item); }));
    return a;
}

}  // namespace kelmo::kfx
