// The counting operator new and delete: each block carries its size in a header.
#include "tests/editor/counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace qm::test::allocations {

namespace {

// Replaces the global new and delete with malloc and free, storing each requested size in front of
// the block so that delete can take the same amount off the totals. A test can arm one size, and
// the next allocation of that size fails. The header is at least as large as the strictest
// fundamental alignment, so the pointer after it stays aligned.
constexpr size_t kHeader = alignof(std::max_align_t) > 16 ? alignof(std::max_align_t) : 16;
std::atomic<int64_t> gBytes{0};
std::atomic<int64_t> gBlocks{0};
std::atomic<size_t> gFailSize{0};  // 0: nothing armed

void* allocate(size_t size) {
    // The exchange overwrites its expected value when it fails, hence the copy. It disarms in the
    // same atomic step, so only one thread gets the failure. Size 0 is left out because 0 means
    // nothing is armed.
    size_t armed = size;
    if (size != 0 && gFailSize.compare_exchange_strong(armed, 0))
        return nullptr;
    void* block = std::malloc(size + kHeader);
    if (block == nullptr)
        return nullptr;
    *static_cast<size_t*>(block) = size;
    gBytes.fetch_add(int64_t(size), std::memory_order_relaxed);
    gBlocks.fetch_add(1, std::memory_order_relaxed);
    return static_cast<char*>(block) + kHeader;
}

void release(void* p) {
    if (p == nullptr)
        return;
    // p must come from allocate, since the size is read from the header before it.
    void* block = static_cast<char*>(p) - kHeader;
    gBytes.fetch_sub(int64_t(*static_cast<size_t*>(block)), std::memory_order_relaxed);
    gBlocks.fetch_sub(1, std::memory_order_relaxed);
    std::free(block);
}

void* allocateOrThrow(size_t size) {
    void* p = allocate(size);
    if (p == nullptr)
        throw std::bad_alloc();
    return p;
}

}  // namespace

// Sums the requested sizes, without headers.
int64_t liveBytes() {
    return gBytes.load();
}
int64_t liveBlocks() {
    return gBlocks.load();
}
// Replaces a size armed earlier; 0 disarms.
void failNextOfSize(size_t size) {
    gFailSize.store(size);
}
bool failurePending() {
    return gFailSize.load() != 0;
}

}  // namespace qm::test::allocations

using qm::test::allocations::allocate;
using qm::test::allocations::allocateOrThrow;
using qm::test::allocations::release;

void* operator new(size_t size) {
    return allocateOrThrow(size);
}
void* operator new[](size_t size) {
    return allocateOrThrow(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return allocate(size);
}
void operator delete(void* p) noexcept {
    release(p);
}
void operator delete[](void* p) noexcept {
    release(p);
}
// The size passed in is not needed, as the header holds it.
void operator delete(void* p, size_t) noexcept {
    release(p);
}
void operator delete[](void* p, size_t) noexcept {
    release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    release(p);
}
