// Hostile KFX bodies that claim far more memory than their size: nested
// maximal counts, a string bomb, a sparse-deform bomb and a record bomb.
// Each must fail with its message inside an address space of 2 GiB, so each
// runs in a forked child under RLIMIT_AS (not in the sanitizer build, whose
// shadow memory alone needs more). Also what real skeletons materialise per
// body byte, against the decode budget.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "generated_skeleton.hpp"
#include "json/loader.hpp"
#include "kfx/demo.hpp"
#include "kfx/kfx.hpp"
#include "kfx_encoder.hpp"
#include "kfx_test_support.hpp"
#include "limited_child.hpp"
#include "mesh_skeleton.hpp"

namespace kelmo::kfx_test {
namespace {

constexpr rlim_t kAddressSpace = rlim_t{2} << 30;
constexpr const char* kLen4M = "80 92 f4 01";

// The message of decode_kfx(file) in a child limited to 2 GiB of address
// space, or a description of how the child ended.
std::string decode_in_limited_child(const Bytes& file) {
    return in_limited_child(kAddressSpace, [&] {
        Result<SkeletonData> r = kfx::decode_kfx(file);
        return r.ok() ? std::string("loaded") : r.error();
    });
}

// `count` copies of the bytes `hex`.
Bytes repeated(const std::string& hex, std::size_t count) {
    const Bytes one = from_hex(hex);
    Bytes out;
    out.reserve(one.size() * count);
    for (std::size_t i = 0; i < count; ++i) out.insert(out.end(), one.begin(), one.end());
    return out;
}

// The container of `body`, compressed quickly: these bodies are large and repetitive.
Bytes wrap_fast(const Bytes& body) { return container(compress(body, 1)); }

class KfxHostile : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef KELMO_SANITIZE
        GTEST_SKIP() << "address-space limits do not fit the sanitizers' shadow memory";
#endif
    }
};

TEST_F(KfxHostile, NestedMaximalCounts) {
    // Slots, a slot's extra attachments, a bounding box's weights and one
    // vertex's influences, each declaring 4,000,000 elements, in 30 bytes.
    const Bytes body = from_hex(std::string("01 00 00 00 00 ") + kLen4M + " 00 00 00 00 00 " + kLen4M + " 04 00 00 " +
                                kLen4M + " " + kLen4M + " 00");
    ASSERT_EQ(body.size(), 30u);
    EXPECT_EQ(decode_in_limited_child(wrap_body(body)), "KFX 二进制流截断");
}

TEST_F(KfxHostile, StringBomb) {
    // One 4,000,000-byte string, named twice by each of 4,000,000 textures.
    ByteWriter w;
    w.varu(1);
    w.varu(4'000'000);
    w.out.resize(w.out.size() + 4'000'000, 'a');
    w.bytes(from_hex(std::string("00 00 ") + kLen4M));
    w.bytes(repeated("00 00 00 00 00 00", 4'000'000));
    w.bytes(from_hex("00 00 00 00 00 00 00 00"));
    EXPECT_EQ(decode_in_limited_child(wrap_fast(w.out)), "KFX 解码数据过大");
}

