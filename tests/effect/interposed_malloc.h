// Counts the C allocator's calls (malloc, calloc, realloc, free and the aligned forms) made on
// one thread. A program that links interposed_malloc.cpp replaces them for every library it
// loads, including the dynamic linker's lazy thread-local blocks of a dlopen'ed library, which
// a counting operator new cannot see. Not for sanitizer builds: they replace malloc themselves.
#pragma once

#include <cstdint>

namespace qm::test {

struct AllocatorCalls {
    int64_t calls = 0;      // allocations and frees alike
    int64_t firstSize = 0;  // bytes asked for by the first allocation seen, 0 if none
};

/// Counts the calling thread's allocator calls from construction to stop(). Thread: the one
/// counted; one at a time on a thread.
class CountAllocatorCalls {
  public:
    CountAllocatorCalls();
    ~CountAllocatorCalls() { stop(); }
    CountAllocatorCalls(const CountAllocatorCalls&) = delete;
    CountAllocatorCalls& operator=(const CountAllocatorCalls&) = delete;

    /// Ends counting; returns what was seen (again on later calls).
    AllocatorCalls stop();
};

}  // namespace qm::test
