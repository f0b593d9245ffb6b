// Slot picking on a generated rig of 1,000 mesh slots with 20 triangles each
// (20,000 triangles), in nanoseconds per triangle tested ("per_triangle"):
// a point outside every slot (each triangle turned away by its bounding
// box) and a point over every slot at a transparent texel (every triangle
// tested, the alpha test run once per slot). The render build of the same
// rig, per triangle drawn, is the reference; the ratios are printed at the
// end. A pick allocates nothing (tests/alloc).
#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "../tests/core/drawn_instance.hpp"
#include "render/picking.hpp"
#include "runtime/runtime.hpp"
#include "skeleton/compiler.hpp"

namespace kelmo {
namespace {

constexpr std::size_t kSlots = 1000;
constexpr std::size_t kCols = 5;  // quads per row of a slot's grid
constexpr std::size_t kRows = 2;
constexpr double kTriangles = static_cast<double>(kSlots * kCols * kRows * 2);
constexpr std::uint32_t kTexture = 1;
constexpr std::uint32_t kSide = 64;  // texels; the left half of every row opaque

// Every slot's mesh covers (0, 0) to (50, 20), shifted a little per slot,
// with u running across it from 0 to 1.
SkeletonData generated_rig() {
    SkeletonData s;
    s.name = "picking";
    BoneData root;
    root.name = "root";
    s.bones.push_back(root);
    for (std::size_t i = 0; i < kSlots; ++i) {
        MeshAttachment mesh;
        mesh.name = "m" + std::to_string(i);
        mesh.color = Color{1, 1, 1, 1};
        mesh.texture_id = kTexture;
        const float shift = static_cast<float>(i % 10) * 0.01f;
        for (std::size_t r = 0; r <= kRows; ++r) {
            for (std::size_t c = 0; c <= kCols; ++c) {
                const float u = static_cast<float>(c) / kCols;
                const float v = static_cast<float>(r) / kRows;
                mesh.vertices.push_back({u * 50.0f + shift, v * 20.0f + shift});
                mesh.uvs.push_back({u, v});
            }
        }
        for (std::size_t r = 0; r < kRows; ++r) {
            for (std::size_t c = 0; c < kCols; ++c) {
                const auto i0 = static_cast<std::uint32_t>(r * (kCols + 1) + c);
                const auto below = static_cast<std::uint32_t>(i0 + kCols + 1);
                mesh.indices.insert(mesh.indices.end(), {i0, i0 + 1, below, i0 + 1, below + 1, below});
            }
        }
        SlotData slot;
        slot.name = "s" + std::to_string(i);
        slot.color = Color{1, 1, 1, 1};
        slot.attachment = std::move(mesh);
        s.slots.push_back(std::move(slot));
    }
    std::vector<std::uint32_t> edges;
    for (std::uint32_t row = 0; row < kSide; ++row) edges.insert(edges.end(), {row * kSide, row * kSide + kSide / 2});
    s.textures.push_back(TextureAsset{edges, kTexture, "atlas", "atlas.png", kSide, kSide});
    if (!compile_skeleton(s).ok()) std::abort();
    return s;
}

const SkeletonData& rig() {
    static const SkeletonData skeleton = generated_rig();
    return skeleton;
}

void per_triangle(benchmark::State& state) {
    state.counters["per_triangle"] =
        benchmark::Counter(kTriangles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void pick_at(benchmark::State& state, float x, float y) {
    const SkeletonData& skeleton = rig();
    DrawnInstance instance(skeleton);
    build_render_data(skeleton, instance);
    if (instance.render.indices->size() != static_cast<std::size_t>(kTriangles) * 3) {
        state.SkipWithError("the rig did not draw every triangle");
        return;
    }
    std::array<std::uint32_t, 16> out{};
    for (auto _ : state) {
        benchmark::DoNotOptimize(pick_slots(skeleton, instance, out, x, y));
        benchmark::ClobberMemory();
    }
    if (pick_slots(skeleton, instance, out, x, y) != 0) state.SkipWithError("the point hit a slot");
    per_triangle(state);
}

void BM_PickOutsideEverySlot(benchmark::State& state) { pick_at(state, 60.0f, 10.0f); }
BENCHMARK(BM_PickOutsideEverySlot);

// u about 0.7: the right, transparent half of the texture.
void BM_PickThroughTransparentTexels(benchmark::State& state) { pick_at(state, 35.0f, 10.0f); }
BENCHMARK(BM_PickThroughTransparentTexels);

void BM_BuildRender(benchmark::State& state) {
    const SkeletonData& skeleton = rig();
    DrawnInstance instance(skeleton);
    for (auto _ : state) {
        build_render_data(skeleton, instance);
        benchmark::DoNotOptimize(instance.render.indices->data());
    }
    per_triangle(state);
}
BENCHMARK(BM_BuildRender);

// The console report, then each pick's time per triangle against the
// build's.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration) continue;
            const auto found = run.counters.find("per_triangle");
            if (found != run.counters.end()) per_triangle_[run.benchmark_name()] = found->second.value;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        const auto reference = per_triangle_.find("BM_BuildRender");
        if (reference == per_triangle_.end()) return;
        for (const auto& [name, seconds] : per_triangle_) {
            if (name == reference->first) continue;
            std::printf("%s: %.2f ns per triangle tested, %.3f × BM_BuildRender per triangle drawn (%.2f ns)\n",
                        name.c_str(), seconds * 1e9, seconds / reference->second, reference->second * 1e9);
        }
    }

private:
    std::map<std::string, double> per_triangle_;
};

}  // namespace
}  // namespace kelmo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    kelmo::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
