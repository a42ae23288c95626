// Tests of the fast float pow10/log10: bit for bit against the exact composites on dense samples,
// every binade edge, powers of ten, special values, and arguments whose results sit next to a
// float rounding boundary, where the fast path must hand over to the exact routine.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "dsp/exact_math.h"
#include "dsp/fast_math.h"
#include "dsp/float_bits.h"

namespace {

using qm::dbOfMagnitude;
using qm::exactLog10;
using qm::exactPow10;
using qm::pow10ToFloat;
using qm::reductionDbOfGain;
namespace detail = qm::fast_math_detail;

using qm::bitsOf;
using qm::doubleOf;
using qm::floatOf;

// The composites the fast functions replace.
float exactPow10ToFloat(double x) {
    return float(exactPow10(x));
}
float exactDb(float m) {
    return float(20.0 * exactLog10(double(m)));
}
float exactReductionDb(float g) {
    return float(-20.0 * exactLog10(double(g)));
}

void expectPow10Matches(double x) {
    ASSERT_EQ(bitsOf(pow10ToFloat(x)), bitsOf(exactPow10ToFloat(x))) << std::hexfloat << x;
}
void expectLogsMatch(float m) {
    ASSERT_EQ(bitsOf(dbOfMagnitude(m)), bitsOf(exactDb(m))) << std::hexfloat << m;
    ASSERT_EQ(bitsOf(reductionDbOfGain(m)), bitsOf(exactReductionDb(m))) << std::hexfloat << m;
}

// Uniform arguments over the fast range and the limiter's usual ranges, any double pattern, and
// arguments formed from floats as the limiter's static gain forms them.
TEST(FastMath, Pow10MatchesExactOnDenseSamples) {
    struct Range {
        double lo;
        double hi;
    };
    const Range ranges[] = {
        {-46.5, 39.5}, {-3.0, 0.0}, {-1e-6, 1e-6}, {38.0, 39.0}, {-46.0, -37.0}};
    std::mt19937_64 rng(7);
    for (const Range& r : ranges) {
        std::uniform_real_distribution<double> dist(r.lo, r.hi);
        for (int i = 0; i < 200000; ++i) {
            expectPow10Matches(dist(rng));
        }
    }
    // Any double pattern at all, NaNs and infinities included.
    for (int i = 0; i < 200000; ++i) {
        expectPow10Matches(doubleOf(rng()));
    }
    std::uniform_int_distribution<uint32_t> floats(0, 0x7f7fffffu);
    for (int i = 0; i < 200000; ++i) {
        const float L = floatOf(floats(rng)) * (i % 2 == 0 ? 1.0f : -1.0f);
        expectPow10Matches((-6.0 - double(L)) * double(0.05f));
    }
}

TEST(FastMath, Pow10SpecialValuesAndEnds) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> xs = {
        std::numeric_limits<double>::quiet_NaN(), -std::numeric_limits<double>::quiet_NaN(), inf,
        -inf, 0.0, -0.0, DBL_MIN, -DBL_MIN, DBL_TRUE_MIN, DBL_MAX, -DBL_MAX, 400.0, -400.0,
        // float overflow at 2^128 (1 - 2^-25) and the underflow to 0 at
        // 2^-150, and the ends of the fast range
        std::log10(0x1.fffffefffffffp127), std::log10(0x1p-150), std::log10(0x1p-149),
        std::log10(0x1p-126), detail::kPow10FastLow, detail::kPow10FastHigh};
    for (const double end : {detail::kPow10FastLow, detail::kPow10FastHigh, std::log10(0x1p-150),
                             std::log10(0x1.fffffefffffffp127)}) {
        double below = end;
        double above = end;
        for (int i = 0; i < 64; ++i) {
            below = std::nextafter(below, -inf);
            above = std::nextafter(above, inf);
            xs.push_back(below);
            xs.push_back(above);
        }
    }
    for (int k = -340; k <= 320; ++k) {  // powers of ten, and the reduction's table steps
        xs.push_back(double(k));
        xs.push_back(double(k) * (0x1.34413509f79ffp-2 / 256));  // about k log10(2)/256
    }
    for (const double x : xs) {
        expectPow10Matches(x);
    }
    EXPECT_EQ(pow10ToFloat(0.0), 1.0f);
    EXPECT_EQ(pow10ToFloat(1.0), 10.0f);
    EXPECT_EQ(pow10ToFloat(-1.0), 0.1f);
    EXPECT_EQ(pow10ToFloat(10.0), 1e10f);
}

