// The untyped JSON values a command text keeps between its two reading
// passes: a flat tree in document order that owns its decoded strings, read
// from the text with the syntax, UTF-8 and nesting checks of the command
// format, and the way a kept value is named in a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "json/reader.hpp"

namespace kelmo_ffi::command {

struct StoredValue {
    enum class Kind : std::uint8_t { Null, Boolean, Number, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::size_t count = 0;  // elements or members of an array or object
    std::size_t end = 0;    // index of the first value after this one and everything inside it
    kelmo::json::Number number{};
    std::string_view text{};  // a string's decoded text
    std::string_view key{};   // for a member of an object: its decoded key
};

// The values of one command text. A container's children follow it
// directly: the first at its index + 1, each next one at the previous one's
// `end`. Views point into the command text or into strings the tree owns, so
// the text must outlive the tree.
class StoredValues {
public:
    // Room for a value per 16 bytes of text is made at once; more grows.
    explicit StoredValues(std::string_view text) : text_(text) { values_.reserve(text.size() / 16 + 4); }

    StoredValues(const StoredValues&) = delete;
    StoredValues& operator=(const StoredValues&) = delete;

    const StoredValue& operator[](std::size_t index) const { return values_[index]; }
    std::size_t size() const { return values_.size(); }

    // Reads one value of any kind and depth at the reader's position and
    // appends it with everything inside it, as a member under `key` when the
    // key is not empty. Every array and object takes one unit of the
    // reader's nesting budget while it is read.
    bool read(kelmo::json::Reader& r, std::string_view key = {});
    // Reads a string whose opening quote is the next byte; the view stays
    // valid as long as the tree. Bytes that are not UTF-8 fail with "invalid
    // unicode code point" at the first bad byte.
    bool read_string(kelmo::json::Reader& r, std::string_view& out);

    // A container whose children the caller appends with read(); close()
    // records where it ends and how many children it has.
    std::size_t open(StoredValue::Kind kind, std::string_view key = {});
    void close(std::size_t index, std::size_t count);

private:
    std::string_view text_;
    std::vector<StoredValue> values_;
    std::deque<std::string> decoded_;  // strings with escapes; a deque never moves its elements
};

// How a message names a rejected value: "null", "boolean `true`",
// "integer `5`", "floating point `1.0`", "string \"a\"", "sequence", "map".
std::string unexpected_text(const StoredValue& value);

}  // namespace kelmo_ffi::command
