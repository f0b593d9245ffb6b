#include "base/unicode_escape.hpp"

#include <algorithm>
#include <cstdint>

#include "base/unicode_escape_table.hpp"

namespace kelmo {

bool needs_unicode_escape(char32_t code) noexcept {
    using namespace unicode_escape_table;
    if (code > 0x10FFFF) return true;
    const PlaneBounds plane = kPlanes[code >> 16];
    const std::uint16_t* first = kBounds + plane.first;
    const std::uint16_t* last = first + plane.count;
    const auto low = static_cast<std::uint16_t>(code & 0xFFFF);
    // An odd number of bounds at or below the code point: inside a range.
    return ((std::upper_bound(first, last, low) - first) & 1) != 0;
}

}  // namespace kelmo
