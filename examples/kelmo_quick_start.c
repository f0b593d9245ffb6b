/* kelmo_quick_start skeleton.json: plays the first animation for one second
 * and prints what the last frame draws. */
#include <stdio.h>
#include <stdlib.h>
#include "kelmo_ffi.h"

int main(int argc, char** argv) {
    if (argc != 2) return fprintf(stderr, "usage: %s skeleton.json\n", argv[0]), 2;
    FILE* file = fopen(argv[1], "rb");
    if (!file) return perror(argv[1]), 1;
    size_t size = 0, capacity = 1 << 16;
    uint8_t* json = malloc(capacity);
    while (json && (size += fread(json + size, 1, capacity - size, file)) == capacity) { /* whole file */
        uint8_t* grown = realloc(json, capacity *= 2);
        if (!grown) free(json);
        json = grown;
    }
    const int failed = !json || ferror(file);
    if (failed) perror(argv[1]);
    fclose(file);
    if (failed) return free(json), 1;

    KelmoSkeleton* skeleton = kelmo_skeleton_load_json(json, size); /* copies what it keeps */
    free(json);
    if (!skeleton) return fprintf(stderr, "%s\n", kelmo_last_error()), 1;
    KelmoInstance* instance = kelmo_instance_create(skeleton);
    kelmo_instance_set_animation(instance, skeleton, 0, true);
    for (int frame = 0; frame < 60; ++frame) kelmo_instance_update(instance, skeleton, 1.0f / 60.0f);
    kelmo_instance_build_render(instance, skeleton);

    uint32_t vertex_count = 0, index_count = 0, command_count = 0;
    const KelmoRenderVertex* vertices = kelmo_instance_vertices(instance, &vertex_count);
    const uint32_t* indices = kelmo_instance_indices(instance, &index_count);
    const KelmoRenderCommand* commands = kelmo_instance_commands(instance, &command_count);
    printf("kelmo %s: %u vertices, %u indices\n", KELMO_VERSION_STRING, vertex_count, index_count);
    for (uint32_t i = 0; i < command_count; ++i) { /* one draw call each */
        const KelmoRenderCommand* c = &commands[i];
        const KelmoRenderVertex* v = &vertices[indices[c->first_index]];
        printf("texture %u, blend %u: %u indices, first vertex at (%.1f, %.1f)\n", c->texture_id, c->blend_mode,
               c->index_count, v->x, v->y);
    }
    kelmo_instance_free(instance);
    kelmo_skeleton_free(skeleton);
    return 0;
}
