// kelmo_skeleton_load_json (UTF-8 check, read and compile) on a generated
// skeleton text of about 18 MB, through the C interface, in MB/s. Where
// simdjson is installed, the load is measured against a simdjson DOM parse of
// the same text in the same run ("ratio" is the DOM parse's best time over the
// load's, so higher is better and 1 means as fast); the parse builds a tree
// and so is no lower bound on the load's work.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "generated_skeleton.hpp"
#include "kelmo_ffi.h"

#ifdef KELMO_HAVE_SIMDJSON
#include <simdjson.h>
#endif

namespace {

const std::string& text() {
    static const std::string t = kelmo::bench::generated_skeleton_text(18u << 20);
    return t;
}

bool load_once() {
    const std::string& t = text();
    KelmoSkeleton* s = kelmo_skeleton_load_json(reinterpret_cast<const uint8_t*>(t.data()), t.size());
    const bool ok = s != nullptr;
    kelmo_skeleton_free(s);
    return ok;
}

void BM_SkeletonLoadJson(benchmark::State& state) {
    for (auto _ : state) {
        if (!load_once()) state.SkipWithError(kelmo_last_error());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text().size()));
}
BENCHMARK(BM_SkeletonLoadJson)->Unit(benchmark::kMillisecond);

#ifdef KELMO_HAVE_SIMDJSON
// Alternating loads and DOM parses of the same text. The figures come from
// the fastest run of each: on a shared machine other work only ever adds
// time, so the minima are the steadiest measure of both.
void BM_SkeletonLoadJsonVersusSimdjson(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    simdjson::dom::parser parser;
    const simdjson::padded_string padded(text());
    Clock::duration best_load = Clock::duration::max();
    Clock::duration best_parse = Clock::duration::max();
    for (auto _ : state) {
        const auto start = Clock::now();
        if (!load_once()) state.SkipWithError(kelmo_last_error());
        const auto middle = Clock::now();
        simdjson::dom::element root;
        if (parser.parse(padded).get(root) != simdjson::SUCCESS) state.SkipWithError("simdjson parse failed");
        benchmark::DoNotOptimize(root);
        best_parse = std::min(best_parse, Clock::now() - middle);
        best_load = std::min(best_load, middle - start);
    }
    const double mb = static_cast<double>(text().size()) / 1e6;
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    state.counters["load_MBps"] = mb / seconds(best_load);
    state.counters["simdjson_MBps"] = mb / seconds(best_parse);
    state.counters["ratio"] = seconds(best_parse) / seconds(best_load);
}
BENCHMARK(BM_SkeletonLoadJsonVersusSimdjson)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
