// The typed reading frame: records in both forms, scalars, containers,
// enumerations and tagged unions, with their exact texts and points.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "json/frame.hpp"
#include "json_test_support.hpp"
#include "json/records.hpp"

namespace kelmo::json {
namespace {

using test::error_of;
using test::value_of;

// Reads short JSON texts into small local types and compares either the resulting value or the
// exact error text with its line and column. The EnumInfo, RecordInfo and UnionInfo
// specialisations describe these types to the frame: spellings turn a name into an index, field
// tuples fix the order of the array form, and bare and content complete a tagged union. The tests
// then go through value_of, which gives the value read, and error_of, which gives the error text
// or "ok" after a successful read.
enum class Mode : std::uint8_t { Normal, Additive, Multiply, Screen };
// Two variants are needed to reach the wording "expected `Left` or `Right`"; a longer list such as
// Mode's reads "expected one of" instead.
enum class Pair : std::uint8_t { Left, Right };

// A record whose required field follows defaulted ones, and an optional
// field without default.
struct Sample {
    std::string name;
    float weight = 0.5f;
    Mode mode = Mode::Normal;
    // Empty both when the key is absent and when it holds null. In the array form its position
    // must be present, unlike that of range.
    std::optional<std::uint64_t> parent;
    std::vector<Vec2> points;
    // Optional and also declared with defaulted, so the array form may end before it.
    std::optional<std::array<float, 2>> range;
};

struct Box {
    float width = 0.0f;
};
struct Dot {
    float radius = 0.0f;
};
// A fresh Shape holds a Box, the first alternative, so the alternative held says nothing about
// whether a read took place.
struct Shape {
    std::variant<Box, Dot> value;
};

struct Bend {
    float cx1 = 0.0f, cy1 = 0.0f, cx2 = 1.0f, cy2 = 1.0f;
};
// The enumerators follow the order of the spellings in UnionInfo<Ease>, because the index is cast
// straight to Kind. The bend is read only for Bezier and keeps its member defaults otherwise.
struct Ease {
    enum class Kind : std::uint8_t { Linear, Step, Bezier } kind = Kind::Linear;
    Bend bend;
};

struct Holder {
    std::vector<Shape> shapes;
    Ease ease;
};

}  // namespace

// An explicit specialisation may not be written inside the unnamed namespace, so that namespace
// closes above and opens again below the last one.
template <>
struct EnumInfo<Mode> {
    // The order must match the enumerators: "Screen" is at index 3 and has to give Mode::Screen.
    // The unknown variant message lists the names in this same order.
    static constexpr std::array<std::string_view, 4> spellings{"Normal", "Additive", "Multiply", "Screen"};
};
template <>
struct EnumInfo<Pair> {
    static constexpr std::array<std::string_view, 2> spellings{"Left", "Right"};
};
template <>
struct RecordInfo<Sample> {
    static constexpr std::string_view name = "Sample";
    // The tuple order is the element order of the array form, so moving an entry changes which
    // value lands in which field: in ["a", 2, "Screen", 3, ...] the 3 is parent.
    static constexpr auto fields = std::make_tuple(
        required("name", &Sample::name), defaulted("weight", &Sample::weight), defaulted("mode", &Sample::mode),
        optional("parent", &Sample::parent), defaulted("points", &Sample::points),
        defaulted("range", &Sample::range));
};
template <>
struct RecordInfo<Box> {
    static constexpr std::string_view name = "Box";
    static constexpr auto fields = std::make_tuple(required("width", &Box::width));
};
template <>
struct RecordInfo<Dot> {
    static constexpr std::string_view name = "Dot";
    static constexpr auto fields = std::make_tuple(required("radius", &Dot::radius));
};
template <>
struct UnionInfo<Shape> {
    // The index of a name here is the index handed to content, so "Box" must stay first as long as
    // content treats 0 as Box.
    static constexpr std::array<std::string_view, 2> spellings{"Box", "Dot"};
    // Both variants carry content, so a bare string cannot complete either one. The returned kind
    // supplies the words "expected newtype variant", and the Shape stays untouched.
    static BareVariant bare(std::size_t, Shape&) { return BareVariant::Newtype; }
    // The alternative is created before its content is read, and the content goes directly into
    // it. A failed read therefore leaves the new alternative in place, possibly half filled, and
    // the false result is passed on.
    static bool content(Reader& r, std::size_t index, Shape& out) {
        if (index == 0) return read_value(r, out.value.emplace<Box>());
        return read_value(r, out.value.emplace<Dot>());
    }
};
template <>
struct RecordInfo<Bend> {
    // The frame puts "struct " before the name, so this spelling yields "expected struct variant
    // Ease::Bezier" in the messages.
    static constexpr std::string_view name = "variant Ease::Bezier";
    static constexpr auto fields = std::make_tuple(required("cx1", &Bend::cx1), required("cy1", &Bend::cy1),
                                                   required("cx2", &Bend::cx2), required("cy2", &Bend::cy2));
};
template <>
struct UnionInfo<Ease> {
    static constexpr std::array<std::string_view, 3> spellings{"Linear", "Step", "Bezier"};
    // Completes Linear and Step from the string alone. Index 2 returns before kind is assigned,
    // since Bezier without its four numbers is an error and the output should keep its old kind.
    static BareVariant bare(std::size_t index, Ease& out) {
        if (index == 2) return BareVariant::Struct;
        out.kind = static_cast<Ease::Kind>(index);
        return BareVariant::Unit;
    }
    // Handles the object form. Kind is set first, so it changes even if the content then fails.
    // Linear and Step accept null as their content, and {"Linear": 0} is refused with "expected
    // unit".
    static bool content(Reader& r, std::size_t index, Ease& out) {
        out.kind = static_cast<Ease::Kind>(index);
        return index == 2 ? read_value(r, out.bend) : read_unit_content(r);
    }
};
template <>
struct RecordInfo<Holder> {
    static constexpr std::string_view name = "Holder";
    static constexpr auto fields =
        std::make_tuple(defaulted("shapes", &Holder::shapes), defaulted("ease", &Holder::ease));
};

namespace {

struct Case {
    std::string text;
    std::string expected;
};

TEST(JsonFrame, RecordReadsInBothForms) {
    EXPECT_EQ(value_of<Vec2>("{\"x\": 1, \"y\": 2}"), (Vec2{1, 2}));
    // Keys may come in any order, and the value of the unknown key z is skipped whole, nested
    // object included.
    EXPECT_EQ(value_of<Vec2>("{\"y\": 2, \"x\": 1, \"z\": [true, {\"k\": null}]}"), (Vec2{1, 2}));
    EXPECT_EQ(value_of<Vec2>("[1, 2]"), (Vec2{1, 2}));
    EXPECT_EQ(value_of<Color>("[1, 0.5, 0, 1]"), (Color{1, 0.5f, 0, 1}));
    // The form is chosen per element, so one list may mix objects and arrays.
    const auto points = value_of<std::vector<Vec2>>("[{\"x\": 0, \"y\": 0}, [10, 0]]");
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1], (Vec2{10, 0}));
}

