// The sample skeleton's JSON text, read from the repository's samples.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace kelmo::bench {

inline std::string sample_text() {
    // The build gives the source tree's path: __FILE__ may be relative
    // (ccache rewrites it), which would tie the benchmark to one directory.
    std::ifstream in(std::string(KELMO_SOURCE_DIR) + "/samples/hero.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace kelmo::bench
