// Runs a measured body and a reference body in alternating batches inside one
// benchmark, so that both see the same machine at the same moment, and
// reports the time per call of each ("body_ns", "ref_ns") and their ratio
// ("ratio", body over reference). The benchmark's own time covers both.
// Only ratios measured in one run compare.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

namespace kelmo::bench {

template <class Body, class Reference>
void measure_against(benchmark::State& state, int batch, Body&& body, Reference&& reference) {
    using Clock = std::chrono::steady_clock;
    Clock::duration body_time{};
    Clock::duration reference_time{};
    std::int64_t calls = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int k = 0; k < batch; ++k) body();
        const auto middle = Clock::now();
        for (int k = 0; k < batch; ++k) reference();
        reference_time += Clock::now() - middle;
        body_time += middle - start;
        calls += batch;
    }
    if (calls == 0) return;
    const auto per_call = [calls](Clock::duration d) {
        return std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(calls);
    };
    const double body_ns = per_call(body_time);
    const double reference_ns = per_call(reference_time);
    state.counters["body_ns"] = body_ns;
    state.counters["ref_ns"] = reference_ns;
    state.counters["ratio"] = reference_ns > 0.0 ? body_ns / reference_ns : 0.0;
}

}  // namespace kelmo::bench
