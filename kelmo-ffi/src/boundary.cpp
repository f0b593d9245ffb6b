#include "boundary.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#if defined(_WIN32)
#  ifndef NOMINMAX
#    define NOMINMAX
#  endif
#  define WIN32_LEAN_AND_MEAN
#  include <windows.h>
#else
#  include <pthread.h>

#  include <atomic>
#endif

namespace kelmo_ffi {
namespace {

#if defined(_WIN32)
// Windows: a fiber-local slot whose callback frees the text when the thread
// ends. A C++ thread_local with a destructor would rest on the threads
// runtime linked statically into the DLL, whose teardown at process exit
// then and again never returns once threads that set a message have ended.
// The slot is taken on first use and given back (freeing every thread's
// text) when the DLL is unloaded, so no callback outlives the DLL's code.
void WINAPI free_text(void* text) { delete[] static_cast<char*>(text); }

struct LastErrorSlot {
    DWORD index = FlsAlloc(free_text);
    ~LastErrorSlot() {
        if (index != FLS_OUT_OF_INDEXES) FlsFree(index);
    }
};

DWORD last_error_slot() {
    static LastErrorSlot slot;
    return slot.index;
}

char* stored_text() noexcept { return static_cast<char*>(FlsGetValue(last_error_slot())); }

// The previous text is freed only once the slot holds the new one.
void store_text(std::unique_ptr<char[]> text) noexcept {
    char* previous = stored_text();
    if (!FlsSetValue(last_error_slot(), text.get())) return;
    text.release();
    delete[] previous;
}
#else
// POSIX: a key whose destructor frees the text when the thread ends. Unlike
// a C++ thread_local, the storage is never destroyed and re-created: a text
// stored by a thread-exit hook of the host (a key destructor, or a
// thread_local destructor, which run first) is freed in the runtime's next
// round of key destructors. The key is taken on first use and given back
// when the library is unloaded (freeing the unloading thread's text); after
// that, calls keep no message.
void free_text(void* text) { delete[] static_cast<char*>(text); }

constinit std::atomic<bool> key_deleted{false};

struct LastErrorKey {
    pthread_key_t key{};
    bool made = pthread_key_create(&key, free_text) == 0;
    ~LastErrorKey() {
        if (!made) return;
        key_deleted = true;
        free_text(pthread_getspecific(key));
        pthread_key_delete(key);
    }
};

// The key, or null once it has been given back (or could not be taken).
const pthread_key_t* last_error_key() {
    static const LastErrorKey slot;
    return slot.made && !key_deleted ? &slot.key : nullptr;
}

char* stored_text() noexcept {
    const pthread_key_t* key = last_error_key();
    return key ? static_cast<char*>(pthread_getspecific(*key)) : nullptr;
}

// The previous text is freed only once the slot holds the new one.
void store_text(std::unique_ptr<char[]> text) noexcept {
    const pthread_key_t* key = last_error_key();
    if (key == nullptr) return;
    char* previous = static_cast<char*>(pthread_getspecific(*key));
    if (previous == nullptr && text == nullptr) return;
    if (pthread_setspecific(*key, text.get()) != 0) return;
    text.release();
    delete[] previous;
}
#endif

}  // namespace

void set_last_error(std::string_view message) {
    auto text = std::make_unique_for_overwrite<char[]>(message.size() + 1);
    std::transform(message.begin(), message.end(), text.get(), [](char byte) { return byte == '\0' ? ' ' : byte; });
    text[message.size()] = '\0';
    store_text(std::move(text));
}

void clear_last_error() noexcept { store_text(nullptr); }

const char* last_error() noexcept { return stored_text(); }

std::size_t copy_text(std::string_view text, char* buffer, std::size_t capacity) noexcept {
    if (buffer == nullptr || capacity == 0) return 0;
    std::size_t count = std::min(text.size(), capacity - 1);
    while (count > 0 && count < text.size() && (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80) --count;
    if (count > 0) std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return count;
}

}  // namespace kelmo_ffi
