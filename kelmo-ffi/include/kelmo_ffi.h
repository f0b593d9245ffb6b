/*
 * kelmo: 2D skeletal animation runtime, C interface.
 *
 * All input arrives as memory buffers, numbers and NUL-terminated UTF-8
 * strings; all output leaves through caller buffers, pointers into
 * library-owned buffers and reply objects. No exception or unwinding ever
 * crosses this interface: a failing function returns its failure value
 * (NULL, 0, false or -1) and, for the functions documented to do so, stores
 * a message as the calling thread's last error (see kelmo_last_error).
 *
 * Input buffers are only read during the call that receives them: the
 * library copies what it keeps, so a buffer may be freed as soon as the call
 * (a skeleton load, for example) has returned.
 *
 * Memory: what a call keeps is bounded by its input (a KFX load by a budget
 * that grows with the inflated body, a command by a small multiple of its
 * text), not by the memory the machine has. Running out of memory ends the
 * process (abort), with two exceptions that answer instead:
 * kelmo_skeleton_load_kfx returns NULL with "KFX 解码数据过大", wherever in
 * the load an allocation fails, and the command "packAtlas" fails with
 * "无法分配图集" when its page cannot be allocated. Either leaves nothing
 * allocated.
 *
 * Threads: the library starts none and takes no locks. A skeleton is only
 * read after its creation, so any number of threads may use one at once
 * (reading it, creating and driving different instances of it) as long as
 * none releases it. Calls on one instance must not overlap, with one
 * exception: the functions that take a const KelmoInstance*
 * (kelmo_instance_bone_world, kelmo_instance_point_world,
 * kelmo_instance_bounding_box_vertices, kelmo_instance_bounding_box_hit_test,
 * kelmo_track_clock, kelmo_instance_event_count, kelmo_instance_event_name,
 * kelmo_playback_event_count, kelmo_instance_vertices,
 * kelmo_instance_indices, kelmo_instance_commands,
 * kelmo_instance_command_dark_color and kelmo_instance_command_material)
 * only read the instance and may run on several threads at once, while no
 * call that takes it as KelmoInstance* runs. kelmo_instance_pick_slots is
 * not among them: it writes the instance's scratch lists. The same holds for
 * a reply: kelmo_reply_json and kelmo_reply_pixels may run at once, but not
 * with kelmo_reply_free.
 *
 * KELMO_VERSION_MAJOR, KELMO_VERSION_MINOR, KELMO_VERSION_PATCH and
 * KELMO_VERSION_STRING give the version of the library this header belongs
 * to; the major version is the one in the shared library's name
 * (libkelmo_ffi.so.MAJOR).
 */
#ifndef KELMO_FFI_H
#define KELMO_FFI_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "kelmo_ffi_version.h"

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
 * skeleton: every call that needs skeleton data takes both pointers. Calls
 * on one instance must not overlap, except those that take it as const
 * (see Threads above). */
typedef struct KelmoInstance KelmoInstance;

/* The answer to one runtime command. Its readers may run at once; freeing it
 * must not overlap them. */
typedef struct KelmoReply KelmoReply;

/* The calling thread's last error message (NUL-terminated UTF-8), or NULL
 * when none is set. Does not clear it. The text stays valid until the next
 * call on the same thread that clears or sets the last error, or until the
 * thread ends. The library frees a thread's text when the thread ends, also
 * one stored by a call from a thread-exit hook of the host (a thread-specific
 * data destructor or a thread_local destructor; on Windows a fiber-local
 * storage callback, a TLS callback or a DLL_THREAD_DETACH notification). On
 * Windows the library frees the text at its own DLL_THREAD_DETACH
 * notification, and a call from a notification or TLS callback that runs
 * after it (the program's own, and those of DLLs loaded before the library)
 * keeps no message. While the library is being unloaded, or the process
 * ends, calls keep no message. */
KELMO_API const char* kelmo_last_error(void);

/* ---- Skeletons ---------------------------------------------------------
 * Texts are copied into caller buffers: at most n - 1 bytes, never cut
 * inside a UTF-8 character, always NUL-terminated; nothing is written when
 * the buffer is NULL or n is 0. */

/* Reads and compiles a skeleton from len bytes of UTF-8 JSON text (no NUL
 * terminator needed). Returns NULL on failure, with the message in the last
 * error; clears the last error first. Release with kelmo_skeleton_free. */
