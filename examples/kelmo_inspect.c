/*
 * kelmo_inspect: loads a skeleton file (KFX when its name ends in ".kfx",
 * JSON text otherwise) or, with --demo, builds the library's demonstration
 * skeleton, through the C interface, and prints its summary: bones with
 * their parents, slots with their bones, animations, skins and textures. With --meta it prints the library's metadata JSON of
 * the skeleton instead. On a load failure it prints the library's message
 * and exits with status 1; a file that cannot be read and bad arguments
 * exit with status 2. --help (or no argument) prints the usage.
 *
 *     kelmo_inspect [--meta] skeleton.json|skeleton.kfx|--demo
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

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

/* Prints one name of the skeleton, however long. */
static void print_name(const KelmoSkeleton* skeleton, uint32_t kind, uint32_t index) {
    size_t length = kelmo_skeleton_name(skeleton, kind, index, NULL, 0);
    char* text = malloc(length + 1);
    if (!text) return;
    kelmo_skeleton_name(skeleton, kind, index, text, length + 1);
    printf("%s", text);
    free(text);
}

/* Prints the metadata JSON of the skeleton on one line; 0 on success. */
static int print_meta(const KelmoSkeleton* skeleton) {
    size_t length = kelmo_skeleton_meta_json(skeleton, NULL, 0);
    const char* message = kelmo_last_error();
    if (message) {
        fprintf(stderr, "%s\n", message);
        return 1;
    }
    char* text = malloc(length + 1);
    if (!text) return 1;
    kelmo_skeleton_meta_json(skeleton, text, length + 1);
    printf("%s\n", text);
    free(text);
    return 0;
}

/* Loads a skeleton by the file's extension: ".kfx" files as KFX, any other
 * as JSON text. */
static KelmoSkeleton* load_skeleton(const char* path, const unsigned char* data, size_t size) {
    size_t n = strlen(path);
    if (n >= 4 && strcmp(path + n - 4, ".kfx") == 0) return kelmo_skeleton_load_kfx(data, size);
    return kelmo_skeleton_load_json(data, size);
}

static void usage(FILE* out, const char* program) {
    fprintf(out,
            "usage: %s [--meta] skeleton.json|skeleton.kfx|--demo\n"
            "  prints a skeleton's bones, slots, animations, skins and textures\n"
            "  (--demo: of the built-in demonstration skeleton); --meta prints its\n"
            "  metadata JSON instead\n",
            program);
}

int main(int argc, char** argv) {
    if (argc == 2 && strcmp(argv[1], "--help") == 0) {
        usage(stdout, argv[0]);
        return 0;
    }
    const int meta = argc == 3 && strcmp(argv[1], "--meta") == 0;
    if (argc != 2 + meta) {
        usage(stderr, argv[0]);
        return 2;
    }
    const char* source = argv[1 + meta];
    KelmoSkeleton* skeleton = NULL;
    if (strcmp(source, "--demo") == 0) {
        skeleton = kelmo_skeleton_create_demo();
    } else {
        size_t size = 0;
        unsigned char* data = read_file(source, &size);
        if (!data) {
            fprintf(stderr, "cannot read %s: %s\n", source, strerror(errno));
            return 2;
        }
        skeleton = load_skeleton(source, data, size);
        free(data);
    }
    if (!skeleton) {
        const char* message = kelmo_last_error();
        fprintf(stderr, "%s\n", message ? message : "unknown error");
        return 1;
    }
    if (meta) {
        int status = print_meta(skeleton);
        kelmo_skeleton_free(skeleton);
        return status;
    }

    uint32_t bones = kelmo_skeleton_bone_count(skeleton);
    printf("bones: %u\n", bones);
    for (uint32_t i = 0; i < bones; ++i) {
        printf("  %u ", i);
        print_name(skeleton, KELMO_NAME_BONE, i);
        int32_t parent = kelmo_skeleton_parent(skeleton, 0, i);
        if (parent < 0) {
            printf(" (root)\n");
        } else {
            printf(" <- ");
            print_name(skeleton, KELMO_NAME_BONE, (uint32_t)parent);
            printf("\n");
        }
    }

    uint32_t slots = kelmo_skeleton_slot_count(skeleton);
    printf("slots: %u\n", slots);
    for (uint32_t i = 0; i < slots; ++i) {
        printf("  %u ", i);
        print_name(skeleton, KELMO_NAME_SLOT, i);
        printf(" on ");
        print_name(skeleton, KELMO_NAME_BONE, (uint32_t)kelmo_skeleton_parent(skeleton, 1, i));
        printf("\n");
    }

    uint32_t animations = kelmo_skeleton_animation_count(skeleton);
    printf("animations: %u\n", animations);
    for (uint32_t i = 0; i < animations; ++i) {
        printf("  %u ", i);
        print_name(skeleton, KELMO_NAME_ANIMATION, i);
        printf("\n");
    }

    uint32_t skins = kelmo_skeleton_skin_count(skeleton);
    printf("skins: %u\n", skins);
    for (uint32_t i = 0; i < skins; ++i) {
        printf("  %u ", i);
        print_name(skeleton, KELMO_NAME_SKIN, i);
        printf("\n");
    }

    uint32_t textures = kelmo_skeleton_texture_count(skeleton);
    printf("textures: %u\n", textures);
    for (uint32_t i = 0; i < textures; ++i) {
        uint32_t id = 0, width = 0, height = 0;
        char name[256];
        if (!kelmo_skeleton_texture_info(skeleton, i, &id, &width, &height, name, sizeof name)) continue;
        printf("  id %u, %ux%u, %s, ", id, width, height, name);
        print_name(skeleton, KELMO_NAME_TEXTURE_PATH, i);
        printf("\n");
    }

    kelmo_skeleton_free(skeleton);
    return 0;
}
