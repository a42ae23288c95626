// The block functions against the reference step on random and adversarial streams: random
// settings and sample rates, setter calls and resets between blocks, block sizes 1 to 1024,
// metering on and off, replacing, accumulating and in place, every kind of float, and samples
// placed on and around the reference's exact trigger level for the next gain and the knee
// start. Output, meters and the whole LimiterState are compared bit for bit after every block.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "dsp/float_bits.h"
#include "dsp/limiter_state.h"
#include "signals/signals.h"
#include "tests/dsp/reference_limiter.h"

namespace {

using qm::bitsOf;
using qm::BlockMeters;
using qm::floatOf;
using qm::LimiterState;
using qm::test::referenceStep;
using qm::test::referenceTriggerLevel;
using qm::test::sameBits;

// A float that lies `ulps` representable values away from f (same sign side, clamped at 0).
float ulpsAway(float f, int32_t ulps) {
    const int64_t b = int64_t(bitsOf(f) & 0x7fffffffu) + ulps;
    return floatOf(uint32_t(std::clamp<int64_t>(b, 0, 0x7f7fffff)));
}

// Picks each sample from the reference state it will meet: mostly plain material, often a
// value on or next to the trigger level that the reference computes for the gain after the
// next release step, or next to the knee start, and now and then any special float.
class AdversarialSource {
  public:
    explicit AdversarialSource(uint64_t seed) : rng_(seed) { newMood(); }

    float next(const LimiterState& ref) {
        if (--moodLeft_ <= 0) {
            newMood();
        }
        const double u = rng_.uniform();
        const float sign = rng_.uniform() < 0.5 ? -1.0f : 1.0f;
        if (u < edgeShare_) {
            return sign * edgeSample(ref);
        }
        if (u < edgeShare_ + 0.002) {
            return special();
        }
        // Plain material around a level that moves with the mood.
        const double db = level_ + spread_ * rng_.bipolar();
        return sign * float(std::pow(10.0, db / 20.0));
    }

  private:
    void newMood() {
        moodLeft_ = 1 + int32_t(rng_.next() % 3000);
        const double pick = rng_.uniform();
        // Quiet stretches (idle chunks, long ramps), material around the knee and the trigger
        // levels, and hot passages.
        level_ = pick < 0.25 ? -40.0 : (pick < 0.6 ? -10.0 : (pick < 0.85 ? 0.0 : 6.0));
        spread_ = rng_.uniform() * 12.0;
        edgeShare_ = rng_.uniform() < 0.3 ? 0.0 : rng_.uniform() * 0.6;
    }

    float edgeSample(const LimiterState& ref) {
        static const int32_t kOffsets[] = {0, 1, -1, 2, -2, 2048, -2048};
        const int32_t offset = kOffsets[rng_.next() % 7];
        switch (rng_.next() % 4) {
            case 0:
                return ulpsAway(ref.kneeStartLevel, int32_t(rng_.next() % 3) - 1);
            case 1:
                return ulpsAway(ref.triggerLevel, offset);
            default: {
                // The reference's trigger level for the gain this sample's step will have.
                const float g = ref.gain + ref.releaseStep;
                return ulpsAway(referenceTriggerLevel(ref, g), offset);
            }
        }
    }

    float special() {
        static const float kSpecials[] = {0.0f,
                                          -0.0f,
                                          1.0f,
                                          -1.0f,
                                          FLT_MAX,
                                          -FLT_MAX,
                                          std::numeric_limits<float>::infinity(),
                                          -std::numeric_limits<float>::infinity(),
                                          std::numeric_limits<float>::quiet_NaN(),
                                          FLT_MIN,
                                          1e-40f,
                                          -1e-45f,
                                          0.5f,
                                          2.0f};
        if (rng_.uniform() < 0.3) {  // any bit pattern
            return floatOf(uint32_t(rng_.next()));
        }
        return kSpecials[rng_.next() % (sizeof kSpecials / sizeof kSpecials[0])];
    }

