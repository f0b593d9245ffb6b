// The typed reading frame: reads records, lists, optionals, fixed arrays,
// scalars, unit enumerations and externally tagged unions straight from the
// JSON text layer into C++ values, with the format's exact error texts.
//
// A record is declared once by specialising RecordInfo with its name and its
// field table; one generic reader handles both its object and array forms:
//
//   template <> struct RecordInfo<Vec2> {
//       static constexpr std::string_view name = "Vec2";
//       static constexpr auto fields = std::make_tuple(required("x", &Vec2::x),
//                                                      required("y", &Vec2::y));
//   };
//
// Defaults are the member initialisers of the record: a field that is absent
// keeps the value of a default-constructed record.
//
// A unit enumeration specialises EnumInfo with its spellings in declaration
// order (the spelling's index is the enumerator's value). A tagged union
// specialises UnionInfo with its spellings and two hooks (see below).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "json/reader.hpp"

namespace kelmo::json {

// ---------------------------------------------------------------------------
// Error texts shared by the readers (frame.cpp)

// Reads (and consumes, for scalars) the value at the read index and fails
// with "invalid type: {found}, expected {expected}", placed by the value.
bool fail_invalid_type(Reader& r, std::string_view expected);
// "invalid value: integer `{}`, expected {}", placed at the read index.
bool fail_invalid_integer(Reader& r, const Number& n, std::string_view expected);
// Texts of found values.
std::string found_text(const Number& n);
std::string float_found_text(double d);
std::string string_found_text(std::string_view s);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string spelling_list(const std::string_view* spellings, std::size_t count);

// ---------------------------------------------------------------------------
// Codecs: one read operation per type.

template <class T, class Enable = void>
struct Codec;

template <class T>
inline bool read_value(Reader& r, T& out) {
    return Codec<T>::read(r, out);
}

bool read_f32(Reader& r, float& out);
bool read_bool(Reader& r, bool& out);
bool read_string(Reader& r, std::string& out);
bool read_u64_in(Reader& r, std::uint64_t max, std::string_view expected, std::uint64_t& out);
bool read_i32(Reader& r, std::int32_t& out);

template <>
struct Codec<float> {
    static bool read(Reader& r, float& out) { return r.short_f32(out) || read_f32(r, out); }
};
template <>
struct Codec<bool> {
    static bool read(Reader& r, bool& out) { return read_bool(r, out); }
};
template <>
struct Codec<std::string> {
    static bool read(Reader& r, std::string& out) { return read_string(r, out); }
};
template <>
struct Codec<std::int32_t> {
    static bool read(Reader& r, std::int32_t& out) { return read_i32(r, out); }
};

template <class U, std::uint64_t Max>
struct UnsignedCodec {
    static bool read(Reader& r, U& out, std::string_view expected) {
        std::uint64_t v = 0;
        const std::size_t start = r.index();
        if (r.short_unsigned(v)) {
            if (v <= Max) {
                out = static_cast<U>(v);
                return true;
            }
            r.rewind(start);  // for the general reading's error
        }
        if (!read_u64_in(r, Max, expected, v)) return false;
        out = static_cast<U>(v);
        return true;
    }
};
template <>
struct Codec<std::uint8_t> {
    static bool read(Reader& r, std::uint8_t& out) { return UnsignedCodec<std::uint8_t, 255>::read(r, out, "u8"); }
};
template <>
struct Codec<std::uint32_t> {
    static bool read(Reader& r, std::uint32_t& out) {
        return UnsignedCodec<std::uint32_t, 4294967295u>::read(r, out, "u32");
    }
};
// usize: both 64-bit unsigned types, since std::size_t and std::uint64_t are
// different types on some platforms.
template <>
struct Codec<unsigned long> {
    static bool read(Reader& r, unsigned long& out) {
        static_assert(sizeof(unsigned long) == 8 || sizeof(unsigned long) == 4);
        return UnsignedCodec<unsigned long, static_cast<unsigned long>(~0ull)>::read(r, out, "usize");
    }
};
template <>
struct Codec<unsigned long long> {
    static bool read(Reader& r, unsigned long long& out) {
        return UnsignedCodec<unsigned long long, ~0ull>::read(r, out, "usize");
    }
};

// Expected texts of container element types are those of the element.
template <class T>
struct Codec<std::optional<T>> {
    static bool read(Reader& r, std::optional<T>& out) {
        if (r.peek_ws() == 'n') {
            r.bump();
            out.reset();
            return r.literal_rest("ull");
        }
        out.emplace();
        return read_value(r, *out);
    }
};

template <class T, class Allocator>
struct Codec<std::vector<T, Allocator>> {
    static bool read(Reader& r, std::vector<T, Allocator>& out) {
        const int c = r.peek_ws();
        if (c != '[') return c < 0 ? r.fail_peek("EOF while parsing a value") : fail_invalid_type(r, "a sequence");
        if (!r.enter()) return false;
        if (r.peek_ws() == ']') {
            // An empty list needs no buffer; stored as the general steps
            // store it (a key list with no arena).
            std::vector<T, Allocator> empty;
            out.swap(empty);
        } else {
            // Read into a reused buffer, then moved over at the exact size.
            const auto lease = r.scratch_lists().borrow<T>();
            std::vector<T>& elements = lease.list();
            bool first = true;
            bool complete = true;
            while (r.next_element(first) > 0) {
                elements.emplace_back();
                if (!read_value(r, elements.back())) {
                    complete = false;
                    break;
                }
            }
            if (complete && !r.failed()) {
                if constexpr (std::is_same_v<Allocator, KeyAllocator<T>>) {
                    // Key lists go to the read's arena; swapped in, so the
                    // arena's count is touched once per list.
                    std::vector<T, Allocator> stored(Allocator(elements.empty() ? nullptr : r.key_arena()));
                    stored.assign(std::make_move_iterator(elements.begin()), std::make_move_iterator(elements.end()));
                    out.swap(stored);
                } else {
                    out.clear();
                    out.reserve(elements.size());
                    out.insert(out.end(), std::make_move_iterator(elements.begin()),
                               std::make_move_iterator(elements.end()));
                }
            }
        }
        r.end_array();
        r.leave();
        r.place_here();
        return !r.failed();
    }
};

std::string array_length_text(std::size_t n);

template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
    static bool read(Reader& r, std::array<T, N>& out) {
        const int c = r.peek_ws();
        if (c != '[') {
            return c < 0 ? r.fail_peek("EOF while parsing a value") : fail_invalid_type(r, array_length_text(N));
        }
        if (!r.enter()) return false;
        bool first = true;
        for (std::size_t i = 0; i < N; ++i) {
            const int e = r.next_element(first);
            if (e < 0) break;
            if (e == 0) {
                r.fail_unplaced("invalid length " + std::to_string(i) + ", expected " + array_length_text(N));
                break;
            }
            if (!read_value(r, out[i])) break;
        }
        r.end_array();
        r.leave();
        r.place_here();
        return !r.failed();
    }
};

