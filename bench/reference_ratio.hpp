// Runs a measured body and a reference body in alternating batches inside one
// benchmark, so that both see the same machine at the same moment, and
// reports the time per call of each ("body_ns", "ref_ns") and their ratio
// ("ratio", body over reference). The figures come from the fastest batch of
// each: on a shared machine other work only ever adds time, so the minima
// are the steadiest measure. The benchmark's own time covers both. Only
// ratios measured in one run compare.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace kelmo::bench {

template <class Body, class Reference>
void measure_against(benchmark::State& state, int batch, Body&& body, Reference&& reference) {
    using Clock = std::chrono::steady_clock;
    Clock::duration best_body = Clock::duration::max();
    Clock::duration best_reference = Clock::duration::max();
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int k = 0; k < batch; ++k) body();
        const auto middle = Clock::now();
        for (int k = 0; k < batch; ++k) reference();
        best_reference = std::min(best_reference, Clock::now() - middle);
        best_body = std::min(best_body, middle - start);
    }
    if (best_body == Clock::duration::max()) return;
    const auto per_call = [batch](Clock::duration d) {
        return std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(batch);
    };
    const double body_ns = per_call(best_body);
    const double reference_ns = per_call(best_reference);
    state.counters["body_ns"] = body_ns;
    state.counters["ref_ns"] = reference_ns;
    state.counters["ratio"] = reference_ns > 0.0 ? body_ns / reference_ns : 0.0;
}

}  // namespace kelmo::bench
