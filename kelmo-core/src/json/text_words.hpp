// Word-at-a-time steps of the reader's fast paths: fixed-length byte
// compares and runs of decimal digits read eight bytes at a time. Every step
// reads only bytes its caller has checked are in the text.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace kelmo::json::words {

inline std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}
inline std::uint32_t load4(const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// Whether the N bytes at `a` are those at `b` (a literal known when
// compiling, so that its loads fold into constants): overlapping word loads,
// no call.
template <std::size_t N>
[[gnu::always_inline]] inline bool same_bytes(const char* a, const char* b) {
    if constexpr (N < 4) {
        for (std::size_t k = 0; k < N; ++k) {
            if (a[k] != b[k]) return false;
        }
        return true;
    } else if constexpr (N <= 8) {
        return ((load4(a) ^ load4(b)) | (load4(a + N - 4) ^ load4(b + N - 4))) == 0;
    } else if constexpr (N <= 16) {
        return ((load8(a) ^ load8(b)) | (load8(a + N - 8) ^ load8(b + N - 8))) == 0;
    } else {
        for (std::size_t k = 0; k + 8 < N; k += 8) {
            if (load8(a + k) != load8(b + k)) return false;
        }
        return load8(a + N - 8) == load8(b + N - 8);
    }
}

inline constexpr std::uint64_t kPow10Int[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Marks of the bytes of `word` that are not decimal digits: a byte of the
// result is nonzero where the byte of the word is not a digit. A digit's high
// nibble is 3, and stays 3 when 6 is added; a carry out of a byte only
// reaches the bytes after it, so every byte up to and with the first
// non-digit is judged exactly (later ones may be marked wrongly).
[[gnu::always_inline]] inline std::uint64_t non_digits(std::uint64_t word) {
    const std::uint64_t high = word & 0xF0F0F0F0F0F0F0F0u;
    const std::uint64_t raised = (word + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u;
    return (high | (raised >> 4)) ^ 0x3333333333333333u;
}

// The integer spelt by the n digits (1 to 8) at the start of `word`, whose
// later bytes may be anything: the digits are moved to the top of the word,
// the bytes below become leading zeros, and pairs, quadruples and the octet
// are combined, each step one multiply (x * (10 * 2^8 + 1) >> 8 puts
// 10 * first + second in the first byte of each pair, and so on; no lane
// overflows).
[[gnu::always_inline]] inline std::uint64_t digits_value(std::uint64_t word, int n) {
    std::uint64_t d = (word & 0x0F0F0F0F0F0F0F0Fu) << (64 - 8 * n);
    d = ((d * (10 * 256 + 1)) >> 8) & 0x00FF00FF00FF00FFu;
    d = ((d * (100 * 65536 + 1)) >> 16) & 0x0000FFFF0000FFFFu;
    return (d * (10000 * (std::uint64_t{1} << 32) + 1)) >> 32;
}

// The run of decimal digits at p, at most eight (p must have eight readable
// bytes): its length and, in `value`, the integer it spells. Little-endian
// only (the first byte is the lowest of the word).
[[gnu::always_inline]] inline int digit_run(const char* p, std::uint64_t& value) {
    const std::uint64_t word = load8(p);
    const std::uint64_t other = non_digits(word);
    const int n = other == 0 ? 8 : std::countr_zero(other) / 8;
    value = n == 0 ? 0 : digits_value(word, n);
    return n;
}

}  // namespace kelmo::json::words
