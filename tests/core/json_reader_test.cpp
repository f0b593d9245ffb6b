// The JSON text layer: syntax, numbers, strings, nesting and error points.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "json/frame.hpp"
#include "json_test_support.hpp"
#include "json/records.hpp"

namespace kelmo::json {
namespace {

using test::error_of;
using test::value_of;

// Feeds the text layer with broken, skipped, deeply nested and numeric input and checks the
// outcome down to the reported line and column. Most tests read whole texts through Probe, whose
// known keys convert their values while the unknown key "zz" leads into the skipping path, so the
// two can be compared on like input. Nest turns nesting depth into real container reads, and the
// number tests call Reader::number directly to see the kind before any conversion to a field type.
struct SyntaxCase {
    std::string text;
    std::string expected;
};

// A record with one field of each container kind, so that every syntax
// error can be reached at a known point.
struct Probe {
    std::vector<float> list;
    std::string name;
};

}  // namespace

template <>
struct RecordInfo<Probe> {
    static constexpr std::string_view name = "Probe";
    // Both fields are defaulted, so a text holding only "zz" can succeed and no missing field
    // error hides the syntax error under test.
    static constexpr auto fields = std::make_tuple(defaulted("list", &Probe::list), defaulted("name", &Probe::name));
};

// A list nested to any depth, ending in numbers.
struct Nest {
    // The element type is still incomplete here, which std::vector permits for a member
    // declaration since C++17.
    std::vector<Nest> items;
    float leaf = 0.0f;
};

template <>
struct Codec<Nest> {
    // Decides by the next character without consuming it, because read_value must still find the
    // bracket itself. Each element of items comes back through this function: [[1]] passes two
    // lists and then stores 1 in the innermost leaf.
    static bool read(Reader& r, Nest& out) {
        return r.peek_ws() == '[' ? read_value(r, out.items) : read_value(r, out.leaf);
    }
};

namespace {

TEST(JsonText, SyntaxErrorsNameTheirPoint) {
    const std::vector<SyntaxCase> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"{\"list\":[1,2", "EOF while parsing a list at line 1 column 12"},
        {"{\"list\":[1,", "EOF while parsing a value at line 1 column 11"},
        {"{\"list\":[1 2]}", "expected `,` or `]` at line 1 column 12"},
        {"{\"list\":[1,]}", "trailing comma at line 1 column 12"},
        {"{\"list\":[]", "EOF while parsing an object at line 1 column 10"},
        {"{\"list\":[] \"name\":\"\"}", "expected `,` or `}` at line 1 column 12"},
        {"{\"list\":[],}", "trailing comma at line 1 column 12"},
        {"{\"list\":[],", "EOF while parsing a value at line 1 column 11"},
        {"{\"list\":[],1}", "key must be a string at line 1 column 12"},
        {"{1:2}", "key must be a string at line 1 column 2"},
        {"{\"list\" []}", "expected `:` at line 1 column 9"},
        {"{\"list\"", "EOF while parsing an object at line 1 column 7"},
        {"{\"name\":\"abc", "EOF while parsing a string at line 1 column 12"},
        {"{\"name\":\"a\\qb\"}", "invalid escape at line 1 column 12"},
        {"{\"name\":\"\\u12G4\"}", "invalid escape at line 1 column 15"},
        {"{\"name\":\"\\u12", "EOF while parsing a string at line 1 column 13"},
        {"{\"name\":\"\\ud800x\"}", "unexpected end of hex escape at line 1 column 16"},
        {"{\"name\":\"\\ud800\\n\"}", "unexpected end of hex escape at line 1 column 17"},
        {"{\"name\":\"\\ud800\\u0041\"}", "lone leading surrogate in hex escape at line 1 column 21"},
        {"{\"name\":\"\\udc00\"}", "lone leading surrogate in hex escape at line 1 column 15"},
        {"{\"name\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"{\"name\":\"a\tb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 11"},
        {"{\"list\":[01]}", "invalid number at line 1 column 11"},
        {"{\"list\":[-]}", "invalid number at line 1 column 11"},
        {"{\"list\":[1.]}", "invalid number at line 1 column 12"},
        {"{\"list\":[1e]}", "invalid number at line 1 column 12"},
        {"{\"list\":[1e+]}", "invalid number at line 1 column 13"},
        {"{\"list\":[1.", "EOF while parsing a value at line 1 column 11"},
        {"{\"list\":[-", "EOF while parsing a value at line 1 column 10"},
        {"{\"list\":[1e400]}", "number out of range at line 1 column 14"},
        {"{\"list\":[-1e400]}", "number out of range at line 1 column 15"},
        {"{\"list\":[1e99999999999]}", "number out of range at line 1 column 22"},
        {"{\"list\":[nan]}", "expected ident at line 1 column 11"},
        {"{\"list\":[NaN]}", "expected value at line 1 column 10"},
        {"{\"list\":[Infinity]}", "expected value at line 1 column 10"},
        {"{\"list\":[1]} x", "trailing characters at line 1 column 14"},
        {"{\"zz\":tru}", "expected ident at line 1 column 10"},
        {"{\"zz\":nul", "EOF while parsing a value at line 1 column 9"},
        {"{\"zz\":nope}", "expected ident at line 1 column 8"},
        {"{\n  \"list\": [1,\n\n]}", "trailing comma at line 4 column 1"},
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<Probe>(c.text), c.expected) << c.text;
}

TEST(JsonText, SkippedValuesAreCheckedForSyntaxOnly) {
    // Skipped text is scanned but not converted: a lone surrogate and 1e400 pass under "zz"
    // although the same input fails in name or list. Grammar still holds, so 01, trailing commas,
    // unknown escapes and raw control characters are refused.
    const std::vector<SyntaxCase> cases = {
        {"{\"zz\":[1,{\"a\":[true,false,null,\"x\\u12ab\\\"\"]},-2.5e-3]}", "ok"},
        {"{\"zz\":\"\\udc00\"}", "ok"},
        {"{\"zz\":[1e400]}", "ok"},
        {"{\"zz\":[1,]}", "trailing comma at line 1 column 10"},
        {"{\"zz\":{\"a\":1,}}", "trailing comma at line 1 column 14"},
        {"{\"zz\":{\"a\" 1}}", "expected `:` at line 1 column 12"},
        {"{\"zz\":{1:1}}", "key must be a string at line 1 column 8"},
        {"{\"zz\":[1 2]}", "expected `,` or `]` at line 1 column 10"},
        {"{\"zz\":{\"a\":1 \"b\":2}}", "expected `,` or `}` at line 1 column 14"},
        {"{\"zz\":[[[", "EOF while parsing a list at line 1 column 9"},
        {"{\"zz\":{\"a\":{", "EOF while parsing an object at line 1 column 12"},
        {"{\"zz\":[01]}", "invalid number at line 1 column 9"},
        {"{\"zz\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
        {"{\"zz\":\"\\x\"}", "invalid escape at line 1 column 9"},
        {"{\"zz\":}", "expected value at line 1 column 7"},
        {"{\"zz\":", "EOF while parsing a value at line 1 column 6"},
        {"{\"zz\":1,\"zz\":2}", "ok"},  // unknown keys may repeat
    };
    for (const auto& c : cases) EXPECT_EQ(error_of<Probe>(c.text), c.expected) << c.text;
}

TEST(JsonText, DeepSkippedValueDoesNotRecurse) {
    // Both depths lie far above the 127 containers a typed read accepts, so skipping must not draw
    // on that budget. The larger one would also need a million nested calls if each level took
    // one.
    for (const std::size_t depth : {std::size_t{1000}, std::size_t{1000000}}) {
        std::string text = "{\"zz\":";
        text.append(depth, '[');
        text.append(depth, ']');
        // The known key after the skipped value shows that skipping stopped at the matching
        // bracket and normal reading went on.
        text += ",\"name\":\"deep\"}";
        Probe probe;
        Error error;
        ASSERT_TRUE(read_text(text, probe, error)) << error.text();
        EXPECT_EQ(probe.name, "deep");
    }
}

TEST(JsonText, NestingBudgetAccepts127Containers) {
    // Builds depth lists around a single 1, so nested(2) is [[1]].
    const auto nested = [](std::size_t depth) {
        std::string text(depth, '[');
        text += "1";
        text.append(depth, ']');
        return text;
    };
    Nest value;
    Error error;
    EXPECT_TRUE(read_text(nested(127), value, error)) << error.text();
    // The error falls on the opening bracket of the 128th list, hence column 128, before anything
    // inside it is read.
    ASSERT_FALSE(read_text(nested(128), value, error));
    EXPECT_EQ(error.text(), "recursion limit exceeded at line 1 column 128");
    // The budget is given back: many shallow containers in a row are fine.
    std::string wide = "[";
    // Each element opens two lists inside the outer one, so at most three are open at once. If
    // closing a list did not return its share, the 64th element would fail, as 1 + 2 * 63 already
    // makes 127.
    for (int i = 0; i < 1000; ++i) wide += i ? ",[[1]]" : "[[1]]";
    wide += "]";
    EXPECT_TRUE(read_text(wide, value, error)) << error.text();
}

TEST(JsonText, NumbersHaveThreeKinds) {
    struct NumberCase {
        std::string text;
        Number::Kind kind;
        double value;
    };
    // The kind changes exactly at the 64-bit limits. As doubles, 18446744073709551615 and
    // 18446744073709551616 are equal, so only the kind tells those two cases apart. -0 becomes a
    // double because an integer would lose its sign. A fraction or exponent makes a double even
    // for a whole value such as 1e3. A zero significand stays zero under a huge exponent, and
    // 1e-400 underflows to zero without an error.
    const std::vector<NumberCase> cases = {
        {"0", Number::Kind::Unsigned, 0},
        {"18446744073709551615", Number::Kind::Unsigned, 18446744073709551615.0},
        {"18446744073709551616", Number::Kind::Double, 18446744073709551616.0},
        {"-1", Number::Kind::Negative, -1},
        {"-9223372036854775808", Number::Kind::Negative, -9223372036854775808.0},
        {"-9223372036854775809", Number::Kind::Double, -9223372036854775809.0},
        {"-0", Number::Kind::Double, -0.0},
        {"2.0", Number::Kind::Double, 2.0},
        {"1e3", Number::Kind::Double, 1000.0},
        {"1E+3", Number::Kind::Double, 1000.0},
        {"1e39", Number::Kind::Double, 1e39},
        {"2.5e-3", Number::Kind::Double, 2.5 / 1000.0},
        {"1e-400", Number::Kind::Double, 0.0},
        {"0e999999999999", Number::Kind::Double, 0.0},
        {"123456789012345678901234567890", Number::Kind::Double, 12345678901234567890.0 * 1e10},
    };
    for (const auto& c : cases) {
        Reader r(c.text);
        Number n;
        ASSERT_TRUE(r.number(n)) << c.text << ": " << r.error().text();
        EXPECT_EQ(n.kind, c.kind) << c.text;
        // Only the member that belongs to the kind is read.
        const double got = n.kind == Number::Kind::Unsigned   ? static_cast<double>(n.u)
                           : n.kind == Number::Kind::Negative ? static_cast<double>(n.i)
                                                              : n.d;
        EXPECT_EQ(got, c.value) << c.text;
        // Since -0.0 equals 0.0, the comparison above cannot notice a lost sign.
        EXPECT_EQ(std::signbit(got), std::signbit(c.value)) << c.text;
    }
}

TEST(JsonText, NumberConversionUsesTheSignificandAndPowersOfTen) {
    // The significand times or divided by a double power of ten: one
    // rounding each, which differs from correctly rounded parsing here.
    Reader r("0.3");
    Number n;
    ASSERT_TRUE(r.number(n));
    EXPECT_EQ(n.d, 3.0 / 10.0);
    Reader r2("8.589973e9");
    ASSERT_TRUE(r2.number(n));
    // Six fraction digits reduce the exponent from 9 to 3, so 8589973 is multiplied by 1e3.
    EXPECT_EQ(n.d, 8589973.0 * 1e3);
    // Beyond 1e308 a negative exponent divides by 1e308 first.
    Reader r3("1e-310");
    ASSERT_TRUE(r3.number(n));
    // 1e310 is not a finite double, so the division is split: 308 + 2 = 310.
    EXPECT_EQ(n.d, 1.0 / 1e308 / 1e2);
    // Once the significand is full, fraction digits are dropped.
    Reader r4("1.84467440737095516159999");
    ASSERT_TRUE(r4.number(n));
    // The first 20 digits give the largest 64-bit value, and the final 9999 no longer fits. Only
    // the 19 fraction digits that were kept count towards the exponent, hence 1e19.
    EXPECT_EQ(n.d, 18446744073709551615.0 / 1e19);
}

TEST(JsonText, StringsDecodeEscapesAndSurrogatePairs) {
    struct StringCase {
        std::string text;
        std::string value;
    };
    // Escapes become UTF-8 of one to four bytes. The pair D83D DE00 joins into one code point:
    // 0x10000 + 0x3D * 0x400 + 0x200 = 0x1F600, four bytes. The expected zero byte is built by
    // length, since a plain literal would give an empty string.
    const std::vector<StringCase> cases = {
        {"\"plain\"", "plain"},
        {"\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"", "\"\\/\b\f\n\r\t"},
        {"\"\\u0041\\u00e9\\u4e2d\"", "A\xC3\xA9\xE4\xB8\xAD"},
        {"\"\\uD83D\\uDE00\"", "\xF0\x9F\x98\x80"},
        {"\"\\u0000\"", std::string(1, '\0')},
        {"\"\xE4\xB8\xAD\xE6\x96\x87\"", "\xE4\xB8\xAD\xE6\x96\x87"},
    };
    for (const auto& c : cases) {
        std::string value;
        Error error;
        ASSERT_TRUE(read_text(c.text, value, error)) << c.text << ": " << error.text();
        // std::string compares by length as well, so a decoded zero byte must be present and not
        // end the value.
        EXPECT_EQ(value, c.value) << c.text;
    }
}

}  // namespace
}  // namespace kelmo::json
