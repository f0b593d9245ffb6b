// The allocation counter of this test program, whose global allocation
// functions count the allocations made while a measurement is open.
#pragma once

#include <cstddef>

namespace kelmo::alloc_counting {

// Opens a measurement from zero.
void begin();
// Closes it and returns the allocations made since begin().
std::size_t end();

}  // namespace kelmo::alloc_counting
