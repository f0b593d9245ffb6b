// Which characters texts quoted in messages show as \u{...} rather than as
// themselves: those that would be invisible or would join the character
// before them. The set is generated from the Unicode data
// (unicode_escape_table.hpp); the lookup is a binary search in one plane.
#pragma once

namespace kelmo {

// True for Grapheme_Extend characters and for the general categories Cc, Cf,
// Cs, Co, Cn (unassigned), Zl, Zp, and Zs except U+0020; also for values
// beyond U+10FFFF, which are not characters.
bool needs_unicode_escape(char32_t code) noexcept;

}  // namespace kelmo
