// The found text of a rejected string, as both readers report it through the
// C interface: the skeleton load (with line and column) and the command
// protocol. Characters that would be invisible or would join the character
// before them are shown as \u{hex}; printable ones as themselves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_test_support.hpp"
#include "ffi_test_support.hpp"
#include "kelmo_ffi.h"

namespace {

using kelmo_test::last_error;
using kelmo_test::load;

struct Row {
    const char* label;
    std::string json;   // the string's bytes between the quotes in the text
    std::string found;  // between the quotes of the found text
    int column;         // of the closing quote, in bytes, on the skeleton text's second line
};

const std::vector<Row> kRows = {
    {"combining acute", "x\xCC\x81", "x\\u{301}", 26},
    {"no-break space", "\xC2\xA0", "\\u{a0}", 25},
    {"soft hyphen", "\xC2\xAD", "\\u{ad}", 25},
    {"zero width space", "\xE2\x80\x8B", "\\u{200b}", 26},
    {"line separator", "\xE2\x80\xA8", "\\u{2028}", 26},
    {"ideographic space", "\xE3\x80\x80", "\\u{3000}", 26},
    {"byte order mark", "\xEF\xBB\xBF", "\\u{feff}", 26},
    {"Thai vowel mark", "\xE0\xB8\xB1", "\\u{e31}", 26},
    {"private use", "\xEE\x80\x80", "\\u{e000}", 26},
    {"noncharacter", "\xEF\xBF\xBF", "\\u{ffff}", 26},
    {"language tag", "\xF3\xA0\x80\x81", "\\u{e0001}", 27},
    {"unassigned", "\xCD\xB8", "\\u{378}", 25},
    {"last code point", "\xF4\x8F\xBF\xBF", "\\u{10ffff}", 27},
    {"e acute", "\xC3\xA9", "\xC3\xA9", 25},
    {"CJK", "\xE4\xB8\xAD", "\xE4\xB8\xAD", 26},
    {"emoji", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80", 27},
    {"space", " ", " ", 24},
    {"written as escapes", "\\u00a0\\udb40\\udc01", "\\u{a0}\\u{e0001}", 41},
    {"next to the other escapes", "e\\u0301\\t\\\"\\\\\\u0000\\u0001\\u200d" "\xE4\xB8\xAD",
     "e\\u{301}\\t\\\"\\\\\\0\\u{1}\\u{200d}\xE4\xB8\xAD", 57},
};

TEST(FoundText, SkeletonLoadQuotesTheRejectedString) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.label);
        const std::string text = "{\"name\": \"t\",\n\"bones\": [{\"length\": \"" + row.json + "\"}]}";
        EXPECT_EQ(load(text), nullptr);
        EXPECT_EQ(last_error(), "解析 JSON 失败: invalid type: string \"" + row.found + "\", expected f32 at line 2 column " +
                                    std::to_string(row.column));
    }
}

class FoundTextCommand : public kelmo_test::CommandRig {};

TEST_F(FoundTextCommand, CommandQuotesTheRejectedString) {
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.label);
        const std::string text = "{\"op\":\"getTrack\",\"track\":\"" + row.json + "\"}";
        EXPECT_EQ(kelmo_runtime_command(instance, skeleton, text.c_str(), nullptr, 0), nullptr);
        EXPECT_EQ(last_error(), "invalid type: string \"" + row.found + "\", expected usize");
    }
}

}  // namespace