// ---------------------------------------------------------------------------
// Records

enum class Presence : std::uint8_t {
    Required,   // must be present in both forms
    Defaulted,  // may be missing in both forms; keeps the record's default
    Optional,   // optional<T> without default: may be missing from an object
};

template <class Owner, class T>
struct Field {
    std::string_view key;
    T Owner::*member;
    Presence presence;
};

template <class Owner, class T>
constexpr Field<Owner, T> required(std::string_view key, T Owner::*member) {
    return {key, member, Presence::Required};
}
template <class Owner, class T>
constexpr Field<Owner, T> defaulted(std::string_view key, T Owner::*member) {
    return {key, member, Presence::Defaulted};
}
template <class Owner, class T>
constexpr Field<Owner, std::optional<T>> optional(std::string_view key, std::optional<T> Owner::*member) {
    return {key, member, Presence::Optional};
}

template <class T>
struct RecordInfo;  // name, fields

template <class T, class = void>
struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::void_t<decltype(RecordInfo<T>::fields)>> : std::true_type {};

std::string record_type_text(std::string_view name);
std::string record_length_text(std::string_view name, std::size_t fields);

namespace detail {

template <class T, std::size_t... I>
std::size_t find_field(std::string_view key, std::index_sequence<I...>) {
    constexpr auto& fields = RecordInfo<T>::fields;
    std::size_t found = sizeof...(I);
    static_cast<void>(((key == std::get<I>(fields).key ? (found = I, true) : false) || ...));
    return found;
}

template <class T, std::size_t... I>
bool read_field(Reader& r, T& out, std::size_t index, std::index_sequence<I...>) {
    constexpr auto& fields = RecordInfo<T>::fields;
    bool ok = false;
    static_cast<void>(((index == I ? (ok = read_value(r, out.*(std::get<I>(fields).member)), true) : false) || ...));
    return ok;
}

template <class T>
constexpr std::size_t field_count = std::tuple_size_v<std::remove_cvref_t<decltype(RecordInfo<T>::fields)>>;

template <class T>
constexpr Presence presence_of(std::size_t index) {
    Presence p = Presence::Required;
    std::apply([&](const auto&... f) {
        std::size_t i = 0;
        ((i++ == index ? (p = f.presence, 0) : 0), ...);
    }, RecordInfo<T>::fields);
    return p;
}

template <class T>
std::string_view key_of(std::size_t index) {
    std::string_view key;
    std::apply([&](const auto&... f) {
        std::size_t i = 0;
        ((i++ == index ? (key = f.key, 0) : 0), ...);
    }, RecordInfo<T>::fields);
    return key;
}

template <class T>
struct Presences {
    static constexpr std::array<Presence, field_count<T>> value = [] {
        std::array<Presence, field_count<T>> a{};
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = presence_of<T>(i);
        return a;
    }();
};

// The keys in declaration order. They are matched raw against the text
// (Reader::take_plain_string), so none may hold a byte that a string must
// escape.
template <class T>
struct Keys {
    static constexpr std::array<std::string_view, field_count<T>> value = [] {
        std::array<std::string_view, field_count<T>> a{};
        std::apply([&](const auto&... f) {
            std::size_t i = 0;
            ((a[i++] = f.key), ...);
        }, RecordInfo<T>::fields);
        return a;
    }();
    static constexpr bool plain = [] {
        for (std::string_view key : value) {
            for (char c : key) {
                if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) return false;
            }
        }
        return true;
    }();
    static_assert(plain, "a record key holds a byte that must be escaped");
};

