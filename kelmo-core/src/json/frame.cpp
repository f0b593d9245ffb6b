#include "json/frame.hpp"

#include <charconv>
#include <cstdio>

#include "base/unicode_escape.hpp"
#include "base/utf8.hpp"
#include "json/writer.hpp"

namespace kelmo::json {

namespace {
constexpr std::string_view kEofValue = "EOF while parsing a value";

// Takes an int so that the -1 for the end of the text can be passed in; it counts as no number.
bool starts_number(int c) { return c == '-' || (c >= '0' && c <= '9'); }
}  // namespace

// ---------------------------------------------------------------------------
// Found texts

std::string float_found_text(double d) {
    // Shortest round-trip digits; plain decimal when the exponent of the
    // first digit lies in [-5, 15], scientific otherwise.
    char buf[64];
    // The result code needs no check: the longest shortest-form double, such as
    // -1.7976931348623157e+308, takes 24 characters.
    const auto res = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    return decimal_layout(std::string_view(buf, static_cast<std::size_t>(res.ptr - buf)), -5, 15, true);
}

std::string string_found_text(std::string_view s) {
    std::string out = "string \"";
    std::size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        switch (c) {
            case '"': out += "\\\""; ++i; continue;
            case '\\': out += "\\\\"; ++i; continue;
            case '\t': out += "\\t"; ++i; continue;
            case '\r': out += "\\r"; ++i; continue;
            case '\n': out += "\\n"; ++i; continue;
            case 0: out += "\\0"; ++i; continue;
            default: break;
        }
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        // Other control characters, and characters that would be invisible
        // or would join the one before them, as \u{hex}.
        char32_t code = 0;
        const std::size_t length = utf8_decode(s, i, code);
        if (length == 0) {
            // Not UTF-8 (the readers hand over only checked text): the byte as it is.
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        if (needs_unicode_escape(code)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(code));
            out += buf;
        } else {
            out.append(s.substr(i, length));
        }
        i += length;
    }
    out.push_back('"');
    return out;
}

std::string found_text(const Number& n) {
    switch (n.kind) {
        case Number::Kind::Unsigned: return "integer `" + std::to_string(n.u) + "`";
        case Number::Kind::Negative: return "integer `" + std::to_string(n.i) + "`";
        case Number::Kind::Double: break;
    }
    return "floating point `" + float_found_text(n.d) + "`";
}

std::string spelling_list(const std::string_view* spellings, std::size_t count) {
    if (count == 0) return "there are no variants";
    std::string out;
    const auto quoted = [&](std::string_view spelling) {
        out.push_back('`');
        out.append(spelling);
        out.push_back('`');
    };
    if (count == 1) {
        quoted(spellings[0]);
    } else if (count == 2) {
        quoted(spellings[0]);
        out.append(" or ");
        quoted(spellings[1]);
    } else {
        out.append("one of ");
        for (std::size_t i = 0; i < count; ++i) {
            if (i) out.append(", ");
            quoted(spellings[i]);
        }
    }
    return out;
}

std::string array_length_text(std::size_t n) { return "an array of length " + std::to_string(n); }
std::string record_type_text(std::string_view name) { return "struct " + std::string(name); }
std::string record_length_text(std::string_view name, std::size_t fields) {
    return "struct " + std::string(name) + " with " + std::to_string(fields) + " elements";
}

// ---------------------------------------------------------------------------
// Type and value errors

bool fail_invalid_type(Reader& r, std::string_view expected) {
    const int c = r.peek_ws();
    std::string found;
    switch (c) {
        case -1: return r.fail_peek(kEofValue);
        case 'n':
            r.bump();
            // A misspelt word such as nul stops here with the literal's own error instead of a
            // type error.
            if (!r.literal_rest("ull")) return false;
            found = "null";
            break;
        case 't':
            r.bump();
            if (!r.literal_rest("rue")) return false;
            found = "boolean `true`";
            break;
        case 'f':
            r.bump();
            if (!r.literal_rest("alse")) return false;
            found = "boolean `false`";
            break;
        case '"': {
            r.bump();
            std::string_view s;
            if (!r.string_body(s)) return false;
            found = string_found_text(s);
            break;
        }
        // Lists and objects are named by their opening bracket alone and not consumed, so the
        // error is placed at their start rather than after them.
        case '[': found = "sequence"; break;
        case '{': found = "map"; break;
        default:
            if (starts_number(c)) {
                Number n;
                if (!r.number(n)) return false;
                found = found_text(n);
                break;
            }
            // A character that can begin no JSON value is a syntax error, not a type mismatch.
            return r.fail_peek("expected value");
    }
    r.fail_unplaced("invalid type: " + found + ", expected " + std::string(expected));
    r.place_here();
    return false;
}

// A fractional number has the wrong type, while an integer has the right type but a value out of
// range. Read as u8, 1.5 gives "invalid type: floating point `1.5`, expected u8" and 300 gives
// "invalid value: integer `300`, expected u8".
bool fail_invalid_integer(Reader& r, const Number& n, std::string_view expected) {
    if (n.kind == Number::Kind::Double) {
        r.fail_unplaced("invalid type: " + found_text(n) + ", expected " + std::string(expected));
    } else {
        r.fail_unplaced("invalid value: " + found_text(n) + ", expected " + std::string(expected));
    }
    r.place_here();
    return false;
}