TEST_F(KfxHostile, SparseDeformBomb) {
    // 4,000,000 keys of 11 bytes, each asking for 4,000,000 zero offsets.
    ByteWriter w;
    w.bytes(from_hex(std::string("01 00 00 00 00 00 00 00 01 00 00000000 00 00 01 00 00 00 ") + kLen4M));
    w.bytes(repeated(std::string("00000000 00 01 ") + kLen4M + " 00", 4'000'000));
    w.bytes(from_hex("00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(decode_in_limited_child(wrap_fast(w.out)), "KFX 解码数据过大");
}

TEST_F(KfxHostile, RecordBomb) {
    // Animations of 4,000,000 two-byte bone tracks each: 8 MB of body per
    // animation, over 400 MB in the model.
    ByteWriter w;
    w.bytes(from_hex("01 00 00 00 00 00 00 00 04"));
    const Bytes tracks = repeated("00 00", 4'000'000);
    for (int a = 0; a < 4; ++a) {
        w.bytes(from_hex(std::string("00 00000000 ") + kLen4M));
        w.bytes(tracks);
        w.bytes(from_hex("00 00 00 00 00 00 00 00"));
    }
    w.bytes(from_hex("00 00 00"));
    EXPECT_EQ(decode_in_limited_child(wrap_fast(w.out)), "KFX 解码数据过大");
}

TEST_F(KfxHostile, RealSkeletonsStayFarBelowTheBudget) {
    // The same record kinds at a sensible size load inside the limit.
    ByteWriter w;
    w.bytes(from_hex("01 04 726f6f74 00 01 00 00 00000000 00 00 00 00 00 00 01 00 00000040"));
    w.varu(100'000);
    w.bytes(repeated("00 02 01 00000000 0000b442 00", 100'000));
    w.bytes(from_hex("00 00 00 00 00 00 00 00 00 00 00"));
    EXPECT_EQ(decode_in_limited_child(wrap_fast(w.out)), "loaded");
}


// The inflated body of a KFX file.
Bytes body_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string file = text.str();
    const std::uint32_t extra = static_cast<std::uint8_t>(file.at(4)) | static_cast<std::uint8_t>(file.at(5)) << 8 |
                                static_cast<std::uint8_t>(file.at(6)) << 16 |
                                static_cast<std::uint32_t>(static_cast<std::uint8_t>(file.at(7))) << 24;
    const auto* compressed = reinterpret_cast<const std::uint8_t*>(file.data()) + kfx::kHeaderSize + extra;
    Result<kfx::InflatedBody> body =
        kfx::inflate_zlib(std::span<const std::uint8_t>(compressed, file.size() - kfx::kHeaderSize - extra));
    EXPECT_TRUE(body.ok());
    return body.ok() ? Bytes(body->bytes().begin(), body->bytes().end()) : Bytes{};
}

Bytes body_of_text(const std::string& text) {
    SkeletonData s;
    json::Error error;
    EXPECT_TRUE(json::read_skeleton_text(text, s, error)) << error.text();
    return encode_body(s);
}

TEST(KfxBudget, RealSkeletonsMaterialiseAFewBytesPerBodyByte) {
    // Small skeletons fit the fixed allowance whatever their shape; large
    // ones must stay well below the multiple, which is what lets them load.
    struct Case {
        const char* name;
        Bytes body;
    };
    const Case cases[] = {
        {"samples/hero.kfx", body_of(std::string(KELMO_SAMPLES_DIR) + "/hero.kfx")},
        {"demonstration skeleton", encode_body(demo::create_demo_skeleton())},
        {"generated rig, 1 MB of text", body_of_text(bench::generated_skeleton_text(1u << 20))},
        {"generated rig, 36 MB of text", body_of_text(bench::generated_skeleton_text(36u << 20))},
        // Weighted meshes: their per-vertex lists are the most lists per body byte.
        {"mesh-heavy rig, 7.5 MB of text", body_of_text(bench::mesh_skeleton_text(1.0))},
    };
    for (const Case& c : cases) {
        std::uint64_t materialised = 0;
        ASSERT_TRUE(kfx::decode_body(c.body, &materialised).ok()) << c.name;
        const double ratio = static_cast<double>(materialised) / static_cast<double>(c.body.size());
        std::printf("%-30s body %9zu bytes, materialised %10llu bytes, %.2f per body byte\n", c.name,
                    c.body.size(), static_cast<unsigned long long>(materialised), ratio);
        // At least four times as much room as needed, in the budget and in its multiple.
        EXPECT_LE(materialised * 4, kfx::materialise_budget(c.body.size())) << c.name;
        if (c.body.size() >= (1u << 20)) {
            EXPECT_LE(ratio * 4, kfx::kBudgetPerBodyByte) << c.name;
        }
    }
}

}  // namespace
}  // namespace kelmo::kfx_test
