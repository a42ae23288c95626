// What the block functions' paths share: magnitude patterns of samples and their maxima, meter
// values, storing or adding an output, and the chunk length. Internal to dsp/; any thread.
#pragma once

#include <algorithm>
#include <cstdint>

#include "dsp/float_bits.h"
#include "dsp/limiter_state.h"

namespace qm {
#if defined(QM_DSP_COUNT_MATH)
inline namespace counting {
#endif
namespace fastpath {

using namespace limiter_bits;

// Frames per chunk: the idle path tests and scales this many frames at a time, and the block
// loop tries its fast paths again at each chunk's start.
constexpr int32_t kChunk = 64;

// Magnitude patterns are below 2^31, so signed maxima work and vectorize with plain SSE2.
inline int32_t magnitudeBits(float f) {
    return int32_t(bitsOf(f) & kMagnitudeMask);
}
inline int32_t maxBits(int32_t a, int32_t b) {
    return a > b ? a : b;
}

// Largest magnitude pattern of n samples; NaN patterns lie above infinity.
inline int32_t peakBits(const float* p, int32_t n) {
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i) {
        m = maxBits(m, magnitudeBits(p[i]));
    }
    return m;
}

// A magnitude pattern as a meter shows it: NaN and infinity as the largest finite float.
inline float meterValue(uint32_t peak) {
    return floatOf(std::min(peak, kLargestFinite));
}

// Stores y, or adds it to what the buffer holds.
template <bool kAccumulate>
inline void store(float* out, int32_t i, float y) {
    out[i] = kAccumulate ? out[i] + y : y;
}

}  // namespace fastpath
#if defined(QM_DSP_COUNT_MATH)
}  // namespace counting
#endif
}  // namespace qm
