// One frame of update plus render build, on the sample character and on
// generated rigs whose one mesh has 1,000 or 10,000 vertices, each weighted
// over two bones of a chain that an animation keeps bending. Reported per
// drawn vertex ("per_vertex", in seconds) so that the sizes compare directly.
// The weighted rigs are measured against a plain loop over flat arrays that
// does the same skinning arithmetic and writes the same vertex and index
// bytes into buffers of the right size ("ratio"). The skinning alone, the
// engine's loop over a mesh's compiled influences writing render vertices,
// is measured against the tightest plain loop for exactly two weights per
// vertex, in nanoseconds per vertex ("BM_Skinning").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "../tests/core/drawn_instance.hpp"
#include "json/loader.hpp"
#include "pose/deform.hpp"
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

// The tightest plain skinning: two influences per vertex, side by side in
// one record, so that a vertex is one load of 32 bytes and two matrices.
struct TwoWeightSkinning {
    struct Vertex {
        std::uint32_t bone0;
        std::uint32_t bone1;
        float weight0;
        float weight1;
        float x0;
        float y0;
        float x1;
        float y1;
    };
    std::vector<Vertex> influences;
    std::vector<Vec2> uvs;
    Color color;

    explicit TwoWeightSkinning(const MeshAttachment& mesh) : uvs(mesh.uvs.begin(), mesh.uvs.end()), color(mesh.color) {
        for (const auto& list : mesh.weights) {
            const BoneWeight& a = list[0];
            const BoneWeight& b = list[1];
            influences.push_back(Vertex{static_cast<std::uint32_t>(a.bone_index),
                                        static_cast<std::uint32_t>(b.bone_index), a.weight, b.weight, a.local_pos.x,
                                        a.local_pos.y, b.local_pos.x, b.local_pos.y});
        }
    }

    void run(const WorldTransform* bones, RenderVertex* out) const {
        const Vertex* v = influences.data();
        const Vec2* uv = uvs.data();
        const std::size_t count = influences.size();
        for (std::size_t i = 0; i < count; ++i) {
            const WorldTransform& m0 = bones[v[i].bone0];
            const WorldTransform& m1 = bones[v[i].bone1];
            const float x = v[i].weight0 * (m0.a * v[i].x0 + m0.b * v[i].y0 + m0.x) +
                            v[i].weight1 * (m1.a * v[i].x1 + m1.b * v[i].y1 + m1.x);
            const float y = v[i].weight0 * (m0.c * v[i].x0 + m0.d * v[i].y0 + m0.y) +
                            v[i].weight1 * (m1.c * v[i].x1 + m1.d * v[i].y1 + m1.y);
            out[i] = RenderVertex{x, y, uv[i].x, uv[i].y, color.r, color.g, color.b, color.a};
        }
    }
};

void BM_Skinning(benchmark::State& state) {
    const auto cols = static_cast<std::size_t>(state.range(0));
    const Result<SkeletonData> loaded = weighted_rig(cols, cols);
    if (!loaded) {
        state.SkipWithError(loaded.error().c_str());
        return;
    }
    const SkeletonData& skeleton = loaded.value();
    const auto& mesh = std::get<MeshAttachment>(*skeleton.slots[0].attachment);
    SkeletonInstance instance(skeleton);
    instance.set_animation(skeleton, 0, true);
    instance.update(skeleton, 0.4f);
    const std::span<const WorldTransform> bones = instance.pose.world_transforms;
    const TwoWeightSkinning plain(mesh);
    std::vector<RenderVertex> engine_out(mesh.vertices.size());
    std::vector<RenderVertex> plain_out(mesh.vertices.size());
    bench::measure_against(
        state, 1,
        [&] {
            RenderVertex* const written = engine_out.data();
            const Vec2* const uvs = mesh.uvs.data();
            const Color color = mesh.color;
            for_each_skinned_vertex<WorldTransform>(mesh.vertices, mesh.skinning, {}, bones[0], bones,
                                                    [&](std::size_t i, Vec2 p) {
                                                        const Vec2 uv = uvs[i];
                                                        written[i] = RenderVertex{p.x, p.y, uv.x, uv.y, color.r,
                                                                                  color.g, color.b, color.a};
                                                    });
            benchmark::DoNotOptimize(engine_out.data());
            benchmark::ClobberMemory();
        },
        [&] {
            plain.run(bones.data(), plain_out.data());
            benchmark::DoNotOptimize(plain_out.data());
            benchmark::ClobberMemory();
        });
    const auto vertices = static_cast<double>(mesh.vertices.size());
    state.counters["vertices"] = vertices;
    state.counters["ns_per_vertex"] = state.counters["body_ns"] / vertices;
    state.counters["ref_ns_per_vertex"] = state.counters["ref_ns"] / vertices;
}
BENCHMARK(BM_Skinning)->ArgName("grid")->Arg(32)->Arg(100);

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
