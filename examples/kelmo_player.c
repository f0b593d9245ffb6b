/*
 * kelmo_player: plays one animation of a skeleton file (KFX when its name
 * ends in ".kfx", JSON text otherwise), or of the
 * library's built-in demonstration skeleton, through the C interface. Every
 * frame it updates the instance, builds the render buffers and prints the
 * counts of vertices, indices and draw commands and the event keys the frame
 * fired, with their names; at the end it prints the mean and the largest
 * time per frame (update plus build).
 *
 *     kelmo_player skeleton.json|skeleton.kfx|--demo [animation [frames [dt]]]
 *
 * --demo plays the demonstration skeleton. animation: a name, or an index
 * when no animation has that name, or "-" for the first animation (the
 * default); frames: the number of frames (default 60); dt: seconds per
 * frame, finite and not negative (default 1/60). --help (or no argument)
 * prints the usage. Exits with status 1 when the skeleton does not load, 2
 * on bad arguments or a file that cannot be read.
 */
#if !defined(_WIN32)
#  define _POSIX_C_SOURCE 199309L /* clock_gettime */
#endif
#include <errno.h>
#include <float.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#if defined(_WIN32)
#  include <windows.h>
#endif

#include "kelmo_ffi.h"

static unsigned char* read_file(const char* path, size_t* size) {
    FILE* f = fopen(path, "rb");
    if (!f) return NULL;
    size_t capacity = 1 << 16, length = 0;
    unsigned char* data = malloc(capacity);
    while (data) {
        size_t got = fread(data + length, 1, capacity - length, f);
        length += got;
        if (length < capacity) break;
        unsigned char* grown = realloc(data, capacity * 2);
        if (!grown) {
            free(data);
            data = NULL;
            break;
        }
        data = grown;
        capacity *= 2;
    }
    /* errno tells the reason (of a failed read or allocation) to the caller. */
    int failed = !data || ferror(f);
    int reason = errno;
    fclose(f);
    if (failed) {
        free(data);
        errno = reason;
        return NULL;
    }
    *size = length;
    return data;
}

/* A skeleton name copied into a new buffer; the caller frees it. */
static char* skeleton_name(const KelmoSkeleton* skeleton, uint32_t kind, uint32_t index) {
    size_t length = kelmo_skeleton_name(skeleton, kind, index, NULL, 0);
    char* text = malloc(length + 1);
    if (text) kelmo_skeleton_name(skeleton, kind, index, text, length + 1);
    return text;
}

/* The index of the animation called `name`, else the animation whose index
 * `name` spells, else -1. */
static int32_t find_animation(const KelmoSkeleton* skeleton, const char* name) {
    uint32_t count = kelmo_skeleton_animation_count(skeleton);
    for (uint32_t i = 0; i < count; ++i) {
        char* candidate = skeleton_name(skeleton, KELMO_NAME_ANIMATION, i);
        int same = candidate && strcmp(candidate, name) == 0;
        free(candidate);
        if (same) return (int32_t)i;
    }
    char* end = NULL;
    unsigned long index = strtoul(name, &end, 10);
    if (*name >= '0' && *name <= '9' && *end == '\0' && index < count) return (int32_t)index;
    return -1;
}

/* The animations, for the message about one that is not there. */
static void print_animations(const KelmoSkeleton* skeleton) {
    uint32_t count = kelmo_skeleton_animation_count(skeleton);
    fprintf(stderr, "animations:");
    for (uint32_t i = 0; i < count; ++i) {
        char* name = skeleton_name(skeleton, KELMO_NAME_ANIMATION, i);
        fprintf(stderr, "%s %u %s", i == 0 ? "" : ",", i, name ? name : "?");
        free(name);
    }
    fprintf(stderr, count == 0 ? " none\n" : "\n");
}

static void usage(FILE* out, const char* program) {
    fprintf(out,
            "usage: %s skeleton.json|skeleton.kfx|--demo [animation [frames [dt]]]\n"
            "  plays an animation of a skeleton file (or of the built-in demonstration\n"
            "  skeleton) and prints what each frame draws\n"
            "  animation  a name, or an index; - for the first (the default)\n"
            "  frames     the number of frames (default 60)\n"
            "  dt         seconds per frame, finite and not negative (default 1/60)\n",
            program);
}

/* A monotonic clock in seconds. */
static double now_seconds(void) {
#if defined(_WIN32)
    LARGE_INTEGER frequency, counter;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    return (double)counter.QuadPart / (double)frequency.QuadPart;
#else
    struct timespec ts;
    if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return 0.0;
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
#endif
}

