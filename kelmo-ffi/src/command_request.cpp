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
using Kind = StoredValue::Kind;

std::string quoted(std::string_view text) { return "`" + std::string(text) + "`"; }
std::string invalid_type(const StoredValue& v, std::string_view expected) {
    return "invalid type: " + unexpected_text(v) + ", expected " + std::string(expected);
}
std::string invalid_value(const StoredValue& v, std::string_view expected) {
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

// ---------------------------------------------------------------------------
// Field pass: typed values from the kept ones. The first failure ends it.

struct FieldPass {
    const StoredValues& values;
    std::string error{};

    bool fail(std::string message) {
        error = std::move(message);
        return false;
    }
    // The children of a container.
    std::size_t first_child(std::size_t node) const { return node + 1; }
    std::size_t next(std::size_t node) const { return values[node].end; }
};

// Value rules, one per field type.
bool read(FieldPass& p, std::size_t node, std::size_t& out);
bool read(FieldPass& p, std::size_t node, std::uint32_t& out);
bool read(FieldPass& p, std::size_t node, float& out);
bool read(FieldPass& p, std::size_t node, bool& out);
bool read(FieldPass& p, std::size_t node, std::string& out);
bool read(FieldPass& p, std::size_t node, Id& out);
bool read(FieldPass& p, std::size_t node, kelmo::TrackOptions& out);
bool read(FieldPass& p, std::size_t node, Part& out);
bool read(FieldPass& p, std::size_t node, std::vector<Part>& out);

template <class T>
bool read(FieldPass& p, std::size_t node, std::optional<T>& out) {
    if (p.values[node].kind == Kind::Null) {
        out.reset();
        return true;
    }
    return read(p, node, out.emplace());
}

template <std::size_t N>
bool read(FieldPass& p, std::size_t node, std::array<float, N>& out) {
    const StoredValue& v = p.values[node];
    const std::string expected = "an array of length " + std::to_string(N);
    if (v.kind != Kind::Array) return p.fail(invalid_type(v, expected));
    std::size_t element = p.first_child(node);
    for (std::size_t i = 0; i < N; ++i, element = p.next(element)) {
        if (i == v.count) return p.fail(invalid_length(i, expected));
        if (!read(p, element, out[i])) return false;
    }
    if (v.count > N) return p.fail(invalid_length(v.count, in_sequence(N)));
    return true;
}

// Calls fn with field `index` of the table.
template <class Fields, class Fn, std::size_t... I>
bool with_field(const Fields& fields, std::size_t index, Fn&& fn, std::index_sequence<I...>) {
    bool ok = true;
    static_cast<void>(((I == index ? (ok = fn(std::get<I>(fields)), true) : false) || ...));
    return ok;
}

// A record from an object (members by key) or an array (elements by position).
template <class R>
bool read_record(FieldPass& p, std::size_t node, R& out) {
    using Info = Record<R>;
    constexpr std::size_t n = std::tuple_size_v<std::decay_t<decltype(Info::fields)>>;
    constexpr auto all = std::make_index_sequence<n>();
    const auto read_into = [&](std::size_t value) {
        return [&p, &out, value](const auto& f) { return read(p, value, out.*(f.member)); };
    };
    const StoredValue& v = p.values[node];
    if (v.kind == Kind::Array) {
        std::size_t element = p.first_child(node);
        for (std::size_t i = 0; i < n; ++i, element = p.next(element)) {
            if (i == v.count) return p.fail(invalid_length(i, length_text(Info::name, n)));
            if (!with_field(Info::fields, i, read_into(element), all)) return false;
        }
        if (v.count > n) return p.fail(invalid_length(v.count, in_sequence(n)));
        return true;
    }

    constexpr auto keys =
        std::apply([](const auto&... f) { return std::array<std::string_view, n>{f.key...}; }, Info::fields);
    constexpr auto required =
        std::apply([](const auto&... f) { return std::array<bool, n>{f.required...}; }, Info::fields);
    std::array<bool, n> filled{};
    for (std::size_t member = p.first_child(node); member < v.end; member = p.next(member)) {
        const std::string_view key = p.values[member].key;
        std::size_t i = 0;
        while (i < n && keys[i] != key) ++i;
        if (i == n) {
            if (Info::ignore_unknown) continue;
            return p.fail("unknown field " + quoted(key) + ", expected " +
                          kelmo::json::spelling_list(keys.data(), keys.size()));
        }
        if (filled[i]) return p.fail("duplicate field " + quoted(key));
        filled[i] = true;
        if (!with_field(Info::fields, i, read_into(member), all)) return false;
    }
    for (std::size_t i = 0; i < n; ++i) {
        if (required[i] && !filled[i]) return p.fail("missing field " + quoted(keys[i]));
    }
    return true;
}

bool read(FieldPass& p, std::size_t node, std::size_t& out) {
    const StoredValue& v = p.values[node];
    if (v.kind == Kind::Number && v.number.kind == Number::Kind::Unsigned) {
        out = static_cast<std::size_t>(v.number.u);
        return true;
    }
    if (v.kind == Kind::Number && v.number.kind == Number::Kind::Negative) return p.fail(invalid_value(v, "usize"));
    return p.fail(invalid_type(v, "usize"));
}

bool read(FieldPass& p, std::size_t node, std::uint32_t& out) {
    const StoredValue& v = p.values[node];
    if (v.kind == Kind::Number && v.number.kind == Number::Kind::Unsigned && v.number.u <= 0xFFFFFFFFu) {
        out = static_cast<std::uint32_t>(v.number.u);
        return true;
    }
    if (v.kind == Kind::Number && v.number.kind != Number::Kind::Double) return p.fail(invalid_value(v, "u32"));
    return p.fail(invalid_type(v, "u32"));
}

bool read(FieldPass& p, std::size_t node, float& out) {
    const StoredValue& v = p.values[node];
    if (v.kind != Kind::Number) return p.fail(invalid_type(v, "f32"));
    switch (v.number.kind) {
        case Number::Kind::Unsigned: out = static_cast<float>(v.number.u); break;
        case Number::Kind::Negative: out = static_cast<float>(v.number.i); break;
        case Number::Kind::Double: out = static_cast<float>(v.number.d); break;
    }
    return true;
}

bool read(FieldPass& p, std::size_t node, bool& out) {
    const StoredValue& v = p.values[node];
    if (v.kind != Kind::Boolean) return p.fail(invalid_type(v, "a boolean"));
    out = v.boolean;
    return true;
}

bool read(FieldPass& p, std::size_t node, std::string& out) {
    const StoredValue& v = p.values[node];
    if (v.kind != Kind::String) return p.fail(invalid_type(v, "a string"));
    out.assign(v.text);
    return true;
}

bool read(FieldPass& p, std::size_t node, Id& out) {
    const StoredValue& v = p.values[node];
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
bool read_nested(FieldPass& p, std::size_t node, R& out) {
    const StoredValue& v = p.values[node];
    if (v.kind != Kind::Object && v.kind != Kind::Array) return p.fail(invalid_type(v, Record<R>::name));
    return read_record(p, node, out);
}

bool read(FieldPass& p, std::size_t node, kelmo::TrackOptions& out) { return read_nested(p, node, out); }
bool read(FieldPass& p, std::size_t node, Part& out) { return read_nested(p, node, out); }

bool read(FieldPass& p, std::size_t node, std::vector<Part>& out) {
    const StoredValue& v = p.values[node];
    if (v.kind != Kind::Array) return p.fail(invalid_type(v, "a sequence"));
    out.resize(v.count);
    std::size_t element = p.first_child(node);
    for (Part& part : out) {
        if (!read(p, element, part)) return false;
        element = p.next(element);
    }
    return true;
}

// The field pass of the op selected by `op`, over the kept container `root`.
template <std::size_t... I>
bool read_fields(FieldPass& p, std::size_t op, std::size_t root, Request& out, std::index_sequence<I...>) {
    bool ok = true;
    static_cast<void>(((I == op ? (ok = read_record(p, root, out.emplace<I>()), true) : false) || ...));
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
bool read_op(Reader& r, StoredValues& values, std::size_t& op) {
    const int c = r.peek_ws();
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    if (c == '[' || c == '{') {
        // Refused before it is read: the position is that of the bracket.
        return r.fail_here(std::string("invalid type: ") + (c == '[' ? "sequence" : "map") +
                           ", expected variant identifier");
    }
    if (c != '"') {
        if (!values.read(r)) return false;
        return r.fail_here(invalid_type(values[values.size() - 1], "variant identifier"));
    }
    std::string_view name;
    if (!values.read_string(r, name)) return false;
    for (op = 0; op < kOps.size(); ++op) {
        if (kOps[op] == name) return true;
    }
    return r.fail_here("unknown variant " + quoted(name) + ", expected " + expected_ops());
}

// Reads the whole request value; on success `root` is the kept container
// (its members or its elements after the op) and `op` the op's index.
bool read_envelope(Reader& r, StoredValues& values, std::size_t& op, std::size_t& root) {
    const int c = r.peek_ws();
    if (c < 0) return r.fail_peek("EOF while parsing a value");
    if (c != '{' && c != '[') {
        if (!values.read(r)) return false;
        return r.fail_here(invalid_type(values[0], "internally tagged enum Request"));
    }
    if (!r.enter()) return false;
    root = values.open(c == '{' ? Kind::Object : Kind::Array);
    std::size_t count = 0;
    bool first = true;
    bool has_op = false;
    int next = 0;
    if (c == '[') {
        next = r.next_element(first);
        if (next > 0) {
            if (!read_op(r, values, op)) return false;
            has_op = true;
            while ((next = r.next_element(first)) > 0) {
                if (!values.read(r)) return false;
                ++count;
            }
        }
    } else {
        while ((next = r.next_key(first)) > 0) {
            std::string_view key;
            if (!values.read_string(r, key)) return false;
            if (key == "op") {
                if (has_op) return r.fail_here("duplicate field `op`");
                has_op = true;
                if (!r.object_colon() || !read_op(r, values, op)) return false;
                continue;
            }
            if (!r.object_colon() || !values.read(r, key)) return false;
            ++count;
        }
    }
    if (next < 0) return false;
    r.bump();  // the closing bracket
    r.leave();
    if (!has_op) return r.fail_here("missing field `op`");
    values.close(root, count);
    return true;
}

}  // namespace

kelmo::Result<Request> read_request(std::string_view text) {
    Reader r(text);
    StoredValues values(text);
    std::size_t op = 0;
    std::size_t root = 0;
    if (!read_envelope(r, values, op, root)) return kelmo::fail(r.error().text());

    Request request;
    FieldPass p{values};
    if (!read_fields(p, op, root, request, std::make_index_sequence<kOps.size()>())) {
        return kelmo::fail(std::move(p.error));
    }
    // Checked after the field pass: a field error wins over trailing bytes.
    if (!r.finish()) return kelmo::fail(r.error().text());
    return request;
}

}  // namespace kelmo_ffi::command