KELMO_API KelmoSkeleton* kelmo_skeleton_load_json(const uint8_t* data, size_t len);

/* Reads and compiles a skeleton from len bytes of a KFX file (the binary
 * form: header, checksum, zlib-compressed body). Returns NULL and sets the
 * last error on failure (NULL data or len 0 included); clears the last error
 * first. A body that would materialise far more than its own size, or a load
 * that runs out of memory, gives "KFX 解码数据过大" and leaves nothing
 * allocated. Release with kelmo_skeleton_free. */
KELMO_API KelmoSkeleton* kelmo_skeleton_load_kfx(const uint8_t* data, size_t len);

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

/* Builds the demonstration skeleton: a figure of flat-coloured rectangles on
 * texture 0 (no file, no texture needed) with two skins, a physics
 * constraint, a slider and three animations. Every call gives a new,
 * independent skeleton. Never returns NULL; clears the last error. Release
 * with kelmo_skeleton_free. */
KELMO_API KelmoSkeleton* kelmo_skeleton_create_demo(void);

/* Copies the skeleton's metadata summary, one compact JSON object with the
 * keys "name", "bones" (name, parent, length, setup x, y, rotation and
 * shear_x), "slots" (name, bone_index), "animations" (name, duration),
 * "skins" (name), "textures" (id, name, path, width, height) and
 * "update_order", into buf and returns its full length in bytes (call with
 * buf NULL to size a buffer of length + 1). Clears the last error first; a
 * NULL skeleton gives 0 and the message "骨架指针为空". */
KELMO_API size_t kelmo_skeleton_meta_json(const KelmoSkeleton* skeleton, char* buf, size_t n);

/* ---- Instances ----------------------------------------------------------
 * An instance is made from one skeleton and every call that needs skeleton
 * data takes that same skeleton again. Setters store only: what they change
 * shows after the next update, evaluation or refresh of the pose (materials
 * at the next render build). A NULL handle makes a function return its
 * failure value (nothing for functions without a result) and do nothing.
 *
 * The instance does not detect another skeleton than the one it was made
 * from. Handed one, it reads and writes nothing out of bounds, but its
 * answers are meant for neither skeleton. Calls that pose it (update,
 * evaluation, refresh, and the setters and commands that re-pose) first fit
 * its lists to the skeleton given: a different bone count resets the pose to
 * that skeleton's setup pose, a different slot count resets the slot states
 * and the draw order and drops slot materials past its slots, skins past its
 * skins are dropped, and the caches kept per skeleton are rebuilt (again each
 * time the skeletons alternate). Tracks, queued clips, overrides and
 * re-texturing keep their indices and names, which then select that
 * skeleton's elements; a track whose animation index is past its animations
 * plays nothing. The render build and the queries check every index against
 * both the skeleton given and the instance's lists, and skip what does not
 * fit. */

/* Creates an instance of the skeleton in its setup pose, with skin 0 active
 * when there are skins and track 0 playing animation 0, looping, when there
 * are animations. Clears the last error first; a NULL skeleton gives NULL
 * and the message "骨架指针为空". Release with kelmo_instance_free. */
KELMO_API KelmoInstance* kelmo_instance_create(const KelmoSkeleton* skeleton);

/* Releases an instance with everything it owns (its render buffers too);
 * NULL does nothing. */
KELMO_API void kelmo_instance_free(KelmoInstance* instance);

/* Copies bone `bone`'s world transform of the last pose into out[0..5] as
 * a, b, c, d, x, y: a point (px, py) of the bone maps to
 * (a*px + b*py + x, c*px + d*py + y). False for a NULL instance or out, or a
 * bone not below the bone count. */
KELMO_API bool kelmo_instance_bone_world(const KelmoInstance* instance, uint32_t bone, float* out);

/* Makes `skin` the only active skin; a negative index (or one past the
 * skins) leaves no skin active. */
KELMO_API void kelmo_instance_set_skin(KelmoInstance* instance, const KelmoSkeleton* skeleton, int32_t skin);

/* Activates skins[0..count-1] in priority order (a later skin wins
 * attachment lookups). Negative entries, entries past the skins and repeats
 * are dropped; NULL skins or count 0 leaves no skin active. */
