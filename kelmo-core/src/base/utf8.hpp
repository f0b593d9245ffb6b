// Strict UTF-8 validation: overlong forms, surrogates, code points above
// U+10FFFF and truncated sequences are invalid.
#pragma once

#include <cstddef>
#include <string_view>

namespace kelmo {

bool is_valid_utf8(std::string_view bytes) noexcept;
// The same answer, byte by byte (no skipping of ASCII runs); for the tests
// that compare the two.
bool is_valid_utf8_bytewise(std::string_view bytes) noexcept;

// The length of the longest valid prefix: the offset of the first byte of
// the first invalid sequence, or the whole size when every byte is valid.
std::size_t utf8_valid_prefix(std::string_view bytes) noexcept;

// Decodes the character whose encoding starts at byte i: its code point in
// `code` and its length in bytes as the result, or 0 (code untouched) when
// no valid sequence starts there or i is past the end.
std::size_t utf8_decode(std::string_view bytes, std::size_t i, char32_t& code) noexcept;

}  // namespace kelmo
