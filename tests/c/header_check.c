/* The public header compiles as strict C11 and its functions link from C. */
#include <string.h>

#include "kelmo_ffi.h"

/* The version macros are the project's version (passed in by the build). */
_Static_assert(KELMO_VERSION_MAJOR == KELMO_EXPECTED_VERSION_MAJOR, "KELMO_VERSION_MAJOR");
_Static_assert(KELMO_VERSION_MINOR == KELMO_EXPECTED_VERSION_MINOR, "KELMO_VERSION_MINOR");
_Static_assert(KELMO_VERSION_PATCH == KELMO_EXPECTED_VERSION_PATCH, "KELMO_VERSION_PATCH");
_Static_assert(sizeof(KELMO_VERSION_STRING) == sizeof(KELMO_EXPECTED_VERSION), "KELMO_VERSION_STRING");

int main(void) {
    KelmoSkeleton* skeleton = NULL;
    KelmoInstance* instance = NULL;
    KelmoReply* reply = NULL;
    const char* first = kelmo_last_error();
    const char* second = kelmo_last_error();
    bool fine = strcmp(KELMO_VERSION_STRING, KELMO_EXPECTED_VERSION) == 0 && first == NULL && second == NULL && skeleton == NULL && instance == NULL && reply == NULL;
    return fine ? 0 : 1;
}
