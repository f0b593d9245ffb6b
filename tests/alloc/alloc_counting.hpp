// The allocation counter of this test program, whose global allocation
// functions count the allocations made while a measurement is open.
#pragma once

#include <cstddef>

namespace kelmo::alloc_counting {

// Opens a measurement from zero.
void begin();
// The same, with allocation attempt number `attempt` (from 0) failing as if
// memory had run out: std::bad_alloc, or null from the nothrow forms.
void begin_failing_at(std::size_t attempt);
// Closes it and returns the allocations made since it was opened.
std::size_t end();
// The heap blocks released while the last measurement was open.
std::size_t released();

}  // namespace kelmo::alloc_counting