// How the in-order start of an object ended.
enum class Prefix : std::uint8_t {
    Complete,    // every field read in order; the object goes on as usual
    OtherKey,    // a key's opening quote was consumed and it is not the next field
    Stopped,     // the closing brace was reached, or an error
};

// The bytes that most often lead field I of an in-order object, as written
// with ", " and ": " (`"key": ` for the first field, `, "key": ` after it)
// or compactly (`"key":`, `,"key":`).
template <class T, std::size_t I, bool spaced>
struct FieldLead {
    static constexpr std::string_view key = std::get<I>(RecordInfo<T>::fields).key;
    static constexpr std::size_t size = key.size() + 3 + (I == 0 ? 0 : 1) + (spaced ? (I == 0 ? 1 : 2) : 0);
    static constexpr std::array<char, size> text = [] {
        std::array<char, size> a{};
        std::size_t i = 0;
        if (I != 0) a[i++] = ',';
        if (I != 0 && spaced) a[i++] = ' ';
        a[i++] = '"';
        for (const char c : key) a[i++] = c;
        a[i++] = '"';
        a[i++] = ':';
        if (spaced) a[i++] = ' ';
        return a;
    }();
};

// One field of the in-order start: the key of field I, straight on the text.
template <class T, std::size_t I, std::size_t N>
[[gnu::always_inline]] inline bool in_order_field(Reader& r, T& out, bool& first, std::array<bool, N>& seen,
                                                  std::size_t& next, Prefix& ended) {
    constexpr auto& field = std::get<I>(RecordInfo<T>::fields);
    // The common leads first: the general steps below would read them alike
    // (a separator, the key, the colon; the value reader skips the space).
    // Each is a whole literal, so that the read index moves by a constant
    // and the next reads need not wait for the compare.
    using Spaced = FieldLead<T, I, true>;
    using Compact = FieldLead<T, I, false>;
    if (r.take_literal<Spaced::size>(Spaced::text.data()) || r.take_literal<Compact::size>(Compact::text.data())) {
        first = false;
    } else {
        if (r.next_key(first) <= 0) {
            ended = Prefix::Stopped;
            return false;
        }
        r.bump();
        if (!r.take_plain_key<field.key.size()>(field.key.data())) {
            ended = Prefix::OtherKey;
            return false;
        }
        if (!r.object_colon()) {
            ended = Prefix::Stopped;
            return false;
        }
    }
    seen[I] = true;
    next = I + 1;
    if (!read_value(r, out.*(field.member))) {
        ended = Prefix::Stopped;
        return false;
    }
    return true;
}

