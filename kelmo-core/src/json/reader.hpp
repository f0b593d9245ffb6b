// The JSON text layer: a streaming reader over one UTF-8 text with no
// document tree. It knows the syntax, number conversion, the nesting budget,
// the syntax error texts and the " at line {} column {}" suffix. The typed
// reading frame (frame.hpp) is built on top of it.
//
// Every reading step returns false on failure and leaves the single error in
// the reader; the first error of a read wins and later ones are dropped.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "json/pow10.hpp"
#include "json/text_words.hpp"
#include "json/scratch_lists.hpp"
#include "skeleton/key_storage.hpp"

namespace kelmo::json {

// An error of a read. line 0 marks an error that has not been placed yet.
struct Error {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    bool placed() const { return line != 0; }
    // The message followed by " at line {} column {}".
    std::string text() const;
};

// A JSON number: an exact unsigned or negative 64-bit integer, or a double.
struct Number {
    enum class Kind : std::uint8_t { Unsigned, Negative, Double };
    Kind kind = Kind::Unsigned;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double d = 0.0;
};

class Reader {
public:
    static constexpr int kDepthBudget = 128;

    explicit Reader(std::string_view text, int depth_budget = kDepthBudget)
        : text_(text), depth_(depth_budget) {}

    // Turns the fast paths off (numbers, keys and field leads in field
    // order, list separators, literals, string scans): every step then takes
    // the general path, which gives the same values, errors and positions.
    // For the tests that compare the two.
    void use_general_paths_only() { general_only_ = true; }

    // --- position and bytes -------------------------------------------------
    std::size_t index() const { return index_; }
    bool at_end() const { return index_ >= text_.size(); }
    // Skips whitespace; returns the next byte, or -1 at the end of the text.
    [[gnu::always_inline]] int peek_ws() {
        // On a local index: a store per byte to the member would be needed
        // otherwise, since the text's bytes may alias it.
        std::size_t i = index_;
        const std::size_t n = text_.size();
        const char* const text = text_.data();
        for (; i < n; ++i) {
            const char c = text[i];
            if (c != ' ' && c != '\n' && c != '\t' && c != '\r') {
                index_ = i;
                return static_cast<unsigned char>(c);
            }
        }
        index_ = i;
        return -1;
    }
    int peek() const { return index_ < text_.size() ? static_cast<unsigned char>(text_[index_]) : -1; }
    void bump() { ++index_; }

    // --- errors -------------------------------------------------------------
    bool failed() const { return failed_; }
    const Error& error() const { return error_; }
    // Error placed at the point i = `point` (bytes from the start).
    bool fail_at(std::size_t point, std::string_view message);
    // Error placed at the point i = read index (after the last consumed byte).
    bool fail_here(std::string_view message);
    // Error placed at the next byte (point i = read index + 1, capped at the end).
    bool fail_peek(std::string_view message);
    // Error not yet placed; the first reading step it leaves places it.
    bool fail_unplaced(std::string message);
    // Gives a pending unplaced error the point of the read index.
    void place_here() {
        if (failed_ && !error_.placed()) place_pending();
    }

