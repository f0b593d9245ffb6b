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
// Constant-initialised, so nothing runs at load time; the destructor is
// registered lazily on each thread's first use and frees the text at thread
// end (resetting the pointer to null).
constinit thread_local std::unique_ptr<char[]> LAST_ERROR;

char* stored_text() noexcept { return LAST_ERROR.get(); }

void store_text(std::unique_ptr<char[]> text) noexcept { LAST_ERROR = std::move(text); }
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