    qm::signals::Random rng_;
    int32_t moodLeft_ = 0;
    double level_ = 0.0;
    double spread_ = 0.0;
    double edgeShare_ = 0.0;
};

float randomUnit(qm::signals::Random& rng) {
    const double u = rng.uniform();
    if (u < 0.05) {
        return 0.0f;
    }
    if (u < 0.1) {
        return 1.0f;
    }
    if (u < 0.15) {  // around where the knee formula switches to its limit form
        return 0.000333f + float(rng.bipolar()) * 2e-6f;
    }
    if (u < 0.17) {  // out of range and NaN
        const float odd[] = {-1.0f, 2.0f, std::numeric_limits<float>::quiet_NaN()};
        return odd[rng.next() % 3];
    }
    return float(rng.uniform());
}

float randomRate(qm::signals::Random& rng) {
    const double u = rng.uniform();
    if (u < 0.3) {
        const float common[] = {44100.0f, 48000.0f, 96000.0f, 192000.0f, 1.0f, 22050.0f};
        return common[rng.next() % 6];
    }
    return float(std::pow(10.0, 5.28 * rng.uniform()));  // 1 Hz to about 192 kHz
}

// Setter calls and resets between blocks, on both records alike.
void changeSettings(qm::signals::Random& rng, LimiterState& a, LimiterState& b) {
    const auto both = [&](auto&& call) {
        call(a);
        call(b);
    };
    const int32_t calls = int32_t(rng.next() % 3);
    for (int32_t i = 0; i < calls; ++i) {
        switch (rng.next() % 6) {
            case 0: {
                const float v = randomUnit(rng);
                both([v](LimiterState& s) { s.setThreshold(v); });
                break;
            }
            case 1: {
                const float v = randomUnit(rng);
                both([v](LimiterState& s) { s.setMaxOutput(v); });
                break;
            }
            case 2: {
                const float v = rng.uniform() < 0.4 ? 0.0f : randomUnit(rng);
                both([v](LimiterState& s) { s.setReleaseTime(v); });
                break;
            }
            case 3: {
                const bool on = rng.uniform() < 0.5;
                both([on](LimiterState& s) { s.setArc(on); });
                break;
            }
            case 4: {
                const float r = randomRate(rng);
                both([r](LimiterState& s) { s.setSampleRate(r); });
                break;
            }
            default:
                both([](LimiterState& s) { s.reset(); });
                break;
        }
    }
}

int32_t randomBlockSize(qm::signals::Random& rng) {
    const double u = rng.uniform();
    if (u < 0.3) {
        const int32_t chunky[] = {64, 128, 256, 512, 1024, 63, 65};
        return chunky[rng.next() % 7];
    }
    return 1 + int32_t(rng.next() % 1024);
}

float meterOf(float v) {
    return std::isnan(v) || std::isinf(v) ? FLT_MAX : std::fabs(v);
}

// How a block's buffers are laid out: separate, accumulating into the outputs, in place, in
// place with the channels swapped, and both outputs in one buffer apart from the inputs.
enum class Mode { Replacing, Accumulating, InPlace, Swapped, SharedOutput };

struct Outcome {
    uint64_t blocks = 0;
    uint64_t steps = 0;
};

// One long run: the block function under test against the reference, compared after each block.
// Samples come from source.next(ref); the first `modes` layouts are used.
template <class Source>
void runStream(qm::signals::Random& rng, uint64_t seed, LimiterState fast, Source& source,
               int32_t frames, int32_t modes, Outcome& outcome) {
    LimiterState ref = fast;
    qm::LimiterFacts facts;
    std::vector<float> inL, inR, outL, outR, expL, expR;
    int32_t done = 0;
    while (done < frames) {
        if (rng.uniform() < 0.15) {
            changeSettings(rng, fast, ref);
        }
        const int32_t n = randomBlockSize(rng);
        const Mode mode = Mode(rng.next() % uint32_t(modes));
        const bool metering = rng.uniform() < 0.5;
        inL.resize(size_t(n));
        inR.resize(size_t(n));
        outL.assign(size_t(n), 0.0f);
        outR.assign(size_t(n), 0.0f);
        if (mode == Mode::Accumulating) {
            for (int32_t i = 0; i < n; ++i) {
                outL[size_t(i)] = float(rng.bipolar());
                outR[size_t(i)] = float(rng.bipolar());
            }
        }
        expL = outL;
        expR = outR;
        float inPeak[2] = {0.0f, 0.0f};
        float lowest = 1.0f;
        for (int32_t i = 0; i < n; ++i) {
            const float xl = source.next(ref);
            const float yl = referenceStep(ref, xl);
            const float xr = source.next(ref);
            const float yr = referenceStep(ref, xr);
            inL[size_t(i)] = xl;
            inR[size_t(i)] = xr;
            expL[size_t(i)] = mode == Mode::Accumulating ? expL[size_t(i)] + yl : yl;
            expR[size_t(i)] = mode == Mode::Accumulating ? expR[size_t(i)] + yr : yr;
            if (mode == Mode::SharedOutput) {
                expL[size_t(i)] = yr;  // one buffer: the right output is written after the left
            }
            inPeak[0] = std::max(inPeak[0], meterOf(xl));
            inPeak[1] = std::max(inPeak[1], meterOf(xr));
            lowest = std::min(lowest, ref.gain);
        }
        BlockMeters meters{};
        BlockMeters* m = metering ? &meters : nullptr;
        if (mode == Mode::Accumulating) {
            qm::processBlockAccumulating(fast, facts, inL.data(), inR.data(), outL.data(),
                                         outR.data(), n, m);
        } else if (mode == Mode::InPlace) {
            outL = inL;
            outR = inR;
            qm::processBlockReplacing(fast, facts, outL.data(), outR.data(), outL.data(),
                                      outR.data(), n, m);
        } else if (mode == Mode::Swapped) {
            // The left output goes where the right input was, and the other way round.
            outL = inR;
            outR = inL;
            qm::processBlockReplacing(fast, facts, outR.data(), outL.data(), outL.data(),
                                      outR.data(), n, m);
        } else if (mode == Mode::SharedOutput) {
            qm::processBlockReplacing(fast, facts, inL.data(), inR.data(), outL.data(), outL.data(),
                                      n, m);
            outR = outL;
        } else {
            qm::processBlockReplacing(fast, facts, inL.data(), inR.data(), outL.data(), outR.data(),
                                      n, m);
        }
        const std::string where = "seed " + std::to_string(seed) + ", block " +
                                  std::to_string(outcome.blocks) + " (" + std::to_string(n) +
                                  " frames, mode " + std::to_string(int(mode)) +
                                  (metering ? ", metered)" : ")");
        for (int32_t i = 0; i < n; ++i) {
            ASSERT_EQ(bitsOf(outL[size_t(i)]), bitsOf(expL[size_t(i)])) << where << " left " << i;
            ASSERT_EQ(bitsOf(outR[size_t(i)]), bitsOf(expR[size_t(i)])) << where << " right " << i;
        }
        ASSERT_TRUE(sameBits(fast, ref))
            << where << ": trigger level " << fast.triggerLevel << " vs " << ref.triggerLevel
            << ", gain " << fast.gain << " vs " << ref.gain;
        if (metering) {
            float outPeak[2] = {0.0f, 0.0f};
            for (int32_t i = 0; i < n; ++i) {
                outPeak[0] = std::max(outPeak[0], meterOf(expL[size_t(i)]));
                outPeak[1] = std::max(outPeak[1], meterOf(expR[size_t(i)]));
            }
            const float expected[5] = {inPeak[0], inPeak[1], outPeak[0], outPeak[1], lowest};
            const float got[5] = {meters.inputPeak[0], meters.inputPeak[1], meters.outputPeak[0],
                                  meters.outputPeak[1], meters.lowestGain};
            for (int k = 0; k < 5; ++k) {
                ASSERT_EQ(bitsOf(got[k]), bitsOf(expected[k])) << where << " meter " << k;
            }
        }
        ++outcome.blocks;
        outcome.steps += 2 * uint64_t(n);
        done += n;
    }
}

TEST(LimiterDifferential, AdversarialStreamsMatchTheReferenceAfterEveryBlock) {
    Outcome outcome;
    for (uint64_t seed = 1; seed <= 24; ++seed) {
        qm::signals::Random rng(seed);
        const LimiterState start =
            qm::test::makeLimiter(randomUnit(rng), randomUnit(rng), randomUnit(rng),
                                  rng.uniform() < 0.5, randomRate(rng));
        AdversarialSource source(seed * 7 + 1);
        runStream(rng, seed, start, source, 60000, 3, outcome);
        if (HasFatalFailure()) {
            return;
        }
    }
    EXPECT_GT(outcome.blocks, 1000u);
}

// Releases above the knee, where a sample's product with its gain decides most steps and ends
// most runs: quiet material with, at random frames, peaks of every size from 1 to 1e38 (gains
// in many binades), samples just above the knee start, and samples within up to 1024 ulps of
// the reference's trigger level for their step's gain, on either side of the bounds the
// products use. Every buffer layout, so that runs end at every lane of a vector with the
// channels' buffers in place, swapped or shared.
class AboveKneeSource {
  public:
    explicit AboveKneeSource(uint64_t seed) : rng_(seed) {}

