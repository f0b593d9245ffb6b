#include "base/utf8.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kelmo {

namespace {

// The end of the run of ASCII bytes from i, give or take the last few: the
// bytes are tested 64 at a time, then 16 at a time; the byte-wise loop takes
// what remains.
std::size_t skip_ascii_run(const std::uint8_t* p, std::size_t n, std::size_t i) noexcept {
#if defined(__SSE2__)
    while (n - i >= 64) {
        const auto at = [&](std::size_t k) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i + k)); };
        const __m128i any = _mm_or_si128(_mm_or_si128(at(0), at(16)), _mm_or_si128(at(32), at(48)));
        if (_mm_movemask_epi8(any) != 0) break;
        i += 64;
    }
#endif
    while (n - i >= 16) {
        std::uint64_t words[2];
        std::memcpy(words, p + i, 16);
        if (((words[0] | words[1]) & 0x8080808080808080u) != 0) break;
        i += 16;
    }
    return i;
}

// The length of the valid multi-byte sequence that starts at p[i] (whose
// byte is not ASCII), or 0 when none does.
inline std::size_t multibyte_length(const std::uint8_t* p, std::size_t n, std::size_t i) noexcept {
    const std::uint8_t c = p[i];
    std::size_t len = 0;
    std::uint8_t lo = 0x80;
    std::uint8_t hi = 0xBF;  // allowed range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;  // no overlong forms
        if (c == 0xED) hi = 0x9F;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;  // no overlong forms
        if (c == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    } else {
        return 0;
    }
    if (n - i < len) return 0;
    if (p[i + 1] < lo || p[i + 1] > hi) return 0;
    for (std::size_t k = 2; k < len; ++k) {
        if (p[i + k] < 0x80 || p[i + k] > 0xBF) return 0;
    }
    return len;
}

// The length of the longest valid prefix. `skip_ascii` lets runs of ASCII go
// by in blocks.
template <bool skip_ascii>
std::size_t valid_prefix(std::string_view bytes) noexcept {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if constexpr (skip_ascii) i = skip_ascii_run(p, n, i);
        if (i >= n) break;
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = multibyte_length(p, n, i);
        if (len == 0) return i;
        i += len;
    }
    return n;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) noexcept { return valid_prefix<true>(bytes) == bytes.size(); }

bool is_valid_utf8_bytewise(std::string_view bytes) noexcept { return valid_prefix<false>(bytes) == bytes.size(); }

std::size_t utf8_valid_prefix(std::string_view bytes) noexcept { return valid_prefix<true>(bytes); }

std::size_t utf8_decode(std::string_view bytes, std::size_t i, char32_t& code) noexcept {
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (i >= bytes.size()) return 0;
    if (p[i] < 0x80) {
        code = p[i];
        return 1;
    }
    const std::size_t len = multibyte_length(p, bytes.size(), i);
    if (len == 0) return 0;
    // The lead byte keeps 5, 4 or 3 bits for lengths 2, 3 and 4.
    char32_t value = p[i] & (0x7Fu >> len);
    for (std::size_t k = 1; k < len; ++k) value = (value << 6) | (p[i + k] & 0x3Fu);
    code = value;
    return len;
}

}  // namespace kelmo
