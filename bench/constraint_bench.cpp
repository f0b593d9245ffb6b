// The per-frame update at 60 Hz with one path constraint over 100 bones (as
// siblings and as a chain) and with 100 physics bodies, in ns per
// constrained bone and frame ("per_bone"). The reference is the same rig
// without its constraints; after the run, each rig's time is printed as a
// ratio to its reference (CPU time, so that a busy machine skews it less).
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "constraint_rigs.hpp"
#include "runtime/runtime.hpp"
#include "json/loader.hpp"

namespace kelmo {
namespace {

using bench::ConstraintRig;

constexpr float kFrame = 1.0f / 60.0f;
constexpr std::size_t kBones = 100;

void run(benchmark::State& state, ConstraintRig kind, bool with_constraints) {
    Result<SkeletonData> loaded = from_json_str(bench::constraint_rig_text(kind, kBones, with_constraints));
    if (!loaded) {
        state.SkipWithError(loaded.error().c_str());
        return;
    }
    const SkeletonData& skeleton = loaded.value();
    SkeletonInstance instance(skeleton);
    for (int i = 0; i < 120; ++i) instance.update(skeleton, kFrame);
    for (auto _ : state) {
        instance.update(skeleton, kFrame);
        benchmark::DoNotOptimize(instance.pose.world_transforms.data());
    }
    state.counters["per_bone"] = benchmark::Counter(
        static_cast<double>(kBones), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PathSiblings(benchmark::State& s) { run(s, ConstraintRig::Path, true); }
void BM_PathSiblings_Reference(benchmark::State& s) { run(s, ConstraintRig::Path, false); }
void BM_PathChain(benchmark::State& s) { run(s, ConstraintRig::PathChain, true); }
void BM_PathChain_Reference(benchmark::State& s) { run(s, ConstraintRig::PathChain, false); }
void BM_Physics(benchmark::State& s) { run(s, ConstraintRig::Physics, true); }
void BM_Physics_Reference(benchmark::State& s) { run(s, ConstraintRig::Physics, false); }
BENCHMARK(BM_PathSiblings);
BENCHMARK(BM_PathSiblings_Reference);
BENCHMARK(BM_PathChain);
BENCHMARK(BM_PathChain_Reference);
BENCHMARK(BM_Physics);
BENCHMARK(BM_Physics_Reference);

// Keeps each run's time per iteration for the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration) times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void print_ratios() const {
        for (const auto& [name, time] : times_) {
            const auto reference = times_.find(name + "_Reference");
            if (reference == times_.end() || reference->second <= 0) continue;
            std::printf("%s / %s_Reference = %.2f (constraint share %.1f ns per constrained bone and frame)\n",
                        name.c_str(), name.c_str(), time / reference->second,
                        (time - reference->second) / static_cast<double>(kBones));
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace
}  // namespace kelmo

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    kelmo::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_ratios();
    benchmark::Shutdown();
    return 0;
}
