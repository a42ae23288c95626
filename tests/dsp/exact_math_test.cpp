// Tests of the deterministic pow10/log10: correct rounding against a wider reference, agreement
// with the C library, exact powers of ten and the special values.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "dsp/exact_math.h"
#include "dsp/float_bits.h"

namespace {

using qm::bitsOf;
using qm::exactLog10;
using qm::exactPow10;

// Distance in units in the last place between two finite doubles of the same sign.
uint64_t ulpDistance(double a, double b) {
    const uint64_t x = bitsOf(a);
    const uint64_t y = bitsOf(b);
    return x > y ? x - y : y - x;
}

// The correctly rounded double of a long double reference value that is accurate to a few
// units of its own last place, if the reference decides it: it must lie well clear of the
// midpoint between two doubles. Returns false when it is too close to tell.
bool decidedRounding(long double ref, double* out) {
    const double nearest = double(ref);
    const double other = ref > (long double)nearest ? std::nextafter(nearest, HUGE_VAL)
                                                    : std::nextafter(nearest, -HUGE_VAL);
    const long double midpoint = ((long double)nearest + (long double)other) / 2;
    const long double margin = std::fabs(ref) * 0x1p-58L;  // 32 long double ulps
    if (std::fabs(ref - midpoint) <= margin) {
        return false;
    }
    *out = nearest;
    return true;
}

// glibc's long double pow and log10 are accurate to a few units of their 64-bit significand,
// which is what decidedRounding assumes; other C runtimes (the Windows build's) are not, and
// there the correct-rounding tests would blame the reference. The output checksum test covers
// those builds instead.
#if defined(__GLIBC__) && (LDBL_MANT_DIG >= 64)
constexpr bool kTrustedWideReference = true;
#else
constexpr bool kTrustedWideReference = false;
#endif

struct Domain {
    const char* what;
    double lo;
    double hi;
};

TEST(ExactMath, Pow10IsCorrectlyRoundedWhereTheWideReferenceDecides) {
    if (!kTrustedWideReference) {
        GTEST_SKIP() << "no accurate long double pow in this C runtime";
    }
    // The limiter's arguments lie in about [-41, 39]; the wider ranges guard the reduction.
    const Domain domains[] = {
        {"limiter range", -45.0, 45.0}, {"near zero", -1e-3, 1e-3}, {"wide", -300.0, 300.0}};
    std::mt19937_64 rng(20240611);
    for (const Domain& d : domains) {
        std::uniform_real_distribution<double> dist(d.lo, d.hi);
        int decided = 0;
        const int kCount = 200000;
        for (int i = 0; i < kCount; ++i) {
            const double x = dist(rng);
            double expected;
            if (!decidedRounding(std::pow(10.0L, (long double)x), &expected)) {
                continue;
            }
            ++decided;
            ASSERT_EQ(bitsOf(exactPow10(x)), bitsOf(expected))
                << d.what << " x=" << std::hexfloat << x;
        }
        EXPECT_GT(decided, kCount * 9 / 10) << d.what;
    }
}

TEST(ExactMath, Log10IsCorrectlyRoundedWhereTheWideReferenceDecides) {
    if (!kTrustedWideReference) {
        GTEST_SKIP() << "no accurate long double log10 in this C runtime";
    }
    std::mt19937_64 rng(77);
    // Magnitudes over the whole float range (as the limiter sees them), gains just below 1
    // (the end of a release), values around 1 on both sides, and subnormal doubles.
    std::uniform_real_distribution<double> exponent(-46.0, 39.0);
    std::uniform_real_distribution<double> nearOne(-1e-2, 1e-2);
    std::uniform_real_distribution<double> tiny(0.0, 1.0);
    int decided = 0;
    const int kCount = 400000;
    for (int i = 0; i < kCount; ++i) {
        double x;
        switch (i % 4) {
            case 0:
                x = std::pow(10.0, exponent(rng));
                break;
            case 1:
                x = 1.0 - std::fabs(nearOne(rng)) * 1e-4;
                break;
            case 2:
                x = 1.0 + nearOne(rng);
                break;
            default:
                x = tiny(rng) * DBL_MIN;
                break;
        }
        if (x <= 0.0) {
            continue;
        }
        double expected;
        if (!decidedRounding(std::log10((long double)x), &expected)) {
            continue;
        }
        ++decided;
        ASSERT_EQ(bitsOf(exactLog10(x)), bitsOf(expected)) << std::hexfloat << x;
    }
    EXPECT_GT(decided, kCount * 9 / 10);
}

TEST(ExactMath, AgreesWithTheCLibraryWithinOneUlp) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> args(-45.0, 45.0);
    for (int i = 0; i < 100000; ++i) {
        const double x = args(rng);
        const double p = exactPow10(x);
        ASSERT_LE(ulpDistance(p, std::pow(10.0, x)), 1u) << std::hexfloat << x;
        ASSERT_LE(ulpDistance(exactLog10(p), std::log10(p)), 1u) << std::hexfloat << p;
    }
}

