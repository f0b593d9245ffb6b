// kelmo_runtime_command through the C interface on an instance of the sample
// skeleton: a mixed command stream in time per command, against one update
// frame of the same instance; and reading a 1 MB "packAtlas" request in
// MB/s, against loading a generated skeleton text of the same size.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "generated_skeleton.hpp"
#include "kelmo_ffi.h"
#include "sample_text.hpp"

namespace {

using Clock = std::chrono::steady_clock;

using kelmo::bench::sample_text;

KelmoSkeleton* load(const std::string& text) {
    return kelmo_skeleton_load_json(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Seconds per call of fn, over `calls` calls.
template <class Fn>
double seconds_per_call(int calls, Fn&& fn) {
    const auto start = Clock::now();
    for (int i = 0; i < calls; ++i) fn();
    return std::chrono::duration<double>(Clock::now() - start).count() / calls;
}

void BM_MixedCommandStream(benchmark::State& state) {
    KelmoSkeleton* skeleton = load(sample_text());
    if (skeleton == nullptr) {
        state.SkipWithError(kelmo_last_error());
        return;
    }
    KelmoInstance* instance = kelmo_instance_create(skeleton);
    const std::vector<std::string> stream = {
        R"({"op":"queue","track":1,"animation":"attack","looping":false,"alpha":1,"mix":0.2,"delay":0})",
        R"({"op":"getTrack","track":1})",
        R"({"op":"events"})",
        R"({"op":"boneTarget","bone":"weapon","position":[10,20],"rotation":45})",
        R"(["getTrack",0])",
        R"({"op":"clearQueue","track":1})",
    };
    const auto run_stream = [&] {
        for (const std::string& command : stream) {
            KelmoReply* reply = kelmo_runtime_command(instance, skeleton, command.c_str(), nullptr, 0);
            if (reply == nullptr) state.SkipWithError(kelmo_last_error());
            benchmark::DoNotOptimize(kelmo_reply_json(reply));
            kelmo_reply_free(reply);
        }
    };
    // Fill the event list once, so that "events" has something to write.
    kelmo_instance_update(instance, skeleton, 0.5f);
    const double frame = seconds_per_call(2000, [&] { kelmo_instance_update(instance, skeleton, 0.0f); });

    const auto start = Clock::now();
    for (auto _ : state) run_stream();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double per_command = elapsed / static_cast<double>(state.iterations() * stream.size());
    state.counters["us_per_command"] = per_command * 1e6;
    state.counters["us_per_update_frame"] = frame * 1e6;
    state.counters["ratio_to_update_frame"] = per_command / frame;
    kelmo_instance_free(instance);
    kelmo_skeleton_free(skeleton);
}
BENCHMARK(BM_MixedCommandStream);

// A "packAtlas" request of about `bytes` bytes. Without pixels it fails only
// after the whole request was read, at the pixel count check of the packer.
std::string pack_request(std::size_t bytes) {
    std::string text = R"({"op":"packAtlas","page":99,"maxSize":4096,"padding":1,"parts":[)";
    for (std::size_t i = 0; text.size() < bytes; ++i) {
        if (i) text += ",\n";
        text += R"({"slot":"head","attachment":"helmet","width":)" + std::to_string(1 + i % 31) + R"(,"height":)" +
                std::to_string(1 + i % 17) + R"(,"sourceUv":[0.125,0.25,0.5,1]})";
    }
    text += "]}";
    return text;
}

void BM_ReadPackAtlasRequest1MB(benchmark::State& state) {
    KelmoSkeleton* skeleton = load(sample_text());
    if (skeleton == nullptr) {
        state.SkipWithError(kelmo_last_error());
        return;
    }
    KelmoInstance* instance = kelmo_instance_create(skeleton);
    const std::string text = pack_request(1u << 20);
    const auto read_request = [&] {
        KelmoReply* reply = kelmo_runtime_command(instance, skeleton, text.c_str(), nullptr, 0);
        benchmark::DoNotOptimize(reply);
        kelmo_reply_free(reply);
    };
    read_request();
    if (std::string(kelmo_last_error()) != "图块 RGBA 字节数与尺寸不符") state.SkipWithError(kelmo_last_error());

    const std::string skeleton_text = kelmo::bench::generated_skeleton_text(text.size());
    const double load_seconds = seconds_per_call(20, [&] { kelmo_skeleton_free(load(skeleton_text)); });
    const double load_mb_s = static_cast<double>(skeleton_text.size()) / load_seconds / 1e6;

    const auto start = Clock::now();
    for (auto _ : state) read_request();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    const double mb_s = static_cast<double>(text.size()) * static_cast<double>(state.iterations()) / elapsed / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["MB_per_s"] = mb_s;
    state.counters["skeleton_load_MB_per_s"] = load_mb_s;
    state.counters["ratio_to_skeleton_load"] = mb_s / load_mb_s;
    kelmo_instance_free(instance);
    kelmo_skeleton_free(skeleton);
}
BENCHMARK(BM_ReadPackAtlasRequest1MB)->Unit(benchmark::kMillisecond);

}  // namespace
