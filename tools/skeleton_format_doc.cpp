// The reference of the skeleton JSON format, generated from the reader's own
// field tables (json/records.hpp): every record reachable from SkeletonData
// with its fields, types, presence and defaults, every enumeration and every
// tagged union. The document cannot drift from the reader: a test compares
// docs/skeleton-format.md with this program's output.
//
//   kelmo_format_doc              prints the document
//   kelmo_format_doc --check F    fails unless file F holds the document
//   kelmo_format_doc --write F    writes the document to F
#include <charconv>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "json/records.hpp"
#include "json/writer.hpp"

namespace {

using namespace kelmo;
using namespace kelmo::json;

// ---------------------------------------------------------------------------
// Type traits of the member types the tables use.

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsVector<KeyList<T>> : std::true_type {};

template <class T>
struct IsArray : std::false_type {};
template <class T, std::size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

// The std::variant a tagged union derives from (its variants in spelling
// order), found by overload resolution on the base class.
template <class... Ts>
std::variant<Ts...> variant_base(const std::variant<Ts...>*);
template <class U>
using VariantBase = decltype(variant_base(static_cast<const U*>(nullptr)));
template <class U, class = void>
struct IsVariantUnion : std::false_type {};
template <class U>
struct IsVariantUnion<U, std::void_t<VariantBase<U>>> : std::true_type {};

// Curve is the one union that is not a std::variant: its unit variants are
// its kinds, and the Bezier variant's content is BezierHandles.
template <class U>
struct StructContent;
template <>
struct StructContent<Curve> {
    using type = BezierHandles;
};

// The unqualified C++ name of T (a record's, enumeration's or union's
// heading), taken from the compiler's signature text of this function.
template <class T>
std::string type_name() {
    std::string_view s = __PRETTY_FUNCTION__;
    const std::size_t start = s.find("T = ") + 4;
    s = s.substr(start, s.find_first_of(";]", start) - start);
    const std::size_t colon = s.rfind("::");
    return std::string(colon == std::string_view::npos ? s : s.substr(colon + 2));
}

std::string anchor(const std::string& name) {
    std::string a;
    for (const char c : name) a.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    return a;
}

std::string link(const std::string& name) { return "[" + name + "](#" + anchor(name) + ")"; }

// ---------------------------------------------------------------------------
// Default values, written as JSON text.

std::string float_text(float f) {
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, f);
    return std::string(buf, result.ptr);
}

template <class T>
std::string value_text(const T& value);

template <class T, std::size_t... I>
std::string record_value_text(const T& value, std::index_sequence<I...>) {
    std::string out = "{";
    const auto& fields = RecordInfo<T>::fields;
    ((out += std::string(I == 0 ? "" : ", ") + "\"" + std::string(std::get<I>(fields).key) +
             "\": " + value_text(value.*(std::get<I>(fields).member))),
     ...);
    return out + "}";
}

