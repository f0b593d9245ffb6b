#include "command_value.hpp"

#include "base/utf8.hpp"
#include "json/frame.hpp"

namespace kelmo_ffi::command {

namespace {

using kelmo::json::Reader;
using Kind = Found::Kind;

bool starts_number(int c) { return c == '-' || (c >= '0' && c <= '9'); }

}  // namespace

bool check_string(Reader& r, std::string_view text, std::string_view& out) {
    r.bump();  // the opening quote
    const std::size_t start = r.index();
    if (!r.string_body(out)) return false;
    const std::string_view raw = text.substr(start, r.index() - 1 - start);
    // Escapes decode to whole characters, so the raw bytes are valid UTF-8
    // exactly when the decoded ones are, and the first bad byte is found in
    // the text itself.
    const std::size_t valid = kelmo::utf8_valid_prefix(raw);
    if (valid < raw.size()) return r.fail_at(start + valid + 1, "invalid unicode code point");
    return true;
}

bool check_value(Reader& r, std::string_view text, Found* found) {
    const int c = r.peek_ws();
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    if (c == '[' || c == '{') {
        if (!r.enter()) return false;
        bool first = true;
        int next = 0;
        std::size_t count = 0;
        if (c == '[') {
            while ((next = r.next_element(first)) > 0) {
                if (!check_value(r, text)) return false;
                ++count;
            }
        } else {
            while ((next = r.next_key(first)) > 0) {
                std::string_view key;
                if (!check_string(r, text, key) || !r.object_colon() || !check_value(r, text)) return false;
                ++count;
            }
        }
        if (next < 0) return false;
        r.bump();  // the closing bracket
        r.leave();
        if (found) {
            found->kind = c == '[' ? Kind::Array : Kind::Object;
            found->count = count;
        }
        return true;
    }

    Found value;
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
            if (!check_string(r, text, value.text)) return false;
            value.kind = Kind::String;
            break;
        default:
            if (!starts_number(c)) return r.fail_peek("expected value");
            if (!r.number(value.number)) return false;
            value.kind = Kind::Number;
            break;
    }
    if (found) *found = value;
    return true;
}

Found found_at(Reader& r) {
    Found value;
    switch (r.peek_ws()) {
        case 'n':
            r.bump();
            r.literal_rest("ull");
            break;
        case 't':
            r.bump();
            r.literal_rest("rue");
            value.kind = Kind::Boolean;
            value.boolean = true;
            break;
        case 'f':
            r.bump();
            r.literal_rest("alse");
            value.kind = Kind::Boolean;
            break;
        case '"':
            r.bump();
            r.string_body(value.text);
            value.kind = Kind::String;
            break;
        case '[': value.kind = Kind::Array; break;
        case '{': value.kind = Kind::Object; break;
        default:
            r.number(value.number);
            value.kind = Kind::Number;
            break;
    }
    return value;
}

std::string unexpected_text(const Found& value) {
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