    // --- values -------------------------------------------------------------
    // Matches the rest of a literal after its first byte was consumed.
    bool literal_rest(std::string_view rest);
    // Reads a number; the next byte must be '-' or a digit. Short plain
    // numbers (at most 19 digits, no exponent) take a fast path; anything
    // else, errors included, goes through number_general.
    bool number(Number& out);
    // The digit-by-digit conversion of every number; gives exactly what
    // number() gives.
    bool number_general(Number& out);
    // The commonest number of a skeleton, read straight into an f32: a
    // short number (scan_short_number) converted as number() converts it,
    // then narrowed as the f32 reading narrows it. Anything else returns
    // false having consumed only whitespace.
    [[gnu::always_inline]] bool short_f32(float& out) {
        if (peek_ws() < 0) return false;
        ShortNumber n;
        // The commonest numbers inline; the others in a call, so that the
        // number read here stays in registers.
        if (!word_scans()) return short_f32_rest(out);
        unsigned digit = 0;
        if (lone_digit(digit)) {
            out = static_cast<float>(digit);
            return true;
        }
        if (!scan_short_word(n)) return short_f32_rest(out);
        out = n.to_f32();
        return true;
    }
    // The commonest integer of a skeleton (an index, a count): a short
    // number without sign or point, which number() reads as an unsigned
    // integer of the same value. Anything else returns false having consumed
    // only whitespace.
    [[gnu::always_inline]] bool short_unsigned(std::uint64_t& out) {
        if (peek_ws() < 0 || !word_scans()) return false;
        unsigned digit = 0;
        if (lone_digit(digit)) {
            out = digit;
            return true;
        }
        const std::size_t start = index_;
        ShortNumber n;
        if (scan_short_word(n) && n.fraction == 0 && !n.negative) {
            out = n.significand;
            return true;
        }
        index_ = start;
        return false;
    }
    // Reads a string whose opening quote was consumed; the view points into
    // the text or into the scratch buffer and is valid until the next string.
    bool string_body(std::string_view& out);
    // When the string whose opening quote was consumed is exactly `plain`
    // (which holds no quote, backslash or control byte), consumes it with its
    // closing quote and returns true; otherwise consumes nothing.
    bool take_plain_string(std::string_view plain) {
        const std::size_t n = plain.size();
        if (general_only_ || text_.size() - index_ <= n || text_[index_ + n] != '"') return false;
        // Keys are a few bytes long: a plain loop beats a call to memcmp.
        for (std::size_t k = 0; k < n; ++k) {
            if (text_[index_ + k] != plain[k]) return false;
        }
        index_ += n + 1;
        return true;
    }
    // take_plain_string for a key whose length is known when compiling, so
    // that the compare is a few whole-word loads.
    template <std::size_t N>
    [[gnu::always_inline]] bool take_plain_key(const char* plain) {
        if (general_only_ || text_.size() - index_ <= N || text_[index_ + N] != '"') return false;
        if (!words::same_bytes<N>(text_.data() + index_, plain)) return false;
        index_ += N + 1;
        return true;
    }
    // When the text at the read index is exactly the N bytes at `literal`
    // (known when compiling), consumes them and returns true; otherwise
    // consumes nothing. A caller uses it only where the general steps would
    // read those bytes with the same outcome.
    template <std::size_t N>
    [[gnu::always_inline]] bool take_literal(const char* literal) {
        if (general_only_ || text_.size() - index_ < N) return false;
        if (!words::same_bytes<N>(text_.data() + index_, literal)) return false;
        index_ += N;
        return true;
    }
    // Skips whitespace; when the next byte is `c`, consumes it and returns
    // true, else returns false (whitespace consumed, no error).
    [[gnu::always_inline]] bool take_byte(char c) {
        if (peek_ws() != static_cast<unsigned char>(c)) return false;
        bump();
        return true;
    }
    // For fast paths that may give up: the read index to go back to, and how
    // many more containers may open before the nesting budget runs out.
    void rewind(std::size_t index) { index_ = index; }
    int depth_left() const { return depth_ - 1; }
    // Skips one value of any kind, iteratively (no budget, any depth).
    bool skip_value();

    // --- containers ---------------------------------------------------------
    // Defined here so that the typed readers' loops inline them; only the
    // error steps are calls.