template <class T>
std::string value_text(const T& value) {
    if constexpr (std::is_same_v<T, float>) {
        return float_text(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr (std::is_same_v<T, std::string>) {
        std::string out;
        append_string(out, value);
        return out;
    } else if constexpr (std::is_integral_v<T>) {
        return std::to_string(value);
    } else if constexpr (IsOptional<T>::value) {
        return value ? value_text(*value) : "null";
    } else if constexpr (IsVector<T>::value || IsArray<T>::value) {
        std::string out = "[";
        for (std::size_t i = 0; i < value.size(); ++i) out += (i ? ", " : "") + value_text(value[i]);
        return out + "]";
    } else if constexpr (IsRecord<T>::value) {
        return record_value_text(value, std::make_index_sequence<detail::field_count<T>>{});
    } else if constexpr (IsEnum<T>::value) {
        return "\"" + std::string(EnumInfo<T>::spellings[static_cast<std::size_t>(value)]) + "\"";
    } else if constexpr (IsVariantUnion<T>::value) {
        return std::visit(
            [&](const auto& content) {
                return "{\"" + std::string(UnionInfo<T>::spellings[value.index()]) + "\": " + value_text(content) +
                       "}";
            },
            static_cast<const VariantBase<T>&>(value));
    } else {
        static_assert(std::is_same_v<T, Curve>, "a member type the reference does not know");
        const std::string spelling(UnionInfo<Curve>::spellings[static_cast<std::size_t>(value.kind)]);
        if (value.kind != CurveKind::Bezier) return "\"" + spelling + "\"";
        return "{\"" + spelling + "\": " + value_text(BezierHandles{value.cx1, value.cy1, value.cx2, value.cy2}) +
               "}";
    }
}

// ---------------------------------------------------------------------------
// The document: sections in the order the walk from SkeletonData reaches
// their types.

class Document {
public:
    // The type's text in a field table; reaching a record, enumeration or
    // union adds its section.
    template <class T>
    std::string type_text() {
        if constexpr (std::is_same_v<T, float>) {
            return "f32";
        } else if constexpr (std::is_same_v<T, bool>) {
            return "bool";
        } else if constexpr (std::is_same_v<T, std::string>) {
            return "string";
        } else if constexpr (std::is_same_v<T, std::uint8_t>) {
            return "u8";
        } else if constexpr (std::is_same_v<T, std::uint32_t>) {
            return "u32";
        } else if constexpr (std::is_same_v<T, std::int32_t>) {
            return "i32";
        } else if constexpr (std::is_same_v<T, unsigned long> || std::is_same_v<T, unsigned long long>) {
            return "usize";
        } else if constexpr (IsOptional<T>::value) {
            return type_text<typename T::value_type>() + " or null";
        } else if constexpr (IsVector<T>::value) {
            return "array of " + type_text<typename T::value_type>();
        } else if constexpr (IsArray<T>::value) {
            return "array of " + std::to_string(std::tuple_size_v<T>) + " " + type_text<typename T::value_type>();
        } else {
            const std::string name = type_name<T>();
            if (reached_.insert({name, true}).second) add_section<T>(name);
            return link(name);
        }
    }

    std::string text() const {
        std::string out = intro();
        out += "\n## Records\n";
        for (const std::string& s : records_) out += s;
        out += "\n## Enumerations\n";
        for (const std::string& s : enums_) out += s;
        out += "\n## Tagged unions\n";
        for (const std::string& s : unions_) out += s;
        return out;
    }

private:
    static std::string intro() {
        return R"(# The skeleton JSON format

<!-- Generated by tools/skeleton_format_doc.cpp from the reader's field
tables (kelmo-core/src/json/records.hpp); do not edit. Regenerate with
`cmake --build build/release --target skeleton_format_doc`. -->

A skeleton is one JSON value: a [SkeletonData](#skeletondata) record. This
reference lists every record the reader knows, with its fields in order,
their types, whether they may be left out and the value a left-out field
takes; then the enumerations and the tagged unions.

General rules:

- A record is written either as an object (`{"name": "hero", ...}`) or as an
  array of its field values in the order of its table (`["hero", ...]`).
- Object form: fields may come in any order; a field given twice is an
  error; unknown fields are skipped. A *required* field must be present;
  *defaulted* and *optional* fields may be left out and take the default.
- Array form: every field up to the last one given must be present (an
  *optional* field as `null` at least); trailing *defaulted* fields may be
  left out and take the default.
- Types: `f32` is a number read as single precision; `u8`, `u32` and
  `usize` are unsigned integers (at most 255, 4294967295 and
  18446744073709551615); `i32` a signed 32-bit integer; `bool` `true` or
  `false`; `string` UTF-8 text. `X or null` accepts `null` for "none".
  Cross-references are indices into the skeleton's lists, counted from 0.
- An enumeration value is its spelling as a string (`"Normal"`) or an object
  with the spelling as its only key and `null` as value (`{"Normal": null}`).
- A tagged union value is an object with the variant's spelling as its only
  key and the variant's content as value (`{"Region": {...}}`); a variant
  without content may also be written as its bare spelling (`"Linear"`).
- Values nest at most 128 levels deep.
)";
    }

    template <class T>
    void add_section(const std::string& name) {
        if constexpr (IsRecord<T>::value) {
            const std::size_t slot = records_.size();
            records_.emplace_back();  // reserve the place: fields add sections after it
            records_[slot] = record_section<T>(name, std::make_index_sequence<detail::field_count<T>>{});
        } else if constexpr (IsEnum<T>::value) {
            std::string s = "\n### " + name + "\n\nOne of";
            const auto& spellings = EnumInfo<T>::spellings;
            for (std::size_t i = 0; i < spellings.size(); ++i) {
                s += std::string(i == 0 ? " " : ", ") + "`\"" + std::string(spellings[i]) + "\"`";
            }
            enums_.push_back(s + ".\n");
        } else {
            const std::size_t slot = unions_.size();
            unions_.emplace_back();
            std::string s = "\n### " + name + "\n\n| Variant | Content |\n|---|---|\n";
            const auto& spellings = UnionInfo<T>::spellings;
            if constexpr (IsVariantUnion<T>::value) {
                [&]<std::size_t... I>(std::index_sequence<I...>) {
                    ((s += "| `" + std::string(spellings[I]) + "` | " +
                           type_text<std::variant_alternative_t<I, VariantBase<T>>>() + " |\n"),
                     ...);
                }(std::make_index_sequence<std::variant_size_v<VariantBase<T>>>{});
            } else {
                for (std::size_t i = 0; i < spellings.size(); ++i) {
                    T probe{};
                    const bool unit = UnionInfo<T>::bare(i, probe) == BareVariant::Unit;
                    s += "| `" + std::string(spellings[i]) + "` | " +
                         (unit ? std::string("none (`null`)") : type_text<typename StructContent<T>::type>()) +
                         " |\n";
                }
            }
            unions_[slot] = s;
        }
    }

    template <class T, std::size_t... I>
    std::string record_section(const std::string& name, std::index_sequence<I...>) {
        const auto& fields = RecordInfo<T>::fields;
        const T defaults{};
        std::string array_form;
        ((array_form += std::string(I == 0 ? "" : ", ") + std::string(std::get<I>(fields).key)), ...);
        std::string s = "\n### " + name + "\n\nArray form: `[" + array_form + "]`.\n\n" +
                        "| Field | Type | Presence | Default |\n|---|---|---|---|\n";
        ((s += field_row(std::get<I>(fields), defaults)), ...);
        return s;
    }

    template <class Owner, class M>
    std::string field_row(const Field<Owner, M>& field, const Owner& defaults) {
        const std::string type = type_text<M>();
        std::string presence = "required";
        std::string fallback;
        if (field.presence != Presence::Required) {
            presence = field.presence == Presence::Defaulted ? "defaulted" : "optional";
            fallback = value_text(defaults.*(field.member));
            // A record's own defaults are named rather than spelled out.
            using Value = std::remove_cvref_t<decltype(defaults.*(field.member))>;
            if constexpr (IsRecord<Value>::value) {
                if (fallback == value_text(Value{})) fallback = "the defaults of " + link(type_name<Value>());
                else fallback = "`" + fallback + "`";
            } else {
                fallback = "`" + fallback + "`";
            }
        }
        return "| `" + std::string(field.key) + "` | " + type + " | " + presence + " | " + fallback + " |\n";
    }

    std::map<std::string, bool> reached_;
    std::vector<std::string> records_;
    std::vector<std::string> enums_;
    std::vector<std::string> unions_;
};

std::string document_text() {
    Document doc;
    doc.type_text<SkeletonData>();
    return doc.text();
}

std::optional<std::string> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

}  // namespace

int main(int argc, char** argv) {
    const std::string text = document_text();
    const std::string_view mode = argc == 3 ? argv[1] : "";
    if (argc == 1) {
        std::cout << text;
        return 0;
    }
    if (mode == "--check") {
        const std::optional<std::string> current = read_file(argv[2]);
        if (current && *current == text) {
            std::cout << argv[2] << " matches the reader's field tables\n";
            return 0;
        }
        std::cerr << argv[2] << (current ? " differs from" : " is missing;")
                  << " the reader's field tables: regenerate it with "
                     "`cmake --build <build dir> --target skeleton_format_doc`\n";
        return 1;
    }
    if (mode == "--write") {
        std::ofstream out(argv[2], std::ios::binary);
        out << text;
        return out.good() ? 0 : 1;
    }
    std::cerr << "usage: " << argv[0] << " [--check FILE | --write FILE]\n";
    return 2;
}
