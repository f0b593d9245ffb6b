/*
 * Scans JSON text held in memory by moving one index forward, turning numbers and strings into
 * values or stepping over values nobody asked for. Numbers first try a short scan that leaves the
 * index alone when it declines, then a general path that handles long digits and exponents and
 * reports errors. Strings come back as views, either of the text itself or of a shared scratch
 * buffer once an escape has to be decoded. Failures go through a few helpers that keep only the
 * first error and return false, so a caller passes false straight up and the position stays that
 * of the original problem.
 */
#include "json/reader.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "json/pow10.hpp"

namespace kelmo::json {

namespace {

// Named once so that reading a value and skipping it word the same failure alike.
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kOutOfRange = "number out of range";
constexpr std::string_view kInvalidEscape = "invalid escape";

// Takes an int rather than a char so that the result of peek() can be passed in directly.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Returns -1 for a character that is not a hex digit, which hex4() tests for before using the
// value.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Appends cp as one to four UTF-8 bytes. For 0xE9 the two-byte branch gives 0xC0 | 3 and 0x80 |
// 0x29, that is C3 A9. Surrogates are not tested here; unicode_escape() rejects or combines them
// before calling.
void push_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

// Would significand * 10 + digit exceed the maximum?
template <class T>
bool overflows(T value, T digit, T max) {
    // Compares against max / 10 so that the test itself cannot overflow. For 64 bits the limit
    // ends in 5: with value 1844674407370955161 a digit of 5 still fits and 6 does not.
    return value >= max / 10 && (value > max / 10 || digit > max % 10);
}

}  // namespace

std::string Error::text() const {
    std::string out = message;
    out += " at line ";
    out += std::to_string(line);
    out += " column ";
    out += std::to_string(column);
    return out;
}

bool Reader::fail_at(std::size_t point, std::string_view message) {
    if (failed_) return false;
    failed_ = true;
    error_.message.assign(message);
    std::size_t line_start = 0;
    std::size_t lines = 1;
    for (std::size_t k = 0; k < point; ++k) {
        if (text_[k] == '\n') {
            ++lines;
            line_start = k + 1;
        }
    }
    error_.line = lines;
    error_.column = point - line_start;
    return false;
}

// For errors found after the offending byte was consumed: index_ already counts that byte, so the
// column lands on it.
bool Reader::fail_here(std::string_view message) { return fail_at(index_, message); }

// For errors found by looking at a byte that is not yet consumed: the extra 1 counts that byte, as
// fail_here() would after a bump. At the end of the text there is no such byte, so the point is
// capped at the size.
bool Reader::fail_peek(std::string_view message) {
    return fail_at(index_ + 1 < text_.size() ? index_ + 1 : text_.size(), message);
}

bool Reader::fail_unplaced(std::string message) {
    if (failed_) return false;
    failed_ = true;
    error_.message = std::move(message);
    error_.line = 0;
    error_.column = 0;
    return false;
}

// Gives the pending error the current position. failed_ has to be cleared first, or fail_at()
// would return without recording anything. Call it only while an unplaced error is pending,
// because it replaces whatever position is held.
void Reader::place_pending() {
    std::string message = std::move(error_.message);
    failed_ = false;
    fail_at(index_, message);
}

// Checks the letters after the first one, which the caller has consumed. The end of the text is
// tested before each letter, so "nu" reports an unexpected end while "nux" reports a bad
// identifier.
bool Reader::literal_rest(std::string_view rest) {
    for (char expected : rest) {
        if (index_ >= text_.size()) return fail_here(kEofValue);
        const char c = text_[index_++];
        if (c != expected) return fail_here("expected ident");
    }
    return true;
}

// ---------------------------------------------------------------------------
// Numbers

bool Reader::number(Number& out) {
    // The short scan covers plain numbers of up to 19 digits without an exponent. When it
    // declines, number_general() starts again from the same index and decides whether the text is
    // a long number or an error.
    ShortNumber n;
    if (!scan_short_number(n)) return number_general(out);
    if (n.fraction != 0) {
        // As from_parts: the significand as a double, divided by 10^fraction.
        const double f = n.value();
        out.kind = Number::Kind::Double;
        out.d = n.negative ? -f : f;
        return true;
    }
    if (!n.negative) {
        out.kind = Number::Kind::Unsigned;
        out.u = n.significand;
        return true;
    }
    // Unsigned subtraction wraps, so the sign of the result shows whether the value fits. 5
    // becomes -5 and is kept as an integer; 9223372036854775809 wraps to 9223372036854775807,
    // which is not negative, so the number becomes a double.
    const auto negated = static_cast<std::int64_t>(0 - n.significand);
    if (negated >= 0) {
        out.kind = Number::Kind::Double;
        out.d = -static_cast<double>(n.significand);
    } else {
        out.kind = Number::Kind::Negative;
        out.i = negated;
    }
    return true;
}

// As in number(), false from the short scan means that it declined, not that the text is bad. No
// error is recorded here and out is left as it was.
bool Reader::short_f32_rest(float& out) {
    ShortNumber n;
    if (!scan_short_number(n)) return false;
    out = n.to_f32();
    return true;
}

// Reads digits in runs of up to eight; a full run means more may follow. 12345678901 is read as
// 12345678 and then 901, joined as 12345678 * 1000 + 901. There are no bounds tests, unlike
// scan_short_near_end(), so the caller must make sure that enough text follows index_ for these
// reads.
bool Reader::scan_short_wide(ShortNumber& out) {
    const char* p = text_.data() + index_;
    const bool negative = *p == '-';
    p += negative;
    std::uint64_t run = 0;
    int n = words::digit_run(p, run);
    // Declines a missing digit or a leading zero such as 01 without an error, leaving the general
    // path to report it at the right point.
    if (n == 0 || (*p == '0' && n > 1)) return false;
    std::uint64_t significand = run;
    int digits = n;
    p += n;
    while (n == 8 && digits <= 19) {
        n = words::digit_run(p, run);
        significand = significand * words::kPow10Int[n] + run;
        digits += n;
        p += n;
    }
    int fraction = 0;
    if (*p == '.') {
        ++p;
        do {
            n = words::digit_run(p, run);
            significand = significand * words::kPow10Int[n] + run;
            fraction += n;
            p += n;
        } while (n == 8 && digits + fraction <= 19);
        if (fraction == 0) return false;
    }
    // Or-ing in 0x20 maps 'E' to 'e', so one comparison catches both exponent marks.
    if (digits + fraction > 19 || (*p | 0x20) == 'e') return false;
    // The index moves only on success; the earlier returns leave it at the start of the number,
    // which the fallback depends on.
    index_ = static_cast<std::size_t>(p - text_.data());
    out = ShortNumber{significand, fraction, negative};
    return true;
}

// The same grammar as scan_short_wide(), but each read is checked against the end of the text, so
// it also works on a number that ends the input. Nineteen digits are the limit because
// 9999999999999999999 still fits in 64 bits, while some 20-digit values do not.
bool Reader::scan_short_near_end(ShortNumber& out) {
    const char* const end = text_.data() + text_.size();
    const char* p = text_.data() + index_;
    const auto digit = [&] { return p < end && *p >= '0' && *p <= '9'; };
    const bool negative = p < end && *p == '-';
    p += negative;
    if (!digit()) return false;
    std::uint64_t significand = 0;
    int digits = 0;
    if (*p == '0') {
        ++p;
        digits = 1;
        if (digit()) return false;
    } else {
        for (; digit(); ++p, ++digits) significand = significand * 10 + static_cast<std::uint64_t>(*p - '0');
    }
    int fraction = 0;
    if (p < end && *p == '.') {
        ++p;
        for (; digit(); ++p, ++fraction) significand = significand * 10 + static_cast<std::uint64_t>(*p - '0');
        if (fraction == 0) return false;
    }
    // Past 19 digits the significand may have wrapped.
    if (digits + fraction > 19 || (p < end && (*p == 'e' || *p == 'E'))) return false;
    index_ = static_cast<std::size_t>(p - text_.data());
    out = ShortNumber{significand, fraction, negative};
    return true;
}

// Reads a number of any length and records an error when it is malformed or too large. It consumes
// the sign and first digit, then gathers integer digits until the significand would overflow or
// the digits stop.
bool Reader::number_general(Number& out) {
    bool positive = true;
    if (peek() == '-') {
        bump();
        positive = false;
    }
    if (at_end()) return fail_here(kEofValue);
    const char first = text_[index_++];
    if (first == '0') {
        if (is_digit(peek())) return fail_peek(kInvalidNumber);
        return number_tail(positive, 0, out);
    }
    if (first < '1' || first > '9') return fail_here(kInvalidNumber);
    std::uint64_t significand = static_cast<std::uint64_t>(first - '0');
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    while (is_digit(peek())) {
        const auto digit = static_cast<std::uint64_t>(text_[index_] - '0');
        // The digit that does not fit has not been consumed, so the loop below counts it too.
        // 18446744073709551616 becomes significand 1844674407370955161 with exp10 1; the dropped
        // digits are not rounded in.
        if (overflows(significand, digit, kMax)) {
            // Too long for an integer: further integer digits raise the exponent.
            int exp10 = 0;
            for (;;) {
                const int c = peek();
                if (is_digit(c)) {
                    bump();
                    ++exp10;
                } else if (c == '.') {
                    out.kind = Number::Kind::Double;
                    return decimal(positive, significand, exp10, out.d);
                } else if (c == 'e' || c == 'E') {
                    out.kind = Number::Kind::Double;
                    return exponent(positive, significand, exp10, out.d);
                } else {
                    out.kind = Number::Kind::Double;
                    return from_parts(positive, significand, exp10, out.d);
                }
            }
        }
        bump();
        significand = significand * 10 + digit;
    }
    return number_tail(positive, significand, out);
}

// Finishes a number whose integer part fits in 64 bits. Only a number without a fraction or
// exponent can stay an integer, so 1.0 and 1e0 both become doubles.
bool Reader::number_tail(bool positive, std::uint64_t significand, Number& out) {
    const int c = peek();
    if (c == '.') {
        out.kind = Number::Kind::Double;
        return decimal(positive, significand, 0, out.d);
    }
    if (c == 'e' || c == 'E') {
        out.kind = Number::Kind::Double;
        return exponent(positive, significand, 0, out.d);
    }
    if (positive) {
        out.kind = Number::Kind::Unsigned;
        out.u = significand;
        return true;
    }
    // Negation in two's complement; -0 and magnitudes beyond 2^63 become doubles.
    const auto negated = static_cast<std::int64_t>(0 - significand);
    if (negated >= 0) {
        out.kind = Number::Kind::Double;
        out.d = -static_cast<double>(significand);
    } else {
        out.kind = Number::Kind::Negative;
        out.i = negated;
    }
    return true;
}

// Each fraction digit joins the significand and lowers the exponent by one: 12.34 becomes 1234
// with exponent -2. exponent_before carries the integer digits that number_general() had to drop.
bool Reader::decimal(bool positive, std::uint64_t significand, int exponent_before, double& out) {
    bump();  // '.'
    int exponent_after = 0;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    while (is_digit(peek())) {
        const auto digit = static_cast<std::uint64_t>(text_[index_] - '0');
        // This branch returns by itself, so a first fraction digit that does not fit, as in
        // 18446744073709551615.5, never reaches the test below that takes a zero exponent_after
        // for a missing digit.
        if (overflows(significand, digit, kMax)) {
            // The significand is full: further fraction digits are dropped.
            while (is_digit(peek())) bump();
            const int c = peek();
            if (c == 'e' || c == 'E') return exponent(positive, significand, exponent_before + exponent_after, out);
            return from_parts(positive, significand, exponent_before + exponent_after, out);
        }
        bump();
        significand = significand * 10 + digit;
        --exponent_after;
    }
    if (exponent_after == 0) return fail_peek(at_end() ? kEofValue : kInvalidNumber);
    const int c = peek();
    if (c == 'e' || c == 'E') return exponent(positive, significand, exponent_before + exponent_after, out);
    return from_parts(positive, significand, exponent_before + exponent_after, out);
}

// Reads the written exponent and adds it to starting, the shift already gathered from the digits.
// For 12.5e3 starting is -1, so from_parts() gets 125 with exponent 2.
bool Reader::exponent(bool positive, std::uint64_t significand, int starting, double& out) {
    bump();  // 'e' or 'E'
    bool positive_exp = true;
    if (peek() == '+') {
        bump();
    } else if (peek() == '-') {
        bump();
        positive_exp = false;
    }
    if (at_end()) return fail_here(kEofValue);
    const char first = text_[index_++];
    if (!is_digit(first)) return fail_here(kInvalidNumber);
    int exp = first - '0';
    constexpr int kMax = std::numeric_limits<int>::max();
    while (is_digit(peek())) {
        const int digit = text_[index_] - '0';
        bump();
        // The sign and the significand decide the outcome: 1e99999999999 is out of range, while
        // 1e-99999999999 and 0e99999999999 give zero with the sign kept.
        if (overflows(exp, digit, kMax)) {
            // An exponent beyond i32: infinity is an error, zero is zero.
            while (is_digit(peek())) bump();
            if (significand != 0 && positive_exp) return fail_here(kOutOfRange);
            out = positive ? 0.0 : -0.0;
            return true;
        }
        exp = exp * 10 + digit;
    }
    // The sum is formed in 64 bits because starting can push it past int. 1.55e-2147483647 gives
    // -2147483649, which is clamped to the smallest int; from_parts() turns it into zero either
    // way.
    const std::int64_t wide = positive_exp ? std::int64_t{starting} + exp : std::int64_t{starting} - exp;
    const int final_exp = wide > kMax ? kMax : wide < std::numeric_limits<int>::min() ? std::numeric_limits<int>::min()
                                                                                       : static_cast<int>(wide);
    return from_parts(positive, significand, final_exp, out);
}

// Scales the significand by a power of ten. Negative exponents divide by 10^n instead of
// multiplying by its inverse, because small powers of ten are exact doubles and their inverses are
// not: 15 with exponent -1 gives 15 / 10 = 1.5.
bool Reader::from_parts(bool positive, std::uint64_t significand, int exponent, double& out) {
    double f = static_cast<double>(significand);
    std::int64_t exp = exponent;
    for (;;) {
        const std::int64_t magnitude = exp < 0 ? -exp : exp;
        if (magnitude <= 308) {
            if (exp >= 0) {
                f *= kPow10[magnitude];
                if (std::isinf(f)) return fail_here(kOutOfRange);
            } else {
                f /= kPow10[magnitude];
            }
            break;
        }
        // Tested before the range error so that 0e400 is zero rather than a failure. It also ends
        // the loop once repeated division has reached zero, however large the negative exponent
        // is.
        if (f == 0.0) break;
        if (exp >= 0) return fail_here(kOutOfRange);
        // Very small values are divided in steps. For 1e-310 the first step leaves about 1e-308
        // with exponent -2, and the next pass divides by 100.
        f /= 1e308;
        exp += 308;
    }
    out = positive ? f : -f;
    return true;
}

// ---------------------------------------------------------------------------
// Strings

bool Reader::hex4(std::uint16_t& out) {
    // With fewer than four bytes left the string cannot be complete, so this is an unexpected end
    // even if a bad digit is among them.
    if (text_.size() - index_ < 4) {
        index_ = text_.size();
        return fail_here(kEofString);
    }
    std::uint32_t value = 0;
    bool valid = true;
    for (int k = 0; k < 4; ++k) {
        const int h = hex_value(text_[index_ + k]);
        if (h < 0) valid = false;
        value = (value << 4) | static_cast<std::uint32_t>(h < 0 ? 0 : h);
    }
    // All four bytes are consumed before validity is reported, so the error point lies after the
    // whole group, whichever digit was bad.
    index_ += 4;
    if (!valid) return fail_here(kInvalidEscape);
    out = static_cast<std::uint16_t>(value);
    return true;
}

bool Reader::unicode_escape() {
    std::uint16_t n = 0;
    if (!hex4(n)) return false;
    if (n >= 0xDC00 && n <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    if (n < 0xD800 || n > 0xDBFF) {
        push_utf8(scratch_, n);
        return true;
    }
    // A leading surrogate must be followed by an escaped trailing one.
    for (const char expected : {'\\', 'u'}) {
        if (at_end()) return fail_here(kEofString);
        const char c = text_[index_++];
        if (c != expected) return fail_here("unexpected end of hex escape");
    }
    std::uint16_t n2 = 0;
    if (!hex4(n2)) return false;
    if (n2 < 0xDC00 || n2 > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    // Each half supplies ten bits. D83D and DE00 give 0x3D << 10 | 0x200 = 0xF600, and adding
    // 0x10000 makes 0x1F600.
    const std::uint32_t cp = ((static_cast<std::uint32_t>(n - 0xD800) << 10) | (n2 - 0xDC00u)) + 0x10000u;
    push_utf8(scratch_, cp);
    return true;
}

// Expects index_ just after the backslash and appends the decoded bytes to scratch_, which
// string_body() has cleared at the first escape of the string.
bool Reader::escape() {
    if (at_end()) return fail_here(kEofString);
    const char c = text_[index_++];
    switch (c) {
        case '"': scratch_.push_back('"'); return true;
        case '\\': scratch_.push_back('\\'); return true;
        case '/': scratch_.push_back('/'); return true;
        case 'b': scratch_.push_back('\b'); return true;
        case 'f': scratch_.push_back('\f'); return true;
        case 'n': scratch_.push_back('\n'); return true;
        case 'r': scratch_.push_back('\r'); return true;
        case 't': scratch_.push_back('\t'); return true;
        case 'u': return unicode_escape();
        default: return fail_here(kInvalidEscape);
    }
}

// Index of the next quote, backslash or control byte at or after `from`:
// eight bytes at a time while a whole word is left, then byte by byte.
std::size_t Reader::scan_plain(std::size_t from) const {
    const std::string_view text = text_;
    const std::size_t n = text.size();
    // The first byte of the text must be the lowest byte of the word for the bit count to give its
    // index, hence the little-endian condition. The byte loop below finds the same index when this
    // block is skipped.
    if (std::endian::native == std::endian::little && !general_only_) {
        constexpr std::uint64_t kOnes = 0x0101010101010101u;
        constexpr std::uint64_t kHigh = 0x8080808080808080u;
        while (n - from >= 8) {
            std::uint64_t word;
            std::memcpy(&word, text.data() + from, 8);
            // High bit of each byte that is a quote, a backslash or below
            // 0x20; the lowest marked byte is exact (borrows only run upwards).
            const std::uint64_t quote = word ^ (kOnes * '"');
            const std::uint64_t slash = word ^ (kOnes * '\\');
            // Subtracting sets a byte's high bit when the byte matches, and the & ~ terms clear it
            // for bytes of 0x80 and above, so UTF-8 sequences pass as plain text. A newline, 0x0A,
            // gives 0xEA and is marked.
            const std::uint64_t marks = ((quote - kOnes) & ~quote) | ((slash - kOnes) & ~slash) |
                                        ((word - kOnes * 0x20) & ~word);
            const std::uint64_t found = marks & kHigh;
            // A mark sits in bit 7 of its byte: for the third byte that is bit 23, and 23 / 8 = 2
            // is its offset.
            if (found != 0) return from + static_cast<std::size_t>(std::countr_zero(found) / 8);
            from += 8;
        }
    }
    while (from < n) {
        const auto c = static_cast<unsigned char>(text[from]);
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++from;
    }
    return from;
}

// Starts after the opening quote and consumes the closing one. Without escapes out points into the
// text and nothing is copied; otherwise it points into scratch_ and holds only until the next
// string with an escape is read.
bool Reader::string_body(std::string_view& out) {
    std::size_t start = index_;
    bool escaped = false;
    for (;;) {
        index_ = scan_plain(index_);
        if (index_ >= text_.size()) return fail_here(kEofString);
        const char c = text_[index_];
        if (c == '"') {
            if (!escaped) {
                out = text_.substr(start, index_ - start);
            } else {
                scratch_.append(text_.data() + start, index_ - start);
                out = scratch_;
            }
            ++index_;
            return true;
        }
        if (c == '\\') {
            if (!escaped) {
                scratch_.clear();
                escaped = true;
            }
            // Copies the plain run before the backslash; start then moves past the escape. For
            // a\nb this appends a, then the newline, and the closing quote adds b.
            scratch_.append(text_.data() + start, index_ - start);
            ++index_;
            if (!escape()) return false;
            start = index_;
            continue;
        }
        ++index_;
        return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
}

// Moves past a string without writing to scratch_, so a view returned earlier by string_body()
// stays valid.
bool Reader::skip_string() {
    for (;;) {
        index_ = scan_plain(index_);
        if (index_ >= text_.size()) return fail_here(kEofString);
        const char c = text_[index_];
        if (c == '"') {
            ++index_;
            return true;
        }
        if (c == '\\') {
            ++index_;
            if (at_end()) return fail_here(kEofString);
            const char e = text_[index_++];
            switch (e) {
                case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
                case 'u': {
                    // The code point is not checked: the value is discarded.
                    std::uint16_t ignored = 0;
                    if (!hex4(ignored)) return false;
                    break;
                }
                default: return fail_here(kInvalidEscape);
            }
            continue;
        }
        ++index_;
        return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
}

// Syntax-only number scan with the same errors and points as number().
bool Reader::skip_number() {
    if (peek() == '-') bump();
    if (at_end()) return fail_here(kEofValue);
    const char first = text_[index_++];
    if (first == '0') {
        if (is_digit(peek())) return fail_peek(kInvalidNumber);
    } else if (first >= '1' && first <= '9') {
        while (is_digit(peek())) bump();
    } else {
        return fail_here(kInvalidNumber);
    }
    if (peek() == '.') {
        bump();
        if (!is_digit(peek())) return fail_peek(at_end() ? kEofValue : kInvalidNumber);
        while (is_digit(peek())) bump();
    }
    if (peek() == 'e' || peek() == 'E') {
        bump();
        if (peek() == '+' || peek() == '-') bump();
        if (at_end()) return fail_here(kEofValue);
        if (!is_digit(text_[index_++])) return fail_here(kInvalidNumber);
        while (is_digit(peek())) bump();
    }
    return true;
}

// ---------------------------------------------------------------------------
// Skipping values of unknown keys: an explicit stack of open brackets, so any
// depth is scanned without recursion.

bool Reader::skip_value() {
    // A call that failed earlier may have left brackets on the stack.
    open_.clear();
    for (;;) {
        // A value is expected here.
        const int c = peek_ws();
        if (c < 0) return fail_peek(kEofValue);
        bool opened = false;
        switch (c) {
            case 'n': bump(); if (!literal_rest("ull")) return false; break;
            case 't': bump(); if (!literal_rest("rue")) return false; break;
            case 'f': bump(); if (!literal_rest("alse")) return false; break;
            case '"': bump(); if (!skip_string()) return false; break;
            case '[':
            case '{':
                bump();
                open_.push_back(static_cast<char>(c));
                opened = true;
                break;
            default:
                if (c == '-' || is_digit(c)) {
                    if (!skip_number()) return false;
                    break;
                }
                return fail_peek("expected value");
        }
        // After an opening bracket: an empty container may close at once.
        bool after_value = !opened;
        // Closes finished containers and handles commas until another value is due or the stack is
        // empty. In [1,{"a":2}] the 2 is followed by two closing brackets, both popped here before
        // the method returns.
        for (;;) {
            if (open_.empty()) return true;
            const char frame = open_.back();
            const int d = peek_ws();
            if (d < 0) return fail_peek(frame == '[' ? kEofList : kEofObject);
            if (d == (frame == '[' ? ']' : '}')) {
                bump();
                open_.pop_back();
                // The container just closed is itself a complete value of its parent, so a comma
                // or another closing bracket must come next.
                after_value = true;
                continue;
            }
            if (after_value) {
                if (d != ',') return fail_peek(frame == '[' ? "expected `,` or `]`" : "expected `,` or `}`");
                bump();
                // Looks past the comma so that a closing bracket is reported as a trailing comma,
                // not as a missing value or key.
                const int e = peek_ws();
                if (e < 0) return fail_peek(kEofValue);
                if (e == (frame == '[' ? ']' : '}')) return fail_peek("trailing comma");
            }
            break;
        }
        // Inside an object the key and colon are consumed here, so the outer loop can start on the
        // value just as it does for an array.
        if (open_.back() == '{') {
            const int k = peek_ws();
            if (k < 0) return fail_peek(kEofObject);
            if (k != '"') return fail_peek("key must be a string");
            bump();
            if (!skip_string()) return false;
            if (!object_colon()) return false;
        }
    }
}

// ---------------------------------------------------------------------------
// Containers

bool Reader::finish() {
    // Call it after the top-level value has been read: anything but whitespace from there to the
    // end is an error.
    if (peek_ws() >= 0) return fail_peek("trailing characters");
    return true;
}

}  // namespace kelmo::json
