#include "command_request.hpp"

#include <tuple>
#include <type_traits>
#include <utility>

#include "command_fields.hpp"
#include "command_value.hpp"
#include "json/frame.hpp"
#include "json/reader.hpp"

namespace kelmo_ffi::command {

namespace {

using kelmo::json::Number;
using kelmo::json::Reader;
using Kind = Found::Kind;

std::string quoted(std::string_view text) { return "`" + std::string(text) + "`"; }
std::string invalid_type(const Found& v, std::string_view expected) {
    return "invalid type: " + unexpected_text(v) + ", expected " + std::string(expected);
}
std::string invalid_value(const Found& v, std::string_view expected) {
    return "invalid value: " + unexpected_text(v) + ", expected " + std::string(expected);
}
std::string invalid_length(std::size_t count, std::string_view expected) {
    return "invalid length " + std::to_string(count) + ", expected " + std::string(expected);
}
// The expected text of a record's array form: "{name} with {n} elements".
std::string length_text(std::string_view name, std::size_t n) {
    return std::string(name) + " with " + std::to_string(n) + (n == 1 ? " element" : " elements");
}
// The expected text of surplus elements: "1 element in sequence", "{n} elements in sequence".
std::string in_sequence(std::size_t n) {
    return std::to_string(n) + (n == 1 ? " element in sequence" : " elements in sequence");
}

// The element counts of the request's first few top-level arrays, by the
// offset of their opening bracket, noted by the envelope pass so that the
// field pass can allocate a list of records once at its size. A list the
// field pass reads is always among them: only the op and known fields can
// come before it.
class ArrayCounts {
public:
    void note(std::size_t open, const Found& value) {
        if (value.kind == Kind::Array && size_ < entries_.size()) entries_[size_++] = {open, value.count};
    }
    std::optional<std::size_t> at(std::size_t open) const {
        for (std::size_t i = 0; i < size_; ++i) {
            if (entries_[i].first == open) return entries_[i].second;
        }
        return std::nullopt;
    }

private:
    std::array<std::pair<std::size_t, std::size_t>, 8> entries_{};
    std::size_t size_ = 0;
};

// ---------------------------------------------------------------------------
// Field pass: typed values read again from the text the envelope pass
// checked, in document order, so that the first failure is the one the
// members taken in order meet. Each value rule reads the value at the
// reader's position and moves past it; the first failure ends the pass.

struct FieldPass {
    Reader r;
    const ArrayCounts& counts;
    std::string error{};

