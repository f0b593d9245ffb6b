// What every exported function shares: the per-thread last error, the copy of
// a text into a caller buffer, and the guard that keeps exceptions from
// crossing into the host.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <new>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kelmo_ffi {

// ---------------------------------------------------------------------------
// Per-thread last error.
//
// Each thread has one slot holding nothing or one NUL-terminated UTF-8 text
// owned by the library. The slot is empty when a thread starts and its text
// is freed when the thread ends, also a text stored by a call from one of
// the host's thread-exit hooks (on Windows, from those that run before the
// DLL's own thread-detach notification; later ones keep no message); nothing
// is set up when the library is loaded. Once the library is being unloaded
// (or the process ends), calls keep no message.

// Stores a copy of `message` as the calling thread's last error, each NUL
// byte replaced by a space, and frees the text held before.
void set_last_error(std::string_view message);

// Empties the calling thread's slot, freeing its text.
void clear_last_error() noexcept;

// The calling thread's last error text, or null when the slot is empty.
const char* last_error() noexcept;

// ---------------------------------------------------------------------------
// Text into a caller buffer.
//
// Copies at most capacity - 1 bytes of `text` into `buffer`, cut back so that
// the copy never ends inside a multi-byte UTF-8 character, and writes a NUL
// after them. Returns the number of bytes copied (without the NUL). Writes
// nothing and returns 0 when `buffer` is null or `capacity` is 0. Callers that
// report the full length return text.size() instead.
std::size_t copy_text(std::string_view text, char* buffer, std::size_t capacity) noexcept;

// ---------------------------------------------------------------------------
// Boundary guard.
//
// Every exported function runs its body inside guard(). Failures that input
// can cause are values and never reach it; what does reach it is a broken
// internal invariant, which becomes the function's failure value instead of
// unwinding into the host. Running out of memory (std::bad_alloc) is not a
// failure value: it ends the process with std::abort().
//
// guard_reporting() is for the functions that report through the last error:
// on an unexpected exception it also stores kInternalError.

inline constexpr std::string_view kInternalError = "内部错误";

template <class Fn, class R = std::invoke_result_t<Fn&>>
R guard(std::type_identity_t<R> failure, Fn&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        std::abort();
    } catch (...) {
        return failure;
    }
}

// For exported functions without a result: an unexpected exception is dropped.
template <class Fn>
void guard(Fn&& body) noexcept {
    try {
        body();
    } catch (const std::bad_alloc&) {
        std::abort();
    } catch (...) {
    }
}

template <class Fn, class R = std::invoke_result_t<Fn&>>
R guard_reporting(std::type_identity_t<R> failure, Fn&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        std::abort();
    } catch (...) {
    }
    try {
        set_last_error(kInternalError);
    } catch (...) {
        std::abort();  // only std::bad_alloc can get here
    }
    return failure;
}

}  // namespace kelmo_ffi
