// Reading and loading a generated skeleton text of about 10 MB.
#include <benchmark/benchmark.h>

#include <string>

#include "json/loader.hpp"
#include "generated_skeleton.hpp"
#include "json/frame.hpp"
#include "json/loader.hpp"

namespace {

const std::string& text() {
    static const std::string t = kelmo::bench::generated_skeleton_text(10u << 20);
    return t;
}

// The reader alone: text into SkeletonData.
void BM_ReadSkeletonText(benchmark::State& state) {
    for (auto _ : state) {
        kelmo::SkeletonData skeleton;
        kelmo::json::Error error;
        if (!kelmo::json::read_skeleton_text(text(), skeleton, error)) state.SkipWithError(error.text().c_str());
        benchmark::DoNotOptimize(skeleton.animations.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_ReadSkeletonText)->Unit(benchmark::kMillisecond);

// Read and compile.
void BM_FromJsonStr(benchmark::State& state) {
    for (auto _ : state) {
        auto loaded = kelmo::from_json_str(text());
        if (!loaded) state.SkipWithError(loaded.error().c_str());
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_FromJsonStr)->Unit(benchmark::kMillisecond);

}  // namespace
