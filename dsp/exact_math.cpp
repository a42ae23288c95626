// Deterministic 10^x and log10(x) in double-double arithmetic (see exact_math.h).
#include "dsp/exact_math.h"

#include <limits>
#include "dsp/float_bits.h"

#if defined(__FAST_MATH__) || (defined(__i386__) && !defined(__SSE2_MATH__)) || \
    defined(__FP_FAST_FMA)
#error "dsp needs IEEE double: -msse2 -mfpmath=sse, no -ffast-math, no FMA contraction"
#endif
static_assert(std::numeric_limits<double>::is_iec559, "dsp needs IEEE-754 doubles");

namespace qm {
#if defined(QM_DSP_COUNT_MATH)
inline namespace counting {
MathCounts mathCounts = {};
#endif
namespace {

// A value hi + lo with |lo| at most half an ulp of hi: about 106 significant bits.
struct DoubleDouble {
    double hi;
    double lo;
};

#include "dsp/exact_math_tables.inc"

// Error-free transformations. They rely on round-to-nearest and on no contraction into FMA
// (the build passes -ffp-contract=off), which is what makes them exact and portable.
inline DoubleDouble twoSum(double a, double b) {
    const double s = a + b;
    const double bb = s - a;
    return {s, (a - (s - bb)) + (b - bb)};
}
inline DoubleDouble fastTwoSum(double a, double b) {  // needs |a| >= |b| or a == 0
    const double s = a + b;
    return {s, b - (s - a)};
}
inline DoubleDouble split(double a) {  // |a| < 2^995
    const double c = 134217729.0 * a;  // 2^27 + 1
    const double hi = c - (c - a);
    return {hi, a - hi};
}
inline DoubleDouble twoProduct(double a, double b) {
    const double p = a * b;
    const DoubleDouble as = split(a);
    const DoubleDouble bs = split(b);
    const double err = ((as.hi * bs.hi - p) + as.hi * bs.lo + as.lo * bs.hi) + as.lo * bs.lo;
    return {p, err};
}
inline DoubleDouble add(DoubleDouble a, DoubleDouble b) {
    const DoubleDouble s = twoSum(a.hi, b.hi);
    const DoubleDouble t = twoSum(a.lo, b.lo);
    DoubleDouble r = fastTwoSum(s.hi, s.lo + t.hi);
    return fastTwoSum(r.hi, r.lo + t.lo);
}
inline DoubleDouble add(DoubleDouble a, double b) {
    const DoubleDouble s = twoSum(a.hi, b);
    return fastTwoSum(s.hi, s.lo + a.lo);
}
inline DoubleDouble mul(DoubleDouble a, DoubleDouble b) {
    DoubleDouble p = twoProduct(a.hi, b.hi);
    p.lo += a.hi * b.lo + a.lo * b.hi;
    return fastTwoSum(p.hi, p.lo);
}
inline DoubleDouble mul(DoubleDouble a, double b) {
    DoubleDouble p = twoProduct(a.hi, b);
    p.lo += a.lo * b;
    return fastTwoSum(p.hi, p.lo);
}
inline DoubleDouble div(DoubleDouble a, DoubleDouble b) {
    const double q1 = a.hi / b.hi;
    const DoubleDouble r = add(a, mul(b, -q1));
    const double q2 = r.hi / b.hi;
    const DoubleDouble r2 = add(r, mul(b, -q2));
    const double q3 = r2.hi / b.hi;
    const DoubleDouble q = fastTwoSum(q1, q2);
    return add(q, q3);
}

// 2^n for -1022 <= n <= 1023, exactly.
inline double powerOfTwo(int32_t n) {
    return doubleOf(uint64_t(n + 1023) << 52);
}

// 1/k! as double-double, for the levels of the exp series that need more than a double.
constexpr DoubleDouble kSixth = {0x1.5555555555555p-3, 0x1.5555555555555p-57};
constexpr DoubleDouble kTwentyFourth = {0x1.5555555555555p-5, 0x1.5555555555555p-59};
constexpr DoubleDouble kHundredTwentieth = {0x1.1111111111111p-7, 0x1.1111111111111p-63};
// 1/3 and 1/5 for the atanh series of the logarithm.
constexpr DoubleDouble kThird = {0x1.5555555555555p-2, 0x1.5555555555555p-56};
constexpr DoubleDouble kFifth = {0x1.999999999999ap-3, -0x1.999999999999ap-57};

// exp(t) - 1 for |t| <= 0.0055, with an error below 2^-104.
DoubleDouble expm1Small(DoubleDouble t) {
    // Terms from t^6 on are below 2^-45 and need only a double.
    const double th = t.hi;
    const double tail =
        1.0 / 720 +
        th * (1.0 / 5040 + th * (1.0 / 40320 + th * (1.0 / 362880 + th * (1.0 / 3628800))));
    DoubleDouble p = add(kHundredTwentieth, th * tail);
    p = add(kTwentyFourth, mul(p, t));
    p = add(kSixth, mul(p, t));
    p = add(mul(p, t), 0.5);
    p = add(mul(p, t), 1.0);
    return mul(p, t);
}

// ln(1 + u) for |u| <= 2^-7.9 given exactly as u.hi + u.lo, with a relative error below 2^-103:
// 2 atanh(s) with s = u / (2 + u).
DoubleDouble log1pSmall(DoubleDouble u) {
    const DoubleDouble s = div(u, add(u, 2.0));
    const DoubleDouble z = mul(s, s);
    const double zh = z.hi;  // z <= 2^-17.8: terms from z^3 on need only a double
    const double tail = 1.0 / 7 + zh * (1.0 / 9 + zh * (1.0 / 11 + zh * (1.0 / 13)));
    DoubleDouble p = add(kFifth, zh * tail);
    p = add(kThird, mul(p, z));
    p = add(mul(p, z), 1.0);
    return mul(p, DoubleDouble{2.0 * s.hi, 2.0 * s.lo});
}

// Ziv's rounding test: v = hi + lo carries an error below relativeBound * |hi|. If both ends of
// that interval round to the same double, it is the correctly rounded result.
inline bool roundsSafely(double hi, double lo, double relativeBound, double* out) {
    const double e = (hi < 0.0 ? -hi : hi) * relativeBound;
    const double up = hi + (lo + e);
    const double down = hi + (lo - e);
    if (up != down) {
        return false;
    }
    *out = up;
    return true;
}

// 10^x = 2^y with y = x log2(10) = n + j/64 + r, |r| <= 1/128 (r as a double-double).
struct Pow10Reduction {
    int32_t n;
    int32_t j;
    DoubleDouble r;
};
inline Pow10Reduction reducePow10(double x) {  // |x| <= 400
    const DoubleDouble y = mul(kLog2Of10, x);
    const double kRound = 0x1.8p52;  // adding and subtracting it rounds to an integer
    const double k = (y.hi * 64.0 + kRound) - kRound;
    const auto ki = int32_t(k);
    const int32_t j = ki & 63;
    return {(ki - j) / 64, j, twoSum(y.hi - k / 64.0, y.lo)};  // the subtraction is exact
}

// 2^(j/64 + r) to about 2^-67 (relative): exp(t) - 1 for t = r ln2 as t.hi + a double tail.
DoubleDouble fastExp2(const Pow10Reduction& red) {
    const DoubleDouble tp = twoProduct(red.r.hi, kLn2.hi);
    const double p = tp.hi;
    const double tl = tp.lo + red.r.hi * kLn2.lo + red.r.lo * kLn2.hi;
    // p^2/2 + ... + p^7/7!; the p^8 term is below 2^-75.
    const double poly =
        p * p *
        (0.5 + p * (1.0 / 6 + p * (1.0 / 24 + p * (1.0 / 120 + p * (1.0 / 720 + p / 5040)))));
    const double qlo = tl + (p * tl + poly);
    const DoubleDouble t = kExp2Table[red.j];
    const DoubleDouble tq = twoProduct(t.hi, p);
    const DoubleDouble s = fastTwoSum(t.hi, tq.hi);
    return fastTwoSum(s.hi, s.lo + (tq.lo + (t.lo + (t.hi * qlo + t.lo * p))));
}

DoubleDouble accurateExp2(const Pow10Reduction& red) {
    const DoubleDouble p = expm1Small(mul(red.r, kLn2));
    const DoubleDouble t = kExp2Table[red.j];
    return add(t, mul(t, p));
}

// log(x) = e ln2 - ln(r) + log1p(u) for x = 2^e m, u = m r - 1 exactly (|u| <= 2^-8); near 1,
// e = 0, r = 1 and u = x - 1, so no digits cancel.
struct LogReduction {
    DoubleDouble eLn2;
    DoubleDouble minusLogR;
    DoubleDouble u;
};
inline LogReduction reduceLog(double x) {  // 0 < x < inf
    if (x > 1.0 - 0x1p-8 && x < 1.0 + 0x1p-8) {
        return {{0.0, 0.0}, {0.0, 0.0}, {x - 1.0, 0.0}};  // x - 1 is exact here (Sterbenz)
    }
    uint64_t bits = bitsOf(x);
    int32_t e = 0;
    if ((bits >> 52) == 0) {  // subnormal: scale into the normal range first
        bits = bitsOf(x * 0x1p54);
        e = -54;
    }
    e += int32_t(bits >> 52) - 1023;
    const uint32_t bin = uint32_t(bits >> 45) & 127u;
    const double m = doubleOf((bits & 0x000fffffffffffffull) | 0x3ff0000000000000ull);
    const LogBin& b = kLogTable[bin];
    const DoubleDouble mr = twoProduct(m, b.r);  // within 2^-8 of 1: mr.hi - 1 is exact
    const DoubleDouble eLn2 = twoProduct(double(e), kLn2.hi);
    return {{eLn2.hi, eLn2.lo + double(e) * kLn2.lo}, b.minusLogR, twoSum(mr.hi - 1.0, mr.lo)};
}

// ln(x) to about 2^-75 absolute, 2^-67 relative: u - u^2/2 exactly, then a double tail.
DoubleDouble fastLn(const LogReduction& red) {
    const double uh = red.u.hi;
    const DoubleDouble sq = twoProduct(uh, uh);
    // u^3/3 - u^4/4 + ... - u^10/10; the u^11 term is below 2^-91.
    const double tail =
        uh * sq.hi *
        (1.0 / 3 +
         uh * (-0.25 +
               uh * (0.2 + uh * (-1.0 / 6 +
                                 uh * (1.0 / 7 + uh * (-0.125 + uh * (1.0 / 9 + uh * -0.1)))))));
    const DoubleDouble s1 = twoSum(red.eLn2.hi, red.minusLogR.hi);
    const DoubleDouble s2 = twoSum(s1.hi, uh);
    const DoubleDouble s3 = twoSum(s2.hi, sq.hi * -0.5);
    const double ul = red.u.lo;
    const double lo = ((s1.lo + s2.lo) + s3.lo) +
                      ((red.eLn2.lo + red.minusLogR.lo) + ((ul - ul * uh) + (sq.lo * -0.5 + tail)));
    return fastTwoSum(s3.hi, lo);
}

DoubleDouble accurateLn(const LogReduction& red) {
    return add(add(red.eLn2, red.minusLogR), log1pSmall(red.u));
}

// Error bounds of the fast paths, with a wide margin over the estimates above.
constexpr double kFastExpBound = 0x1p-62;
constexpr double kFastLogBound = 0x1p-61;

}  // namespace

double exactPow10(double x) {
    QM_COUNT_MATH_CALL(pow10Calls);
    if (x != x) {
        return x;
    }
    // Beyond +-400 the result is inf or 0 in any case; clamping keeps every integer small.
    if (x > 400.0) {
        x = 400.0;
    } else if (x < -400.0) {
        x = -400.0;
    }
    const Pow10Reduction red = reducePow10(x);
    const DoubleDouble fast = fastExp2(red);
    double rounded;
    if (!roundsSafely(fast.hi, fast.lo, kFastExpBound, &rounded)) {
        const DoubleDouble v = accurateExp2(red);
        rounded = v.hi + v.lo;  // v is normalized, so this is v.hi
    }
    // Scale in two exact halves so that 2^n itself never overflows or underflows.
    const int32_t n1 = red.n / 2;
    return rounded * powerOfTwo(n1) * powerOfTwo(red.n - n1);
}

double exactLog10(double x) {
    QM_COUNT_MATH_CALL(log10Calls);
    if (x != x) {
        return x;
    }
    if (x <= 0.0) {
        return x == 0.0 ? -std::numeric_limits<double>::infinity()
                        : std::numeric_limits<double>::quiet_NaN();
    }
    if (x == std::numeric_limits<double>::infinity()) {
        return x;
    }
    const LogReduction red = reduceLog(x);
    const DoubleDouble fast = mul(fastLn(red), kLog10OfE);
    double rounded;
    if (roundsSafely(fast.hi, fast.lo, kFastLogBound, &rounded)) {
        return rounded;
    }
    const DoubleDouble v = mul(accurateLn(red), kLog10OfE);
    return v.hi + v.lo;
}

#if defined(QM_DSP_COUNT_MATH)
}  // namespace counting
#endif
}  // namespace qm
