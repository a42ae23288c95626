// The idle path: stretches of frames that an idle limiter puts out as x * makeupGain and that
// change nothing, tested and scaled a chunk at a time (SSE2 where the target has it). Internal
// to dsp/; called by the block entry (dsp/block/block_entry.cpp). Thread: audio.
//
// An idle state has gain exactly 1, no release and its trigger level in place (idleAndSettled).
// A sample below the trigger level then changes nothing, and the step puts it out as
// (x * 1) * makeupGain = x * makeupGain. So a chunk whose every input lies below the trigger
// level is that product, frame for frame; the first chunk that reaches the level goes step by
// step, from the intact input.
#pragma once

#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/block/block_support.h"
#include "dsp/limiter_state.h"

namespace qm {
#if defined(QM_DSP_COUNT_MATH)
inline namespace counting {
#endif
namespace fastpath {

// Idle (gain exactly 1) with the trigger level in place.
inline bool idleAndSettled(const LimiterState& s) {
    return s.releasing == 0 && s.stepsLeft < 0 && bitsOf(s.releaseStep) == 0 &&
           bitsOf(s.gain) == kOne && bitsOf(s.triggerLevel) >= bitsOf(s.kneeStartLevel);
}

// quietStretch's frames from i on without vectors, a chunk at a time: the frames before the
// first chunk with a magnitude pattern at or above bound (all if none). Out of line, so that the
// vector loop keeps its registers.
int32_t quietTail(float* outL, float* outR, const float* inL, const float* inR, int32_t i,
                  int32_t frames, float makeup, int32_t bound);

// Speculative quiet stretches of both channels straight from the input (replacing, no meters,
// no buffer overlaps) for an idle state: writes y = x * makeup and tests every input magnitude
// pattern against the trigger level's (NaN and infinity lie above it), kChunk frames at a time.
// Returns the frames before the first chunk that reaches the trigger level, or the frames done
// in vectors (at most all); the caller goes on from there, a chunk that reached the level
// step by step from the intact input.
[[gnu::always_inline]] inline int32_t quietVectors(float* outL, float* outR, const float* inL,
                                                   const float* inR, int32_t frames, float makeup,
                                                   float trigger) {
    const auto bound = int32_t(bitsOf(trigger));
    int32_t i = 0;
#if defined(__SSE2__)
    // The outputs are tested instead of the inputs, which saves a register copy per vector.
    // Rounding is monotone, so in any rounding mode |x| >= trigger gives |y| >= fl(trigger *
    // |makeup|) - 1 unit, called level: every |y| below level proves every |x| below the
    // trigger. Plain SSE2 has no 32-bit integer maximum, but a 16-bit one: the maximum of the
    // |y| patterns' upper halves decides unless it equals level's, when a second pass compares
    // the inputs.
    const float scaled = trigger * floatOf(bitsOf(makeup) & kMagnitudeMask);
    if (scaled > 0.0f) {
        const __m128 mk = _mm_set1_ps(makeup);
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(int32_t(kMagnitudeMask)));
        const __m128i level = _mm_set1_epi32(int32_t((bitsOf(scaled) - 1u) >> 16));
        const int32_t whole = frames & ~7;
        while (i < whole) {
            const int32_t stop = std::min(whole, i + kChunk);
            __m128i most = _mm_setzero_si128();
            // Eight frames a group, vectors of four samples: y = x * makeup, stored, and the
            // 16-bit maximum of the magnitude patterns of y.
            for (int32_t j = i; j < stop; j += 8) {
                const __m128 l0 = _mm_mul_ps(_mm_loadu_ps(inL + j), mk);
                const __m128 l1 = _mm_mul_ps(_mm_loadu_ps(inL + j + 4), mk);
                const __m128 r0 = _mm_mul_ps(_mm_loadu_ps(inR + j), mk);
                const __m128 r1 = _mm_mul_ps(_mm_loadu_ps(inR + j + 4), mk);
                _mm_storeu_ps(outL + j, l0);
                _mm_storeu_ps(outL + j + 4, l1);
                _mm_storeu_ps(outR + j, r0);
                _mm_storeu_ps(outR + j + 4, r1);
                const __m128i left = _mm_max_epi16(_mm_castps_si128(_mm_and_ps(l0, magnitude)),
                                                   _mm_castps_si128(_mm_and_ps(l1, magnitude)));
                const __m128i right = _mm_max_epi16(_mm_castps_si128(_mm_and_ps(r0, magnitude)),
                                                    _mm_castps_si128(_mm_and_ps(r1, magnitude)));
                most = _mm_max_epi16(most, _mm_max_epi16(left, right));
            }
            // The upper halves, below 2^15, as 32-bit lanes: signed comparisons hold. All below
            // level is the common case, one test.
            const __m128i upper = _mm_srli_epi32(most, 16);
            if (_mm_movemask_epi8(_mm_cmplt_epi32(upper, level)) == 0xffff) {
                i = stop;
                continue;
            }
            if (_mm_movemask_epi8(_mm_cmpgt_epi32(upper, level)) != 0) {
                return i;
            }
            // A half equal to level's: the inputs decide.
            int32_t reached = 0;
            for (int32_t k = i; k < stop; ++k) {
                reached |= int32_t(magnitudeBits(inL[k]) >= bound) |
                           int32_t(magnitudeBits(inR[k]) >= bound);
            }
            if (reached != 0) {
                return i;
            }
            i = stop;
        }
    }
#endif
    return i;
}

// quietVectors, then the frames it leaves without vectors: the frames before the first chunk
// that reaches the trigger level (all if none).
inline int32_t quietStretch(float* outL, float* outR, const float* inL, const float* inR,
                            int32_t frames, float makeup, float trigger) {
    const int32_t i = quietVectors(outL, outR, inL, inR, frames, makeup, trigger);
    return i == frames
               ? frames
               : quietTail(outL, outR, inL, inR, i, frames, makeup, int32_t(bitsOf(trigger)));
}

// A quiet chunk from a local copy of the input (accumulating, or buffers that overlap).
template <bool kAccumulate>
inline void scaleChunk(float* out, const float* x, float makeup) {
    for (int32_t j = 0; j < kChunk; ++j) {
        store<kAccumulate>(out, j, x[j] * makeup);
    }
}

}  // namespace fastpath
#if defined(QM_DSP_COUNT_MATH)
}  // namespace counting
#endif
}  // namespace qm
