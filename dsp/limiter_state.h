// The stereo-linked peak limiter: LimiterState and the block functions that run it.
//
// Contract. LimiterState is a plain, trivially copyable record owned by the audio thread. The
// effect object calls the setters and reset (on whichever thread applies parameter changes; it
// must hand them to the audio thread itself, this record has no atomics) and the block functions
// on the audio thread. One state serves both channels: per frame the left and then the right
// sample pass through processSample, so every time constant counts steps (channel samples).
// Nothing here fails, allocates, locks, throws or logs.
//
// Memory. The records here are plain data the caller owns; dsp/ allocates nothing and holds no
// state of its own (nothing static or thread-local, but the call counts of the benchmark's
// instrumented copy). The block functions take, beside the state, that limiter's LimiterFacts
// (limiter_facts.h): what they learnt about its formulas, about 24 KB. Its owner makes it with
// the state, before any block: MaximizerEffect holds both inline, so they are allocated with
// the effect, on the host's user-interface thread, never on the audio thread.
//
// Proven against. processSample and the block functions use fast paths (bracketed log10 and
// 10^x, skipped trigger levels, vector runs, idle stretches); each block leaves outputs, meters
// and every field bit for bit as the plain step would. The plain step, written from the
// definition with ordinary float comparisons and every intermediate rounded by hand, is
// tests/dsp/reference_limiter.h (referenceStep); tests/dsp/limiter_differential_test.cpp holds
// the block functions to it after every block, on Linux and in both Windows builds. Each claim
// the fast paths rest on, its proof and the test or checker that holds it: dsp/PROOFS.md.
// Layout: this file and limiter_state.cpp (the step), limiter_formulas.h (the formulas the fast
// paths share), dsp/block/ (the block functions), fast_math.h and exact_math.h (the math).
//
// Trusted input: none. Setters clamp their normalized value into [0, 1] (NaN gives 0), sample
// rates that are NaN or negative count as 0 Hz, every step count lies in [1, kMaxReleaseSteps],
// and no NaN or infinity is ever converted to an integer. A NaN sample comes out as NaN and
// leaves the state as a quiet sample would; an infinite sample is limited as the largest finite
// one, so the output stays finite and the gain positive. Meter values are always finite.
#pragma once

#include <cstdint>
#include <limits>
#include <type_traits>

#include "dsp/exact_math.h"
#include "dsp/float_bits.h"
#include "dsp/limiter_facts.h"

#if defined(__FAST_MATH__) || (defined(__i386__) && !defined(__SSE2_MATH__))
#error "dsp needs IEEE float: -msse2 -mfpmath=sse, no -ffast-math"
#endif

