// Loading a KFX file of a generated rig (about 10 MB of body) against
// inflating the same body alone with zlib, in MB/s of body, for two rigs;
// prints the ratio of the two times for each at the end.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <string>

#include "generated_skeleton.hpp"
#include "json/loader.hpp"
#include "kfx/kfx.hpp"
#include "kfx_encoder.hpp"

namespace {

// Builds two rigs, encodes each into a body and a complete file, and times decoding the file
// against inflating the same compressed bytes. Each rig is a function-local static, built on first
// use and then shared by its load and inflate benchmarks, so both work on identical data. The
// reporter collects the times by benchmark name while the runs are reported and prints the ratios
// once they are finished. Those names are spelled out again in the reporter and must match the
// registered functions.
struct Fixture {
    kelmo::kfx_test::Bytes body;
    kelmo::kfx_test::Bytes file;
};

Fixture make_fixture(const kelmo::SkeletonData& skeleton) {
    Fixture made;
    made.body = kelmo::kfx_test::encode_body(skeleton);
    made.file = kelmo::kfx_test::container(kelmo::kfx_test::compress(made.body, 6));
    return made;
}

// The JSON benchmarks' rig: the same keys on every bone, so the body
// compresses about 80 to 1 and inflates very fast.
const Fixture& repetitive() {
    // Built once: the library may call a benchmark function several times while it settles on an
    // iteration count.
    static const Fixture f = [] {
        const std::string text = kelmo::bench::generated_skeleton_text(36u << 20);
        kelmo::SkeletonData skeleton;
        kelmo::json::Error error;
        if (!kelmo::json::read_skeleton_text(text, skeleton, error)) std::abort();
        return make_fixture(skeleton);
    }();
    return f;
}

// A rig whose key values differ everywhere, as an animator's do: 200 bones
// with region slots, 16 weighted meshes, and animations keying every bone
// and deforming the meshes.
const Fixture& varied() {
    static const Fixture f = [] {
        std::uint32_t seed = 12345;
        const auto next = [&] {
            // Unsigned arithmetic wraps, so the fixed seed gives the same sequence in every run.
            // Where one expression calls next() more than once, the calls stand in a braced list,
            // which is evaluated left to right; as plain function arguments their order would be
            // unspecified.
            seed = seed * 1664525u + 1013904223u;
            // The shift leaves 24 bits, which a float holds exactly, so the largest result is
            // 16777215 / 16777216 and never rounds up to 1.
            return static_cast<float>(seed >> 8) / 16777216.0f;  // [0, 1)
        };
        using namespace kelmo;
        SkeletonData s;
        s.name = "varied";
        for (std::size_t b = 0; b < 200; ++b) {
            BoneData bone;
            bone.name = "bone_" + std::to_string(b);
            if (b) bone.parent = (b - 1) / 2;
            bone.length = 10 + 20 * next();
            bone.setup.x = 40 * next() - 20;
            bone.setup.y = 40 * next() - 20;
            bone.setup.rotation = 360 * next();
            s.bones.push_back(bone);
            SlotData slot;
            slot.name = "slot_" + std::to_string(b);
            slot.bone_index = b;
            // Slots 0, 12, 24 and so on up to 192 get a mesh, 17 of the 200. The deform loop below
            // steps by the same 12 and has to change with this test.
            if (b % 12 == 0) {
                MeshAttachment mesh;
                mesh.name = "mesh_" + std::to_string(b);
                for (int v = 0; v < 64; ++v) {
                    mesh.vertices.push_back({100 * next(), 100 * next()});
                    mesh.uvs.push_back({next(), next()});
                    // Two influences of 0.5 each, so a vertex's weights sum to 1. Slot 12 uses
                    // bones 12 and 6; for slot 0 both entries name bone 0.
                    mesh.weights.push_back({{b, 0.5f, {next(), next()}}, {b / 2, 0.5f, {next(), next()}}});
                }
                // A strip over the 64 vertices: (0, 1, 2), (1, 2, 3) up to (61, 62, 63), which
                // makes 62 triangles.
                for (std::uint32_t t = 0; t + 2 < 64; ++t) mesh.indices.insert(mesh.indices.end(), {t, t + 1, t + 2});
                slot.attachment = Attachment(std::move(mesh));
            } else {
                RegionAttachment region;
                region.name = "region_" + std::to_string(b);
                region.width = 64 * next();
                region.height = 64 * next();
                region.uv = {next(), next(), next(), next()};
                slot.attachment = Attachment(region);
            }
            s.slots.push_back(std::move(slot));
        }
        std::size_t body_estimate = 0;
        // One animation adds 200 * 308 bytes for bones and 17 * 2080 for deforms, 96,960 in all,
        // so the loop stops after 109 animations. Only track data is counted; bones, slots and
        // names come on top.
        for (std::size_t a = 0; body_estimate < (10u << 20); ++a) {
            Animation anim;
            anim.name = "anim_" + std::to_string(a);
            anim.duration = 2;
            for (std::size_t b = 0; b < s.bones.size(); ++b) {
                BoneTrack track;
                track.bone_index = b;
                for (int k = 0; k < 8; ++k) {
                    // Keys fall at 0, 0.25 and so on up to 1.75, inside the duration of 2.
                    const float time = 0.25f * static_cast<float>(k);
                    const Curve curve{CurveKind::Bezier, next(), next(), next(), next()};
                    track.translate.push_back({time, 10 * next(), 10 * next(), curve});
                    track.rotate.push_back({time, 90 * next(), Curve{}});
                }
                // Per bone: 8 translate keys of three floats (12) plus a Bezier curve (17), 8
                // rotate keys of two floats (8) plus a plain curve (1), and 4 more, 308 bytes
                // together. Keep this in step with the keys pushed above, or the body misses its
                // intended size.
                body_estimate += 8 * (12 + 17) + 8 * (8 + 1) + 4;
                anim.bone_tracks.push_back(std::move(track));
            }
            // A slot index can be stepped like this because the rig has one slot per bone, pushed
            // in the same order.
            for (std::size_t slot = 0; slot < s.slots.size(); slot += 12) {
                DeformTrack track;
                track.slot_index = slot;
                for (int k = 0; k < 4; ++k) {
                    KeyframeDeform key;
                    key.time = 0.5f * static_cast<float>(k);
                    // One offset for each of the mesh's 64 vertices.
                    for (int v = 0; v < 64; ++v) key.offsets.push_back({next(), next()});
                    track.keys.push_back(std::move(key));
                }
                body_estimate += 4 * (64 * 8 + 8);
                anim.deform_tracks.push_back(std::move(track));
            }
            s.animations.push_back(std::move(anim));
        }
        return make_fixture(s);
    }();
    return f;
}

void load(benchmark::State& state, const Fixture& f) {
    for (auto _ : state) {
        kelmo::Result<kelmo::SkeletonData> s = kelmo::kfx::decode_kfx(f.file);
        if (!s) state.SkipWithError(s.error().c_str());
        benchmark::DoNotOptimize(s);
        // Releasing the skeleton is not part of loading it.
        state.PauseTiming();
        { const kelmo::Result<kelmo::SkeletonData> released = std::move(s); }
        // The skeleton has to be moved out before this line: s lives until the end of the loop
        // body, so its destructor runs with the clock going again.
        state.ResumeTiming();
    }
    // Counts body bytes, not file bytes, so that the rate compares directly with that of
    // inflate_only.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.body.size()));
    state.counters["body_MB"] = static_cast<double>(f.body.size()) / 1e6;
    state.counters["file_MB"] = static_cast<double>(f.file.size()) / 1e6;
}

// The reference: zlib alone inflating the body into a buffer of the right size.
void inflate_only(benchmark::State& state, const Fixture& f) {
    // Allocated once outside the loop, so the reference pays for no allocation per pass.
    kelmo::kfx_test::Bytes out(f.body.size());
    // Everything after the header is taken as a single zlib stream.
    const auto compressed = std::span<const std::uint8_t>(f.file).subspan(kelmo::kfx::kHeaderSize);
    for (auto _ : state) {
        // uncompress reads the buffer's capacity from size and writes the inflated length back, so
        // it is set anew for each call.
        uLongf size = out.size();
        if (uncompress(out.data(), &size, compressed.data(), compressed.size()) != Z_OK) state.SkipWithError("inflate");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.body.size()));
}

