// Fast float results of the deterministic 10^x and log10: the same bits as the exact routines.
//
// Contract: pure functions, any thread, no allocation, no errno; only IEEE +, -, *, / and
// integer and bit operations, so every target gives the same bits. Each returns exactly what the
// composite named beside it returns, for every argument (NaN, infinities, zeros and subnormals
// included). The fast path is a plain double estimate, with a proven error radius, of the double
// that the composite rounds to float (exactPow10(x), or 20.0 * exactLog10(m) estimated in one
// piece); the bracket [estimate - radius, estimate + radius] holds that double, and both ends go
// through the float rounding. When both ends give the same float, that float is the answer;
// otherwise (about one call in ten million) the exact routine decides.
#pragma once

#include <cstdint>

#include "dsp/exact_math.h"

namespace qm {
#if defined(QM_DSP_COUNT_MATH)
inline namespace counting {
/// Calls of the fast functions and how many of them fell back to the exact routine; only in
/// the instrumented copy, one thread at a time. A fallback is also counted in MathCounts as an
/// exact call.
struct FastMathCounts {
    uint64_t fastPow10Calls;  // pow10ToFloat
    uint64_t fastLog10Calls;  // dbOfMagnitude, reductionDbOfGain and gainDownTo
    uint64_t pow10Fallbacks;
    uint64_t log10Fallbacks;
};
extern FastMathCounts fastMathCounts;
#define QM_COUNT_FAST_MATH(field) (++::qm::fastMathCounts.field)
#else
#define QM_COUNT_FAST_MATH(field) ((void)0)
#endif

/// float(exactPow10(x)) for every double x. Thread: any.
float pow10ToFloat(double x);
/// float(20.0 * exactLog10(double(m))) for every float m: a magnitude in dB. Thread: any.
float dbOfMagnitude(float m);
/// float(-20.0 * exactLog10(double(g))) for every float g: the reduction in dB a gain makes.
/// Thread: any.
float reductionDbOfGain(float g);
/// pow10ToFloat((double(t) - double(dbOfMagnitude(m))) * double(0.05f)) for every finite float
/// m >= 1 and float t in [-30, 0], given scale = exactPow10(double(t) * double(0.05f)): the gain
/// that takes the magnitude m down to t dB. Thread: any.
float gainDownTo(float m, float t, double scale);

namespace fast_math_detail {
// The fast paths alone, for the tests and the exhaustive checker: true with *out set when the
// bracket decides the float, false when only the exact routine can.
bool tryPow10ToFloat(double x, float* out);
bool tryDbOfMagnitude(float m, float* out);
bool tryReductionDbOfGain(float g, float* out);
bool tryGainDownTo(float m, double scale, float* out);
// The estimates the brackets are centred on: 10^x for x in [kPow10FastLow, kPow10FastHigh]
// (relative error below 1.4 * 2^-53), 20 log10(m) for positive finite floats m (below
// 6 * 2^-53).
constexpr double kPow10FastLow = -46.0;
constexpr double kPow10FastHigh = 39.0;
double pow10Estimate(double x);
double dbEstimate(float m);
// The estimate of gainDownTo's 10^x (relative error below 2^-43.49) for finite m >= 1.
double gainEstimate(float m, double scale);
}  // namespace fast_math_detail

#if defined(QM_DSP_COUNT_MATH)
}  // namespace counting
#endif
}  // namespace qm
