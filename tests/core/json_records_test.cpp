// The skeleton format's records: every field table in both written forms,
// the enumerations and unions, and reading a whole skeleton text.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "json/frame.hpp"
#include "json_test_support.hpp"
#include "json/records.hpp"
#include "skeleton/model.hpp"
#include "json/loader.hpp"

namespace kelmo::json {
namespace {

using test::error_of;
using test::value_of;

// Gives the parsed record, or an empty optional when read_text fails. The error text is dropped,
// so checks on messages go through error_of instead. Comparing the result with a plain T is false
// when it is empty, which lets a failed read show up as a mismatch in is_full and is_minimal.
template <class T>
std::optional<T> read_as(std::string_view text) {
    // Value-initialised, so the object has determinate contents before read_text is handed a
    // reference to it. It is returned only after a successful read.
    T value{};
    Error error;
    if (!read_text(text, value, error)) return std::nullopt;
    return value;
}

// ---------------------------------------------------------------------------
// Field tables

// What a null in place of a field gives: none (kNone), "expected value" for
// an enumeration or union (kNoValue), or the expected text of its type.
const std::string kNone;
// A marker for the null check in FieldTables, not part of a message. That loop compares on_null
// with it and then expects "expected value" at the n of null. The marker must stay different from
// the type texts used in the tables, or a field would be checked against the wrong message.
const std::string kNoValue = "!";

// One field of a record. Its position in the vector is its position in the array form, since
// array_text writes elements in vector order, so reordering entries changes what the test claims
// about the format. The key is also used literally in the expected missing-field and
// duplicate-field messages.
struct FieldCase {
    // Written between quotes without escaping, so it has to be plain text that needs no JSON
    // escapes.
    std::string key;
    // The same text is used as an array element and as an object value. Differing from the default
    // is what makes a field that was silently skipped visible: is_full would then see the default
    // instead of this value.
    std::string element;  // JSON text of a value that differs from any default
    // Selects one of three checks: kNone expects null to equal leaving the field out, kNoValue
    // expects an error at the n, and other text is placed after "invalid type: null, expected "
    // with the column of the last l.
    std::string on_null;
};

// One row of the field tables with the record type erased. Plain data describes the format, while
// the four callbacks hide the concrete type behind text arguments, so rows for unrelated structs
// can sit in one vector and go through one test loop.
struct RecordCase {
    std::string name;
    // Placed after "expected " in length errors. It is used only for arrays shorter than
    // short_counts.size(), so a record that accepts an empty array never reaches it.
    std::string length_text;  // empty: a record whose fields all have defaults
    // In array order. The object texts are built from the same list, which ties the two written
    // forms together.
    std::vector<FieldCase> fields;
    // Count reported by arrays of 0, 1, ... leading elements; its size is the
    // shortest valid array.
    std::vector<std::size_t> short_counts;
    // Must follow the order of the fields vector as well. FieldTables filters the fields by these
    // names, keeps field order, and then pairs the two lists by index when it predicts which name
    // is reported.
    std::vector<std::string> required;  // in the order missing fields are reported
    // Returns the message produced by reading the text as the row's type, including the line and
    // column suffix, so a comparison checks the wording and the position together.
    std::function<std::string(const std::string&)> error;
    // True when both texts read successfully and give equal records. The test uses it to compare
    // an array prefix with the matching object, and a null with an absent field.
    std::function<bool(const std::string&, const std::string&)> same;
    // Compares with the hand-written record passed as full, so an element wired to the wrong
    // member is caught, which comparing the two written forms with each other could miss.
    std::function<bool(const std::string&)> is_full;     // every field as in `fields`
    // Compares with a record whose optional fields are spelled out as their defaults, which pins
    // the default values themselves and not just the fact that the fields may be absent.
    std::function<bool(const std::string&)> is_minimal;  // required fields only
};

// Builds a row for T. The data goes into the vectors unchanged, and the reading functions for T
// are wrapped in callbacks taking only strings. T is named at each call, which lets the full and
// minimal arguments be checked as real T values by the compiler.
template <class T>
RecordCase record(std::string name, std::string length_text, std::vector<FieldCase> fields,
                  std::vector<std::size_t> short_counts, std::vector<std::string> required, T full, T minimal) {
    // RecordCase is an aggregate, so the initialisers follow member order: five data members, then
    // four empty callbacks that are assigned below. A new member has to be added here in the same
    // position.
    RecordCase c{std::move(name), std::move(length_text), std::move(fields), std::move(short_counts),
                 std::move(required), {}, {}, {}, {}};
    // Nothing is captured; the record type is fixed when this template is instantiated.
    c.error = [](const std::string& text) { return error_of<T>(text); };
    // Both reads must succeed before the values are compared. Comparing the optionals directly
    // would call two failed reads equal, because two empty optionals compare equal, and a check
    // could pass without reading anything.
    c.same = [](const std::string& a, const std::string& b) {
        const auto x = read_as<T>(a);
        const auto y = read_as<T>(b);
        return x && y && *x == *y;
    };
    // Captures its own copy, since the parameter is gone once the row is returned. An unreadable
    // text gives an empty optional, which is unequal to the captured record.
    c.is_full = [full](const std::string& text) { return read_as<T>(text) == full; };
    // Holds its own copy for the same reason. The expected record stays independent of the full
    // one, so a default is compared with a written value.
    c.is_minimal = [minimal](const std::string& text) { return read_as<T>(text) == minimal; };
    return c;
}

// The curve used where a row has to show that the curve was really read: a default Curve{} is
// linear, so a skipped "Step" would be noticed.
const Curve kStep{CurveKind::Step};
// Also the expected default of a slot's dark_color, as the minimal SlotData row shows.
const Color kWhite{1, 1, 1, 1};
// Used as the explicit colour in the rows because it differs from the default colours of slots,
// points and bounding boxes.
const Color kBlack{0, 0, 0, 1};
// Only the three leading elements of the point are given. Reading therefore has to supply rotation
// and colour, and kPoint must list the values that result.
const std::string kPointText = R"({"Point": ["pt", 1, 2]})";
// The record kPointText reads as: name, x and y from the text, then the default rotation 0 and the
// default colour. The pair is shared by the slot, skin entry and skin rows, so the two constants
// have to be changed together.
const Attachment kPoint{PointAttachment{"pt", 1, 2, 0, {0.98f, 0.82f, 0.28f, 1}}};

// Each row lists the type name, the length text, the fields in array order, the short counts, the
// required names, and the full and minimal records. To add a field, put it at its array position
// in the fields, give it an element unlike its default, extend both expected records, and update
// the count in the length text. If it is required, or lies before a field that the array form
// needs, short_counts changes too. The vector is built anew on each call.
std::vector<RecordCase> record_cases() {
    // A short count is the index of the first field that cannot be filled in. BoneData has {0, 1,
    // 2, 4, 4}: with three elements, inherit at index 3 takes its default and setup at index 4 is
    // missing, so 4 is reported. TextureAsset starts with 1 because pick_alpha_edges is filled in
    // even for an empty array. KeyframePhysics jumps from 3 to 9, past five optional fields to the
    // curve. A nullable field is not always filled: BoneData stops at parent with 1.
    return {
        record<Vec2>("Vec2", "struct Vec2 with 2 elements", {{"x", "1", "f32"}, {"y", "2", "f32"}}, {0, 1},
                     {"x", "y"}, Vec2{1, 2}, Vec2{1, 2}),
        record<Color>("Color", "struct Color with 4 elements",
                      {{"r", "0.25", "f32"}, {"g", "0.5", "f32"}, {"b", "0.75", "f32"}, {"a", "1", "f32"}},
                      {0, 1, 2, 3}, {"r", "g", "b", "a"}, Color{0.25f, 0.5f, 0.75f, 1}, Color{0.25f, 0.5f, 0.75f, 1}),
        // Bones
        record<BonePose>("BonePose", "struct BonePose with 7 elements",
                         {{"x", "1", "f32"}, {"y", "2", "f32"}, {"rotation", "3", "f32"}, {"scale_x", "4", "f32"},
                          {"scale_y", "5", "f32"}, {"shear_x", "6", "f32"}, {"shear_y", "7", "f32"}},
                         {0, 1, 2, 3, 4}, {"x", "y", "rotation", "scale_x", "scale_y"},
                         BonePose{1, 2, 3, 4, 5, 6, 7}, BonePose{1, 2, 3, 4, 5, 0, 0}),
        record<BoneLimits>("BoneLimits", "",
                           {{"lock_x", "true", "a boolean"}, {"lock_y", "true", "a boolean"},
                            {"lock_rotation", "true", "a boolean"}, {"x_range", "[1, 2]", kNone},
                            {"y_range", "[3, 4]", kNone}, {"rotation_range", "[5, 6]", kNone}},
                           {}, {}, BoneLimits{true, true, true, {{1, 2}}, {{3, 4}}, {{5, 6}}},
                           BoneLimits{false, false, false, std::nullopt, std::nullopt, std::nullopt}),
        record<BoneControl>("BoneControl", "",
                            {{"shape", R"("Circle")", kNoValue}, {"color", "[1, 2, 3]", kNone},
                             {"size", "8", "f32"}, {"limits", "[true]", "struct BoneLimits"}},
                            {}, {}, BoneControl{BoneControlShape::Circle, {{1, 2, 3}}, 8, BoneLimits{true}},
                            BoneControl{BoneControlShape::Bone, std::nullopt, 16, BoneLimits{}}),
        record<BoneData>("BoneData", "struct BoneData with 6 elements",
                         {{"name", R"("b")", "a string"}, {"parent", "2", kNone}, {"length", "3", "f32"},
                          {"inherit", R"("NoScale")", kNoValue}, {"setup", "[1, 2, 3, 4, 5]", "struct BonePose"},
                          {"control", "{}", kNone}},
                         {0, 1, 2, 4, 4}, {"name", "length", "setup"},
                         BoneData{"b", 2, 3, InheritMode::NoScale, {1, 2, 3, 4, 5, 0, 0}, BoneControl{}},
                         BoneData{"b", std::nullopt, 3, InheritMode::Normal, {1, 2, 3, 4, 5, 0, 0}, std::nullopt}),
        // Attachments
        record<BoneWeight>("BoneWeight", "struct BoneWeight with 3 elements",
                           {{"bone_index", "1", "usize"}, {"weight", "0.5", "f32"},
                            {"local_pos", "[2, 3]", "struct Vec2"}},
                           {0, 1, 2}, {"bone_index", "weight", "local_pos"}, BoneWeight{1, 0.5f, {2, 3}},
                           BoneWeight{1, 0.5f, {2, 3}}),
        record<LinkedMeshRef>("LinkedMeshRef", "struct LinkedMeshRef with 4 elements",
                              {{"slot_index", "1", "usize"}, {"skin", R"("red")", kNone},
                               {"attachment_name", R"("body")", "a string"}, {"inherit_deform", "false", "a boolean"}},
                              {0, 2, 2}, {"slot_index", "attachment_name"}, LinkedMeshRef{1, "red", "body", false},
                              LinkedMeshRef{1, std::nullopt, "body", true}),
        record<SequenceConfig>("SequenceConfig", "struct SequenceConfig with 4 elements",
                               {{"cols", "2", "u32"}, {"rows", "3", "u32"}, {"frame_count", "5", "u32"},
                                {"fps", "12", "f32"}},
                               {0, 1, 2, 3}, {"cols", "rows", "frame_count", "fps"}, SequenceConfig{2, 3, 5, 12},
                               SequenceConfig{2, 3, 5, 12}),
        record<RegionAttachment>(
            "RegionAttachment", "struct RegionAttachment with 10 elements",
            {{"name", R"("r")", "a string"}, {"x", "1", "f32"}, {"y", "2", "f32"}, {"rotation", "3", "f32"},
             {"width", "4", "f32"}, {"height", "5", "f32"}, {"color", "[0, 0, 0, 1]", "struct Color"},
             {"texture_id", "7", "u32"}, {"uv", "[0.25, 0.5, 0.75, 1]", "an array of length 4"},
             {"sequence", "[2, 3, 5, 12]", kNone}},
            {0, 1, 2, 3, 4, 5, 6, 7, 8},
            {"name", "x", "y", "rotation", "width", "height", "color", "texture_id", "uv"},
            RegionAttachment{"r", 1, 2, 3, 4, 5, kBlack, 7, {0.25f, 0.5f, 0.75f, 1}, SequenceConfig{2, 3, 5, 12}},
            RegionAttachment{"r", 1, 2, 3, 4, 5, kBlack, 7, {0.25f, 0.5f, 0.75f, 1}, std::nullopt}),
        record<MeshAttachment>(
            "MeshAttachment", "struct MeshAttachment with 8 elements",
            {{"name", R"("m")", "a string"}, {"vertices", "[[0, 1]]", "a sequence"}, {"uvs", "[[1, 0]]", "a sequence"},
             {"indices", "[0, 0, 0]", "a sequence"}, {"weights", "[[[0, 1, [2, 3]]]]", "a sequence"},
             {"color", "[0, 0, 0, 1]", "struct Color"}, {"texture_id", "3", "u32"},
             {"parent_mesh", R"([1, null, "base"])", kNone}},
            {0, 1, 2, 3, 5, 5, 6}, {"name", "vertices", "uvs", "indices", "color", "texture_id"},
            MeshAttachment{"m", {{0, 1}}, {{1, 0}}, {0, 0, 0}, {{BoneWeight{0, 1, {2, 3}}}}, kBlack, 3,
                           LinkedMeshRef{1, std::nullopt, "base", true}},
            MeshAttachment{"m", {{0, 1}}, {{1, 0}}, {0, 0, 0}, {}, kBlack, 3, std::nullopt}),
        record<ClippingAttachment>(
            "ClippingAttachment", "struct ClippingAttachment with 5 elements",
            {{"name", R"("c")", "a string"}, {"polygon", "[[0, 1]]", "a sequence"}, {"end_slot", "4", kNone},
             {"weights", "[[]]", "a sequence"}, {"inverted", "true", "a boolean"}},
            {0, 1, 2}, {"name", "polygon"}, ClippingAttachment{"c", {{0, 1}}, 4, {{}}, true},
            ClippingAttachment{"c", {{0, 1}}, std::nullopt, {}, false}),
        record<PathAttachment>(
            "PathAttachment", "struct PathAttachment with 5 elements",
            {{"name", R"("p")", "a string"}, {"points", "[[0, 1]]", "a sequence"}, {"closed", "true", "a boolean"},
             {"weights", "[[]]", "a sequence"}, {"is_bezier", "true", "a boolean"}},
            {0, 1, 2}, {"name", "points", "closed"}, PathAttachment{"p", {{0, 1}}, true, {{}}, true},
            PathAttachment{"p", {{0, 1}}, true, {}, false}),
        record<BoundingBoxAttachment>(
            "BoundingBoxAttachment", "struct BoundingBoxAttachment with 4 elements",
            {{"name", R"("bb")", "a string"}, {"polygon", "[[0, 1]]", "a sequence"}, {"weights", "[[]]", "a sequence"},
             {"color", "[0, 0, 0, 1]", "struct Color"}},
            {0, 1}, {"name", "polygon"}, BoundingBoxAttachment{"bb", {{0, 1}}, {{}}, kBlack},
            BoundingBoxAttachment{"bb", {{0, 1}}, {}, {0.28f, 0.86f, 0.48f, 1}}),
        record<PointAttachment>(
            "PointAttachment", "struct PointAttachment with 5 elements",
            {{"name", R"("pt")", "a string"}, {"x", "1", "f32"}, {"y", "2", "f32"}, {"rotation", "3", "f32"},
             {"color", "[0, 0, 0, 1]", "struct Color"}},
            {0, 1, 2}, {"name", "x", "y"}, PointAttachment{"pt", 1, 2, 3, kBlack},
            PointAttachment{"pt", 1, 2, 0, {0.98f, 0.82f, 0.28f, 1}}),
        // Slots, skins and textures
        record<SlotData>(
            "SlotData", "struct SlotData with 8 elements",
            {{"name", R"("s")", "a string"}, {"bone_index", "1", "usize"}, {"color", "[0, 0, 0, 1]", "struct Color"},
             {"dark_color", "[0.5, 0.5, 0.5, 1]", "struct Color"}, {"blend_mode", R"("Screen")", kNoValue},
             {"visible", "false", "a boolean"}, {"attachment", kPointText, kNone},
             {"extra_attachments", "[" + kPointText + "]", "a sequence"}},
            {0, 1, 2, 4, 4, 6, 6}, {"name", "bone_index", "color", "blend_mode"},
            SlotData{"s", 1, kBlack, {0.5f, 0.5f, 0.5f, 1}, BlendMode::Screen, false, kPoint, {kPoint}},
            SlotData{"s", 1, kBlack, kWhite, BlendMode::Screen, true, std::nullopt, {}}),
        record<SkinEntry>("SkinEntry", "struct SkinEntry with 2 elements",
                          {{"slot_index", "2", "usize"}, {"attachment", kPointText, kNoValue}}, {0, 1},
                          {"slot_index", "attachment"}, SkinEntry{2, kPoint}, SkinEntry{2, kPoint}),
        record<Skin>("Skin", "struct Skin with 4 elements",
                     {{"name", R"("red")", "a string"}, {"entries", "[[0, " + kPointText + "]]", "a sequence"},
                      {"bones", "[1]", "a sequence"}, {"constraints", "[2]", "a sequence"}},
                     {0, 1}, {"name", "entries"}, Skin{"red", {SkinEntry{0, kPoint}}, {1}, {2}},
                     Skin{"red", {SkinEntry{0, kPoint}}, {}, {}}),
        record<TextureAsset>(
            "TextureAsset", "struct TextureAsset with 6 elements",
            {{"pick_alpha_edges", "[0, 16]", kNone}, {"id", "7", "u32"}, {"name", R"("atlas")", "a string"},
             {"path", R"("atlas.png")", "a string"}, {"width", "16", "u32"}, {"height", "4", "u32"}},
            {1, 1, 2, 3, 4, 5}, {"id", "name", "path", "width", "height"},
            TextureAsset{std::vector<std::uint32_t>{0, 16}, 7, "atlas", "atlas.png", 16, 4},
            TextureAsset{std::nullopt, 7, "atlas", "atlas.png", 16, 4}),
        // Keyframes
        record<KeyframeF32>("KeyframeF32", "struct KeyframeF32 with 3 elements",
                            {{"time", "1", "f32"}, {"value", "2", "f32"}, {"curve", R"("Step")", kNoValue}},
                            {0, 1, 2}, {"time", "value", "curve"}, KeyframeF32{1, 2, kStep}, KeyframeF32{1, 2, kStep}),
        record<KeyframeVec2>("KeyframeVec2", "struct KeyframeVec2 with 4 elements",
                             {{"time", "1", "f32"}, {"x", "2", "f32"}, {"y", "3", "f32"},
                              {"curve", R"("Step")", kNoValue}},
                             {0, 1, 2, 3}, {"time", "x", "y", "curve"}, KeyframeVec2{1, 2, 3, kStep},
                             KeyframeVec2{1, 2, 3, kStep}),
        record<KeyframeColor>("KeyframeColor", "struct KeyframeColor with 3 elements",
                              {{"time", "1", "f32"}, {"color", "[0, 0, 0, 1]", "struct Color"},
                               {"curve", R"("Step")", kNoValue}},
                              {0, 1, 2}, {"time", "color", "curve"}, KeyframeColor{1, kBlack, kStep},
                              KeyframeColor{1, kBlack, kStep}),
        record<KeyframeBool>("KeyframeBool", "struct KeyframeBool with 2 elements",
                             {{"time", "1", "f32"}, {"visible", "true", "a boolean"}}, {0, 1}, {"time", "visible"},
                             KeyframeBool{1, true}, KeyframeBool{1, true}),
        record<KeyframeAttachment>("KeyframeAttachment", "struct KeyframeAttachment with 2 elements",
                                   {{"time", "1", "f32"}, {"name", R"("a")", kNone}}, {0, 1}, {"time"},
                                   KeyframeAttachment{1, "a"}, KeyframeAttachment{1, std::nullopt}),
        record<KeyframeDeform>("KeyframeDeform", "struct KeyframeDeform with 3 elements",
                               {{"time", "1", "f32"}, {"offsets", "[[1, 2]]", "a sequence"},
                                {"curve", R"("Step")", kNoValue}},
                               {0, 1, 2}, {"time", "offsets", "curve"}, KeyframeDeform{1, {{1, 2}}, kStep},
                               KeyframeDeform{1, {{1, 2}}, kStep}),
        record<KeyframeIk>("KeyframeIk", "struct KeyframeIk with 7 elements",
                           {{"time", "1", "f32"}, {"mix", "0.5", "f32"}, {"softness", "2", "f32"},
                            {"bend_positive", "true", "a boolean"}, {"compress", "true", "a boolean"},
                            {"stretch", "true", "a boolean"}, {"curve", R"("Step")", kNoValue}},
                           {0, 1, 3, 3, 6, 6, 6}, {"time", "mix", "bend_positive", "curve"},
                           KeyframeIk{1, 0.5f, 2, true, true, true, kStep},
                           KeyframeIk{1, 0.5f, 0, true, false, false, kStep}),
        record<KeyframeTransform>("KeyframeTransform", "struct KeyframeTransform with 6 elements",
                                  {{"time", "1", "f32"}, {"rotate_mix", "2", "f32"}, {"translate_mix", "3", "f32"},
                                   {"scale_mix", "4", "f32"}, {"shear_mix", "5", "f32"},
                                   {"curve", R"("Step")", kNoValue}},
                                  {0, 1, 2, 3, 4, 5},
                                  {"time", "rotate_mix", "translate_mix", "scale_mix", "shear_mix", "curve"},
                                  KeyframeTransform{1, 2, 3, 4, 5, kStep}, KeyframeTransform{1, 2, 3, 4, 5, kStep}),
        record<KeyframePhysics>(
            "KeyframePhysics", "struct KeyframePhysics with 10 elements",
            {{"time", "1", "f32"}, {"mix", "2", "f32"}, {"wind", "3", "f32"}, {"gravity", "4", "f32"},
             {"inertia", "5", kNone}, {"strength", "6", kNone}, {"damping", "7", kNone}, {"mass", "8", kNone},
             {"wind_angle", "9", kNone}, {"curve", R"("Step")", kNoValue}},
            {0, 1, 2, 3, 9, 9, 9, 9, 9, 9}, {"time", "mix", "wind", "gravity", "curve"},
            KeyframePhysics{1, 2, 3, 4, 5.0f, 6.0f, 7.0f, 8.0f, 9.0f, kStep},
            KeyframePhysics{1, 2, 3, 4, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, kStep}),
        record<DrawOrderKeyframe>("DrawOrderKeyframe", "struct DrawOrderKeyframe with 2 elements",
                                  {{"time", "1", "f32"}, {"order", "[1, 0]", "a sequence"}}, {0, 1},
                                  {"time", "order"}, DrawOrderKeyframe{1, {1, 0}}, DrawOrderKeyframe{1, {1, 0}}),
        record<EventKeyframe>("EventKeyframe", "struct EventKeyframe with 5 elements",
                              {{"time", "1", "f32"}, {"name", R"("e")", "a string"}, {"int_value", "-3", "i32"},
                               {"float_value", "0.5", "f32"}, {"string_value", R"("x")", "a string"}},
                              {0, 1}, {"time", "name"}, EventKeyframe{1, "e", -3, 0.5f, "x"},
                              EventKeyframe{1, "e", 0, 0, ""}),
        // Constraints
        record<IkConstraint>(
            "IkConstraint", "struct IkConstraint with 10 elements",
            {{"name", R"("arm")", "a string"}, {"bones", "[1, 2]", "a sequence"}, {"target_bone", "5", "usize"},
             {"mix", "0.5", "f32"}, {"bend_positive", "true", "a boolean"}, {"softness", "2", "f32"},
             {"compress", "true", "a boolean"}, {"stretch", "true", "a boolean"}, {"uniform", "true", "a boolean"},
             {"enabled", "false", "a boolean"}},
            {0, 1, 2, 3, 4}, {"name", "bones", "target_bone", "mix", "bend_positive"},
            IkConstraint{"arm", {1, 2}, 5, 0.5f, true, 2, true, true, true, false},
            IkConstraint{"arm", {1, 2}, 5, 0.5f, true, 0, false, false, false, true}),
        record<TransformConstraint>(
            "TransformConstraint", "struct TransformConstraint with 16 elements",
            {{"name", R"("t")", "a string"}, {"source_bone", "1", "usize"}, {"target_bones", "[2]", "a sequence"},
             {"translate_mix", "1", "f32"}, {"rotate_mix", "2", "f32"}, {"scale_mix", "3", "f32"},
             {"shear_mix", "4", "f32"}, {"translate_x_to_rotate", "5", "f32"}, {"offset_rotation", "6", "f32"},
             {"offset_x", "7", "f32"}, {"offset_y", "8", "f32"}, {"offset_scale_x", "9", "f32"},
             {"offset_scale_y", "10", "f32"}, {"offset_shear_y", "11", "f32"}, {"local", "true", "a boolean"},
             {"relative", "true", "a boolean"}},
            {0, 1, 2, 3, 4, 5, 6},
            {"name", "source_bone", "target_bones", "translate_mix", "rotate_mix", "scale_mix", "shear_mix"},
            TransformConstraint{"t", 1, {2}, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, true, true},
            TransformConstraint{"t", 1, {2}, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, false, false}),
        record<PathConstraint>(
            "PathConstraint", "struct PathConstraint with 10 elements",
            {{"name", R"("p")", "a string"}, {"path_slot", "3", "usize"}, {"bones", "[4]", "a sequence"},
             {"position", "1", "f32"}, {"spacing", "2", "f32"}, {"mix_position", "3", "f32"},
             {"mix_rotate", "4", "f32"}, {"position_percent", "false", "a boolean"},
             {"spacing_mode", R"("Length")", kNoValue}, {"offset_rotation", "5", "f32"}},
            {0, 1, 2, 3, 4, 5, 6}, {"name", "path_slot", "bones", "position", "spacing", "mix_position", "mix_rotate"},
            PathConstraint{"p", 3, {4}, 1, 2, 3, 4, false, PathSpacingMode::Length, 5},
            PathConstraint{"p", 3, {4}, 1, 2, 3, 4, true, PathSpacingMode::Fixed, 0}),
        record<PhysicsConstraint>(
            "PhysicsConstraint", "struct PhysicsConstraint with 21 elements",
            {{"name", R"("hair")", "a string"}, {"bone_index", "3", "usize"}, {"inertia", "0.5", "f32"},
             {"strength", "100", "f32"}, {"damping", "0.75", "f32"}, {"gravity", "1", "f32"}, {"wind", "2", "f32"},
             {"wind_angle", "3", "f32"}, {"wind_turbulence", "4", "f32"}, {"gravity_angle", "5", "f32"},
             {"rotate_mix", "6", "f32"}, {"translate_mix", "7", "f32"}, {"translate_y_mix", "8", kNone},
             {"scale_x_mix", "9", "f32"}, {"shear_x_mix", "10", "f32"}, {"mass", "11", "f32"}, {"limit", "12", "f32"},
             {"max_angle", "13", "f32"}, {"mix", "0.5", "f32"}, {"step", "0.25", "f32"},
             {"enabled", "false", "a boolean"}},
            // The three defaulted fields before rotate_mix are filled in
            // before the length error names rotate_mix.
            {0, 1, 2, 3, 4, 5, 6, 10, 10, 10, 10, 11},
            {"name", "bone_index", "inertia", "strength", "damping", "gravity", "wind", "rotate_mix", "translate_mix"},
            PhysicsConstraint{"hair", 3, 0.5f, 100, 0.75f, 1, 2, 3, 4, 5, 6, 7, 8.0f, 9, 10, 11, 12, 13, 0.5f, 0.25f,
                              false},
            PhysicsConstraint{"hair", 3, 0.5f, 100, 0.75f, 1, 2, 0, 0.35f, -90, 6, 7, std::nullopt, 0, 0, 1, 500, 65, 1,
                              1.0f / 60.0f, true}),
        record<PropertyDriverTarget>(
            "PropertyDriverTarget", "struct PropertyDriverTarget with 6 elements",
            {{"kind", R"("IkMix")", kNoValue}, {"target_index", "2", "usize"}, {"min_value", "0.25", "f32"},
             {"max_value", "1", "f32"}, {"additive", "true", "a boolean"}, {"curve", R"("Step")", kNoValue}},
            {0, 1, 2, 3}, {"kind", "target_index", "min_value", "max_value"},
            PropertyDriverTarget{PropertyTargetKind::IkMix, 2, 0.25f, 1, true, kStep},
            PropertyDriverTarget{PropertyTargetKind::IkMix, 2, 0.25f, 1, false, Curve{CurveKind::Linear}}),
        record<SliderConstraint>(
            "SliderConstraint", "struct SliderConstraint with 10 elements",
            {{"name", R"("s")", "a string"}, {"animation_index", "1", "usize"}, {"value", "0.5", "f32"},
             {"mix", "0.75", "f32"}, {"driver_bone", "2", kNone}, {"driver_min_x", "3", "f32"},
             {"driver_max_x", "4", "f32"}, {"driver_source", R"("BoneY")", kNoValue},
             {"drive_properties_only", "true", "a boolean"}, {"targets", R"([["SlotAlpha", 2, 0, 1]])", "a sequence"}},
            {0, 1, 2, 3}, {"name", "animation_index", "value", "mix"},
            SliderConstraint{"s", 1, 0.5f, 0.75f, 2, 3, 4, DriverSource::BoneY, true,
                             {PropertyDriverTarget{PropertyTargetKind::SlotAlpha, 2, 0, 1}}},
            SliderConstraint{"s", 1, 0.5f, 0.75f, std::nullopt, 0, 100, DriverSource::Manual, false, {}}),
        // Animations
        record<BoneTrack>(
            "BoneTrack", "struct BoneTrack with 5 elements",
            {{"bone_index", "1", "usize"}, {"translate", R"([[0, 1, 2, "Linear"]])", "a sequence"},
             {"rotate", R"([[0, 3, "Linear"]])", "a sequence"}, {"scale", R"([[0, 4, 5, "Step"]])", "a sequence"},
             {"shear", R"([[0, 6, 7, "Linear"]])", "a sequence"}},
            {0, 1, 2, 3}, {"bone_index", "translate", "rotate", "scale"},
            BoneTrack{1, {{0, 1, 2, Curve{}}}, {{0, 3, Curve{}}}, {{0, 4, 5, kStep}}, {{0, 6, 7, Curve{}}}},
            BoneTrack{1, {{0, 1, 2, Curve{}}}, {{0, 3, Curve{}}}, {{0, 4, 5, kStep}}, {}}),
        record<SlotTrack>(
            "SlotTrack", "struct SlotTrack with 5 elements",
            {{"slot_index", "1", "usize"}, {"color", R"([[0, [1, 1, 1, 1], "Linear"]])", "a sequence"},
             {"dark_color", R"([[0, [0, 0, 0, 1], "Step"]])", "a sequence"},
             {"visible", "[[0, false]]", "a sequence"}, {"attachment", "[[0, null]]", "a sequence"}},
            {0}, {"slot_index"},
            SlotTrack{1, {{0, kWhite, Curve{}}}, {{0, kBlack, kStep}}, {{0, false}}, {{0, std::nullopt}}},
            SlotTrack{1, {}, {}, {}, {}}),
        record<DeformTrack>(
            "DeformTrack", "struct DeformTrack with 4 elements",
            {{"slot_index", "1", "usize"}, {"attachment_name", R"("a")", kNone}, {"skin_name", R"("default")", kNone},
             {"keys", R"([[0, [], "Linear"]])", "a sequence"}},
            {0, 3, 3, 3}, {"slot_index", "keys"}, DeformTrack{1, "a", "default", {{0, {}, Curve{}}}},
            DeformTrack{1, std::nullopt, std::nullopt, {{0, {}, Curve{}}}}),
        record<IkTrack>("IkTrack", "struct IkTrack with 2 elements",
                        {{"constraint_index", "1", "usize"},
                         {"keys", R"([[0, 1, 0, true, false, false, "Linear"]])", "a sequence"}},
                        {0, 1}, {"constraint_index", "keys"}, IkTrack{1, {{0, 1, 0, true, false, false, Curve{}}}},
                        IkTrack{1, {{0, 1, 0, true, false, false, Curve{}}}}),
        record<TransformTrack>("TransformTrack", "struct TransformTrack with 2 elements",
                               {{"constraint_index", "1", "usize"},
                                {"keys", R"([[0, 1, 2, 3, 4, "Linear"]])", "a sequence"}},
                               {0, 1}, {"constraint_index", "keys"}, TransformTrack{1, {{0, 1, 2, 3, 4, Curve{}}}},
                               TransformTrack{1, {{0, 1, 2, 3, 4, Curve{}}}}),
        record<PathTrack>(
            "PathTrack", "struct PathTrack with 4 elements",
            {{"constraint_index", "1", "usize"}, {"position", R"([[0, 1, "Linear"]])", "a sequence"},
             {"spacing", R"([[0, 2, "Linear"]])", "a sequence"}, {"mix", R"([[0, 0.25, 1, "Linear"]])", "a sequence"}},
            {0}, {"constraint_index"},
            PathTrack{1, {{0, 1, Curve{}}}, {{0, 2, Curve{}}}, {{0, 0.25f, 1, Curve{}}}}, PathTrack{1, {}, {}, {}}),
        record<PhysicsTrack>(
            "PhysicsTrack", "struct PhysicsTrack with 2 elements",
            {{"constraint_index", "1", "usize"},
             {"keys", R"([[0, 1, 2, 3, null, null, null, null, null, "Linear"]])", "a sequence"}},
            {0, 1}, {"constraint_index", "keys"}, PhysicsTrack{1, {KeyframePhysics{0, 1, 2, 3}}},
            PhysicsTrack{1, {KeyframePhysics{0, 1, 2, 3}}}),
        record<Animation>(
            "Animation", "struct Animation with 11 elements",
            {{"name", R"("walk")", "a string"}, {"duration", "1", "f32"},
             {"bone_tracks", "[[0, [], [], []]]", "a sequence"}, {"slot_tracks", "[[1]]", "a sequence"},
             {"deform_tracks", "[[2, null, null, []]]", "a sequence"}, {"ik_tracks", "[[3, []]]", "a sequence"},
             {"transform_tracks", "[[4, []]]", "a sequence"}, {"path_tracks", "[[5]]", "a sequence"},
             {"physics_tracks", "[[6, []]]", "a sequence"}, {"draw_order", "[[0.5, [0]]]", "a sequence"},
             {"events", R"([[0.25, "e"]])", "a sequence"}},
            {0, 1, 2}, {"name", "duration", "bone_tracks"},
            Animation{"walk", 1, {BoneTrack{0}}, {SlotTrack{1}}, {DeformTrack{2}}, {IkTrack{3}}, {TransformTrack{4}},
                      {PathTrack{5}}, {PhysicsTrack{6}}, {DrawOrderKeyframe{0.5f, {0}}}, {EventKeyframe{0.25f, "e"}}},
            Animation{"walk", 1, {BoneTrack{0}}, {}, {}, {}, {}, {}, {}, {}, {}}),
        // Editor data
        record<DrawOrderGroup>("DrawOrderGroup", "struct DrawOrderGroup with 4 elements",
                               {{"name", R"("front")", "a string"}, {"slots", "[3, 1]", "a sequence"},
                                {"color", "[1, 2, 3]", "an array of length 3"}, {"collapsed", "true", "a boolean"}},
                               {0, 1}, {"name", "slots"}, DrawOrderGroup{"front", {3, 1}, {1, 2, 3}, true},
                               DrawOrderGroup{"front", {3, 1}, {0, 0, 0}, false}),
        record<HierarchyGroup>(
            "HierarchyGroup", "struct HierarchyGroup with 5 elements",
            {{"name", R"("arm")", "a string"}, {"color", "[1, 2, 3]", "an array of length 3"},
             {"collapsed", "true", "a boolean"}, {"bones", "[1]", "a sequence"}, {"slots", "[2]", "a sequence"}},
            {0}, {"name"}, HierarchyGroup{"arm", {1, 2, 3}, true, {1}, {2}},
            HierarchyGroup{"arm", {96, 178, 236}, false, {}, {}}),
        record<ControlPin>("ControlPin", "struct ControlPin with 5 elements",
                           {{"name", R"("pin")", "a string"}, {"slot_index", "1", "usize"},
                            {"rest_pos", "[1, 2]", "struct Vec2"}, {"radius", "3", "f32"},
                            {"locked", "true", "a boolean"}},
                           {0, 1, 2}, {"name", "slot_index", "rest_pos"}, ControlPin{"pin", 1, {1, 2}, 3, true},
                           ControlPin{"pin", 1, {1, 2}, 0, false}),
        record<AudioClipTrack>(
            "AudioClipTrack", "struct AudioClipTrack with 6 elements",
            {{"name", R"("music")", "a string"}, {"path", R"("music.ogg")", "a string"}, {"start_time", "1", "f32"},
             {"volume", "0.5", "f32"}, {"muted", "true", "a boolean"}, {"bpm", "90", "f32"}},
            {0, 1}, {"name", "path"}, AudioClipTrack{"music", "music.ogg", 1, 0.5f, true, 90},
            AudioClipTrack{"music", "music.ogg", 0, 1, false, 120}),
        record<AutoMeshSettings>(
            "AutoMeshSettings", "",
            {{"interior_density", "2", "f32"}, {"outer_margin_px", "3", "f32"}, {"inner_margin_px", "5", "f32"},
             {"contour_spacing_px", "6", "f32"}, {"alpha_threshold", "7", "u8"}},
            {}, {}, AutoMeshSettings{2, 3, 5, 6, 7}, AutoMeshSettings{1, 4, 8, 20, 8}),
        // The skeleton
        record<SkeletonData>(
            "SkeletonData", "struct SkeletonData with 13 elements",
            {{"name", R"("s")", "a string"},
             {"bones", R"([["root", null, 0, "Normal", [0, 0, 0, 1, 1]]])", "a sequence"},
             {"slots", R"([["body", 0, [1, 1, 1, 1], [1, 1, 1, 1], "Normal", true, null]])", "a sequence"},
             {"animations", R"([["idle", 1, []]])", "a sequence"}, {"skins", R"([["red", []]])", "a sequence"},
             {"constraints", R"([{"Ik": ["arm", [0], 0, 1, true]}])", "a sequence"},
             {"textures", R"([[null, 7, "atlas", "atlas.png", 16, 4]])", "a sequence"},
             {"draw_order_groups", R"([["front", [0]]])", "a sequence"},
             {"hierarchy_groups", R"([["arm"]])", "a sequence"},
             {"control_pins", R"([["pin", 0, [1, 2]]])", "a sequence"},
             {"audio_tracks", R"([["music", "music.ogg"]])", "a sequence"},
             {"auto_mesh_settings", "[2]", "struct AutoMeshSettings"}, {"update_order", "[0]", "a sequence"}},
            {0, 1, 2, 3}, {"name", "bones", "slots", "animations"},
            SkeletonData{"s",
                         {BoneData{"root", std::nullopt, 0, InheritMode::Normal, {0, 0, 0, 1, 1, 0, 0}}},
                         {SlotData{"body", 0, kWhite, kWhite, BlendMode::Normal, true}},
                         {Animation{"idle", 1}},
                         {Skin{"red"}},
                         {Constraint{IkConstraint{"arm", {0}, 0, 1, true}}},
                         {TextureAsset{std::nullopt, 7, "atlas", "atlas.png", 16, 4}},
                         {DrawOrderGroup{"front", {0}}},
                         {HierarchyGroup{"arm"}},
                         {ControlPin{"pin", 0, {1, 2}}},
                         {AudioClipTrack{"music", "music.ogg"}},
                         AutoMeshSettings{2},
                         {0},
                         0},
            SkeletonData{"s",
                         {BoneData{"root", std::nullopt, 0, InheritMode::Normal, {0, 0, 0, 1, 1, 0, 0}}},
                         {SlotData{"body", 0, kWhite, kWhite, BlendMode::Normal, true}},
                         {Animation{"idle", 1}},
                         {},
                         {},
                         {},
                         {},
                         {},
                         {},
                         {},
                         AutoMeshSettings{1, 4, 8, 20, 8},
                         {},
                         0}),
    };
}

// One key and its value as JSON text. Unlike FieldCase it carries no expectations, so the test can
// copy a list, drop entries or overwrite a value with null without touching the table.
struct Member {
    std::string key;
    std::string value;
};

// Joins the members in the given order, which need not be the field order. The spacing is part of
// the contract: the tests compute error columns from this text and search it for a key followed by
// a colon, one space and null. Vec2 gives {"x": 1, "y": 2}, and an empty list gives {}. Keys and
// values are inserted as they are, so repeated keys are possible.
std::string object_text(const std::vector<Member>& members) {
    std::string s = "{";
    for (std::size_t i = 0; i < members.size(); ++i) {
        // The separator goes before each member but the first, so there is no trailing comma for
        // the parser to reject.
        if (i) s += ", ";
        s += "\"" + members[i].key + "\": " + members[i].value;
    }
    // The closing brace is the last character, so the text's size is also its 1-based column. The
    // missing-field checks rely on that.
    return s + "}";
}

// Writes the first count elements in field order, so Vec2 with a count of 1 gives [1] and a count
// of 0 gives []. The count must not exceed the number of fields, since the index is not checked.
// The closing bracket is the last character, and length errors are expected at its column.
std::string array_text(const std::vector<FieldCase>& fields, std::size_t count) {
    std::string s = "[";
    for (std::size_t i = 0; i < count; ++i) {
        if (i) s += ", ";
        s += fields[i].element;
    }
    return s + "]";
}

// The object counterpart of array_text: the same leading fields, now with their keys. Using one
// count for both functions gives two texts that should read as the same record. The count must not
// exceed the number of fields.
std::vector<Member> members_of(const std::vector<FieldCase>& fields, std::size_t count) {
    std::vector<Member> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back({fields[i].key, fields[i].element});
    return out;
}

// A text and its complete error message, for the SkeletonText test. No reader is stored, because
// that test calls read_skeleton_text itself and takes the message from an Error object.
struct Case {
    std::string text;
    std::string expected;
};

std::string at(std::size_t column) { return " at line 1 column " + std::to_string(column); }

// Runs every row through the same steps: both complete forms, the minimal object, missing fields,
// array lengths, nulls, repeated keys and a value of the wrong kind. Expected columns are computed
// from the generated text, so a change in the spacing written by object_text or array_text has to
// be matched by the arithmetic here.
TEST(ModelRecords, FieldTables) {
    for (const RecordCase& c : record_cases()) {
        // Adds the record name to failures inside this iteration; without it a failing check would
        // not say which row it came from.
        SCOPED_TRACE(c.name);
        const std::size_t n = c.fields.size();
        const std::vector<Member> all = members_of(c.fields, n);
        std::vector<Member> required;
        // Walks the fields rather than the required names, so the result is in declaration order
        // and carries the element texts along.
        for (const Member& m : all) {
            if (std::find(c.required.begin(), c.required.end(), m.key) != c.required.end()) required.push_back(m);
        }
        // Fails when a required name is absent from the fields, for instance after a misspelling.
        // It has to stop the test, because the loops below index c.required with positions taken
        // from the filtered list.
        ASSERT_EQ(required.size(), c.required.size());

        // Both forms of a value with every field; unknown keys are skipped.
        EXPECT_TRUE(c.is_full(object_text(all)));
        // Compared with the same hand-written record as the object form, so a swapped pair in the
        // array order is caught even though no key is involved.
        EXPECT_TRUE(c.is_full(array_text(c.fields, n)));
        std::vector<Member> with_unknown = all;
        // Placed after the first field so that known keys follow it, and given a nested array and
        // object as its value. Skipping must consume the whole nested value, or the fields after
        // it would be misread. The insertion needs at least one field in the row.
        with_unknown.insert(with_unknown.begin() + 1, {"zz", R"([true, {"k": null}])"});
        EXPECT_TRUE(c.is_full(object_text(with_unknown)));

        // Only the required fields: every other field takes its default.
        EXPECT_TRUE(c.is_minimal(object_text(required)));

        // Missing fields: each one alone, and the first in declaration order
        // when the later ones are missing too, whatever the order in the text.
        for (std::size_t j = 0; j < required.size(); ++j) {
            // A fresh copy for each position, so exactly one required field is absent at a time.
            // Optional fields are left out as well and must not be reported.
            std::vector<Member> without = required;
            without.erase(without.begin() + static_cast<std::ptrdiff_t>(j));
            std::string text = object_text(without);
            // The absence can only be known at the end of the object, so the column is that of the
            // closing brace. For Vec2 without x the text is {"y": 2}, 8 characters long, and the
            // message names x at column 8.
            EXPECT_EQ(c.error(text), "missing field `" + c.required[j] + "`" + at(text.size())) << text;
            // Keeps the required fields before position j, which makes field j and all later
            // required ones absent. With j equal to 0 the object is {} and the error is at column
            // 2.
            std::vector<Member> leading(required.begin(), required.begin() + static_cast<std::ptrdiff_t>(j));
            // Reversing the text order shows that the reported name depends on the declaration
            // order alone. For Color with j equal to 2 the text is {"g": 0.5, "r": 0.25}, and b is
            // named although a is missing too.
            std::reverse(leading.begin(), leading.end());
            text = object_text(leading);
            EXPECT_EQ(c.error(text), "missing field `" + c.required[j] + "`" + at(text.size())) << text;
        }

        // Array form: too short, each valid length, one element too many.
        const std::size_t shortest = c.short_counts.size();
        for (std::size_t k = 0; k < shortest; ++k) {
            const std::string text = array_text(c.fields, k);
            // The number reported is not always the number of elements present. For BoneData with
            // three elements the text is ["b", 2, 3] and the message says length 4 at column 11,
            // the closing bracket.
            EXPECT_EQ(c.error(text), "invalid length " + std::to_string(c.short_counts[k]) + ", expected " +
                                         c.length_text + at(text.size()))
                << text;
        }
        // Runs through n inclusive, so the complete array is compared as well. Fields left off the
        // end of the array must take the same defaults as keys left out of the object.
        for (std::size_t k = shortest; k <= n; ++k) {
            EXPECT_TRUE(c.same(array_text(c.fields, k), object_text(members_of(c.fields, k)))) << k;
        }
        std::string longer = array_text(c.fields, n);
        // Inserted in front of the closing bracket, which sits at index size() - 1 before the
        // insertion.
        longer.insert(longer.size() - 1, ", 0");
        // After the insertion, size() - 1 is the 1-based column of the extra 0. For Vec2 the text
        // is [1, 2, 0], nine characters long, and the error is at column 8, on the surplus element
        // and not on the bracket.
        EXPECT_EQ(c.error(longer), "trailing characters" + at(longer.size() - 1));

        // Null: none for an optional field, an error naming the type otherwise
        // (placed at the n of null, or at its last l once null was read).
        for (std::size_t i = 0; i < n; ++i) {
            // Starts from all fields and changes one value, so the null is the only possible cause
            // of an error in this text.
            std::vector<Member> members = all;
            members[i].value = "null";
            const std::string text = object_text(members);
            // The zero-based index of the n: the search finds the opening quote, then the key, two
            // quotes, a colon and a space are stepped over. For x in {"x": null, "y": 2} that is 1
            // + 1 + 4 = 6. The first match is taken, so no earlier element may contain the same
            // key followed by null.
            const std::size_t null_at = text.find("\"" + c.fields[i].key + "\": null") + c.fields[i].key.size() + 4;
            if (c.fields[i].on_null == kNone) {
                // For an optional field, the object without the key must read as the same record.
                // Both texts have to be readable, since the comparison is false otherwise.
                members.erase(members.begin() + static_cast<std::ptrdiff_t>(i));
                EXPECT_TRUE(c.same(text, object_text(members))) << text;
            } else if (c.fields[i].on_null == kNoValue) {
                // One past the zero-based index is the column of the n itself: the error is placed
                // at the start of the value. With null_at equal to 6 this is column 7.
                EXPECT_EQ(c.error(text), "expected value" + at(null_at + 1)) << text;
            } else {
                // Here the error is placed where null ends, three columns after the n. For x in
                // the Vec2 example the message expects f32 and is at column 10.
                EXPECT_EQ(c.error(text), "invalid type: null, expected " + c.fields[i].on_null + at(null_at + 4))
                    << text;
            }
        }

        // A repeated key fails at its closing quote, before its value.
        for (std::size_t i = 0; i < n; ++i) {
            // The complete object is reopened by removing its closing brace, then one known key is
            // added a second time. Each field gets its turn, including the optional ones.
            std::string text = object_text(all);
            text.pop_back();
            text += ", \"" + c.fields[i].key + "\"";
            // Taken before the value is appended, so it is the column of the repeated key's
            // closing quote. For x in Vec2 the text so far is {"x": 1, "y": 2, "x" and the column
            // is 20.
            const std::size_t quote = text.size();
            // A null value that would itself be refused by many fields. Getting the duplicate
            // message shows that the key is judged before the value.
            text += ": null}";
            EXPECT_EQ(c.error(text), "duplicate field `" + c.fields[i].key + "`" + at(quote)) << text;
        }

        // A bare number is neither an object nor an array, so each record must refuse it by its
        // struct name. This includes the records whose fields all have defaults.
        EXPECT_EQ(c.error("7"), "invalid type: integer `7`, expected struct " + c.name + at(1));
    }
}


// ---------------------------------------------------------------------------
// Edge cases, one group of records at a time

struct ErrorCase {
    // A plain function pointer, filled with instances of error_of for different types. That keeps
    // one list usable for a whole group of records without a template per case.
    std::string (*read)(std::string_view);
    std::string text;
    // The complete message with line and column, compared for equality, so any change in wording,
    // in the order of listed variants or in the position fails the case.
    std::string expected;
};

// Runs every case even after a failure, since EXPECT does not stop the test, and prints the input
// text because the list is otherwise one long table.
void expect_errors(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) EXPECT_EQ(c.read(c.text), c.expected) << c.text;
}

// Checks that the spelling at position i reads as the enumerator numbered i. The list must
// therefore be in numeric order starting at 0 with no gaps; a spelling put in the middle moves the
// expected number of all that follow.
template <class E>
void expect_spellings(const std::vector<std::string>& spellings) {
    for (std::size_t i = 0; i < spellings.size(); ++i) {
        // The spelling is wrapped in quotes to form a JSON string, then the enumerator is compared
        // by number so the enumerator names need not be repeated in the test.
        EXPECT_EQ(static_cast<std::size_t>(value_of<E>("\"" + spellings[i] + "\"")), i) << spellings[i];
    }
}

// What the five-element setup [0, 0, 0, 1, 1] reads as: no offset or rotation, both scales 1, and
// the two shear values filled in with 0.
const BonePose kIdentity{0, 0, 0, 1, 1, 0, 0};
// What a control written as {} or [] reads as. The values are spelled out instead of taken from
// BoneControl{}, so changing a default in the model makes the comparisons fail rather than moving
// the expectation along with it.
const BoneControl kDefaultControl{BoneControlShape::Bone, std::nullopt, 16,
                                  BoneLimits{false, false, false, std::nullopt, std::nullopt, std::nullopt}};

// Covers spelling, numbering and the two written forms of variants without a payload. Spellings
// are case-sensitive, and a rejected one lists the allowed names in numeric order.
TEST(ModelRecords, Enumerations) {
    // Each spelling reads as the number of its position.
    expect_spellings<InheritMode>({"Normal", "OnlyTranslation", "NoRotation", "NoScale"});
    expect_spellings<BoneControlShape>({"Bone", "Circle", "Diamond", "Box", "Crosshair", "SliderH", "SliderV"});
    expect_spellings<BlendMode>({"Normal", "Additive", "Multiply", "Screen"});
    expect_spellings<PathSpacingMode>({"Fixed", "Percent", "Length"});
    expect_spellings<DriverSource>({"Manual", "BoneX", "BoneY", "BoneRotation", "BoneScaleX", "BoneScaleY"});
    // The longest list, numbered from 0 to 12: SlotAlpha is 6 and IkMix is 7, for example. The
    // error case for SlotColor below repeats the same names in the same order, so a new kind
    // changes both places.
    expect_spellings<PropertyTargetKind>({"BoneTranslateX", "BoneTranslateY", "BoneRotation", "BoneScaleX",
                                          "BoneScaleY", "BoneShearX", "SlotAlpha", "IkMix", "PhysicsWind",
                                          "PhysicsStrength", "PhysicsMix", "PathPosition", "TransformMix"});
    // A variant without a payload may also be written as an object with one key, whose value has
    // to be null. It reads as the same enumerator as the plain string.
    EXPECT_EQ(value_of<BlendMode>(R"({"Additive": null})"), BlendMode::Additive);
    // An unknown spelling is placed at the closing quote, so "fixed" fails at column 7. A bare
    // number is refused at its own column, while a payload other than null is refused as not being
    // a unit: in {"Additive": 1} that is the 1 at column 14.
    expect_errors({
        {error_of<PathSpacingMode>, R"("fixed")",
         "unknown variant `fixed`, expected one of `Fixed`, `Percent`, `Length` at line 1 column 7"},
        {error_of<PropertyTargetKind>, R"("SlotColor")",
         "unknown variant `SlotColor`, expected one of `BoneTranslateX`, `BoneTranslateY`, `BoneRotation`, "
         "`BoneScaleX`, `BoneScaleY`, `BoneShearX`, `SlotAlpha`, `IkMix`, `PhysicsWind`, `PhysicsStrength`, "
         "`PhysicsMix`, `PathPosition`, `TransformMix` at line 1 column 11"},
        {error_of<BlendMode>, "1", "expected value at line 1 column 1"},
        {error_of<BlendMode>, R"({"Additive": 1})", "invalid type: integer `1`, expected unit at line 1 column 14"},
    });
}

// Bones nest a pose, a control and limits, and each level may use either form on its own. The
// cases mix the forms and separate three states of an optional record: absent, null, and present
// with nothing filled in.
TEST(ModelRecords, Bones) {
    // Only the required keys are given, at both levels. The result has no parent, normal
    // inheritance, no control and zero shear.
    EXPECT_EQ(value_of<BoneData>(
                  R"({"name":"root","length":0,"setup":{"x":0,"y":0,"rotation":0,"scale_x":1,"scale_y":1}})"),
              (BoneData{"root", std::nullopt, 0, InheritMode::Normal, kIdentity, std::nullopt}));
    // The array stops after setup, so the control is left to its default, while parent must be
    // written as null to keep the later elements in place.
    EXPECT_EQ(value_of<BoneData>(R"(["root", null, 10, "Normal", [0, 0, 0, 1, 1]])"),
              (BoneData{"root", std::nullopt, 10, InheritMode::Normal, kIdentity, std::nullopt}));
    // A parent index is read as given; its range is checked by compilation.
    EXPECT_EQ(value_of<BoneData>(R"({"name":"b","parent":3,"length":0,"setup":[0,0,0,1,1]})").parent, 3u);
    // An explicit null means the same as no key: the bone has no parent.
    EXPECT_FALSE(value_of<BoneData>(R"({"name":"b","parent":null,"length":0,"setup":[0,0,0,1,1]})").parent);
    EXPECT_FALSE(value_of<BoneData>(R"({"name":"b","control":null,"length":0,"setup":[0,0,0,1,1]})").control);
    // An empty object is a control that is present with all its defaults, unlike null, which gives
    // no control. Treating the two alike would lose the difference between a bone with a control
    // and one without.
    EXPECT_EQ(value_of<BoneData>(R"({"name":"b","control":{},"length":0,"setup":[0,0,0,1,1]})").control,
              kDefaultControl);
    // An empty array gives the same default control, since none of its fields is required.
    EXPECT_EQ(value_of<BoneData>(R"(["b", null, 0, "Normal", [0, 0, 0, 1, 1], []])").control, kDefaultControl);
    // A sixth element sets shear_x to 5 and leaves shear_y at 0, so an array may stop between two
    // defaulted fields.
    EXPECT_EQ(value_of<BoneData>(R"(["b", null, 0, "Normal", [0, 0, 0, 1, 1, 5]])").setup,
              (BonePose{0, 0, 0, 1, 1, 5, 0}));
    // A near miss of a key is an unknown key.
    EXPECT_EQ(value_of<BoneData>(R"({"name":"b","length":0,"setup":[0,0,0,1,1],"Inherit":"NoScale"})").inherit,
              InheritMode::Normal);
    // Empty lists satisfy the required keys: the reader asks for the key to be present, not for a
    // bone to exist.
    EXPECT_TRUE(value_of<SkeletonData>(R"({"name":"s","bones":[],"slots":[],"animations":[]})").bones.empty());

    // A failure inside a nested record names that inner record and its own column. In the second
    // case 10 is taken as the parent, so the string "Normal" lands on length and fails at its
    // closing quote, column 21. A null control is accepted, but null limits inside a control are
    // not.
    expect_errors({
        {error_of<BoneData>, R"(["root", null, 10])",
         "invalid length 4, expected struct BoneData with 6 elements at line 1 column 18"},
        // Without the parent element every later element moves one place.
        {error_of<BoneData>, R"(["root", 10, "Normal", [0, 0, 0, 1, 1]])",
         "invalid type: string \"Normal\", expected f32 at line 1 column 21"},
        {error_of<BoneData>, R"(["b", null, 0, "Normal", [0, 0, 0, 1]])",
         "invalid length 4, expected struct BonePose with 7 elements at line 1 column 37"},
        {error_of<BoneData>, R"({"name":"b","length":0,"setup":[0,0,0,1,1],"control":{"limits":null}})",
         "invalid type: null, expected struct BoneLimits at line 1 column 67"},
        {error_of<BoneData>, R"({"name":"b","length":0,"setup":[0,0,0,1,1],"inherit":"noScale"})",
         "unknown variant `noScale`, expected one of `Normal`, `OnlyTranslation`, `NoRotation`, `NoScale` "
         "at line 1 column 62"},
        {error_of<BoneData>, R"({"name":"b","length":0,"setup":[0,0,0,1,1],"control":{"shape":"Slider"}})",
         "unknown variant `Slider`, expected one of `Bone`, `Circle`, `Diamond`, `Box`, `Crosshair`, `SliderH`, "
         "`SliderV` at line 1 column 70"},
        {error_of<BoneData>, R"({"name":"b"})", "missing field `length` at line 1 column 12"},
        {error_of<BoneData>, R"(["b", null, 0, "Normal", [0, 0, 0, 1, 1], ["Bone", null, 16, [], 1]])",
         "trailing characters at line 1 column 66"},
    });
}

// Attachments are unions written as an object whose single key is the variant name. The cases
// cover variant order, the per-variant defaults, and how a malformed union is reported.
TEST(ModelRecords, Attachments) {
    // The six variants in their numbered order, each with its own name.
    const auto extras = value_of<SlotData>(R"(["s", 0, [1, 1, 1, 1], [1, 1, 1, 1], "Normal", true, null, [
        {"Region": ["r", 0, 0, 0, 1, 1, [1, 1, 1, 1], 0, [0, 0, 1, 1]]},
        {"Mesh": {"name": "m", "vertices": [], "uvs": [], "indices": [], "color": [1, 1, 1, 1], "texture_id": 0}},
        {"Clipping": ["c", [], null]},
        {"Path": ["p", [], false]},
        {"BoundingBox": ["bb", []]},
        {"Point": ["pt", 0, 0]}]])")
                            .extra_attachments;
    // The index serves two purposes: it is the expected variant number and the position of the
    // expected name. Reordering the variants therefore means reordering the text above too.
    const std::vector<std::string> names = {"r", "m", "c", "p", "bb", "pt"};
    // Stops the test on a wrong count, because the loop indexes both lists by the same position.
    ASSERT_EQ(extras.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(extras[i].kind()), i);
        // name() must reach into whichever variant is held, so each entry has a name of its own
        // and an answer from the wrong one is noticed.
        EXPECT_EQ(extras[i].name(), names[i]);
    }

    // The two defaults are checked here directly because kPoint, used in the field tables, depends
    // on them.
    EXPECT_EQ(value_of<PointAttachment>(R"(["pt", 1, 2])"),
              (PointAttachment{"pt", 1, 2, 0, {0.98f, 0.82f, 0.28f, 1}}));
    // In the array form the null cannot be dropped: an array of two elements is refused below with
    // length 2, although the object form may omit end_slot altogether.
    EXPECT_EQ(value_of<ClippingAttachment>(R"(["c", [], null])").end_slot, std::nullopt);
    // Nine elements are enough for a region; the tenth, sequence, is the only one with a default.
    EXPECT_EQ(value_of<RegionAttachment>(R"(["r", 0, 0, 0, 1, 1, [1, 1, 1, 1], 0, [0, 0, 1, 1]])").sequence,
              std::nullopt);
    // An empty weight list is unweighted; a list of one empty list weights
    // its one vertex by nothing.
    EXPECT_EQ(value_of<MeshAttachment>(R"(["m", [[0, 0]], [[0, 0]], [], [[]], [1, 1, 1, 1], 0])").weights,
              (VertexWeights{{}}));
    // A linked mesh whose parent exists nowhere reads; linking resolves it.
    EXPECT_EQ(value_of<MeshAttachment>(R"(["m", [], [], [], [], [1, 1, 1, 1], 0, [9, "none", "ghost"]])").parent_mesh,
              (LinkedMeshRef{9, "none", "ghost", true}));
    // A slot array needs seven elements, so an empty attachment is written as null, while
    // extra_attachments may be left off.
    EXPECT_EQ(value_of<SlotData>(R"(["s", 0, [1, 1, 1, 1], [1, 1, 1, 1], "Normal", true, null])").attachment,
              std::nullopt);

    // The column shows how far reading got. An unknown name fails at its closing quote, so "Cube"
    // gives 10, while "Mesh" is a known name without a payload and fails one column later, at 11.
    // A second key in a union fails at the end of the first payload: the bracket at column 26 for
    // Point followed by Path.
    expect_errors({
        // Attachments inside a skin entry.
        {error_of<SkinEntry>, R"([0, "Mesh"])",
         "invalid type: unit variant, expected newtype variant at line 1 column 11"},
        {error_of<SkinEntry>, R"([0, "Cube"])",
         "unknown variant `Cube`, expected one of `Region`, `Mesh`, `Clipping`, `Path`, `BoundingBox`, `Point` "
         "at line 1 column 10"},
        {error_of<SkinEntry>, R"([0, {"mesh": []}])",
         "unknown variant `mesh`, expected one of `Region`, `Mesh`, `Clipping`, `Path`, `BoundingBox`, `Point` "
         "at line 1 column 11"},
        {error_of<SkinEntry>, R"([0, {"Point": ["pt", 1, 2], "Path": []}])", "expected value at line 1 column 26"},
        {error_of<SkinEntry>, R"([0, {}])", "expected value at line 1 column 6"},
        {error_of<SkinEntry>, R"([0, null])", "expected value at line 1 column 5"},
        {error_of<SkinEntry>, R"([0, {"Point": null}])",
         "invalid type: null, expected struct PointAttachment at line 1 column 18"},
        {error_of<SkinEntry>, R"([0, {"Point": 5}])",
         "invalid type: integer `5`, expected struct PointAttachment at line 1 column 15"},
        {error_of<SkinEntry>, R"([0, {"Point": "pt"}])",
         "invalid type: string \"pt\", expected struct PointAttachment at line 1 column 18"},
        {error_of<PointAttachment>, R"(["pt", 1])",
         "invalid length 2, expected struct PointAttachment with 5 elements at line 1 column 9"},
        {error_of<MeshAttachment>, R"(["m", [], [], []])",
         "invalid length 5, expected struct MeshAttachment with 8 elements at line 1 column 17"},
        {error_of<ClippingAttachment>, R"(["c", []])",
         "invalid length 2, expected struct ClippingAttachment with 5 elements at line 1 column 9"},
        {error_of<RegionAttachment>, R"(["r", 0, 0, 0, 1, 1, [1, 1, 1, 1], 0, [0, 0, 1, 1], null, 5])",
         "trailing characters at line 1 column 59"},
        {error_of<MeshAttachment>,
         R"({"name": "m", "vertices": [], "uvs": [], "indices": [], "weights": null, "color": [1, 1, 1, 1], "texture_id": 0})",
         "invalid type: null, expected a sequence at line 1 column 71"},
        {error_of<MeshAttachment>, R"({"name": "m", "uvs": [], "indices": [], "texture_id": 0})",
         "missing field `vertices` at line 1 column 56"},
        {error_of<PointAttachment>, R"({"name": "p", "x": 0, "y": 0, "name": "q"})",
         "duplicate field `name` at line 1 column 36"},
    });
}