    // Takes one unit of the nesting budget and consumes the opening byte.
    bool enter() {
        if (--depth_ == 0) {
            ++depth_;
            return fail_peek("recursion limit exceeded");
        }
        bump();
        return true;
    }
    void leave() { ++depth_; }
    // Closing steps of a typed array or object (after its elements were read).
    bool end_array() {
        const int c = peek_ws();
        if (c == ']') {
            bump();
            return true;
        }
        if (c == ',') {
            bump();
            return fail_peek(peek_ws() == ']' ? "trailing comma" : "trailing characters");
        }
        if (c < 0) return fail_peek("EOF while parsing a list");
        return fail_peek("trailing characters");
    }
    bool end_object() {
        const int c = peek_ws();
        if (c == '}') {
            bump();
            return true;
        }
        if (c == ',') return fail_peek("trailing comma");
        if (c < 0) return fail_peek("EOF while parsing an object");
        return fail_peek("trailing characters");
    }
    // Element steps. Return 1 when an element follows (at the next byte),
    // 0 at the closing byte (not consumed), -1 on error.
    [[gnu::always_inline]] int next_element(bool& first) {
        // The common separator, "," or ", " before the next value, checked
        // before the general steps, which would read it alike. One branch
        // each, so that the read index moves by a constant.
        if (!first && !general_only_ && text_.size() - index_ > 2 && text_[index_] == ',') {
            const auto starts_value = [](char c) {
                return c != ']' && c != ' ' && c != '\n' && c != '\t' && c != '\r';
            };
            if (starts_value(text_[index_ + 1])) {
                index_ += 1;
                return 1;
            }
            if (text_[index_ + 1] == ' ' && starts_value(text_[index_ + 2])) {
                index_ += 2;
                return 1;
            }
        }
        int c = peek_ws();
        if (c == ']') return 0;
        if (c < 0) return fail_peek("EOF while parsing a list"), -1;
        if (first) {
            first = false;
        } else {
            if (c != ',') return fail_peek("expected `,` or `]`"), -1;
            bump();
            c = peek_ws();
            if (c == ']') return fail_peek("trailing comma"), -1;
            if (c < 0) return fail_peek("EOF while parsing a value"), -1;
        }
        return 1;
    }
    // Returns 1 when a key follows (opening quote not consumed), 0 at the
    // closing brace (not consumed), -1 on error.
    [[gnu::always_inline]] int next_key(bool& first) {
        int c = peek_ws();
        if (c == '}') return 0;
        if (c < 0) return fail_peek("EOF while parsing an object"), -1;
        if (first) {
            first = false;
        } else {
            if (c != ',') return fail_peek("expected `,` or `}`"), -1;
            bump();
            c = peek_ws();
            if (c == '}') return fail_peek("trailing comma"), -1;
            if (c < 0) return fail_peek("EOF while parsing a value"), -1;
        }
        if (c != '"') return fail_peek("key must be a string"), -1;
        return 1;
    }
    [[gnu::always_inline]] bool object_colon() {
        const int c = peek_ws();
        if (c == ':') {
            bump();
            return true;
        }
        return fail_peek(c < 0 ? "EOF while parsing an object" : "expected `:`");
    }

    // After the whole value: only whitespace may remain.
    bool finish();

