// Writes the table of characters that found texts show as \u{...}
// (kelmo-core/src/base/unicode_escape_table.hpp) from the Unicode Character
// Database as Debian's unicode-data package installs it: UnicodeData.txt for
// the general categories, DerivedCoreProperties.txt for Grapheme_Extend. The
// set is every Grapheme_Extend character and every character of the general
// categories Cc, Cf, Cs, Co, Cn (code points UnicodeData.txt does not list),
// Zl, Zp, and Zs except U+0020.
//
//   kelmo_unicode_table [--data DIR]              prints the table
//   kelmo_unicode_table [--data DIR] --check F    fails unless file F holds it
//   kelmo_unicode_table [--data DIR] --write F    writes it to F
//
// DIR defaults to /usr/share/unicode. Without the data files the program
// exits with 77, which the test reports as skipped.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::uint32_t kCodeSpace = 0x110000;
constexpr int kPlanes = 17;
constexpr int kMissingData = 77;

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string_view> split(std::string_view line, char separator) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= line.size(); ++i) {
        if (i == line.size() || line[i] == separator) {
            parts.push_back(line.substr(start, i - start));
            start = i + 1;
        }
    }
    return parts;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

bool parse_code(std::string_view hex, std::uint32_t& out) {
    if (hex.empty() || hex.size() > 6) return false;
    std::uint32_t value = 0;
    for (const char c : hex) {
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (digit < 0) return false;
        value = value * 16 + static_cast<std::uint32_t>(digit);
    }
    if (value >= kCodeSpace) return false;
    out = value;
    return true;
}

template <class Visit>
void for_each_line(std::string_view text, Visit visit) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        visit(text.substr(start, end - start));
        start = end + 1;
    }
}

struct Failure {
    std::string text;
};

// The escaped set, one flag per code point. A listed code point takes its
// category; a "<..., First>" line and the "<..., Last>" line after it give
// their category to the whole range between them; unlisted ones are Cn.
std::vector<bool> escaped_set(std::string_view unicode_data, std::string_view core_properties) {
    std::vector<bool> listed(kCodeSpace, false);
    std::vector<bool> escaped(kCodeSpace, false);
    const auto category_escapes = [](std::string_view category, std::uint32_t code) {
        if (category == "Zs") return code != 0x20;
        return category == "Cc" || category == "Cf" || category == "Cs" || category == "Co" ||
               category == "Zl" || category == "Zp";
    };
    bool in_range = false;  // after a First line
    std::uint32_t range_first = 0;
    for_each_line(unicode_data, [&](std::string_view line) {
        if (trim(line).empty()) return;
        const auto fields = split(line, ';');
        std::uint32_t code = 0;
        if (fields.size() < 3 || !parse_code(fields[0], code)) throw Failure{"UnicodeData.txt: bad line " + std::string(line)};
        const std::string_view name = fields[1];
        std::uint32_t first = code;
        if (name.ends_with(", First>")) {
            if (in_range) throw Failure{"UnicodeData.txt: no Last line after a First line"};
            in_range = true;
            range_first = code;
            return;
        }
        if (name.ends_with(", Last>")) {
            if (!in_range || range_first > code) throw Failure{"UnicodeData.txt: unpaired " + std::string(line)};
            first = range_first;
            in_range = false;
        } else if (in_range) {
            throw Failure{"UnicodeData.txt: no Last line after a First line"};
        }
        for (std::uint32_t c = first; c <= code; ++c) {
            listed[c] = true;
            escaped[c] = category_escapes(fields[2], c);
        }
    });
    if (in_range) throw Failure{"UnicodeData.txt: ends inside a First/Last range"};
    for (std::uint32_t c = 0; c < kCodeSpace; ++c) {
        if (!listed[c]) escaped[c] = true;  // Cn
    }

    std::size_t extenders = 0;
    for_each_line(core_properties, [&](std::string_view line) {
        line = line.substr(0, line.find('#'));
        const auto fields = split(line, ';');
        if (fields.size() != 2 || trim(fields[1]) != "Grapheme_Extend") return;
        const std::string_view codes = trim(fields[0]);
        const std::size_t dots = codes.find("..");
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        const bool ok = dots == std::string_view::npos
                            ? parse_code(codes, first) && parse_code(codes, last)
                            : parse_code(codes.substr(0, dots), first) && parse_code(codes.substr(dots + 2), last);
        if (!ok || first > last) throw Failure{"DerivedCoreProperties.txt: bad line " + std::string(line)};
        for (std::uint32_t c = first; c <= last; ++c) escaped[c] = true;
        ++extenders;
    });
    if (extenders == 0) throw Failure{"DerivedCoreProperties.txt: no Grapheme_Extend lines"};
    return escaped;
}

// "15.0.0" from the first line, "# DerivedCoreProperties-15.0.0.txt".
std::string unicode_version(std::string_view core_properties) {
    constexpr std::string_view lead = "# DerivedCoreProperties-";
    const std::string_view first_line = core_properties.substr(0, core_properties.find('\n'));
    const std::size_t end = first_line.find(".txt");
    if (!first_line.starts_with(lead) || end == std::string_view::npos) {
        throw Failure{"DerivedCoreProperties.txt: no version on its first line"};
    }
    return std::string(first_line.substr(lead.size(), end - lead.size()));
}

