// Calls of log10, pow10 and sqrt (exact and fast) per limiter step for a signal, measured with the
// instrumented copy of dsp/ (built with QM_DSP_COUNT_MATH). Benchmark support; its counters are
// plain globals, so one thread at a time.
#pragma once

#include <cstdint>

namespace qm::bench {

struct MathPerStep {
    double log10;
    double pow10;
    double sqrt;
    double fastLog10;       // dbOfMagnitude and reductionDbOfGain
    double fastPow10;       // pow10ToFloat
    double exactFallbacks;  // fast calls the exact routine decided (also counted above)
};

/// Runs `frames` stereo frames through a limiter set up by the given normalized values at 44100
/// Hz, in blocks of `blockFrames`, and returns the calls per step (two steps per frame).
MathPerStep countMathPerStep(const float* left, const float* right, int32_t frames,
                             int32_t blockFrames, float threshold, float maxOutput,
                             float releaseTime, bool arc);

}  // namespace qm::bench
