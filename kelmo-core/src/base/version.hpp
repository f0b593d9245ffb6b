// Version texts of the library and of the zlib it was built with.
#pragma once

namespace kelmo {

// The library version, "major.minor.patch".
const char* version();

// The version of the linked zlib (its zlibVersion()). Not named
// zlib_version: zlib.h defines that as a macro.
const char* zlib_library_version();

}  // namespace kelmo
