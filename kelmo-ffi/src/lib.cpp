// The exported functions of the C interface.
#include "kelmo_ffi.h"

#include "boundary.hpp"

extern "C" {

KELMO_API const char* kelmo_last_error(void) {
    return kelmo_ffi::guard(nullptr, [] { return kelmo_ffi::last_error(); });
}

}  // extern "C"
