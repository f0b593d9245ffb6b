/* The public header compiles as strict C11 and its functions link from C. */
#include "kelmo_ffi.h"

int main(void) {
    KelmoSkeleton* skeleton = NULL;
    KelmoInstance* instance = NULL;
    KelmoReply* reply = NULL;
    const char* first = kelmo_last_error();
    const char* second = kelmo_last_error();
    bool fine = first == NULL && second == NULL && skeleton == NULL && instance == NULL && reply == NULL;
    return fine ? 0 : 1;
}
