// The characters that quoted texts show as \u{...}, and the shape of the
// generated table the lookup searches. (That the committed table matches the
// Unicode data is the test unicode_escape_table, run by ctest.)
#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <vector>

#include "base/unicode_escape.hpp"
#include "base/unicode_escape_table.hpp"

namespace kelmo {
namespace {

TEST(UnicodeEscape, CharactersByClass) {
    struct Case {
        char32_t code;
        bool escaped;
        const char* why;
    };
    const std::vector<Case> cases = {
        {0x00, true, "Cc, first code point"},
        {0x1F, true, "Cc"},
        {0x20, false, "the one Zs shown as itself"},
        {U'A', false, "letter"},
        {0x7E, false, "last printable ASCII"},
        {0x7F, true, "Cc DEL"},
        {0x80, true, "Cc, first C1"},
        {0x9F, true, "Cc, last C1"},
        {0xA0, true, "Zs no-break space"},
        {0xA1, false, "punctuation"},
        {0xAD, true, "Cf soft hyphen"},
        {0xE9, false, "letter"},
        {0x2FF, false, "modifier letter"},
        {0x300, true, "Mn, Grapheme_Extend"},
        {0x36F, true, "Mn, Grapheme_Extend"},
        {0x370, false, "letter after the combining block"},
        {0x378, true, "Cn"},
        {0x903, false, "Mc, not Grapheme_Extend"},
        {0x9BE, true, "Mc in Grapheme_Extend"},
        {0x9BF, false, "Mc, not Grapheme_Extend"},
        {0xE31, true, "Mn Thai vowel mark"},
        {0x1680, true, "Zs ogham space mark"},
        {0x200B, true, "Cf zero width space"},
        {0x200C, true, "Cf and Grapheme_Extend"},
        {0x200D, true, "Cf zero width joiner"},
        {0x2028, true, "Zl"},
        {0x2029, true, "Zp"},
        {0x202F, true, "Zs"},
        {0x3000, true, "Zs ideographic space"},
        {0x4E2D, false, "ideograph"},
        {0x9FFF, false, "last of a First/Last range"},
        {0xAC00, false, "Hangul syllable range"},
        {0xD7A3, false, "Hangul syllable range end"},
        {0xD800, true, "Cs"},
        {0xDFFF, true, "Cs"},
        {0xE000, true, "Co"},
        {0xF8FF, true, "Co"},
        {0xFE0F, true, "variation selector, Grapheme_Extend"},
        {0xFEFF, true, "Cf byte order mark"},
        {0xFFFD, false, "replacement character"},
        {0xFFFE, true, "Cn noncharacter"},
        {0xFFFF, true, "Cn, last of plane 0"},
        {0x10000, false, "first of plane 1"},
        {0x1F3FB, false, "emoji modifier, Grapheme_Base"},
        {0x1F600, false, "emoji"},
        {0x323AF, false, "last assigned ideograph"},
        {0x323B0, true, "Cn after it"},
        {0x40000, true, "Cn, whole plane"},
        {0xE0001, true, "Cf language tag"},
        {0xE0100, true, "variation selector supplement"},
        {0xF0000, true, "Co plane 15"},
        {0x10FFFD, true, "Co plane 16"},
        {0x10FFFF, true, "Cn, last code point"},
        {0x110000, true, "beyond the code space"},
        {0xFFFFFFFF, true, "beyond the code space"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(needs_unicode_escape(c.code), c.escaped) << std::hex << static_cast<std::uint32_t>(c.code) << " " << c.why;
    }
}

TEST(UnicodeEscape, TableCoversEveryPlaneInOrder) {
    using namespace unicode_escape_table;
    EXPECT_EQ(std::string_view(kUnicodeVersion), "15.0.0");
    std::size_t next = 0;
    for (const PlaneBounds& plane : kPlanes) {
        EXPECT_EQ(plane.first, next);
        for (std::size_t k = plane.first + 1; k < std::size_t{plane.first} + plane.count; ++k) {
            EXPECT_LT(kBounds[k - 1], kBounds[k]) << k;
        }
        next = std::size_t{plane.first} + plane.count;
    }
    EXPECT_EQ(next, std::size(kBounds));
}

}  // namespace
}  // namespace kelmo