TEST(JsonFrame, RecordErrors) {
    // The column tells how far the reader had got. A wrong scalar is reported at its last
    // character: null in {"x": null} ends at column 10. A wrong container is reported before its
    // bracket is consumed: in {"y": {}} the brace is column 7 and the error says 6. A duplicate
    // key is reported just before its colon, so two spaces after the key move the point from 11 to
    // 13.
    const std::vector<Case> cases = {
        {"{\"x\": 1}", "missing field `y` at line 1 column 8"},
        {"{\"x\": 1,\"x\": 2}", "duplicate field `x` at line 1 column 11"},
        {"{\"x\": 1,\"x\"  : 2}", "duplicate field `x` at line 1 column 13"},
        {"{\"x\": null}", "invalid type: null, expected f32 at line 1 column 10"},
        {"[1]", "invalid length 1, expected struct Vec2 with 2 elements at line 1 column 3"},
        {"[]", "invalid length 0, expected struct Vec2 with 2 elements at line 1 column 2"},
        {"[1, 2, 3]", "trailing characters at line 1 column 8"},
        {"[1, 2,]", "trailing comma at line 1 column 7"},
        {"[1, 2", "EOF while parsing a list at line 1 column 5"},
        {"\"xy\"", "invalid type: string \"xy\", expected struct Vec2 at line 1 column 4"},
        {"7", "invalid type: integer `7`, expected struct Vec2 at line 1 column 1"},
        {"  true", "invalid type: boolean `true`, expected struct Vec2 at line 1 column 6"},
        {"{\"x\": \"1.5\", \"y\": 1}", "invalid type: string \"1.5\", expected f32 at line 1 column 11"},
        {"{\"y\": [1], \"x\": 1}", "invalid type: sequence, expected f32 at line 1 column 6"},
        {"{\"y\": {}}", "invalid type: map, expected f32 at line 1 column 6"},
        // An earlier error wins over a later missing field.
        {"{\"x\": true}", "invalid type: boolean `true`, expected f32 at line 1 column 10"},
    };
    // A text that is read without error compares as "ok" against the expected message, so an
    // unexpected success fails here too.
    for (const auto& c : cases) EXPECT_EQ(error_of<Vec2>(c.text), c.expected) << c.text;
}