namespace qm {
#if defined(QM_DSP_COUNT_MATH)
inline namespace counting {
#endif

/// Longest release in steps: 2^30 keeps every count and counter far from int32 overflow (at
/// 44100 Hz it is over three hours).
constexpr int32_t kMaxReleaseSteps = 1 << 30;

/// The limiter: gain, knee and make-up coefficients, release lengths and counters. Between
/// steps it is idle (releasing 0, stepsLeft -1, gain 1, releaseStep 0) or releasing (releasing
/// 1, stepsLeft >= 0, gain rising by releaseStep per step).
struct LimiterState {
    float gain = 1.0f;             // linear gain applied to the input; 1 = no reduction, > 0
    float thresholdDb = 0.0f;      // T, dB: Threshold value * -30, 0 to -30
    float kneeStartDb = 0.0f;      // K, dB: T + T, where the knee starts
    float kneeStartLevel = 0.0f;   // linear magnitude of K
    float kneeCoefficient = 0.0f;  // k, 1/dB: reduction in dB is k * (L - K)^2 in the knee
    float kneeDepthDb = 0.0f;      // dB: reduction the knee reaches at 0 dBFS (-T, or 0.01)
    float releaseStep = 0.0f;      // linear gain added per step while a release runs
    float triggerLevel = 0.0f;     // linear magnitude from which a sample may attack
    float makeupGain = 0.0f;       // linear gain applied to every output sample
    float maxOutputDb = 0.0f;      // M, dB: MaxOutput value * -30, 0 to -30
    float releaseMs = 0.0f;        // ms: manual release time, ReleaseTime value * 990 + 10
    int32_t releaseSteps = 0;      // steps: manual release length, 1 to kMaxReleaseSteps
    int32_t arcReleaseSteps = 1;   // steps: release length with ARC on, set at a release start
    int32_t arcEnabled = 0;        // 0 or 1: ARC fixes every release at 1500 ms
    int32_t stepsLeft = -1;        // steps until the running release ends; -1 while idle
    int32_t releasing = 0;         // 0 or 1: a release runs
    float samplesPerMs = 0.0f;     // steps per channel per ms: sample rate * 0.001, >= 0

    /// One step: limits the channel sample x and returns it times makeupGain. Thread: audio.
    inline float processSample(float x);
    /// Gain 1 at once, then a neutral release of releaseSteps + 1 steps. Thread: as setters.
    void reset();
    /// Sample rate in Hz; sets a 10 ms release and resets. Thread: the one applying settings.
    void setSampleRate(float rate);
    /// Normalized Threshold (0 dB to -30 dB); resets. Thread: the one applying settings.
    void setThreshold(float value);
    /// Normalized MaxOutput (0 dB to -30 dB); next sample. Thread: the one applying settings.
    void setMaxOutput(float value);
    /// Normalized ReleaseTime (10 to 1000 ms); next release. Thread: the one applying settings.
    void setReleaseTime(float value);
    /// ARC on or off; next release start. Thread: the one applying settings.
    void setArc(bool on);

    // The step's rare paths, out of line; thread: audio, called only by processSample. The
    // trigger level for the current gain; the attack test of a non-NaN sample at or above the
    // trigger level (true if it attacked, with y set); the start of a release.
    float triggerLevelForGain() const;
    bool attack(float& x, float& y);
    void startRelease();
};
static_assert(std::is_trivially_copyable_v<LimiterState>);
static_assert(std::numeric_limits<float>::is_iec559, "dsp needs IEEE-754 floats");

/// Peaks and lowest gain of one metered block (linear, not dB). Never NaN or infinite: a NaN or
/// infinite magnitude counts as the largest finite float.
struct BlockMeters {
    float inputPeak[2];   // left, right
    float outputPeak[2];  // read back from the output buffers after the block
    float lowestGain;     // lowest `gain` after a frame's right step; 1.0 if none lower
};

/// Limits frames stereo frames from inL/inR into outL/outR, overwriting them, with the facts
/// kept for this limiter. Both inputs of a frame are read before its outputs are written, so
/// in-place buffers work. frames <= 0 or a null buffer process nothing. meters == nullptr means
/// metering off. The outputs, meters and state are those of processSample whatever the facts
/// hold. Thread: audio. Allocates nothing, locks nothing.
void processBlockReplacing(LimiterState& s, LimiterFacts& facts, const float* inL, const float* inR,
                           float* outL, float* outR, int32_t frames, BlockMeters* meters);
/// As processBlockReplacing, but adds the limited samples to what outL/outR hold; the output
/// peaks are those of the sums. Thread: audio. Allocates nothing, locks nothing.
void processBlockAccumulating(LimiterState& s, LimiterFacts& facts, const float* inL,
                              const float* inR, float* outL, float* outR, int32_t frames,
                              BlockMeters* meters);

namespace limiter_bits {
// Magnitudes are compared as IEEE bit patterns with the sign cleared: non-negative floats order
// like their patterns read as unsigned integers, and every NaN lies above infinity.
constexpr uint32_t kMagnitudeMask = 0x7fffffffu;
constexpr uint32_t kInfinity = 0x7f800000u;
constexpr uint32_t kLargestFinite = 0x7f7fffffu;
constexpr uint32_t kOne = 0x3f800000u;
using ::qm::bitsOf;
using ::qm::floatOf;
}  // namespace limiter_bits

inline float LimiterState::processSample(float x) {
    using namespace limiter_bits;
    const uint32_t a = bitsOf(x) & kMagnitudeMask;
    if (bitsOf(triggerLevel) < bitsOf(kneeStartLevel)) {
        triggerLevel = kneeStartLevel;
    }
    // A float product is exact in double, and a float sum rounded first to double and then to
    // float rounds as the float sum does (53 >= 2 * 24 + 2), so one float operation equals the
    // double operation rounded once to float.
    float y = x * gain;
    gain = gain + releaseStep;
    if (releasing != 0 && a > bitsOf(kneeStartLevel) && a <= kInfinity) {
        triggerLevel = triggerLevelForGain();
    }
    if (a >= bitsOf(triggerLevel) && a <= kInfinity) {
        if (attack(x, y)) {
            startRelease();
            return y * makeupGain;
        }
    }
    const int32_t c = stepsLeft;
    if (c > 0) {
        stepsLeft = c - 1;
    } else if (c == 0) {
        if (releasing != 0) {
            releaseStep = 0.0f;
            gain = 1.0f;
            stepsLeft = -1;
            triggerLevel = kneeStartLevel;
            releasing = 0;
        } else {
            startRelease();
        }
    }
    // c < 0: idle; stepsLeft stays at -1 instead of counting down towards overflow.
    return y * makeupGain;
}

#if defined(QM_DSP_COUNT_MATH)
}  // namespace counting
#endif
}  // namespace qm