// Positive finite floats drawn from every binade alike.
TEST(FastMath, LogsMatchExactOnDenseSamples) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<uint32_t> patterns(1, 0x7f7fffffu);
    for (int i = 0; i < 400000; ++i) {
        expectLogsMatch(floatOf(patterns(rng)));
    }
    // Gains and magnitudes near 1, where the result is small: the release's last steps.
    std::uniform_int_distribution<int32_t> near(-(1 << 20), 1 << 20);
    for (int i = 0; i < 200000; ++i) {
        expectLogsMatch(floatOf(uint32_t(int32_t(0x3f800000) + near(rng))));
    }
}

TEST(FastMath, LogsMatchExactAtBinadeEdgesPowersOfTenAndSubnormals) {
    std::vector<float> ms;
    for (uint32_t e = 0; e < 255; ++e) {
        const uint32_t first = e << 23;
        for (uint32_t d = 0; d < 4; ++d) {
            ms.push_back(floatOf(first + d));              // start of the binade
            ms.push_back(floatOf(first + 0x7fffffu - d));  // its end
            ms.push_back(floatOf(first + 0x400000u + d));  // its middle
            ms.push_back(floatOf(first + 0x3fffffu - d));
        }
    }
    for (int k = -45; k <= 38; ++k) {
        const float p = float(std::pow(10.0, double(k)));
        for (int d = -3; d <= 3; ++d) {
            ms.push_back(floatOf(uint32_t(int32_t(bitsOf(p)) + d)));
        }
    }
    for (uint32_t s = 1; s < 4096; ++s) {
        ms.push_back(floatOf(s));  // the smallest subnormals
    }
    for (const float m : {1.0f, FLT_MAX, FLT_MIN, FLT_TRUE_MIN, 0.5f, 2.0f, 10.0f, 0.1f}) {
        ms.push_back(m);
    }
    for (const float m : ms) {
        if (m > 0.0f) {
            expectLogsMatch(m);
        }
    }
    EXPECT_EQ(bitsOf(dbOfMagnitude(1.0f)), bitsOf(0.0f));
    EXPECT_EQ(bitsOf(reductionDbOfGain(1.0f)), bitsOf(-0.0f));
    EXPECT_EQ(dbOfMagnitude(10.0f), 20.0f);
    EXPECT_EQ(reductionDbOfGain(0.1f), exactReductionDb(0.1f));
}

// Outside the positive finite floats both functions are the exact composites too.
TEST(FastMath, LogsOfZeroNegativeInfiniteAndNaNAreTheExactComposites) {
    const float inf = std::numeric_limits<float>::infinity();
    for (const float m :
         {0.0f, -0.0f, -1.0f, -FLT_TRUE_MIN, -FLT_MAX, inf, -inf,
          std::numeric_limits<float>::quiet_NaN(), floatOf(0x7fc12345u), floatOf(0xffc00001u)}) {
        expectLogsMatch(m);
        float unused;
        EXPECT_FALSE(detail::tryDbOfMagnitude(m, &unused)) << std::hexfloat << m;
        EXPECT_FALSE(detail::tryReductionDbOfGain(m, &unused)) << std::hexfloat << m;
    }
}

