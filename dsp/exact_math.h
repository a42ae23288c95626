// Deterministic 10^x, log10(x) and sqrt(x) in double precision: the same bits on every target.
//
// Contract: pure functions, any thread, no allocation, no state, no errno. exactPow10 and
// exactLog10 use only IEEE additions, multiplications and divisions (no FMA, no x87, no library
// calls), so a 64-bit Linux build and a 32-bit SSE2 Windows build give identical results, which
// the C runtimes' pow and log10 do not promise. They carry about 100 bits inside
// (double-double), so the result is the correctly rounded double except, at most, for inputs
// whose exact result lies within about 2^-100 of a rounding midpoint; the tests hold this against
// a wider reference. exactSqrt is the IEEE square root, correctly rounded on every target.
//
// Special values: exactPow10(NaN) = NaN; it overflows to +inf above about 308.25 and underflows
// to 0 below about -323.3 (subnormal results are deterministic but may be one unit off).
// exactLog10(NaN or x < 0) = NaN, exactLog10(+-0) = -inf, exactLog10(+inf) = +inf.
// exactLog10(10^k) = k and exactPow10(k) = 10^k exactly wherever 10^k is a double.
#pragma once

#include <cmath>
#include <cstdint>

namespace qm {
#if defined(QM_DSP_COUNT_MATH)
// The benchmark's instrumented copy lives in its own namespace, so both copies link together.
inline namespace counting {
/// Calls made since the counts were last cleared; only in the instrumented copy, which one
/// thread at a time runs (a plain global: nothing in dsp/ is thread-local).
struct MathCounts {
    uint64_t pow10Calls;
    uint64_t log10Calls;
    uint64_t sqrtCalls;
};
extern MathCounts mathCounts;
#define QM_COUNT_MATH_CALL(field) (++::qm::mathCounts.field)
#else
#define QM_COUNT_MATH_CALL(field) ((void)0)
#endif

/// 10^x. Thread: any.
double exactPow10(double x);
/// log10(x). Thread: any.
double exactLog10(double x);
/// sqrt(x). Thread: any.
inline double exactSqrt(double x) {
    QM_COUNT_MATH_CALL(sqrtCalls);
    return std::sqrt(x);
}

#if defined(QM_DSP_COUNT_MATH)
}  // namespace counting
#endif
}  // namespace qm