// The fixture is an argument, so it is complete before the timed loop in load starts.
void BM_KfxLoadVaried(benchmark::State& state) { load(state, varied()); }
void BM_ZlibInflateVaried(benchmark::State& state) { inflate_only(state, varied()); }
void BM_KfxLoadRepetitive(benchmark::State& state) { load(state, repetitive()); }
void BM_ZlibInflateRepetitive(benchmark::State& state) { inflate_only(state, repetitive()); }
BENCHMARK(BM_KfxLoadVaried)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateVaried)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KfxLoadRepetitive)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflateRepetitive)->Unit(benchmark::kMillisecond);

// Remembers each benchmark's time per iteration for the closing ratio.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // With repetitions a name arrives more than once and the last time replaces the earlier
        // ones.
        for (const Run& r : runs) times_[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const char* rig : {"Varied", "Repetitive"}) {
            const std::string load = std::string("BM_KfxLoad") + rig, inflate = std::string("BM_ZlibInflate") + rig;
            // A benchmark filter can leave out one half of a pair. The check also keeps operator[]
            // below from inserting a zero time and dividing by it.
            if (times_.count(load) && times_.count(inflate))
                std::printf("%s rig: KFX load / zlib inflate of the body: %.2fx\n", rig,
                            times_[load] / times_[inflate]);
        }
    }

private:
    // Benchmark name to real time per iteration, in the benchmark's own unit. All four use
    // milliseconds, so the unit cancels in the ratio.
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    // Calls the reporter's Finalize after the last run, so the ratios are printed before this
    // returns.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