// Arguments x with exactPow10(x) within two double ulps of a float midpoint, found by walking
// from log10 of the midpoint: the bracket cannot decide them, and the exact routine must.
TEST(FastMath, Pow10HandsResultsNextToFloatMidpointsToTheExactRoutine) {
    std::mt19937 rng(3);
    std::uniform_int_distribution<uint32_t> gains(0x3e000000u, 0x3f7fffffu);  // [1/8, 1)
    int hard = 0;
    int fellBack = 0;
    int estimateWrong = 0;
    for (int i = 0; i < 3000; ++i) {
        const float f = floatOf(gains(rng));
        const double midpoint = (double(f) + double(std::nextafter(f, 2.0f))) / 2;
        double x = exactLog10(midpoint);
        for (int d = 0; d < 8; ++d, x = std::nextafter(x, 0.0)) {
            const double exact = exactPow10(x);
            const double distance = std::fabs(exact - midpoint) / (midpoint * 0x1p-52);
            if (distance > 2.0) {
                continue;
            }
            ++hard;
            float fast;
            if (!detail::tryPow10ToFloat(x, &fast)) {
                ++fellBack;
            }
            const double estimate = detail::pow10Estimate(x);
            if (bitsOf(float(estimate)) != bitsOf(float(exact))) {
                ++estimateWrong;
            }
            expectPow10Matches(x);
        }
    }
    EXPECT_GT(hard, 1000);
    EXPECT_EQ(fellBack, hard);  // so near a midpoint, every bracket holds it
    EXPECT_GT(estimateWrong, 0)
        << "the hard cases should include ones the estimate alone misrounds";
}

// Floats whose 20 log10 lies within a few double ulps of a float midpoint: some of the 179 that
// the exhaustive run (qm_exhaustive_math) found undecidable by the bracket, and 0x1ab6d26e, the
// one float whose dB value the estimate alone would round the wrong way. The exact routine must
// decide them.
TEST(FastMath, LogsHandResultsNextToFloatMidpointsToTheExactRoutine) {
    const uint32_t hardCases[] = {
        0x08b7054b, 0x13ea85ac, 0x2b72d617, 0x355e2be5, 0x3c5d723e, 0x3ed1bb11, 0x4401e645,
        0x46e76553, 0x4f4559ba, 0x4f924293, 0x51a39328, 0x5280da27, 0x58ad6653, 0x59e497da,
        0x5a09e7fe, 0x636bd953, 0x66034ed7, 0x669190ee, 0x6bd064da, 0x6fdc0533, 0x761ee033,
        0x7d7a24a7, 0x0de0f83a, 0x0ffa57bb, 0x16a50aa9, 0x1c3dcd17, 0x25360599, 0x29476067,
        0x33cf9d2f, 0x36994e57, 0x36bfc429, 0x3a35e801, 0x1ab6d26e};
    for (const uint32_t pattern : hardCases) {
        const float m = floatOf(pattern);
        // Hard indeed: the exact dB value is within 64 double ulps of a float midpoint.
        const double db = 20.0 * exactLog10(double(m));
        const float f = float(db);
        const float other = std::nextafter(f, db > double(f) ? INFINITY : -INFINITY);
        const double midpoint = (double(f) + double(other)) / 2;
        EXPECT_LT(std::fabs(db - midpoint), 64.0 * std::fabs(midpoint) * 0x1p-52)
            << std::hexfloat << m;
        float unused;
        EXPECT_FALSE(detail::tryDbOfMagnitude(m, &unused) &&
                     detail::tryReductionDbOfGain(m, &unused))
            << std::hexfloat << m;
        expectLogsMatch(m);
    }
    const float misrounded = floatOf(0x1ab6d26eu);
    EXPECT_NE(bitsOf(float(detail::dbEstimate(misrounded))), bitsOf(exactDb(misrounded)));
}

