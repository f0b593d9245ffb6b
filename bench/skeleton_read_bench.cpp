// Reading and loading two skeleton texts of about 18 MB, the generated one of
// the other benchmarks and a mesh-heavy one (mesh_skeleton.hpp), with the
// heap allocations of one load counted ("allocations").
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "generated_skeleton.hpp"
#include "json/frame.hpp"
#include "json/loader.hpp"
#include "mesh_skeleton.hpp"

namespace {
// Only ever raised, never reset: a benchmark reads it before its loop and again afterwards, and
// works with the difference.
std::atomic<std::size_t> allocations{0};
}  // namespace

namespace {
[[gnu::noinline]] void* allocate(std::size_t size) {
    // Relaxed order is enough, since only the total matters and no other memory is published
    // through the counter.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would look like exhausted memory here and throw, so a
    // request for zero bytes asks for one.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
}  // namespace

// Every allocation of this program is counted.
void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The replaced forms of new take their memory from malloc, so each form of delete must hand it
// back with free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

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

// Allocations per iteration of the benchmark's loop.
void count_allocations(benchmark::State& state, std::size_t before) {
    // Without a finished iteration the division below would be by zero.
    if (state.iterations() == 0) return;
    state.counters["allocations"] = static_cast<double>(allocations.load() - before) /
                                    static_cast<double>(state.iterations());
}

// The reader alone: text into SkeletonData.
void BM_ReadSkeletonText(benchmark::State& state, Text text) {
    const std::string& t = text();
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        kelmo::SkeletonData skeleton;
        kelmo::json::Error error;
        if (!kelmo::json::read_skeleton_text(t, skeleton, error)) state.SkipWithError(error.text().c_str());
        benchmark::DoNotOptimize(skeleton.animations.data());
    }
    count_allocations(state, before);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}
BENCHMARK_CAPTURE(BM_ReadSkeletonText, generated, generated_text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReadSkeletonText, mesh_heavy, mesh_text)->Unit(benchmark::kMillisecond);

// Read and compile.
void BM_FromJsonStr(benchmark::State& state, Text text) {
    const std::string& t = text();
    const std::size_t before = allocations.load();
    for (auto _ : state) {
        auto loaded = kelmo::from_json_str(t);
        if (!loaded) state.SkipWithError(loaded.error().c_str());
        benchmark::DoNotOptimize(loaded);
    }
    count_allocations(state, before);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * t.size()));
}
BENCHMARK_CAPTURE(BM_FromJsonStr, generated, generated_text)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_FromJsonStr, mesh_heavy, mesh_text)->Unit(benchmark::kMillisecond);

}  // namespace
