// One path constraint laying a chain of 10, 30, 100, 300 and 1,000 bones
// along a closed curved path (Length spacing), per frame of the 60 Hz
// update. The reference is the same rig without the constraint, run in
// alternating batches in the same benchmark ("ratio", from the fastest batch
// of each); "per_bone" is the constrained frame's time per chain bone.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <utility>

#include "constraint_rigs.hpp"
#include "json/loader.hpp"
#include "reference_ratio.hpp"
#include "runtime/runtime.hpp"

namespace kelmo {
namespace {

constexpr float kFrame = 1.0f / 60.0f;

// A loaded rig and an instance of it, warmed up over two seconds of frames.
struct Running {
    SkeletonData skeleton;
    std::unique_ptr<SkeletonInstance> instance;

    Running(std::size_t bones, bool with_constraint) {
        Result<SkeletonData> loaded =
            from_json_str(bench::constraint_rig_text(bench::ConstraintRig::PathChain, bones, with_constraint));
        if (!loaded) std::abort();
        skeleton = std::move(loaded.value());
        instance = std::make_unique<SkeletonInstance>(skeleton);
        for (int i = 0; i < 120; ++i) frame();
    }
    void frame() {
        instance->update(skeleton, kFrame);
        benchmark::DoNotOptimize(instance->pose.world_transforms.data());
    }
};

void BM_PathChainVsUnconstrained(benchmark::State& state) {
    const auto bones = static_cast<std::size_t>(state.range(0));
    Running constrained(bones, true);
    Running unconstrained(bones, false);
    // Batches of some tens of microseconds of the reference.
    const int batch = static_cast<int>(std::max<std::size_t>(1, 4000 / bones));
    bench::measure_against(state, batch, [&] { constrained.frame(); }, [&] { unconstrained.frame(); });
    state.counters["per_bone"] = state.counters["body_ns"] / static_cast<double>(bones);
}
BENCHMARK(BM_PathChainVsUnconstrained)->Arg(10)->Arg(30)->Arg(100)->Arg(300)->Arg(1000);

}  // namespace
}  // namespace kelmo
