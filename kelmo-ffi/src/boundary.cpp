#include "boundary.hpp"

#include <algorithm>
#include <atomic>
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
#endif

namespace kelmo_ffi {
namespace {

#if defined(_WIN32)
// Windows: a fiber-local slot whose callback frees the text when the thread
// ends. A C++ thread_local with a destructor would rest on the threads
// runtime linked statically into the DLL, whose teardown at process exit
// then and again never returns once threads that set a message have ended.
// The slot is taken on first use and given back (freeing every thread's
// text) when the DLL is unloaded, so no callback outlives the DLL's code;
// after that, calls keep no message.
//
// A thread runs its fiber-local callbacks before its DLL_THREAD_DETACH
// notifications (TLS callbacks and DllMain, where hosts built with MSVC run
// their thread_local destructors), so a text stored from one of those, or
// from a fiber-local callback of the host that runs after the library's,
// would find no callback left to free it. The DLL's own notification frees
// it and marks the slot as ended: a call from a notification that comes
// after it keeps no message.
char thread_ended_mark;
void* const kThreadEnded = &thread_ended_mark;

void WINAPI free_text(void* text) {
    if (text != kThreadEnded) delete[] static_cast<char*>(text);
}

// The slot's index while the library holds one.
constinit std::atomic<DWORD> slot_index{FLS_OUT_OF_INDEXES};

struct LastErrorSlot {
    LastErrorSlot() { slot_index = FlsAlloc(free_text); }
    ~LastErrorSlot() {
        const DWORD index = slot_index.exchange(FLS_OUT_OF_INDEXES);
        if (index != FLS_OUT_OF_INDEXES) FlsFree(index);
    }
};

// The slot's index, taken on first use; FLS_OUT_OF_INDEXES once it has been
// given back (or could not be taken).
DWORD last_error_slot() {
    static const LastErrorSlot slot;
    return slot_index;
}

char* stored_text() noexcept {
    const DWORD slot = last_error_slot();
    void* text = slot == FLS_OUT_OF_INDEXES ? nullptr : FlsGetValue(slot);
    return text == kThreadEnded ? nullptr : static_cast<char*>(text);
}

// The previous text is freed only once the slot holds the new one.
void store_text(std::unique_ptr<char[]> text) noexcept {
    const DWORD slot = last_error_slot();
    if (slot == FLS_OUT_OF_INDEXES) return;
    void* previous = FlsGetValue(slot);
    if (previous == kThreadEnded || (previous == nullptr && text == nullptr)) return;
    if (!FlsSetValue(slot, text.get())) return;
    text.release();
    delete[] static_cast<char*>(previous);
}

// At the thread's DLL_THREAD_DETACH: frees what hooks stored after the
// fiber-local callbacks and ends the slot for the rest of the thread.
// Nothing is done before the library's first call takes the slot.
void end_thread_text() noexcept {
    const DWORD slot = slot_index;
    if (slot == FLS_OUT_OF_INDEXES) return;
    void* previous = FlsGetValue(slot);
    if (previous == kThreadEnded || !FlsSetValue(slot, kThreadEnded)) return;
    delete[] static_cast<char*>(previous);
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

#if defined(_WIN32)
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_THREAD_DETACH) kelmo_ffi::end_thread_text();
    return TRUE;
}
#endif
