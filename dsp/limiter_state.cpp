// LimiterState setters and rare step paths, and the block functions (see limiter_state.h).
#include "dsp/limiter_state.h"

#include <algorithm>

namespace qm {
#if defined(QM_DSP_COUNT_MATH)
inline namespace counting {
#endif
using namespace limiter_bits;

namespace {

// Constants of the make-up formula, as single-precision values.
constexpr float kC1 = -0.033333335f;  // -1/30
constexpr float kC2 = 0.08f;

// Normalized parameter values outside [0, 1] are clamped; NaN counts as 0.
float clampUnit(float value) {
    if (!(value >= 0.0f)) {
        return 0.0f;
    }
    return value > 1.0f ? 1.0f : value;
}

// 2 * trunc(frames), for frames = ms * samples per ms formed in double; 0 for NaN or anything
// below one frame, kMaxReleaseSteps for anything at or beyond it (inf included).
int32_t stepsFor(double frames) {
    if (!(frames >= 1.0)) {
        return 0;
    }
    if (frames >= double(kMaxReleaseSteps / 2)) {
        return kMaxReleaseSteps;
    }
    return 2 * int32_t(frames);  // the conversion truncates toward zero
}

int32_t atLeastOne(int32_t steps) {
    return steps < 1 ? 1 : steps;
}

}  // namespace

// T threshold dB, K knee start dB, k knee coefficient, L input level dB, d = L - K,
// h target gain, e current reduction dB. Each is a float computed in double.

float LimiterState::triggerLevelForGain() const {
    const float e = float(-20.0 * exactLog10(double(gain)));
    if (e <= 0.0f) {
        return kneeStartLevel;
    }
    if (e < kneeDepthDb) {
        const double kneeDb = exactSqrt(double(e) / double(kneeCoefficient)) + double(kneeStartDb);
        return float(exactPow10(kneeDb * double(0.05f)));
    }
    return float(exactPow10((double(e) + double(thresholdDb)) * double(0.05f)));
}

bool LimiterState::attack(float& x, float& y) {
    uint32_t a = bitsOf(x) & kMagnitudeMask;
    if (a == kInfinity) {
        // Limited as the largest finite sample: h stays positive and the output finite,
        // instead of inf * 0 = NaN and a gain of 0.
        a = kLargestFinite;
        x = x < 0.0f ? -floatOf(a) : floatOf(a);
    }
    const float magnitude = floatOf(a);
    const float L = float(20.0 * exactLog10(double(magnitude)));
    float h;
    if (a >= kOne) {
        h = float(exactPow10((double(thresholdDb) - double(L)) * double(0.05f)));
    } else if (L < kneeStartDb) {
        h = 1.0f;
    } else {
        const float d = float(double(L) - double(kneeStartDb));
        h = float(exactPow10(((double(d) * double(kneeCoefficient)) * double(d)) * -double(0.05f)));
    }
    if (!(h < gain)) {
        return false;
    }
    gain = h;
    triggerLevel = magnitude;
    releaseStep = 0.0f;
    stepsLeft = 0;
    releasing = 0;
    y = x * h;
    return true;
}

void LimiterState::startRelease() {
    releasing = 1;
    int32_t n = releaseSteps;
    if (arcEnabled != 0) {
        int32_t arc = stepsFor(1500.0 * double(samplesPerMs));
        if (arc <= 0) {
            arc = stepsFor(10.0 * double(samplesPerMs));
        }
        arcReleaseSteps = atLeastOne(arc);
        n = arcReleaseSteps;
    }
    n = atLeastOne(n);  // a record never given a rate has releaseSteps 0
    stepsLeft = n;
    releaseStep = float((1.0 - double(gain)) / double(n));
}

void LimiterState::reset() {
    gain = 1.0f;
    stepsLeft = releaseSteps;
    releasing = 1;
    releaseStep = 0.0f;
}

void LimiterState::setSampleRate(float rate) {
    const double hz = rate >= 0.0f ? double(rate) : 0.0;  // NaN and negative rates give 0
    const double perMs = hz * double(0.001f);
    samplesPerMs = float(perMs);
    releaseMs = 10.0f;
    releaseSteps = atLeastOne(stepsFor(perMs * 10.0));
    reset();
}

namespace {
void deriveMakeup(LimiterState& s) {
    const double T = s.thresholdDb;
    const double M = s.maxOutputDb;
    const float makeupDb =
        s.thresholdDb == 0.0f ? s.maxOutputDb : float(((-T) - (T * kC1) * kC2) + M);
    s.makeupGain = float(exactPow10(double(makeupDb) * 0.05));
}
}  // namespace

void LimiterState::setThreshold(float value) {
    reset();
    const float T = float(double(clampUnit(value)) * -30.0);
    const float K = float(double(T) + double(T));
    thresholdDb = T;
    kneeStartDb = K;
    kneeStartLevel = float(exactPow10(double(K) * 0.05));
    if (T < -0.01f) {
        kneeCoefficient = float(1.0 / ((-double(K)) + (-double(K))));
        kneeDepthDb = float((-double(K)) * 0.5);
    } else {
        // What the formulas give at T = -0.01, without dividing by a threshold of 0.
        kneeCoefficient = 25.0f;
        kneeDepthDb = 0.01f;
    }
    deriveMakeup(*this);
}

void LimiterState::setMaxOutput(float value) {
    maxOutputDb = float(double(clampUnit(value)) * -30.0);
    deriveMakeup(*this);
}

void LimiterState::setReleaseTime(float value) {
    const double ms = double(clampUnit(value)) * 990.0 + 10.0;
    releaseMs = float(ms);
    releaseSteps = atLeastOne(stepsFor(ms * double(samplesPerMs)));
}

void LimiterState::setArc(bool on) {
    arcEnabled = on ? 1 : 0;
}

// Block processing ---------------------------------------------------------------------------

namespace {

// Frames per look-ahead chunk of the idle fast path.
constexpr int32_t kChunk = 64;

// Idle with the trigger level in place: a sample below the trigger level then changes nothing
// and comes out as (x * gain) * makeupGain, exactly as processSample would put it out.
bool idleAndSettled(const LimiterState& s) {
    return s.releasing == 0 && s.stepsLeft < 0 && bitsOf(s.releaseStep) == 0 &&
           bitsOf(s.triggerLevel) >= bitsOf(s.kneeStartLevel);
}

// Largest magnitude pattern of n samples; NaN patterns lie above infinity. The values are below
// 2^31, so a signed maximum vectorizes with plain SSE2.
int32_t peakBits(const float* p, int32_t n) {
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t a = int32_t(bitsOf(p[i]) & kMagnitudeMask);
        m = a > m ? a : m;
    }
    return m;
}

float meterValue(uint32_t peak) {
    return floatOf(std::min(peak, kLargestFinite));
}

template <bool kAccumulate>
inline void store(float* out, int32_t i, float y) {
    if (kAccumulate) {
        out[i] = out[i] + y;
    } else {
        out[i] = y;
    }
}

template <bool kAccumulate, bool kMeter>
void runBlock(LimiterState& state, const float* inL, const float* inR, float* outL, float* outR,
              int32_t frames, BlockMeters* meters) {
    LimiterState s = state;
    uint32_t inPeakL = 0;
    uint32_t inPeakR = 0;
    uint32_t lowest = kOne;
    int32_t i = 0;
    while (i < frames) {
        const int32_t end = std::min(frames, i + kChunk);
        if (idleAndSettled(s)) {
            const auto peakL = uint32_t(peakBits(inL + i, end - i));
            const auto peakR = uint32_t(peakBits(inR + i, end - i));
            const uint32_t trigger = bitsOf(s.triggerLevel);
            if (peakL < trigger && peakR < trigger) {
                const float g = s.gain;
                const float makeup = s.makeupGain;
                for (int32_t j = i; j < end; ++j) {
                    const float xl = inL[j];
                    const float xr = inR[j];
                    store<kAccumulate>(outL, j, (xl * g) * makeup);
                    store<kAccumulate>(outR, j, (xr * g) * makeup);
                }
                if (kMeter) {
                    inPeakL = std::max(inPeakL, peakL);
                    inPeakR = std::max(inPeakR, peakR);
                    lowest = std::min(lowest, bitsOf(g));
                }
                i = end;
                continue;
            }
        }
        for (; i < end; ++i) {
            const float xl = inL[i];
            const float xr = inR[i];
            if (kMeter) {
                inPeakL = std::max(inPeakL, bitsOf(xl) & kMagnitudeMask);
                inPeakR = std::max(inPeakR, bitsOf(xr) & kMagnitudeMask);
            }
            const float yl = s.processSample(xl);
            const float yr = s.processSample(xr);
            store<kAccumulate>(outL, i, yl);
            store<kAccumulate>(outR, i, yr);
            if (kMeter) {
                lowest = std::min(lowest, bitsOf(s.gain));
            }
        }
    }
    state = s;
    if (kMeter) {
        meters->inputPeak[0] = meterValue(inPeakL);
        meters->inputPeak[1] = meterValue(inPeakR);
        meters->outputPeak[0] = meterValue(uint32_t(peakBits(outL, frames)));
        meters->outputPeak[1] = meterValue(uint32_t(peakBits(outR, frames)));
        meters->lowestGain = meterValue(lowest);
    }
}

template <bool kAccumulate>
void processBlock(LimiterState& s, const float* inL, const float* inR, float* outL, float* outR,
                  int32_t frames, BlockMeters* meters) {
    if (frames <= 0 || !inL || !inR || !outL || !outR) {
        if (meters) {
            *meters = BlockMeters{{0.0f, 0.0f}, {0.0f, 0.0f}, 1.0f};
        }
        return;
    }
    if (meters) {
        runBlock<kAccumulate, true>(s, inL, inR, outL, outR, frames, meters);
    } else {
        runBlock<kAccumulate, false>(s, inL, inR, outL, outR, frames, nullptr);
    }
}

}  // namespace

void processBlockReplacing(LimiterState& s, const float* inL, const float* inR, float* outL,
                           float* outR, int32_t frames, BlockMeters* meters) {
    processBlock<false>(s, inL, inR, outL, outR, frames, meters);
}

void processBlockAccumulating(LimiterState& s, const float* inL, const float* inR, float* outL,
                              float* outR, int32_t frames, BlockMeters* meters) {
    processBlock<true>(s, inL, inR, outL, outR, frames, meters);
}

#if defined(QM_DSP_COUNT_MATH)
}  // namespace counting
#endif
}  // namespace qm
