// The counting run of math_counts.h; compiled with QM_DSP_COUNT_MATH into the instrumented copy.
#include "bench/math_counts.h"

#include <algorithm>
#include <vector>

#include "dsp/exact_math.h"
#include "dsp/fast_math.h"
#include "dsp/limiter_state.h"

namespace qm::bench {

// Runs the signal once through a fresh limiter without metering, then divides the global call
// counters by the number of steps. The output buffers are overwritten by each block and never
// read.
MathPerStep countMathPerStep(const float* left, const float* right, int32_t frames,
                             int32_t blockFrames, float threshold, float maxOutput,
                             float releaseTime, bool arc) {
    LimiterState s;  // qm::counting::LimiterState
    LimiterFacts facts;
    s.setSampleRate(44100.0f);
    s.setThreshold(threshold);
    s.setMaxOutput(maxOutput);
    s.setReleaseTime(releaseTime);
    s.setArc(arc);
    std::vector<float> outL(static_cast<size_t>(blockFrames));
    std::vector<float> outR(static_cast<size_t>(blockFrames));
    // Cleared after the setters, so that only calls made while processing count.
    mathCounts = {};
    fastMathCounts = {};
    for (int32_t pos = 0; pos < frames; pos += blockFrames) {
        // The last block may be shorter: 1000 frames in blocks of 512 run as 512 and 488.
        const int32_t n = std::min(blockFrames, frames - pos);
        processBlockReplacing(s, facts, left + pos, right + pos, outL.data(), outR.data(), n,
                              nullptr);
    }
    const double steps = 2.0 * double(frames);
    // Filled by position, so the order must match the fields of MathPerStep.
    return {double(mathCounts.log10Calls) / steps,
            double(mathCounts.pow10Calls) / steps,
            double(mathCounts.sqrtCalls) / steps,
            double(fastMathCounts.fastLog10Calls) / steps,
            double(fastMathCounts.fastPow10Calls) / steps,
            double(fastMathCounts.log10Fallbacks + fastMathCounts.pow10Fallbacks) / steps};
}

}  // namespace qm::bench
