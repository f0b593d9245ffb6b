// KFX attachment and constraint records: a tag byte, then the variant's
// items in their stored order. Every field is stored; the JSON format's
// defaults never apply here.
#include "kfx/kfx_codec.hpp"

namespace kelmo::kfx {
namespace {

Read<RegionAttachment> read_region(BinReader& r) {
    RegionAttachment a;
    KELMO_KFX_TRY(name, r.read_str());
    a.name = std::move(name);
    KELMO_KFX_CHECK(r.read_floats({&a.x, &a.y, &a.rotation, &a.width, &a.height}));
    KELMO_KFX_TRY(color, r.read_color());
    a.color = color;
    KELMO_KFX_TRY(texture, r.read_varu32());
    a.texture_id = texture;
    KELMO_KFX_CHECK(r.read_floats({&a.uv[0], &a.uv[1], &a.uv[2], &a.uv[3]}));
    KELMO_KFX_TRY(has_sequence, r.read_u8());
    if (has_sequence != 0) {
        SequenceConfig seq;
        KELMO_KFX_TRY(cols, r.read_varu32());
        KELMO_KFX_TRY(rows, r.read_varu32());
        KELMO_KFX_TRY(frames, r.read_varu32());
        KELMO_KFX_TRY(fps, r.read_f32());
        seq.cols = cols;
        seq.rows = rows;
        seq.frame_count = frames;
        seq.fps = fps;
        a.sequence = seq;
    }
    return a;
}

Read<MeshAttachment> read_mesh(BinReader& r) {
    MeshAttachment a;
    KELMO_KFX_TRY(name, r.read_str());
    a.name = std::move(name);
    KELMO_KFX_TRY(vertices, r.read_vec2_vec());
    a.vertices = std::move(vertices);
    KELMO_KFX_TRY(uvs, r.read_vec2_vec());
    a.uvs = std::move(uvs);
    KELMO_KFX_TRY(indices, r.read_delta_u32("KFX 三角形索引溢出", "KFX 三角形索引越界"));
    a.indices = std::move(indices);
    KELMO_KFX_TRY(weights, r.read_weights());
    a.weights = std::move(weights);
    KELMO_KFX_TRY(color, r.read_color());
    a.color = color;
    KELMO_KFX_TRY(texture, r.read_varu32());
    a.texture_id = texture;
    KELMO_KFX_TRY(linked, r.read_u8());
    if (linked != 0) {
        LinkedMeshRef link;
        KELMO_KFX_TRY(slot, r.read_varu64());
        link.slot_index = static_cast<std::size_t>(slot);
        KELMO_KFX_TRY(skin, r.read_opt_str());
        link.skin = std::move(skin);
        KELMO_KFX_TRY(parent, r.read_str());
        link.attachment_name = std::move(parent);
        KELMO_KFX_TRY(inherit, r.read_u8());
        link.inherit_deform = inherit != 0;
        a.parent_mesh = std::move(link);
    }
    return a;
}

Read<ClippingAttachment> read_clipping(BinReader& r) {
    ClippingAttachment a;
    KELMO_KFX_TRY(name, r.read_str());
    a.name = std::move(name);
    KELMO_KFX_TRY(polygon, r.read_vec2_vec());
    a.polygon = std::move(polygon);
    KELMO_KFX_TRY(end_slot, r.read_opt_usize());
    a.end_slot = end_slot;
    KELMO_KFX_TRY(weights, r.read_weights());
    a.weights = std::move(weights);
    KELMO_KFX_TRY(inverted, r.read_u8());
    a.inverted = inverted != 0;
    return a;
}

Read<PathAttachment> read_path(BinReader& r) {
    PathAttachment a;
    KELMO_KFX_TRY(name, r.read_str());
    a.name = std::move(name);
    KELMO_KFX_TRY(points, r.read_vec2_vec());
    a.points = std::move(points);
    KELMO_KFX_TRY(flags, r.read_u8());
    a.closed = (flags & 1u) != 0;
    a.is_bezier = (flags & 2u) != 0;
    KELMO_KFX_TRY(weights, r.read_weights());
    a.weights = std::move(weights);
    return a;
}

Read<BoundingBoxAttachment> read_bounding_box(BinReader& r) {
    BoundingBoxAttachment a;
    KELMO_KFX_TRY(name, r.read_str());
    a.name = std::move(name);
    KELMO_KFX_TRY(polygon, r.read_vec2_vec());
    a.polygon = std::move(polygon);
    KELMO_KFX_TRY(weights, r.read_weights());
    a.weights = std::move(weights);
    KELMO_KFX_TRY(color, r.read_color());
    a.color = color;
    return a;
}

Read<PointAttachment> read_point(BinReader& r) {
    PointAttachment a;
    KELMO_KFX_TRY(name, r.read_str());
    a.name = std::move(name);
    KELMO_KFX_CHECK(r.read_floats({&a.x, &a.y, &a.rotation}));
    KELMO_KFX_TRY(color, r.read_color());
    a.color = color;
    return a;
}

// Wraps a variant reader's record into the tagged union.
template <class Whole, class Part>
Read<Whole> as_whole(Read<Part> part) {
    if (!part) return std::move(part).take_failure();
    return Whole(std::move(part).value());
}

Read<IkConstraint> read_ik(BinReader& r) {
    IkConstraint c;
    KELMO_KFX_TRY(name, r.read_str());
    c.name = std::move(name);
    KELMO_KFX_TRY(bones, r.read_usize_vec());
    c.bones = std::move(bones);
    KELMO_KFX_TRY(target, r.read_varu64());
    c.target_bone = static_cast<std::size_t>(target);
    KELMO_KFX_CHECK(r.read_floats({&c.mix, &c.softness}));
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
    KELMO_KFX_TRY(name, r.read_str());
    c.name = std::move(name);
    KELMO_KFX_TRY(source, r.read_varu64());
    c.source_bone = static_cast<std::size_t>(source);
    KELMO_KFX_TRY(targets, r.read_usize_vec());
    c.target_bones = std::move(targets);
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
    KELMO_KFX_TRY(name, r.read_str());
    c.name = std::move(name);
    KELMO_KFX_TRY(slot, r.read_varu64());
    c.path_slot = static_cast<std::size_t>(slot);
    KELMO_KFX_TRY(bones, r.read_usize_vec());
    c.bones = std::move(bones);
    KELMO_KFX_CHECK(r.read_floats({&c.position, &c.spacing, &c.mix_position, &c.mix_rotate, &c.offset_rotation}));
    KELMO_KFX_TRY(flags, r.read_u8());
    if (flags >= 6) return numbered("KFX 无效路径间距模式: ", flags >> 1);
    c.position_percent = (flags & 1u) != 0;
    c.spacing_mode = static_cast<PathSpacingMode>(flags >> 1);
    return c;
}

Read<PhysicsConstraint> read_physics(BinReader& r) {
    PhysicsConstraint c;
    KELMO_KFX_TRY(name, r.read_str());
    c.name = std::move(name);
    KELMO_KFX_TRY(bone, r.read_varu64());
    c.bone_index = static_cast<std::size_t>(bone);
    KELMO_KFX_CHECK(r.read_floats({&c.inertia, &c.strength, &c.damping, &c.gravity, &c.wind, &c.wind_angle,
                                   &c.wind_turbulence, &c.gravity_angle, &c.rotate_mix, &c.translate_mix,
                                   &c.scale_x_mix, &c.shear_x_mix, &c.mass, &c.limit, &c.max_angle, &c.mix,
                                   &c.step}));
    KELMO_KFX_TRY(flags, r.read_u8());
    c.enabled = (flags & 1u) != 0;
    if (flags & 2u) {
        KELMO_KFX_TRY(y_mix, r.read_f32());
        c.translate_y_mix = y_mix;
    }
    return c;
}

Read<SliderConstraint> read_slider(BinReader& r) {
    SliderConstraint c;
    KELMO_KFX_TRY(name, r.read_str());
    c.name = std::move(name);
    KELMO_KFX_TRY(animation, r.read_varu64());
    c.animation_index = static_cast<std::size_t>(animation);
    KELMO_KFX_CHECK(r.read_floats({&c.value, &c.mix}));
    KELMO_KFX_TRY(driver, r.read_opt_usize());
    c.driver_bone = driver;
    KELMO_KFX_CHECK(r.read_floats({&c.driver_min_x, &c.driver_max_x}));
    KELMO_KFX_TRY(flags, r.read_u8());
    if (flags >= 12) return numbered("KFX 无效驱动源类型: ", flags >> 1);
    c.drive_properties_only = (flags & 1u) != 0;
    c.driver_source = static_cast<DriverSource>(flags >> 1);
    KELMO_KFX_TRY(targets, r.read_list<PropertyDriverTarget>([&]() -> Read<PropertyDriverTarget> {
        PropertyDriverTarget t;
        KELMO_KFX_TRY(kind_byte, r.read_u8());
        KELMO_KFX_TRY(kind, property_kind_from_u8(kind_byte));
        t.kind = kind;
        KELMO_KFX_TRY(index, r.read_varu64());
        t.target_index = static_cast<std::size_t>(index);
        KELMO_KFX_CHECK(r.read_floats({&t.min_value, &t.max_value}));
        KELMO_KFX_TRY(additive, r.read_u8());
        t.additive = additive != 0;
        KELMO_KFX_CHECK(r.read_curve_into(t.curve));
        return t;
    }));
    c.targets = std::move(targets);
    return c;
}

}  // namespace

Read<Attachment> BinReader::read_attachment() {
    KELMO_KFX_TRY(tag, read_u8());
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
