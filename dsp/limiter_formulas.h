// The limiter's formulas as the shipped code evaluates them: the trigger level of a gain, the
// static curve's gain for a magnitude (also in the one-step form the release runner uses), the
// attack itself, and the last gains of the trigger level's branches.
//
// Internal to dsp/ and to the checkers in tests/dsp/exhaustive, which hold these very functions
// against the plain ones of tests/dsp/reference_limiter.h over every float input (see
// dsp/PROOFS.md). Pure functions of a LimiterState's threshold fields (the attack also changes
// the state it is given); any thread, no allocation.
#pragma once

#include <algorithm>
#include <cstdint>

#include "dsp/exact_math.h"
#include "dsp/fast_math.h"
#include "dsp/float_bits.h"
#include "dsp/limiter_state.h"

namespace qm {
#if defined(QM_DSP_COUNT_MATH)
inline namespace counting {
#endif
namespace formulas {

using namespace limiter_bits;

// T threshold dB, K knee start dB, k knee coefficient, L input level dB, d = L - K,
// h target gain, e current reduction dB. Each is a float computed in double.

// The branches of the trigger-level formula, by the reduction e of the gain: none (e <= 0),
// in the knee, above the knee. e never rises with the gain, so each branch is one interval of
// gains, and inside one the trigger level never rises with the gain either (both held by
// qm_trigger_monotone). Across the junction of the knee and the part above it the formula is
// not monotone.
enum Branch : int32_t { kNoReduction, kInKnee, kAboveKnee };

struct TriggerAt {
    float level;
    int32_t branch;
};

inline Branch branchOf(const LimiterState& s, float e) {
    if (e <= 0.0f) {
        return kNoReduction;
    }
    return e < s.kneeDepthDb ? kInKnee : kAboveKnee;
}

/// The routines the formulas call: the fast ones. The checkers pass routines of their own that
/// return the same values and count how often the exact routine decided.
struct FastRoutines {
    float db(float m) const { return dbOfMagnitude(m); }
    float reductionDb(float g) const { return reductionDbOfGain(g); }
    float pow10(double x) const { return pow10ToFloat(x); }
    float gainDown(float m, float t, double scale) const { return gainDownTo(m, t, scale); }
};

/// The trigger level for the gain g: the magnitude from which a sample may attack.
template <class Routines = FastRoutines>
inline TriggerAt triggerAt(const LimiterState& s, float g, const Routines& math = Routines{}) {
    const float e = math.reductionDb(g);
    const Branch branch = branchOf(s, e);
    if (branch == kNoReduction) {
        return {s.kneeStartLevel, branch};
    }
    if (branch == kInKnee) {
        const double kneeDb =
            exactSqrt(double(e) / double(s.kneeCoefficient)) + double(s.kneeStartDb);
        return {math.pow10(kneeDb * double(0.05f)), branch};
    }
    return {math.pow10((double(e) + double(s.thresholdDb)) * double(0.05f)), branch};
}

/// The gain the static curve gives a finite magnitude: the gain an attack aims at.
template <class Routines = FastRoutines>
inline float attackGain(const LimiterState& s, float magnitude, const Routines& math = Routines{}) {
    const float L = math.db(magnitude);
    if (bitsOf(magnitude) >= kOne) {
        return math.pow10((double(s.thresholdDb) - double(L)) * double(0.05f));
    }
    if (L < s.kneeStartDb) {
        return 1.0f;
    }
    const float d = float(double(L) - double(s.kneeStartDb));
    return math.pow10(((double(d) * double(s.kneeCoefficient)) * double(d)) * -double(0.05f));
}

/// C = 10^(T * 0.05f), in double: above the knee the trigger level is C / g to within a few
/// float units, and an attack from a magnitude m >= 1 aims at C / m times a tiny correction.
inline double levelScale(const LimiterState& s) {
    return exactPow10(double(s.thresholdDb) * double(0.05f));
}

/// attackGain, from magnitudes of 1 on in one step from scale = levelScale(s) (gainDownTo).
template <class Routines = FastRoutines>
inline float attackGainFrom(const LimiterState& s, double scale, float magnitude,
                            const Routines& math = Routines{}) {
    return bitsOf(magnitude) >= kOne ? math.gainDown(magnitude, s.thresholdDb, scale)
                                     : attackGain(s, magnitude, math);
}

/// The attack test and the attack of the step for a sample x that is not NaN and reached the
/// trigger level, with the gain for a magnitude from gainOf: true if the gain fell, with the
/// state and the unscaled output y set as the step sets them.
template <class GainOf>
bool attackWith(LimiterState& s, float& x, float& y, GainOf gainOf) {
    uint32_t a = bitsOf(x) & kMagnitudeMask;
    if (a == kInfinity) {
        // Limited as the largest finite sample: h stays positive and the output finite,
        // instead of inf * 0 = NaN and a gain of 0.
        a = kLargestFinite;
        x = x < 0.0f ? -floatOf(a) : floatOf(a);
    }
    const float magnitude = floatOf(a);
    const float h = gainOf(magnitude);
    if (!(h < s.gain)) {
        return false;
    }
    s.gain = h;
    s.triggerLevel = magnitude;
    s.releaseStep = 0.0f;
    s.stepsLeft = 0;
    s.releasing = 0;
    y = x * h;
    return true;
}

/// The largest gain (as bits) whose reduction is at least D dB, 0 if none: e falls as the gain
/// rises, so it is found by a short walk from an estimate, or by bisection if that is far off.
inline uint32_t lastGainReducingBy(float D) {
    const auto reaches = [D](uint32_t b) { return reductionDbOfGain(floatOf(b)) >= D; };
    uint32_t b = bitsOf(pow10ToFloat(double(D) * -0.05));
    b = std::min(std::max(b, 1u), kLargestFinite);
    for (int32_t i = 0; i < 4; ++i) {
        if (!reaches(b)) {
            if (b == 1u) {
                break;
            }
            --b;
        } else if (b == kLargestFinite || !reaches(b + 1u)) {
            return b;
        } else {
            ++b;
        }
    }
    uint32_t lo = 0;  // reaches, or no gain at all
    uint32_t hi = kInfinity;
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        (reaches(mid) ? lo : hi) = mid;
    }
    return lo;
}

/// The last gains (as bits) of the branches above the knee and in the knee; the knee's is never
/// below the other's (an empty knee ends where the part above it ends).
struct BranchEnds {
    uint32_t aboveKneeTop;  // the largest gain with a reduction of at least kneeDepthDb
    uint32_t kneeTop;       // the largest gain with a reduction above 0
};

inline BranchEnds branchEnds(const LimiterState& s) {
    const uint32_t aboveKneeTop = lastGainReducingBy(s.kneeDepthDb);
    const float leastPositive = floatOf(1u);
    return {aboveKneeTop, std::max(aboveKneeTop, lastGainReducingBy(leastPositive))};
}

}  // namespace formulas
#if defined(QM_DSP_COUNT_MATH)
}  // namespace counting
#endif
}  // namespace qm
