// kelmo_instance_update through the C interface on a tree of 1,000 bones
// without animations, as a host sees a frame: in nanoseconds per bone,
// against a plain loop over flat arrays that builds each bone's 2×3 world
// matrix from its translation, rotation and scale with the C library's
// sincosf and its parent's matrix ("ratio"). With slots, every bone also
// carries a region slot, which the update resets to its setup state.
#include <benchmark/benchmark.h>

#include <math.h>  // sincosf

#include <cstddef>
#include <string>
#include <vector>

#include "kelmo_ffi.h"
#include "reference_ratio.hpp"

namespace {

struct Bone {
    std::size_t parent;  // the bone itself for the root
    float x;
    float y;
    float rotation;
    float scale_x;
    float scale_y;
};

// A binary tree: bone i's parent is (i - 1) / 2.
std::vector<Bone> tree(std::size_t count) {
    std::vector<Bone> bones;
    for (std::size_t i = 0; i < count; ++i) {
        const float f = static_cast<float>(i % 17);
        bones.push_back(Bone{i ? (i - 1) / 2 : 0, 10.0f + f, f * 0.5f, static_cast<float>(i % 360),
                             1.0f + f * 0.01f, 1.0f - f * 0.01f});
    }
    return bones;
}

std::string skeleton_text(const std::vector<Bone>& bones, bool slots) {
    std::string t = "{\"name\": \"tree\", \"bones\": [\n";
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const Bone& b = bones[i];
        if (i) t += ",\n";
        t += "{\"name\": \"bone_" + std::to_string(i) + "\", \"parent\": ";
        t += i ? std::to_string(b.parent) : "null";
        t += ", \"length\": 10, \"setup\": {\"x\": " + std::to_string(b.x) + ", \"y\": " + std::to_string(b.y) +
             ", \"rotation\": " + std::to_string(b.rotation) + ", \"scale_x\": " + std::to_string(b.scale_x) +
             ", \"scale_y\": " + std::to_string(b.scale_y) + "}}";
    }
    t += "],\n\"slots\": [";
    for (std::size_t i = 0; slots && i < bones.size(); ++i) {
        if (i) t += ",\n";
        t += "{\"name\": \"slot_" + std::to_string(i) + "\", \"bone_index\": " + std::to_string(i) +
             ", \"color\": [1, 1, 1, 1], \"blend_mode\": \"Normal\", \"attachment\": {\"Region\": {\"name\": "
             "\"r\", \"x\": 0, \"y\": 0, \"rotation\": 0, \"width\": 32, \"height\": 32, \"color\": [1, 1, 1, 1], "
             "\"texture_id\": 1, \"uv\": [0, 0, 0.5, 0.5]}}}";
    }
    t += "],\n\"animations\": [], \"skins\": [], \"constraints\": [], \"textures\": [{\"id\": 1, \"name\": "
         "\"atlas\", \"path\": \"atlas.png\", \"width\": 256, \"height\": 256}]}";
    return t;
}

struct Matrix {
    float a, b, c, d, x, y;
};

// The plain loop: parents come before children by index.
void plain_world(const std::vector<Bone>& bones, std::vector<Matrix>& world) {
    constexpr float kDeg = 0.017453292f;
    for (std::size_t i = 0; i < bones.size(); ++i) {
        const Bone& p = bones[i];
        float s = 0.0f;
        float c = 0.0f;
        ::sincosf(p.rotation * kDeg, &s, &c);
        const Matrix l{c * p.scale_x, -s * p.scale_y, s * p.scale_x, c * p.scale_y, p.x, p.y};
        if (p.parent == i) {
            world[i] = l;
            continue;
        }
        const Matrix& m = world[p.parent];
        world[i] = Matrix{m.a * l.a + m.b * l.c, m.a * l.b + m.b * l.d, m.c * l.a + m.d * l.c,
                          m.c * l.b + m.d * l.d, m.a * l.x + m.b * l.y + m.x, m.c * l.x + m.d * l.y + m.y};
    }
}

void BM_InstanceUpdate(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const std::vector<Bone> bones = tree(count);
    const std::string text = skeleton_text(bones, state.range(1) != 0);
    KelmoSkeleton* skeleton = kelmo_skeleton_load_json(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (skeleton == nullptr) {
        state.SkipWithError(kelmo_last_error());
        return;
    }
    KelmoInstance* instance = kelmo_instance_create(skeleton);
    std::vector<Matrix> world(count);
    constexpr int kBatch = 8;
    kelmo::bench::measure_against(
        state, kBatch,
        [&] {
            kelmo_instance_update(instance, skeleton, 1.0f / 60.0f);
            float first[6];
            kelmo_instance_bone_world(instance, static_cast<uint32_t>(count - 1), first);
            benchmark::DoNotOptimize(first);
        },
        [&] {
            plain_world(bones, world);
            benchmark::DoNotOptimize(world.data());
            benchmark::ClobberMemory();
        });
    state.counters["ns_per_bone"] = state.counters["body_ns"] / static_cast<double>(count);
    state.counters["ref_ns_per_bone"] = state.counters["ref_ns"] / static_cast<double>(count);
    kelmo_instance_free(instance);
    kelmo_skeleton_free(skeleton);
}
BENCHMARK(BM_InstanceUpdate)->ArgNames({"bones", "slots"})->ArgsProduct({{1000}, {0, 1}});

}  // namespace