// Checks the slot defaults, the numeric route to a blend mode, and the length errors that count
// filled-in defaults.
TEST(ModelRecords, Slots) {
    // The bone index 9 is read although no bones are known here. dark_color becomes white and
    // visible becomes true when their keys are absent.
    EXPECT_EQ(value_of<SlotData>(R"({"name": "s", "bone_index": 9, "color": [1, 1, 1, 1], "blend_mode": "Normal"})"),
              (SlotData{"s", 9, kWhite, kWhite, BlendMode::Normal, true, std::nullopt, {}}));

    // Success is encoded as "ok " plus the number, so accepted and refused inputs fit in one
    // table. Screen is number 3, which makes 4 the first refused value; the other refused one is
    // the largest 32-bit unsigned number and shows that the full value is printed, with no sign or
    // truncation.
    const std::vector<std::pair<std::uint32_t, std::string>> numbers = {
        {0, "ok 0"}, {1, "ok 1"}, {2, "ok 2"}, {3, "ok 3"}, {4, "无效的混合模式编号: 4"},
        {4294967295u, "无效的混合模式编号: 4294967295"},
    };
    for (const auto& [number, expected] : numbers) {
        const Result<BlendMode> mode = blend_mode_from_u32(number);
        // The value is read only on success and the error only on failure, as the conditional
        // picks one side. Converting back to a number proves that each accepted number maps to
        // itself.
        EXPECT_EQ(mode ? "ok " + std::to_string(static_cast<std::uint32_t>(*mode)) : mode.error(), expected);
    }

    // Five elements report length 6, because visible is filled in before the missing attachment at
    // index 6. Three elements report 4 in the same way, with dark_color filled in and blend_mode
    // missing.
    expect_errors({
        {error_of<SlotData>, R"(["s", 0, [1, 1, 1, 1], [1, 1, 1, 1], "Normal"])",
         "invalid length 6, expected struct SlotData with 8 elements at line 1 column 46"},
        {error_of<SlotData>, R"(["s", 0, [1, 1, 1, 1]])",
         "invalid length 4, expected struct SlotData with 8 elements at line 1 column 22"},
        {error_of<SlotData>, R"({"name": "s", "bone_index": 0})", "missing field `color` at line 1 column 30"},
        {error_of<SlotData>, R"({"name": "s", "bone_index": 0, "color": [1, 1, 1, 1], "blend_mode": "additive"})",
         "unknown variant `additive`, expected one of `Normal`, `Additive`, `Multiply`, `Screen` at line 1 column 78"},
    });
}