template <class T>
bool read_object(Reader& r, T& out) {
    constexpr std::size_t n = field_count<T>;
    constexpr auto seq = std::make_index_sequence<n>{};
    std::array<bool, n> seen{};
    bool first = true;
    // Files are mostly written in field order: the fields are first read in
    // order, each key compared straight on the text, as long as the keys
    // follow that order; then the key after field i is still tried as field
    // i + 1 before the general lookup.
    std::size_t next = 0;
    Prefix ended = Prefix::Complete;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        static_cast<void>((in_order_field<T, I>(r, out, first, seen, next, ended) && ...));
    }(seq);
    // Every field read in order and the object closes: nothing is missing,
    // and the steps below would find the brace alike.
    if (ended == Prefix::Complete && r.take_byte('}')) return true;
    bool quote_taken = ended == Prefix::OtherKey;
    for (; ended != Prefix::Stopped;) {
        if (!quote_taken) {
            if (r.next_key(first) <= 0) break;
            r.bump();
        }
        quote_taken = false;
        std::string_view key;
        std::size_t index = n;
        if (next < n && r.take_plain_string(Keys<T>::value[next])) {
            index = next;
            key = Keys<T>::value[next];
        } else {
            if (!r.string_body(key)) break;
            index = find_field<T>(key, seq);
        }
        if (index == n) {
            if (!r.object_colon() || !r.skip_value()) break;
            continue;
        }
        if (seen[index]) {
            r.fail_unplaced("duplicate field `" + std::string(key) + "`");
            break;
        }
        seen[index] = true;
        next = index + 1;
        if (!r.object_colon() || !read_field(r, out, index, seq)) break;
    }
    if (!r.failed()) {
        for (std::size_t i = 0; i < n; ++i) {
            if (!seen[i] && Presences<T>::value[i] == Presence::Required) {
                r.fail_unplaced("missing field `" + std::string(key_of<T>(i)) + "`");
                break;
            }
        }
    }
    r.end_object();
    return !r.failed();
}

// Element I of the array form; false ends the record.
template <class T, std::size_t I>
[[gnu::always_inline]] inline bool array_field(Reader& r, T& out, bool& first, bool& closed) {
    constexpr auto& field = std::get<I>(RecordInfo<T>::fields);
    if (!closed) {
        const int e = r.next_element(first);
        if (e < 0) return false;
        closed = e == 0;
    }
    if (closed) {
        if (field.presence == Presence::Defaulted) return true;
        r.fail_unplaced("invalid length " + std::to_string(I) + ", expected " +
                        record_length_text(RecordInfo<T>::name, field_count<T>));
        return false;
    }
    return read_value(r, out.*(field.member));
}

template <class T>
bool read_array(Reader& r, T& out) {
    bool first = true;
    bool closed = false;
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        static_cast<void>((array_field<T, I>(r, out, first, closed) && ...));
    }(std::make_index_sequence<field_count<T>>{});
    r.end_array();
    return !r.failed();
}

}  // namespace detail

// Reads record T in either form into `out`, which must hold the defaults.
template <class T>
bool read_record(Reader& r, T& out, std::string_view type_name) {
    const int c = r.peek_ws();
    if (c != '{' && c != '[') {
        return c < 0 ? r.fail_peek("EOF while parsing a value") : fail_invalid_type(r, record_type_text(type_name));
    }
    if (!r.enter()) return false;
    if (c == '{') {
        detail::read_object(r, out);
    } else {
        detail::read_array(r, out);
    }
    r.leave();
    r.place_here();
    return !r.failed();
}

template <class T>
struct Codec<T, std::enable_if_t<IsRecord<T>::value>> {
    static bool read(Reader& r, T& out) { return read_record(r, out, RecordInfo<T>::name); }
};

// ---------------------------------------------------------------------------
// Unit enumerations and externally tagged unions

// What a variant given as a bare string is: a unit variant reads; a variant
// with content fails with "invalid type: unit variant, expected {}".
enum class BareVariant : std::uint8_t { Unit, Newtype, Struct };

