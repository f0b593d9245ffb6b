// kelmo_skeleton_load_kfx: its own checks, container failures as the host
// sees them, the inflate limit and its memory use, the committed sample, and
// small hostile files that ask for far more memory than they hold.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "ffi_test_support.hpp"
#include "kelmo_ffi.h"
#include "kfx_bytes.hpp"
#include "limited_child.hpp"

namespace {

using kelmo::kfx_test::Bytes;
using kelmo_test::last_error;

KelmoSkeleton* load_kfx(const Bytes& file) { return kelmo_skeleton_load_kfx(file.data(), file.size()); }

Bytes sample_kfx() {
    const std::string text = kelmo_test::read_file(std::string(KELMO_SOURCE_DIR) + "/samples/hero.kfx");
    return Bytes(text.begin(), text.end());
}

std::string name_of(const KelmoSkeleton* s, uint32_t kind, uint32_t index) {
    char buf[256];
    kelmo_skeleton_name(s, kind, index, buf, sizeof buf);
    return buf;
}

// A zlib stream of `size` zero bytes, written without holding them.
Bytes compressed_zeros(std::size_t size) {
    // Zeroing the stream leaves its allocator fields null, which makes zlib use its own default
    // allocator.
    z_stream z{};
    deflateInit(&z, 9);
    // One 1 MiB block of zeros is fed again and again, so memory use does not grow with the size
    // asked for.
    const std::vector<std::uint8_t> chunk(1u << 20, 0);
    Bytes out;
    std::uint8_t buf[1u << 16];
    for (std::size_t left = size;;) {
        const std::size_t n = std::min(left, chunk.size());
        z.next_in = const_cast<Bytef*>(chunk.data());
        z.avail_in = static_cast<uInt>(n);
        left -= n;
        // The last piece carries Z_FINISH. For 256 MiB + 1 that means 256 full blocks followed by
        // a block of one byte; a size of 0 finishes at once and still gives a valid stream.
        const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        int rc;
        // A full output buffer means that deflate may hold more, so it is called again until it
        // leaves room. Moving on earlier would overwrite next_in while input is still unread.
        do {
            z.next_out = buf;
            z.avail_out = sizeof buf;
            rc = deflate(&z, flush);
            out.insert(out.end(), buf, buf + (sizeof buf - z.avail_out));
        } while (z.avail_out == 0);
        if (rc == Z_STREAM_END) break;
    }
    deflateEnd(&z);
    return out;
}

// A null pointer with a length and a real pointer with length 0 give the same message, so neither
// gets as far as the header check.
TEST(KfxApi, EmptyInputFailsBeforeTheContainer) {
    EXPECT_EQ(kelmo_skeleton_load_kfx(nullptr, 20), nullptr);
    EXPECT_EQ(last_error(), "KFX 输入缓冲区为空");
    const std::uint8_t byte = 'K';
    EXPECT_EQ(kelmo_skeleton_load_kfx(&byte, 0), nullptr);
    EXPECT_EQ(last_error(), "KFX 输入缓冲区为空");
}

TEST(KfxApi, ContainerFailures) {
    // 20 bytes: the magic, no extra block, the checksum of nothing, no body.
    const Bytes empty_body = kelmo::kfx_test::from_hex("4b465800 00000000 c59d1c81 00000000 00000000");
    EXPECT_EQ(load_kfx(empty_body), nullptr);
    EXPECT_EQ(last_error(), "解压 KFX 主体失败: FailedCannotMakeProgress");

    Bytes damaged = sample_kfx();
    // Flips one bit in the middle of the file. The checksum message is expected, not a
    // decompression error, so the checksum has to be verified first.
    damaged.at(damaged.size() / 2) ^= 0x10;
    EXPECT_EQ(load_kfx(damaged), nullptr);
    EXPECT_EQ(last_error(), "KFX 文件校验和不匹配，数据可能已损坏");

    Bytes short_file = sample_kfx();
    // One byte less than the 20-byte file above, which does get past the header check.
    short_file.resize(19);
    EXPECT_EQ(load_kfx(short_file), nullptr);
    EXPECT_EQ(last_error(), "KFX 文件头长度不足");
}

// Loads the same character from both formats and compares counts, bone names and parents, then a
// rendered frame, which also covers data that the queries don't reach.
TEST(KfxApi, SampleLoadsLikeItsJson) {
    KelmoSkeleton* from_kfx = load_kfx(sample_kfx());
    ASSERT_NE(from_kfx, nullptr) << last_error();
    EXPECT_EQ(kelmo_last_error(), nullptr);
    KelmoSkeleton* from_json = kelmo_test::load(kelmo_test::sample_text());
    ASSERT_NE(from_json, nullptr);
    EXPECT_EQ(kelmo_skeleton_bone_count(from_kfx), kelmo_skeleton_bone_count(from_json));
    EXPECT_EQ(kelmo_skeleton_slot_count(from_kfx), kelmo_skeleton_slot_count(from_json));
    EXPECT_EQ(kelmo_skeleton_animation_count(from_kfx), kelmo_skeleton_animation_count(from_json));
    EXPECT_EQ(kelmo_skeleton_skin_count(from_kfx), kelmo_skeleton_skin_count(from_json));
    EXPECT_EQ(kelmo_skeleton_texture_count(from_kfx), kelmo_skeleton_texture_count(from_json));
    for (uint32_t i = 0; i < kelmo_skeleton_bone_count(from_json); ++i) {
        EXPECT_EQ(name_of(from_kfx, KELMO_NAME_BONE, i), name_of(from_json, KELMO_NAME_BONE, i));
        EXPECT_EQ(kelmo_skeleton_parent(from_kfx, KELMO_NAME_BONE, i), kelmo_skeleton_parent(from_json, KELMO_NAME_BONE, i));
    }
    // Both play the same frame.
    KelmoInstance* a = kelmo_instance_create(from_kfx);
    KelmoInstance* b = kelmo_instance_create(from_json);
    ASSERT_TRUE(a && b);
    kelmo_instance_set_animation(a, from_kfx, 0, true);
    kelmo_instance_set_animation(b, from_json, 0, true);
    kelmo_instance_update(a, from_kfx, 0.4f);
    kelmo_instance_update(b, from_json, 0.4f);
    kelmo_instance_build_render(a, from_kfx);
    kelmo_instance_build_render(b, from_json);
    uint32_t na = 0, nb = 0;
    const KelmoRenderVertex* va = kelmo_instance_vertices(a, &na);
    const KelmoRenderVertex* vb = kelmo_instance_vertices(b, &nb);
    ASSERT_EQ(na, nb);
    // Without this, two empty vertex lists would pass the byte comparison below.
    ASSERT_GT(na, 0u);
    EXPECT_EQ(std::memcmp(va, vb, sizeof(KelmoRenderVertex) * na), 0);
    kelmo_instance_free(a);
    kelmo_instance_free(b);
    kelmo_skeleton_free(from_kfx);
    kelmo_skeleton_free(from_json);
}

// About 260 KB that inflate to one byte more than the 256 MiB limit.
class KfxInflateLimit : public ::testing::Test {
protected:
    // Runs once for the whole suite, since compressing 256 MiB is slow. The tests share the file
    // and must not change it.
    static void SetUpTestSuite() {
        file_ = new Bytes(kelmo::kfx_test::container(compressed_zeros((std::size_t{256} << 20) + 1)));
    }
    static void TearDownTestSuite() { delete file_; }
    static Bytes* file_;
};
Bytes* KfxInflateLimit::file_ = nullptr;

TEST_F(KfxInflateLimit, OneByteTooManyFails) {
    EXPECT_LT(file_->size(), 300'000u);
    EXPECT_EQ(load_kfx(*file_), nullptr);
    EXPECT_EQ(last_error(), "解压 KFX 主体失败: HasMoreOutput");
}

// Loads the file in a forked child and sends the growth of its peak memory back through a pipe.
// The peak is a high-water mark that never falls, so in this process a load made by an earlier
// test could hide the growth.
TEST_F(KfxInflateLimit, PeakMemoryStaysAtTheLimit) {
#ifdef KELMO_SANITIZE
    GTEST_SKIP() << "the sanitizers' allocator and shadow memory change the peak";
#endif
#if defined(_WIN32)
    GTEST_SKIP() << "measured in a child process with fork and getrusage";
#else
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        KelmoSkeleton* s = load_kfx(*file_);
        getrusage(RUSAGE_SELF, &after);
        // The second number is 1 when the load failed, as it must here. Linux reports ru_maxrss in
        // KiB, the unit used for the limits below.
        const long grown_kib[2] = {after.ru_maxrss - before.ru_maxrss, s == nullptr};
        // _exit leaves without running exit handlers or flushing the stdio buffers copied from the
        // parent, so the child can't repeat the test program's output. A short write turns into
        // exit status 1.
        _exit(write(fds[1], grown_kib, sizeof grown_kib) == sizeof grown_kib ? 0 : 1);
    }
    // The parent has to close its copy of the write end; otherwise read would wait forever if the
    // child died without writing.
    close(fds[1]);
    long result[2] = {0, 0};
    const ssize_t got = read(fds[0], result, sizeof result);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0 && got == sizeof result);
    EXPECT_EQ(result[1], 1);
    RecordProperty("peak_growth_kib", std::to_string(result[0]));
    const long limit_kib = 256 * 1024;
    // The accepted range is from 196608 to 278528 KiB. The lower bound rules out a load that was
    // refused early, without inflating.
    EXPECT_GT(result[0], limit_kib * 3 / 4);     // the output really filled up to the limit
    EXPECT_LT(result[0], limit_kib + 16 * 1024);  // and never went much past it
#endif
}

