// Checks docs/messages.md against the message texts in the library's
// sources (kelmo-core/src and kelmo-ffi/src, outside comments):
//   - every string literal holding a CJK character (except the names of the
//     demonstration skeleton in kfx/demo.cpp, whose only message is its
//     printf format);
//   - the readers' English texts: every literal holding a letter and a space
//     in the JSON reader (json/reader.*, json/frame.*, json/records.hpp),
//     the command reader (command_request.cpp, command_value.cpp,
//     command_fields.hpp) and the metadata writer (kfx/meta.cpp), except
//     static_assert texts and the reader's literal matches (take_literal),
//     and the zlib status names of kfx/kfx.cpp (the literals passed to
//     status()).
// A literal is cut at printf conversions and control characters; each piece
// that holds such text must appear inside one message of the document (the
// first cell, in backquotes, of a table row), where formatted values stand
// as <placeholders>. The other way round, every run of CJK characters in the
// document's messages must still occur in some literal.
//
//   kelmo_message_check SOURCE_DIR docs/messages.md
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "doc_tool.hpp"

namespace {

namespace fs = std::filesystem;

struct Literal {
    std::string file;  // relative to the source directory
    std::size_t line = 0;
    std::string text;  // decoded
    std::string call;  // the call it is the first argument of, if any
};

// The literals of one C++ source, comments, character literals and
// #include lines skipped, escapes decoded.
std::vector<Literal> literals_of(const std::string& file, std::string_view s) {
    std::vector<Literal> out;
    std::size_t line = 1;
    std::size_t i = 0;
    bool line_start = true;
    // The name of the call whose first argument starts at `at`: "status" in
    // status("Failed"), "take_literal" in take_literal<6>("...").
    const auto call_before = [&](std::size_t at) {
        std::size_t j = at;
        while (j > 0 && s[j - 1] == ' ') --j;
        // A static_assert's text is no message, wherever it stands in the call.
        const std::size_t line_begin = s.rfind('\n', at) == std::string_view::npos ? 0 : s.rfind('\n', at);
        if (s.substr(line_begin, at - line_begin).find("static_assert(") != std::string_view::npos) {
            return std::string_view("static_assert");
        }
        if (j == 0 || s[j - 1] != '(') return std::string_view();
        --j;
        if (j > 0 && s[j - 1] == '>') {
            while (j > 0 && s[j - 1] != '<') --j;
            if (j > 0) --j;
        }
        const std::size_t end = j;
        while (j > 0 && (std::isalnum(static_cast<unsigned char>(s[j - 1])) || s[j - 1] == '_')) --j;
        return s.substr(j, end - j);
    };
    while (i < s.size()) {
        const char c = s[i];
        if (c == '\n') {
            ++line;
            ++i;
            line_start = true;
            continue;
        }
        if (line_start && c == '#') {
            while (i < s.size() && s[i] != '\n') ++i;
            continue;
        }
        if (c != ' ' && c != '\t') line_start = false;
        if (s.substr(i, 2) == "//") {
            while (i < s.size() && s[i] != '\n') ++i;
            continue;
        }
        if (s.substr(i, 2) == "/*") {
            const std::size_t end = s.find("*/", i + 2);
            const std::size_t stop = end == std::string_view::npos ? s.size() : end + 2;
            line += static_cast<std::size_t>(std::count(s.begin() + static_cast<std::ptrdiff_t>(i),
                                                        s.begin() + static_cast<std::ptrdiff_t>(stop), '\n'));
            i = stop;
            continue;
        }
        if (c == '\'') {
            // A character literal; a digit separator (1'000) has a digit before it.
            if (i > 0 && std::isalnum(static_cast<unsigned char>(s[i - 1]))) {
                ++i;
                continue;
            }
            ++i;
            while (i < s.size() && s[i] != '\'') i += s[i] == '\\' ? 2 : 1;
            ++i;
            continue;
        }
        if (c == 'R' && s.substr(i, 2) == "R\"") {
            const std::size_t open = s.find('(', i + 2);
            const std::string close = ")" + std::string(s.substr(i + 2, open - i - 2)) + "\"";
            const std::size_t end = s.find(close, open);
            Literal lit{file, line, std::string(s.substr(open + 1, end - open - 1)), std::string(call_before(i))};
            line += static_cast<std::size_t>(std::count(lit.text.begin(), lit.text.end(), '\n'));
            out.push_back(std::move(lit));
            i = end + close.size();
            continue;
        }
        if (c == '"') {
            Literal lit{file, line, {}, std::string(call_before(i))};
            ++i;
            while (i < s.size() && s[i] != '"') {
                if (s[i] == '\\' && i + 1 < s.size()) {
                    const char e = s[i + 1];
                    switch (e) {
                        case 'n': lit.text += '\n'; break;
                        case 't': lit.text += '\t'; break;
                        case 'r': lit.text += '\r'; break;
                        case '0': lit.text += '\0'; break;
                        default: lit.text += e; break;
                    }
                    i += 2;
                    continue;
                }
                lit.text += s[i++];
            }
            ++i;
            out.push_back(std::move(lit));
            continue;
        }
        ++i;
    }
    return out;
}

// The code point of the UTF-8 sequence at s[i], advancing i; bad bytes count
// as themselves.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (i + static_cast<std::size_t>(n) > s.size()) return s[i++];
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]) & 0x3F);
    i += static_cast<std::size_t>(n);
    return cp;
}

