// The LV2 plug-in in a program whose C allocator counts every call: run allocates nothing on
// threads that never ran the instance, first block included, with control ports changing in
// units (their mapping to the core reads decimals without the allocator) and metering on and
// off; as the hard real-time claim of its metadata says.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "signals/signals.h"
#include "tests/effect/interposed_malloc.h"
#include "tests/lv2/lv2_host.h"

namespace qm::test {
namespace {

TEST(Lv2Allocation, RunAllocatesNothingOnFreshThreads) {
    constexpr uint32_t kBlock = 512;
    std::vector<float> left(kBlock * 8), right(kBlock * 8), outL(kBlock), outR(kBlock);
    signals::hot(left.data(), right.data(), int32_t(left.size()), 3);
    Lv2Instance lv2(48000.0);
    ASSERT_TRUE(lv2.ready());
    const float settings[][param::kNumPublic] = {
        {-6.0f, -0.3f, 20.0f, 0.0f}, {-12.34f, -1.5f, 333.3f, 1.0f}, {0.0f, 0.0f, 19.9f, 1.0f}};
    for (int32_t thread = 0; thread < 3; ++thread) {
        AllocatorCalls seen;
        std::thread([&] {
            CountAllocatorCalls count;
            for (uint32_t b = 0; b < 8; ++b) {
                for (int32_t i = 0; i < param::kNumPublic; ++i) {
                    lv2.set(i, settings[(size_t(thread) + b) % 3][i]);
                }
                lv2.set(param::kMetering, float(b % 2));
                lv2.run(&left[b * kBlock], &right[b * kBlock], outL.data(), outR.data(), kBlock);
            }
            seen = count.stop();
        }).join();
        EXPECT_EQ(seen.calls, 0) << "thread " << thread << ": first allocation of "
                                 << seen.firstSize << " bytes";
    }
}

}  // namespace
}  // namespace qm::test