// The main concern is pick_alpha_edges, which is the first element of a texture and can be absent,
// null or an empty list. The rest covers short forms and values that the reader accepts without
// judging them.
TEST(ModelRecords, SkinsAndTextures) {
    // bones and constraints may be left out in both forms; the array form on the next line gives
    // the same skin from two elements.
    EXPECT_EQ(value_of<Skin>(R"({"name":"red","entries":[]})"), (Skin{"red", {}, {}, {}}));
    EXPECT_EQ(value_of<Skin>(R"(["red",[]])"), (Skin{"red", {}, {}, {}}));
    // An index past the skeleton's lists is for compilation to refuse.
    EXPECT_EQ(value_of<Skin>(R"(["red", [], [1]])").bones, (std::vector<std::size_t>{1}));

    // The expected result for three texts: key left out, key given as null, and an array starting
    // with null. All three must leave pick_alpha_edges empty of any list.
    const TextureAsset plain{std::nullopt, 7, "atlas", "atlas.png", 256, 128};
    EXPECT_EQ(value_of<TextureAsset>(R"({"id":7,"name":"atlas","path":"atlas.png","width":256,"height":128})"), plain);
    EXPECT_EQ(value_of<TextureAsset>(
                  R"({"id":7,"name":"atlas","path":"atlas.png","width":256,"height":128,"pick_alpha_edges":null})"),
              plain);
    // The leading null is needed here. Without it the id 7 would stand where the list belongs,
    // which is the first texture error case below.
    EXPECT_EQ(value_of<TextureAsset>(R"([null,7,"atlas","atlas.png",256,128])"), plain);
    const TextureAsset none_opaque = value_of<TextureAsset>(
        R"({"id":7,"name":"atlas","path":"atlas.png","width":256,"height":128,"pick_alpha_edges":[]})");
    // A list that is present but has no entries. The comparison is false for an optional without a
    // value, so this also proves that the list was kept.
    EXPECT_EQ(none_opaque.pick_alpha_edges, std::vector<std::uint32_t>{});
    // Guards the distinction in equality too: a texture with an empty list is not equal to one
    // without a list.
    EXPECT_NE(none_opaque, plain);
    EXPECT_EQ(value_of<TextureAsset>(R"([[0, 16, 32], 1, "t", "t.png", 16, 4])").pick_alpha_edges,
              (std::vector<std::uint32_t>{0, 16, 32}));
    // A width of 0 is accepted at this stage, as the reader checks only that the number fits its
    // type.
    EXPECT_EQ(value_of<TextureAsset>(R"([[], 1, "t", "t.png", 0, 4])").width, 0u);

    // An empty texture array reports length 1, since the first element is filled in before id is
    // found missing. The last case lacks both id and height, and id is named because it is
    // declared first.
    expect_errors({
        {error_of<Skin>, R"(["red"])", "invalid length 1, expected struct Skin with 4 elements at line 1 column 7"},
        {error_of<SkinEntry>, R"({"slot_index":2})", "missing field `attachment` at line 1 column 16"},
        {error_of<SkinEntry>, "{}", "missing field `slot_index` at line 1 column 2"},
        {error_of<TextureAsset>, R"([7, "atlas", "atlas.png", 256, 128])",
         "invalid type: integer `7`, expected a sequence at line 1 column 2"},
        {error_of<TextureAsset>, "[]", "invalid length 1, expected struct TextureAsset with 6 elements at line 1 column 2"},
        {error_of<TextureAsset>, R"({"name": "atlas", "path": "atlas.png", "width": 256})",
         "missing field `id` at line 1 column 52"},
    });
}