static void print_events(const KelmoInstance* instance) {
    uint32_t count = kelmo_instance_event_count(instance);
    printf(", events %u", count);
    for (uint32_t i = 0; i < count; ++i) {
        size_t length = kelmo_instance_event_name(instance, i, NULL, 0);
        char* name = malloc(length + 1);
        if (!name) continue;
        kelmo_instance_event_name(instance, i, name, length + 1);
        printf("%s%s", i == 0 ? ": " : ", ", name);
        free(name);
    }
}

/* Loads a skeleton by the file's extension: ".kfx" files as KFX, any other
 * as JSON text. */
static KelmoSkeleton* load_skeleton(const char* path, const unsigned char* data, size_t size) {
    size_t n = strlen(path);
    if (n >= 4 && strcmp(path + n - 4, ".kfx") == 0) return kelmo_skeleton_load_kfx(data, size);
    return kelmo_skeleton_load_json(data, size);
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        usage(stdout, argv[0]);
        return 0;
    }
    if (argc < 2 || argc > 5) {
        usage(stderr, argv[0]);
        return 2;
    }
    const int demo = strcmp(argv[1], "--demo") == 0;
    const char* wanted = argc > 2 ? argv[2] : "-";
    long frames = 60;
    double dt = 1.0 / 60.0;
    if (argc > 3) {
        char* end = NULL;
        frames = strtol(argv[3], &end, 10);
        if (*argv[3] == '\0' || *end != '\0' || frames < 0) {
            fprintf(stderr, "frames must be a whole number of at least 0: %s\n", argv[3]);
            return 2;
        }
    }
    if (argc > 4) {
        char* end = NULL;
        dt = strtod(argv[4], &end);
        if (*argv[4] == '\0' || *end != '\0' || !(dt >= 0.0 && dt <= FLT_MAX)) {
            fprintf(stderr, "dt must be a finite number of seconds of at least 0: %s\n", argv[4]);
            return 2;
        }
    }

    KelmoSkeleton* skeleton = NULL;
    if (demo) {
        skeleton = kelmo_skeleton_create_demo();
    } else {
        size_t size = 0;
        unsigned char* data = read_file(argv[1], &size);
        if (!data) {
            fprintf(stderr, "cannot read %s: %s\n", argv[1], strerror(errno));
            return 2;
        }
        skeleton = load_skeleton(argv[1], data, size);
        free(data);
    }
    if (!skeleton) {
        const char* message = kelmo_last_error();
        fprintf(stderr, "%s\n", message ? message : "unknown error");
        return 1;
    }

    int32_t animation = -1;
    if (strcmp(wanted, "-") == 0) {
        animation = kelmo_skeleton_animation_count(skeleton) > 0 ? 0 : -1;
    } else {
        animation = find_animation(skeleton, wanted);
        if (animation < 0) {
            fprintf(stderr, "no animation named or numbered '%s'; ", wanted);
            print_animations(skeleton);
            kelmo_skeleton_free(skeleton);
            return 2;
        }
    }

    KelmoInstance* instance = kelmo_instance_create(skeleton);
    if (!instance) {
        const char* message = kelmo_last_error();
        fprintf(stderr, "%s\n", message ? message : "unknown error");
        kelmo_skeleton_free(skeleton);
        return 1;
    }
    if (animation >= 0) {
        char* name = skeleton_name(skeleton, KELMO_NAME_ANIMATION, (uint32_t)animation);
        printf("playing %s (animation %d), %ld frames of %g s\n", name ? name : "?", (int)animation, frames, dt);
        free(name);
    } else {
        printf("no animation to play, %ld frames of %g s\n", frames, dt);
    }
    kelmo_instance_set_animation(instance, skeleton, animation, true);

    double total = 0.0, longest = 0.0;
    for (long frame = 0; frame < frames; ++frame) {
        double start = now_seconds();
        kelmo_instance_update(instance, skeleton, (float)dt);
        kelmo_instance_build_render(instance, skeleton);
        double spent = now_seconds() - start;
        total += spent;
        if (spent > longest) longest = spent;

        uint32_t vertices = 0, indices = 0, commands = 0;
        kelmo_instance_vertices(instance, &vertices);
        kelmo_instance_indices(instance, &indices);
        kelmo_instance_commands(instance, &commands);
        printf("frame %ld: vertices %u, indices %u, commands %u", frame, vertices, indices, commands);
        print_events(instance);
        printf("\n");
    }
    if (frames > 0) {
        printf("time per frame: mean %.3f us, max %.3f us\n", total / (double)frames * 1e6, longest * 1e6);
    }

    kelmo_instance_free(instance);
    kelmo_skeleton_free(skeleton);
    return 0;
}
