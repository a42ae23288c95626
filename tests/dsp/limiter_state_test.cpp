// Tests of LimiterState: figures of the setters, the static curve, the release and the edges
// (sample rates, parameter values, NaN and infinite samples, the idle counter).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

#include "dsp/limiter_state.h"
#include "tests/dsp/reference_limiter.h"

namespace {

using qm::LimiterState;
using qm::test::makeDefaultLimiter;
using qm::test::makeLimiter;
using qm::test::settle;

// Checks the limiter by driving single samples through a state and reading its public fields,
// mostly against figures worked out by hand. A typical test builds a state with makeLimiter, uses
// settle to run out the neutral release left by the setters, then sends a loud sample and inspects
// the gain, slope and counter it leaves. Steps count samples, two to a stereo frame, so 10 ms at
// 44100 Hz is 441 frames and 882 steps. A release of n steps ends on call n + 1 after the attack,
// which is why loops of 882 calls are followed by one more.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Needs a positive magnitude; callers with a signed sample take fabs first.
double dB(double linear) {
    return 20.0 * std::log10(linear);
}

// Starts a release with a loud sample and returns the release length it chose.
int32_t releaseLengthAfterAttack(LimiterState s) {
    // The state is a copy, so the caller's stays untouched. The attack and the start of its
    // release fall in the same call, so stepsLeft still holds the full length here, with no step
    // taken off.
    settle(s);
    s.processSample(8.0f);
    EXPECT_EQ(s.releasing, 1);
    return s.stepsLeft;
}

// The state right after construction is a neutral release: releasing is 1, but the gain is 1 and
// the slope 0, so samples pass unchanged in level. It lasts releaseSteps even with ARC on, because
// the ARC length is worked out only when an attack starts a release; until then arcReleaseSteps
// stays 1.
TEST(LimiterState, DefaultProgramAt44100Hz) {
    const LimiterState s = makeDefaultLimiter();
    EXPECT_EQ(s.thresholdDb, 0.0f);
    EXPECT_EQ(s.kneeStartDb, 0.0f);
    EXPECT_EQ(s.kneeStartLevel, 1.0f);
    EXPECT_EQ(s.kneeCoefficient, 25.0f);
    EXPECT_EQ(s.kneeDepthDb, 0.01f);
    EXPECT_EQ(s.makeupGain, 1.0f);
    EXPECT_EQ(s.maxOutputDb, 0.0f);
    EXPECT_EQ(s.releaseMs, 19.9f);
    // 19.9 ms * 44.1 is 877.59 frames, truncated to 877 and doubled to 1754.
    EXPECT_EQ(s.releaseSteps, 1754);
    EXPECT_EQ(s.arcEnabled, 1);
    // 44100 * 0.001f rounds to the float just above 44.1f, which keeps whole counts whole.
    EXPECT_EQ(s.samplesPerMs, std::nextafter(44.1f, 100.0f));
    EXPECT_EQ(s.gain, 1.0f);
    EXPECT_EQ(s.releasing, 1);
    EXPECT_EQ(s.stepsLeft, 1754);
    EXPECT_EQ(s.releaseStep, 0.0f);
    EXPECT_EQ(s.arcReleaseSteps, 1);
}

TEST(LimiterState, StepCountsAt44100Hz) {
    struct Case {
        float releaseTime;
        bool arc;
        int32_t steps;
    };
    // Release time 0 to 1 maps to 10 to 1000 ms. For 0.5 that is 505 ms, 22270.5 frames, cut to
    // 22270 and doubled to 44540. With ARC on the release time has no effect: 1500 ms is 66150
    // frames, 132300 steps.
    const Case cases[] = {{0.0f, false, 882},   {0.01f, false, 1754}, {1.0f, false, 88200},
                          {0.5f, false, 44540}, {0.0f, true, 132300}, {1.0f, true, 132300}};
    for (const Case& c : cases) {
        const LimiterState s = makeLimiter(0.2f, 0.0f, c.releaseTime, c.arc);
        EXPECT_EQ(releaseLengthAfterAttack(s), c.steps) << c.releaseTime << " arc " << c.arc;
    }
    LimiterState s;
    s.setSampleRate(44100.0f);
    EXPECT_EQ(s.releaseSteps, 882);  // the 10 ms of setSampleRate
    EXPECT_EQ(s.releaseMs, 10.0f);
}

// Frame counts are truncated, so a samplesPerMs rounded slightly low would lose a whole frame: at
// 48000 Hz, 479 frames and 958 steps instead of 480 and 960.
TEST(LimiterState, StepCountsStayWholeAtCommonRates) {
    const float rates[] = {22050.0f, 32000.0f, 48000.0f, 88200.0f, 96000.0f, 192000.0f};
    for (float rate : rates) {
        const auto frames10 = int32_t(rate / 100);
        EXPECT_EQ(makeLimiter(0.2f, 0.0f, 0.0f, false, rate).releaseSteps, 2 * frames10) << rate;
        EXPECT_EQ(makeLimiter(0.2f, 0.0f, 1.0f, false, rate).releaseSteps, 2 * int32_t(rate))
            << rate;
        // The ARC length is 1500 ms, which is 1.5 * rate frames and so 3 * rate steps.
        EXPECT_EQ(releaseLengthAfterAttack(makeLimiter(0.2f, 0.0f, 0.0f, true, rate)),
                  3 * int32_t(rate))
            << rate;
    }
}

TEST(LimiterState, ThresholdPoint2WorkedExample) {
    LimiterState s = makeLimiter(0.2f, 0.0f, 0.0f, false);
    EXPECT_EQ(s.thresholdDb, -6.0f);
    EXPECT_EQ(s.kneeStartDb, -12.0f);
    EXPECT_NEAR(s.kneeStartLevel, 0.2512, 1e-4);
    // The coefficient is 1 / (4 * depth), here 1 / (4 * 6). With the knee starting 12 dB below
    // full scale, the reduction at 0 dBFS is 12 * 12 / 24 = 6 dB, so the knee meets the straight
    // part of the curve without a jump.
    EXPECT_EQ(s.kneeCoefficient, float(1.0 / 24));
    EXPECT_EQ(s.kneeDepthDb, 6.0f);
    EXPECT_NEAR(dB(s.makeupGain), 5.984, 1e-4);
    settle(s);

    // 1.5 is 3.52 dB, so the gain must be -6 - 3.52 = -9.52 dB, or 0.3341. The limited sample is
    // then at -6 dB, and 5.984 dB of make-up brings it to -0.016 dB.
    const float out = s.processSample(1.5f);
    const float h = s.gain;
    EXPECT_NEAR(h, 0.3341, 1e-4);
    EXPECT_NEAR(out, 0.99816, 1e-5);
    EXPECT_NEAR(dB(out), -0.016, 1e-3);
    const int32_t n = s.stepsLeft;
    ASSERT_EQ(n, 882);
    EXPECT_EQ(s.releaseStep, float((1.0 - h) / n));

    // The right sample of the same frame is put out at gain h.
    EXPECT_EQ(s.processSample(0.1f), (0.1f * h) * s.makeupGain);
    // Then the gain climbs linearly, accumulated in float, and is exactly 1 after n + 1 steps.
    float expected = h + s.releaseStep;
    // The call above was step 1, so this loop makes the other n - 1 calls and leaves the counter
    // at 0 with the release still marked as running. Adding the slope in float, as the limiter
    // does, lets the comparison be exact.
    for (int32_t j = 2; j <= n; ++j) {
        ASSERT_EQ(s.gain, expected) << j;
        s.processSample(0.0f);
        expected = expected + s.releaseStep;
    }
    EXPECT_EQ(s.releasing, 1);
    EXPECT_EQ(s.stepsLeft, 0);
    // This sample still goes out at the accumulated gain; the reset to exactly 1 happens after its
    // output is formed, which removes the rounding error built up over the climb.
    EXPECT_EQ(s.processSample(0.1f), (0.1f * expected) * s.makeupGain);  // step n + 1
    EXPECT_EQ(s.gain, 1.0f);
    EXPECT_EQ(s.releasing, 0);
    EXPECT_EQ(s.stepsLeft, -1);
    EXPECT_EQ(s.releaseStep, 0.0f);
    EXPECT_EQ(s.triggerLevel, s.kneeStartLevel);
}

// At threshold 0 the knee starts at full scale. An input of exactly 1 reaches the trigger level,
// but its target gain is 1, not below the current gain, so no release starts.
TEST(LimiterState, BrickWallAtThreshold0) {
    for (float maxOutput : {0.0f, 0.5f}) {
        // Threshold 0 adds no make-up of its own, so only the output ceiling counts: 0.5 gives -15
        // dB, a factor of about 0.178.
        const float makeup = float(std::pow(10.0, double(maxOutput * -30.0f) * 0.05));
        struct Case {
            float in;
            float out;  // before the make-up gain
        };
        const Case cases[] = {
            {0.5f, 0.5f}, {-0.999999f, -0.999999f}, {1.0f, 1.0f},  {-1.0f, -1.0f},
            {1.5f, 1.0f}, {-4.0f, -1.0f},           {1e30f, 1.0f}, {FLT_MAX, 1.0f}};
        for (const Case& c : cases) {
            LimiterState s = makeLimiter(0.0f, maxOutput, 0.0f, false);
            settle(s);
            EXPECT_NEAR(s.makeupGain, makeup, makeup * 1e-6);
            // L is a float: at 600 dB and more its rounding alone moves h by up to 4e-6.
            const float y = s.processSample(c.in);
            EXPECT_NEAR(y, c.out * s.makeupGain, 4e-6f * s.makeupGain) << c.in;
            EXPECT_EQ(s.releasing, std::fabs(c.in) > 1.0f ? 1 : 0) << c.in;
        }
    }
}

TEST(LimiterState, Threshold1Figures) {
    LimiterState s = makeLimiter(1.0f, 0.2f, 0.0f, false);
    EXPECT_EQ(s.thresholdDb, -30.0f);
    EXPECT_EQ(s.kneeStartLevel, 0.001f);
    EXPECT_EQ(s.kneeCoefficient, float(1.0 / 120));
    EXPECT_EQ(s.kneeDepthDb, 30.0f);
    EXPECT_NEAR(dB(s.makeupGain), 29.92 - 6.0, 1e-4);
    settle(s);
    // Full scale comes out 0.08 dB under the ceiling; the knee start passes unchanged.
    EXPECT_NEAR(dB(s.processSample(1.0f)), -6.08, 1e-4);
    // A fresh state is needed because the full-scale sample has pulled the gain of s down by 30
    // dB.
    LimiterState q = makeLimiter(1.0f, 0.2f, 0.0f, false);
    settle(q);
    EXPECT_NEAR(q.processSample(0.0009f), 0.0009f * q.makeupGain, 1e-9);
    EXPECT_EQ(q.releasing, 0);
}

TEST(LimiterState, KneeReductionFollowsTheQuadraticCurve) {
    // Region 3 of the curve: reduction k (L - K)^2 dB, reaching -T at 0 dBFS.
    for (float level : {-11.0f, -9.0f, -6.0f, -3.0f, -0.5f}) {
        LimiterState s = makeLimiter(0.2f, 0.0f, 0.0f, false);
        settle(s);
        s.processSample(float(std::pow(10.0, level / 20.0)));
        // Distance above the knee start: at -6 dB it is 6, which gives 36 / 24 = 1.5 dB of
        // reduction.
        const double d = level - -12.0;
        EXPECT_NEAR(dB(s.gain), -d * d / 24, 1e-4) << level;
    }
}

TEST(LimiterState, LowSampleRates) {
    LimiterState s = makeLimiter(0.2f, 0.0f, 0.0f, false, 99.0f);
    EXPECT_EQ(s.releaseSteps, 1);  // 10 ms is under one frame: raised to 1
    // At 1 Hz, 1500 ms is 1.5 frames, truncated to 1 and doubled to 2 steps.
    EXPECT_EQ(releaseLengthAfterAttack(makeLimiter(0.2f, 0.0f, 0.0f, true, 1.0f)), 2);
    // Below 2/3 Hz both ARC counts are 0; the release still has one step and a finite slope.
    LimiterState t = makeLimiter(0.2f, 0.0f, 0.0f, true, 0.5f);
    settle(t);
    t.processSample(8.0f);
    EXPECT_EQ(t.arcReleaseSteps, 1);
    EXPECT_EQ(t.stepsLeft, 1);
    EXPECT_TRUE(std::isfinite(t.releaseStep));
    // The first call takes the counter from 1 to 0, the second ends the release and sets the gain
    // to exactly 1.
    t.processSample(0.0f);
    t.processSample(0.0f);
    EXPECT_EQ(t.gain, 1.0f);
    EXPECT_EQ(t.releasing, 0);
}

TEST(LimiterState, UnusableSampleRatesGiveBoundedCounts) {
    struct Case {
        float rate;
        int32_t steps;  // release length for any ReleaseTime, with ARC on or off
    };
    const Case cases[] = {{0.0f, 1},
                          {-44100.0f, 1},
                          {kNaN, 1},
                          {-kInf, 1},
                          {kInf, qm::kMaxReleaseSteps},
                          {1e30f, qm::kMaxReleaseSteps},
                          {FLT_MAX, qm::kMaxReleaseSteps}};
    for (const Case& c : cases) {
        for (bool arc : {false, true}) {
            LimiterState s = makeLimiter(0.2f, 0.0f, 0.3f, arc, c.rate);
            EXPECT_FALSE(std::isnan(s.samplesPerMs)) << c.rate;
            EXPECT_GE(s.samplesPerMs, 0.0f) << c.rate;
            EXPECT_EQ(s.releaseSteps, c.steps) << c.rate;
            // No settle is needed first: an attack replaces the neutral release and sets the
            // counter itself.
            s.processSample(8.0f);
            EXPECT_EQ(s.stepsLeft, c.steps) << c.rate << " arc " << arc;
            EXPECT_TRUE(std::isfinite(s.releaseStep)) << c.rate;
            EXPECT_GT(s.releaseStep, 0.0f) << c.rate;
            const float y = s.processSample(0.5f);
            EXPECT_TRUE(std::isfinite(y)) << c.rate;
        }
    }
}

// Out-of-range values act as the nearer end of 0 to 1, and NaN acts as 0. The coefficient stays
// finite at threshold 0 because the knee depth is held at 0.01 dB there, giving 1 / 0.04 = 25.
TEST(LimiterState, SettersClampValuesOutsideTheRange) {
    struct Case {
        float value;
        float dbAt;       // thresholdDb and maxOutputDb it gives
        int32_t release;  // releaseSteps at 44100 Hz
    };
    const Case cases[] = {{-1.0f, 0.0f, 882},    {-kInf, 0.0f, 882},    {kNaN, 0.0f, 882},
                          {1.5f, -30.0f, 88200}, {kInf, -30.0f, 88200}, {0.5f, -15.0f, 44540}};
    for (const Case& c : cases) {
        LimiterState s = makeLimiter(c.value, c.value, c.value, false);
        EXPECT_EQ(s.thresholdDb, c.dbAt) << c.value;
        EXPECT_EQ(s.maxOutputDb, c.dbAt) << c.value;
        EXPECT_EQ(s.releaseSteps, c.release) << c.value;
        EXPECT_TRUE(std::isfinite(s.makeupGain)) << c.value;
        EXPECT_TRUE(std::isfinite(s.kneeCoefficient)) << c.value;
    }
}

TEST(LimiterState, NaNSampleComesOutNaNAndActsAsSilence) {
    LimiterState base = makeLimiter(0.2f, 0.0f, 0.0f, false);
    settle(base);
    LimiterState releasing = base;
    releasing.processSample(1.5f);
    for (int i = 0; i < 10; ++i) {
        // 0.9 lies above the knee start, so the trigger level is recomputed during the release,
        // but its target gain of about 0.55 is above the current 0.33 and no new attack follows.
        // The second starting state thus has a moving gain and a derived trigger level.
        releasing.processSample(0.9f);
    }
    for (const LimiterState& start : {base, releasing}) {
        for (float nan : {kNaN, -kNaN}) {
            LimiterState withNaN = start;
            LimiterState withSilence = start;
            EXPECT_TRUE(std::isnan(withNaN.processSample(nan)));
            withSilence.processSample(0.0f);
            // Compares every byte of the two states, so a NaN that leaked into any field would
            // show up.
            EXPECT_TRUE(qm::test::sameBits(withNaN, withSilence));
        }
    }
}

// An infinite sample is treated as FLT_MAX, about 770.6 dB. At threshold 1 the gain comes to about
// 9e-41, a subnormal float, so the check for a gain above 0 would fail if such values were flushed
// to zero.
TEST(LimiterState, InfiniteSampleIsLimitedToTheCeiling) {
    for (float threshold : {0.0f, 0.2f, 1.0f}) {
        LimiterState s = makeLimiter(threshold, 0.1f, 0.0f, false);
        settle(s);
        const double ceiling = std::pow(10.0, (s.thresholdDb * 0.05)) * s.makeupGain;
        const float y = s.processSample(kInf);
        EXPECT_NEAR(y, ceiling, ceiling * 1e-4) << threshold;
        EXPECT_GT(s.gain, 0.0f);
        // The gain has already risen by one slope step, so this sample attacks again instead of
        // being multiplied by the current gain, which would give an infinite output.
        EXPECT_NEAR(s.processSample(-kInf), -ceiling, ceiling * 1e-4) << threshold;
        EXPECT_TRUE(std::isfinite(s.triggerLevel));
        // The release still brings the gain back to exactly 1.
        for (int i = 0; i <= 882; ++i) {
            EXPECT_TRUE(std::isfinite(s.processSample(1e-4f)));
        }
        EXPECT_EQ(s.gain, 1.0f);
    }
}

TEST(LimiterState, IdleCounterNeverCountsDown) {
    LimiterState s = makeLimiter(0.2f, 0.0f, 0.0f, false);
    settle(s);
    ASSERT_EQ(s.stepsLeft, -1);
    // 0.1 is below the knee start of about 0.251, so the state stays idle throughout.
    for (int i = 0; i < 100000; ++i) {
        s.processSample(0.1f);
    }
    EXPECT_EQ(s.stepsLeft, -1);
    // Even a counter left at the bottom of the range must not step below it.
    s.stepsLeft = std::numeric_limits<int32_t>::min();
    s.processSample(0.1f);
    EXPECT_EQ(s.stepsLeft, std::numeric_limits<int32_t>::min());
}

TEST(LimiterState, ReattackDuringReleaseRestartsWithFullLength) {
    LimiterState s = makeLimiter(0.2f, 0.0f, 0.0f, false);
    settle(s);
    s.processSample(1.5f);
    const float firstH = s.gain;
    for (int i = 0; i < 300; ++i) {
        s.processSample(0.0f);
    }
    const float before = s.gain;
    ASSERT_GT(before, firstH);
    // A sample whose target is above the current gain passes at the current gain.
    const float passed = s.processSample(0.8f);
    EXPECT_EQ(passed, (0.8f * before) * s.makeupGain);
    EXPECT_EQ(s.stepsLeft, 882 - 301);
    // A louder one attacks: new gain, full length, new slope.
    s.processSample(3.0f);
    EXPECT_LT(s.gain, before);
    EXPECT_EQ(s.stepsLeft, 882);
    EXPECT_EQ(s.releaseStep, float((1.0 - s.gain) / 882));
}

// A new threshold drops the running release and starts a neutral one, so the old gain and slope do
// not carry over to the new curve.
TEST(LimiterState, ThresholdChangeMidReleaseRestoresUnityGain) {
    LimiterState s = makeLimiter(0.2f, 0.0f, 0.0f, false);
    settle(s);
    s.processSample(1.5f);
    s.processSample(0.0f);
    s.setThreshold(0.3f);
    EXPECT_EQ(s.gain, 1.0f);
    EXPECT_EQ(s.releaseStep, 0.0f);
    EXPECT_EQ(s.releasing, 1);
    EXPECT_EQ(s.stepsLeft, 882);
    // The next sample with a lower target attacks afresh from 1.0.
    const float y = s.processSample(1.5f);
    EXPECT_EQ(s.stepsLeft, 882);
    // Threshold 0.3 is -9 dB, so dividing out the make-up gain leaves the limited level.
    EXPECT_NEAR(dB(std::fabs(y) / s.makeupGain), -9.0, 1e-4);
}

TEST(LimiterState, ReleaseSettingsApplyFromTheNextReleaseStart) {
    LimiterState s = makeLimiter(0.2f, 0.0f, 0.0f, false);
    settle(s);
    s.processSample(1.5f);
    const float slope = s.releaseStep;
    s.setReleaseTime(1.0f);
    s.setArc(true);
    for (int i = 0; i < 100; ++i) {
        s.processSample(0.0f);
    }
    EXPECT_EQ(s.releaseStep, slope);
    EXPECT_EQ(s.stepsLeft, 882 - 100);
    // Louder than what the current gain was set for, so it attacks and picks up the ARC length.
    s.processSample(4.0f);
    EXPECT_EQ(s.stepsLeft, 132300);
    s.setArc(false);
    s.processSample(8.0f);
    // ARC is off again, so the length comes from the release time of 1.0 set earlier: 1000 ms,
    // 88200 steps.
    EXPECT_EQ(s.stepsLeft, 88200);
}

TEST(LimiterState, MaxOutputTakesEffectAtTheNextSampleWithoutReset) {
    LimiterState s = makeLimiter(0.2f, 0.0f, 0.0f, false);
    settle(s);
    s.processSample(1.5f);
    const LimiterState before = s;
    s.setMaxOutput(0.5f);
    EXPECT_EQ(s.gain, before.gain);
    EXPECT_EQ(s.stepsLeft, before.stepsLeft);
    // 0.5 lowers the ceiling by 15 dB. Only the make-up gain moves; the release goes on from where
    // it was.
    EXPECT_NEAR(dB(s.makeupGain), dB(before.makeupGain) - 15.0, 1e-4);
    const float g = s.gain;
    EXPECT_EQ(s.processSample(0.1f), (0.1f * g) * s.makeupGain);
}

TEST(LimiterState, SilenceGivesSilenceAndARunningReleaseRunsToItsEnd) {
    LimiterState s = makeLimiter(0.2f, 0.3f, 0.0f, false);
    settle(s);
    s.processSample(2.0f);
    for (int i = 0; i < 882; ++i) {
        ASSERT_EQ(s.processSample(0.0f), 0.0f);
    }
    // All 882 steps are used up, yet the release ends only on the next call.
    EXPECT_EQ(s.releasing, 1);
    s.processSample(0.0f);
    EXPECT_EQ(s.releasing, 0);
    EXPECT_EQ(s.gain, 1.0f);
}

TEST(LimiterState, ResetStartsANeutralRelease) {
    LimiterState s = makeLimiter(0.2f, 0.0f, 0.0f, false);
    settle(s);
    s.processSample(1.5f);
    s.reset();
    EXPECT_EQ(s.gain, 1.0f);
    EXPECT_EQ(s.releasing, 1);
    EXPECT_EQ(s.stepsLeft, 882);
    for (int i = 0; i < 882; ++i) {
        // Exact equality holds because the gain is exactly 1 and the slope 0 during a neutral
        // release.
        ASSERT_EQ(s.processSample(0.1f), 0.1f * s.makeupGain);
    }
    s.processSample(0.1f);
    EXPECT_EQ(s.releasing, 0);
}

}  // namespace