TEST(JsonFrame, DefaultsOptionalsAndArrayPositions) {
    // Only the required field is given; the others must keep their member initialisers or stay
    // empty.
    const Sample s = value_of<Sample>("{\"name\": \"a\"}");
    EXPECT_EQ(s.weight, 0.5f);
    EXPECT_EQ(s.mode, Mode::Normal);
    EXPECT_FALSE(s.parent.has_value());
    EXPECT_FALSE(s.range.has_value());
    const Sample t = value_of<Sample>("[\"a\", 2, \"Screen\", 3, [[1, 2]], [0, 1]]");
    EXPECT_EQ(t.weight, 2.0f);
    EXPECT_EQ(t.mode, Mode::Screen);
    EXPECT_EQ(t.parent, std::optional<std::uint64_t>(3));
    EXPECT_EQ(t.points.size(), 1u);
    EXPECT_EQ(t.range, (std::optional<std::array<float, 2>>{{0, 1}}));
    // The array stops after four elements, which is allowed because points and range are
    // defaulted. The null fills parent's position and leaves it empty.
    EXPECT_FALSE(value_of<Sample>("[\"a\", 2, \"Screen\", null]").parent.has_value());

    // For ["a"], weight and mode at positions 1 and 2 take their defaults, so parent at position 3
    // is the first one missing, hence length 3. A null parent still counts as seen, which makes
    // the second parent key a duplicate. A null does not stand for a default: points refuses it as
    // a wrong type. Neither 2.0 nor -0 is taken as an integer.
    const std::vector<Case> cases = {
        // The optional field without default is required in the array form,
        // and the count names its position after defaults were filled in.
        {"[\"a\"]", "invalid length 3, expected struct Sample with 6 elements at line 1 column 5"},
        {"[]", "invalid length 0, expected struct Sample with 6 elements at line 1 column 2"},
        {"{\"name\": \"a\", \"parent\": null, \"parent\": 1}",
         "duplicate field `parent` at line 1 column 38"},
        {"{\"points\": null, \"name\": \"a\"}", "invalid type: null, expected a sequence at line 1 column 15"},
        {"{\"name\": \"a\", \"range\": [1, 2, 3]}", "trailing characters at line 1 column 31"},
        {"{\"name\": \"a\", \"range\": [1]}", "invalid length 1, expected an array of length 2 at line 1 column 26"},
        {"{\"name\": \"a\", \"range\": 1}", "invalid type: integer `1`, expected an array of length 2 at line 1 column 24"},
        {"{\"name\": \"a\", \"parent\": -1}", "invalid value: integer `-1`, expected usize at line 1 column 26"},
        {"{\"name\": \"a\", \"parent\": 2.0}", "invalid type: floating point `2.0`, expected usize at line 1 column 27"},
        {"{\"name\": \"a\", \"parent\": -0}", "invalid type: floating point `-0.0`, expected usize at line 1 column 26"},
        {"{\"name\": \"a\", \"parent\": nul}", "expected ident at line 1 column 28"},
        {"{\"name\": 5}", "invalid type: integer `5`, expected a string at line 1 column 10"},
        {"{\"name\": \"a\", \"mode\": null}", "expected value at line 1 column 23"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<Sample>(c.text), c.expected) << c.text;
    // This value has no exact double, so it survives only if integers reach the field without
    // passing through floating point.
    EXPECT_EQ(value_of<Sample>("{\"name\": \"a\", \"parent\": 18446744073709551615}").parent,
              std::optional<std::uint64_t>(18446744073709551615u));
}

TEST(JsonFrame, ScalarRangesAndFoundTexts) {
    EXPECT_EQ(error_of<std::uint8_t>("256"), "invalid value: integer `256`, expected u8 at line 1 column 3");
    EXPECT_EQ(value_of<std::uint8_t>("255"), 255);
    EXPECT_EQ(error_of<std::uint32_t>("4294967296"),
              "invalid value: integer `4294967296`, expected u32 at line 1 column 10");
    EXPECT_EQ(error_of<std::uint32_t>("-5"), "invalid value: integer `-5`, expected u32 at line 1 column 2");
    EXPECT_EQ(error_of<std::int32_t>("2147483648"),
              "invalid value: integer `2147483648`, expected i32 at line 1 column 10");
    EXPECT_EQ(error_of<std::int32_t>("-2147483649"),
              "invalid value: integer `-2147483649`, expected i32 at line 1 column 11");
    EXPECT_EQ(value_of<std::int32_t>("-2147483648"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(error_of<std::uint64_t>("18446744073709551616"),
              "invalid type: floating point `1.8446744073709552e+19`, expected usize at line 1 column 20");
    EXPECT_EQ(error_of<bool>("1"), "invalid type: integer `1`, expected a boolean at line 1 column 1");
    EXPECT_EQ(error_of<bool>("\"true\""), "invalid type: string \"true\", expected a boolean at line 1 column 6");
    EXPECT_TRUE(value_of<bool>("true"));
    EXPECT_EQ(error_of<std::vector<float>>("null"), "invalid type: null, expected a sequence at line 1 column 4");
    EXPECT_EQ((error_of<std::array<float, 4>>("[1, 2]")),
              "invalid length 2, expected an array of length 4 at line 1 column 6");
    EXPECT_EQ(error_of<float>("1e400"), "number out of range at line 1 column 5");
    EXPECT_TRUE(std::isinf(value_of<float>("1e39")));
    EXPECT_TRUE(std::isinf(value_of<float>("-1e39")));
    EXPECT_EQ(value_of<float>("0.1"), 0.1f);
    EXPECT_EQ(value_of<float>("16777217"), 16777216.0f);

    // Shortest digits laid out in plain or scientific notation.
    const std::vector<std::pair<double, std::string>> floats = {
        {2.0, "2.0"},         {100.0, "100.0"},     {0.5, "0.5"},      {0.00001, "0.00001"},
        {-0.0, "-0.0"},       {1e20, "1e+20"},      {1.5e-7, "1.5e-7"}, {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},      {0.000001, "1e-6"},   {-2.5, "-2.5"},    {123.456, "123.456"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& [d, text] : floats) EXPECT_EQ(float_found_text(d), text) << d;

    // Quotes, backslashes and control characters are escaped.
    EXPECT_EQ(string_found_text(std::string("a\"b\\c\t\r\n") + std::string(1, '\0') + "\x01\x1f\x7f\xC2\x85\xE4\xB8\xAD"),
              "string \"a\\\"b\\\\c\\t\\r\\n\\0\\u{1}\\u{1f}\\u{7f}\\u{85}\xE4\xB8\xAD\"");
    // Characters that would be invisible or would join the one before them
    // (the readers' tests go through every class); bytes that are not UTF-8,
    // which the readers never pass, stay as they are, a cut sequence at the end too.
    EXPECT_EQ(string_found_text("x\xCC\x81\xC2\xA0 \xC3\xA9"), "string \"x\\u{301}\\u{a0} \xC3\xA9\"");
    EXPECT_EQ(string_found_text("a\xFF" "b\xE4\xB8"), "string \"a\xFF" "b\xE4\xB8\"");
}

// A variant is accepted as a bare string or as an object with exactly one key whose value is null.
TEST(JsonFrame, UnitEnumerations) {
    EXPECT_EQ(value_of<Mode>("\"Additive\""), Mode::Additive);
    EXPECT_EQ(value_of<Mode>("{\"Additive\": null}"), Mode::Additive);
    EXPECT_EQ(value_of<Mode>(" { \"Screen\" : null } "), Mode::Screen);
    // An unknown name is reported at its closing quote, before any content is looked at: column 10
    // for the bare "additive", column 7 inside {"Nope": null}. A second key is refused as
    // "expected value" at the point reached before the comma.
    const std::vector<Case> cases = {
        {"\"additive\"", "unknown variant `additive`, expected one of `Normal`, `Additive`, `Multiply`, `Screen` at line 1 column 10"},
        {"1", "expected value at line 1 column 1"},
        {"null", "expected value at line 1 column 1"},
        {"true", "expected value at line 1 column 1"},
        {"[\"Normal\"]", "expected value at line 1 column 1"},
        {"{\"Additive\": 1}", "invalid type: integer `1`, expected unit at line 1 column 14"},
        {"{}", "expected value at line 1 column 2"},
        {"{1: null}", "key must be a string at line 1 column 2"},
        {"{\"Additive\" null}", "expected `:` at line 1 column 13"},
        {"{\"Additive\": null, \"x\": 1}", "expected value at line 1 column 17"},
        {"{\"Additive\": null", "EOF while parsing an object at line 1 column 17"},
        {"{\"Nope\": null}", "unknown variant `Nope`, expected one of `Normal`, `Additive`, `Multiply`, `Screen` at line 1 column 7"},
        {"", "EOF while parsing a value at line 1 column 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<Mode>(c.text), c.expected) << c.text;
    EXPECT_EQ(error_of<Pair>("\"Up\""), "unknown variant `Up`, expected `Left` or `Right` at line 1 column 4");
}

TEST(JsonFrame, TaggedUnions) {
    // Covers a record in object form, a record in array form and a struct variant in array form as
    // the content of a union.
    const Holder h = value_of<Holder>(
        "{\"shapes\": [{\"Box\": {\"width\": 2}}, {\"Dot\": [3]}], \"ease\": {\"Bezier\": [0.1, 0.2, 0.3, 0.4]}}");
    ASSERT_EQ(h.shapes.size(), 2u);
    EXPECT_EQ(std::get<Box>(h.shapes[0].value).width, 2.0f);
    EXPECT_EQ(std::get<Dot>(h.shapes[1].value).radius, 3.0f);
    EXPECT_EQ(h.ease.kind, Ease::Kind::Bezier);
    EXPECT_EQ(h.ease.bend.cy2, 0.4f);
    // The bare string is completed by bare, the object form by content; both must give the same
    // kind.
    EXPECT_EQ(value_of<Holder>("{\"ease\": \"Step\"}").ease.kind, Ease::Kind::Step);
    EXPECT_EQ(value_of<Holder>("{\"ease\": {\"Step\": null}}").ease.kind, Ease::Kind::Step);

    // In {"shapes": ["Box"]} the string ends at column 17 and the error names the bracket at 18;
    // with two spaces between them it names 20. Errors inside the content keep their own point,
    // such as the closing brace at column 22 for a missing width.
    const std::vector<Case> cases = {
        // A bare string for a variant with content is placed by the list or
        // record that encloses it.
        {"{\"shapes\": [\"Box\"]}", "invalid type: unit variant, expected newtype variant at line 1 column 18"},
        {"{\"shapes\": [\"Box\"  ] }", "invalid type: unit variant, expected newtype variant at line 1 column 20"},
        {"{\"ease\": \"Bezier\"}", "invalid type: unit variant, expected struct variant at line 1 column 18"},
        {"{\"shapes\": [{\"Box\": [2], \"Dot\": [1]}]}", "expected value at line 1 column 23"},
        {"{\"shapes\": [{\"Box\": [2] , \"Dot\": [1]}]}", "expected value at line 1 column 24"},
        {"{\"shapes\": [{\"Box\": [2]", "EOF while parsing an object at line 1 column 23"},
        {"{\"shapes\": [{\"Cube\": []}]}",
         "unknown variant `Cube`, expected `Box` or `Dot` at line 1 column 19"},
        {"{\"shapes\": [5]}", "expected value at line 1 column 13"},
        {"{\"shapes\": [null]}", "expected value at line 1 column 13"},
        {"{\"shapes\": [{\"Box\": 5}]}", "invalid type: integer `5`, expected struct Box at line 1 column 21"},
        {"{\"shapes\": [{\"Box\": {}}]}", "missing field `width` at line 1 column 22"},
        {"{\"ease\": {\"Bezier\": [1, 2]}}",
         "invalid length 2, expected struct variant Ease::Bezier with 4 elements at line 1 column 26"},
        {"{\"ease\": {\"Bezier\": 1}}", "invalid type: integer `1`, expected struct variant Ease::Bezier at line 1 column 21"},
        {"{\"ease\": {\"Linear\": 0}}", "invalid type: integer `0`, expected unit at line 1 column 21"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<Holder>(c.text), c.expected) << c.text;
}

TEST(JsonFrame, FailedReadLeavesErrorOnly) {
    // A read yields one error; the nesting budget and scratch are per reader,
    // so a later read on another reader starts clean.
    EXPECT_NE(error_of<Holder>("{\"shapes\": [{\"Box\": {\"width\": \"\\u"), "ok");
    // Both fields of Holder are defaulted, so an empty object is a complete record.
    EXPECT_EQ(error_of<Holder>("{}"), "ok");
}

}  // namespace
}  // namespace kelmo::json