// A body that declares 4,000,000 slots (or bones), the first of which is
// bad, followed by 4,000,000 zero bytes: reserving for the declared count
// alone would take about a gigabyte. The string table, the name and one root
// bone (or the declared bones) come first; the bad first record is a slot
// with colour tag 9 (or a bone with inherit byte 9).
Bytes declared_count_file(bool bones) {
    kelmo::kfx_test::ByteWriter w;
    w.bytes(kelmo::kfx_test::from_hex("01 04 726f6f74 00"));  // the string "root", the name
    if (bones) {
        w.varu(4'000'000);
        w.bytes(kelmo::kfx_test::from_hex("00 00 00000000 09"));
    } else {
        w.bytes(kelmo::kfx_test::from_hex("01 00 00 00000000 00 00  00"));  // one bone, no textures
        w.varu(4'000'000);
        w.bytes(kelmo::kfx_test::from_hex("00 00 09"));
    }
    w.out.resize(w.out.size() + 4'000'000, 0);
    return kelmo::kfx_test::container(kelmo::kfx_test::compress(w.out));
}

// The outcome of loading `file` as the host sees it: "NULL: " and the last
// error, or "loaded".
std::string load_outcome(const Bytes& file) {
    KelmoSkeleton* s = load_kfx(file);
    const std::string outcome = s ? "loaded" : "NULL: " + last_error();
    kelmo_skeleton_free(s);
    return outcome;
}

