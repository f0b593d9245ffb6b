// Field tables of the skeleton format's records: each record is declared
// once here (key, member, required or defaulted) and read by the generic
// frame in both its object and array forms. The spelling tables of the unit
// enumerations and the variant tables of the tagged unions live here too.
#pragma once

#include "json/frame.hpp"
#include "base/math.hpp"
#include "skeleton/mesh_autofit.hpp"
#include "skeleton/model.hpp"

namespace kelmo::json {

// ---------------------------------------------------------------------------
// Small values

template <>
struct RecordInfo<Vec2> {
    // The key strings belong to the file format and the member pointers to the code, so a member
    // can be renamed freely while a changed key stops existing files from being read. This name
    // string is likewise spelled out by hand and does not follow a rename of the type.
    static constexpr std::string_view name = "Vec2";
    // The array form carries no keys, so the position in this tuple is what ties an element to its
    // member: [3, 4] gives x = 3 and y = 4, just as {"x": 3, "y": 4} does. Reordering entries in a
    // table therefore changes the format even though it still compiles.
    static constexpr auto fields = std::make_tuple(required("x", &Vec2::x), required("y", &Vec2::y));
};

template <>
struct RecordInfo<Color> {
    static constexpr std::string_view name = "Color";
    // Alpha comes last and is required like the other three, so an opaque colour must still spell
    // it out, as in [1, 0, 0, 1].
    static constexpr auto fields = std::make_tuple(required("r", &Color::r), required("g", &Color::g),
                                                   required("b", &Color::b), required("a", &Color::a));
};

// ---------------------------------------------------------------------------
// Bones

template <>
struct EnumInfo<InheritMode> {
    // The table names no enumerator, so a spelling's position is its only tie to one; here
    // "NoRotation" is at 2. Insert a new spelling at the place its enumerator has. The written
    // size rejects a surplus entry at compile time, but a size raised without adding a spelling
    // leaves an empty string at the end.
    static constexpr std::array<std::string_view, 4> spellings{"Normal", "OnlyTranslation", "NoRotation", "NoScale"};
};

template <>
struct EnumInfo<BoneControlShape> {
    // The spellings are padded into columns for reading only; the order runs along the rows, so
    // "Crosshair" is at 4 and "SliderV" at 6.
    static constexpr std::array<std::string_view, 7> spellings{"Bone",      "Circle",  "Diamond", "Box",
                                                               "Crosshair", "SliderH", "SliderV"};
};

template <>
struct RecordInfo<BonePose> {
    static constexpr std::string_view name = "BonePose";
    // The two shear entries are the only ones a pose may omit. They stand at the end, so the first
    // five positions of the array form are exactly the required values.
    static constexpr auto fields = std::make_tuple(
        required("x", &BonePose::x), required("y", &BonePose::y), required("rotation", &BonePose::rotation),
        required("scale_x", &BonePose::scale_x), required("scale_y", &BonePose::scale_y),
        defaulted("shear_x", &BonePose::shear_x), defaulted("shear_y", &BonePose::shear_y));
};

template <>
struct RecordInfo<BoneLimits> {
    static constexpr std::string_view name = "BoneLimits";
    // Each limit can be given without the others, and an empty object is a complete record. The
    // static_assert on all_defaulted near the end of the file holds this table to that, so a
    // required entry added here stops the build.
    static constexpr auto fields = std::make_tuple(
        defaulted("lock_x", &BoneLimits::lock_x), defaulted("lock_y", &BoneLimits::lock_y),
        defaulted("lock_rotation", &BoneLimits::lock_rotation), defaulted("x_range", &BoneLimits::x_range),
        defaulted("y_range", &BoneLimits::y_range), defaulted("rotation_range", &BoneLimits::rotation_range));
};

template <>
struct RecordInfo<BoneControl> {
    static constexpr std::string_view name = "BoneControl";
    // As with BoneLimits, nothing is required, so {} is valid content. The entry in BoneData that
    // holds this record is defaulted too, so a bone may also leave the whole record out.
    static constexpr auto fields =
        std::make_tuple(defaulted("shape", &BoneControl::shape), defaulted("color", &BoneControl::color),
                        defaulted("size", &BoneControl::size), defaulted("limits", &BoneControl::limits));
};

template <>
struct RecordInfo<BoneData> {
    static constexpr std::string_view name = "BoneData";
    // The presence kinds alternate: name, length and setup are required, parent is optional,
    // inherit and control are defaulted. In the array form parent keeps position 1, between name
    // and length.
    static constexpr auto fields = std::make_tuple(
        required("name", &BoneData::name), optional("parent", &BoneData::parent),
        required("length", &BoneData::length), defaulted("inherit", &BoneData::inherit),
        required("setup", &BoneData::setup), defaulted("control", &BoneData::control));
};

// ---------------------------------------------------------------------------
// Attachments

template <>
struct RecordInfo<BoneWeight> {
    static constexpr std::string_view name = "BoneWeight";
    // All three entries are required, so a weight has no short form; local_pos must be present
    // even where it is zero.
    static constexpr auto fields =
        std::make_tuple(required("bone_index", &BoneWeight::bone_index), required("weight", &BoneWeight::weight),
                        required("local_pos", &BoneWeight::local_pos));
};

template <>
struct RecordInfo<LinkedMeshRef> {
    static constexpr std::string_view name = "LinkedMeshRef";
    // The defaulted skin stands between two required entries, so in an array attachment_name is
    // the third element, not the second. Moving skin to the end to group the defaulted entries
    // would shift the positions.
    static constexpr auto fields = std::make_tuple(
        required("slot_index", &LinkedMeshRef::slot_index), defaulted("skin", &LinkedMeshRef::skin),
        required("attachment_name", &LinkedMeshRef::attachment_name),
        defaulted("inherit_deform", &LinkedMeshRef::inherit_deform));
};

template <>
struct RecordInfo<SequenceConfig> {
    static constexpr std::string_view name = "SequenceConfig";
    static constexpr auto fields = std::make_tuple(
        required("cols", &SequenceConfig::cols), required("rows", &SequenceConfig::rows),
        required("frame_count", &SequenceConfig::frame_count), required("fps", &SequenceConfig::fps));
};

template <>
struct RecordInfo<RegionAttachment> {
    static constexpr std::string_view name = "RegionAttachment";
    // Only sequence may be left out. It is the last of the ten entries, so positions 0 to 8 hold
    // the required ones.
    static constexpr auto fields = std::make_tuple(
        required("name", &RegionAttachment::name), required("x", &RegionAttachment::x),
        required("y", &RegionAttachment::y), required("rotation", &RegionAttachment::rotation),
        required("width", &RegionAttachment::width), required("height", &RegionAttachment::height),
        required("color", &RegionAttachment::color), required("texture_id", &RegionAttachment::texture_id),
        required("uv", &RegionAttachment::uv), defaulted("sequence", &RegionAttachment::sequence));
};

template <>
struct RecordInfo<MeshAttachment> {
    static constexpr std::string_view name = "MeshAttachment";
    // The defaulted weights entry sits between indices and color, at position 4 of the array form.
    // These entries are read one by one, and nothing in this table compares the lengths of
    // vertices, uvs and weights with each other.
    static constexpr auto fields = std::make_tuple(
        required("name", &MeshAttachment::name), required("vertices", &MeshAttachment::vertices),
        required("uvs", &MeshAttachment::uvs), required("indices", &MeshAttachment::indices),
        defaulted("weights", &MeshAttachment::weights), required("color", &MeshAttachment::color),
        required("texture_id", &MeshAttachment::texture_id), defaulted("parent_mesh", &MeshAttachment::parent_mesh));
};

template <>
struct RecordInfo<ClippingAttachment> {
    static constexpr std::string_view name = "ClippingAttachment";
    // Here polygon comes before end_slot, and weights follows at position 3. The other attachment
    // tables place weights elsewhere, so positions cannot be carried over from one attachment to
    // another.
    static constexpr auto fields = std::make_tuple(
        required("name", &ClippingAttachment::name), required("polygon", &ClippingAttachment::polygon),
        optional("end_slot", &ClippingAttachment::end_slot), defaulted("weights", &ClippingAttachment::weights),
        defaulted("inverted", &ClippingAttachment::inverted));
};

template <>
struct RecordInfo<PathAttachment> {
    static constexpr std::string_view name = "PathAttachment";
    // The member closed is required while is_bezier is defaulted, so an object without "is_bezier"
    // is accepted but one without "closed" is not.
    static constexpr auto fields = std::make_tuple(
        required("name", &PathAttachment::name), required("points", &PathAttachment::points),
        required("closed", &PathAttachment::closed), defaulted("weights", &PathAttachment::weights),
        defaulted("is_bezier", &PathAttachment::is_bezier));
};

template <>
struct RecordInfo<BoundingBoxAttachment> {
    static constexpr std::string_view name = "BoundingBoxAttachment";
    // Unlike in the region and mesh tables, color is defaulted here, so a box may be written with
    // only its name and polygon.
    static constexpr auto fields = std::make_tuple(
        required("name", &BoundingBoxAttachment::name), required("polygon", &BoundingBoxAttachment::polygon),
        defaulted("weights", &BoundingBoxAttachment::weights), defaulted("color", &BoundingBoxAttachment::color));
};

template <>
struct RecordInfo<PointAttachment> {
    static constexpr std::string_view name = "PointAttachment";
    // Position alone is required besides the name; rotation and color follow as defaulted entries
    // at positions 3 and 4.
    static constexpr auto fields = std::make_tuple(
        required("name", &PointAttachment::name), required("x", &PointAttachment::x),
        required("y", &PointAttachment::y), defaulted("rotation", &PointAttachment::rotation),
        defaulted("color", &PointAttachment::color));
};

namespace detail {

// Object form of a union whose variants are records: the content is read as
// the record of the variant with that number, in place.
template <class U, std::size_t... I>
bool read_record_variant(Reader& r, std::size_t index, U& out, std::index_sequence<I...>) {
    // Stays false when no alternative has this index. That case records no error in the reader, so
    // index must come from the matching spellings table, which is as long as the pack I.
    bool ok = false;
    // The fold tries the alternatives in order and stops at the match, because the comma
    // expression yields true there even when the read failed; ok carries the result of the read.
    // For index 2, the tests for 0 and 1 give false, then emplace<2>() builds an empty third
    // alternative and read_value fills it. The previous content of out is gone by then, so after a
    // failure out holds a partly read record.
    static_cast<void>(((index == I ? (ok = read_value(r, out.template emplace<I>()), true) : false) || ...));
    return ok;
}

}  // namespace detail

template <>
struct UnionInfo<Attachment> {
    // A spelling's position is the index passed to emplace in read_record_variant, so the order
    // must be that of the alternatives in AttachmentVariant: "Clipping" at 2 creates alternative
    // 2. Two swapped names would read one kind of attachment with the table of another.
    static constexpr std::array<std::string_view, 6> spellings{"Region", "Mesh",        "Clipping",
                                                               "Path",   "BoundingBox", "Point"};
    // Guards the number of names only. An alternative added without its spelling stops the build
    // here, but a wrong order passes.
    static_assert(spellings.size() == std::variant_size_v<AttachmentVariant>);
    // Every alternative wraps a record, so a name on its own cannot make a value. The answer is
    // the same for each index, and out is left untouched.
    static BareVariant bare(std::size_t, Attachment&) { return BareVariant::Newtype; }
    static bool content(Reader& r, std::size_t index, Attachment& out) {
        // The sequence runs from 0 to 5, one number per spelling, and the size check above makes
        // each a valid alternative for emplace.
        return detail::read_record_variant(r, index, out, std::make_index_sequence<spellings.size()>{});
    }
};

// ---------------------------------------------------------------------------
// Slots

template <>
struct EnumInfo<BlendMode> {
    // "Normal" also appears in the InheritMode table; the two do not clash, since each table is
    // looked up by its own enumeration type.
    static constexpr std::array<std::string_view, 4> spellings{"Normal", "Additive", "Multiply", "Screen"};
};

template <>
struct RecordInfo<SlotData> {
    static constexpr std::string_view name = "SlotData";
    // The entries mix all three presence kinds. The defaulted dark_color stands at position 3,
    // ahead of the required blend_mode, and attachment is optional while extra_attachments after
    // it is defaulted, so both can stay in one format.
    static constexpr auto fields = std::make_tuple(
        required("name", &SlotData::name), required("bone_index", &SlotData::bone_index),
        required("color", &SlotData::color), defaulted("dark_color", &SlotData::dark_color),
        required("blend_mode", &SlotData::blend_mode), defaulted("visible", &SlotData::visible),
        optional("attachment", &SlotData::attachment), defaulted("extra_attachments", &SlotData::extra_attachments));
};

// ---------------------------------------------------------------------------
// Skins and textures

template <>
struct RecordInfo<SkinEntry> {
    static constexpr std::string_view name = "SkinEntry";
    // The attachment entry is a tagged union read through UnionInfo<Attachment>, so its value
    // names the variant and then holds that variant's record.
    static constexpr auto fields = std::make_tuple(required("slot_index", &SkinEntry::slot_index),
                                                   required("attachment", &SkinEntry::attachment));
};

template <>
struct RecordInfo<Skin> {
    static constexpr std::string_view name = "Skin";
    // A skin must have its entries list, though the list may be empty, while bones and constraints
    // can be missing altogether.
    static constexpr auto fields =
        std::make_tuple(required("name", &Skin::name), required("entries", &Skin::entries),
                        defaulted("bones", &Skin::bones), defaulted("constraints", &Skin::constraints));
};

template <>
struct RecordInfo<TextureAsset> {
    static constexpr std::string_view name = "TextureAsset";
    // The defaulted pick_alpha_edges comes first, so in the array form id is the second element
    // and name the third. Placing it at the end with the look of an optional extra would shift the
    // other five positions.
    static constexpr auto fields = std::make_tuple(
        defaulted("pick_alpha_edges", &TextureAsset::pick_alpha_edges), required("id", &TextureAsset::id),
        required("name", &TextureAsset::name), required("path", &TextureAsset::path),
        required("width", &TextureAsset::width), required("height", &TextureAsset::height));
};

// ---------------------------------------------------------------------------
// Keyframes and curves

// The content of Curve's Bezier variant.
struct BezierHandles {
    // The zeros are only starting values: all four keys are required in the table below, so a
    // successful read has replaced each of them. The struct exists because a field table needs
    // members to point at, and Curve takes its handles together with its kind.
    float cx1 = 0.0f;
    float cy1 = 0.0f;
    float cx2 = 0.0f;
    float cy2 = 0.0f;
};

namespace detail {

// The commonest written forms of Curve's Bezier variant, each tried whole on
// the text: true with the variant consumed, else false with the read index
// back where it was and no error. The variant's object and the handles'
// array or object each take a unit of the nesting budget.

// The handles as an array of four short numbers: `{"Bezier": [0.25, 0, 0.75, 1]}`.
[[gnu::always_inline]] inline bool bezier_array(Reader& r, Curve& out) {
    const std::size_t start = r.index();
    Curve c{CurveKind::Bezier};
    if ((r.take_literal<12>("{\"Bezier\": [") || r.take_literal<11>("{\"Bezier\":[")) && r.depth_left() >= 2 &&
        r.short_f32(c.cx1) && r.take_byte(',') && r.short_f32(c.cy1) && r.take_byte(',') && r.short_f32(c.cx2) &&
        r.take_byte(',') && r.short_f32(c.cy2) && r.take_byte(']') && r.take_byte('}')) {
        out = c;
        return true;
    }
    r.rewind(start);
    return false;
}

// The handles as an object in field order, written compactly (as a tool's
// compact writer writes them; written with spaces, the general steps read
// them): `{"Bezier":{"cx1":0.25,"cy1":0,"cx2":0.75,"cy2":1}}`.
[[gnu::always_inline]] inline bool bezier_object(Reader& r, Curve& out) {
    const std::size_t start = r.index();
    Curve c{CurveKind::Bezier};
    if (r.take_literal<17>("{\"Bezier\":{\"cx1\":") && r.depth_left() >= 2 && r.short_f32(c.cx1) &&
        r.take_literal<7>(",\"cy1\":") && r.short_f32(c.cy1) && r.take_literal<7>(",\"cx2\":") &&
        r.short_f32(c.cx2) && r.take_literal<7>(",\"cy2\":") && r.short_f32(c.cy2) && r.take_literal<2>("}}")) {
        out = c;
        return true;
    }
    r.rewind(start);
    return false;
}

}  // namespace detail

template <>
struct RecordInfo<BezierHandles> {
    // This name gives the variant and not the C++ type, since BezierHandles occurs in the format
    // only as the content of that variant.
    static constexpr std::string_view name = "variant Curve::Bezier";
    // The order is the first handle's x and y, then the second's. UnionInfo<Curve>::fast reads its
    // array of four numbers in this same order, so the two must be changed together.
    static constexpr auto fields =
        std::make_tuple(required("cx1", &BezierHandles::cx1), required("cy1", &BezierHandles::cy1),
                        required("cx2", &BezierHandles::cx2), required("cy2", &BezierHandles::cy2));
};

template <>
struct UnionInfo<Curve> {
    static constexpr std::array<std::string_view, 3> spellings{"Linear", "Step", "Bezier"};
    static BareVariant bare(std::size_t index, Curve& out) {
        if (index == static_cast<std::size_t>(CurveKind::Bezier)) return BareVariant::Struct;
        out = Curve{static_cast<CurveKind>(index)};
        return BareVariant::Unit;
    }
    static bool content(Reader& r, std::size_t index, Curve& out) {
        if (index != static_cast<std::size_t>(CurveKind::Bezier)) {
            out = Curve{static_cast<CurveKind>(index)};
            return read_unit_content(r);
        }
        BezierHandles h;
        if (!read_value(r, h)) return false;
        out = Curve{CurveKind::Bezier, h.cx1, h.cy1, h.cx2, h.cy2};
        return true;
    }
    // Nearly every key has a curve: "Linear", "Step", or the Bezier variant,
    // its handles most often four short numbers in an array or in an object
    // in field order. Taken only where the general reading gives the same
    // curve, error and read index.
    [[gnu::always_inline]] static FastRead fast(Reader& r, Curve& out) {
        if (r.peek_ws() < 0) return FastRead::NotTaken;
        if (r.take_literal<8>("\"Linear\"")) {
            out = Curve{CurveKind::Linear};
            return FastRead::Read;
        }
        if (r.take_literal<6>("\"Step\"")) {
            out = Curve{CurveKind::Step};
            return FastRead::Read;
        }
        if (detail::bezier_array(r, out) || detail::bezier_object(r, out)) {
            return FastRead::Read;
        }
        const std::size_t start = r.index();
        if (!r.take_literal<10>("{\"Bezier\":")) return FastRead::NotTaken;
        // Any other handles, in either form: the general steps from the
        // opening brace on, with the spelling and colon already known.
        r.rewind(start);
        if (!r.enter()) return FastRead::Failed;
        r.take_literal<9>("\"Bezier\":");
        BezierHandles h;
        const bool read = read_value(r, h);
        if (read) out = Curve{CurveKind::Bezier, h.cx1, h.cy1, h.cx2, h.cy2};
        r.leave();
        return read && detail::tagged_close(r) ? FastRead::Read : FastRead::Failed;
    }
};

template <>
struct RecordInfo<KeyframeF32> {
    static constexpr std::string_view name = "KeyframeF32";
    // The curve entry tries UnionInfo<Curve>::fast's common spellings, so a typical key in array
    // form looks like [0.5, 12, "Linear"].
    static constexpr auto fields = std::make_tuple(required("time", &KeyframeF32::time),
                                                   required("value", &KeyframeF32::value),
                                                   required("curve", &KeyframeF32::curve));
};

template <>
struct RecordInfo<KeyframeVec2> {
    static constexpr std::string_view name = "KeyframeVec2";
    // The coordinates are entries of the keyframe itself and not a nested Vec2, so the array form
    // has four elements, as in [0.5, 10, 20, "Linear"]. [0.5, [10, 20], "Linear"] does not fit
    // this table.
    static constexpr auto fields =
        std::make_tuple(required("time", &KeyframeVec2::time), required("x", &KeyframeVec2::x),
                        required("y", &KeyframeVec2::y), required("curve", &KeyframeVec2::curve));
};

template <>
struct RecordInfo<KeyframeColor> {
    static constexpr std::string_view name = "KeyframeColor";
    // Here the value is one nested entry, unlike the flat x and y of KeyframeVec2, so the table
    // has three entries and the colour keeps its own four inside: [0.5, [1, 0, 0, 1], "Step"].
    static constexpr auto fields = std::make_tuple(required("time", &KeyframeColor::time),
                                                   required("color", &KeyframeColor::color),
                                                   required("curve", &KeyframeColor::curve));
};

template <>
struct RecordInfo<KeyframeBool> {
    static constexpr std::string_view name = "KeyframeBool";
    // There is no curve entry, so these keys have two elements in the array form.
    static constexpr auto fields =
        std::make_tuple(required("time", &KeyframeBool::time), required("visible", &KeyframeBool::visible));
};

template <>
struct RecordInfo<KeyframeAttachment> {
    static constexpr std::string_view name = "KeyframeAttachment";
    // The name is optional, which lets a key exist that names no attachment; the time is still
    // required.
    static constexpr auto fields = std::make_tuple(required("time", &KeyframeAttachment::time),
                                                   optional("name", &KeyframeAttachment::name));
};

template <>
struct RecordInfo<KeyframeDeform> {
    static constexpr std::string_view name = "KeyframeDeform";
    static constexpr auto fields = std::make_tuple(required("time", &KeyframeDeform::time),
                                                   required("offsets", &KeyframeDeform::offsets),
                                                   required("curve", &KeyframeDeform::curve));
};

template <>
struct RecordInfo<KeyframeIk> {
    static constexpr std::string_view name = "KeyframeIk";
    // The order differs from IkConstraint: softness is at 2 and bend_positive at 3 here, while
    // there bend_positive comes first. The required curve is last, behind the defaulted compress
    // and stretch.
    static constexpr auto fields = std::make_tuple(
        required("time", &KeyframeIk::time), required("mix", &KeyframeIk::mix),
        defaulted("softness", &KeyframeIk::softness), required("bend_positive", &KeyframeIk::bend_positive),
        defaulted("compress", &KeyframeIk::compress), defaulted("stretch", &KeyframeIk::stretch),
        required("curve", &KeyframeIk::curve));
};

template <>
struct RecordInfo<KeyframeTransform> {
    static constexpr std::string_view name = "KeyframeTransform";
    static constexpr auto fields = std::make_tuple(
        required("time", &KeyframeTransform::time), required("rotate_mix", &KeyframeTransform::rotate_mix),
        required("translate_mix", &KeyframeTransform::translate_mix),
        required("scale_mix", &KeyframeTransform::scale_mix), required("shear_mix", &KeyframeTransform::shear_mix),
        required("curve", &KeyframeTransform::curve));
};

template <>
struct RecordInfo<KeyframePhysics> {
    static constexpr std::string_view name = "KeyframePhysics";
    // Here wind precedes gravity, but in PhysicsConstraint gravity precedes wind. Making the
    // tables look alike would swap two values in array-form files, and the field count check would
    // still pass.
    static constexpr auto fields = std::make_tuple(
        required("time", &KeyframePhysics::time), required("mix", &KeyframePhysics::mix),
        required("wind", &KeyframePhysics::wind), required("gravity", &KeyframePhysics::gravity),
        defaulted("inertia", &KeyframePhysics::inertia), defaulted("strength", &KeyframePhysics::strength),
        defaulted("damping", &KeyframePhysics::damping), defaulted("mass", &KeyframePhysics::mass),
        defaulted("wind_angle", &KeyframePhysics::wind_angle), required("curve", &KeyframePhysics::curve));
};

template <>
struct RecordInfo<DrawOrderKeyframe> {
    static constexpr std::string_view name = "DrawOrderKeyframe";
    static constexpr auto fields = std::make_tuple(required("time", &DrawOrderKeyframe::time),
                                                   required("order", &DrawOrderKeyframe::order));
};

template <>
struct RecordInfo<EventKeyframe> {
    static constexpr std::string_view name = "EventKeyframe";
    // The three payload values are independent of each other; an event may carry none, one or
    // several of them, and only time and name must be present.
    static constexpr auto fields = std::make_tuple(
        required("time", &EventKeyframe::time), required("name", &EventKeyframe::name),
        defaulted("int_value", &EventKeyframe::int_value), defaulted("float_value", &EventKeyframe::float_value),
        defaulted("string_value", &EventKeyframe::string_value));
};

// ---------------------------------------------------------------------------
// Constraints

template <>
struct EnumInfo<PathSpacingMode> {
    static constexpr std::array<std::string_view, 3> spellings{"Fixed", "Percent", "Length"};
};

template <>
struct EnumInfo<PropertyTargetKind> {
    // The positions run along the rows, five to a row: "BoneShearX" is at 5, "PhysicsMix" at 10
    // and "TransformMix" at 12.
    static constexpr std::array<std::string_view, 13> spellings{
        "BoneTranslateX", "BoneTranslateY", "BoneRotation", "BoneScaleX",      "BoneScaleY",
        "BoneShearX",     "SlotAlpha",      "IkMix",        "PhysicsWind",     "PhysicsStrength",
        "PhysicsMix",     "PathPosition",   "TransformMix"};
};

template <>
struct EnumInfo<DriverSource> {
    // These spellings are a separate vocabulary from PropertyTargetKind: a bone's x is "BoneX"
    // here but "BoneTranslateX" there, and only "BoneRotation", "BoneScaleX" and "BoneScaleY"
    // occur in both.
    static constexpr std::array<std::string_view, 6> spellings{"Manual",       "BoneX",      "BoneY",
                                                               "BoneRotation", "BoneScaleX", "BoneScaleY"};
};

template <>
struct RecordInfo<IkConstraint> {
    static constexpr std::string_view name = "IkConstraint";
    // The first five entries are required and the last five defaulted, with mix at position 3 and
    // bend_positive at 4.
    static constexpr auto fields = std::make_tuple(
        required("name", &IkConstraint::name), required("bones", &IkConstraint::bones),
        required("target_bone", &IkConstraint::target_bone), required("mix", &IkConstraint::mix),
        required("bend_positive", &IkConstraint::bend_positive), defaulted("softness", &IkConstraint::softness),
        defaulted("compress", &IkConstraint::compress), defaulted("stretch", &IkConstraint::stretch),
        defaulted("uniform", &IkConstraint::uniform), defaulted("enabled", &IkConstraint::enabled));
};

template <>
struct RecordInfo<TransformConstraint> {
    using T = TransformConstraint;
    static constexpr std::string_view name = "TransformConstraint";
    // The seven required entries come first and nine defaulted ones follow. The mixes run
    // translate, rotate, scale, whereas KeyframeTransform has rotate before translate, so the two
    // orders must not be merged.
    static constexpr auto fields = std::make_tuple(
        required("name", &T::name), required("source_bone", &T::source_bone),
        required("target_bones", &T::target_bones), required("translate_mix", &T::translate_mix),
        required("rotate_mix", &T::rotate_mix), required("scale_mix", &T::scale_mix),
        required("shear_mix", &T::shear_mix), defaulted("translate_x_to_rotate", &T::translate_x_to_rotate),
        defaulted("offset_rotation", &T::offset_rotation), defaulted("offset_x", &T::offset_x),
        defaulted("offset_y", &T::offset_y), defaulted("offset_scale_x", &T::offset_scale_x),
        defaulted("offset_scale_y", &T::offset_scale_y), defaulted("offset_shear_y", &T::offset_shear_y),
        defaulted("local", &T::local), defaulted("relative", &T::relative));
};

template <>
struct RecordInfo<PathConstraint> {
    using T = PathConstraint;
    static constexpr std::string_view name = "PathConstraint";
    // Both position and position_percent exist: the first is a required value, the second a
    // defaulted entry of its own at position 7.
    static constexpr auto fields = std::make_tuple(
        required("name", &T::name), required("path_slot", &T::path_slot), required("bones", &T::bones),
        required("position", &T::position), required("spacing", &T::spacing),
        required("mix_position", &T::mix_position), required("mix_rotate", &T::mix_rotate),
        defaulted("position_percent", &T::position_percent), defaulted("spacing_mode", &T::spacing_mode),
        defaulted("offset_rotation", &T::offset_rotation));
};

template <>
struct RecordInfo<PhysicsConstraint> {
    using T = PhysicsConstraint;
    static constexpr std::string_view name = "PhysicsConstraint";
    // Defaulted entries are interleaved with required ones: wind_angle, wind_turbulence and
    // gravity_angle stand at 7 to 9, before the required rotate_mix and translate_mix. Nine
    // entries are required and twelve defaulted, 21 in all.
    static constexpr auto fields = std::make_tuple(
        required("name", &T::name), required("bone_index", &T::bone_index), required("inertia", &T::inertia),
        required("strength", &T::strength), required("damping", &T::damping), required("gravity", &T::gravity),
        required("wind", &T::wind), defaulted("wind_angle", &T::wind_angle),
        defaulted("wind_turbulence", &T::wind_turbulence), defaulted("gravity_angle", &T::gravity_angle),
        required("rotate_mix", &T::rotate_mix), required("translate_mix", &T::translate_mix),
        defaulted("translate_y_mix", &T::translate_y_mix), defaulted("scale_x_mix", &T::scale_x_mix),
        defaulted("shear_x_mix", &T::shear_x_mix), defaulted("mass", &T::mass), defaulted("limit", &T::limit),
        defaulted("max_angle", &T::max_angle), defaulted("mix", &T::mix), defaulted("step", &T::step),
        defaulted("enabled", &T::enabled));
};

template <>
struct RecordInfo<PropertyDriverTarget> {
    using T = PropertyDriverTarget;
    static constexpr std::string_view name = "PropertyDriverTarget";
    // The curve is defaulted here, while each keyframe table that has one requires it, so a target
    // without "curve" is accepted.
    static constexpr auto fields = std::make_tuple(
        required("kind", &T::kind), required("target_index", &T::target_index), required("min_value", &T::min_value),
        required("max_value", &T::max_value), defaulted("additive", &T::additive), defaulted("curve", &T::curve));
};

template <>
struct RecordInfo<SliderConstraint> {
    using T = SliderConstraint;
    static constexpr std::string_view name = "SliderConstraint";
    // Only the first four entries are required; a slider without a driver bone or targets is still
    // a full record.
    static constexpr auto fields = std::make_tuple(
        required("name", &T::name), required("animation_index", &T::animation_index), required("value", &T::value),
        required("mix", &T::mix), defaulted("driver_bone", &T::driver_bone),
        defaulted("driver_min_x", &T::driver_min_x), defaulted("driver_max_x", &T::driver_max_x),
        defaulted("driver_source", &T::driver_source), defaulted("drive_properties_only", &T::drive_properties_only),
        defaulted("targets", &T::targets));
};

template <>
struct UnionInfo<Constraint> {
    // As with attachments, the position selects the alternative of ConstraintVariant, so "Path" at
    // 2 makes alternative 2. The size check below catches a missing name but not a swapped pair.
    static constexpr std::array<std::string_view, 5> spellings{"Ik", "Transform", "Path", "Physics", "Slider"};
    static_assert(spellings.size() == std::variant_size_v<ConstraintVariant>);
    static BareVariant bare(std::size_t, Constraint&) { return BareVariant::Newtype; }
    static bool content(Reader& r, std::size_t index, Constraint& out) {
        return detail::read_record_variant(r, index, out, std::make_index_sequence<spellings.size()>{});
    }
};

// ---------------------------------------------------------------------------
// Animations

template <>
struct RecordInfo<BoneTrack> {
    static constexpr std::string_view name = "BoneTrack";
    // The translate, rotate and scale lists must be present even when empty; only shear can be
    // missing.
    static constexpr auto fields =
        std::make_tuple(required("bone_index", &BoneTrack::bone_index), required("translate", &BoneTrack::translate),
                        required("rotate", &BoneTrack::rotate), required("scale", &BoneTrack::scale),
                        defaulted("shear", &BoneTrack::shear));
};

template <>
struct RecordInfo<SlotTrack> {
    static constexpr std::string_view name = "SlotTrack";
    static constexpr auto fields = std::make_tuple(
        required("slot_index", &SlotTrack::slot_index), defaulted("color", &SlotTrack::color),
        defaulted("dark_color", &SlotTrack::dark_color), defaulted("visible", &SlotTrack::visible),
        defaulted("attachment", &SlotTrack::attachment));
};

template <>
struct RecordInfo<DeformTrack> {
    static constexpr std::string_view name = "DeformTrack";
    // Both names are defaulted and sit between the required slot_index and keys, so keys is the
    // fourth element of the array form.
    static constexpr auto fields = std::make_tuple(
        required("slot_index", &DeformTrack::slot_index), defaulted("attachment_name", &DeformTrack::attachment_name),
        defaulted("skin_name", &DeformTrack::skin_name), required("keys", &DeformTrack::keys));
};

template <>
struct RecordInfo<IkTrack> {
    static constexpr std::string_view name = "IkTrack";
    static constexpr auto fields = std::make_tuple(required("constraint_index", &IkTrack::constraint_index),
                                                   required("keys", &IkTrack::keys));
};

template <>
struct RecordInfo<TransformTrack> {
    static constexpr std::string_view name = "TransformTrack";
    static constexpr auto fields = std::make_tuple(required("constraint_index", &TransformTrack::constraint_index),
                                                   required("keys", &TransformTrack::keys));
};

template <>
struct RecordInfo<PathTrack> {
    static constexpr std::string_view name = "PathTrack";
    // The three lists are defaulted separately, so a track may animate just one of them. The other
    // constraint tracks have a single required keys list instead.
    static constexpr auto fields = std::make_tuple(
        required("constraint_index", &PathTrack::constraint_index), defaulted("position", &PathTrack::position),
        defaulted("spacing", &PathTrack::spacing), defaulted("mix", &PathTrack::mix));
};

template <>
struct RecordInfo<PhysicsTrack> {
    static constexpr std::string_view name = "PhysicsTrack";
    static constexpr auto fields = std::make_tuple(required("constraint_index", &PhysicsTrack::constraint_index),
                                                   required("keys", &PhysicsTrack::keys));
};

template <>
struct RecordInfo<Animation> {
    using T = Animation;
    static constexpr std::string_view name = "Animation";
    // Only name, duration and bone_tracks are required. An animation without bone movement must
    // therefore still write "bone_tracks": [], while the other eight lists can be omitted.
    static constexpr auto fields = std::make_tuple(
        required("name", &T::name), required("duration", &T::duration), required("bone_tracks", &T::bone_tracks),
        defaulted("slot_tracks", &T::slot_tracks), defaulted("deform_tracks", &T::deform_tracks),
        defaulted("ik_tracks", &T::ik_tracks), defaulted("transform_tracks", &T::transform_tracks),
        defaulted("path_tracks", &T::path_tracks), defaulted("physics_tracks", &T::physics_tracks),
        defaulted("draw_order", &T::draw_order), defaulted("events", &T::events));
};

// ---------------------------------------------------------------------------
// Editor data

template <>
struct RecordInfo<DrawOrderGroup> {
    static constexpr std::string_view name = "DrawOrderGroup";
    // The slots list is required here but defaulted in HierarchyGroup, and color is at position 2
    // here against 1 there.
    static constexpr auto fields =
        std::make_tuple(required("name", &DrawOrderGroup::name), required("slots", &DrawOrderGroup::slots),
                        defaulted("color", &DrawOrderGroup::color), defaulted("collapsed", &DrawOrderGroup::collapsed));
};

template <>
struct RecordInfo<HierarchyGroup> {
    static constexpr std::string_view name = "HierarchyGroup";
    static constexpr auto fields = std::make_tuple(
        required("name", &HierarchyGroup::name), defaulted("color", &HierarchyGroup::color),
        defaulted("collapsed", &HierarchyGroup::collapsed), defaulted("bones", &HierarchyGroup::bones),
        defaulted("slots", &HierarchyGroup::slots));
};

template <>
struct RecordInfo<ControlPin> {
    static constexpr std::string_view name = "ControlPin";
    static constexpr auto fields =
        std::make_tuple(required("name", &ControlPin::name), required("slot_index", &ControlPin::slot_index),
                        required("rest_pos", &ControlPin::rest_pos), defaulted("radius", &ControlPin::radius),
                        defaulted("locked", &ControlPin::locked));
};

template <>
struct RecordInfo<AudioClipTrack> {
    static constexpr std::string_view name = "AudioClipTrack";
    static constexpr auto fields = std::make_tuple(
        required("name", &AudioClipTrack::name), required("path", &AudioClipTrack::path),
        defaulted("start_time", &AudioClipTrack::start_time), defaulted("volume", &AudioClipTrack::volume),
        defaulted("muted", &AudioClipTrack::muted), defaulted("bpm", &AudioClipTrack::bpm));
};

template <>
struct RecordInfo<AutoMeshSettings> {
    using T = AutoMeshSettings;
    static constexpr std::string_view name = "AutoMeshSettings";
    // No entry is required, so {} reads as a full set of settings; the matching static_assert at
    // the end of the file keeps it so.
    static constexpr auto fields = std::make_tuple(
        defaulted("interior_density", &T::interior_density), defaulted("outer_margin_px", &T::outer_margin_px),
        defaulted("inner_margin_px", &T::inner_margin_px), defaulted("contour_spacing_px", &T::contour_spacing_px),
        defaulted("alpha_threshold", &T::alpha_threshold));
};

// ---------------------------------------------------------------------------
// The skeleton

template <>
struct RecordInfo<SkeletonData> {
    using T = SkeletonData;
    static constexpr std::string_view name = "SkeletonData";
    // The topology identity has no key: no file carries it.
    static constexpr auto fields = std::make_tuple(
        required("name", &T::name), required("bones", &T::bones), required("slots", &T::slots),
        required("animations", &T::animations), defaulted("skins", &T::skins),
        defaulted("constraints", &T::constraints), defaulted("textures", &T::textures),
        defaulted("draw_order_groups", &T::draw_order_groups), defaulted("hierarchy_groups", &T::hierarchy_groups),
        defaulted("control_pins", &T::control_pins), defaulted("audio_tracks", &T::audio_tracks),
        defaulted("auto_mesh_settings", &T::auto_mesh_settings), defaulted("update_order", &T::update_order));
};

// ---------------------------------------------------------------------------
// Field counts: the N of each record's "struct {} with {N} elements".

namespace detail {

// Evaluated while compiling, for the static_asserts below. It holds the records meant to accept an
// empty object to that promise, which a field count alone cannot do, since turning a defaulted
// entry into a required one leaves the count unchanged.
template <class T>
constexpr bool all_defaulted() {
    for (const Presence p : Presences<T>::value) {
        // Anything but Defaulted fails the test at once, whichever position it has. A record with
        // no entries would pass.
        if (p != Presence::Defaulted) return false;
    }
    return true;
}

}  // namespace detail

// These checks compare each table with a number written by hand, so an entry dropped or added by
// accident stops the build. They do not notice swapped entries, a misspelled key or a struct
// member that has no entry at all.
static_assert(detail::field_count<Vec2> == 2);
static_assert(detail::field_count<Color> == 4);
static_assert(detail::field_count<BoneData> == 6);
static_assert(detail::field_count<BonePose> == 7);
// Besides the four entries, this pins that none of them is required. BoneLimits and
// AutoMeshSettings are the only other tables with that property.
static_assert(detail::field_count<BoneControl> == 4 && detail::all_defaulted<BoneControl>());
static_assert(detail::field_count<BoneLimits> == 6 && detail::all_defaulted<BoneLimits>());
static_assert(detail::field_count<RegionAttachment> == 10);
static_assert(detail::field_count<MeshAttachment> == 8);
static_assert(detail::field_count<ClippingAttachment> == 5);
static_assert(detail::field_count<PathAttachment> == 5);
static_assert(detail::field_count<BoundingBoxAttachment> == 4);
static_assert(detail::field_count<PointAttachment> == 5);
static_assert(detail::field_count<BoneWeight> == 3);
static_assert(detail::field_count<LinkedMeshRef> == 4);
static_assert(detail::field_count<SequenceConfig> == 4);
static_assert(detail::field_count<SlotData> == 8);
static_assert(detail::field_count<Skin> == 4);
static_assert(detail::field_count<SkinEntry> == 2);
static_assert(detail::field_count<TextureAsset> == 6);
static_assert(detail::field_count<KeyframeF32> == 3);
static_assert(detail::field_count<KeyframeVec2> == 4);
static_assert(detail::field_count<KeyframeColor> == 3);
static_assert(detail::field_count<KeyframeBool> == 2);
static_assert(detail::field_count<KeyframeAttachment> == 2);
static_assert(detail::field_count<KeyframeIk> == 7);
static_assert(detail::field_count<KeyframeTransform> == 6);
static_assert(detail::field_count<KeyframePhysics> == 10);
static_assert(detail::field_count<KeyframeDeform> == 3);
static_assert(detail::field_count<DrawOrderKeyframe> == 2);
static_assert(detail::field_count<EventKeyframe> == 5);
static_assert(detail::field_count<BezierHandles> == 4);
// Seven entries up to wind, three defaulted angles and turbulence, two required mixes and nine
// more defaulted entries make 21.
static_assert(detail::field_count<PhysicsConstraint> == 21);
static_assert(detail::field_count<SliderConstraint> == 10);
static_assert(detail::field_count<PropertyDriverTarget> == 6);
static_assert(detail::field_count<IkConstraint> == 10);
static_assert(detail::field_count<TransformConstraint> == 16);
static_assert(detail::field_count<PathConstraint> == 10);
static_assert(detail::field_count<Animation> == 11);
static_assert(detail::field_count<BoneTrack> == 5);
static_assert(detail::field_count<SlotTrack> == 5);
static_assert(detail::field_count<DeformTrack> == 4);
static_assert(detail::field_count<IkTrack> == 2);
static_assert(detail::field_count<TransformTrack> == 2);
static_assert(detail::field_count<PathTrack> == 4);
static_assert(detail::field_count<PhysicsTrack> == 2);
static_assert(detail::field_count<DrawOrderGroup> == 4);
static_assert(detail::field_count<HierarchyGroup> == 5);
static_assert(detail::field_count<ControlPin> == 5);
static_assert(detail::field_count<AudioClipTrack> == 6);
static_assert(detail::field_count<AutoMeshSettings> == 5 && detail::all_defaulted<AutoMeshSettings>());
// Four required and nine defaulted entries. The topology identity is not counted, so giving it a
// key would raise this number.
static_assert(detail::field_count<SkeletonData> == 13);

}  // namespace kelmo::json