KELMO_API void kelmo_instance_set_skins(KelmoInstance* instance, const KelmoSkeleton* skeleton, const int32_t* skins,
                                        uint32_t count);

/* Overrides the attachment slot `slot` shows: NULL removes the override,
 * "" hides the slot, any other name must name an attachment the slot can
 * show under the active skins. Clears the last error first; on failure
 * returns false with one of the messages "传入的实例或骨架指针为空",
 * "附件名称不是合法的 UTF-8 字符串", "插槽 #<slot> 中未找到附件 '<name>'" or
 * "插槽索引越界: <slot>". */
KELMO_API bool kelmo_instance_set_slot_attachment(KelmoInstance* instance, const KelmoSkeleton* skeleton,
                                                  uint32_t slot, const char* name);

/* Gives the slot's draw commands a material number; 0 removes it. False for
 * a NULL instance or a slot not below the slot count. */
KELMO_API bool kelmo_instance_set_slot_material(KelmoInstance* instance, uint32_t slot, uint32_t material);

/* Removes every slot material. */
KELMO_API void kelmo_instance_clear_slot_materials(KelmoInstance* instance);

/* Pins bone `bone` in world space after inheritance (its children follow):
 * mode bit 0 sets the position to (x, y), bit 1 the rotation to `rotation`
 * degrees; mode 0 removes the target. False, with nothing changed, for a NULL
 * instance, a bone not below the bone count, a mode above 3, or a
 * non-finite value that the mode uses. */
KELMO_API bool kelmo_instance_set_bone_target(KelmoInstance* instance, uint32_t bone, uint32_t mode, float x,
                                              float y, float rotation);

/* World-space queries on the last pose (the world transforms and deform
 * offsets of the last update, evaluation or refresh). They change nothing
 * and leave the last error alone. */

/* The point attachment slot `slot` shows now, in world space: writes its x,
 * y and rotation in degrees (the point's direction through the bone, so the
 * bone's scale and shear bend it) through each non-NULL pointer. False,
 * writing nothing, when the slot shows no point attachment (a slot out of
 * range, an inactive bone or another kind of attachment). */
KELMO_API bool kelmo_instance_point_world(const KelmoInstance* instance, const KelmoSkeleton* skeleton,
                                          uint32_t slot, float* x, float* y, float* rotation);

/* The world polygon of the bounding box slot `slot` shows now, deform
 * offsets included: returns its number of points n and writes them into xy
 * as n x, y pairs. When xy is NULL or capacity (in points) is below n,
 * returns n without writing. 0 when the slot shows no bounding box. */
KELMO_API uint32_t kelmo_instance_bounding_box_vertices(const KelmoInstance* instance, const KelmoSkeleton* skeleton,
                                                        uint32_t slot, float* xy, uint32_t capacity);

/* Whether the world point (x, y) lies inside the bounding box slot `slot`
 * shows now, by the even-odd rule (a point on a left edge is inside, one on
 * a right edge outside). False when the slot shows no bounding box or one of
 * fewer than 3 points. */
KELMO_API bool kelmo_instance_bounding_box_hit_test(const KelmoInstance* instance, const KelmoSkeleton* skeleton,
                                                    uint32_t slot, float x, float y);

/* The slots under the world point (x, y) in the last render build, topmost
 * first: writes the first `capacity` slot indices into out and returns how
 * many slots were hit in all (possibly more than capacity). Transparent
 * texels of a texture with alpha edges let the point through; each slot is
 * reported once. The draw order, atlas pages and textures are read as they
 * are now, the triangles as the last build drew them. A NULL out only
 * counts; a non-finite point or a NULL handle gives 0. */
KELMO_API size_t kelmo_instance_pick_slots(KelmoInstance* instance, const KelmoSkeleton* skeleton, uint32_t* out,
                                           uint32_t capacity, float x, float y);

/* Sets the instance-wide physics values: mode 0 turns every physics
 * constraint off (the bodies keep following their bones, so switching back
 * on does not jump), any other mode turns physics on; wind is an extra wind
 * strength along +x added to every physics constraint's wind; gravity_scale
 * multiplies every physics constraint's gravity. The values are stored as
 * given and take effect at the next physics step. */
