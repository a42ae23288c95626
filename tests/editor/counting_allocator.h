// A counting replacement of the global operator new and delete for one test program: the live
// bytes and blocks of everything allocated through new, and one armed failure of a given size.
// Thread: any (atomics).
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::test::allocations {

int64_t liveBytes();
int64_t liveBlocks();
/// The next allocation of exactly `size` bytes fails: bad_alloc, or null for the nothrow form.
void failNextOfSize(size_t size);
/// True while the armed failure has not happened yet.
bool failurePending();

}  // namespace qm::test::allocations
