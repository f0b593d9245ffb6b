/*
 * Supplies a fixed library version and the one zlib reports at run time.
 */
#include "base/version.hpp"

#include <zlib.h>

namespace kelmo {

const char* version() { return "0.1.0"; }

const char* zlib_library_version() { return zlibVersion(); }

}  // namespace kelmo
