/*
 * Runs a table of byte strings through is_valid_utf8 and compares each verdict with the expected
 * one, from the limits of the code point range to overlong, surrogate and broken sequences.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/utf8.hpp"

namespace kelmo {
namespace {

TEST(Utf8, StrictValidation) {
    // The length 10 keeps the embedded NUL, where a bare literal would end at "nul". The literal
    // "a\xE4" "b" is split because a hex escape takes in every hex digit that follows, and b is
    // one.
    const std::vector<std::pair<std::string, bool>> cases = {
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
    for (const auto& [bytes, valid] : cases) EXPECT_EQ(is_valid_utf8(bytes), valid) << testing::PrintToString(bytes);
}

}  // namespace
}  // namespace kelmo
