// The per-frame update at 60 Hz: clocks, two layered tracks sampled into the
// pose and the world transforms, on the sample character and on generated
// rigs with every bone keyed. Reported per bone and frame ("per_bone_ns")
// so that rigs of different sizes compare directly.
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdlib>
#include <string>

#include "json/loader.hpp"
#include "reference_ratio.hpp"
#include "sample_text.hpp"
#include "skeleton/compiler.hpp"
#include "runtime/runtime.hpp"

namespace kelmo {
namespace {

constexpr float kFrame = 1.0f / 60.0f;

// A binary tree of bones, one region slot per bone, and two looping
// animations that key translate, rotate, scale and shear of every bone with
// `keys` keys each (Bezier and linear segments). Staggered, the inner keys
// of each bone sit at times of their own, so that no two bones share a
// segment (nor its easing).
SkeletonData generated_rig(std::size_t bones, std::size_t keys, bool staggered = false) {
    SkeletonData s;
    s.name = "generated";
    for (std::size_t i = 0; i < bones; ++i) {
        BoneData bone;
        bone.name = "b" + std::to_string(i);
        if (i) bone.parent = (i - 1) / 2;
        bone.length = 10.0f;
        bone.setup = BonePose{12.5f, -3.0f, static_cast<float>(i % 360), 1.0f, 1.0f, 0.0f, 0.0f};
        s.bones.push_back(std::move(bone));
        SlotData slot;
        slot.name = "s" + std::to_string(i);
        slot.bone_index = i;
        slot.color = Color{1.0f, 1.0f, 1.0f, 1.0f};
        RegionAttachment region;
        region.name = "r";
        region.width = 32.0f;
        region.height = 32.0f;
        region.color = Color{1.0f, 1.0f, 1.0f, 1.0f};
        region.texture_id = 1;
        region.uv = {0.0f, 0.0f, 0.5f, 0.5f};
        slot.attachment = std::move(region);
        s.slots.push_back(std::move(slot));
    }
    for (int a = 0; a < 2; ++a) {
        Animation animation;
        animation.name = "a" + std::to_string(a);
        animation.duration = a == 0 ? 2.0f : 1.5f;
        for (std::size_t b = 0; b < bones; ++b) {
            BoneTrack track;
            track.bone_index = b;
            for (std::size_t i = 0; i < keys; ++i) {
                const bool inner = i != 0 && i + 1 != keys;
                const float shift = staggered && inner ? static_cast<float>(b % 97) / 200.0f : 0.0f;
                const float time =
                    animation.duration * (static_cast<float>(i) + shift) / static_cast<float>(keys - 1);
                const float step = static_cast<float>((i + b) % 5) * 0.25f;
                Curve curve;
                if (i % 2 == 0) curve = Curve{CurveKind::Bezier, 0.25f, 0.0f, 0.75f, 1.0f};
                track.translate.push_back({time, step, step, curve});
                track.rotate.push_back({time, 5.0f + step, curve});
                track.scale.push_back({time, 1.0f + step, 1.0f + step, curve});
                track.shear.push_back({time, step, step, curve});
            }
            animation.bone_tracks.push_back(std::move(track));
        }
        s.animations.push_back(std::move(animation));
    }
    if (Status compiled = compile_skeleton(s); !compiled) std::abort();
    return s;
}

// Track 0 plays animation 0, track 1 layers animation 1 at half weight;
// warmed up by two seconds of frames.
struct Player {
    const SkeletonData& skeleton;
    SkeletonInstance instance;

    explicit Player(const SkeletonData& s) : skeleton(s), instance(s) {
        instance.set_track(skeleton, 1, 1, true, 0.5f, 0.0f);
        for (int i = 0; i < 120; ++i) instance.update(skeleton, kFrame);
    }
    void frame() {
        instance.update(skeleton, kFrame);
        benchmark::DoNotOptimize(instance.pose.world_transforms.data());
    }
};

void per_bone(benchmark::State& state, std::size_t bones) {
    state.counters["bones"] = static_cast<double>(bones);
    state.counters["per_bone"] = benchmark::Counter(static_cast<double>(bones),
                                                    benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}

void BM_UpdateSample(benchmark::State& state) {
    Result<SkeletonData> loaded = from_json_str(bench::sample_text());
    if (!loaded) {
        state.SkipWithError(loaded.error().c_str());
        return;
    }
    Player player(loaded.value());
    for (auto _ : state) player.frame();
    per_bone(state, loaded.value().bones.size());
}
BENCHMARK(BM_UpdateSample);

// A generated rig against the same rig with 4 keys per track, measured in
// the same run ("ratio"; 1 for the 4-key rig itself).
void measure_generated(benchmark::State& state, bool staggered) {
    const auto bones = static_cast<std::size_t>(state.range(0));
    const auto keys = static_cast<std::size_t>(state.range(1));
    const SkeletonData skeleton = generated_rig(bones, keys, staggered);
    const SkeletonData four = generated_rig(bones, 4, staggered);
    Player player(skeleton);
    Player reference(four);
    constexpr int kBatch = 16;
    bench::measure_against(state, kBatch, [&] { player.frame(); }, [&] { reference.frame(); });
    state.counters["per_bone_ns"] = state.counters["body_ns"] / static_cast<double>(bones);
    state.counters["ref_per_bone_ns"] = state.counters["ref_ns"] / static_cast<double>(bones);
}

void BM_UpdateGenerated(benchmark::State& state) { measure_generated(state, false); }
BENCHMARK(BM_UpdateGenerated)
    ->ArgNames({"bones", "keys"})
    ->Args({100, 4})
    ->Args({1000, 4})
    ->Args({10000, 4})
    ->Args({100, 64})
    ->Args({1000, 64})
    ->Args({10000, 64});

// The same with staggered keys, against its own 4-key rig: every Bezier
// segment eased on its own.
void BM_UpdateGeneratedStaggered(benchmark::State& state) { measure_generated(state, true); }
BENCHMARK(BM_UpdateGeneratedStaggered)
    ->ArgNames({"bones", "keys"})
    ->Args({1000, 4})
    ->Args({1000, 64})
    ->Args({10000, 64});

}  // namespace
}  // namespace kelmo
