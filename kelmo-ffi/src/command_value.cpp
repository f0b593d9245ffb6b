/*
 * Builds the flat value tree by recursive descent: a container's entry is appended before its
 * contents and completed once its closing bracket has been read, while a scalar is appended whole.
 * Keys and string values take the same route, which checks the raw bytes and copies only text that
 * had to be decoded. A false return leaves the tree partly built, possibly with containers that
 * were never closed, so its contents count only after success.
 */
#include "command_value.hpp"

#include "base/utf8.hpp"
#include "json/frame.hpp"

namespace kelmo_ffi::command {

namespace {

using kelmo::json::Reader;
using Kind = StoredValue::Kind;

bool starts_number(int c) { return c == '-' || (c >= '0' && c <= '9'); }

}  // namespace

bool StoredValues::read_string(Reader& r, std::string_view& out) {
    r.bump();  // the opening quote
    const std::size_t start = r.index();
    std::string_view decoded;
    if (!r.string_body(decoded)) return false;
    // The reader now stands just past the closing quote, hence the 1 taken off: for "ab" with its
    // opening quote at index 0, start is 1, index() is 4 and the length is 2.
    const std::string_view raw = text_.substr(start, r.index() - 1 - start);
    // Escapes decode to whole characters, so the raw bytes are valid UTF-8
    // exactly when the decoded ones are, and the first bad byte is found in
    // the text itself.
    const std::size_t valid = kelmo::utf8_valid_prefix(raw);
    if (valid < raw.size()) return r.fail_at(start + valid + 1, "invalid unicode code point");
    // Equal pointers mean the string had nothing to decode and is a view into the command text.
    // Otherwise the bytes lie outside that text and are copied, so that the view outlasts the
    // reader's next string.
    if (decoded.data() == raw.data()) {
        out = decoded;
    } else {
        out = decoded_.emplace_back(decoded);
    }
    return true;
}

// Hands back an index, not a reference, because appending the children can reallocate the vector.
std::size_t StoredValues::open(Kind kind, std::string_view key) {
    StoredValue& value = values_.emplace_back();
    value.kind = kind;
    value.key = key;
    return values_.size() - 1;
}

// Must run after the last child is appended, since the current size becomes the end. For [1,[2]]
// the inner array at index 2 gets count 1 and end 4, then the outer one gets count 2 and end 4.
void StoredValues::close(std::size_t index, std::size_t count) {
    values_[index].count = count;
    values_[index].end = values_.size();
}

bool StoredValues::read(Reader& r, std::string_view key) {
    const int c = r.peek_ws();
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    if (c == '[' || c == '{') {
        if (!r.enter()) return false;
        const std::size_t index = open(c == '[' ? Kind::Array : Kind::Object, key);
        std::size_t count = 0;
        bool first = true;
        int next = 0;
        if (c == '[') {
            while ((next = r.next_element(first)) > 0) {
                if (!read(r)) return false;
                ++count;
            }
        } else {
            while ((next = r.next_key(first)) > 0) {
                std::string_view member;
                // The key is read first and handed down so that the child's own entry carries it.
                // Repeated keys are not merged: each stays a separate entry and adds to the count.
                if (!read_string(r, member) || !r.object_colon() || !read(r, member)) return false;
                ++count;
            }
        }
        if (next < 0) return false;
        r.bump();  // the closing bracket
        r.leave();
        close(index, count);
        return true;
    }

    StoredValue value;
    value.key = key;
    switch (c) {
        case 'n':
            r.bump();
            if (!r.literal_rest("ull")) return false;
            break;
        case 't':
            r.bump();
            if (!r.literal_rest("rue")) return false;
            value.kind = Kind::Boolean;
            value.boolean = true;
            break;
        case 'f':
            r.bump();
            if (!r.literal_rest("alse")) return false;
            value.kind = Kind::Boolean;
            break;
        case '"':
            if (!read_string(r, value.text)) return false;
            value.kind = Kind::String;
            break;
        default:
            if (!starts_number(c)) return r.fail_peek("expected value");
            if (!r.number(value.number)) return false;
            value.kind = Kind::Number;
            break;
    }
    // A scalar holds nothing, so its end is one past the index it is about to take: 0 and 1 in an
    // empty tree.
    value.end = values_.size() + 1;
    values_.push_back(value);
    return true;
}

std::string unexpected_text(const StoredValue& value) {
    switch (value.kind) {
        case Kind::Null: return "null";
        case Kind::Boolean: return value.boolean ? "boolean `true`" : "boolean `false`";
        case Kind::Number: return kelmo::json::found_text(value.number);
        case Kind::String: return kelmo::json::string_found_text(value.text);
        case Kind::Array: return "sequence";
        case Kind::Object: return "map";
    }
    return "null";
}

}  // namespace kelmo_ffi::command