    float next(const LimiterState& ref) {
        const float sign = rng_.uniform() < 0.5 ? -1.0f : 1.0f;
        const double u = rng_.uniform();
        if (u < 0.04) {
            static const int32_t kOffsets[] = {0, 1,  -1, 2,  -2, 3,   -3, 4,   -4,   6,    -6,
                                               8, -8, 12, 16, 24, -24, 64, -64, 1024, -1024};
            const int32_t offset = kOffsets[rng_.next() % (sizeof kOffsets / sizeof kOffsets[0])];
            return sign * ulpsAway(referenceTriggerLevel(ref, ref.gain + ref.releaseStep), offset);
        }
        if (u < 0.05) {
            const double decades =
                rng_.uniform() < 0.9 ? 1.5 * rng_.uniform() : 38.0 * rng_.uniform();
            return sign * float(std::pow(10.0, decades));
        }
        if (u < 0.08) {
            return sign * ulpsAway(ref.kneeStartLevel, 1 + int32_t(rng_.next() % 64));
        }
        return sign * ref.kneeStartLevel * float(0.99 * rng_.uniform());
    }

  private:
    qm::signals::Random rng_;
};

TEST(LimiterDifferential, RunsEndingAboveTheKneeMatchTheReference) {
    Outcome outcome;
    const float thresholds[] = {0.0f, 0.2f, 1.0f, 0.5f, 0.000334f};
    const float releases[] = {0.0f, 0.002f, 0.05f, 1.0f};
    uint64_t seed = 100;
    for (const float threshold : thresholds) {
        for (const float release : releases) {
            qm::signals::Random rng(++seed);
            const LimiterState start =
                qm::test::makeLimiter(threshold, randomUnit(rng), release, rng.uniform() < 0.3,
                                      rng.uniform() < 0.5 ? 44100.0f : randomRate(rng));
            AboveKneeSource source(seed * 13);
            runStream(rng, seed, start, source, 12000, 5, outcome);
            if (HasFatalFailure()) {
                return;
            }
        }
    }
    EXPECT_GT(outcome.blocks, 500u);
}

// The benchmark's material at the benchmark's settings and at attack-heavy ones, in the block
// sizes a host uses, against the reference.
TEST(LimiterDifferential, BenchmarkSignalsMatchTheReference) {
    struct Case {
        qm::signals::Kind kind;
        float releaseTime;
        bool arc;
        int32_t block;
    };
    const Case cases[] = {{qm::signals::Kind::Hot, 0.01f, true, 512},
                          {qm::signals::Kind::Hot, 0.0f, false, 64},
                          {qm::signals::Kind::Music, 0.01f, true, 64},
                          {qm::signals::Kind::Music, 0.0f, false, 512},
                          {qm::signals::Kind::Quiet, 0.01f, true, 64}};
    constexpr int32_t kFrames = 44100 * 3;
    std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    for (const Case& c : cases) {
        qm::signals::fill(c.kind, inL.data(), inR.data(), kFrames, 1);
        LimiterState fast = qm::test::makeLimiter(0.2f, 0.0f, c.releaseTime, c.arc);
        qm::LimiterFacts facts;
        LimiterState ref = fast;
        for (int32_t pos = 0; pos < kFrames; pos += c.block) {
            const int32_t n = std::min(c.block, kFrames - pos);
            qm::processBlockReplacing(fast, facts, &inL[size_t(pos)], &inR[size_t(pos)],
                                      &outL[size_t(pos)], &outR[size_t(pos)], n, nullptr);
            for (int32_t i = pos; i < pos + n; ++i) {
                ASSERT_EQ(bitsOf(outL[size_t(i)]), bitsOf(referenceStep(ref, inL[size_t(i)])))
                    << qm::signals::kindName(c.kind) << " frame " << i;
                ASSERT_EQ(bitsOf(outR[size_t(i)]), bitsOf(referenceStep(ref, inR[size_t(i)])))
                    << qm::signals::kindName(c.kind) << " frame " << i;
            }
            ASSERT_TRUE(sameBits(fast, ref)) << qm::signals::kindName(c.kind) << " frame " << pos;
        }
    }
}

// Fast releases through the knee, where the runs pass samples below bounds from known levels
// that follow the trigger level down, and attacks come every few frames: music and hot
// material at deep and shallow thresholds, in the block sizes hosts use and in odd ones, the
// state compared after every block. At Threshold 1 the knee spans five binades of gains.
TEST(LimiterDifferential, FastReleasesThroughTheKneeMatchTheReference) {
    struct Case {
        qm::signals::Kind kind;
        float threshold;
        float releaseTime;
        int32_t block;
    };
    const Case cases[] = {
        {qm::signals::Kind::Music, 0.4f, 0.0f, 512}, {qm::signals::Kind::Music, 0.4f, 0.0f, 64},
        {qm::signals::Kind::Music, 1.0f, 0.0f, 100}, {qm::signals::Kind::Music, 0.7f, 0.003f, 37},
        {qm::signals::Kind::Hot, 0.4f, 0.0f, 256},   {qm::signals::Kind::Hot, 0.1f, 0.0f, 64},
        {qm::signals::Kind::Hot, 1.0f, 0.001f, 512}, {qm::signals::Kind::Music, 0.05f, 0.0f, 1024}};
    constexpr int32_t kFrames = 44100 * 2;
    std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    for (const Case& c : cases) {
        qm::signals::fill(c.kind, inL.data(), inR.data(), kFrames, 3);
        LimiterState fast = qm::test::makeLimiter(c.threshold, 0.0f, c.releaseTime, false);
        qm::LimiterFacts facts;
        LimiterState ref = fast;
        for (int32_t pos = 0; pos < kFrames; pos += c.block) {
            const int32_t n = std::min(c.block, kFrames - pos);
            qm::processBlockReplacing(fast, facts, &inL[size_t(pos)], &inR[size_t(pos)],
                                      &outL[size_t(pos)], &outR[size_t(pos)], n, nullptr);
            for (int32_t i = pos; i < pos + n; ++i) {
                ASSERT_EQ(bitsOf(outL[size_t(i)]), bitsOf(referenceStep(ref, inL[size_t(i)])))
                    << "threshold " << c.threshold << ", frame " << i;
                ASSERT_EQ(bitsOf(outR[size_t(i)]), bitsOf(referenceStep(ref, inR[size_t(i)])))
                    << "threshold " << c.threshold << ", frame " << i;
            }
            ASSERT_TRUE(sameBits(fast, ref)) << "threshold " << c.threshold << ", frame " << pos;
        }
    }
}

// Clipped material: peaks at a few exact magnitudes, met again and again, so the attack gains
// and the trigger levels of the releases that follow recur. More distinct peaks than any small
// table has room for, threshold changes and both kinds of peak (above 1 and in the knee).
TEST(LimiterDifferential, RepeatedPeaksMatchTheReference) {
    struct Case {
        float threshold;
        float releaseTime;
        bool arc;
        int32_t peaks;  // distinct clip levels the stream cycles through
    };
    const Case cases[] = {{0.2f, 0.0f, false, 1},  {0.2f, 0.0f, false, 3},
                          {0.2f, 0.0f, false, 12}, {0.5f, 0.0f, false, 150},
                          {0.1f, 0.01f, true, 7},  {0.8f, 0.02f, false, 300}};
    constexpr int32_t kFrames = 30000;
    for (const Case& c : cases) {
        qm::signals::Random rng(uint64_t(c.peaks) * 31 + 5);
        LimiterState fast = qm::test::makeLimiter(c.threshold, 0.0f, c.releaseTime, c.arc);
        qm::LimiterFacts facts;
        LimiterState ref = fast;
        // From inside the knee (about -12 dB at Threshold 0.2) to well above 1, each next to
        // the one before it now and then: neighbouring floats have their own gains and levels.
        std::vector<float> clip(size_t(c.peaks));
        for (size_t k = 0; k < clip.size(); ++k) {
            clip[k] = k > 0 && rng.uniform() < 0.5
                          ? ulpsAway(clip[k - 1], int32_t(rng.next() % 5) - 2)
                          : float(std::pow(10.0, (-12.0 + 24.0 * rng.uniform()) / 20.0));
        }
        std::vector<float> inL, inR, outL, outR;
        int32_t done = 0;
        int32_t peak = 0;
        while (done < kFrames) {
            if (rng.uniform() < 0.02) {
                // Back and forth between two thresholds: the record switches keys.
                const float t = rng.uniform() < 0.5 ? c.threshold : 0.3f;
                fast.setThreshold(t);
                ref.setThreshold(t);
            }
            const int32_t n = randomBlockSize(rng);
            inL.resize(size_t(n));
            inR.resize(size_t(n));
            outL.resize(size_t(n));
            outR.resize(size_t(n));
            for (int32_t i = 0; i < n; ++i) {
                if (rng.uniform() < 0.01) {
                    peak = int32_t(rng.next() % uint64_t(c.peaks));
                }
                const float limit = clip[size_t(peak)];
                const auto clipped = [limit](double v) {
                    return std::clamp(float(v), -limit, limit);
                };
                inL[size_t(i)] = clipped(3.0 * rng.bipolar());
                inR[size_t(i)] = clipped(3.0 * rng.bipolar());
            }
            qm::processBlockReplacing(fast, facts, inL.data(), inR.data(), outL.data(), outR.data(),
                                      n, nullptr);
            for (int32_t i = 0; i < n; ++i) {
                ASSERT_EQ(bitsOf(outL[size_t(i)]), bitsOf(referenceStep(ref, inL[size_t(i)])))
                    << c.peaks << " peaks, frame " << done + i;
                ASSERT_EQ(bitsOf(outR[size_t(i)]), bitsOf(referenceStep(ref, inR[size_t(i)])))
                    << c.peaks << " peaks, frame " << done + i;
            }
            ASSERT_TRUE(sameBits(fast, ref)) << c.peaks << " peaks, frame " << done;
            done += n;
        }
    }
}

// Fast releases that sweep the same gains again and again, so that windows and samples between
// a window's levels are decided from the exact levels of neighbouring gains met before. Samples
// sit on and next to the reference's trigger levels of gains some steps before and after the
// next one (the levels such a decision compares with), peaks put the gain on both sides of the
// junction of the knee and the part above it (magnitudes about 1), and thresholds include 0, 1
// and both sides of the knee formula's switch.
TEST(LimiterDifferential, SweptGainsNearKnownLevelsMatchTheReference) {
    struct Case {
        float threshold;
        float rate;
        int32_t block;
    };
    const Case cases[] = {{0.2f, 44100.0f, 512},      {0.2f, 48000.0f, 64},
                          {0.5f, 96000.0f, 100},      {1.0f, 44100.0f, 37},
                          {0.0f, 44100.0f, 512},      {0.000333f, 22050.0f, 64},
                          {0.000334f, 44100.0f, 256}, {0.00025f, 44100.0f, 512},
                          {0.0001f, 48000.0f, 64},    {0.9f, 192000.0f, 1024}};
    constexpr int32_t kFrames = 20000;
    for (const Case& c : cases) {
        qm::signals::Random rng(uint64_t(c.block) * 977 + uint64_t(c.rate));
        LimiterState fast = qm::test::makeLimiter(c.threshold, 0.0f, 0.0f, false, c.rate);
        qm::LimiterFacts facts;
        LimiterState ref = fast;
        // A few recurring peaks: huge ones, next to the magnitude whose gain lies at the junction
        // of the knee and the part above it (about 1), above it and in the knee.
        const auto junction =
            float(std::pow(10.0, (double(ref.kneeDepthDb) + double(ref.thresholdDb)) / 20.0));
        const float peaks[] = {junction, ulpsAway(junction, -1), ulpsAway(junction, 1),
                               ulpsAway(junction, -3), ulpsAway(junction, 3), 1.0f, 1.5f, 2.0f,
                               ulpsAway(ref.kneeStartLevel, 40000),
                               float(std::sqrt(double(ref.kneeStartLevel))),
                               // Gains far below the release step (yet normal floats): the run
                               // after such an attack adds a step many binades above the gain.
                               1e37f, 3e35f, 2e33f};
        std::vector<float> inL, inR, outL, outR;
        // Gains the reference met earlier, nearest to the next one from above and from below:
        // their levels are the ones a decision from known levels compares with.
        std::vector<float> seen(256, 1.0f);
        size_t seenNext = 0;
        const auto nearestSeen = [&](float g, bool above) {
            float best = above ? FLT_MAX : 0.0f;
            for (const float h : seen) {
                best = above ? (h >= g && h < best ? h : best) : (h <= g && h > best ? h : best);
            }
            return best == FLT_MAX || best == 0.0f ? g : best;
        };
        const auto sample = [&](const LimiterState& r) {
            const float sign = rng.uniform() < 0.5 ? -1.0f : 1.0f;
            const float next = r.gain + r.releaseStep;
            const double u = rng.uniform();
            if (u < 0.03) {
                return sign * peaks[rng.next() % (sizeof peaks / sizeof peaks[0])];
            }
            const int32_t offset = int32_t(rng.next() % 5) - 2;
            if (u < 0.35) {
                const auto ahead = float(int32_t(rng.next() % 161) - 80);
                const float g = next + ahead * r.releaseStep;
                return sign * ulpsAway(referenceTriggerLevel(r, g > 0.0f ? g : next), offset);
            }
            if (u < 0.7) {
                const float g = nearestSeen(next, rng.uniform() < 0.5);
                return sign * ulpsAway(referenceTriggerLevel(r, g), offset);
            }
            // Plain material just under the level held.
            return sign * float(double(r.triggerLevel) * (0.8 + 0.2 * rng.uniform()));
        };
        const auto step = [&](float x) {
            const float y = referenceStep(ref, x);
            seen[seenNext] = ref.gain;
            seenNext = (seenNext + 1) % seen.size();
            return y;
        };
        int32_t done = 0;
        while (done < kFrames) {
            const int32_t n = c.block;
            inL.resize(size_t(n));
            inR.resize(size_t(n));
            outL.resize(size_t(n));
            outR.resize(size_t(n));
            std::vector<float> expL(static_cast<size_t>(n)), expR(static_cast<size_t>(n));
            for (int32_t i = 0; i < n; ++i) {
                inL[size_t(i)] = sample(ref);
                expL[size_t(i)] = step(inL[size_t(i)]);
                inR[size_t(i)] = sample(ref);
                expR[size_t(i)] = step(inR[size_t(i)]);
            }
            qm::processBlockReplacing(fast, facts, inL.data(), inR.data(), outL.data(), outR.data(),
                                      n, nullptr);
            for (int32_t i = 0; i < n; ++i) {
                ASSERT_EQ(bitsOf(outL[size_t(i)]), bitsOf(expL[size_t(i)]))
                    << "threshold " << c.threshold << ", frame " << done + i;
                ASSERT_EQ(bitsOf(outR[size_t(i)]), bitsOf(expR[size_t(i)]))
                    << "threshold " << c.threshold << ", frame " << done + i;
            }
            ASSERT_TRUE(sameBits(fast, ref)) << "threshold " << c.threshold << ", frame " << done;
            done += n;
        }
    }
}

// A huge peak drops the gain many binades below the release step, so the next steps add far
// more than the gain itself: the frames after it, in long blocks, against the reference. Peaks
// on either channel, magnitudes from 1e30 to the largest float, several release lengths.
TEST(LimiterDifferential, ReleasesFromTinyGainsMatchTheReference) {
    constexpr int32_t kFrames = 70;  // a whole run of frames after the peak's
    std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    qm::signals::Random rng(17);
    for (const float rate : {44100.0f, 48000.0f, 8000.0f}) {
        for (const float release : {0.0f, 0.002f, 0.05f}) {
            LimiterState fast = qm::test::makeLimiter(0.2f, 0.0f, release, false, rate);
            qm::LimiterFacts facts;
            LimiterState ref = fast;
            for (int32_t k = 0; k < 2000; ++k) {
                const auto peak = float(std::pow(10.0, 30.0 + 8.5 * rng.uniform()));
                for (int32_t i = 0; i < kFrames; ++i) {
                    inL[size_t(i)] = float(0.5 * rng.bipolar());
                    inR[size_t(i)] = float(0.5 * rng.bipolar());
                }
                (k % 2 == 0 ? inR : inL)[0] = k % 3 == 0 ? -peak : peak;
                qm::processBlockReplacing(fast, facts, inL.data(), inR.data(), outL.data(),
                                          outR.data(), kFrames, nullptr);
                for (int32_t i = 0; i < kFrames; ++i) {
                    ASSERT_EQ(bitsOf(outL[size_t(i)]), bitsOf(referenceStep(ref, inL[size_t(i)])))
                        << "peak " << peak << ", frame " << i;
                    ASSERT_EQ(bitsOf(outR[size_t(i)]), bitsOf(referenceStep(ref, inR[size_t(i)])))
                        << "peak " << peak << ", frame " << i;
                }
                ASSERT_TRUE(sameBits(fast, ref)) << "peak " << peak;
            }
        }
    }
}

// Limiters whose blocks interleave on one thread, with equal and with different threshold
// fields: each with a record of its own, as the effect holds them, and all three through one
// record, which then keeps starting afresh under another key. Each matches the reference.
TEST(LimiterDifferential, InterleavedLimitersOnOneThreadMatchTheReference) {
    constexpr int32_t kFrames = 44100;
    constexpr int32_t kBlock = 100;
    std::vector<float> inL(kFrames), inR(kFrames), outL(kBlock), outR(kBlock);
    qm::signals::hot(inL.data(), inR.data(), kFrames, 5);
    for (const bool shared : {false, true}) {
        LimiterState fast[3] = {qm::test::makeLimiter(0.2f, 0.0f, 0.01f, true),
                                qm::test::makeLimiter(0.5f, 0.1f, 0.0f, false),
                                qm::test::makeLimiter(0.2f, 0.0f, 0.0f, false)};
        LimiterState ref[3] = {fast[0], fast[1], fast[2]};
        std::vector<qm::LimiterFacts> records(3);
        for (int32_t pos = 0; pos + kBlock <= kFrames; pos += kBlock) {
            for (int k = 0; k < 3; ++k) {
                // Each limiter sees the signal from its own offset, so their gains differ.
                const int32_t from = (pos + 7919 * k) % (kFrames - kBlock);
                qm::processBlockReplacing(fast[k], records[shared ? 0 : size_t(k)],
                                          &inL[size_t(from)], &inR[size_t(from)], outL.data(),
                                          outR.data(), kBlock, nullptr);
                const std::string where = (shared ? "shared record, limiter " : "limiter ") +
                                          std::to_string(k) + " frame " + std::to_string(pos);
                for (int32_t i = 0; i < kBlock; ++i) {
                    ASSERT_EQ(bitsOf(outL[size_t(i)]),
                              bitsOf(referenceStep(ref[k], inL[size_t(from + i)])))
                        << where << " + " << i;
                    ASSERT_EQ(bitsOf(outR[size_t(i)]),
                              bitsOf(referenceStep(ref[k], inR[size_t(from + i)])))
                        << where << " + " << i;
                }
                ASSERT_TRUE(sameBits(fast[k], ref[k])) << where;
            }
        }
    }
}

// Release steps exactly halfway between two multiples of the gain's unit: each sum of gain and
// step then rounds to the even multiple, so the gain's increment alternates with its last bit
// and no run may take it as constant; and steps next to halfway, which runs do take in vectors.
// Set by hand on releasing states with gains of either parity in several binades (in the knee
// and above it), over quiet material with now and then a sample above the knee start.
TEST(LimiterDifferential, ReleaseStepsHalfwayBetweenUnitsMatchTheReference) {
    constexpr int32_t kFrames = 256;
    std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
    qm::signals::Random rng(29);
    int32_t cases = 0;
    for (const int32_t exponent : {-1, -2, -3, -9}) {
        const float unit = std::ldexp(1.0f, exponent - 23);
        for (const float halves : {1.0f, 3.0f, 5.0f, 13.0f}) {
            const float tie = unit * 0.5f * halves;
            for (const float step : {tie, std::nextafter(tie, 0.0f), std::nextafter(tie, 1.0f)}) {
                for (const uint32_t parity : {0u, 1u}) {
                    LimiterState fast = qm::test::makeLimiter(0.2f, 0.0f, 0.0f, false);
                    fast.gain = floatOf((bitsOf(std::ldexp(1.25f, exponent)) & ~1u) | parity);
                    fast.releaseStep = step;
                    fast.releasing = 1;
                    fast.stepsLeft = 4 * kFrames;
                    fast.triggerLevel = fast.kneeStartLevel;
                    LimiterState ref = fast;
                    qm::LimiterFacts facts;
                    for (int32_t i = 0; i < kFrames; ++i) {
                        const bool peak = rng.uniform() < 0.01;
                        const float level = peak ? 1.5f : 0.9f * fast.kneeStartLevel;
                        inL[size_t(i)] = level * float(rng.bipolar());
                        inR[size_t(i)] = 0.9f * fast.kneeStartLevel * float(rng.bipolar());
                    }
                    qm::processBlockReplacing(fast, facts, inL.data(), inR.data(), outL.data(),
                                              outR.data(), kFrames, nullptr);
                    const std::string where = "exponent " + std::to_string(exponent) + ", step " +
                                              std::to_string(step / unit) + " units, parity " +
                                              std::to_string(parity);
                    for (int32_t i = 0; i < kFrames; ++i) {
                        ASSERT_EQ(bitsOf(outL[size_t(i)]),
                                  bitsOf(referenceStep(ref, inL[size_t(i)])))
                            << where << ", frame " << i;
                        ASSERT_EQ(bitsOf(outR[size_t(i)]),
                                  bitsOf(referenceStep(ref, inR[size_t(i)])))
                            << where << ", frame " << i;
                    }
                    ASSERT_TRUE(sameBits(fast, ref)) << where;
                    ++cases;
                }
            }
        }
    }
    EXPECT_EQ(cases, 96);
}

}  // namespace
