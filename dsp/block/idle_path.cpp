// The idle path's scalar tail (see idle_path.h).
#include "dsp/block/idle_path.h"

namespace qm {
#if defined(QM_DSP_COUNT_MATH)
inline namespace counting {
#endif
namespace fastpath {

[[gnu::noinline]] int32_t quietTail(float* outL, float* outR, const float* inL, const float* inR,
                                    int32_t i, int32_t frames, float makeup, int32_t bound) {
    while (i < frames) {
        // The last chunk may be shorter than kChunk; with i already at frames the loop never runs
        // and frames comes back.
        const int32_t stop = std::min(frames, i + kChunk);
        int32_t reached = 0;
        for (int32_t j = i; j < stop; ++j) {
            const float xl = inL[j];
            const float xr = inR[j];
            outL[j] = xl * makeup;
            outR[j] = xr * makeup;
            // Joined with | rather than an early exit, so the loop's length never depends on the
            // samples.
            reached |= int32_t(magnitudeBits(xl) >= bound) | int32_t(magnitudeBits(xr) >= bound);
        }
        if (reached != 0) {
            // Outputs from i to stop are already overwritten here, so the caller must write those
            // frames again.
            return i;
        }
        i = stop;
    }
    return frames;
}

}  // namespace fastpath
#if defined(QM_DSP_COUNT_MATH)
}  // namespace counting
#endif
}  // namespace qm