KELMO_API void kelmo_instance_set_physics_params(KelmoInstance* instance, uint8_t mode, float wind,
                                                 float gravity_scale);

/* Adds (dx, dy) to the translation the next time-advancing physics step
 * feeds into every physics body (as if the whole instance had moved by it).
 * False, with nothing changed, for a NULL instance or when either sum is
 * infinite or NaN. Otherwise true; the sums are stored only while the
 * physics mode is exactly 1. */
KELMO_API bool kelmo_instance_translate_physics(KelmoInstance* instance, float dx, float dy);

/* Returns every physics body to its unseeded rest state and drops the
 * pending translation: each body takes its bone's place again on its next
 * active frame, without an offset. */
KELMO_API void kelmo_instance_reset_physics(KelmoInstance* instance);

/* ---- Playback: time, tracks and events ----------------------------------
 * Tracks are numbered by the host and layered in ascending order. Switching
 * a track stores only: the new pose shows after the next update, evaluation
 * or refresh. */

/* Advances the instance by dt seconds (NaN, infinite or negative count as 0):
 * delivers the playback events raised since the last update, moves every
 * track's clock and crossfade, starts queued clips, fires "complete" and
 * event keys, then poses the instance. */
KELMO_API void kelmo_instance_update(KelmoInstance* instance, const KelmoSkeleton* skeleton, float dt);

/* Poses track 0 at `time` seconds (negative or NaN: 0) without advancing
 * anything else and without firing events; cancels track 0's crossfade. */
KELMO_API void kelmo_instance_evaluate(KelmoInstance* instance, const KelmoSkeleton* skeleton, float time);

/* Re-poses the instance from its tracks and overrides as they stand. */
KELMO_API void kelmo_instance_refresh(KelmoInstance* instance, const KelmoSkeleton* skeleton);

/* Plays `animation` on track 0 at full weight without crossfade, dropping
 * track 0's clip queue; a negative index or one past the animations stops
 * the track. */
KELMO_API void kelmo_instance_set_animation(KelmoInstance* instance, const KelmoSkeleton* skeleton,
                                            int32_t animation, bool looping);

/* Plays `animation` on `track` with weight alpha (clamped to [0, 1]) and a
 * crossfade of mix seconds from what played there (none at 0.0001 or less),
 * dropping the track's clip queue; a negative index or one past the
 * animations stops the track. */
KELMO_API void kelmo_instance_set_track(KelmoInstance* instance, const KelmoSkeleton* skeleton, uint32_t track,
                                        int32_t animation, bool looping, float alpha, float mix);

/* Freezes `track` at `time` (clamped to the animation's range) of
 * `animation` with weight alpha and re-poses the instance; -1 stops the
 * track. A track already playing the animation keeps its entry. Clears the
 * last error first; on failure returns false with one of the messages
 * "角色实例尚未加载", "动画索引越界", "采样时间或权重无效". */
KELMO_API bool kelmo_instance_sample_track(KelmoInstance* instance, const KelmoSkeleton* skeleton, uint32_t track,
                                           int32_t animation, float time, float alpha);

/* The animation index playing on `track`, writing its clock through time and
 * its looping flag (0 or 1) through looping when they are not NULL; -1 for a
 * NULL instance or an idle track. */
KELMO_API int32_t kelmo_track_clock(const KelmoInstance* instance, uint32_t track, float* time, uint32_t* looping);

/* The number of event keys fired by the last update; 0 for NULL. */
KELMO_API uint32_t kelmo_instance_event_count(const KelmoInstance* instance);

/* Copies the name of the index-th event key fired by the last update into
 * buf and returns the number of bytes copied; with buf NULL or n 0 returns
 * the name's full length. 0 for a NULL instance or an index out of range. */
KELMO_API size_t kelmo_instance_event_name(const KelmoInstance* instance, uint32_t index, char* buf, size_t n);

/* The number of playback events ("start", "interrupt", "end", "dispose",
 * "complete", "event") of the last update; 0 for NULL. */
KELMO_API size_t kelmo_playback_event_count(const KelmoInstance* instance);

