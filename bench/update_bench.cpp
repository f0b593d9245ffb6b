// The per-frame update at 60 Hz: clocks, two layered tracks sampled into the
// pose and the world transforms, on the sample character and on generated
// rigs with every bone keyed. Reported per bone and frame ("per_bone", in
// seconds) so that rigs of different sizes compare directly.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <fstream>
#include <sstream>
#include <string>

#include "json/loader.hpp"
#include "runtime/runtime.hpp"

namespace kelmo {
namespace {

constexpr float kFrame = 1.0f / 60.0f;

// A binary tree of bones, one region slot per bone, and two looping
// animations that key translate, rotate, scale and shear of every bone with
// `keys` keys each (Bezier and linear segments).
std::string generated_rig(std::size_t bones, std::size_t keys) {
    std::string t = R"({"name":"generated","bones":[)";
    for (std::size_t i = 0; i < bones; ++i) {
        if (i) t += ",";
        t += R"({"name":"b)" + std::to_string(i) + R"(","parent":)" + (i ? std::to_string((i - 1) / 2) : "null") +
             R"(,"length":10,"setup":[12.5,-3,)" + std::to_string(i % 360) + ",1,1]}";
    }
    t += R"(],"slots":[)";
    for (std::size_t i = 0; i < bones; ++i) {
        if (i) t += ",";
        t += R"({"name":"s)" + std::to_string(i) + R"(","bone_index":)" + std::to_string(i) +
             R"(,"color":[1,1,1,1],"blend_mode":"Normal","attachment":{"Region":["r",0,0,0,32,32,[1,1,1,1],1,[0,0,0.5,0.5]]}})";
    }
    t += R"(],"animations":[)";
    for (int a = 0; a < 2; ++a) {
        const double duration = a == 0 ? 2.0 : 1.5;
        if (a) t += ",";
        t += R"({"name":"a)" + std::to_string(a) + R"(","duration":)" + std::to_string(duration) +
             R"(,"bone_tracks":[)";
        for (std::size_t b = 0; b < bones; ++b) {
            if (b) t += ",";
            const auto track = [&](bool two, double base) {
                std::string k = "[";
                for (std::size_t i = 0; i < keys; ++i) {
                    if (i) k += ",";
                    const double time = duration * static_cast<double>(i) / static_cast<double>(keys - 1);
                    const std::string v = std::to_string(base + static_cast<double>((i + b) % 5) * 0.25);
                    k += "[";
                    k += std::to_string(time);
                    k += ",";
                    k += v;
                    if (two) {
                        k += ",";
                        k += v;
                    }
                    k += i % 2 ? R"(,"Linear"])" : R"(,{"Bezier":[0.25,0,0.75,1]}])";
                }
                return k + "]";
            };
            t += R"({"bone_index":)" + std::to_string(b) + R"(,"translate":)" + track(true, 0.0) +
                 R"(,"rotate":)" + track(false, 5.0) + R"(,"scale":)" + track(true, 1.0) + R"(,"shear":)" +
                 track(true, 0.0) + "}";
        }
        t += "]}";
    }
    t += R"(],"skins":[],"constraints":[],"textures":[]})";
    return t;
}

std::string sample_text() {
    // bench/update_bench.cpp -> the repository root.
    std::string root = __FILE__;
    for (int i = 0; i < 2; ++i) root = root.substr(0, root.find_last_of('/'));
    std::ifstream in(root + "/samples/hero.json", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Track 0 plays animation 0, track 1 layers animation 1 at half weight.
void run(benchmark::State& state, const std::string& text) {
    Result<SkeletonData> loaded = from_json_str(text);
    if (!loaded) {
        state.SkipWithError(loaded.error().c_str());
        return;
    }
    const SkeletonData& skeleton = loaded.value();
    SkeletonInstance instance(skeleton);
    instance.set_track(skeleton, 1, 1, true, 0.5f, 0.0f);
    for (int i = 0; i < 120; ++i) instance.update(skeleton, kFrame);
    for (auto _ : state) {
        instance.update(skeleton, kFrame);
        benchmark::DoNotOptimize(instance.world_transforms.data());
    }
    const double bones = static_cast<double>(skeleton.bones.size());
    state.counters["bones"] = bones;
    state.counters["per_bone"] =
        benchmark::Counter(bones, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_UpdateSample(benchmark::State& state) { run(state, sample_text()); }
BENCHMARK(BM_UpdateSample);

void BM_UpdateGenerated(benchmark::State& state) {
    run(state, generated_rig(static_cast<std::size_t>(state.range(0)), static_cast<std::size_t>(state.range(1))));
}
BENCHMARK(BM_UpdateGenerated)->ArgNames({"bones", "keys"})->Args({100, 4})->Args({1000, 4})->Args({100, 64})->Args({1000, 64});

}  // namespace
}  // namespace kelmo
