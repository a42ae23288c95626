// Fast float results of exactPow10 and exactLog10 with a proven bracket (see fast_math.h).
#include "dsp/fast_math.h"

#include <cmath>
#include <limits>

#include "dsp/float_bits.h"

#if defined(__FAST_MATH__) || (defined(__i386__) && !defined(__SSE2_MATH__)) || \
    defined(__FP_FAST_FMA)
#error "dsp needs IEEE double: -msse2 -mfpmath=sse, no -ffast-math, no FMA contraction"
#endif

namespace qm {
#if defined(QM_DSP_COUNT_MATH)
inline namespace counting {
FastMathCounts fastMathCounts = {};
#endif
namespace {

#include "dsp/fast_math_tables.inc"

// Bracket radii, relative to the estimate. The estimates are within 6 * 2^-53 (dB) and
// 1.4 * 2^-53 (pow10) of the true value (derivations below), the exact routines within one ulp,
// 2 * 2^-53; the dB composite rounds 20.0 * exactLog10 once more (2^-53), and the bracket ends
// round too (2^-53).
//   dB:    6 + 2 + 1 + 1 = 10 units of 2^-53 < 2^-49.6, radius 2^-48;
//   pow10: 1.4 + 2 + 1 = 4.4 units of 2^-53 < 2^-50.8, radius 2^-50.
constexpr double kDbRadius = 0x1p-48;
constexpr double kPow10Radius = 0x1p-50;

// Positive finite floats are the patterns 1 to 0x7f7fffff.
inline bool positiveFinite(uint32_t bits) {
    return bits - 1u < 0x7f7fffffu;
}

// The exact composites, kept out of the fast functions' code.
#if defined(__GNUC__)
#define QM_NOINLINE __attribute__((noinline))
#define QM_ALWAYS_INLINE __attribute__((always_inline))
#else
#define QM_NOINLINE
#define QM_ALWAYS_INLINE
#endif
QM_NOINLINE float exactPow10ToFloat(double x) {
    QM_COUNT_FAST_MATH(pow10Fallbacks);
    return float(exactPow10(x));
}
QM_NOINLINE float exactDbOfMagnitude(float m) {
    QM_COUNT_FAST_MATH(log10Fallbacks);
    return float(20.0 * exactLog10(double(m)));
}
QM_NOINLINE float exactReductionDbOfGain(float g) {
    QM_COUNT_FAST_MATH(log10Fallbacks);
    return float(-20.0 * exactLog10(double(g)));
}

// 10^x = 2^(k/256) 10^r with k = round(x 256 / log10(2)), |k| < 2^16, and
// r = x - k log10(2)/256, |r| <= log10(2)/512. k * kPow10StepHi is exact (37-bit constant) and
// so is x - k * kPow10StepHi (the two are within a factor of two, or k = 0); r then carries
// 2^-53 |r| + 2^-84. With t = r ln10, |t| <= ln2/512 < 2^-9.5, 10^r = 1 + q, q = expm1(t) to
// degree 4 (the rest is below t^5/120 < 2^-54.4). Relative errors: t's rounding 3 * 2^-53 |t| <
// 2^-60, the q and table-product roundings 4 * 2^-62.5, the last addition 2^-53: below
// 1.4 * 2^-53 in all. The scaling by 2^n is exact, since every result here is a normal double.
QM_ALWAYS_INLINE inline double estimatePow10(double x) {
    // Adding 1.5 * 2^52 rounds to an integer, held in the pattern's low bits as two's
    // complement; subtracting it again gives k as a double.
    const double kRound = 0x1.8p52;
    const double biased = x * kStepsPerUnit + kRound;
    const double k = biased - kRound;
    const auto kBits = uint32_t(bitsOf(biased));
    const uint32_t j = kBits & 255u;
    const uint32_t biasedExponent = (kBits + (1023u << 8)) >> 8;  // floor(k / 256) + 1023
    const double r = (x - k * kPow10StepHi) - k * kPow10StepLo;
    const double t = r * kLn10;
    const double t2 = t * t;
    const double q = t + (t2 * (0.5 + t * (1.0 / 6)) + (t2 * t2) * (1.0 / 24));
    // Scaling the table entry first takes the scaling off the polynomial's path; it is exact
    // (every value here is a normal double) and so commutes with the roundings below.
    const double scale = doubleOf(uint64_t(biasedExponent) << 52);
    const double hi = kExp2Table[j].hi * scale;
    const double lo = kExp2Table[j].lo * scale;
    return hi + (hi * q + lo);
}

// 20 log10(m), the dB value, straight from m = 2^e mm with mm within 2^-9 of a bin centre
// c = 1 + j/256 (the half-bin offset added to the pattern picks the nearest centre and carries
// into e for mm just below 2, so 1 is a centre and values near 1 keep their full relative
// accuracy). u = mm r - 1 is exact (24-bit by 24-bit product, then Sterbenz), |u| <= 2^-9 +
// 2^-24, and 20 log10(m) = e 20 log10(2) - 20 log10(r) + 20 log10(1 + u). The first two sum
// exactly into s.hi + s.lo (44-bit constant; fastTwoSum, since |e 20 log10(2)| > |20 log10(r)|
// unless e = 0); their tails err by less than 2^-96. 20 log10(1 + u) to degree 6 errs by below
// 2^-56.8 relative; 20 u / ln10 by 1.5 * 2^-53 (constant and product), the small rest w by a few
// 2^-53 of |w| < 2^-9 |20 u/ln10|. |20 u / ln10| is at most twice the result (equal to it for
// j = e = 0, where s is 0), and the sums s.hi + 20 u/ln10 and the last one round by 2^-53 each,
// so the error stays below 6 * 2^-53 < 2^-50.4 of the result.
QM_ALWAYS_INLINE inline double estimateDb(float m) {
    const uint64_t bits = bitsOf(double(m));  // every positive float is a normal double
    const uint64_t t = bits + (uint64_t(1) << 43);
    const auto e = int32_t(t >> 52) - 1023;
    const uint32_t j = uint32_t(t >> 44) & 255u;
    const double mm = doubleOf(bits - (uint64_t(int64_t(e)) << 52));
    const LogBin& b = kLogTable[j];
    const double u = mm * b.r - 1.0;
    const double de = double(e);
    const double a = de * kDbOf2Hi;
    const double sHi = a + b.minusDbOfRHi;
    const double sLo = b.minusDbOfRHi - (sHi - a);
    const double tail = sLo + (de * kDbOf2Lo + b.minusDbOfRLo);
    // 20 log10(1 + u) = (u - u^2/2 + u^3/3 - ...) 20 / ln10, the u^2 part in pairs to keep the
    // chain short.
    constexpr double c2 = kDbPerNeper * -0.5;
    constexpr double c3 = kDbPerNeper / 3;
    constexpr double c4 = kDbPerNeper * -0.25;
    constexpr double c5 = kDbPerNeper / 5;
    constexpr double c6 = kDbPerNeper / -6;
    const double u2 = u * u;
    const double w = u2 * (c2 + u * c3) + (u2 * u2) * ((c4 + u * c5) + u2 * c6);
    return (sHi + u * kDbPerNeper) + (w + tail);
}

// The decisions. The result is the float of the estimate itself, which lies inside the
// bracket, so the bracket ends are needed only for the test and stay off the result's path.
QM_ALWAYS_INLINE inline bool decidePow10(double x, float& out) {
    if (!(x >= fast_math_detail::kPow10FastLow && x <= fast_math_detail::kPow10FastHigh)) {
        // Beyond the ends 10^x is far past the float range or below half the smallest
        // subnormal (2^-150 > 10^-46), so the exact result rounds to inf or +0; NaN stays NaN.
        out = x != x ? float(x) : (x > 0.0 ? std::numeric_limits<float>::infinity() : 0.0f);
        return true;
    }
    const double v = estimatePow10(x);
    const double radius = v * kPow10Radius;
    out = float(v);
    return bitsOf(float(v - radius)) == bitsOf(float(v + radius));
}

// float(20.0 * exactLog10(m)), and its estimate v. Rounding is symmetric, so
// float(-20.0 * exactLog10(m)) is its negation, down to the zero's sign.
QM_ALWAYS_INLINE inline bool decideDb(float m, float& out, double& v) {
    if (!positiveFinite(bitsOf(m))) {
        return false;
    }
    v = estimateDb(m);
    const double radius = std::fabs(v) * kDbRadius;
    out = float(v);
    return bitsOf(float(v - radius)) == bitsOf(float(v + radius));
}
QM_ALWAYS_INLINE inline bool decideDb(float m, float& out) {
    double v;
    return decideDb(m, out, v);
}

// The gain h = float(exactPow10(x)), x = (t - L) c rounded twice, c = double(0.05f), for the
// dB value L = float(v_t) of m >= 1, v_t = 20 log10(m): instead of 10^x, its quotient by
// C / m, C = 10^(t c), which is exp(z) with z = ln10 (x - t c) + ln m. With ln m = ln10 v_t / 20
// and x = (t - L) c + e_x, z = ln10 (-(L - v_t) / 20 - L (c - 1/20) + e_x): tiny, as L rounds v_t
// to float (|z| < 7e-6 for m up to the largest float, 770.7 dB), so exp(z) = 1 + z + z^2/2 to
// within 2^-55. The estimate v of v_t stands in for it, and e_x (|e_x| < 2^-52 |x| <= 2^-52 * 40.1)
// is left out. Relative errors, in units of 2^-53: C and the exact 10^x each 2 (the double-double
// routine within half an ulp but for its midpoint cases), the division 1, v's error in z
// ln10 / 20 * 6 |v| < 532, e_x's ln10 * 2 * 40.1 < 186, the polynomial and the last roundings 4:
// below 728 < 2^9.51 in all, so 2^-43.49 < the radius 2^-42.
constexpr double kGainRadius = 0x1p-42;
constexpr double kTwentiethExcess = double(0.05f) - 0.05;  // c - 1/20 to within 2^-80 of it

QM_ALWAYS_INLINE inline double estimateGain(double scale, float m, float L, double v) {
    const double dL = double(L);
    const double z = kLn10 * ((dL - v) * -0.05 - dL * kTwentiethExcess);  // L - v is exact
    return (scale / double(m)) * (1.0 + z * (1.0 + 0.5 * z));
}

QM_ALWAYS_INLINE inline bool decideGainDownTo(float m, double scale, float& out) {
    float L;
    double v;
    if (!decideDb(m, L, v)) {
        return false;
    }
    const double estimate = estimateGain(scale, m, L, v);
    const double radius = estimate * kGainRadius;
    out = float(estimate);
    return bitsOf(float(estimate - radius)) == bitsOf(float(estimate + radius));
}

}  // namespace

namespace fast_math_detail {

double pow10Estimate(double x) {
    return estimatePow10(x);
}

double dbEstimate(float m) {
    return estimateDb(m);
}

bool tryPow10ToFloat(double x, float* out) {
    return decidePow10(x, *out);
}

bool tryDbOfMagnitude(float m, float* out) {
    return decideDb(m, *out);
}

double gainEstimate(float m, double scale) {
    return estimateGain(scale, m, float(20.0 * exactLog10(double(m))), estimateDb(m));
}

bool tryGainDownTo(float m, double scale, float* out) {
    return decideGainDownTo(m, scale, *out);
}

bool tryReductionDbOfGain(float g, float* out) {
    float db;
    if (!decideDb(g, db)) {
        return false;
    }
    *out = -db;
    return true;
}

}  // namespace fast_math_detail

float pow10ToFloat(double x) {
    QM_COUNT_FAST_MATH(fastPow10Calls);
    float r;
    return decidePow10(x, r) ? r : exactPow10ToFloat(x);
}

float dbOfMagnitude(float m) {
    QM_COUNT_FAST_MATH(fastLog10Calls);
    float r;
    return decideDb(m, r) ? r : exactDbOfMagnitude(m);
}

float gainDownTo(float m, float t, double scale) {
    QM_COUNT_FAST_MATH(fastLog10Calls);  // its 10^x is a division
    float r;
    return decideGainDownTo(m, scale, r)
               ? r
               : pow10ToFloat((double(t) - double(dbOfMagnitude(m))) * double(0.05f));
}

float reductionDbOfGain(float g) {
    QM_COUNT_FAST_MATH(fastLog10Calls);
    float r;
    return decideDb(g, r) ? -r : exactReductionDbOfGain(g);
}

#if defined(QM_DSP_COUNT_MATH)
}  // namespace counting
#endif
}  // namespace qm