/* ---- Render output ------------------------------------------------------
 * kelmo_instance_build_render turns the instance's current pose into three
 * buffers owned by the instance: vertices, uint32_t indices (three per
 * triangle) and draw commands, one per batch of consecutive draws that share
 * texture, blend mode, dark colour and material. The buffers are contiguous
 * arrays in native byte order without padding; their layouts never change.
 * Pointers and counts from the getters describe the last build and stay
 * valid until the next kelmo_instance_build_render or
 * kelmo_instance_render_slot_ranges on the same instance, or its release. */

/* One vertex: world position, texture coordinates (0 to 1 across the
 * texture, v growing downwards), straight (not premultiplied) colour. */
typedef struct KelmoRenderVertex {
    float x;
    float y;
    float u;
    float v;
    float r;
    float g;
    float b;
    float a;
} KelmoRenderVertex;

/* One draw: index_count indices (a multiple of 3) from first_index, with a
 * skeleton texture id or a runtime atlas page id (one id space) and the blend
 * mode 0 Normal, 1 Additive, 2 Multiply, 3 Screen. */
typedef struct KelmoRenderCommand {
    uint32_t texture_id;
    uint32_t blend_mode;
    uint32_t first_index;
    uint32_t index_count;
} KelmoRenderCommand;

/* The indices one slot drew: index_count entries from first_index (0 when it
 * drew nothing). kelmo_instance_render_slot_ranges writes these as pairs of
 * uint32_t. */
typedef struct KelmoSlotRange {
    uint32_t first_index;
    uint32_t index_count;
} KelmoSlotRange;

#ifdef __cplusplus
#  define KELMO_LAYOUT_CHECK(condition, message) static_assert(condition, message)
#else
#  define KELMO_LAYOUT_CHECK(condition, message) _Static_assert(condition, message)
#endif
KELMO_LAYOUT_CHECK(sizeof(KelmoRenderVertex) == 32, "KelmoRenderVertex is 32 bytes");
KELMO_LAYOUT_CHECK(offsetof(KelmoRenderVertex, x) == 0, "KelmoRenderVertex.x at 0");
KELMO_LAYOUT_CHECK(offsetof(KelmoRenderVertex, y) == 4, "KelmoRenderVertex.y at 4");
KELMO_LAYOUT_CHECK(offsetof(KelmoRenderVertex, u) == 8, "KelmoRenderVertex.u at 8");
KELMO_LAYOUT_CHECK(offsetof(KelmoRenderVertex, v) == 12, "KelmoRenderVertex.v at 12");
KELMO_LAYOUT_CHECK(offsetof(KelmoRenderVertex, r) == 16, "KelmoRenderVertex.r at 16");
KELMO_LAYOUT_CHECK(offsetof(KelmoRenderVertex, g) == 20, "KelmoRenderVertex.g at 20");
KELMO_LAYOUT_CHECK(offsetof(KelmoRenderVertex, b) == 24, "KelmoRenderVertex.b at 24");
KELMO_LAYOUT_CHECK(offsetof(KelmoRenderVertex, a) == 28, "KelmoRenderVertex.a at 28");
KELMO_LAYOUT_CHECK(sizeof(KelmoRenderCommand) == 16, "KelmoRenderCommand is 16 bytes");
KELMO_LAYOUT_CHECK(offsetof(KelmoRenderCommand, texture_id) == 0, "KelmoRenderCommand.texture_id at 0");
KELMO_LAYOUT_CHECK(offsetof(KelmoRenderCommand, blend_mode) == 4, "KelmoRenderCommand.blend_mode at 4");
KELMO_LAYOUT_CHECK(offsetof(KelmoRenderCommand, first_index) == 8, "KelmoRenderCommand.first_index at 8");
KELMO_LAYOUT_CHECK(offsetof(KelmoRenderCommand, index_count) == 12, "KelmoRenderCommand.index_count at 12");
KELMO_LAYOUT_CHECK(sizeof(KelmoSlotRange) == 8, "KelmoSlotRange is 8 bytes");
KELMO_LAYOUT_CHECK(offsetof(KelmoSlotRange, first_index) == 0, "KelmoSlotRange.first_index at 0");
KELMO_LAYOUT_CHECK(offsetof(KelmoSlotRange, index_count) == 4, "KelmoSlotRange.index_count at 4");
#undef KELMO_LAYOUT_CHECK

/* Rebuilds the instance's render buffers from its current pose (the one the
 * last update, evaluation or refresh left). */
