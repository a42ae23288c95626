// The fast step and the block functions against the slow reference step, bit for bit, over
// long random and musical signals with re-attacks, ARC, and parameter changes between blocks.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "dsp/limiter_state.h"
#include "signals/signals.h"
#include "tests/dsp/reference_limiter.h"

namespace {

using qm::LimiterState;
using qm::test::bitsOf;
using qm::test::referenceStep;
using qm::test::sameBits;

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

Stereo makeSignal(qm::signals::Kind kind, int32_t frames, uint64_t seed) {
    Stereo s{std::vector<float>(size_t(frames)), std::vector<float>(size_t(frames))};
    qm::signals::fill(kind, s.left.data(), s.right.data(), frames, seed);
    return s;
}

// Random magnitudes over many decades, sign flips, bursts of silence and rare NaN and infinite
// samples: every branch of the step, again and again.
Stereo makeRandomSignal(int32_t frames, uint64_t seed) {
    qm::signals::Random rng(seed);
    Stereo s{std::vector<float>(size_t(frames)), std::vector<float>(size_t(frames))};
    float* channels[2] = {s.left.data(), s.right.data()};
    for (int32_t i = 0; i < frames; ++i) {
        for (float* c : channels) {
            const double u = rng.uniform();
            double v;
            if (u < 0.0005) {
                v = rng.uniform() < 0.5 ? std::numeric_limits<double>::quiet_NaN()
                                        : std::copysign(HUGE_VAL, rng.bipolar());
            } else if (u < 0.2) {
                v = 0.0;
            } else {
                v = std::pow(10.0, -4.0 + 4.6 * rng.uniform()) * (rng.uniform() < 0.5 ? -1 : 1);
            }
            c[i] = float(v);
        }
    }
    return s;
}

// A change applied between blocks, as the effect does at the top of a block.
struct Settings {
    float threshold;
    float maxOutput;
    float releaseTime;
    bool arc;
};

void apply(LimiterState& s, const Settings& from, const Settings& to) {
    if (to.threshold != from.threshold) {
        s.setThreshold(to.threshold);
    }
    if (to.maxOutput != from.maxOutput) {
        s.setMaxOutput(to.maxOutput);
    }
    if (to.releaseTime != from.releaseTime) {
        s.setReleaseTime(to.releaseTime);
    }
    if (to.arc != from.arc) {
        s.setArc(to.arc);
    }
}

// Runs the signal through the block function (with and without meters, replacing) in blocks
// of varying size, and through the reference step, changing settings every few blocks; every
// output sample and the whole state after every block must match.
void expectMatchesReference(const Stereo& in, const std::vector<Settings>& schedule,
                            uint64_t seed) {
    const auto frames = int32_t(in.left.size());
    LimiterState fast = qm::test::makeLimiter(schedule[0].threshold, schedule[0].maxOutput,
                                              schedule[0].releaseTime, schedule[0].arc);
    LimiterState metered = fast;
    LimiterState ref = fast;
    qm::LimiterFacts fastFacts, meteredFacts;
    std::vector<float> outL(static_cast<size_t>(frames)), outR(static_cast<size_t>(frames));
    std::vector<float> metL(static_cast<size_t>(frames)), metR(static_cast<size_t>(frames));
    qm::signals::Random rng(seed);
    const int32_t sizes[] = {1, 2, 7, 63, 64, 65, 128, 512, 1000, 4096};
    int32_t pos = 0;
    size_t current = 0;
    int block = 0;
    while (pos < frames) {
        if (block % 5 == 4) {
            const size_t nextSettings = (current + 1) % schedule.size();
            apply(fast, schedule[current], schedule[nextSettings]);
            apply(metered, schedule[current], schedule[nextSettings]);
            apply(ref, schedule[current], schedule[nextSettings]);
            current = nextSettings;
        }
        ++block;
        const int32_t n = std::min(frames - pos, sizes[rng.next() % 10]);
        qm::processBlockReplacing(fast, fastFacts, &in.left[pos], &in.right[pos], &outL[pos],
                                  &outR[pos], n, nullptr);
        qm::BlockMeters meters;
        qm::processBlockReplacing(metered, meteredFacts, &in.left[pos], &in.right[pos], &metL[pos],
                                  &metR[pos], n, &meters);
        for (int32_t i = pos; i < pos + n; ++i) {
            const float l = referenceStep(ref, in.left[i]);
            const float r = referenceStep(ref, in.right[i]);
            ASSERT_EQ(bitsOf(outL[i]), bitsOf(l)) << "frame " << i << " left";
            ASSERT_EQ(bitsOf(outR[i]), bitsOf(r)) << "frame " << i << " right";
            ASSERT_EQ(bitsOf(metL[i]), bitsOf(l)) << "frame " << i << " left, metered";
            ASSERT_EQ(bitsOf(metR[i]), bitsOf(r)) << "frame " << i << " right, metered";
        }
        ASSERT_TRUE(sameBits(fast, ref)) << "after frame " << pos + n;
        ASSERT_TRUE(sameBits(metered, ref)) << "after frame " << pos + n;
        pos += n;
    }
}

const std::vector<Settings> kSchedule = {
    {0.2f, 0.0f, 0.0f, false},    {0.2f, 0.1f, 0.0f, false},   {0.2f, 0.1f, 0.02f, true},
    {0.5f, 0.1f, 0.02f, true},    {1.0f, 0.3f, 0.0f, false},   {0.0f, 0.0f, 0.01f, false},
    {0.0003f, 0.0f, 1.0f, false}, {0.7f, 1.0f, 0.004f, false}, {0.2f, 0.0f, 0.0f, true}};

TEST(LimiterReference, MusicMatchesBitForBit) {
    for (uint64_t seed : {1u, 2u}) {
        expectMatchesReference(makeSignal(qm::signals::Kind::Music, 44100 * 8, seed), kSchedule,
                               seed);
    }
}

TEST(LimiterReference, HotSignalMatchesBitForBit) {
    expectMatchesReference(makeSignal(qm::signals::Kind::Hot, 44100 * 8, 3), kSchedule, 3);
}

TEST(LimiterReference, QuietSignalMatchesBitForBit) {
    // The idle fast path handles nearly all of it.
    expectMatchesReference(makeSignal(qm::signals::Kind::Quiet, 44100 * 4, 4), kSchedule, 4);
}

TEST(LimiterReference, RandomSignalMatchesBitForBit) {
    for (uint64_t seed : {5u, 6u, 7u}) {
        expectMatchesReference(makeRandomSignal(44100 * 6, seed), kSchedule, seed);
    }
}

TEST(LimiterReference, SingleStepsMatchOverEveryThreshold) {
    // processSample alone (outside a block), for thresholds across the range and its edges.
    const float thresholds[] = {0.0f, 1e-6f, 0.000333f, 0.000334f, 0.01f, 0.2f, 0.55f, 1.0f};
    const Stereo in = makeRandomSignal(20000, 8);
    for (float t : thresholds) {
        for (bool arc : {false, true}) {
            LimiterState fast = qm::test::makeLimiter(t, 0.2f, 0.003f, arc);
            LimiterState ref = fast;
            for (size_t i = 0; i < in.left.size(); ++i) {
                ASSERT_EQ(bitsOf(fast.processSample(in.left[i])),
                          bitsOf(referenceStep(ref, in.left[i])))
                    << t << " step " << i;
                ASSERT_TRUE(sameBits(fast, ref)) << t << " step " << i;
            }
        }
    }
}

}  // namespace
