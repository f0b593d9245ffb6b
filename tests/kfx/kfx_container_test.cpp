// The KFX container: header checks in order, the checksum, the inflate step
// with its status names and output limit, then the body decode and the
// compile step.
#include <gtest/gtest.h>

#include <functional>

#include "kfx/kfx.hpp"
#include "kfx_test_support.hpp"
#include "skeleton/compiler.hpp"

namespace kelmo::kfx_test {
namespace {

// A body of one root bone "root": the smallest skeleton that compiles.
Bytes one_bone_body(const std::string& after_update_order = "") {
    // The only string, "root", serves as both skeleton and bone name. After the length come a zero
    // inherit byte, zero pose flags and eight empty sections, so anything in after_update_order is
    // trailing data.
    return from_hex("01 04 726f6f74 00 01 00 00 " + hex_f32(10) + "00 00 00 00 00 00 00 00 00 00" +
                    after_update_order);
}

// The 20-byte header with the given fields.
Bytes header(std::uint32_t magic, std::uint32_t extra, std::uint32_t checksum, std::uint32_t body) {
    ByteWriter w;
    // The fourth word is the reserved one. No body is appended, so a nonzero length here points
    // past the end of the file.
    for (std::uint32_t v : {magic, extra, checksum, 0u, body})
        for (int i = 0; i < 4; ++i) w.u8(static_cast<std::uint8_t>(v >> (8 * i)));
    return w.out;
}
// Written low byte first this gives 4b 46 58 00, the same four bytes container() writes as text.
constexpr std::uint32_t kMagic = 0x0058464B;

std::string outcome(const Bytes& file) {
    // Reduces both results to one string, so a table row can expect either an error text or a bone
    // count.
    Result<SkeletonData> r = kfx::decode_kfx(file);
    if (!r) return r.error();
    return "bones " + std::to_string(r->bones.size());
}

// The compressed body with one byte changed, the checksum recomputed.
Bytes with_body_byte(Bytes compressed, std::size_t at, std::uint8_t value) {
    // Because container() hashes the changed bytes, the checksum passes and the failure has to
    // come from the inflate step.
    compressed.at(at) = value;
    return container(compressed);
}

TEST(KfxContainer, ChecksInOrder) {
    const Bytes good = container(compress(one_bone_body()));
    const Bytes compressed = compress(one_bone_body());
    // One byte less than the header, with a valid magic, so only the length can be at fault.
    Bytes nineteen(good.begin(), good.begin() + 19);
    Bytes dictionary = from_hex("78 bb 00000001 03 00");  // FDICT set, check bits valid
    struct Row {
        const char* what;
        Bytes file;
        std::string expected;
    };
    // Rows with two faults pin the order of the checks: magic before lengths, checksum before
    // inflating. Two lengths of 0xFFFFFFFF plus the 20 header bytes would wrap to 18 in 32-bit
    // arithmetic and seem to fit. 0x811C9DC5 is the hash of no bytes at all, so an empty body gets
    // as far as inflating. In 78 9c 07 00 the header is valid, but 07 selects the reserved deflate
    // block type.
    const std::vector<Row> rows = {
        {"valid", good, "bones 1"},
        {"19 bytes starting with the magic", nineteen, "KFX 文件头长度不足"},
        {"wrong magic, lengths past the end", header(0x0058464C, 1000, 0, 1000), "无效的 KFX 文件头"},
        {"lengths past the end", header(kMagic, 0xFFFFFFFF, 0, 0xFFFFFFFF), "KFX 文件数据截断"},
        {"one byte short", Bytes(good.begin(), good.end() - 1), "KFX 文件数据截断"},
        {"empty body, basis checksum", header(kMagic, 0, 0x811C9DC5, 0), "解压 KFX 主体失败: FailedCannotMakeProgress"},
        {"empty body, other checksum", header(kMagic, 0, 0x811C9DC4, 0), "KFX 文件校验和不匹配，数据可能已损坏"},
        {"wrong checksum", container(compressed, {.checksum = 12345}), "KFX 文件校验和不匹配，数据可能已损坏"},
        {"reserved word", container(compressed, {.reserved = 0xDEADBEEF}), "bones 1"},
        {"bytes after the file", container(compressed, {.trailing = from_hex("01 02 03")}), "bones 1"},
        {"extra block", container(compressed, {.extra = from_hex("aa bb cc")}), "bones 1"},
        {"bytes after the zlib stream", container([&] {
             Bytes c = compressed;
             // This byte counts towards the body length and the checksum, unlike options.trailing,
             // yet lies after the end of the zlib stream.
             c.push_back(0x55);
             return c;
         }()),
         "bones 1"},
        {"wrong Adler-32", with_body_byte(compressed, compressed.size() - 1, compressed.back() ^ 1),
         "解压 KFX 主体失败: Adler32Mismatch"},
        {"stream cut short", container(Bytes(compressed.begin(), compressed.end() - 2)),
         "解压 KFX 主体失败: FailedCannotMakeProgress"},
        {"bad header check bits", with_body_byte(compressed, 1, compressed[1] ^ 1), "解压 KFX 主体失败: Failed"},
        {"not deflate", with_body_byte(compressed, 0, 0x77), "解压 KFX 主体失败: Failed"},
        {"preset dictionary", container(dictionary), "解压 KFX 主体失败: Failed"},
        {"invalid deflate block", container(from_hex("78 9c 07 00")), "解压 KFX 主体失败: Failed"},
        {"body with trailing bytes", container(compress(one_bone_body("00"))), "KFX 主体存在未解析尾部字节"},
        {"body decode failure", container(compress(from_hex("00 00"))), "KFX 字符串索引越界: 0"},
    };
    for (const Row& row : rows) EXPECT_EQ(outcome(row.file), row.expected) << row.what;
}

TEST(KfxContainer, CompileFailureIsTheCompileText) {
    // Two bones, each the other's parent.
    const Bytes body = from_hex("02 01 61 01 62 00 02 01 02 " + zeros_f32(1) + "00 00 00 01 " + zeros_f32(1) +
                                "00 00 00 00 00 00 00 00 00 00");
    // Decoding directly first shows that the body itself is well formed, so the failure below
    // belongs to the compile step. Parents 02 and 01 in the bytes are indices 1 and 0.
    Result<SkeletonData> decoded = kfx::decode_body(body);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    Status compiled = compile_skeleton(*decoded);
    ASSERT_FALSE(compiled.ok());
    // Exact equality: the compile error has to come through without a prefix, unlike inflate
    // errors.
    EXPECT_EQ(outcome(wrap_body(body)), compiled.error());
}

TEST(KfxContainer, AnyChangedCoveredByteFailsTheChecksum) {
    const Bytes file = container(compress(one_bone_body()), {.extra = from_hex("01 02 03 04")});
    // Starts after the header, whose fields have their own checks or, like the reserved word,
    // none. With no trailing bytes, the rest is the extra block and the compressed body. Changing
    // one byte cannot collide: for a fixed byte, each FNV-1a step maps different hashes to
    // different hashes.
    for (std::size_t at = kfx::kHeaderSize; at < file.size(); ++at) {
        Bytes changed = file;
        changed[at] ^= 0x20;
        EXPECT_EQ(outcome(changed), "KFX 文件校验和不匹配，数据可能已损坏") << "byte " << at;
    }
}

TEST(KfxContainer, InflateLimitIsInclusive) {
    const Bytes exact(1000, 7);
    const Bytes over(1001, 7);
    // inflate_zlib is called without a container here, so its error is the bare status name.
    Result<kfx::InflatedBody> at_limit = kfx::inflate_zlib(compress(exact), 1000);
    ASSERT_TRUE(at_limit.ok()) << at_limit.error();
    EXPECT_EQ(Bytes(at_limit->bytes().begin(), at_limit->bytes().end()), exact);
    Result<kfx::InflatedBody> past_limit = kfx::inflate_zlib(compress(over), 1000);
    ASSERT_FALSE(past_limit.ok());
    // 1001 bytes against a limit of 1000 must fail rather than return a shortened body.
    EXPECT_EQ(past_limit.error(), "HasMoreOutput");
    // The output grows from a small guess to the whole body.
    const Bytes large(3u << 20, 1);
    // 3 MiB of equal bytes compress to a few kilobytes, so an output size guessed from the input
    // has to grow many times over. The default limit must be at least this large.
    Result<kfx::InflatedBody> grown = kfx::inflate_zlib(compress(large));
    ASSERT_TRUE(grown.ok());
    EXPECT_EQ(grown->bytes().size(), large.size());
}

}  // namespace
}  // namespace kelmo::kfx_test
