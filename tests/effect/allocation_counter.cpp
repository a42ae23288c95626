// Replaces the global operator new and delete for the effect tests, counting per thread.
#include "tests/effect/allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {

// Sends the replaced global forms of new and delete through two helpers that count and then call
// malloc or free. The counters are thread_local, so the difference between two readings covers the
// calling thread alone. A block freed on another thread is counted there, not where it was
// allocated.
thread_local int64_t allocations = 0;
thread_local int64_t frees = 0;

void* allocate(std::size_t size) {
    ++allocations;
    // malloc(0) may return null, which operator new would take for a failure and throw, so a
    // request for 0 bytes asks for 1.
    return std::malloc(size == 0 ? 1 : size);
}

void release(void* p) {
    // Deleting null is legal and releases nothing; counting it would let frees outrun allocations.
    if (p != nullptr) {
        ++frees;
        std::free(p);
    }
}

}  // namespace

namespace qm::test {
int64_t allocationCount() {
    return allocations;
}
int64_t freeCount() {
    return frees;
}
}  // namespace qm::test

void* operator new(std::size_t size) {
    if (void* p = allocate(size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
void operator delete(void* p, std::size_t) noexcept {
    release(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}
