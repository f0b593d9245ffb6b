// The untyped JSON values of a command text. The envelope pass checks every
// value with the command format's syntax, UTF-8 and nesting checks and
// keeps none of them; the field pass reads the values its op needs again,
// from the checked text, straight into the op's fields. So a value under a
// key the op does not read costs nothing but its text. Also how a message
// names a rejected value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/reader.hpp"

namespace kelmo_ffi::command {

// A value as a message names it: a scalar with its value, or only the kind
// of an array or object.
struct Found {
    enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    kelmo::json::Number number{};
    std::string_view text{};  // a string's decoded text, valid until the reader's next string
    std::size_t count = 0;    // elements of an array or members of an object, when checked
};

// ---------------------------------------------------------------------------
// Envelope pass: checking without keeping. `text` is the reader's text.

// Checks one value of any kind and depth at the reader's position and moves
// past it. Every array and object takes one unit of the reader's nesting
// budget while it is checked. The value is also described in `found`, when
// given.
bool check_value(kelmo::json::Reader& r, std::string_view text, Found* found = nullptr);
// Checks a string whose opening quote is the next byte; `out` is its decoded
// text, valid until the reader's next string. Bytes that are not UTF-8 fail
// with "invalid unicode code point" at the first bad byte.
bool check_string(kelmo::json::Reader& r, std::string_view text, std::string_view& out);

// ---------------------------------------------------------------------------
// Field pass: over a text the envelope pass has checked, so no step fails.

// Reads the value at the reader's position as far as a message needs it: a
// scalar whole (the reader moves past it), an array or object by its
// opening byte only (the reader stays before it).
Found found_at(kelmo::json::Reader& r);

// How a message names a rejected value: "null", "boolean `true`",
// "integer `5`", "floating point `1.0`", "string \"a\"", "sequence", "map".
std::string unexpected_text(const Found& value);

}  // namespace kelmo_ffi::command
