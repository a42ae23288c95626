// A library with a 12 KB thread-local block, for the allocation test to see that it counts the
// dynamic linker's lazy allocation of such a block on a thread's first touch.
#include <cstdint>

namespace {
thread_local char tBlock[12288];
}

extern "C" __attribute__((visibility("default"))) int32_t touchThreadLocalBlock(int32_t i) {
    tBlock[i] = 1;
    return tBlock[0];
}
