// The block functions, processBlockReplacing and processBlockAccumulating (limiter_state.h):
// the buffer layouts a block may have, its meters, and the loop that hands each chunk of frames
// to the idle path (idle_path.h), to a vector run of release steps or to single steps
// (release_runner.h). Thread: audio. Allocates nothing.
//
//   buffer layouts        overlaps, sameOrDisjoint
//   meters                meterPeaks
//   the block loop        runBlock
//   quiet blocks          quietBlock, quietRest
//   the entry             processBlock, processBlockReplacing, processBlockAccumulating
#include <algorithm>
#include <cstring>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/block/block_support.h"
#include "dsp/block/idle_path.h"
#include "dsp/block/release_runner.h"
#include "dsp/limiter_state.h"

namespace qm {
#if defined(QM_DSP_COUNT_MATH)
inline namespace counting {
#endif
using namespace limiter_bits;
using namespace fastpath;

namespace {

// Buffer layouts ------------------------------------------------------------------------------

// Whether two buffers of `frames` floats share memory; frames > 0.
bool overlaps(const float* a, const float* b, int32_t frames) {
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    const uintptr_t bytes = uintptr_t(frames) * sizeof(float);
    // x - y lies in (-bytes, bytes), counted modulo the address space.
    return x - y + (bytes - 1) < 2 * bytes - 1;
}

// Whether two buffers are one and the same or share no memory: then a write at frame i meets
// only reads of frame i, and no other.
bool sameOrDisjoint(const float* a, const float* b, int32_t frames) {
    return a == b || !overlaps(a, b, frames);
}

// Meters --------------------------------------------------------------------------------------

// The meter values of two channels' n samples: their largest magnitudes, where a NaN or an
// infinity counts as the largest finite float.
void meterPeaks(const float* left, const float* right, int32_t n, float* peaks) {
    int32_t i = 0;
    float peakL = 0.0f;
    float peakR = 0.0f;
#if defined(__SSE2__)
    // min(m, largest) gives largest for a NaN (its second operand), so the maxima see no NaN.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(int32_t(kMagnitudeMask)));
    const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
    const auto meter = [&](const float* p) {
        return _mm_min_ps(_mm_and_ps(_mm_loadu_ps(p), magnitude), largest);
    };
    __m128 l0 = _mm_setzero_ps(), l1 = l0, r0 = l0, r1 = l0;
    for (; i + 8 <= n; i += 8) {
        l0 = _mm_max_ps(l0, meter(left + i));
        l1 = _mm_max_ps(l1, meter(left + i + 4));
        r0 = _mm_max_ps(r0, meter(right + i));
        r1 = _mm_max_ps(r1, meter(right + i + 4));
    }
    alignas(16) float lanes[2][4];
    _mm_store_ps(lanes[0], _mm_max_ps(l0, l1));
    _mm_store_ps(lanes[1], _mm_max_ps(r0, r1));
    for (int32_t lane = 0; lane < 4; ++lane) {
        peakL = std::max(peakL, lanes[0][lane]);
        peakR = std::max(peakR, lanes[1][lane]);
    }
#endif
    for (; i < n; ++i) {
        peakL = std::max(peakL, meterValue(bitsOf(left[i]) & kMagnitudeMask));
        peakR = std::max(peakR, meterValue(bitsOf(right[i]) & kMagnitudeMask));
    }
    peaks[0] = peakL;
    peaks[1] = peakR;
}

// The block loop ------------------------------------------------------------------------------

// The block from frame i on; frames before i were an idle quiet stretch, which changed nothing.
template <bool kAccumulate, bool kMeter>
void runBlock(LimiterState& state, LimiterFacts& facts, const float* inL, const float* inR,
              float* outL, float* outR, int32_t frames, BlockMeters* meters, int32_t i) {
    const bool disjoint = !overlaps(outL, outR, frames) && !overlaps(inL, outL, frames) &&
                          !overlaps(inL, outR, frames) && !overlaps(inR, outL, frames) &&
                          !overlaps(inR, outR, frames);
    // Chunks equal the frame loop when buffers are disjoint or coincide exactly (in place,
    // swapped, shared): a write at frame i then only meets reads of frame i, made before it.
    // Buffers that overlap at an offset go step by step.
    const bool chunksAllowed =
        disjoint || (sameOrDisjoint(outL, outR, frames) && sameOrDisjoint(inL, outL, frames) &&
                     sameOrDisjoint(inL, outR, frames) && sameOrDisjoint(inR, outL, frames) &&
                     sameOrDisjoint(inR, outR, frames));
    // Meters: the input peaks before anything is written (the inputs may be the outputs, and
    // with chunks no frame's write meets a later frame's read), the output peaks read back
    // afterwards; the block itself follows only the lowest gain. Buffers that overlap at an
    // offset go frame by frame, the input peaks taken as the frames read them.
    float stepPeaks[2] = {0.0f, 0.0f};
    if (kMeter && chunksAllowed) {
        meterPeaks(inL, inR, frames, meters->inputPeak);
    }
    LimiterState s = state;
    ReleaseRunner release(s, facts);
    uint32_t lowest = kOne;
    while (i < frames) {
        const int32_t end = std::min(frames, i + kChunk);
        if (chunksAllowed && end - i == kChunk && idleAndSettled(s)) {
            const float makeup = s.makeupGain;
            bool quiet;
            if (!kAccumulate && disjoint) {
                quiet = quietStretch(outL + i, outR + i, inL + i, inR + i, kChunk, makeup,
                                     s.triggerLevel) == kChunk;
            } else {
                // Local copies keep in-place and overlapping buffers safe.
                float chunkL[kChunk];
                float chunkR[kChunk];
                std::memcpy(chunkL, inL + i, sizeof chunkL);
                std::memcpy(chunkR, inR + i, sizeof chunkR);
                const auto trigger = int32_t(bitsOf(s.triggerLevel));
                quiet = peakBits(chunkL, kChunk) < trigger && peakBits(chunkR, kChunk) < trigger;
                if (quiet) {
                    scaleChunk<kAccumulate>(outL + i, chunkL, makeup);
                    scaleChunk<kAccumulate>(outR + i, chunkR, makeup);
                }
            }
            if (quiet) {
                i = end;
                continue;
            }
        }
        if (chunksAllowed && s.releasing != 0) {
            // Runs go on past the chunk's end: only the idle path works a chunk at a time.
            i += release.run<kAccumulate, kMeter>(inL + i, inR + i, outL + i, outR + i, frames - i,
                                                  &lowest);
            continue;
        }
        // One frame step by step (an idle state, or buffers that overlap at an offset), then
        // the fast paths are tried again.
        for (const int32_t stop = std::min(end, i + 1); i < stop; ++i) {
            const float xl = inL[i];
            const float xr = inR[i];
            const float yl = s.releasing != 0 ? release.step(xl) : s.processSample(xl);
            const float yr = s.releasing != 0 ? release.step(xr) : s.processSample(xr);
            store<kAccumulate>(outL, i, yl);
            store<kAccumulate>(outR, i, yr);
            if (kMeter) {
                lowest = std::min(lowest, bitsOf(s.gain));
                if (!chunksAllowed) {
                    stepPeaks[0] = std::max(stepPeaks[0], meterValue(bitsOf(xl) & kMagnitudeMask));
                    stepPeaks[1] = std::max(stepPeaks[1], meterValue(bitsOf(xr) & kMagnitudeMask));
                }
            }
        }
    }
    release.settle();
    // Field by field, the ones a block changes: a wide copy would read the fields just stored.
    state.gain = s.gain;
    state.releaseStep = s.releaseStep;
    state.triggerLevel = s.triggerLevel;
    state.arcReleaseSteps = s.arcReleaseSteps;
    state.stepsLeft = s.stepsLeft;
    state.releasing = s.releasing;
    if (kMeter) {
        if (!chunksAllowed) {
            meters->inputPeak[0] = stepPeaks[0];
            meters->inputPeak[1] = stepPeaks[1];
        }
        meterPeaks(outL, outR, frames, meters->outputPeak);
        meters->lowestGain = meterValue(lowest);
    }
}

// Quiet blocks --------------------------------------------------------------------------------

// An idle block, replacing, metering off, no buffer shares memory: quiet stretches leave the
// state as it is, so there is no copy of it and no release set-up unless a chunk is not quiet.
// Inline in the block entry, which then needs no frame of its own on the quiet path.
// What quietVectors leaves of such a block: a tail without vectors, or a chunk that reached the
// trigger level (quietTail finds it again) and all after it.
[[gnu::noinline]] void quietRest(LimiterState& s, LimiterFacts& facts, const float* inL,
                                 const float* inR, float* outL, float* outR, int32_t frames,
                                 int32_t i) {
    i = quietTail(outL, outR, inL, inR, i, frames, s.makeupGain, int32_t(bitsOf(s.triggerLevel)));
    if (i < frames) {
        runBlock<false, false>(s, facts, inL, inR, outL, outR, frames, nullptr, i);
    }
}

inline void quietBlock(LimiterState& s, LimiterFacts& facts, const float* inL, const float* inR,
                       float* outL, float* outR, int32_t frames) {
    const int32_t i = quietVectors(outL, outR, inL, inR, frames, s.makeupGain, s.triggerLevel);
    if (i < frames) {
        quietRest(s, facts, inL, inR, outL, outR, frames, i);
    }
}

// The entry -----------------------------------------------------------------------------------

template <bool kAccumulate>
void processBlock(LimiterState& s, LimiterFacts& facts, const float* inL, const float* inR,
                  float* outL, float* outR, int32_t frames, BlockMeters* meters) {
    if (frames <= 0 || !inL || !inR || !outL || !outR) {
        if (meters) {
            *meters = BlockMeters{{0.0f, 0.0f}, {0.0f, 0.0f}, 1.0f};
        }
        return;
    }
    if (meters) {
        runBlock<kAccumulate, true>(s, facts, inL, inR, outL, outR, frames, meters, 0);
        return;
    }
    if (!kAccumulate && idleAndSettled(s)) {
        const bool shared =
            int32_t(overlaps(outL, outR, frames)) | int32_t(overlaps(inL, outL, frames)) |
            int32_t(overlaps(inL, outR, frames)) | int32_t(overlaps(inR, outL, frames)) |
            int32_t(overlaps(inR, outR, frames));
        if (!shared) {
            quietBlock(s, facts, inL, inR, outL, outR, frames);
            return;
        }
    }
    runBlock<kAccumulate, false>(s, facts, inL, inR, outL, outR, frames, nullptr, 0);
}

}  // namespace

void processBlockReplacing(LimiterState& s, LimiterFacts& facts, const float* inL, const float* inR,
                           float* outL, float* outR, int32_t frames, BlockMeters* meters) {
    processBlock<false>(s, facts, inL, inR, outL, outR, frames, meters);
}

void processBlockAccumulating(LimiterState& s, LimiterFacts& facts, const float* inL,
                              const float* inR, float* outL, float* outR, int32_t frames,
                              BlockMeters* meters) {
    processBlock<true>(s, facts, inL, inR, outL, outR, frames, meters);
}

#if defined(QM_DSP_COUNT_MATH)
}  // namespace counting
#endif
}  // namespace qm
