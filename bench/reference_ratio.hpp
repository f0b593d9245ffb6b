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
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace kelmo::bench {

namespace detail {

using Clock = std::chrono::steady_clock;

inline double per_call(Clock::duration d, int batch) {
    return std::chrono::duration<double, std::nano>(d).count() / static_cast<double>(batch);
}

// The fastest batch of each callable, run in turn once per iteration.
template <class... Bodies>
std::array<Clock::duration, sizeof...(Bodies)> fastest_batches(benchmark::State& state, int batch,
                                                               Bodies&... bodies) {
    std::array<Clock::duration, sizeof...(Bodies)> best;
    best.fill(Clock::duration::max());
    for (auto _ : state) {
        std::size_t k = 0;
        (
            [&] {
                const auto start = Clock::now();
                for (int n = 0; n < batch; ++n) bodies();
                best[k] = std::min(best[k], Clock::now() - start);
                ++k;
            }(),
            ...);
    }
    return best;
}

}  // namespace detail

template <class Body, class Reference>
void measure_against(benchmark::State& state, int batch, Body&& body, Reference&& reference) {
    const auto best = detail::fastest_batches(state, batch, body, reference);
    if (best[0] == detail::Clock::duration::max()) return;
    const double body_ns = detail::per_call(best[0], batch);
    const double reference_ns = detail::per_call(best[1], batch);
    state.counters["body_ns"] = body_ns;
    state.counters["ref_ns"] = reference_ns;
    state.counters["ratio"] = reference_ns > 0.0 ? body_ns / reference_ns : 0.0;
}

// The same with a second reference in the same batches, reported as
// "<second_name>_ns" and "<second_name>_ratio" (body over it).
template <class Body, class Reference, class Second>
void measure_against(benchmark::State& state, int batch, Body&& body, Reference&& reference,
                     const std::string& second_name, Second&& second) {
    const auto best = detail::fastest_batches(state, batch, body, reference, second);
    if (best[0] == detail::Clock::duration::max()) return;
    const double body_ns = detail::per_call(best[0], batch);
    const double reference_ns = detail::per_call(best[1], batch);
    const double second_ns = detail::per_call(best[2], batch);
    state.counters["body_ns"] = body_ns;
    state.counters["ref_ns"] = reference_ns;
    state.counters["ratio"] = reference_ns > 0.0 ? body_ns / reference_ns : 0.0;
    state.counters[second_name + "_ns"] = second_ns;
    state.counters[second_name + "_ratio"] = second_ns > 0.0 ? body_ns / second_ns : 0.0;
}

}  // namespace kelmo::bench