TEST(ExactMath, PowersOfTenAreExact) {
    double power = 1.0;
    for (int k = 0; k <= 22; ++k) {  // 10^22 is the largest power of ten that is a double
        EXPECT_EQ(exactPow10(double(k)), power) << k;
        EXPECT_EQ(exactLog10(power), double(k)) << k;
        power *= 10.0;
    }
    EXPECT_EQ(exactPow10(-0.0), 1.0);
    EXPECT_EQ(exactLog10(1.0), 0.0);
    EXPECT_EQ(exactPow10(-1.0), 0.1);  // the double nearest 0.1
    EXPECT_EQ(exactPow10(-2.0), 0.01);
}

TEST(ExactMath, SpecialValues) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(exactPow10(nan)));
    EXPECT_EQ(exactPow10(inf), inf);
    EXPECT_EQ(exactPow10(-inf), 0.0);
    EXPECT_EQ(exactPow10(308.0), 1e308);
    EXPECT_EQ(exactPow10(308.3), inf);
    EXPECT_EQ(exactPow10(1e300), inf);
    EXPECT_EQ(exactPow10(-1e300), 0.0);
    EXPECT_GT(exactPow10(-323.0), 0.0);  // subnormal, deterministic
    EXPECT_LE(ulpDistance(exactPow10(-310.0), 1e-310), 1u);

    EXPECT_TRUE(std::isnan(exactLog10(nan)));
    EXPECT_TRUE(std::isnan(exactLog10(-1.0)));
    EXPECT_TRUE(std::isnan(exactLog10(-inf)));
    EXPECT_EQ(exactLog10(0.0), -inf);
    EXPECT_EQ(exactLog10(-0.0), -inf);
    EXPECT_EQ(exactLog10(inf), inf);
    EXPECT_EQ(exactLog10(DBL_MAX), std::log10(DBL_MAX));
    EXPECT_LE(ulpDistance(exactLog10(DBL_TRUE_MIN), std::log10(DBL_TRUE_MIN)), 1u);
    EXPECT_LE(ulpDistance(exactLog10(double(FLT_TRUE_MIN)), std::log10(double(FLT_TRUE_MIN))), 1u);
}

// Walks 20000 ulps upward from 10000 ulps below `centre` and checks f never decreases.
template <typename F>
void expectMonotonicAcross(double centre, F f) {
    double x = centre;
    for (int i = 0; i < 10000; ++i) {
        x = std::nextafter(x, -HUGE_VAL);
    }
    double previous = f(x);
    for (int i = 0; i < 20000; ++i) {
        x = std::nextafter(x, HUGE_VAL);
        const double v = f(x);
        ASSERT_GE(v, previous) << std::hexfloat << x;
        previous = v;
    }
}

TEST(ExactMath, IsMonotonicAcrossItsReductionBoundaries) {
    // Correct rounding implies monotonic results; walking ulp by ulp across the places where
    // the reduction changes table entry or branch catches a mis-stitched table.
    const double logBoundaries[] = {1.0 - 0x1p-8, 1.0, 1.0 + 0x1p-8, 1.5, 2.0, 0.5};
    for (double b : logBoundaries) {
        expectMonotonicAcross(b, [](double x) { return exactLog10(x); });
    }
    // 10^x changes table entry where x * log2(10) * 64 crosses a half-integer.
    const double pow10Boundaries[] = {0.5 / 64 / 3.321928094887362, -0.5 / 64 / 3.321928094887362,
                                      10.5 / 64 / 3.321928094887362, 0.0};
    for (double b : pow10Boundaries) {
        expectMonotonicAcross(b, [](double x) { return exactPow10(x); });
    }
}

}  // namespace