    // Element buffers for the typed list readers, reused through the read.
    ScratchLists& scratch_lists() { return lists_; }
    // The arena of the key lists read, made on first use.
    KeyArena* key_arena() { return key_arena_.get(); }

private:
    // A plain number of at most 19 digits and no exponent: its digits as one
    // integer and the count of those after the point.
    struct ShortNumber {
        std::uint64_t significand = 0;
        int fraction = 0;
        bool negative = false;
        // The significand over 10^fraction, one rounding (exact operands).
        double value() const { return static_cast<double>(significand) / kPow10[fraction]; }
        // As number() converts it, then narrowed as the f32 reading narrows.
        [[gnu::always_inline]] float to_f32() const {
            if (fraction != 0) {
                const double f = value();
                return static_cast<float>(negative ? -f : f);
            }
            if (!negative) return static_cast<float>(significand);
            // A negative integer within i64, else (-0 included) a double.
            const auto negated = static_cast<std::int64_t>(0 - significand);
            return negated < 0 ? static_cast<float>(negated) : static_cast<float>(-static_cast<double>(significand));
        }
    };
    // Reads a short number at the read index and moves past it; anything
    // else (longer, an exponent, a leading zero before a digit, a point
    // without digits, no digit at all) returns false and moves nothing, for
    // the general path, which gives the same value or the error.
    [[gnu::always_inline]] bool scan_short_number(ShortNumber& out) {
        if (general_only_) return false;
        // Far enough from the end (any short number and its next byte, read
        // eight bytes at a time, fit well within 64 bytes): word-at-a-time
        // scans with no bounds checks. The rarer paths are calls, so that the
        // common one needs few registers.
        if (std::endian::native == std::endian::little && text_.size() - index_ >= 64) {
            return scan_short_word(out) || scan_short_wide(out);
        }
        return scan_short_near_end(out);
    }
    // The commonest numbers, with at least 64 bytes left: after the sign,
    // digits, a point and digits (or digits alone) ending within nine bytes,
    // classified and converted as one word. Anything else returns false and
    // moves nothing, for scan_short_wide, which accepts what this accepts
    // with the same significand.
    [[gnu::always_inline]] bool scan_short_word(ShortNumber& out) {
        const char* p = text_.data() + index_;
        const bool negative = *p == '-';
        p += negative;
        const std::uint64_t word = words::load8(p);
        const std::uint64_t other = words::non_digits(word);
        // Digits before the first non-digit: 1 to 6 here (none at all gives 8).
        const unsigned whole = static_cast<unsigned>(std::countr_zero(other)) / 8;
        if (whole - 1 > 5 || (*p == '0' && whole > 1)) return false;
        unsigned end = whole;
        std::uint64_t digits = word;
        if (p[whole] == '.') {
            // The first non-digit after the point, else the byte after the word.
            const std::uint64_t after = other >> (8 * whole + 8);
            end = after != 0 ? whole + 1 + static_cast<unsigned>(std::countr_zero(after)) / 8 : 8;
            if (end == whole + 1 || (end == 8 && static_cast<unsigned char>(p[8] - '0') <= 9)) return false;
            // The point taken out: the whole digits move up one byte, onto it;
            // the digits then fill the first `end` bytes, led by a zero byte.
            const std::uint64_t through_point = (std::uint64_t{1} << (8 * whole + 8)) - 1;
            digits = ((word << 8) & through_point) | (word & ~through_point);
        }
        if ((p[end] | 0x20) == 'e') return false;
        index_ = static_cast<std::size_t>(p + end - text_.data());
        const int fraction = static_cast<int>(end - whole) - (end != whole);
        out = ShortNumber{words::digits_value(digits, static_cast<int>(end)), fraction, negative};
        return true;
    }
    // Whether the fast paths may read the text a word at a time with no
    // bounds checks: any short number and its next byte, read eight bytes at
    // a time, fit well within 64 bytes.
    [[gnu::always_inline]] bool word_scans() const {
        return !general_only_ && std::endian::native == std::endian::little && text_.size() - index_ >= 64;
    }
    // A lone digit ("0", "1", the commonest numbers of a skeleton), which
    // number() reads as that integer: not followed by a digit, a point or an
    // exponent. Consumes it, or nothing. Only where word_scans().
    [[gnu::always_inline]] bool lone_digit(unsigned& out) {
        const char* const p = text_.data() + index_;
        const auto digit = static_cast<unsigned char>(p[0] - '0');
        const auto after = static_cast<unsigned char>(p[1]);
        if (digit > 9 || static_cast<unsigned char>(after - '0') <= 9 || after == '.' || (after | 0x20) == 'e') {
            return false;
        }
        out = digit;
        ++index_;
        return true;
    }
    // scan_short_number with at least 64 bytes left: the same acceptance and
    // the same significand as scan_short_near_end (both wrap alike past 19
    // digits, and are then refused alike).
    bool scan_short_wide(ShortNumber& out);
    // scan_short_number byte by byte, within the last 64 bytes.
    bool scan_short_near_end(ShortNumber& out);

    void place_pending();
    bool short_f32_rest(float& out);
    bool number_tail(bool positive, std::uint64_t significand, Number& out);
    bool decimal(bool positive, std::uint64_t significand, int exponent, double& out);
    bool exponent(bool positive, std::uint64_t significand, int starting, double& out);
    bool from_parts(bool positive, std::uint64_t significand, int exponent, double& out);
    bool escape();
    bool unicode_escape();
    bool hex4(std::uint16_t& out);
    bool skip_string();
    bool skip_number();
    std::size_t scan_plain(std::size_t from) const;

    std::string_view text_;
    std::size_t index_ = 0;
    int depth_;
    bool failed_ = false;
    bool general_only_ = false;
    Error error_;
    std::string scratch_;
    std::vector<char> open_;  // skipper's stack of open brackets
    ScratchLists lists_;
    KeyArenaRef key_arena_;
};

}  // namespace kelmo::json