    bool fail(std::string message) {
        error = std::move(message);
        return false;
    }
    // Moves past a value no field reads.
    void skip() { r.skip_value(); }
    // Consumes a null when one is next.
    bool take_null() {
        if (r.peek_ws() != 'n') return false;
        found_at(r);
        return true;
    }
};

// Value rules, one per field type.
bool read(FieldPass& p, std::size_t& out);
bool read(FieldPass& p, std::uint32_t& out);
bool read(FieldPass& p, float& out);
bool read(FieldPass& p, bool& out);
bool read(FieldPass& p, std::string& out);
bool read(FieldPass& p, Id& out);
bool read(FieldPass& p, kelmo::TrackOptions& out);
bool read(FieldPass& p, Part& out);
bool read(FieldPass& p, std::vector<Part>& out);

template <class T>
bool read(FieldPass& p, std::optional<T>& out) {
    if (p.take_null()) {
        out.reset();
        return true;
    }
    return read(p, out.emplace());
}

// After `read` elements of an array: moves past the others and the closing
// bracket, and returns the number of all its elements.
std::size_t rest_of_array(FieldPass& p, std::size_t read, bool& first) {
    std::size_t count = read;
    while (p.r.next_element(first) > 0) {
        p.skip();
        ++count;
    }
    p.r.bump();  // ']'
    return count;
}

template <std::size_t N>
bool read(FieldPass& p, std::array<float, N>& out) {
    const std::string expected = "an array of length " + std::to_string(N);
    if (p.r.peek_ws() != '[') return p.fail(invalid_type(found_at(p.r), expected));
    p.r.bump();
    bool first = true;
    for (std::size_t i = 0; i < N; ++i) {
        if (p.r.next_element(first) == 0) return p.fail(invalid_length(i, expected));
        if (!read(p, out[i])) return false;
    }
    if (const std::size_t count = rest_of_array(p, N, first); count > N) {
        return p.fail(invalid_length(count, in_sequence(N)));
    }
    return true;
}

// Calls fn with field `index` of the table.
template <class Fields, class Fn, std::size_t... I>
bool with_field(const Fields& fields, std::size_t index, Fn&& fn, std::index_sequence<I...>) {
    bool ok = true;
    static_cast<void>(((I == index ? (ok = fn(std::get<I>(fields)), true) : false) || ...));
    return ok;
}

// A record from an object (members by key) or an array (elements by
// position), whose opening bracket is next. The request itself is read as
// the record of its op, passing over the op: `request` is set for it.
template <class R>
bool read_record(FieldPass& p, R& out, bool request = false) {
    using Info = Record<R>;
    constexpr std::size_t n = std::tuple_size_v<std::decay_t<decltype(Info::fields)>>;
    constexpr auto all = std::make_index_sequence<n>();
    const auto read_field = [&p, &out](const auto& f) { return read(p, out.*(f.member)); };
    Reader& r = p.r;
    bool first = true;
    if (r.peek_ws() == '[') {
        r.bump();
        if (request && r.next_element(first) > 0) p.skip();  // the op
        for (std::size_t i = 0; i < n; ++i) {
            if (r.next_element(first) == 0) return p.fail(invalid_length(i, length_text(Info::name, n)));
            if (!with_field(Info::fields, i, read_field, all)) return false;
        }
        if (const std::size_t count = rest_of_array(p, n, first); count > n) {
            return p.fail(invalid_length(count, in_sequence(n)));
        }
        return true;
    }

    constexpr auto keys =
        std::apply([](const auto&... f) { return std::array<std::string_view, n>{f.key...}; }, Info::fields);
    constexpr auto required =
        std::apply([](const auto&... f) { return std::array<bool, n>{f.required...}; }, Info::fields);
    std::array<bool, n> filled{};
    r.bump();  // '{'
    while (r.next_key(first) > 0) {
        r.bump();  // the key's opening quote
        std::string_view key;  // valid until the next string: used before the value is read
        r.string_body(key);
        r.object_colon();
        std::size_t i = 0;
        while (i < n && keys[i] != key) ++i;
        if (i == n) {
            if (Info::ignore_unknown || (request && key == "op")) {
                p.skip();
                continue;
            }
            return p.fail("unknown field " + quoted(key) + ", expected " +
                          kelmo::json::spelling_list(keys.data(), keys.size()));
        }
        if (filled[i]) return p.fail("duplicate field " + quoted(key));
        filled[i] = true;
        if (!with_field(Info::fields, i, read_field, all)) return false;
    }
    r.bump();  // '}'
    for (std::size_t i = 0; i < n; ++i) {
        if (required[i] && !filled[i]) return p.fail("missing field " + quoted(keys[i]));
    }
    return true;
}

bool read(FieldPass& p, std::size_t& out) {
    const Found v = found_at(p.r);
    if (v.kind == Kind::Number && v.number.kind == Number::Kind::Unsigned) {
        out = static_cast<std::size_t>(v.number.u);
        return true;
    }
    if (v.kind == Kind::Number && v.number.kind == Number::Kind::Negative) return p.fail(invalid_value(v, "usize"));
    return p.fail(invalid_type(v, "usize"));
}

bool read(FieldPass& p, std::uint32_t& out) {
    const Found v = found_at(p.r);
    if (v.kind == Kind::Number && v.number.kind == Number::Kind::Unsigned && v.number.u <= 0xFFFFFFFFu) {
        out = static_cast<std::uint32_t>(v.number.u);
        return true;
    }
    if (v.kind == Kind::Number && v.number.kind != Number::Kind::Double) return p.fail(invalid_value(v, "u32"));
    return p.fail(invalid_type(v, "u32"));
}

bool read(FieldPass& p, float& out) {
    const Found v = found_at(p.r);
    if (v.kind != Kind::Number) return p.fail(invalid_type(v, "f32"));
    switch (v.number.kind) {
        case Number::Kind::Unsigned: out = static_cast<float>(v.number.u); break;
        case Number::Kind::Negative: out = static_cast<float>(v.number.i); break;
        case Number::Kind::Double: out = static_cast<float>(v.number.d); break;
    }
    return true;
}

bool read(FieldPass& p, bool& out) {
    const Found v = found_at(p.r);
    if (v.kind != Kind::Boolean) return p.fail(invalid_type(v, "a boolean"));
    out = v.boolean;
    return true;
}

bool read(FieldPass& p, std::string& out) {
    const Found v = found_at(p.r);
    if (v.kind != Kind::String) return p.fail(invalid_type(v, "a string"));
    out.assign(v.text);
    return true;
}

bool read(FieldPass& p, Id& out) {
    const Found v = found_at(p.r);
    if (v.kind == Kind::Number && v.number.kind == Number::Kind::Unsigned) {
        out.emplace<std::size_t>(static_cast<std::size_t>(v.number.u));
        return true;
    }
    if (v.kind == Kind::String) {
        out.emplace<std::string>(v.text);
        return true;
    }
    return p.fail("data did not match any variant of untagged enum Id");
}

// Records nested in a field: an object or an array, nothing else.
template <class R>
bool read_nested(FieldPass& p, R& out) {
    const int c = p.r.peek_ws();
    if (c != '{' && c != '[') return p.fail(invalid_type(found_at(p.r), Record<R>::name));
    return read_record(p, out);
}

bool read(FieldPass& p, kelmo::TrackOptions& out) { return read_nested(p, out); }
bool read(FieldPass& p, Part& out) { return read_nested(p, out); }

bool read(FieldPass& p, std::vector<Part>& out) {
    if (p.r.peek_ws() != '[') return p.fail(invalid_type(found_at(p.r), "a sequence"));
    if (const std::optional<std::size_t> count = p.counts.at(p.r.index())) out.reserve(*count);
    p.r.bump();
    bool first = true;
    while (p.r.next_element(first) > 0) {
        if (!read(p, out.emplace_back())) return false;
    }
    p.r.bump();  // ']'
    return true;
}

// The field pass of the op selected by `op`: the request read as its record.
template <std::size_t... I>
bool read_fields(FieldPass& p, std::size_t op, Request& out, std::index_sequence<I...>) {
    bool ok = true;
    static_cast<void>(((I == op ? (ok = read_record(p, out.emplace<I>(), true), true) : false) || ...));
    return ok;
}

// ---------------------------------------------------------------------------
// Envelope pass.

std::string expected_ops() {
    return "one of " + [] {
        std::string list;
        for (std::string_view op : kOps) {
            if (!list.empty()) list += ", ";
            list += quoted(op);
        }
        return list;
    }();
}

// The op name at the reader's position: a string naming one of the ops.
bool read_op(Reader& r, std::string_view text, std::size_t& op) {
    const int c = r.peek_ws();
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    if (c == '[' || c == '{') {
        // Refused before it is read: the position is that of the bracket.
        return r.fail_here(std::string("invalid type: ") + (c == '[' ? "sequence" : "map") +
                           ", expected variant identifier");
    }
    if (c != '"') {
        Found value;
        if (!check_value(r, text, &value)) return false;
        return r.fail_here(invalid_type(value, "variant identifier"));
    }
    std::string_view name;
    if (!check_string(r, text, name)) return false;
    for (op = 0; op < kOps.size(); ++op) {
        if (kOps[op] == name) return true;
    }
    return r.fail_here("unknown variant " + quoted(name) + ", expected " + expected_ops());
}

// Checks one member or element of the request, noting its count when it is an array.
bool check_top_level(Reader& r, std::string_view text, ArrayCounts& counts) {
    r.peek_ws();
    const std::size_t open = r.index();
    Found value;
    if (!check_value(r, text, &value)) return false;
    counts.note(open, value);
    return true;
}

// Checks the whole request value and finds its op, keeping nothing else:
// the field pass reads what the op needs from the text.
bool read_envelope(Reader& r, std::string_view text, std::size_t& op, ArrayCounts& counts) {
    const int c = r.peek_ws();
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    if (c != '{' && c != '[') {
        Found value;
        if (!check_value(r, text, &value)) return false;
        return r.fail_here(invalid_type(value, "internally tagged enum Request"));
    }
    if (!r.enter()) return false;
    bool first = true;
    bool has_op = false;
    int next = 0;
    if (c == '[') {
        next = r.next_element(first);
        if (next > 0) {
            if (!read_op(r, text, op)) return false;
            has_op = true;
            while ((next = r.next_element(first)) > 0) {
                if (!check_top_level(r, text, counts)) return false;
            }
        }
    } else {
        while ((next = r.next_key(first)) > 0) {
            std::string_view key;
            if (!check_string(r, text, key)) return false;
            if (key == "op") {
                if (has_op) return r.fail_here("duplicate field `op`");
                has_op = true;
                if (!r.object_colon() || !read_op(r, text, op)) return false;
                continue;
            }
            if (!r.object_colon() || !check_top_level(r, text, counts)) return false;
        }
    }
    if (next < 0) return false;
    r.bump();  // the closing bracket
    r.leave();
    if (!has_op) return r.fail_here("missing field `op`");
    return true;
}

}  // namespace

kelmo::Result<Request> read_request(std::string_view text) {
    Reader r(text);
    std::size_t op = 0;
    ArrayCounts counts;
    if (!read_envelope(r, text, op, counts)) return kelmo::fail(r.error().text());

    Request request;
    FieldPass p{Reader(text), counts};
    if (!read_fields(p, op, request, std::make_index_sequence<kOps.size()>())) return kelmo::fail(std::move(p.error));
    // Checked after the field pass: a field error wins over trailing bytes.
    if (!r.finish()) return kelmo::fail(r.error().text());
    return request;
}

}  // namespace kelmo_ffi::command
