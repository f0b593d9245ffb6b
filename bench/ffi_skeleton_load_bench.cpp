// kelmo_skeleton_load_json (UTF-8 check, read and compile) on a generated
// skeleton text of about 10 MB, through the C interface.
#include <benchmark/benchmark.h>

#include <string>

#include "generated_skeleton.hpp"
#include "kelmo_ffi.h"

namespace {

void BM_SkeletonLoadJson(benchmark::State& state) {
    const std::string text = kelmo::bench::generated_skeleton_text(10u << 20);
    for (auto _ : state) {
        KelmoSkeleton* s = kelmo_skeleton_load_json(reinterpret_cast<const uint8_t*>(text.data()), text.size());
        if (s == nullptr) state.SkipWithError(kelmo_last_error());
        kelmo_skeleton_free(s);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SkeletonLoadJson)->Unit(benchmark::kMillisecond);

}  // namespace