KELMO_API void kelmo_instance_build_render(KelmoInstance* instance, const KelmoSkeleton* skeleton);

/* Rebuilds the render buffers like kelmo_instance_build_render, then writes
 * one {first index, index count} pair per slot index into ranges for the
 * first min(n, slot count) slots and zeroes the pairs after them up to n.
 * ranges must hold n pairs (2 * n uint32_t). Does nothing, not even the
 * build, when any pointer is NULL. */
KELMO_API void kelmo_instance_render_slot_ranges(KelmoInstance* instance, const KelmoSkeleton* skeleton,
                                                 uint32_t* ranges, uint32_t n);

/* The vertex, index and command buffers of the last build (empty before the
 * first). Each writes the element count through count when count is not
 * NULL and returns the first element; a pointer with count 0 must not be
 * read. A NULL instance writes 0 and returns NULL. */
KELMO_API const KelmoRenderVertex* kelmo_instance_vertices(const KelmoInstance* instance, uint32_t* count);
KELMO_API const uint32_t* kelmo_instance_indices(const KelmoInstance* instance, uint32_t* count);
KELMO_API const KelmoRenderCommand* kelmo_instance_commands(const KelmoInstance* instance, uint32_t* count);

/* The dark colour of command `command` (its slot's dark colour, not applied
 * to the vertices) through each non-NULL pointer. False for a NULL instance
 * or a command not below the command count. */
KELMO_API bool kelmo_instance_command_dark_color(const KelmoInstance* instance, uint32_t command, float* r,
                                                 float* g, float* b);

/* The material number of command `command`; 0 (no material) also for a NULL
 * instance or a command out of range. */
KELMO_API uint32_t kelmo_instance_command_material(const KelmoInstance* instance, uint32_t command);

/* Draws every slot but `slot` at 0.18 of its alpha (`slot` keeps its own)
 * from the next render build on; -1 ends the highlight. False, with nothing
 * changed, for a NULL instance, a slot below -1 or one not below the slot
 * count. */
KELMO_API bool kelmo_instance_highlight_slot(KelmoInstance* instance, int32_t slot);

/* ---- Commands -----------------------------------------------------------
 * One JSON text per call drives an instance: {"op": "queue", "track": 1, ...}
 * or the array form ["queue", 1, ...] with the fields in order. The ops are
 * queue, getTrack, setTrackOptions, getQueue, clearQueue, events,
 * boneChannels, boneTarget, constraintMix, slotTint, slotAttachment, remap
 * and packAtlas. Ops that change an override re-pose the instance at once. */

/* Reads the NUL-terminated JSON command `json` and carries it out against the
 * instance and its skeleton; pixels_len bytes at pixels are the RGBA images
 * of "packAtlas" (only read during the call; NULL with pixels_len 0 is no
 * image). Returns a reply holding the answer as compact JSON text (and the
 * packed page's pixels for "packAtlas"), to be released with
 * kelmo_reply_free. Clears the last error first; on failure returns NULL
 * with the message in the last error ("角色实例尚未加载" for a NULL instance
 * or skeleton, "命令或图像缓冲为空" for a NULL json or NULL pixels with a
 * length, the reader's message with its line and column for a text that is
 * not a command, or the op's own message). A failed command changes
 * nothing. */
KELMO_API KelmoReply* kelmo_runtime_command(KelmoInstance* instance, const KelmoSkeleton* skeleton, const char* json,
                                            const uint8_t* pixels, size_t pixels_len);

/* The reply's JSON text (NUL-terminated UTF-8, valid until kelmo_reply_free),
 * or NULL for a NULL reply. */
KELMO_API const char* kelmo_reply_json(const KelmoReply* reply);

/* The reply's pixel bytes (RGBA, row by row: width * height * 4 bytes of the
 * page that "packAtlas" packed, none for the other ops), writing the byte
 * count through length when it is not NULL. An empty buffer gives a non-NULL
 * pointer that must not be read. A NULL reply returns NULL and leaves
 * *length untouched. */
KELMO_API const uint8_t* kelmo_reply_pixels(const KelmoReply* reply, size_t* length);

/* Releases a reply with its text and pixels; NULL does nothing. */
KELMO_API void kelmo_reply_free(KelmoReply* reply);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* KELMO_FFI_H */
