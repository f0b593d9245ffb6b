// Helpers shared by the tests of the C interface.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "kelmo_ffi.h"

namespace kelmo_test {

inline std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The sample character skeleton's JSON text.
inline std::string sample_text() { return read_file(std::string(KELMO_SOURCE_DIR) + "/samples/hero.json"); }

inline KelmoSkeleton* load(const std::string& text) {
    return kelmo_skeleton_load_json(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// The last error, or "<none>".
inline std::string last_error() {
    const char* e = kelmo_last_error();
    return e ? e : "<none>";
}

}  // namespace kelmo_test