#if !defined(_WIN32) && !defined(KELMO_SANITIZE)
// load_outcome in a child whose address space is limited to `limit` bytes,
// or how the child ended.
std::string load_outcome_in_child(const Bytes& file, rlim_t limit) {
    return kelmo::kfx_test::in_limited_child(limit, [&] { return load_outcome(file); });
}
#endif

TEST_F(KfxInflateLimit, RunningOutOfMemoryWhileInflatingIsAnAnswer) {
#if defined(KELMO_SANITIZE)
    GTEST_SKIP() << "address-space limits do not fit the sanitizers' shadow memory";
#elif defined(_WIN32)
    GTEST_SKIP() << "run in a child process with fork and an address-space limit";
#else
    // The inflated body would grow to 256 MiB in a space of 128 MiB.
    EXPECT_EQ(load_outcome_in_child(*file_, rlim_t{128} << 20), "NULL: KFX 解码数据过大");
#endif
}

TEST(KfxHostileApi, DeclaredCountsReserveOnlyWhatTheBodyCanHold) {
    struct Case {
        bool bones;
        const char* outcome;
    };
    for (const Case& c : {Case{false, "NULL: KFX 无效颜色编码标记: 9"}, Case{true, "NULL: 无效的继承模式编号: 9"}}) {
        const Bytes file = declared_count_file(c.bones);
        EXPECT_LT(file.size(), 5'000u);
        EXPECT_EQ(load_outcome(file), c.outcome);
#if defined(KELMO_SANITIZE)
        // Address-space limits do not fit the sanitizers' shadow memory.
#elif !defined(_WIN32)
        // The same answer in a small address space.
        for (const rlim_t limit : {rlim_t{1} << 30, rlim_t{512} << 20}) {
            EXPECT_EQ(load_outcome_in_child(file, limit), c.outcome) << (c.bones ? "bones" : "slots") << ", "
                                                                       << (limit >> 20) << " MiB";
        }
#endif
    }
}

TEST(KfxHostileApi, ManyNamesOfOneLongStringAreRefused) {
    // One 4,000,000-byte string named by 200 bones: 800 MB of names from a
    // file of a few kilobytes. The decode budget grows with the body (about
    // 4 MB here) and refuses it long before.
    kelmo::kfx_test::ByteWriter w;
    w.varu(1);
    w.varu(4'000'000);
    w.out.resize(w.out.size() + 4'000'000, 'a');
    w.u8(0);  // the name
    w.varu(200);
    for (int b = 0; b < 200; ++b) w.bytes(kelmo::kfx_test::from_hex("00 00 00000000 00 00"));
    w.bytes(kelmo::kfx_test::from_hex("00 00 00 00 00 00 00 00"));
    const Bytes file = kelmo::kfx_test::container(kelmo::kfx_test::compress(w.out));
    EXPECT_LT(file.size(), 5'000u);
    EXPECT_EQ(load_outcome(file), "NULL: KFX 解码数据过大");
#if !defined(KELMO_SANITIZE) && !defined(_WIN32)
    EXPECT_EQ(load_outcome_in_child(file, rlim_t{512} << 20), "NULL: KFX 解码数据过大");
#endif
}

}  // namespace
