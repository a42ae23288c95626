// The record of facts in use: the trigger levels and attack gains of one limiter's formulas,
// looked up in its LimiterFacts (limiter_facts.h) before they are computed, and the windows of
// gains whose trigger levels it brackets. Internal to dsp/; the release runner's. Thread: the
// one running the limiter's blocks.
//
// Every value kept is the exact value of the formula (limiter_formulas.h) for the record's key,
// so any path through these gives the same bits; the record only decides how often a
// transcendental runs. The window rests on the trigger level never rising with the gain inside
// one branch of its formula (qm_trigger_monotone holds it over every gain): for gains of one
// branch from low to high, T(high) <= T(g) <= T(low).
#pragma once

#include <algorithm>
#include <cstdint>

#include "dsp/limiter_facts.h"
#include "dsp/limiter_formulas.h"
#include "dsp/limiter_state.h"

namespace qm {
#if defined(QM_DSP_COUNT_MATH)
inline namespace counting {
#endif
namespace fastpath {

using namespace limiter_bits;

// Widest window, relative to its gain: the wider it is, the more samples fall between its
// trigger levels and need the exact one.
constexpr float kMaxWidth = 0x1p-3f;
// The window also spans this many release steps, so that fast releases move it rarely.
constexpr float kWindowSteps = 512.0f;

/// Makes the record hold facts for the state's threshold fields: kept if its key holds them,
/// else cleared and started under them, with its branch ends and product bounds.
void prepareFacts(LimiterFacts& f, const LimiterState& s);

/// bitsOf(formulas::triggerAt(s, g).level), through the memo; the value is also kept by its
/// gain's bucket of known levels.
inline uint32_t levelBitsAt(LimiterFacts& f, const LimiterState& s, float g) {
    const uint32_t b = bitsOf(g);
    LimiterFacts::Memo& m = f.levels[LimiterFacts::slot(b)];
    if (m.key != b + 1u) {
        m = {b + 1u, bitsOf(formulas::triggerAt(s, g).level)};
        f.knownIn(b >> LimiterFacts::kBucketShift) = m;
    }
    return m.value;
}

/// formulas::attackGainFrom(s, f.levelScale, m), through the memo.
inline float attackGainAt(LimiterFacts& f, const LimiterState& s, float magnitude) {
    const uint32_t b = bitsOf(magnitude);
    LimiterFacts::Memo& m = f.attackGains[LimiterFacts::slot(b)];
    if (m.key != b + 1u) {
        m = {b + 1u, bitsOf(formulas::attackGainFrom(s, f.levelScale, magnitude))};
    }
    return floatOf(m.value);
}

/// The trigger level's bits for the gain g: a window end's if g is one, else levelBitsAt.
inline uint32_t triggerBitsAt(LimiterFacts& f, const LimiterState& s, float g) {
    if (f.window && bitsOf(g) == bitsOf(f.low) && f.highBits != LimiterFacts::kUnknown) {
        return f.highBits;
    }
    if (f.window && bitsOf(g) == bitsOf(f.high)) {
        return f.lowBits;
    }
    return levelBitsAt(f, s, g);
}

/// A fast release, whose gains sweep a range soon met again: then known levels of nearby
/// gains are worth looking up. Slow ones, with their narrow windows, seldom find one.
inline bool sweeps(const LimiterState& s, float g) {
    return s.releaseStep * kWindowSteps >= g * 0x1p-6f;
}

/// The last gain of the branch that holds the gain bits b (branch ends known).
inline uint32_t branchTopOf(const LimiterFacts& f, uint32_t b) {
    return b <= f.aboveKneeTop ? f.aboveKneeTop : b <= f.kneeTop ? f.kneeTop : kLargestFinite;
}

/// Whether the magnitude bits a reach the trigger level of the gain bits gb (inside the
/// window), from known levels of gains next to it: 1 or 0, or -1 if they do not tell.
inline int32_t decideFromKnown(LimiterFacts& f, uint32_t gb, uint32_t a) {
    const uint32_t base = gb >> LimiterFacts::kBucketShift;
    for (uint32_t i = 0; i < 2; ++i) {
        const LimiterFacts::Memo& m = f.knownIn(base + i);
        const uint32_t b = m.key - 1u;
        if (m.key != 0 && b >= gb && b <= f.branchTop && a < m.value) {
            return 0;  // below the level of a higher gain of the branch
        }
    }
    for (uint32_t i = 0; i < 2; ++i) {
        const LimiterFacts::Memo& m = f.knownIn(base - i);
        const uint32_t b = m.key - 1u;
        if (m.key != 0 && b <= gb && b >= bitsOf(f.first) && a >= m.value) {
            return 1;  // at or above the level of a lower gain of the branch
        }
    }
    return -1;
}

/// A window that holds the gain g (the current gain, after its release step).
void moveWindowTo(LimiterFacts& f, const LimiterState& s, float g);

}  // namespace fastpath
#if defined(QM_DSP_COUNT_MATH)
}  // namespace counting
#endif
}  // namespace qm
