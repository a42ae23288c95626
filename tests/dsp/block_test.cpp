// Tests of the block functions: replace and accumulate, in-place buffers, metering, empty and
// invalid blocks, allocation, and a checksum of the output bits for cross-build comparison.
#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "dsp/limiter_state.h"
#include "signals/signals.h"
#include "tests/dsp/reference_limiter.h"

// Counting global allocation functions: the block functions must never reach them. They take
// memory from malloc, which GCC mistakes for a new/free mismatch where they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
namespace {
// Counts calls of the replaced operator new in the whole test program, on any thread. Direct calls
// of malloc do not show here. AllocatesNothing compares two readings of it, so the absolute value
// has no meaning.
std::atomic<int64_t> gAllocations{0};
}
// Replaces the global operator for everything linked into this program, gtest included. A request
// for 0 bytes becomes 1, because malloc(0) may return null, which would be taken for lack of
// memory, while operator new has to return a real pointer.
void* operator new(std::size_t size) {
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
// Forwards to the single-object form, so an array allocation is counted once, there.
void* operator new[](std::size_t size) {
    return operator new(size);
}
// All four delete forms must end in free, since the memory came from malloc. A null pointer is
// fine, as free ignores it.
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
// The compiler may choose the sized forms by itself. Without them those calls would rely on the
// library's defaults; free has no use for the size.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using qm::BlockMeters;
using qm::LimiterState;
using qm::test::bitsOf;
using qm::test::makeLimiter;
using qm::test::sameBits;
using qm::test::settle;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One stereo block with its own input and output buffers, all of the same length. Inputs start
// silent; outputs start at `fill`, which stands in for what a host already had there. `frames`
// must not be negative, as it is cast to size_t.
struct Block {
    std::vector<float> inL, inR, outL, outR;
    explicit Block(int32_t frames, float fill = 0.0f)
        : inL(size_t(frames)),
          inR(size_t(frames)),
          outL(size_t(frames), fill),
          outR(size_t(frames), fill) {}
    int32_t frames() const { return int32_t(inL.size()); }
};

// The common starting state, with a gain of 1 and a threshold of about 0.5012 (-6 dB). Tests that
// compare two runs copy one result, so both runs start from identical bits.
LimiterState limiting() {
    LimiterState s = makeLimiter(0.2f, 0.1f, 0.0f, false);
    settle(s);
    return s;
}

TEST(BlockProcessing, ReplaceOverwritesAndAccumulateAdds) {
    Block b(1000, 0.25f);
    qm::signals::music(b.inL.data(), b.inR.data(), b.frames(), 9);
    // Copied before any processing, so both blocks hold the same input and the same 0.25 in their
    // outputs.
    Block added = b;
    LimiterState r = limiting();
    LimiterState a = r;
    qm::LimiterFacts rFacts, aFacts;
    qm::processBlockReplacing(r, rFacts, b.inL.data(), b.inR.data(), b.outL.data(), b.outR.data(),
                              b.frames(), nullptr);
    qm::processBlockAccumulating(a, aFacts, added.inL.data(), added.inR.data(), added.outL.data(),
                                 added.outR.data(), added.frames(), nullptr);
    EXPECT_TRUE(sameBits(r, a));
    for (int32_t i = 0; i < b.frames(); ++i) {
        // Exact equality is fair, because accumulating does this same single float addition. It
        // also proves the overwrite: had replacing kept the 0.25, the right side would contain it
        // twice.
        ASSERT_EQ(added.outL[i], 0.25f + b.outL[i]) << i;
        ASSERT_EQ(added.outR[i], 0.25f + b.outR[i]) << i;
    }
}

TEST(BlockProcessing, LeftStepsBeforeRightWithinAFrame) {
    // A peak in the left channel lowers the right sample of the same frame.
    Block b(1);
    b.inL[0] = 1.5f;
    b.inR[0] = 0.1f;
    LimiterState s = limiting();
    qm::LimiterFacts facts;
    const float makeup = s.makeupGain;
    qm::processBlockReplacing(s, facts, b.inL.data(), b.inR.data(), b.outL.data(), b.outR.data(), 1,
                              nullptr);
    // The right sample, 0.1, lies under the threshold, so it only releases. Taking that step off
    // gives the gain the left peak left behind, and the exact check on outR below needs it back to
    // the last bit.
    const float h = s.gain - s.releaseStep;  // the right step added one release step
    // The threshold over the peak: 10^(-6/20) = 0.5012, and 0.5012 / 1.5 = 0.3341.
    EXPECT_NEAR(h, 0.3341f, 1e-4f);
    // The right sample is scaled by h before its own release step is added. The brackets matter:
    // float products round differently in another order.
    EXPECT_EQ(b.outR[0], (0.1f * h) * makeup);
}

TEST(BlockProcessing, InPlaceBuffersGiveTheSameResult) {
    Block b(3000);
    qm::signals::hot(b.inL.data(), b.inR.data(), b.frames(), 10);
    std::vector<float> l = b.inL, r = b.inR;
    LimiterState s = limiting();
    LimiterState t = s;
    qm::LimiterFacts sFacts, tFacts;
    BlockMeters m1, m2;
    qm::processBlockReplacing(s, sFacts, b.inL.data(), b.inR.data(), b.outL.data(), b.outR.data(),
                              b.frames(), &m1);
    // Input and output are the same pointers here, so each sample is overwritten as soon as it has
    // been processed.
    qm::processBlockReplacing(t, tFacts, l.data(), r.data(), l.data(), r.data(), b.frames(), &m2);
    EXPECT_TRUE(sameBits(s, t));
    EXPECT_EQ(l, b.outL);
    EXPECT_EQ(r, b.outR);
    // Input peaks have to be taken before the output is stored; measured after the block, they
    // would be output peaks in the in-place run.
    EXPECT_EQ(m1.inputPeak[0], m2.inputPeak[0]);
    EXPECT_EQ(m1.inputPeak[1], m2.inputPeak[1]);
}

// The plain frame loop the block functions must equal: both inputs of a frame read, left then
// right stepped, both stored; output peaks read back from the buffers afterwards.
void modelBlock(LimiterState& s, const float* inL, const float* inR, float* outL, float* outR,
                int32_t frames, bool accumulate, BlockMeters* m) {
    float inPeak[2] = {0.0f, 0.0f};
    // Starts at 1, so a block that never limits reports 1.
    float lowest = 1.0f;
    for (int32_t i = 0; i < frames; ++i) {
        // Both inputs are read before either output is stored. With swapped buffers outL is inR,
        // so storing the left result first would feed it to the right step.
        const float xl = inL[i];
        const float xr = inR[i];
        // std::max keeps its first argument when the second is NaN, so this model skips NaN
        // samples where the block functions report FLT_MAX. Use it with finite input only.
        inPeak[0] = std::max(inPeak[0], std::fabs(xl));
        inPeak[1] = std::max(inPeak[1], std::fabs(xr));
        const float yl = s.processSample(xl);
        const float yr = s.processSample(xr);
        outL[i] = accumulate ? outL[i] + yl : yl;
        outR[i] = accumulate ? outR[i] + yr : yr;
        // Sampled once a frame, after the right step. The gain between the two steps is not seen,
        // so an attack on the left shows with one release step already added.
        lowest = std::min(lowest, s.gain);
    }
    // A separate pass, because a later store can replace an earlier one. With one shared output in
    // replacing mode, both peaks are those of the right channel.
    float outPeak[2] = {0.0f, 0.0f};
    for (int32_t i = 0; i < frames; ++i) {
        outPeak[0] = std::max(outPeak[0], std::fabs(outL[i]));
        outPeak[1] = std::max(outPeak[1], std::fabs(outR[i]));
    }
    *m = BlockMeters{{inPeak[0], inPeak[1]}, {outPeak[0], outPeak[1]}, lowest};
}

TEST(BlockProcessing, OverlappingBuffersBehaveAsThePlainFrameLoop) {
    // Hosts may pass in-place, swapped, shared or shifted buffers; the fast paths must not
    // read an input after writing over it, nor meter a value the buffer no longer holds.
    constexpr int32_t kN = 700;  // several idle chunks plus a tail
    struct Layout {
        const char* what;
        int32_t inL, inR, outL, outR;  // offsets into one shared buffer
    };
    // In the shifted layout outL[i] is the same element as inR[i + 1], so each left result becomes
    // the right input of the next frame. A loop that loads several inputs ahead would miss that.
    const Layout layouts[] = {
        {"separate", 0, kN, 2 * kN, 3 * kN}, {"in place", 0, kN, 0, kN},
        {"swapped", 0, kN, kN, 0},           {"one output", 0, kN, 2 * kN, 2 * kN},
        {"one input", 0, 0, kN, 2 * kN},     {"shifted", 0, kN, kN + 1, 2 * kN + 5}};
    for (bool loud : {false, true}) {
        std::vector<float> source(4 * kN + 8);
        // Fills the first 4 * kN elements, so the output regions also hold signal and accumulating
        // has something to add to.
        qm::signals::quiet(source.data(), source.data() + 2 * kN, 2 * kN, 13);
        if (loud) {
            // Frame 300 of the left input in every layout, and of the right one too where they
            // share a buffer.
            source[300] = 1.7f;
            // Frame 520 of the right input where inR starts at kN. In the shifted layout outL[519]
            // lands on this element first, so the peak is replaced or added to before it is read.
            source[kN + 520] = -2.5f;
        }
        for (const Layout& l : layouts) {
            for (bool accumulate : {false, true}) {
                std::vector<float> fast = source;
                std::vector<float> model = source;
                LimiterState a = limiting();
                LimiterState b = a;
                qm::LimiterFacts facts;
                BlockMeters ma, mb;
                if (accumulate) {
                    qm::processBlockAccumulating(a, facts, &fast[l.inL], &fast[l.inR],
                                                 &fast[l.outL], &fast[l.outR], kN, &ma);
                } else {
                    qm::processBlockReplacing(a, facts, &fast[l.inL], &fast[l.inR], &fast[l.outL],
                                              &fast[l.outR], kN, &ma);
                }
                modelBlock(b, &model[l.inL], &model[l.inR], &model[l.outL], &model[l.outR], kN,
                           accumulate, &mb);
                const std::string what = std::string(l.what) + (loud ? " loud" : " quiet") +
                                         (accumulate ? " accumulating" : " replacing");
                // Compares the whole buffer, so a stray write outside the output ranges fails as
                // well.
                EXPECT_EQ(fast, model) << what;
                EXPECT_TRUE(sameBits(a, b)) << what;
                EXPECT_EQ(ma.inputPeak[0], mb.inputPeak[0]) << what;
                EXPECT_EQ(ma.inputPeak[1], mb.inputPeak[1]) << what;
                EXPECT_EQ(ma.outputPeak[0], mb.outputPeak[0]) << what;
                EXPECT_EQ(ma.outputPeak[1], mb.outputPeak[1]) << what;
                EXPECT_EQ(ma.lowestGain, mb.lowestGain) << what;
            }
        }
    }
}

TEST(BlockProcessing, MetersReportPeaksAndLowestGain) {
    Block b(600);
    b.inL[100] = -1.5f;
    // 0.5 stays just under the threshold of 0.5012, so the gain is still untouched when the peak
    // at frame 100 arrives.
    b.inR[50] = 0.5f;
    // Sets the right input peak but not the lowest gain: 0.5012 / 0.7 is about 0.716, well above
    // the 0.3341 of frame 100.
    b.inR[300] = -0.7f;
    LimiterState s = limiting();
    qm::LimiterFacts facts;
    BlockMeters m;
    qm::processBlockReplacing(s, facts, b.inL.data(), b.inR.data(), b.outL.data(), b.outR.data(),
                              b.frames(), &m);
    EXPECT_EQ(m.inputPeak[0], 1.5f);
    EXPECT_EQ(m.inputPeak[1], 0.7f);
    // Output peaks are read back from the buffers.
    float peakL = 0.0f, peakR = 0.0f;
    for (int32_t i = 0; i < b.frames(); ++i) {
        peakL = std::max(peakL, std::fabs(b.outL[i]));
        peakR = std::max(peakR, std::fabs(b.outR[i]));
    }
    EXPECT_EQ(m.outputPeak[0], peakL);
    EXPECT_EQ(m.outputPeak[1], peakR);
    // The lowest gain after a frame's right step: the attack's h plus one release step.
    LimiterState probe = limiting();
    // Replays frame 100 alone, left then right, from the same starting state.
    probe.processSample(-1.5f);
    probe.processSample(0.0f);
    EXPECT_EQ(m.lowestGain, probe.gain);
    // Guards against both sides agreeing on a gain that never fell: 0.3341 plus one small release
    // step stays under 0.34.
    EXPECT_LT(m.lowestGain, 0.34f);
}

TEST(BlockProcessing, AccumulatedOutputPeaksIncludeWhatTheHostHad) {
    Block b(64, 0.0f);
    b.outR[10] = -3.0f;  // host content
    b.inL[5] = 0.01f;
    LimiterState s = limiting();
    qm::LimiterFacts facts;
    BlockMeters m;
    qm::processBlockAccumulating(s, facts, b.inL.data(), b.inR.data(), b.outL.data(), b.outR.data(),
                                 b.frames(), &m);
    // The right input is silent and adds nothing, so the host's -3 is metered exactly, by
    // magnitude.
    EXPECT_EQ(m.outputPeak[1], 3.0f);
    // 0.01 is far below the threshold, so the gain is 1 and only the makeup gain applies.
    EXPECT_EQ(m.outputPeak[0], 0.01f * s.makeupGain);
    EXPECT_EQ(m.inputPeak[1], 0.0f);
    EXPECT_EQ(m.lowestGain, 1.0f);
}

TEST(BlockProcessing, MetersAreFiniteForNaNAndInfiniteSamples) {
    struct Case {
        float left;
        float right;
    };
    const Case cases[] = {{kNaN, 0.5f}, {-kNaN, kInf}, {0.5f, -kInf}};
    for (const Case& c : cases) {
        Block b(200);
        // The odd samples sit early in the block, with ordinary ones after them, so the meters
        // must hold on to what they saw.
        b.inL[20] = c.left;
        b.inR[40] = c.right;
        LimiterState s = limiting();
        qm::LimiterFacts facts;
        BlockMeters m;
        qm::processBlockReplacing(s, facts, b.inL.data(), b.inR.data(), b.outL.data(),
                                  b.outR.data(), b.frames(), &m);
        // Any sample that is not finite is expected to be metered as FLT_MAX; -kNaN covers a NaN
        // with the other sign bit.
        const float expectedL = std::isfinite(c.left) ? std::fabs(c.left) : FLT_MAX;
        const float expectedR = std::isfinite(c.right) ? std::fabs(c.right) : FLT_MAX;
        EXPECT_EQ(m.inputPeak[0], expectedL);
        EXPECT_EQ(m.inputPeak[1], expectedR);
        for (float v : {m.outputPeak[0], m.outputPeak[1], m.lowestGain}) {
            EXPECT_TRUE(std::isfinite(v));
            EXPECT_GE(v, 0.0f);
        }
        // A NaN input comes out as NaN and is metered as the largest value, not skipped.
        EXPECT_EQ(m.outputPeak[0], std::isnan(c.left) ? FLT_MAX : m.outputPeak[0]);
    }
}

TEST(BlockProcessing, EmptyOrInvalidBlockChangesNothing) {
    Block b(8, 0.5f);
    // Loud enough to move the gain and the outputs if even one frame were processed.
    b.inL.assign(8, 2.0f);
    b.inR.assign(8, 2.0f);
    const LimiterState start = limiting();
    const Block before = b;
    struct Case {
        const char* what;
        int32_t frames;
        bool nullInput;
    };
    // The null case passes a valid count of 8, so only the pointer check can stop it.
    const Case cases[] = {
        {"zero frames", 0, false}, {"negative frames", -5, false}, {"null buffer", 8, true}};
    for (const Case& c : cases) {
        for (bool accumulate : {false, true}) {
            LimiterState s = start;
            qm::LimiterFacts facts;
            // Preset to 9, so meters left unwritten are caught. A block that does nothing must
            // still report peaks of 0 and a lowest gain of 1.
            BlockMeters m{{9.0f, 9.0f}, {9.0f, 9.0f}, 9.0f};
            const float* inL = c.nullInput ? nullptr : b.inL.data();
            if (accumulate) {
                qm::processBlockAccumulating(s, facts, inL, b.inR.data(), b.outL.data(),
                                             b.outR.data(), c.frames, &m);
            } else {
                qm::processBlockReplacing(s, facts, inL, b.inR.data(), b.outL.data(), b.outR.data(),
                                          c.frames, &m);
            }
            EXPECT_TRUE(sameBits(s, start)) << c.what;
            EXPECT_EQ(b.outL, before.outL) << c.what;
            EXPECT_EQ(b.outR, before.outR) << c.what;
            EXPECT_EQ(m.inputPeak[0], 0.0f) << c.what;
            EXPECT_EQ(m.inputPeak[1], 0.0f) << c.what;
            EXPECT_EQ(m.outputPeak[0], 0.0f) << c.what;
            EXPECT_EQ(m.outputPeak[1], 0.0f) << c.what;
            EXPECT_EQ(m.lowestGain, 1.0f) << c.what;
            // Metering off: nothing at all.
            qm::processBlockReplacing(s, facts, inL, b.inR.data(), b.outL.data(), b.outR.data(),
                                      c.frames, nullptr);
            EXPECT_TRUE(sameBits(s, start)) << c.what;
        }
    }
}

TEST(BlockProcessing, AllocatesNothing) {
    Block b(4096);
    qm::signals::hot(b.inL.data(), b.inR.data(), b.frames(), 11);
    LimiterState s = makeLimiter(0.3f, 0.0f, 0.0f, true);
    qm::LimiterFacts facts;
    BlockMeters m;
    // Read after the vectors and the signal are set up. Nothing between here and the last check
    // may allocate, including any test message added to the loop.
    const int64_t before = gAllocations.load();
    for (int pass = 0; pass < 4; ++pass) {
        // Metering alternates: even passes meter the accumulating call, odd ones the replacing
        // call, so both functions run with and without meters.
        qm::processBlockReplacing(s, facts, b.inL.data(), b.inR.data(), b.outL.data(),
                                  b.outR.data(), b.frames(), pass % 2 ? &m : nullptr);
        qm::processBlockAccumulating(s, facts, b.inL.data(), b.inR.data(), b.outL.data(),
                                     b.outR.data(), b.frames(), pass % 2 ? nullptr : &m);
        // The setters are held to the same rule. New values take effect from the next pass, with
        // thresholds of 0, 0.1 and 0.2 reaching a block.
        s.setThreshold(0.1f * float(pass));
        s.setMaxOutput(0.2f);
        s.setReleaseTime(0.5f);
        s.setArc(pass % 2 == 0);
        s.setSampleRate(48000.0f);
    }
    EXPECT_EQ(gAllocations.load(), before);
}

// Takes the running hash and returns it extended, so calls can be chained. It hashes bit patterns,
// so 0.0 and -0.0 differ, and takes bytes by shifting, lowest first, so byte order in memory has
// no effect. The product wraps modulo 2^64.
uint64_t fnv1a(uint64_t hash, const std::vector<float>& v) {
    for (float f : v) {
        uint32_t u = bitsOf(f);
        for (int i = 0; i < 4; ++i) {
            hash = (hash ^ (u & 0xffu)) * 0x100000001b3ull;
            u >>= 8;
        }
    }
    return hash;
}

TEST(BlockProcessing, OutputBitsMatchTheRecordedChecksum) {
    // Every build of the plug-in must give these bits: a change here means the numbers changed
    // (a compiler flag, a math routine, an evaluation order). The 32-bit Windows build must
    // print the same checksum.
    uint64_t hash = 0xcbf29ce484222325ull;
    // The order of the kinds is part of the checksum, as are the seed, the lengths and the limiter
    // settings; changing any of them calls for a new recorded value.
    for (qm::signals::Kind kind :
         {qm::signals::Kind::Quiet, qm::signals::Kind::Music, qm::signals::Kind::Hot}) {
        Block b(44100 * 3);
        qm::signals::fill(kind, b.inL.data(), b.inR.data(), b.frames(), 12);
        // A fresh limiter for each kind, with the last argument true for Music alone, so both
        // settings enter the checksum.
        LimiterState s = makeLimiter(0.2f, 0.05f, 0.1f, kind == qm::signals::Kind::Music);
        qm::LimiterFacts facts;
        // The state carries over from block to block. 132300 frames make 258 blocks of 512 and a
        // last one of 204.
        for (int32_t pos = 0; pos < b.frames(); pos += 512) {
            const int32_t n = std::min(512, b.frames() - pos);
            qm::processBlockReplacing(s, facts, &b.inL[pos], &b.inR[pos], &b.outL[pos],
                                      &b.outR[pos], n, nullptr);
        }
        // Left channel first, then right.
        hash = fnv1a(fnv1a(hash, b.outL), b.outR);
    }
    // On a mismatch the message prints the new hash in hex, the form in which the expected value
    // is written.
    EXPECT_EQ(hash, 0xa5bc56a6fb8a16e6ull) << std::hex << hash;
}

}  // namespace
