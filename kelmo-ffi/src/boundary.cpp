#include "boundary.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

namespace kelmo_ffi {
namespace {

// Constant-initialised, so nothing runs at load time; the destructor is
// registered lazily on each thread's first use and frees the text at thread
// end (resetting the pointer to null).
constinit thread_local std::unique_ptr<char[]> LAST_ERROR;

}  // namespace

void set_last_error(std::string_view message) {
    auto text = std::make_unique_for_overwrite<char[]>(message.size() + 1);
    std::transform(message.begin(), message.end(), text.get(), [](char byte) { return byte == '\0' ? ' ' : byte; });
    text[message.size()] = '\0';
    LAST_ERROR = std::move(text);
}

void clear_last_error() noexcept { LAST_ERROR.reset(); }

const char* last_error() noexcept { return LAST_ERROR.get(); }

std::size_t copy_text(std::string_view text, char* buffer, std::size_t capacity) noexcept {
    if (buffer == nullptr || capacity == 0) return 0;
    std::size_t count = std::min(text.size(), capacity - 1);
    while (count > 0 && count < text.size() && (static_cast<unsigned char>(text[count]) & 0xC0) == 0x80) --count;
    if (count > 0) std::memcpy(buffer, text.data(), count);
    buffer[count] = '\0';
    return count;
}

}  // namespace kelmo_ffi
