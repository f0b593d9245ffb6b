/* kelmo_draw_calls samples/hero.json: one frame of a host's loop, printed
 * instead of drawn. It re-textures the sample's sword onto a runtime atlas
 * page, plays "attack", updates, reads the frame's events, builds the render
 * buffers and turns each command into the state and the draw call a GPU
 * renderer would issue. */
#include <stdio.h>
#include <stdlib.h>
#include "kelmo_ffi.h"

/* Blend factors for a shader that outputs premultiplied colour. */
static const char* const blend_names[4] = {"Normal", "Additive", "Multiply", "Screen"};
static const char* const blend_factors[4] = {"ONE, ONE_MINUS_SRC_ALPHA", "ONE, ONE", "DST_COLOR, ONE_MINUS_SRC_ALPHA",
                                             "ONE, ONE_MINUS_SRC_COLOR"};

static unsigned char* read_all(const char* path, size_t* size) {
    FILE* file = fopen(path, "rb");
    if (!file) return NULL;
    size_t capacity = 1 << 16;
    unsigned char* data = malloc(capacity);
    *size = 0;
    while (data) {
        *size += fread(data + *size, 1, capacity - *size, file);
        if (*size < capacity) break;
        unsigned char* grown = realloc(data, capacity *= 2);
        if (!grown) free(data);
        data = grown;
    }
    fclose(file);
    return data;
}

/* The image a texture id names: a skeleton texture, or the host's own page. */
static void describe_texture(const KelmoSkeleton* skeleton, uint32_t texture_id, uint32_t atlas_page) {
    for (uint32_t i = 0; i < kelmo_skeleton_texture_count(skeleton); ++i) {
        uint32_t id = 0, width = 0, height = 0;
        char name[64];
        kelmo_skeleton_texture_info(skeleton, i, &id, &width, &height, name, sizeof name);
        if (id == texture_id) {
            printf("texture %u (%s, %ux%u)", id, name, width, height);
            return;
        }
    }
    printf("texture %u (%s)", texture_id, texture_id == atlas_page ? "runtime atlas page" : "unknown");
}

int main(int argc, char** argv) {
    if (argc != 2) return fprintf(stderr, "usage: %s skeleton.json\n", argv[0]), 2;
    size_t size = 0;
    unsigned char* json = read_all(argv[1], &size);
    if (!json) return fprintf(stderr, "cannot read %s\n", argv[1]), 1;
    KelmoSkeleton* skeleton = kelmo_skeleton_load_json(json, size);
    free(json);
    if (!skeleton) return fprintf(stderr, "%s\n", kelmo_last_error()), 1;
    KelmoInstance* instance = kelmo_instance_create(skeleton);
    kelmo_instance_set_slot_material(instance, 0, 3); /* slot 0 draws with the host's material 3 */

    /* Dress-up: pack one 8x8 image into page 50 for the weapon's sword. The
     * page's pixels are the texture the host uploads under id 50. */
    static uint8_t image[8 * 8 * 4];
    for (size_t i = 0; i < sizeof image; ++i) image[i] = i % 4 == 3 ? 255 : 200;
    const uint32_t page = 50;
    KelmoReply* reply = kelmo_runtime_command(instance, skeleton,
        "{\"op\":\"packAtlas\",\"page\":50,\"maxSize\":64,\"padding\":1,"
        "\"parts\":[{\"slot\":\"weapon\",\"attachment\":\"sword\",\"width\":8,\"height\":8}]}",
        image, sizeof image);
    if (!reply) return fprintf(stderr, "%s\n", kelmo_last_error()), 1;
    size_t page_bytes = 0;
    kelmo_reply_pixels(reply, &page_bytes);
    printf("page %u: %zu bytes of RGBA, %s\n", page, page_bytes, kelmo_reply_json(reply));
    kelmo_reply_free(reply);

    /* The frame: update, then the events of that update, then the build. */
    kelmo_instance_set_animation(instance, skeleton, 1, false); /* "attack" */
    kelmo_instance_update(instance, skeleton, 0.25f);
    for (uint32_t i = 0; i < kelmo_instance_event_count(instance); ++i) {
        char name[64];
        kelmo_instance_event_name(instance, i, name, sizeof name);
        printf("event %s\n", name);
    }
    kelmo_instance_build_render(instance, skeleton);

    uint32_t vertex_count = 0, index_count = 0, command_count = 0;
    kelmo_instance_vertices(instance, &vertex_count); /* upload as is: 32 bytes per vertex */
    kelmo_instance_indices(instance, &index_count);   /* upload as is: uint32_t */
    const KelmoRenderCommand* commands = kelmo_instance_commands(instance, &command_count);
    printf("%u vertices, %u indices, %u draw calls\n", vertex_count, index_count, command_count);
    for (uint32_t i = 0; i < command_count; ++i) {
        const KelmoRenderCommand* c = &commands[i];
        float r = 0, g = 0, b = 0;
        kelmo_instance_command_dark_color(instance, i, &r, &g, &b);
        const int two_colour = !(r == 1 && g == 1 && b == 1) && !(r == 0 && g == 0 && b == 0);
        printf("draw %u: ", i);
        describe_texture(skeleton, c->texture_id, page);
        printf(", blend %s (%s), ", blend_names[c->blend_mode & 3], blend_factors[c->blend_mode & 3]);
        if (two_colour) printf("dark (%.2f, %.2f, %.2f), ", r, g, b);
        printf("material %u, %u indices from %u\n", kelmo_instance_command_material(instance, i), c->index_count,
               c->first_index);
    }
    kelmo_instance_free(instance);
    kelmo_skeleton_free(skeleton);
    return 0;
}
