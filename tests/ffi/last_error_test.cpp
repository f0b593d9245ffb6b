// The last error through the C interface (the header is compiled as C++ here).
#include "kelmo_ffi.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(LastErrorApi, NullOnAThreadThatCalledNothing) {
    const char* seen = "not run";
    std::thread([&] { seen = kelmo_last_error(); }).join();
    EXPECT_EQ(seen, nullptr);
}

TEST(LastErrorApi, NullOnManyThreadsAtOnce) {
    std::vector<const char*> seen(8, "not run");
    std::vector<std::thread> threads;
    for (auto& slot : seen) threads.emplace_back([&slot] { slot = kelmo_last_error(); });
    for (auto& thread : threads) thread.join();
    for (const char* text : seen) EXPECT_EQ(text, nullptr);
}

}  // namespace
