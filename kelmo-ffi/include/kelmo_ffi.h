/*
 * kelmo: 2D skeletal animation runtime, C interface.
 *
 * All input arrives as memory buffers, numbers and NUL-terminated UTF-8
 * strings; all output leaves through caller buffers, pointers into
 * library-owned buffers and reply objects. No exception or unwinding ever
 * crosses this interface: a failing function returns its failure value
 * (NULL, 0, false or -1) and, for the functions documented to do so, stores
 * a message as the calling thread's last error (see kelmo_last_error).
 */
#ifndef KELMO_FFI_H
#define KELMO_FFI_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(KELMO_FFI_BUILD)
#    define KELMO_API __declspec(dllexport)
#  else
#    define KELMO_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__) || defined(__clang__)
#  define KELMO_API __attribute__((visibility("default")))
#else
#  define KELMO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A compiled skeleton. Never changed after creation; may be read by several
 * threads at once. */
typedef struct KelmoSkeleton KelmoSkeleton;

/* The animated state of one instance of a skeleton. Holds no reference to its
 * skeleton: every call that needs skeleton data takes both pointers. Used by
 * one thread at a time. */
typedef struct KelmoInstance KelmoInstance;

/* The answer to one runtime command. Used by one thread at a time. */
typedef struct KelmoReply KelmoReply;

/* The calling thread's last error message (NUL-terminated UTF-8), or NULL
 * when none is set. Does not clear it. The text stays valid until the next
 * call on the same thread that clears or sets the last error, or until the
 * thread ends. */
KELMO_API const char* kelmo_last_error(void);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KELMO_FFI_H */
