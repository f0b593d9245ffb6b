// World transforms of generated rigs of 10, 100 and 1,000 bones, in
// nanoseconds per bone: a tree three children wide, every bone turned,
// scaled and sheared, either all Normal or cycling through the four inherit
// modes. The reference is a plain loop over flat arrays that builds each
// local matrix from its pose and multiplies it by its parent's ("ratio").
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "skeleton/compiler.hpp"
#include "reference_ratio.hpp"
#include "runtime/runtime.hpp"

namespace kelmo {
namespace {

SkeletonData generated_rig(std::size_t count, bool mixed_modes) {
    SkeletonData s;
    s.name = "generated";
    for (std::size_t i = 0; i < count; ++i) {
        BoneData b;
        b.name = "bone_" + std::to_string(i);
        if (i > 0) b.parent = (i - 1) / 3;
        b.length = 10;
        if (mixed_modes) b.inherit = static_cast<InheritMode>(i % 4);
        const float f = static_cast<float>(i % 17);
        b.setup = BonePose{10.0f + f, f * 0.5f, f * 21.0f, 1.0f + f * 0.01f, 1.0f - f * 0.01f, f * 0.3f, f * 0.2f};
        s.bones.push_back(std::move(b));
    }
    const Status status = compile_skeleton(s);
    if (!status.ok()) std::abort();
    return s;
}

// The plain loop: parents come before children by index in these rigs.
struct PlainWorld {
    std::vector<BonePose> poses;
    std::vector<std::size_t> parents;  // a bone's own index for a root
    std::vector<WorldTransform> world;

    explicit PlainWorld(const SkeletonData& s) : world(s.bones.size()) {
        for (std::size_t i = 0; i < s.bones.size(); ++i) {
            poses.push_back(s.bones[i].setup);
            parents.push_back(s.bones[i].parent.value_or(i));
        }
    }

    void run() {
        constexpr float kDeg = 0.017453292f;
        for (std::size_t i = 0; i < poses.size(); ++i) {
            const BonePose& p = poses[i];
            const float angle_x = (p.rotation + p.shear_x) * kDeg;
            const float angle_y = ((p.rotation + 90.0f) + p.shear_y) * kDeg;
            WorldTransform l;
            l.a = cos_f32(angle_x) * p.scale_x;
            l.b = cos_f32(angle_y) * p.scale_y;
            l.c = sin_f32(angle_x) * p.scale_x;
            l.d = sin_f32(angle_y) * p.scale_y;
            if (parents[i] == i) {
                l.x = p.x;
                l.y = p.y;
                world[i] = l;
                continue;
            }
            const WorldTransform& m = world[parents[i]];
            WorldTransform w;
            w.a = m.a * l.a + m.b * l.c;
            w.b = m.a * l.b + m.b * l.d;
            w.c = m.c * l.a + m.d * l.c;
            w.d = m.c * l.b + m.d * l.d;
            w.x = m.a * p.x + m.b * p.y + m.x;
            w.y = m.c * p.x + m.d * p.y + m.y;
            world[i] = w;
        }
    }
};

void BM_WorldTransforms(benchmark::State& state) {
    const std::size_t bones = static_cast<std::size_t>(state.range(0));
    const SkeletonData skeleton = generated_rig(bones, state.range(1) != 0);
    SkeletonInstance instance(skeleton);
    PlainWorld plain(skeleton);
    const int batch = static_cast<int>(10000 / bones);
    bench::measure_against(
        state, batch,
        [&] {
            instance.update_world_transforms_with_dt(skeleton, 0.0f);
            benchmark::DoNotOptimize(instance.pose.world_transforms.data());
            benchmark::ClobberMemory();
        },
        [&] {
            plain.run();
            benchmark::DoNotOptimize(plain.world.data());
            benchmark::ClobberMemory();
        });
    state.counters["ns_per_bone"] = state.counters["body_ns"] / static_cast<double>(bones);
}

BENCHMARK(BM_WorldTransforms)
    ->ArgNames({"bones", "mixed_modes"})
    ->ArgsProduct({{10, 100, 1000}, {0, 1}});

}  // namespace
}  // namespace kelmo
