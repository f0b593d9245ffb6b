// The memory of one command: values under keys the op does not read are
// checked and dropped, and what the op reads is kept compactly, so a long
// command text never takes more than a few times its own size. Measured in
// a child process (getrusage), outside the sanitizer build, whose allocator
// changes the peak.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>
#include <string>

#include "command_test_support.hpp"

namespace {

using kelmo_test::run_command;

struct Measured {
    std::string outcome;  // the reply, or "error: " and the last error
    long grown_kib = -1;  // growth of the peak resident size during the command
};

#if !defined(_WIN32) && !defined(KELMO_SANITIZE)
// Runs `text` once in a child and reports its outcome and how far the peak
// resident size grew meanwhile; the text itself is resident before.
Measured measure_in_child(KelmoInstance* instance, const KelmoSkeleton* skeleton, const std::string& text) {
    int fds[2];
    if (pipe(fds) != 0) return {"pipe failed"};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        rusage before{}, after{};
        getrusage(RUSAGE_SELF, &before);
        std::string outcome = run_command(instance, skeleton, text);
        getrusage(RUSAGE_SELF, &after);
        outcome.resize(std::min<std::size_t>(outcome.size(), 200));
        const long grown = after.ru_maxrss - before.ru_maxrss;
        bool ok = write(fds[1], &grown, sizeof grown) == sizeof grown;
        ok = ok && write(fds[1], outcome.data(), outcome.size()) == static_cast<ssize_t>(outcome.size());
        _exit(ok ? 0 : 1);
    }
    close(fds[1]);
    Measured m;
    if (read(fds[0], &m.grown_kib, sizeof m.grown_kib) != sizeof m.grown_kib) m.outcome = "no report";
    char buf[256];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;) m.outcome.append(buf, static_cast<std::size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) m.outcome = "child failed";
    return m;
}
#endif

class CommandMemory : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(KELMO_SANITIZE)
        GTEST_SKIP() << "the sanitizers' allocator and shadow memory change the peak";
#elif defined(_WIN32)
        GTEST_SKIP() << "measured in a child process with fork and getrusage";
#endif
        skeleton_ = kelmo_test::load(kelmo_test::sample_text());
        ASSERT_NE(skeleton_, nullptr);
        instance_ = kelmo_instance_create(skeleton_);
        ASSERT_NE(instance_, nullptr);
    }
    void TearDown() override {
        kelmo_instance_free(instance_);
        kelmo_skeleton_free(skeleton_);
    }

    // The command's peak memory, its text included, in units of its text.
    void expect_within_four_texts(const std::string& text, const std::string& outcome) {
#if !defined(_WIN32) && !defined(KELMO_SANITIZE)
        const Measured m = measure_in_child(instance_, skeleton_, text);
        EXPECT_EQ(m.outcome, outcome);
        const double text_kib = static_cast<double>(text.size()) / 1024.0;
        const double peak_in_texts = (text_kib + static_cast<double>(m.grown_kib)) / text_kib;
        std::printf("text %.1f MB: peak grew by %.1f MB, %.2f texts with the text\n", text_kib / 1024.0,
                    static_cast<double>(m.grown_kib) / 1024.0, peak_in_texts);
        RecordProperty("peak_in_texts", std::to_string(peak_in_texts));
        EXPECT_GE(m.grown_kib, 0);
        EXPECT_LE(peak_in_texts, 4.0);
#else
        static_cast<void>(text);
        static_cast<void>(outcome);
#endif
    }

    KelmoSkeleton* skeleton_ = nullptr;
    KelmoInstance* instance_ = nullptr;
};

TEST_F(CommandMemory, AnIgnoredMemberIsCheckedAndDropped) {
    // 20 MB: 5,000,000 numbers under a key "events" does not read.
    std::string text = "{\"op\":\"events\",\"x\":[";
    for (int i = 0; i < 5'000'000; ++i) text += i ? ",1e5" : "1e5";
    text += "]}";
    expect_within_four_texts(text, "[]");
}

TEST_F(CommandMemory, AListOfPartsIsKeptCompactly) {
    // 55 MB: about a million parts; with no pixels the packing refuses them.
    std::string text = "{\"op\":\"packAtlas\",\"page\":7,\"maxSize\":4096,\"padding\":0,\"parts\":[";
    for (bool first = true; text.size() < (55u << 20); first = false) {
        if (!first) text += ',';
        text += R"({"slot":"torso","attachment":"torso","width":1,"height":1})";
    }
    text += "]}";
    expect_within_four_texts(text, "error: 图块 RGBA 字节数与尺寸不符");
}

}  // namespace