// Curves are unions with two plain variants and one that carries four numbers. They are read
// through keyframes here, which also fixes the columns of the error cases.
TEST(ModelRecords, CurvesAndKeyframes) {
    // The two plain curves accept a string or an object holding null. Bezier accepts an array in
    // the order cx1, cy1, cx2, cy2, or an object in any key order; the object case shuffles the
    // keys and adds an unknown one, and must still give 0.25, 0, 0.75, 1.
    const std::vector<std::pair<std::string, Curve>> curves = {
        {R"("Linear")", Curve{CurveKind::Linear}},
        {R"({"Linear": null})", Curve{CurveKind::Linear}},
        {R"("Step")", Curve{CurveKind::Step}},
        {R"({"Step": null})", Curve{CurveKind::Step}},
        {R"({"Bezier": [0.25, 0, 0.75, 1]})", Curve{CurveKind::Bezier, 0.25f, 0, 0.75f, 1}},
        {R"({"Bezier": {"cy2": 1, "cx1": 0.25, "cy1": 0, "cx2": 0.75, "ease": true}})",
         Curve{CurveKind::Bezier, 0.25f, 0, 0.75f, 1}},
    };
    // The curve text is put in the third place of a keyframe whose time and value are 0, so only
    // the curve differs between the cases.
    for (const auto& [text, curve] : curves) EXPECT_EQ(value_of<KeyframeF32>("[0, 0, " + text + "]").curve, curve);

    // softness, compress and stretch take defaults, but the curve has none in keyframes and must
    // be written even when it is linear.
    EXPECT_EQ(value_of<KeyframeIk>(R"({"time": 0, "mix": 1, "bend_positive": true, "curve": "Linear"})"),
              (KeyframeIk{0, 1, 0, true, false, false, Curve{}}));
    // The transform key's second element is the rotation mix.
    EXPECT_EQ(value_of<KeyframeTransform>(R"([0, 1, 2, 3, 4, "Linear"])").rotate_mix, 1.0f);
    // The five parameters between gravity and curve stay without a value rather than becoming 0,
    // so a key that sets 0 can be told from one that sets nothing.
    EXPECT_EQ(value_of<KeyframePhysics>(R"({"time": 0, "mix": 1, "wind": 2, "gravity": 3, "curve": "Linear"})"),
              (KeyframePhysics{0, 1, 2, 3, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                               Curve{}}));
    EXPECT_EQ(value_of<KeyframePhysics>(
                  R"({"time": 0, "mix": 1, "wind": 2, "gravity": 3, "wind_angle": null, "curve": "Linear"})")
                  .wind_angle,
              std::nullopt);
    EXPECT_EQ(value_of<KeyframeAttachment>(R"({"time": 0})"), (KeyframeAttachment{0, std::nullopt}));
    // The null is required in the array form; "[0]" is refused below with length 1, while the
    // object form above may simply omit the name.
    EXPECT_EQ(value_of<KeyframeAttachment>("[0, null]"), (KeyframeAttachment{0, std::nullopt}));
    // Two elements are enough for an event. Its three values then become 0, 0 and an empty text.
    EXPECT_EQ(value_of<EventKeyframe>(R"([0.5, "step"])"), (EventKeyframe{0.5f, "step", 0, 0, ""}));
    // The order is stored as given, with no check that it is a complete ordering of the slots.
    EXPECT_EQ(value_of<DrawOrderKeyframe>("[0, [7, 0]]").order, (std::vector<std::size_t>{7, 0}));

    // Bezier problems name the variant as Curve::Bezier instead of a struct, and there is no
    // default to fill in, so three numbers report length 3. The last case is one above the largest
    // i32, 2147483647, and fails at the final digit, column 48.
    expect_errors({
        {error_of<KeyframeF32>, R"([0, 0, {"Linear": 0}])",
         "invalid type: integer `0`, expected unit at line 1 column 19"},
        {error_of<KeyframeF32>, R"([0, 0, "linear"])",
         "unknown variant `linear`, expected one of `Linear`, `Step`, `Bezier` at line 1 column 15"},
        {error_of<KeyframeF32>, R"([0, 0, "Bezier"])",
         "invalid type: unit variant, expected struct variant at line 1 column 16"},
        {error_of<KeyframeF32>, R"([0, 0, {"Bezier": [0.25, 0, 0.75]}])",
         "invalid length 3, expected struct variant Curve::Bezier with 4 elements at line 1 column 33"},
        {error_of<KeyframeF32>, R"([0, 0, {"Bezier": {"cx1": 0.25, "cy1": 0, "cx2": 0.75}}])",
         "missing field `cy2` at line 1 column 54"},
        {error_of<KeyframeF32>, R"([0, 0, {"Bezier": 1}])",
         "invalid type: integer `1`, expected struct variant Curve::Bezier at line 1 column 19"},
        {error_of<KeyframeF32>, "[0, 0, null]", "expected value at line 1 column 8"},
        {error_of<KeyframeF32>, R"([0, 0, {"Linear": null, "Step": null}])", "expected value at line 1 column 22"},
        {error_of<KeyframeIk>, "[0, 1, 0, true, false, false]",
         "invalid length 6, expected struct KeyframeIk with 7 elements at line 1 column 29"},
        {error_of<KeyframeAttachment>, "[0]",
         "invalid length 1, expected struct KeyframeAttachment with 2 elements at line 1 column 3"},
        {error_of<EventKeyframe>, R"({"time": 0, "int_value": 1})", "missing field `name` at line 1 column 27"},
        {error_of<EventKeyframe>, R"({"time": 0, "name": "e", "int_value": 2147483648})",
         "invalid value: integer `2147483648`, expected i32 at line 1 column 48"},
    });
}

