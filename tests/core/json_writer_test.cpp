/*
 * Checks the writer's exact output: calls on a Writer build nested containers without the caller
 * placing separators, and append_string adds one quoted, escaped string to the end of a buffer.
 */
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kelmo::json {
namespace {

TEST(JsonWriter, PlacesCommasAndColonsInNestedContainers) {
    Writer w;
    w.begin_object();
    w.key("a");
    w.begin_array();
    w.integer(-3);
    w.unsigned_integer(18446744073709551615ull);
    w.begin_object();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.null();
    w.end_array();
    w.key("b");
    w.boolean(true);
    w.key("c");
    w.number("1.5");
    w.end_object();
    EXPECT_EQ(w.text(), R"({"a":[-3,18446744073709551615,{},[],null],"b":true,"c":1.5})");
}

TEST(JsonWriter, EscapesQuotesBackslashesAndControlBytesOnly) {
    std::string out;
    // The length 16 counts bytes: thirteen single-byte characters, then one three-byte UTF-8
    // character.
    append_string(out, std::string("q\"b\\/\b\t\n\f\r\x01\x1f\x7f\xe4\xb8\xad", 16));
    EXPECT_EQ(out, "\"q\\\"b\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\xe4\xb8\xad\"");
    out.clear();
    // Without the explicit length the string would end at the zero byte.
    append_string(out, std::string("a\0b", 3));
    EXPECT_EQ(out, "\"a\\u0000b\"");
}

}  // namespace
}  // namespace kelmo::json
