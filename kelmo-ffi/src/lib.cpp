// The exported functions of the C interface that belong to no family: the
// last error. The families have a file each: skeleton_api.cpp,
// instance_api.cpp (lifetime, skins, overrides, playback), render_api.cpp and
// meta_api.cpp.
#include "boundary.hpp"
#include "kelmo_ffi.h"

extern "C" {

KELMO_API const char* kelmo_last_error(void) {
    return kelmo_ffi::guard(nullptr, [] { return kelmo_ffi::last_error(); });
}

}  // extern "C"
