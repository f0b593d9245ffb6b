// KFX attachment and constraint records: a tag byte, then the variant's
// items in their stored order. Every field is stored; the JSON format's
// defaults never apply here.
#include "kfx/kfx_codec.hpp"

namespace kelmo::kfx {
namespace {

// A driven property: kind, target, two f32, additive, curve tag.
constexpr std::uint64_t kDriverTargetMinBytes = 12;

// Decodes attachment and constraint records, each a tag byte followed by that variant's items.
// read_attachment and read_constraint pick the variant function by tag and pass it the same
// reader, and as_whole turns its result, or its failure, into the union type. The stream carries
// no field names or record lengths, so the order of the statements is the format: moving, adding
// or dropping a read makes the bytes after it be taken for something else. Records with options
// pack them into a flags byte, which in places also decides whether more items follow.
Read<RegionAttachment> read_region(BinReader& r) {
    RegionAttachment a;
    KELMO_KFX_SET(a.name, r.read_str());
    KELMO_KFX_CHECK(r.read_floats({&a.x, &a.y, &a.rotation, &a.width, &a.height}));
    KELMO_KFX_SET(a.color, r.read_color());
    KELMO_KFX_SET(a.texture_id, r.read_varu32());
    KELMO_KFX_CHECK(r.read_floats({&a.uv[0], &a.uv[1], &a.uv[2], &a.uv[3]}));
    // Any non-zero byte means the four sequence items follow; after 0 the next byte already
    // belongs to whatever comes after this attachment, and sequence keeps its default.
    KELMO_KFX_TRY(has_sequence, r.read_u8());
    if (has_sequence != 0) {
        SequenceConfig seq;
        KELMO_KFX_SET(seq.cols, r.read_varu32());
        KELMO_KFX_SET(seq.rows, r.read_varu32());
        KELMO_KFX_SET(seq.frame_count, r.read_varu32());
        KELMO_KFX_SET(seq.fps, r.read_f32());
        a.sequence = seq;
    }
    return a;
}

Read<MeshAttachment> read_mesh(BinReader& r) {
    MeshAttachment a;
    KELMO_KFX_SET(a.name, r.read_str());
    KELMO_KFX_SET(a.vertices, r.read_points());
    KELMO_KFX_SET(a.uvs, r.read_points());
    KELMO_KFX_SET(a.indices, r.read_indices());
    KELMO_KFX_SET(a.weights, r.read_weights());
    KELMO_KFX_SET(a.color, r.read_color());
    KELMO_KFX_SET(a.texture_id, r.read_varu32());
    KELMO_KFX_TRY(linked, r.read_u8());
    if (linked != 0) {
        LinkedMeshRef link;
        KELMO_KFX_SET(link.slot_index, r.read_varu64());
        KELMO_KFX_SET(link.skin, r.read_opt_str());
        KELMO_KFX_SET(link.attachment_name, r.read_str());
        KELMO_KFX_SET(link.inherit_deform, r.read_bool());
        a.parent_mesh = std::move(link);
    }
    return a;
}

Read<ClippingAttachment> read_clipping(BinReader& r) {
    ClippingAttachment a;
    KELMO_KFX_SET(a.name, r.read_str());
    KELMO_KFX_SET(a.polygon, r.read_points());
    KELMO_KFX_SET(a.end_slot, r.read_opt_usize());
    KELMO_KFX_SET(a.weights, r.read_weights());
    KELMO_KFX_SET(a.inverted, r.read_bool());
    return a;
}

Read<PathAttachment> read_path(BinReader& r) {
    PathAttachment a;
    KELMO_KFX_SET(a.name, r.read_str());
    KELMO_KFX_SET(a.points, r.read_points());
    KELMO_KFX_TRY(flags, r.read_u8());
    a.closed = (flags & 1u) != 0;
    a.is_bezier = (flags & 2u) != 0;
    KELMO_KFX_SET(a.weights, r.read_weights());
    return a;
}

Read<BoundingBoxAttachment> read_bounding_box(BinReader& r) {
    BoundingBoxAttachment a;
    KELMO_KFX_SET(a.name, r.read_str());
    KELMO_KFX_SET(a.polygon, r.read_points());
    KELMO_KFX_SET(a.weights, r.read_weights());
    KELMO_KFX_SET(a.color, r.read_color());
    return a;
}

Read<PointAttachment> read_point(BinReader& r) {
    PointAttachment a;
    KELMO_KFX_SET(a.name, r.read_str());
    KELMO_KFX_CHECK(r.read_floats({&a.x, &a.y, &a.rotation}));
    KELMO_KFX_SET(a.color, r.read_color());
    return a;
}

// Wraps a variant reader's record into the tagged union.
template <class Whole, class Part>
Read<Whole> as_whole(Read<Part> part) {
    // The variant's own message is passed up unchanged. Part is deduced from the argument, so
    // callers name only the union.
    if (!part) return std::move(part).take_failure();
    return Whole(std::move(part).value());
}

Read<IkConstraint> read_ik(BinReader& r) {
    IkConstraint c;
    KELMO_KFX_SET(c.name, r.read_str());
    KELMO_KFX_SET(c.bones, r.read_usize_vec());
    KELMO_KFX_SET(c.target_bone, r.read_varu64());
    KELMO_KFX_CHECK(r.read_floats({&c.mix, &c.softness}));
    // Five independent bits: 0x11 sets bend_positive and enabled and clears the other three.
    KELMO_KFX_TRY(flags, r.read_u8());
    c.bend_positive = (flags & 0x01u) != 0;
    c.compress = (flags & 0x02u) != 0;
    c.stretch = (flags & 0x04u) != 0;
    c.uniform = (flags & 0x08u) != 0;
    c.enabled = (flags & 0x10u) != 0;
    return c;
}

Read<TransformConstraint> read_transform(BinReader& r) {
    TransformConstraint c;
    KELMO_KFX_SET(c.name, r.read_str());
    KELMO_KFX_SET(c.source_bone, r.read_varu64());
    KELMO_KFX_SET(c.target_bones, r.read_usize_vec());
    // Eleven floats, tested as one block of 44 bytes, so a short record writes none of them.
    KELMO_KFX_CHECK(r.read_floats({&c.translate_mix, &c.rotate_mix, &c.scale_mix, &c.shear_mix,
                                   &c.translate_x_to_rotate, &c.offset_rotation, &c.offset_x, &c.offset_y,
                                   &c.offset_scale_x, &c.offset_scale_y, &c.offset_shear_y}));
    KELMO_KFX_TRY(flags, r.read_u8());
    c.local = (flags & 1u) != 0;
    c.relative = (flags & 2u) != 0;
    return c;
}

Read<PathConstraint> read_path_constraint(BinReader& r) {
    PathConstraint c;
    KELMO_KFX_SET(c.name, r.read_str());
    KELMO_KFX_SET(c.path_slot, r.read_varu64());
    KELMO_KFX_SET(c.bones, r.read_usize_vec());
    KELMO_KFX_CHECK(r.read_floats({&c.position, &c.spacing, &c.mix_position, &c.mix_rotate, &c.offset_rotation}));
    KELMO_KFX_TRY(flags, r.read_u8());
    // Bit 0 is position_percent and the rest is the mode, so 5 gives mode 2 with percent on, while
    // 6 >> 1 = 3 is refused. The test must come before the cast, which would accept any number.
    if (flags >= 6) return numbered("KFX 无效路径间距模式: ", flags >> 1);
    c.position_percent = (flags & 1u) != 0;
    c.spacing_mode = static_cast<PathSpacingMode>(flags >> 1);
    return c;
}

Read<PhysicsConstraint> read_physics(BinReader& r) {
    PhysicsConstraint c;
    KELMO_KFX_SET(c.name, r.read_str());
    KELMO_KFX_SET(c.bone_index, r.read_varu64());
    KELMO_KFX_CHECK(r.read_floats({&c.inertia, &c.strength, &c.damping, &c.gravity, &c.wind, &c.wind_angle,
                                   &c.wind_turbulence, &c.gravity_angle, &c.rotate_mix, &c.translate_mix,
                                   &c.scale_x_mix, &c.shear_x_mix, &c.mass, &c.limit, &c.max_angle, &c.mix,
                                   &c.step}));
    KELMO_KFX_TRY(flags, r.read_u8());
    c.enabled = (flags & 1u) != 0;
    // Bit 1 says that one more float follows. Without it nothing is read and translate_y_mix keeps
    // its default.
    if (flags & 2u) KELMO_KFX_SET(c.translate_y_mix, r.read_f32());
    return c;
}

Read<SliderConstraint> read_slider(BinReader& r) {
    SliderConstraint c;
    KELMO_KFX_SET(c.name, r.read_str());
    KELMO_KFX_SET(c.animation_index, r.read_varu64());
    KELMO_KFX_CHECK(r.read_floats({&c.value, &c.mix}));
    KELMO_KFX_SET(c.driver_bone, r.read_opt_usize());
    KELMO_KFX_CHECK(r.read_floats({&c.driver_min_x, &c.driver_max_x}));
    KELMO_KFX_TRY(flags, r.read_u8());
    if (flags >= 12) return numbered("KFX 无效驱动源类型: ", flags >> 1);
    c.drive_properties_only = (flags & 1u) != 0;
    c.driver_source = static_cast<DriverSource>(flags >> 1);
    KELMO_KFX_SET(c.targets, r.read_list<PropertyDriverTarget>(kDriverTargetMinBytes, [&]() -> Read<PropertyDriverTarget> {
        PropertyDriverTarget t;
        KELMO_KFX_TRY(kind_byte, r.read_u8());
        KELMO_KFX_SET(t.kind, property_kind_from_u8(kind_byte));
        KELMO_KFX_SET(t.target_index, r.read_varu64());
        KELMO_KFX_CHECK(r.read_floats({&t.min_value, &t.max_value}));
        KELMO_KFX_SET(t.additive, r.read_bool());
        KELMO_KFX_CHECK(r.read_curve_into(t.curve));
        return t;
    }));
    return c;
}

}  // namespace

Read<Attachment> BinReader::read_attachment() {
    KELMO_KFX_TRY(tag, read_u8());
    // These numbers are part of the stored format. An unknown tag has to end the decode, since no
    // length says how far to skip.
    switch (tag) {
        case 0: return as_whole<Attachment>(read_region(*this));
        case 1: return as_whole<Attachment>(read_mesh(*this));
        case 2: return as_whole<Attachment>(read_clipping(*this));
        case 3: return as_whole<Attachment>(read_path(*this));
        case 4: return as_whole<Attachment>(read_bounding_box(*this));
        case 5: return as_whole<Attachment>(read_point(*this));
        default: return numbered("KFX 无效附件类型标记: ", tag);
    }
}

Read<Constraint> BinReader::read_constraint() {
    KELMO_KFX_TRY(tag, read_u8());
    // Constraint tags are numbered apart from attachment tags: 1 is a transform here and a mesh
    // above.
    switch (tag) {
        case 0: return as_whole<Constraint>(read_ik(*this));
        case 1: return as_whole<Constraint>(read_transform(*this));
        case 2: return as_whole<Constraint>(read_path_constraint(*this));
        case 3: return as_whole<Constraint>(read_physics(*this));
        case 4: return as_whole<Constraint>(read_slider(*this));
        default: return numbered("KFX 无效约束类型标记: ", tag);
    }
}

}  // namespace kelmo::kfx
