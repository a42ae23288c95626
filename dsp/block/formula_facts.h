// The record of facts in use: the trigger levels and attack gains of one limiter's formulas,
// looked up in its LimiterFacts (limiter_facts.h) before they are computed, and the bounds of
// the trigger level in the knee that known levels give. Internal to dsp/; the release runner's.
// Thread: the one running the limiter's blocks.
//
// Every value kept is the exact value of the formula (limiter_formulas.h) for the record's key,
// so any path through these gives the same bits; the record only decides how often a
// transcendental runs.
//
// Bounds in the knee. There T(g) = fl(10^x), x = (sqrt(e / k) + K) * 0.05f with e the float
// reduction of g, lies within 2^-20 of T*(g) = 10^((sqrt(E(g) / k) + K) / 20), E(g) = -20
// log10 g exactly: e errs by at most 2^-24 e (and 2^-52 more), so sqrt(e / k) by 2^-25 of it,
// at most 2^-25 |K| (e < kneeDepthDb); 0.05f errs by 7.5e-10, which moves x by at most
// 7.5e-10 |K|; with |K| <= 60 that is |x - x*| < 1.4e-7, a factor within 3.3e-7 of 1 on 10^x,
// and the rounding to float adds 6e-8: below 4e-7 < 2^-20 (qm_exhaustive_math holds it over
// every gain of the knee and reports the worst, about 0.25 * 2^-20). T* falls with g at the
// rate D(g) = -d ln T* / d ln g = 1 / (2 sqrt(k E(g))), which rises with g; so for gains
// g <= b with D >= d on [g, b], ln T*(g) - ln T*(b) >= d ln(b / g) >= d (b - g) / b, and
//     T(g) >= T(b) (1 + d (b - g) / b) (1 - 2^-20) / (1 + 2^-20).
// A known level T(b) above a release's gains thus bounds all of theirs from below, the closer
// the tighter, and one below a gain, T(b') >= T(g), from above (the level never rises with the
// gain inside a branch; qm_trigger_monotone). The floor d of D for the gains of a bucket from
// its first gain g0 on comes from -ln g0 <= x (6 + x) / (6 + 4x), x = 1 / g0 - 1 (for x >= 0
// the difference has the derivative 4x^3 / ((6 + 4x)^2 (1 + x)) >= 0 and is 0 at 0).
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

/// Clears the record and starts it under the state's threshold fields, with its branch ends
/// and product bounds.
void startFacts(LimiterFacts& f, const LimiterState& s);

/// Makes the record hold facts for the state's threshold fields: kept if its key holds them,
/// else started afresh under them. Inline: every block that releases asks.
inline void prepareFacts(LimiterFacts& f, const LimiterState& s) {
    const bool same = f.branchEnds && f.key[0] == bitsOf(s.thresholdDb) &&
                      f.key[1] == bitsOf(s.kneeStartDb) && f.key[2] == bitsOf(s.kneeStartLevel) &&
                      f.key[3] == bitsOf(s.kneeCoefficient) && f.key[4] == bitsOf(s.kneeDepthDb);
    if (!same) {
        startFacts(f, s);
    }
}

/// Keeps the exact level (bits) of the gain g (bits) in g's bucket of known levels, with the
/// first term of the bounds it gives, base T (1 - 2^-17), formed in double and rounded to float
/// (up by at most 2^-24 of it); the second, perGain, is set when a bound first needs it, so
/// that no division follows every exact level.
inline void keepKnown(LimiterFacts& f, uint32_t g, uint32_t level) {
    f.knownIn(g >> LimiterFacts::kBucketShift) = {
        g + 1u, level, float(double(floatOf(level)) * (1.0 - 0x1p-17)), 0.0f};
}

/// bitsOf(formulas::triggerAt(s, g).level), through the memo; the value is also kept by its
/// gain's bucket of known levels.
inline uint32_t levelBitsAt(LimiterFacts& f, const LimiterState& s, float g) {
    const uint32_t b = bitsOf(g);
    LimiterFacts::Memo& m = f.levels[LimiterFacts::slot(b)];
    if (m.key != b + 1u) {
        m = {b + 1u, bitsOf(formulas::triggerAt(s, g).level)};
        keepKnown(f, b, m.value);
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

/// Whether the gain bits g lie in the knee branch (branch ends known).
inline bool inKnee(const LimiterFacts& f, uint32_t g) {
    return g > f.aboveKneeTop && g <= f.kneeTop;
}

using KneeBound = LimiterFacts::KneeBound;

/// Sets f.kneeBound to a bound over the knee's gains from low to at least high (patterns, low
/// <= high, both in the knee): from the known level the one it holds starts from, if that lies
/// at or above high and within the three buckets after high's; else from the farthest known
/// level of the knee in high's bucket or the three after it, else from one computed at the end
/// of the bucket after high's. False (and no bound held) if it would not hold down to low.
bool kneeBoundFor(LimiterFacts& f, const LimiterState& s, uint32_t low, uint32_t high);

/// A known level of a gain of the knee at or below g, in g's bucket or the one before it; its
/// bits, or LimiterFacts::kUnknown if none. The level of g is at most that.
inline uint32_t knownLevelAtOrBelow(LimiterFacts& f, uint32_t g) {
    const uint32_t bucket = g >> LimiterFacts::kBucketShift;
    for (uint32_t i = 0; i < 2; ++i) {
        const LimiterFacts::Known& m = f.knownIn(bucket - i);
        const uint32_t b = m.key - 1u;
        if (m.key != 0 && b <= g && b > f.aboveKneeTop &&
            (b >> LimiterFacts::kBucketShift) == bucket - i) {
            return m.value;
        }
    }
    return LimiterFacts::kUnknown;
}

}  // namespace fastpath
#if defined(QM_DSP_COUNT_MATH)
}  // namespace counting
#endif
}  // namespace qm
