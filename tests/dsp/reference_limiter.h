// Slow reference of the limiter step for the tests: numeric comparisons, every intermediate
// formed in double and rounded to float by hand, exactly in the documented order. It works on
// a LimiterState's fields (the setters are the real ones) so states can be compared whole.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "dsp/exact_math.h"
#include "dsp/float_bits.h"
#include "dsp/limiter_state.h"

namespace qm::test {

using ::qm::bitsOf;

inline bool sameBits(const LimiterState& a, const LimiterState& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Target gain h(a) of the static curve for a magnitude a >= 0 that is not NaN.
inline float referenceTargetGain(const LimiterState& s, float a) {
    const float L = float(20.0 * exactLog10(double(a)));
    if (a >= 1.0f) {
        return float(exactPow10((double(s.thresholdDb) - double(L)) * double(0.05f)));
    }
    if (L < s.kneeStartDb) {
        return 1.0f;
    }
    const float d = float(double(L) - double(s.kneeStartDb));
    return float(
        exactPow10(((double(d) * double(s.kneeCoefficient)) * double(d)) * (-double(0.05f))));
}

// Trigger level: the inverse of the static curve at the gain g.
inline float referenceTriggerLevel(const LimiterState& s, float g) {
    const float e = float(-20.0 * exactLog10(double(g)));
    if (e <= 0.0f) {
        return s.kneeStartLevel;
    }
    if (e < s.kneeDepthDb) {
        return float(
            exactPow10((std::sqrt(double(e) / double(s.kneeCoefficient)) + double(s.kneeStartDb)) *
                       double(0.05f)));
    }
    return float(exactPow10((double(e) + double(s.thresholdDb)) * double(0.05f)));
}

inline int32_t referenceSteps(double frames) {
    if (!(frames >= 1.0)) {
        return 0;
    }
    if (frames >= double(kMaxReleaseSteps / 2)) {
        return kMaxReleaseSteps;
    }
    return 2 * int32_t(std::trunc(frames));
}

inline float referenceStep(LimiterState& s, float x) {
    float a = std::fabs(x);
    if (s.triggerLevel < s.kneeStartLevel) {
        s.triggerLevel = s.kneeStartLevel;
    }
    float y = float(double(x) * double(s.gain));
    s.gain = float(double(s.gain) + double(s.releaseStep));
    if (s.releasing == 1 && a > s.kneeStartLevel) {
        s.triggerLevel = referenceTriggerLevel(s, s.gain);
    }
    if (a >= s.triggerLevel) {
        float xs = x;
        if (std::isinf(a)) {  // limited as the largest finite sample
            a = FLT_MAX;
            xs = std::copysign(FLT_MAX, x);
        }
        const float h = referenceTargetGain(s, a);
        if (h < s.gain) {
            s.gain = h;
            s.triggerLevel = a;
            s.releaseStep = 0.0f;
            s.stepsLeft = 0;
            s.releasing = 0;
            y = float(double(xs) * double(h));
        }
    }
    const int32_t c = s.stepsLeft;
    if (c >= 0) {
        s.stepsLeft = c - 1;  // while idle it stays where it is
    }
    if (c == 0) {
        if (s.releasing == 1) {
            s.releaseStep = 0.0f;
            s.gain = 1.0f;
            s.stepsLeft = -1;
            s.triggerLevel = s.kneeStartLevel;
            s.releasing = 0;
        } else {
            s.releasing = 1;
            int32_t n = s.releaseSteps;
            if (s.arcEnabled == 1) {
                s.arcReleaseSteps = referenceSteps(1500.0 * double(s.samplesPerMs));
                if (s.arcReleaseSteps <= 0) {
                    s.arcReleaseSteps = referenceSteps(10.0 * double(s.samplesPerMs));
                }
                if (s.arcReleaseSteps < 1) {
                    s.arcReleaseSteps = 1;
                }
                n = s.arcReleaseSteps;
            }
            if (n < 1) {
                n = 1;
            }
            s.stepsLeft = n;
            s.releaseStep = float((1.0 - double(s.gain)) / double(n));
        }
    }
    return float(double(y) * double(s.makeupGain));
}

// The effect's construction sequence at a sample rate, with the default program.
inline LimiterState makeDefaultLimiter(float rate = 44100.0f) {
    LimiterState s;
    s.setSampleRate(rate);
    s.setThreshold(0.0f);
    s.setThreshold(0.0f);
    s.setMaxOutput(0.0f);
    s.setReleaseTime(0.01f);
    s.setArc(true);
    s.reset();
    return s;
}

inline LimiterState makeLimiter(float threshold, float maxOutput, float releaseTime, bool arc,
                                float rate = 44100.0f) {
    LimiterState s;
    s.setSampleRate(rate);
    s.setThreshold(threshold);
    s.setMaxOutput(maxOutput);
    s.setReleaseTime(releaseTime);
    s.setArc(arc);
    return s;
}

// Steps until idle (the neutral release after reset or setThreshold ends).
inline void settle(LimiterState& s) {
    for (int32_t i = 0; i < (1 << 22) && s.releasing != 0; ++i) {
        s.processSample(0.0f);
    }
}

}  // namespace qm::test
