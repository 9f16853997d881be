// Counting heap allocations (operator new) made on chosen threads, for the
// tests and benchmarks of allocations per frame. A program that includes
// this links heap_count.cpp, which replaces the global operator new and
// delete; C allocations (malloc inside drivers and libraries) are not seen.
#pragma once

#include <cstdint>

namespace lp::test {

// Calling thread: whether its operator new calls are counted from now on.
void countHeapAllocationsHere(bool counting);
// Any thread: the calls counted so far, on every counting thread.
std::uint64_t heapAllocationsCounted();

}  // namespace lp::test
