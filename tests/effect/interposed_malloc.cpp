// The C allocator, replaced for the whole program: each call is counted on its thread while a
// CountAllocatorCalls runs there, then forwarded to glibc's own implementation.
#include "tests/effect/interposed_malloc.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* p, size_t size);
void __libc_free(void* p);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

// In the executable's static thread-local block, set up with the thread: reading it allocates
// nothing, so the allocator itself may use it.
struct ThreadCount {
    bool on = false;
    qm::test::AllocatorCalls seen;
};
thread_local ThreadCount tCount;

inline void noteFree() {
    ThreadCount& c = tCount;
    if (c.on) {
        ++c.seen.calls;
    }
}

inline void note(size_t size) {
    ThreadCount& c = tCount;
    if (c.on) {
        if (c.seen.firstSize == 0) {
            c.seen.firstSize = int64_t(size);
        }
        ++c.seen.calls;
    }
}

}  // namespace

namespace qm::test {

CountAllocatorCalls::CountAllocatorCalls() {
    tCount.seen = {};
    tCount.on = true;
}

AllocatorCalls CountAllocatorCalls::stop() {
    tCount.on = false;
    return tCount.seen;
}

}  // namespace qm::test

extern "C" {

void* malloc(size_t size) {
    note(size);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size) {
    note(count * size);
    return __libc_calloc(count, size);
}

void* realloc(void* p, size_t size) {
    note(size);
    return __libc_realloc(p, size);
}

void free(void* p) {
    if (p != nullptr) {
        noteFree();
    }
    __libc_free(p);
}

void* memalign(size_t alignment, size_t size) {
    note(size);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size) {
    note(size);
    return __libc_memalign(alignment, size);
}

int posix_memalign(void** out, size_t alignment, size_t size) {
    note(size);
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) {
        return EINVAL;
    }
    void* p = __libc_memalign(alignment, size);
    if (p == nullptr) {
        return ENOMEM;
    }
    *out = p;
    return 0;
}

}  // extern "C"
