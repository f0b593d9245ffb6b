// The reference of the skeleton JSON format, generated from the reader's own
// field tables (json/records.hpp): every record reachable from SkeletonData
// with its fields, types, presence and defaults, every enumeration and every
// tagged union, each beside its hand-written note (skeleton_format_notes.hpp).
// The document cannot drift from the reader: a test compares
// docs/skeleton-format.md with this program's output. A record without a
// note, a note for a type the walk does not reach, and a minimal example
// that does not load all fail the generation.
//
//   kelmo_format_doc              prints the document
//   kelmo_format_doc --check F    fails unless file F holds the document
//   kelmo_format_doc --write F    writes the document to F
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <variant>
#include <vector>

#include "doc_tool.hpp"
#include "json/loader.hpp"
#include "json/records.hpp"
#include "json/writer.hpp"
#include "skeleton_format_notes.hpp"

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

std::string link(const std::string& name) { return "[" + name + "](#" + kelmo_tools::anchor(name) + ")"; }

[[noreturn]] void broken(const std::string& why) {
    std::cerr << "kelmo_format_doc: " << why << "\n";
    std::exit(1);
}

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
        namespace notes = kelmo_tools::skeleton_notes;
        std::string out(notes::kIntro);
        out += std::string(notes::kMinimalBefore) + std::string(notes::kMinimalSkeleton) +
               std::string(notes::kMinimalAfter);
        out += "\n## Records\n";
        for (const std::string& s : records_) out += s;
        out += "\n## Enumerations\n";
        for (const std::string& s : enums_) out += s;
        out += "\n## Tagged unions\n";
        for (const std::string& s : unions_) out += s;
        return out;
    }

private:
    // A section's heading and its note; every section has one.
    std::string heading(const std::string& name) {
        for (const kelmo_tools::skeleton_notes::Note& note : kelmo_tools::skeleton_notes::kNotes) {
            if (note.type == name) {
                noted_.insert(name);
                return "\n### " + name + "\n\n" + std::string(note.text) + "\n\n";
            }
        }
        broken("no note for " + name + " in tools/skeleton_format_notes.hpp");
    }

public:
    // Every note must belong to a section of the document.
    void check_notes() const {
        for (const kelmo_tools::skeleton_notes::Note& note : kelmo_tools::skeleton_notes::kNotes) {
            if (!noted_.contains(std::string(note.type))) {
                broken("the note for " + std::string(note.type) + " belongs to no record, enumeration or union");
            }
        }
    }

private:
    template <class T>
    void add_section(const std::string& name) {
        if constexpr (IsRecord<T>::value) {
            const std::size_t slot = records_.size();
            records_.emplace_back();  // reserve the place: fields add sections after it
            records_[slot] = record_section<T>(name, std::make_index_sequence<detail::field_count<T>>{});
        } else if constexpr (IsEnum<T>::value) {
            std::string s = heading(name) + "One of";
            const auto& spellings = EnumInfo<T>::spellings;
            for (std::size_t i = 0; i < spellings.size(); ++i) {
                s += std::string(i == 0 ? " " : ", ") + "`\"" + std::string(spellings[i]) + "\"`";
            }
            enums_.push_back(s + ".\n");
        } else {
            const std::size_t slot = unions_.size();
            unions_.emplace_back();
            std::string s = heading(name) + "| Variant | Content |\n|---|---|\n";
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
        std::string s = heading(name) + "Array form: `[" + array_form + "]`.\n\n" +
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
    std::set<std::string> noted_;
    std::vector<std::string> records_;
    std::vector<std::string> enums_;
    std::vector<std::string> unions_;
};

std::string document_text() {
    Document doc;
    doc.type_text<SkeletonData>();
    doc.check_notes();
    // The document's example must be a skeleton that loads.
    const Result<SkeletonData> minimal = from_json_str(kelmo_tools::skeleton_notes::kMinimalSkeleton);
    if (!minimal) broken("the minimal skeleton does not load: " + minimal.error());
    return doc.text();
}

}  // namespace

int main(int argc, char** argv) {
    return kelmo_tools::run_doc_tool(argc, argv, document_text(), "the reader's field tables", "skeleton_format_doc");
}