// Reads the variant spelling of a union or enumeration and its content.
// `on_bare(index)` handles a bare string and returns its kind; `on_content
// (index)` reads the content after the colon of the object form.
template <class OnBare, class OnContent>
bool read_tagged(Reader& r, const std::string_view* spellings, std::size_t count, OnBare&& on_bare,
                 OnContent&& on_content);

namespace detail {
bool read_spelling(Reader& r, const std::string_view* spellings, std::size_t count, std::size_t& index);
bool tagged_key(Reader& r);
bool tagged_close(Reader& r);
bool read_unit(Reader& r);
bool fail_bare(Reader& r, BareVariant kind);
}  // namespace detail

template <class OnBare, class OnContent>
bool read_tagged(Reader& r, const std::string_view* spellings, std::size_t count, OnBare&& on_bare,
                 OnContent&& on_content) {
    const int c = r.peek_ws();
    std::size_t index = 0;
    if (c == '"') {
        if (!detail::read_spelling(r, spellings, count, index)) return false;
        const BareVariant kind = on_bare(index);
        return kind == BareVariant::Unit || detail::fail_bare(r, kind);
    }
    if (c != '{') return r.fail_peek(c < 0 ? "EOF while parsing a value" : "expected value");
    if (!r.enter()) return false;
    const bool ok = detail::tagged_key(r) && detail::read_spelling(r, spellings, count, index) &&
                    r.object_colon() && on_content(index);
    r.leave();
    return ok && detail::tagged_close(r);
}

template <class E>
struct EnumInfo;  // spellings

template <class E, class = void>
struct IsEnum : std::false_type {};
template <class E>
struct IsEnum<E, std::void_t<decltype(EnumInfo<E>::spellings)>> : std::true_type {};

template <class E>
struct Codec<E, std::enable_if_t<IsEnum<E>::value>> {
    static bool read(Reader& r, E& out) {
        constexpr auto& sp = EnumInfo<E>::spellings;
        std::size_t chosen = 0;
        const auto pick = [&](std::size_t i) {
            chosen = i;
            return BareVariant::Unit;
        };
        const bool ok = read_tagged(r, sp.data(), sp.size(), pick,
                                    [&](std::size_t i) { return pick(i), detail::read_unit(r); });
        if (ok) out = static_cast<E>(chosen);
        return ok;
    }
};

// A union U specialises UnionInfo<U> with:
//   static constexpr std::array<std::string_view, K> spellings;
//   static BareVariant bare(std::size_t index, U& out);   // bare string form
//   static bool content(Reader& r, std::size_t index, U& out);  // object form
template <class U>
struct UnionInfo;

template <class U, class = void>
struct IsUnion : std::false_type {};
template <class U>
struct IsUnion<U, std::void_t<decltype(UnionInfo<U>::spellings)>> : std::true_type {};

// What a union's fast reading did: nothing but skip whitespace (the general
// reading then follows), or read the value, or fail as the general reading
// would.
enum class FastRead : std::uint8_t { NotTaken, Read, Failed };

// A union may also give
//   static FastRead fast(Reader& r, U& out);
// which reads its commonest written forms.
template <class U>
struct Codec<U, std::enable_if_t<IsUnion<U>::value>> {
    static bool read(Reader& r, U& out) {
        if constexpr (requires { UnionInfo<U>::fast(r, out); }) {
            const FastRead fast = UnionInfo<U>::fast(r, out);
            if (fast != FastRead::NotTaken) return fast == FastRead::Read;
        }
        constexpr auto& sp = UnionInfo<U>::spellings;
        return read_tagged(
            r, sp.data(), sp.size(), [&](std::size_t i) { return UnionInfo<U>::bare(i, out); },
            [&](std::size_t i) { return UnionInfo<U>::content(r, i, out); });
    }
};

// Reads the unit value `null` of a content-less variant in object form.
inline bool read_unit_content(Reader& r) { return detail::read_unit(r); }

// ---------------------------------------------------------------------------
// A whole text: one value of T, then only whitespace. `general_only` turns
// the reader's fast paths off (for the tests that compare the two).
template <class T>
bool read_text(std::string_view text, T& out, Error& error, bool general_only = false) {
    Reader r(text);
    if (general_only) r.use_general_paths_only();
    if (read_value(r, out) && r.finish()) return true;
    r.place_here();  // a bare union variant at the top level has no enclosing step
    error = r.error();
    return false;
}

}  // namespace kelmo::json
