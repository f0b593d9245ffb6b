// Whole skeletons through the KFX writer and back: a KFX load equals the
// JSON load of the same skeleton in every field KFX carries. Also the
// committed samples/hero.kfx, and damaged copies of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "generated_skeleton.hpp"
#include "json/loader.hpp"
#include "mesh_skeleton.hpp"
#include "kfx/kfx.hpp"
#include "kfx/kfx_codec.hpp"
#include "kfx_encoder.hpp"
#include "skeleton/compiler.hpp"

namespace kelmo::kfx_test {
namespace {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

const std::string kHeroJson = std::string(KELMO_SAMPLES_DIR) + "/hero.json";
const std::string kHeroKfx = std::string(KELMO_SAMPLES_DIR) + "/hero.kfx";

// The skeleton as the JSON reader wrote it, before the compile step.
SkeletonData read_uncompiled(const std::string& text) {
    SkeletonData s;
    json::Error error;
    if (!json::read_skeleton_text(text, s, error)) ADD_FAILURE() << error.text();
    return s;
}

// `json` with the fields KFX does not carry at their defaults and the
// topology identity of `kfx`, for a whole-value comparison.
SkeletonData as_kfx_carries(SkeletonData json, const SkeletonData& kfx) {
    json.hierarchy_groups.clear();
    json.control_pins.clear();
    json.auto_mesh_settings = AutoMeshSettings{};
    for (BoneData& b : json.bones) b.control.reset();
    json.topology = kfx.topology;
    return json;
}

void expect_round_trip(const std::string& text) {
    Result<SkeletonData> from_json = from_json_str(text);
    ASSERT_TRUE(from_json.ok()) << from_json.error();
    const Bytes file = encode_kfx(read_uncompiled(text));
    Result<SkeletonData> from_kfx = kfx::decode_kfx(file);
    ASSERT_TRUE(from_kfx.ok()) << from_kfx.error();
    EXPECT_NE(from_kfx->topology, from_json->topology);
    // Compared record by record first for a readable failure, then whole.
    const SkeletonData expected = as_kfx_carries(*from_json, *from_kfx);
    EXPECT_EQ(from_kfx->bones, expected.bones);
    EXPECT_EQ(from_kfx->slots, expected.slots);
    EXPECT_EQ(from_kfx->skins, expected.skins);
    EXPECT_EQ(from_kfx->constraints, expected.constraints);
    EXPECT_EQ(from_kfx->textures, expected.textures);
    for (std::size_t a = 0; a < expected.animations.size() && a < from_kfx->animations.size(); ++a)
        EXPECT_EQ(from_kfx->animations[a], expected.animations[a]) << expected.animations[a].name;
    EXPECT_TRUE(*from_kfx == expected);
}

TEST(KfxRoundTrip, SampleSkeletonEqualsItsJsonLoad) { expect_round_trip(read_file(kHeroJson)); }

TEST(KfxRoundTrip, GeneratedRigEqualsItsJsonLoad) {
    expect_round_trip(bench::generated_skeleton_text(2u << 20, 300));
}

// Weighted meshes: equal to the JSON load, and every per-vertex list in the
// decode's arena with the key lists.
TEST(KfxRoundTrip, MeshHeavyRigEqualsItsJsonLoad) {
    const std::string text = bench::mesh_skeleton_text(0.1);
    expect_round_trip(text);
    Result<SkeletonData> from_kfx = kfx::decode_kfx(encode_kfx(read_uncompiled(text)));
    ASSERT_TRUE(from_kfx.ok()) << from_kfx.error();
    KeyArena* const arena = from_kfx->animations[0].bone_tracks[0].rotate.get_allocator().arena;
    ASSERT_NE(arena, nullptr);
    std::size_t meshes = 0;
    for (const SlotData& slot : from_kfx->slots) {
        const auto& mesh = std::get<MeshAttachment>(*slot.attachment);
        ++meshes;
        EXPECT_EQ(mesh.vertices.get_allocator().arena, arena);
        EXPECT_EQ(mesh.uvs.get_allocator().arena, arena);
        EXPECT_EQ(mesh.indices.get_allocator().arena, arena);
        EXPECT_EQ(mesh.weights.get_allocator().arena, arena);
        for (const WeightList& influences : mesh.weights) ASSERT_EQ(influences.get_allocator().arena, arena);
    }
    EXPECT_EQ(meshes, 15u);
}

// samples/hero.kfx is the writer's output for samples/hero.json; run with
// KELMO_WRITE_SAMPLES=1 to write it anew after either changes.
TEST(KfxRoundTrip, CommittedSampleIsCurrent) {
    const Bytes expected = encode_kfx(read_uncompiled(read_file(kHeroJson)));
    if (std::getenv("KELMO_WRITE_SAMPLES") != nullptr) {
        std::ofstream(kHeroKfx, std::ios::binary)
            .write(reinterpret_cast<const char*>(expected.data()), static_cast<std::streamsize>(expected.size()));
    }
    const std::string committed = read_file(kHeroKfx);
    EXPECT_TRUE(Bytes(committed.begin(), committed.end()) == expected)
        << "samples/hero.kfx is out of date: run this test with KELMO_WRITE_SAMPLES=1";
}

class HeroKfx : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string text = read_file(kHeroKfx);
        file_.assign(text.begin(), text.end());
        ASSERT_GT(file_.size(), kfx::kHeaderSize);
        Result<kfx::InflatedBody> inflated =
            kfx::inflate_zlib(std::span<const std::uint8_t>(file_).subspan(kfx::kHeaderSize));
        ASSERT_TRUE(inflated.ok()) << inflated.error();
        body_.assign(inflated->bytes().begin(), inflated->bytes().end());
    }
    Bytes file_;
    Bytes body_;
};

TEST_F(HeroKfx, EveryPrefixFailsCleanly) {
    for (std::size_t n = 0; n < file_.size(); ++n) {
        Result<SkeletonData> r = kfx::decode_kfx(std::span<const std::uint8_t>(file_.data(), n));
        ASSERT_FALSE(r.ok()) << n;
        EXPECT_EQ(r.error(), n < kfx::kHeaderSize ? "KFX 文件头长度不足" : "KFX 文件数据截断") << n;
    }
    // Inside the body every cut is also a failure, whatever record it falls in.
    for (std::size_t n = 0; n < body_.size(); ++n)
        ASSERT_FALSE(kfx::decode_body(std::span<const std::uint8_t>(body_.data(), n)).ok()) << n;
}

TEST_F(HeroKfx, FlippedBitsNeverBreakTheDecoder) {
    std::size_t loaded = 0;
    for (std::size_t at = 0; at < body_.size(); ++at) {
        Bytes damaged = body_;
        damaged[at] ^= static_cast<std::uint8_t>(1u << (at % 8));
        Result<SkeletonData> r = kfx::decode_body(damaged);
        if (r.ok() && compile_skeleton(*r).ok()) ++loaded;
    }
    // Most flips land in floats, which load as other values.
    EXPECT_GT(loaded, 0u);
    // And through the container: any flip of a covered byte is caught by the checksum.
    for (std::size_t at = kfx::kHeaderSize; at < file_.size(); ++at) {
        Bytes damaged = file_;
        damaged[at] ^= 0x01;
        ASSERT_EQ(kfx::decode_kfx(damaged).error(), "KFX 文件校验和不匹配，数据可能已损坏") << at;
    }
}

}  // namespace
}  // namespace kelmo::kfx_test