std::string hex4(std::uint32_t value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(value));
    return buf;
}

std::string table_text(const std::vector<bool>& escaped, const std::string& version) {
    // Per plane, the low 16 bits of each code point where membership flips
    // (a flip at the plane's end is left out: nothing of the plane lies past it).
    std::vector<std::uint32_t> bounds;
    std::vector<std::pair<std::size_t, std::size_t>> planes;
    std::size_t ranges = 0;
    for (int plane = 0; plane < kPlanes; ++plane) {
        const std::size_t first = bounds.size();
        const std::uint32_t base = static_cast<std::uint32_t>(plane) << 16;
        bool inside = false;
        for (std::uint32_t low = 0; low <= 0xFFFF; ++low) {
            if (escaped[base + low] != inside) {
                inside = !inside;
                bounds.push_back(low);
                if (inside) ++ranges;
            }
        }
        planes.emplace_back(first, bounds.size() - first);
    }

    std::string out;
    out += "// Generated by tools/unicode_escape_table.cpp from Unicode " + version +
           " (UnicodeData.txt and\n"
           "// DerivedCoreProperties.txt); do not edit. Rewrite it with\n"
           "// `cmake --build <build dir> --target unicode_escape_table`.\n"
           "//\n"
           "// The characters that found texts show as \\u{...}: Grapheme_Extend, and the\n"
           "// general categories Cc, Cf, Cs, Co, Cn, Zl, Zp, and Zs except U+0020 (" +
           std::to_string(ranges) +
           " ranges).\n"
           "// For each plane, kBounds holds the low 16 bits of the code points at which\n"
           "// membership changes, ascending, starting outside the set: a code point is\n"
           "// in the set when an odd number of its plane's bounds are at or below it.\n"
           "#pragma once\n"
           "\n"
           "#include <cstdint>\n"
           "\n"
           "namespace kelmo::unicode_escape_table {\n"
           "\n"
           "inline constexpr char kUnicodeVersion[] = \"" +
           version +
           "\";\n"
           "\n"
           "struct PlaneBounds {\n"
           "    std::uint16_t first;  // index into kBounds\n"
           "    std::uint16_t count;\n"
           "};\n"
           "\n"
           "inline constexpr PlaneBounds kPlanes[" +
           std::to_string(kPlanes) + "] = {\n";
    for (int plane = 0; plane < kPlanes; ++plane) {
        out += "    {" + std::to_string(planes[plane].first) + ", " + std::to_string(planes[plane].second) + "},  // plane " +
               std::to_string(plane) + "\n";
    }
    out += "};\n\ninline constexpr std::uint16_t kBounds[" + std::to_string(bounds.size()) + "] = {\n";
    for (std::size_t i = 0; i < bounds.size(); i += 10) {
        out += "   ";
        for (std::size_t k = i; k < bounds.size() && k < i + 10; ++k) out += " " + hex4(bounds[k]) + ",";
        out += "\n";
    }
    out += "};\n\n}  // namespace kelmo::unicode_escape_table\n";
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string data_dir = "/usr/share/unicode";
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() >= 2 && args[0] == "--data") {
        data_dir = std::string(args[1]);
        args.erase(args.begin(), args.begin() + 2);
    }
    const std::string_view mode = args.size() == 2 ? args[0] : "";
    if (!args.empty() && mode != "--check" && mode != "--write") {
        std::cerr << "usage: " << argv[0] << " [--data DIR] [--check FILE | --write FILE]\n";
        return 2;
    }

    const std::optional<std::string> unicode_data = read_file(data_dir + "/UnicodeData.txt");
    const std::optional<std::string> core_properties = read_file(data_dir + "/DerivedCoreProperties.txt");
    if (!unicode_data || !core_properties) {
        std::cerr << "no UnicodeData.txt and DerivedCoreProperties.txt in " << data_dir
                  << " (Debian package unicode-data): not checked\n";
        return kMissingData;
    }
    std::string text;
    try {
        text = table_text(escaped_set(*unicode_data, *core_properties), unicode_version(*core_properties));
    } catch (const Failure& failure) {
        std::cerr << data_dir << "/" << failure.text << "\n";
        return 1;
    }

    if (mode.empty()) {
        std::cout << text;
        return 0;
    }
    const std::string path(args[1]);
    if (mode == "--check") {
        const std::optional<std::string> current = read_file(path);
        if (current && *current == text) {
            std::cout << path << " matches the Unicode data in " << data_dir << "\n";
            return 0;
        }
        std::cerr << path << (current ? " differs from" : " is missing;") << " the Unicode data in " << data_dir
                  << ": rewrite it with `cmake --build <build dir> --target unicode_escape_table`\n";
        return 1;
    }
    std::ofstream out(path, std::ios::binary);
    out << text;
    return out.good() ? 0 : 1;
}
