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

/* ---- Skeletons ---------------------------------------------------------
 * Texts are copied into caller buffers: at most n - 1 bytes, never cut
 * inside a UTF-8 character, always NUL-terminated; nothing is written when
 * the buffer is NULL or n is 0. */

/* Reads and compiles a skeleton from len bytes of UTF-8 JSON text (no NUL
 * terminator needed). Returns NULL on failure, with the message in the last
 * error; clears the last error first. Release with kelmo_skeleton_free. */
KELMO_API KelmoSkeleton* kelmo_skeleton_load_json(const uint8_t* data, size_t len);

/* Releases a skeleton; NULL does nothing. Instances made from it may live on
 * as long as no later call receives this skeleton. */
KELMO_API void kelmo_skeleton_free(KelmoSkeleton* skeleton);

/* Counts of a skeleton's lists (low 32 bits); 0 for NULL. */
KELMO_API uint32_t kelmo_skeleton_bone_count(const KelmoSkeleton* skeleton);
KELMO_API uint32_t kelmo_skeleton_slot_count(const KelmoSkeleton* skeleton);
KELMO_API uint32_t kelmo_skeleton_animation_count(const KelmoSkeleton* skeleton);
KELMO_API uint32_t kelmo_skeleton_skin_count(const KelmoSkeleton* skeleton);
KELMO_API uint32_t kelmo_skeleton_texture_count(const KelmoSkeleton* skeleton);

/* Kinds of kelmo_skeleton_name. */
enum {
    KELMO_NAME_BONE = 0,
    KELMO_NAME_SLOT = 1,
    KELMO_NAME_ANIMATION = 2,
    KELMO_NAME_SKIN = 3,
    KELMO_NAME_TEXTURE_PATH = 4,
    KELMO_NAME_TEXTURE = 5
};

/* Copies the name of entry `index` of the list that `kind` selects into buf
 * and returns the name's full length in bytes (whether or not it was cut or
 * written; call with buf NULL to size a buffer of length + 1). Returns 0 for
 * a NULL skeleton, an unknown kind or an index out of range. */
KELMO_API size_t kelmo_skeleton_name(const KelmoSkeleton* skeleton, uint32_t kind, uint32_t index, char* buf,
                                     size_t n);

/* kind 0: the parent bone of bone `index`, -1 for a root.
 * kind 1: the bone of slot `index`.
 * -1 for a NULL skeleton, another kind or an index out of range. */
KELMO_API int32_t kelmo_skeleton_parent(const KelmoSkeleton* skeleton, uint32_t kind, uint32_t index);

/* Writes texture `index`'s id, width and height through the non-NULL
 * pointers and copies its name into `name`. Returns false, writing nothing,
 * for a NULL skeleton or an index out of range. */
KELMO_API bool kelmo_skeleton_texture_info(const KelmoSkeleton* skeleton, uint32_t index, uint32_t* id,
                                           uint32_t* width, uint32_t* height, char* name, size_t name_len);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KELMO_FFI_H */
