// Counts this thread's calls of the global operator new (replaced in allocation_counter.cpp)
// so that a test can hold a code path to "allocates nothing".
#pragma once

#include <cstdint>

namespace qm::test {

/// Allocations and frees made by the calling thread since the program started.
int64_t allocationCount();
int64_t freeCount();

}  // namespace qm::test
