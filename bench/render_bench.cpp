// One frame of update plus render build, on the sample character and on
// generated rigs whose one mesh has 1,000 or 10,000 vertices, each weighted
// over two bones of a chain that an animation keeps bending. Reported per
// drawn vertex ("per_vertex", in seconds) so that the sizes compare directly.
// The weighted rigs are measured against a plain loop over flat arrays that
// does the same skinning arithmetic and writes the same vertex and index
// bytes into buffers of the right size ("ratio").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../tests/core/drawn_instance.hpp"
#include "json/loader.hpp"
#include "skeleton/compiler.hpp"
#include "reference_ratio.hpp"
#include "sample_text.hpp"
#include "runtime/runtime.hpp"

namespace kelmo {
namespace {

constexpr float kFrame = 1.0f / 60.0f;
constexpr std::size_t kChain = 16;

// A chain of bones along x, one mesh slot whose grid of cols × rows vertices
// spans the chain, each vertex shared between the two nearest bones, and a
// looping animation rotating every bone.
Result<SkeletonData> weighted_rig(std::size_t cols, std::size_t rows) {
    SkeletonData s;
    s.name = "weighted";
    const float bone_length = 20.0f;
    for (std::size_t b = 0; b < kChain; ++b) {
        BoneData bone;
        bone.name = "b" + std::to_string(b);
        if (b) bone.parent = b - 1;
        bone.length = bone_length;
        bone.setup.x = b ? bone_length : 0.0f;
        s.bones.push_back(bone);
    }
    MeshAttachment mesh;
    mesh.name = "skin";
    mesh.color = Color{1.0f, 1.0f, 1.0f, 1.0f};
    mesh.texture_id = 1;
    const float span = bone_length * static_cast<float>(kChain - 1);
    for (std::size_t r = 0; r < rows; ++r) {
        for (std::size_t c = 0; c < cols; ++c) {
            const float u = static_cast<float>(c) / static_cast<float>(cols - 1);
            const float v = static_cast<float>(r) / static_cast<float>(rows - 1);
            const float x = u * span;
            const float y = (v - 0.5f) * 40.0f;
            const std::size_t near = std::min(kChain - 2, static_cast<std::size_t>(x / bone_length));
            const float t = x / bone_length - static_cast<float>(near);
            const float left = static_cast<float>(near) * bone_length;
            mesh.vertices.push_back({x, y});
            mesh.uvs.push_back({u, v});
            mesh.weights.push_back({{near, 1.0f - t, {x - left, y}}, {near + 1, t, {x - left - bone_length, y}}});
        }
    }
    for (std::size_t r = 0; r + 1 < rows; ++r) {
        for (std::size_t c = 0; c + 1 < cols; ++c) {
            const auto i = static_cast<std::uint32_t>(r * cols + c);
            const auto below = static_cast<std::uint32_t>(i + cols);
            mesh.indices.insert(mesh.indices.end(), {i, i + 1, below, i + 1, below + 1, below});
        }
    }
    SlotData slot;
    slot.name = "skin";
    slot.color = Color{1.0f, 1.0f, 1.0f, 1.0f};
    slot.attachment = std::move(mesh);
    s.slots.push_back(std::move(slot));

    Animation bend;
    bend.name = "bend";
    bend.duration = 2.0f;
    for (std::size_t b = 0; b < kChain; ++b) {
        BoneTrack track;
        track.bone_index = b;
        track.rotate = {{0.0f, 0.0f, {}}, {1.0f, 8.0f, {}}, {2.0f, 0.0f, {}}};
        bend.bone_tracks.push_back(track);
    }
    s.animations.push_back(std::move(bend));
    s.textures.push_back(TextureAsset{std::nullopt, 1, "atlas", "atlas.png", 256, 256});
    if (Status compiled = compile_skeleton(s); !compiled) return std::move(compiled).take_failure();
    return s;
}

Result<SkeletonData> sample() { return from_json_str(bench::sample_text()); }

// The plain loop: the mesh's weights as flat arrays, skinned by the world
// transforms of the instance's current pose.
struct PlainSkinning {
    struct Entry {
        std::uint32_t bone;
        float weight;
        float x;
        float y;
    };
    std::vector<std::uint32_t> first;  // per vertex, then the end
    std::vector<Entry> entries;
    std::vector<Vec2> uvs;
    std::vector<std::uint32_t> triangles;
    Color color;
    std::vector<RenderVertex> vertices;
    std::vector<std::uint32_t> indices;

