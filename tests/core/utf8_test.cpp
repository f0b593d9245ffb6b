#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.hpp"

namespace kelmo {
namespace {

const std::vector<std::pair<std::string, bool>> kValidity = {
    {"", true},
    {"plain ascii", true},
    {std::string("nul\0inside", 10), true},
    {"\xC3\xA9", true},                  // U+00E9
    {"\xE4\xB8\xAD", true},              // U+4E2D
    {"\xF0\x9F\x98\x80", true},          // U+1F600
    {"\xF4\x8F\xBF\xBF", true},          // U+10FFFF
    {"\xC0\xAF", false},                 // overlong '/'
    {"\xC1\xBF", false},                 // overlong
    {"\xE0\x80\xAF", false},             // overlong
    {"\xF0\x80\x80\xAF", false},         // overlong
    {"\xED\xA0\x80", false},             // U+D800
    {"\xED\xBF\xBF", false},             // U+DFFF
    {"\xF4\x90\x80\x80", false},         // U+110000
    {"\xF5\x80\x80\x80", false},
    {"\xFF", false},
    {"\x80", false},                     // lone continuation
    {"\xE4\xB8", false},                 // truncated at the end
    {"a\xE4" "b", false},
    {"\xC3\x28", false},                 // bad continuation
};

TEST(Utf8, StrictValidation) {
    for (const auto& [bytes, valid] : kValidity) EXPECT_EQ(is_valid_utf8(bytes), valid) << testing::PrintToString(bytes);
}

TEST(Utf8, DecodeGivesTheCodePointAndItsLength) {
    struct Case {
        std::string bytes;
        char32_t code;
        std::size_t length;  // 0: no character starts at byte 0
    };
    const std::vector<Case> cases = {
        {"A", U'A', 1},
        {std::string(1, '\0'), 0, 1},
        {"\x7F", 0x7F, 1},
        {"\xC2\x80", 0x80, 2},
        {"\xC3\xA9", 0xE9, 2},
        {"\xDF\xBF", 0x7FF, 2},
        {"\xE0\xA0\x80", 0x800, 3},
        {"\xE4\xB8\xAD", 0x4E2D, 3},
        {"\xEF\xBF\xBF", 0xFFFF, 3},
        {"\xF0\x90\x80\x80", 0x10000, 4},
        {"\xF0\x9F\x98\x80x", 0x1F600, 4},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
        {"\xC0\xAF", 0, 0},
        {"\xED\xA0\x80", 0, 0},
        {"\xF4\x90\x80\x80", 0, 0},
        {"\x80", 0, 0},
        {"\xE4\xB8", 0, 0},
        {"", 0, 0},
    };
    for (const Case& c : cases) {
        char32_t code = 0xFFFFFFFF;
        const std::size_t length = utf8_decode(c.bytes, 0, code);
        EXPECT_EQ(length, c.length) << testing::PrintToString(c.bytes);
        EXPECT_EQ(code, c.length ? c.code : 0xFFFFFFFF) << testing::PrintToString(c.bytes);
    }

    // Stepping through a text character by character reaches its end exactly
    // when the validator accepts it.
    for (const auto& [bytes, valid] : kValidity) {
        std::size_t i = 0;
        char32_t code = 0;
        while (std::size_t length = utf8_decode(bytes, i, code)) i += length;
        EXPECT_EQ(i == bytes.size(), valid) << testing::PrintToString(bytes);
        EXPECT_EQ(i, utf8_valid_prefix(bytes)) << testing::PrintToString(bytes);
    }
}

}  // namespace
}  // namespace kelmo
