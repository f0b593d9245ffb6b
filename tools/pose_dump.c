/*
 * kelmo_pose_dump skeleton.json: plays every animation of a skeleton for 240
 * frames at 60 Hz and prints, per frame, the bit patterns of the bone world
 * transforms and of the vertex positions of the render build. Two platforms'
 * dumps compared line by line show how far their results part
 * (scripts/test_windows.sh compares Linux with Windows).
 *
 * One line per frame: "animation frame | bones... | vertex-count x y ...",
 * every float as the unsigned integer of its bits.
 */
#include <stdio.h>
#include <string.h>

#include "kelmo_ffi.h"

static unsigned long bits(float f) {
    uint32_t u;
    memcpy(&u, &f, sizeof u);
    return (unsigned long)u;
}

int main(int argc, char** argv) {
    static uint8_t json[1 << 22];
    FILE* file = argc == 2 ? fopen(argv[1], "rb") : NULL;
    if (!file) return 2;
    size_t size = fread(json, 1, sizeof json, file);
    fclose(file);
    KelmoSkeleton* skeleton = kelmo_skeleton_load_json(json, size);
    if (!skeleton) return 1;
    uint32_t bones = kelmo_skeleton_bone_count(skeleton);
    for (uint32_t animation = 0; animation < kelmo_skeleton_animation_count(skeleton); ++animation) {
        KelmoInstance* instance = kelmo_instance_create(skeleton);
        kelmo_instance_set_animation(instance, skeleton, (int32_t)animation, true);
        for (int frame = 0; frame < 240; ++frame) {
            kelmo_instance_update(instance, skeleton, 1.0f / 60.0f);
            kelmo_instance_build_render(instance, skeleton);
            printf("%u %d |", animation, frame);
            for (uint32_t bone = 0; bone < bones; ++bone) {
                float world[6];
                kelmo_instance_bone_world(instance, bone, world);
                for (int k = 0; k < 6; ++k) printf(" %lu", bits(world[k]));
            }
            uint32_t count = 0;
            const KelmoRenderVertex* vertices = kelmo_instance_vertices(instance, &count);
            printf(" | %u", count);
            for (uint32_t v = 0; v < count; ++v) printf(" %lu %lu", bits(vertices[v].x), bits(vertices[v].y));
            printf("\n");
        }
        kelmo_instance_free(instance);
    }
    kelmo_skeleton_free(skeleton);
    return 0;
}
