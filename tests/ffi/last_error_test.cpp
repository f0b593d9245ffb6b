// The last error through the C interface (the header is compiled as C++ here).
#include "kelmo_ffi.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include <malloc.h>
#if defined(_WIN32)
#include <windows.h>
#else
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
#else
// Windows runs a thread's fiber-local callbacks first, then its TLS callbacks
// and DLL_THREAD_DETACH notifications: the library's, then the program's.
// Hooks of both kinds make a failing call; nothing they store may be left.
std::atomic<bool> exit_hooks_on{false};
std::atomic<int> fls_hook_messages{0};
std::atomic<int> tls_hook_calls{0};
std::atomic<int> tls_hook_messages{0};

void WINAPI failing_call_in_fls_callback(void*) {
    if (exit_hooks_on && kelmo_instance_create(nullptr) == nullptr && kelmo_last_error() != nullptr) {
        ++fls_hook_messages;
    }
}

void NTAPI failing_call_in_tls_callback(PVOID, DWORD reason, PVOID) {
    if (reason != DLL_THREAD_DETACH || !exit_hooks_on) return;
    ++tls_hook_calls;
    if (kelmo_instance_create(nullptr) == nullptr && kelmo_last_error() != nullptr) ++tls_hook_messages;
}
extern "C" __attribute__((section(".CRT$XLF"), used)) const PIMAGE_TLS_CALLBACK kelmo_test_tls_hook =
    failing_call_in_tls_callback;

// Bytes in use on the C runtime's heap, which the library allocates from too.
std::size_t heap_in_use() {
    _HEAPINFO entry{};
    std::size_t used = 0;
    while (_heapwalk(&entry) == _HEAPOK) {
        if (entry._useflag == _USEDENTRY) used += entry._size;
    }
    return used;
}

void run_threads_with_exit_hooks(DWORD fls_hook, int count, bool call_before) {
    for (int i = 0; i < count; ++i) {
        std::thread([fls_hook, call_before] {
            if (call_before) kelmo_instance_create(nullptr);  // the thread's text exists before the hooks
            FlsSetValue(fls_hook, &exit_hooks_on);
        }).join();
    }
}

TEST(LastErrorApi, AFailingCallInAThreadExitHookLeaksNothing) {
    kelmo_instance_create(nullptr);  // the library's slot is taken before the hook's
    const DWORD fls_hook = FlsAlloc(failing_call_in_fls_callback);
    ASSERT_NE(fls_hook, FLS_OUT_OF_INDEXES);
    exit_hooks_on = true;
    run_threads_with_exit_hooks(fls_hook, 16, true);  // warm up what the runtime keeps for threads
    fls_hook_messages = tls_hook_calls = tls_hook_messages = 0;
    const std::size_t before = heap_in_use();
    run_threads_with_exit_hooks(fls_hook, 500, false);
    run_threads_with_exit_hooks(fls_hook, 500, true);
    const std::size_t after = heap_in_use();
    exit_hooks_on = false;
    FlsFree(fls_hook);
    // A fiber-local callback keeps its message (freed at the library's
    // notification); the program's TLS callback, after that, keeps none.
    EXPECT_EQ(fls_hook_messages, 1000);
    EXPECT_EQ(tls_hook_calls, 1000);
    EXPECT_EQ(tls_hook_messages, 0);
    // A text left behind per thread would be 19 kB and more.
    EXPECT_LT(after > before ? after - before : 0, 4u << 10);
}
#endif

}  // namespace