bool cjk(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

bool has_cjk(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        if (cjk(next_code_point(s, i))) return true;
    }
    return false;
}

bool english(std::string_view s) {
    const bool letter = std::any_of(s.begin(), s.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
    return letter && s.find(' ') != std::string_view::npos;
}

// The pieces of a literal between printf conversions and control characters.
std::vector<std::string> pieces(std::string_view s) {
    std::vector<std::string> out(1);
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x20) {
            out.emplace_back();
        } else if (c == '%' && i + 1 < s.size()) {
            std::size_t j = i + 1;
            while (j < s.size() && std::string_view("0123456789.-+ lhzj").find(s[j]) != std::string_view::npos) ++j;
            if (j < s.size() && std::string_view("sdiuxXfgec").find(s[j]) != std::string_view::npos) {
                out.emplace_back();
                i = j;
            } else {
                out.back() += s[i];
            }
        } else {
            out.back() += s[i];
        }
    }
    return out;
}

// The messages of the document: the first cell of each table row, a code
// span (its backquote run opens and closes it, one space inside each end is
// dropped).
std::vector<std::string> document_messages(std::string_view doc) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < doc.size()) {
        std::size_t end = doc.find('\n', at);
        if (end == std::string_view::npos) end = doc.size();
        const std::string_view line = doc.substr(at, end - at);
        at = end + 1;
        if (line.substr(0, 2) != "| " || line.size() < 3 || line[2] != '`') continue;
        std::size_t n = 0;
        while (2 + n < line.size() && line[2 + n] == '`') ++n;
        const std::string fence(n, '`');
        std::size_t close = 2 + n;
        for (;;) {
            close = line.find(fence, close);
            if (close == std::string_view::npos) break;
            std::size_t run = close;
            while (run < line.size() && line[run] == '`') ++run;
            if (run - close == n) break;
            close = run;
        }
        if (close == std::string_view::npos) continue;
        std::string text(line.substr(2 + n, close - 2 - n));
        if (text.size() >= 2 && text.front() == ' ' && text.back() == ' ') text = text.substr(1, text.size() - 2);
        out.push_back(text);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: " << argv[0] << " SOURCE_DIR MESSAGES.md\n";
        return 2;
    }
    const fs::path root = argv[1];
    const std::optional<std::string> doc = kelmo_tools::read_file(argv[2]);
    if (!doc) {
        std::cerr << argv[2] << " is missing\n";
        return 1;
    }
    const std::set<std::string> english_files = {
        "kelmo-core/src/json/reader.hpp",    "kelmo-core/src/json/reader.cpp",  "kelmo-core/src/json/frame.hpp",
        "kelmo-core/src/json/frame.cpp",     "kelmo-core/src/json/records.hpp", "kelmo-core/src/kfx/meta.cpp",
        "kelmo-ffi/src/command_request.cpp", "kelmo-ffi/src/command_value.cpp", "kelmo-ffi/src/command_fields.hpp",
    };

    std::vector<Literal> messages;
    std::vector<std::string> all_cjk;  // every CJK literal, for the other direction
    std::vector<fs::path> files;
    for (const char* dir : {"kelmo-core/src", "kelmo-ffi/src"}) {
        for (const auto& entry : fs::recursive_directory_iterator(root / dir)) {
            const std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() && (ext == ".cpp" || ext == ".hpp")) files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& path : files) {
        const std::string name = fs::relative(path, root).generic_string();
        const std::optional<std::string> source = kelmo_tools::read_file(path.string());
        if (!source) continue;
        for (Literal& lit : literals_of(name, *source)) {
            if (has_cjk(lit.text)) {
                all_cjk.push_back(lit.text);
                // The demonstration skeleton's names are data, not messages.
                if (name == "kelmo-core/src/kfx/demo.cpp" && lit.text.find('%') == std::string::npos) continue;
                messages.push_back(std::move(lit));
            } else if (english_files.contains(name) && english(lit.text) && lit.call != "static_assert" &&
                       lit.call != "take_literal") {
                messages.push_back(std::move(lit));
            } else if (name == "kelmo-core/src/kfx/kfx.cpp" && lit.call == "status") {
                messages.push_back(std::move(lit));
            }
        }
    }

    const std::vector<std::string> entries = document_messages(*doc);
    std::vector<std::string> missing;
    std::set<std::string> reported;
    for (const Literal& lit : messages) {
        for (const std::string& piece : pieces(lit.text)) {
            if (!(has_cjk(piece) || english(piece) || (lit.call == "status" && !piece.empty()))) continue;
            const bool found = std::any_of(entries.begin(), entries.end(),
                                           [&](const std::string& e) { return e.find(piece) != std::string::npos; });
            if (!found && reported.insert(piece).second) {
                missing.push_back("  \"" + piece + "\"   (" + lit.file + ":" + std::to_string(lit.line) + ")");
            }
        }
    }

    // Every CJK run of a documented message must still be in the sources.
    std::vector<std::string> stale;
    for (const std::string& e : entries) {
        std::string run;
        const auto finish_run = [&] {
            if (run.empty()) return;
            const bool found = std::any_of(all_cjk.begin(), all_cjk.end(),
                                           [&](const std::string& l) { return l.find(run) != std::string::npos; });
            if (!found) stale.push_back("  \"" + e + "\"   (\"" + run + "\" is in no source)");
            run.clear();
        };
        for (std::size_t i = 0; i < e.size();) {
            const std::size_t start = i;
            if (cjk(next_code_point(e, i))) {
                run += e.substr(start, i - start);
            } else {
                finish_run();
            }
        }
        finish_run();
    }

    if (missing.empty() && stale.empty()) {
        std::cout << argv[2] << " lists every message text of the sources (" << messages.size() << " literals)\n";
        return 0;
    }
    if (!missing.empty()) {
        std::cerr << argv[2] << " lacks these message texts (add each, with an English gloss, to the table of the "
                     "part of the library it comes from; formatted values as <placeholders>):\n";
        for (const std::string& m : missing) std::cerr << m << "\n";
    }
    if (!stale.empty()) {
        std::cerr << argv[2] << " lists messages that no source gives any more:\n";
        for (const std::string& s : stale) std::cerr << s << "\n";
    }
    return 1;
}