// The estimates stay inside the error bounds the brackets assume (10^x within 1.4 * 2^-53, the
// dB value within 6 * 2^-53), here measured against the exact composites, which add their own
// rounding: under 2^-50 and 2^-49 in all.
TEST(FastMath, EstimatesStayWithinTheirErrorBound) {
    std::mt19937_64 rng(5);
    std::uniform_real_distribution<double> args(detail::kPow10FastLow, detail::kPow10FastHigh);
    double worstPow10 = 0.0;
    for (int i = 0; i < 200000; ++i) {
        const double x = args(rng);
        const double exact = exactPow10(x);
        worstPow10 = std::max(worstPow10, std::fabs(detail::pow10Estimate(x) - exact) / exact);
    }
    std::uniform_int_distribution<uint32_t> patterns(1, 0x7f7fffffu);
    double worstDb = 0.0;
    for (int i = 0; i < 200000; ++i) {
        // Every other one near 1, where the result is small and the relative error largest.
        const float m =
            floatOf(i % 2 == 0 ? patterns(rng) : 0x3f800000u - 4096u + uint32_t(i % 8192));
        const double exact = 20.0 * exactLog10(double(m));
        if (exact != 0.0) {
            worstDb =
                std::max(worstDb, std::fabs(detail::dbEstimate(m) - exact) / std::fabs(exact));
        }
    }
    double worstGain = 0.0;
    for (int i = 0; i < 200000; ++i) {
        const float m = floatOf(patterns(rng) | 0x3f800000u);  // from 1 to the largest float
        const float t = float(-30.0 * double(i % 1000) / 999.0);
        const double scale = exactPow10(double(t) * double(0.05f));
        const double exact = exactPow10((double(t) - double(exactDb(m))) * double(0.05f));
        worstGain = std::max(worstGain, std::fabs(detail::gainEstimate(m, scale) - exact) / exact);
    }
    EXPECT_LT(worstPow10, 0x1p-50);
    EXPECT_LT(worstDb, 0x1p-49);
    EXPECT_LT(worstGain, 0x1p-43);
}

// gainDownTo against the composite it replaces, which rounds the dB value to float first.
float exactGainDownTo(float m, float t) {
    return exactPow10ToFloat((double(t) - double(exactDb(m))) * double(0.05f));
}

// Thresholds over the whole range (0, just past the fixed knee, the default, -30 dB) and
// magnitudes from 1 to the largest float: dense random ones, binade edges and powers of ten.
TEST(FastMath, GainDownToMatchesTheCompositeOnEveryThresholdKind) {
    const float thresholds[] = {0.0f, -0.01f, std::nextafter(-0.01f, -1.0f), -6.0f, -17.3f, -30.0f};
    std::mt19937_64 rng(11);
    std::uniform_int_distribution<uint32_t> patterns(0x3f800000u, 0x7f7fffffu);
    std::vector<float> magnitudes = {1.0f, std::nextafter(1.0f, 2.0f), FLT_MAX,
                                     std::nextafter(FLT_MAX, 0.0f)};
    for (uint32_t e = 127; e < 255; ++e) {
        magnitudes.push_back(floatOf(e << 23));
        magnitudes.push_back(floatOf((e << 23) | 0x7fffffu));
    }
    for (float p = 10.0f; p < 1e38f; p *= 10.0f) {
        magnitudes.push_back(p);
    }
    for (int i = 0; i < 100000; ++i) {
        magnitudes.push_back(floatOf(patterns(rng)));
    }
    for (const float t : thresholds) {
        const double scale = exactPow10(double(t) * double(0.05f));
        for (const float m : magnitudes) {
            ASSERT_EQ(bitsOf(qm::gainDownTo(m, t, scale)), bitsOf(exactGainDownTo(m, t)))
                << std::hexfloat << "m " << m << " t " << t;
        }
    }
}

// Magnitudes whose gain lies too near a float rounding boundary for the estimate's bracket
// (about one in 200000): the composite must decide them.
TEST(FastMath, GainDownToHandsUndecidedGainsToTheComposite) {
    const float t = -6.0f;
    const double scale = exactPow10(double(t) * double(0.05f));
    int undecided = 0;
    for (uint32_t b = 0x3f800000u; undecided < 8 && b < 0x3f800000u + (1u << 23); ++b) {
        const float m = floatOf(b);
        float unused;
        if (!detail::tryGainDownTo(m, scale, &unused)) {
            ++undecided;
            ASSERT_EQ(bitsOf(qm::gainDownTo(m, t, scale)), bitsOf(exactGainDownTo(m, t)))
                << std::hexfloat << m;
        }
    }
    EXPECT_EQ(undecided, 8);
}

}  // namespace
