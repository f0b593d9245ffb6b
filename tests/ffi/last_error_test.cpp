// The last error through the C interface (the header is compiled as C++ here).
#include "kelmo_ffi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <malloc.h>
#include <pthread.h>
#endif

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

#if !defined(_WIN32)
// A thread-exit hook of the host (a key destructor) that makes a failing
// call and reads its message: the text stored there must be freed too.
pthread_key_t exit_hook_key;
std::atomic<int> hook_messages_seen{0};

void failing_call_at_exit(void*) {
    if (kelmo_instance_create(nullptr) == nullptr && kelmo_last_error() != nullptr) ++hook_messages_seen;
}

void run_threads_with_exit_hook(int count, bool call_before) {
    for (int i = 0; i < count; ++i) {
        std::thread([call_before] {
            if (call_before) kelmo_instance_create(nullptr);  // the thread's storage exists before the hook
            pthread_setspecific(exit_hook_key, &exit_hook_key);
        }).join();
    }
}

TEST(LastErrorApi, AFailingCallInAThreadExitHookLeaksNothing) {
    ASSERT_EQ(pthread_key_create(&exit_hook_key, failing_call_at_exit), 0);
    // Warm up whatever the runtime keeps for threads.
    run_threads_with_exit_hook(16, true);
    hook_messages_seen = 0;
    const std::size_t before = mallinfo2().uordblks;
    run_threads_with_exit_hook(500, false);  // the first call of each thread is in its hook
    run_threads_with_exit_hook(500, true);
    const std::size_t after = mallinfo2().uordblks;
    pthread_key_delete(exit_hook_key);
    EXPECT_EQ(hook_messages_seen, 1000);
#if defined(KELMO_SANITIZE)
    // The sanitizers' allocator keeps no such count; LeakSanitizer checks at exit.
    static_cast<void>(before);
    static_cast<void>(after);
#else
    // A text and its bookkeeping left behind per thread would be 60 kB and more.
    EXPECT_LT(after > before ? after - before : 0, 8u << 10);
#endif
}
#endif

}  // namespace