// ---------------------------------------------------------------------------
// Scalars

bool read_f32(Reader& r, float& out) {
    if (!starts_number(r.peek_ws())) return fail_invalid_type(r, "f32");
    Number n;
    if (!r.number(n)) return false;
    switch (n.kind) {
        // Integers beyond 24 significant bits may be rounded: 16777217 becomes 16777216.
        case Number::Kind::Unsigned: out = static_cast<float>(n.u); break;
        case Number::Kind::Negative: out = static_cast<float>(n.i); break;
        case Number::Kind::Double: out = static_cast<float>(n.d); break;
    }
    return true;
}

bool read_u64_in(Reader& r, std::uint64_t max, std::string_view expected, std::uint64_t& out) {
    if (!starts_number(r.peek_ws())) return fail_invalid_type(r, expected);
    Number n;
    if (!r.number(n)) return false;
    // The kind is tested first because u is meaningful only for Unsigned. On failure `out` keeps
    // its old value.
    if (n.kind != Number::Kind::Unsigned || n.u > max) return fail_invalid_integer(r, n, expected);
    out = n.u;
    return true;
}

bool read_i32(Reader& r, std::int32_t& out) {
    if (!starts_number(r.peek_ws())) return fail_invalid_type(r, "i32");
    Number n;
    if (!r.number(n)) return false;
    // Each sign has its own member and its own bound, checked before the cast: -2147483648 is
    // accepted, 2147483648 is refused.
    if (n.kind == Number::Kind::Unsigned && n.u <= 2147483647u) {
        out = static_cast<std::int32_t>(n.u);
        return true;
    }
    if (n.kind == Number::Kind::Negative && n.i >= -2147483648LL) {
        out = static_cast<std::int32_t>(n.i);
        return true;
    }
    return fail_invalid_integer(r, n, "i32");
}

bool read_bool(Reader& r, bool& out) {
    const int c = r.peek_ws();
    if (c == 't') {
        r.bump();
        // Set before the rest of the word is checked, so `out` may have changed even when the read
        // fails.
        out = true;
        return r.literal_rest("rue");
    }
    if (c == 'f') {
        r.bump();
        out = false;
        return r.literal_rest("alse");
    }
    return fail_invalid_type(r, "a boolean");
}

bool read_string(Reader& r, std::string& out) {
    if (r.peek_ws() != '"') return fail_invalid_type(r, "a string");
    r.bump();
    std::string_view s;
    if (!r.string_body(s)) return false;
    out.assign(s);
    return true;
}

// ---------------------------------------------------------------------------
// Tagged values

namespace detail {

// The caller must have seen the opening quote already. On failure `index` is left unset.
bool read_spelling(Reader& r, const std::string_view* spellings, std::size_t count, std::size_t& index) {
    r.bump();  // opening quote
    // A spelling written without escapes is matched straight on the text.
    for (std::size_t i = 0; i < count; ++i) {
        if (r.take_plain_string(spellings[i])) {
            index = i;
            return true;
        }
    }
    // Reached when no spelling matched the raw text, for instance because it was written with
    // escapes. This relies on a failed take_plain_string leaving the read index where it was.
    std::string_view s;
    if (!r.string_body(s)) return false;
    for (std::size_t i = 0; i < count; ++i) {
        if (s == spellings[i]) {
            index = i;
            return true;
        }
    }
    r.fail_unplaced("unknown variant `" + std::string(s) + "`, expected " + spelling_list(spellings, count));
    r.place_here();
    return false;
}

// The quote is only looked at, since read_spelling consumes it. An empty object fails here because
// a tagged value needs its one key.
bool tagged_key(Reader& r) {
    const int c = r.peek_ws();
    if (c == '"') return true;
    if (c == '}') return r.fail_peek("expected value");
    if (c < 0) return r.fail_peek(kEofValue);
    return r.fail_peek("key must be a string");
}

// Only one key is allowed, so a comma after the content is an error too.
bool tagged_close(Reader& r) {
    const int c = r.peek_ws();
    if (c == '}') {
        r.bump();
        return true;
    }
    return r.fail_here(c < 0 ? "EOF while parsing an object" : "expected value");
}

bool read_unit(Reader& r) {
    if (r.peek_ws() == 'n') {
        r.bump();
        return r.literal_rest("ull");
    }
    return fail_invalid_type(r, "unit");
}

// The error is left unplaced for an enclosing step, or read_text at the top level, to place. Must
// not be called with Unit, which would get the newtype text.
bool fail_bare(Reader& r, BareVariant kind) {
    return r.fail_unplaced(kind == BareVariant::Struct ? "invalid type: unit variant, expected struct variant"
                                                       : "invalid type: unit variant, expected newtype variant");
}

}  // namespace detail

}  // namespace kelmo::json
