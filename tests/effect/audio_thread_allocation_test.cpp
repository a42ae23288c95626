// The plug-in library loaded as a host loads it (dlopen, VSTPluginMain), in a program whose C
// allocator counts every call: blocks, parameter and program changes and resets allocate nothing
// on threads that have never run the effect, first call included, metering on or off. Hosts
// run their instances on pools of worker threads and move them between those threads.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "host/aeffect.h"
#include "signals/signals.h"
#include "tests/effect/interposed_malloc.h"

namespace qm::test {
namespace {

constexpr int32_t kBlock = 512;
constexpr int32_t kBlocks = 8;

intptr_t plainHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// Hot material, which attacks and releases from the first block on, and a block's buffers.
struct Audio {
    Audio() : left(kBlock * kBlocks), right(kBlock * kBlocks), outL(kBlock), outR(kBlock) {
        signals::hot(left.data(), right.data(), kBlock * kBlocks, 3);
    }
    void blocks(vst::AEffect* e, vst::ProcessProc proc) {
        for (int32_t b = 0; b < kBlocks; ++b) {
            float* in[2] = {&left[size_t(b * kBlock)], &right[size_t(b * kBlock)]};
            float* out[2] = {outL.data(), outR.data()};
            proc(e, in, out, kBlock);
        }
    }
    std::vector<float> left, right, outL, outR;
};

// What a host may do on one of its threads; the first call is the first of the effect there.
struct Work {
    const char* name;
    void (*run)(vst::AEffect* e, Audio& audio);
};

const Work kWork[] = {
    {"processReplacing", [](vst::AEffect* e, Audio& a) { a.blocks(e, e->processReplacing); }},
    {"process", [](vst::AEffect* e, Audio& a) { a.blocks(e, e->process); }},
    {"setParameter, then blocks",
     [](vst::AEffect* e, Audio& a) {
         for (int32_t index = 0; index < 14; ++index) {
             e->setParameter(e, index, index == 12 ? e->getParameter(e, 12) : 0.3f);
         }
         a.blocks(e, e->processReplacing);
     }},
    {"program change, then blocks",
     [](vst::AEffect* e, Audio& a) {
         e->dispatcher(e, vst::effSetProgram, 0, 2, nullptr, 0.0f);
         a.blocks(e, e->processReplacing);
     }},
    {"mains off and on, then blocks",
     [](vst::AEffect* e, Audio& a) {
         e->dispatcher(e, vst::effMainsChanged, 0, 0, nullptr, 0.0f);
         e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
         a.blocks(e, e->process);
     }},
    {"sample-rate change, then blocks",
     [](vst::AEffect* e, Audio& a) {
         e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 96000.0f);
         a.blocks(e, e->processReplacing);
     }},
};

TEST(AudioThreadAllocation, NoAllocatorCallOnFreshThreads) {
    void* library = dlopen(QM_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Entry = vst::AEffect* (*)(vst::HostCallback);
    const auto entry = reinterpret_cast<Entry>(dlsym(library, "VSTPluginMain"));
    ASSERT_NE(entry, nullptr);
    Audio audio;
    for (const Work& work : kWork) {
        for (const bool metering : {false, true}) {
            vst::AEffect* e = entry(&plainHost);
            ASSERT_NE(e, nullptr);
            e->setParameter(e, 12, metering ? 1.0f : 0.0f);
            e->setParameter(e, 0, 0.2f);  // Threshold -6 dB: the knee and above it
            // The same effect on two new threads in turn, as a host's pool moves it.
            for (int32_t thread = 0; thread < 2; ++thread) {
                AllocatorCalls seen;
                std::thread([&] {
                    CountAllocatorCalls count;
                    work.run(e, audio);
                    seen = count.stop();
                }).join();
                EXPECT_EQ(seen.calls, 0)
                    << work.name << (metering ? ", metering on" : ", metering off") << ", thread "
                    << thread << ": first allocation of " << seen.firstSize << " bytes";
            }
            e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
        }
    }
    EXPECT_EQ(dlclose(library), 0);
}

// The judge itself: it sees the calling thread's allocations (the C ones and operator new's)
// and no other thread's, and the lazy thread-local block of a dlopen'ed library, allocated at
// the first touch on each thread.
TEST(AudioThreadAllocation, CountsTheCallingThreadsCallsOnly) {
    std::atomic<int32_t> stage{0};
    std::thread other([&stage] {
        while (stage.load() != 1) {
        }
        int* volatile other = new int(1);
        delete other;
        stage.store(2);
    });
    CountAllocatorCalls count;
    stage.store(1);
    while (stage.load() != 2) {
    }
    // Through volatile pointers, so that the compiler cannot drop the pairs.
    void* volatile p = std::malloc(100);
    std::free(p);
    int* volatile q = new int(2);
    delete q;
    const AllocatorCalls seen = count.stop();
    other.join();
    EXPECT_EQ(seen.calls, 4);
    EXPECT_EQ(seen.firstSize, 100);
}

TEST(AudioThreadAllocation, SeesALibrarysLazyThreadLocalBlock) {
    void* library = dlopen(QM_THREAD_LOCAL_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using Touch = int32_t (*)(int32_t);
    const auto touch = reinterpret_cast<Touch>(dlsym(library, "touchThreadLocalBlock"));
    ASSERT_NE(touch, nullptr);
    AllocatorCalls seen;
    std::thread([&] {
        CountAllocatorCalls count;
        touch(1);
        seen = count.stop();
    }).join();
    EXPECT_GE(seen.calls, 1);
    EXPECT_GE(seen.firstSize, 12288);
    EXPECT_EQ(dlclose(library), 0);
}

}  // namespace
}  // namespace qm::test