    explicit PlainSkinning(const SkeletonData& s) {
        const auto& mesh = std::get<MeshAttachment>(*s.slots[0].attachment);
        for (const auto& list : mesh.weights) {
            first.push_back(static_cast<std::uint32_t>(entries.size()));
            for (const BoneWeight& w : list) {
                entries.push_back({static_cast<std::uint32_t>(w.bone_index), w.weight, w.local_pos.x, w.local_pos.y});
            }
        }
        first.push_back(static_cast<std::uint32_t>(entries.size()));
        uvs.assign(mesh.uvs.begin(), mesh.uvs.end());
        triangles.assign(mesh.indices.begin(), mesh.indices.end());
        color = mesh.color;
        vertices.resize(uvs.size());
        indices.resize(triangles.size());
    }

    void run(const std::vector<WorldTransform>& bones) {
        const std::size_t count = uvs.size();
        for (std::size_t i = 0; i < count; ++i) {
            float x = 0.0f;
            float y = 0.0f;
            for (std::uint32_t k = first[i]; k < first[i + 1]; ++k) {
                const Entry& e = entries[k];
                const WorldTransform& m = bones[e.bone];
                x += e.weight * (m.a * e.x + m.b * e.y + m.x);
                y += e.weight * (m.c * e.x + m.d * e.y + m.y);
            }
            vertices[i] = RenderVertex{x, y, uvs[i].x, uvs[i].y, color.r, color.g, color.b, color.a};
        }
        for (std::size_t k = 0; k < triangles.size(); ++k) indices[k] = triangles[k];
    }
};

void run(benchmark::State& state, const Result<SkeletonData>& loaded, bool against_plain) {
    if (!loaded) {
        state.SkipWithError(loaded.error().c_str());
        return;
    }
    const SkeletonData& skeleton = loaded.value();
    DrawnInstance instance(skeleton);
    instance.set_animation(skeleton, 0, true);
    double vertices = 0.0;
    const auto body = [&] {
        instance.update(skeleton, kFrame);
        build_render_data(skeleton, instance);
        vertices += static_cast<double>(instance.render.vertices->size());
        benchmark::DoNotOptimize(instance.render.vertices->data());
    };
    if (against_plain) {
        PlainSkinning plain(skeleton);
        bench::measure_against(state, 1, body, [&] {
            plain.run(instance.pose.world_transforms);
            benchmark::DoNotOptimize(plain.vertices.data());
            benchmark::DoNotOptimize(plain.indices.data());
        });
    } else {
        for (auto _ : state) body();
    }
    state.counters["vertices"] = vertices / static_cast<double>(state.iterations());
    state.counters["per_vertex"] =
        benchmark::Counter(vertices, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_UpdateAndBuild_Sample(benchmark::State& state) {
    static const Result<SkeletonData> skeleton = sample();
    run(state, skeleton, false);
}
BENCHMARK(BM_UpdateAndBuild_Sample);

void BM_UpdateAndBuild_Weighted1k(benchmark::State& state) {
    static const Result<SkeletonData> skeleton = weighted_rig(40, 25);
    run(state, skeleton, true);
}
BENCHMARK(BM_UpdateAndBuild_Weighted1k);

void BM_UpdateAndBuild_Weighted10k(benchmark::State& state) {
    static const Result<SkeletonData> skeleton = weighted_rig(100, 100);
    run(state, skeleton, true);
}
BENCHMARK(BM_UpdateAndBuild_Weighted10k);

}  // namespace
}  // namespace kelmo
