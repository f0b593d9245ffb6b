// What the generators of the documents in docs/ share: the three ways of
// running one (print, check, write) and reading a file whole.
//
//   TOOL              prints the document
//   TOOL --check F    fails unless file F holds the document
//   TOOL --write F    writes the document to F
#pragma once

#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace kelmo_tools {

// The anchor a Markdown heading gets: its text in lower case (the headings
// of the generated documents are single words).
inline std::string anchor(std::string_view heading) {
    std::string a;
    for (const char c : heading) a.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    return a;
}

inline std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// `what` names the sources of the document in the drift message, `target`
// the build target that rewrites it.
inline int run_doc_tool(int argc, char** argv, const std::string& text, std::string_view what,
                        std::string_view target) {
    const std::string_view mode = argc == 3 ? argv[1] : "";
    if (argc == 1) {
        std::cout << text;
        return 0;
    }
    if (mode == "--check") {
        const std::optional<std::string> current = read_file(argv[2]);
        if (current && *current == text) {
            std::cout << argv[2] << " matches " << what << "\n";
            return 0;
        }
        std::cerr << argv[2] << (current ? " differs from " : " is missing; ") << what
                  << ": regenerate it with `cmake --build <build dir> --target " << target << "`\n";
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

}  // namespace kelmo_tools