// The constraint union has five variants, read both as lists of unions and as single records.
// Physics gets the most attention because its defaulted fields lie between required ones.
TEST(ModelRecords, Constraints) {
    using Constraints = std::vector<Constraint>;
    // A fragment without braces that lacks only the required translate_mix. Each use adds the
    // braces and whatever members it needs, and the error case below uses it unfinished to provoke
    // the missing field.
    const std::string physics =
        R"("name": "hair", "bone_index": 3, "inertia": 0.5, "strength": 100, "damping": 0.8, "gravity": 0, "wind": 0, "rotate_mix": 1)";
    // The record expected from that fragment with translate_mix 0. Its defaults are spelled out in
    // member order, among them turbulence 0.35, gravity angle -90, limit 500, maximum angle 65 and
    // a step of one sixtieth.
    const PhysicsConstraint hair{"hair", 3, 0.5f, 100, 0.8f, 0, 0, 0, 0.35f, -90, 1, 0, std::nullopt,
                                 0, 0, 1, 500, 65, 1, 1.0f / 60.0f, true};
    EXPECT_EQ(value_of<Constraints>(R"([{"Physics": {)" + physics + R"(, "translate_mix": 0}}])"),
              (Constraints{hair}));
    // Pins the exact single-precision value of the expected turbulence. Since the record just read
    // compared equal to hair, the default the reader supplies is this same float, not one rounded
    // another way.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(hair.wind_turbulence), 0x3eb33333u);
    // The step is pinned in the same way: one sixtieth has no exact float, so the bits state which
    // neighbour is meant.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(hair.step), 0x3c888889u);
    // An explicit 0 must arrive as a value. An absent translate_y_mix has no value at all, which
    // is what hair expects above.
    EXPECT_EQ(value_of<PhysicsConstraint>("{" + physics + R"(, "translate_mix": 0, "translate_y_mix": 0})")
                  .translate_y_mix,
              0.0f);
    // Twelve elements carry the three values between the required ones.
    PhysicsConstraint twelve = hair;
    // The eighth to tenth elements, which the object form may omit. An array has to write them to
    // reach rotate_mix and translate_mix behind them.
    twelve.wind_angle = 5;
    twelve.wind_turbulence = 6;
    twelve.gravity_angle = 7;
    twelve.translate_mix = 2;
    // Elements eleven and twelve are rotate_mix 1 and translate_mix 2. Distinct numbers from 5 to
    // 7 before them would expose a shift by one place.
    EXPECT_EQ(value_of<PhysicsConstraint>(R"(["hair", 3, 0.5, 100, 0.8, 0, 0, 5, 6, 7, 1, 2])"), twelve);

    // A slider without driver settings has no driver bone, a range from 0 to 100, a manual source
    // and no targets.
    EXPECT_EQ(value_of<Constraints>(R"([{"Slider": {"name": "s", "animation_index": 0, "value": 0.5, "mix": 1}}])"),
              (Constraints{SliderConstraint{"s", 0, 0.5f, 1, std::nullopt, 0, 100, DriverSource::Manual, false, {}}}));
    EXPECT_EQ(value_of<SliderConstraint>(
                  R"({"name": "s", "animation_index": 0, "value": 0.5, "mix": 1, "driver_source": "BoneRotation"})")
                  .driver_source,
              DriverSource::BoneRotation);
    // The expected target for both forms when additive and curve are left out. Here, unlike in
    // keyframes, the curve does have a default, and it is linear.
    const PropertyDriverTarget alpha{PropertyTargetKind::SlotAlpha, 2, 0, 1, false, Curve{CurveKind::Linear}};
    EXPECT_EQ(value_of<PropertyDriverTarget>(R"({"kind": "SlotAlpha", "target_index": 2, "min_value": 0, "max_value": 1})"),
              alpha);
    EXPECT_EQ(value_of<PropertyDriverTarget>(R"(["SlotAlpha", 2, 0, 1])"), alpha);

    const IkConstraint arm{"arm", {1, 2}, 5, 1, true, 0, false, false, false, true};
    // The same constraint written as an object and as an array in one list. Both must give arm, so
    // the two forms agree on the five required fields and on every default.
    EXPECT_EQ(value_of<Constraints>(
                  R"([{"Ik": {"name": "arm", "bones": [1, 2], "target_bone": 5, "mix": 1, "bend_positive": true}}, {"Ik": ["arm", [1, 2], 5, 1, true]}])"),
              (Constraints{arm, arm}));
    IkConstraint compressing = arm;
    compressing.compress = true;
    // Seven elements reach compress but not stretch: softness is given as 0, compress as true, and
    // the last three fields keep their defaults.
    EXPECT_EQ(value_of<IkConstraint>(R"(["arm", [1, 2], 5, 1, true, 0, true])"), compressing);
    // The reader sets no limit of two on the bone list; three bones are read as they stand.
    EXPECT_EQ(value_of<IkConstraint>(R"(["arm", [1, 2, 3], 5, 1, true])").bones, (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_EQ(value_of<Constraints>(
                  R"([{"Transform": {"name": "t", "source_bone": 0, "target_bones": [1], "translate_mix": 1, "rotate_mix": 0, "scale_mix": 0, "shear_mix": 0}}])"),
              (Constraints{TransformConstraint{"t", 0, {1}, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, false}}));
    // position_percent defaults to true and the spacing mode to Fixed; the object and the
    // seven-element array below must both produce this record.
    const PathConstraint path{"p", 3, {4, 5, 6}, 0, 10, 1, 1, true, PathSpacingMode::Fixed, 0};
    EXPECT_EQ(value_of<Constraints>(
                  R"([{"Path": {"name": "p", "path_slot": 3, "bones": [4, 5, 6], "position": 0, "spacing": 10, "mix_position": 1, "mix_rotate": 1}}, {"Path": ["p", 3, [4, 5, 6], 0, 10, 1, 1]}])"),
              (Constraints{path, path}));

    // Every kind answers its name and its variant number.
    const auto all = value_of<Constraints>(R"([
        {"Ik": ["ik", [1], 2, 1, true]},
        {"Transform": ["tr", 0, [1], 1, 1, 1, 1]},
        {"Path": ["pa", 0, [1], 0, 0, 1, 1]},
        {"Physics": ["ph", 0, 1, 1, 1, 0, 0, 0, 0.35, -90, 1, 1]},
        {"Slider": ["s", 0, 0.5, 1]}])");
    const std::vector<std::string> names = {"ik", "tr", "pa", "ph", "s"};
    // The loop uses one index for both lists, so a wrong count has to end the test first.
    ASSERT_EQ(all.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The position in the text doubles as the expected variant number, which fixes the
        // numbering of the union.
        EXPECT_EQ(static_cast<std::size_t>(all[i].kind()), i);
        EXPECT_EQ(all[i].name(), names[i]);
    }

    // Seven physics elements report length 10: the three defaulted fields at indices 7 to 9 are
    // filled in and rotate_mix at index 10 is the first one missing. The path case has no default
    // in between and reports its plain count, 6. A second variant key or a variant name without a
    // payload fails just as it does for attachments.
    expect_errors({
        {error_of<Constraints>, R"([{"Physics": {)" + physics + "}}]",
         "missing field `translate_mix` at line 1 column 137"},
        {error_of<PhysicsConstraint>, R"({"bone_index": 3, "inertia": 0.5, "strength": 100, "damping": 0.8, "gravity": 0})",
         "missing field `name` at line 1 column 80"},
        {error_of<Constraints>, R"([{"Physics": ["hair", 3, 0.5, 100, 0.8, 0, 0]}])",
         "invalid length 10, expected struct PhysicsConstraint with 21 elements at line 1 column 45"},
        {error_of<SliderConstraint>,
         R"({"name": "s", "animation_index": 0, "value": 0.5, "mix": 1, "driver_source": "Rotation"})",
         "unknown variant `Rotation`, expected one of `Manual`, `BoneX`, `BoneY`, `BoneRotation`, `BoneScaleX`, "
         "`BoneScaleY` at line 1 column 87"},
        {error_of<PropertyDriverTarget>, R"(["SlotAlpha", 2, 0])",
         "invalid length 3, expected struct PropertyDriverTarget with 6 elements at line 1 column 19"},
        {error_of<Constraints>,
         R"([{"Transform": {"name": "t", "source_bone": 0, "target_bones": [1], "translate_mix": 1, "scale_mix": 0, "shear_mix": 0}}])",
         "missing field `rotate_mix` at line 1 column 119"},
        {error_of<Constraints>, R"([{"Path": ["p", 3, [4, 5, 6], 0, 10, 1]}])",
         "invalid length 6, expected struct PathConstraint with 10 elements at line 1 column 39"},
        {error_of<Constraints>, R"([{"Ik": ["arm", [1, 2], 5, 1, true], "Path": ["p", 3, [4], 0, 10, 1, 1]}])",
         "expected value at line 1 column 35"},
        {error_of<Constraints>, R"([{"Bone": []}])",
         "unknown variant `Bone`, expected one of `Ik`, `Transform`, `Path`, `Physics`, `Slider` at line 1 column 8"},
        {error_of<Constraints>, R"([{"Ik": ["arm", [1], 2, 1, true]}, "Physics"])",
         "invalid type: unit variant, expected newtype variant at line 1 column 45"},
    });
}

// Tracks differ in which of their lists may be missing, and the cases set those rules side by
// side: an animation needs bone_tracks, a bone track needs three of its four lists, and a slot
// track needs only its index.
TEST(ModelRecords, Animations) {
    // Shared by the object case, which carries an unknown "loop" key, and by the array case with
    // three elements. Both leave the remaining eight lists empty.
    const Animation idle{"idle", 1, {}, {}, {}, {}, {}, {}, {}, {}, {}};
    EXPECT_EQ(value_of<Animation>(R"({"name": "idle", "duration": 1, "bone_tracks": [], "loop": true})"), idle);
    EXPECT_EQ(value_of<Animation>(R"(["idle", 1, []])"), idle);
    EXPECT_EQ(value_of<BoneTrack>(R"({"bone_index": 0, "translate": [], "rotate": [], "scale": []})"),
              (BoneTrack{0, {}, {}, {}, {}}));
    // A slot track without any list is still a valid track, and its four lists come out empty.
    EXPECT_EQ(value_of<SlotTrack>(R"({"slot_index": 0})"), (SlotTrack{0, {}, {}, {}, {}}));
    const DeformTrack deform{0, std::nullopt, std::nullopt, {}};
    EXPECT_EQ(value_of<DeformTrack>(R"({"slot_index": 0, "keys": []})"), deform);
    // In the array form both names must be written as null to reach keys at index 3; the object
    // form above leaves them out.
    EXPECT_EQ(value_of<DeformTrack>("[0, null, null, []]"), deform);
    // Path mixes: x is the rotate mix, y the position mix.
    EXPECT_EQ(value_of<PathTrack>(R"({"constraint_index": 0, "mix": [[0, 0.25, 1, "Linear"]]})").mix,
              (KeyList<KeyframeVec2>{{0, 0.25f, 1, Curve{}}}));

    // An array of one element reports length 3 for a deform track, because both optional names are
    // filled in before the missing keys. With only one name given, the empty list falls on
    // skin_name and is refused as not being a string; column 9 is the blank before the bracket.
    // The animation with twelve elements fails at the twelfth, one more than it has fields.
    expect_errors({
        {error_of<Animation>, R"({"name": "walk", "duration": 1})", "missing field `bone_tracks` at line 1 column 31"},
        {error_of<Animation>, R"(["walk", 1])",
         "invalid length 2, expected struct Animation with 11 elements at line 1 column 11"},
        {error_of<Animation>, R"(["walk", 1, [], [], [], [], [], [], [], [], [], []])",
         "trailing characters at line 1 column 49"},
        {error_of<BoneTrack>, R"({"bone_index": 0, "translate": [], "rotate": []})",
         "missing field `scale` at line 1 column 48"},
        {error_of<DeformTrack>, "[0]", "invalid length 3, expected struct DeformTrack with 4 elements at line 1 column 3"},
        {error_of<DeformTrack>, R"([0, "a", []])", "invalid type: sequence, expected a string at line 1 column 9"},
        {error_of<Animation>, R"({"name": "walk", "duration": 1, "bone_tracks": [], "slot_tracks": null})",
         "invalid type: null, expected a sequence at line 1 column 70"},
    });
}

// Records that carry defaults of their own, first alone and then inside a skeleton, where a
// settings record with no required fields can be given in several empty forms.
TEST(ModelRecords, EditorData) {
    // The default colour of a draw order group is 0, 0, 0, while a hierarchy group below uses 96,
    // 178, 236. The two must not share a default.
    EXPECT_EQ(value_of<DrawOrderGroup>(R"({"name":"front","slots":[3,1]})"),
              (DrawOrderGroup{"front", {3, 1}, {0, 0, 0}, false}));
    EXPECT_EQ(value_of<HierarchyGroup>(R"({"name":"arm"})"), (HierarchyGroup{"arm", {96, 178, 236}, false, {}, {}}));
    EXPECT_EQ(value_of<ControlPin>(R"({"name":"pin","slot_index":0,"rest_pos":{"x":1,"y":2}})"),
              (ControlPin{"pin", 0, {1, 2}, 0, false}));
    // Volume defaults to 1 and tempo to 120, so a track given only by name and path is not silent
    // and not muted.
    const AudioClipTrack music{"music", "music.ogg", 0, 1, false, 120};
    EXPECT_EQ(value_of<AudioClipTrack>(R"({"name":"music","path":"music.ogg"})"), music);
    EXPECT_EQ(value_of<AudioClipTrack>(R"(["music","music.ogg"])"), music);

    // The closing brace is missing on purpose: each use appends either the brace alone or further
    // members and the brace. The part shown is 49 characters long, which is what the columns in
    // the error cases count from.
    const std::string skeleton = R"({"name":"s","bones":[],"slots":[],"animations":[])";
    // The expected settings when the key is absent, when its value is {} and when it is []. All
    // three must agree.
    const AutoMeshSettings defaults{1, 4, 8, 20, 8};
    EXPECT_EQ(value_of<SkeletonData>(skeleton + "}").auto_mesh_settings, defaults);
    EXPECT_EQ(value_of<SkeletonData>(skeleton + R"(,"auto_mesh_settings":{}})").auto_mesh_settings, defaults);
    EXPECT_EQ(value_of<SkeletonData>(skeleton + R"(,"auto_mesh_settings":[]})").auto_mesh_settings, defaults);
    // One element changes interior_density only; the other four settings keep their defaults
    // instead of becoming 0.
    EXPECT_EQ(value_of<SkeletonData>(skeleton + R"(,"auto_mesh_settings":[2]})").auto_mesh_settings,
              (AutoMeshSettings{2, 4, 8, 20, 8}));
    // Indices in editor data are carried unchecked.
    EXPECT_EQ(value_of<SkeletonData>(skeleton + R"(,"draw_order_groups":[["g",[99]]],"control_pins":[["p",99,[0,0]]]})")
                  .control_pins[0]
                  .slot_index,
              99u);

    // Null settings are refused even though the key may be left out: a default covers absence, not
    // null. The alpha threshold 300 does not fit the range of an 8-bit number, which ends at 255.
    expect_errors({
        {error_of<ControlPin>, R"({"name":"pin","slot_index":0})", "missing field `rest_pos` at line 1 column 29"},
        {error_of<SkeletonData>, skeleton + R"(,"auto_mesh_settings":null})",
         "invalid type: null, expected struct AutoMeshSettings at line 1 column 75"},
        {error_of<AutoMeshSettings>, R"({"alpha_threshold":300})",
         "invalid value: integer `300`, expected u8 at line 1 column 22"},
        {error_of<SkeletonData>, skeleton + R"(,"audio_tracks":[{"name":"music"}]})",
         "missing field `path` at line 1 column 82"},
    });
}

// Exercises read_skeleton_text on whole texts: both top-level forms, what happens to the
// destination on failure, and positions in a text of several lines.
TEST(ModelRecords, SkeletonText) {
    const std::string bone = R"(["root", null, 0, "Normal", [0, 0, 0, 1, 1]])";
    // The expected skeleton for both forms below. The last member is 0 in both, since no text sets
    // it.
    const SkeletonData minimal{"s",
                               {BoneData{"root", std::nullopt, 0, InheritMode::Normal, kIdentity, std::nullopt}},
                               {},
                               {},
                               {},
                               {},
                               {},
                               {},
                               {},
                               {},
                               {},
                               AutoMeshSettings{1, 4, 8, 20, 8},
                               {},
                               0};
    // The topology identity has no key: "topology" is an unknown key.
    const std::string object = R"({"name": "s", "bones": [)" + bone + R"(], "slots": [], "animations": [], "topology": 5})";
    // One destination and one error object are used for several reads in a row, so each read also
    // has to cope with what the one before left behind.
    SkeletonData read;
    Error error;
    // Stops the test on failure, because the comparison that follows only means something after a
    // successful read, and prints the reader's message.
    ASSERT_TRUE(read_skeleton_text(object, read, error)) << error.text();
    EXPECT_EQ(read, minimal);
    // The destination still holds the first result. Equality with minimal therefore also shows
    // that its lists are replaced and not appended to, which would give two bones.
    ASSERT_TRUE(read_skeleton_text(R"(["s", [)" + bone + "], [], []]", read, error)) << error.text();
    EXPECT_EQ(read, minimal);
    // update_order is read as given; compilation replaces it.
    ASSERT_TRUE(read_skeleton_text(R"(["s", [], [], [], [], [], [], [], [], [], [], [], [5, 5]])", read, error));
    // A repeated index is kept, so the reader neither sorts the list nor removes duplicates.
    EXPECT_EQ(read.update_order, (std::vector<std::size_t>{5, 5}));

    // A failed read leaves the destination as it was.
    const SkeletonData before = read;
    // The name, bones and slots are valid and the failure comes only at the empty animation, at
    // column 57. By then a reader writing straight into its destination would have changed the
    // name to "t".
    ASSERT_FALSE(read_skeleton_text(R"({"name": "t", "bones": [], "slots": [], "animations": [[]]})", read, error));
    EXPECT_EQ(error.text(), "invalid length 0, expected struct Animation with 11 elements at line 1 column 57");
    EXPECT_EQ(read, before);

    const std::vector<Case> cases = {
        {R"(["s", [], []])", "invalid length 3, expected struct SkeletonData with 13 elements at line 1 column 13"},
        {R"({"name":"s","bones":[],"slots":[]})", "missing field `animations` at line 1 column 34"},
        {R"({"slots":[],"animations":[]})", "missing field `name` at line 1 column 28"},
        {R"(["s", [], [], [], [], [], [], [], [], [], [], [], [], []])", "trailing characters at line 1 column 55"},
        {R"({"name":"s","bones":[],"slots":[],"animations":[],"skins":null})",
         "invalid type: null, expected a sequence at line 1 column 62"},
        {"\"skeleton\"", "invalid type: string \"skeleton\", expected struct SkeletonData at line 1 column 10"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"{\"name\": \"s\",\n \"bones\": [\n  [\"root\", null, \"long\"]]}",
         "invalid type: string \"long\", expected f32 at line 3 column 23"},
        {R"({"name":"s","bones":[],"slots":[],"animations":[]} {})", "trailing characters at line 1 column 52"},
    };
    for (const Case& c : cases) {
        // A fresh skeleton for each case keeps them independent, while the shared error object
        // must hold the message of the latest failure.
        SkeletonData skeleton;
        EXPECT_FALSE(read_skeleton_text(c.text, skeleton, error)) << c.text;
        EXPECT_EQ(error.text(), c.expected) << c.text;
    }
}

}  // namespace
}  // namespace kelmo::json
