// World transforms of generated rigs of 10, 100 and 1,000 bones, in
// nanoseconds per bone: a tree three children wide, every bone turned,
// scaled and sheared, either all Normal or cycling through the four inherit
// modes.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "skeleton/compiler.hpp"
#include "runtime/runtime.hpp"

namespace kelmo {
namespace {

SkeletonData generated_rig(std::size_t count, bool mixed_modes) {
    SkeletonData s;
    s.name = "generated";
    for (std::size_t i = 0; i < count; ++i) {
        BoneData b;
        b.name = "bone_" + std::to_string(i);
        if (i > 0) b.parent = (i - 1) / 3;
        b.length = 10;
        if (mixed_modes) b.inherit = static_cast<InheritMode>(i % 4);
        const float f = static_cast<float>(i % 17);
        b.setup = BonePose{10.0f + f, f * 0.5f, f * 21.0f, 1.0f + f * 0.01f, 1.0f - f * 0.01f, f * 0.3f, f * 0.2f};
        s.bones.push_back(std::move(b));
    }
    const Status status = compile_skeleton(s);
    if (!status.ok()) std::abort();
    return s;
}

void BM_WorldTransforms(benchmark::State& state) {
    const std::size_t bones = static_cast<std::size_t>(state.range(0));
    const SkeletonData skeleton = generated_rig(bones, state.range(1) != 0);
    SkeletonInstance instance(skeleton);
    for (auto _ : state) {
        instance.update_world_transforms_with_dt(skeleton, 0.0f);
        benchmark::DoNotOptimize(instance.world_transforms.data());
        benchmark::ClobberMemory();
    }
    state.counters["ns_per_bone"] = benchmark::Counter(
        static_cast<double>(bones), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_WorldTransforms)
    ->ArgNames({"bones", "mixed_modes"})
    ->ArgsProduct({{10, 100, 1000}, {0, 1}});

}  // namespace
}  // namespace kelmo
