// kelmo_skeleton_load_json (UTF-8 check, read and compile) through the C
// interface, in MB/s, on two texts of about 18 MB: the generated text of the
// other benchmarks (region slots, keys written with spaces) and a mesh-heavy
// one (weighted meshes, compact writing; see mesh_skeleton.hpp, which also
// says how to load a file instead). Where simdjson is installed, each load is
// measured against a simdjson DOM parse of the same text in the same run
// ("ratio" is the DOM parse's best time over the load's, so higher is better
// and 1 means as fast); the parse builds a tree and so is no lower bound on
// the load's work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "generated_skeleton.hpp"
#include "kelmo_ffi.h"
#include "mesh_skeleton.hpp"

#ifdef KELMO_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace {

const std::string& generated_text() {
    static const std::string t = kelmo::bench::generated_skeleton_text(18u << 20);
    return t;
}

const std::string& mesh_text() {
    static const std::string t = kelmo::bench::mesh_skeleton_bench_text();
    return t;
}

using Text = const std::string& (*)();

bool load_once(const std::string& t) {
    KelmoSkeleton* s = kelmo_skeleton_load_json(reinterpret_cast<const uint8_t*>(t.data()), t.size());
    const bool ok = s != nullptr;
    kelmo_skeleton_free(s);
    return ok;
}

void BM_SkeletonLoadJson(benchmark::State& state, Text text) {
    const std::string& t = text();
    for (auto _ : state) {
        if (!load_once(t)) state.SkipWithError(kelmo_last_error());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}
BENCHMARK_CAPTURE(BM_SkeletonLoadJson, generated, generated_text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SkeletonLoadJson, mesh_heavy, mesh_text)->Unit(benchmark::kMillisecond);

#ifdef KELMO_HAVE_SIMDJSON
// Alternating loads and DOM parses of the same text. The figures come from
// the fastest run of each: on a shared machine other work only ever adds
// time, so the minima are the steadiest measure of both.
void BM_SkeletonLoadJsonVersusSimdjson(benchmark::State& state, Text text) {
    using Clock = std::chrono::steady_clock;
    const std::string& t = text();
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(t);
    Clock::duration best_load = Clock::duration::max();
    Clock::duration best_parse = Clock::duration::max();
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!load_once(t)) state.SkipWithError(kelmo_last_error());
        const auto middle = Clock::now();
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS) state.SkipWithError("simdjson parse failed");
        benchmark::DoNotOptimize(root);
        best_parse = std::min(best_parse, Clock::now() - middle);
        best_load = std::min(best_load, middle - start);
    }
    const double mb = static_cast<double>(t.size()) / 1e6;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    state.counters["load_MBps"] = mb / seconds(best_load);
    state.counters["simdjson_MBps"] = mb / seconds(best_parse);
    state.counters["ratio"] = seconds(best_parse) / seconds(best_load);
}
BENCHMARK_CAPTURE(BM_SkeletonLoadJsonVersusSimdjson, generated, generated_text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SkeletonLoadJsonVersusSimdjson, mesh_heavy, mesh_text)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
