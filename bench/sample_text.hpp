// The sample skeleton's JSON text, read from the repository's samples.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace kelmo::bench {

inline std::string sample_text() {
    // bench/sample_text.hpp -> the repository root.
    std::string root = __FILE__;
    for (int i = 0; i < 2; ++i) root = root.substr(0, root.find_last_of('/'));
    std::ifstream in(root + "/samples/hero.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace kelmo::bench
