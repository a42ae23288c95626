// The lower bounds of the trigger level in the knee that the release runs pass samples below
// (dsp/block/formula_facts.h, KneeBound): from a known level above a gain, at no gain of the
// knee higher than its exact level, for thresholds across the range and anchors from a few
// units to several buckets above the gain; and the record's choice of anchor.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "dsp/block/formula_facts.h"
#include "dsp/float_bits.h"
#include "dsp/limiter_facts.h"
#include "dsp/limiter_formulas.h"
#include "signals/signals.h"
#include "tests/dsp/reference_limiter.h"

namespace {

using qm::bitsOf;
using qm::floatOf;
using qm::LimiterFacts;
using qm::LimiterState;
namespace fastpath = qm::fastpath;

uint32_t levelBits(const LimiterState& s, float g) {
    return bitsOf(qm::test::referenceTriggerLevel(s, g));
}

// A record holding no known level but the one of b, and no bound.
void holdOnly(LimiterFacts& f, const LimiterState& s, uint32_t b) {
    for (LimiterFacts::Known& m : f.known) {
        m = {};
    }
    fastpath::keepKnown(f, b, levelBits(s, floatOf(b)));
    f.kneeBound = {};
}

// Random gains of the knee, each with an anchor a random distance above it within the reach of
// kneeBoundFor, and the bound at the gain and at gains between it and the anchor.
TEST(KneeBound, NeverAboveTheExactLevelBetweenTheGainAndItsAnchor) {
    qm::signals::Random rng(41);
    for (const float threshold : {1.0f, 0.9f, 0.5f, 0.4f, 0.2f, 0.1f, 0.02f, 0.001f}) {
        LimiterState s = qm::test::makeLimiter(threshold, 0.0f, 0.0f, false);
        LimiterFacts f;
        fastpath::prepareFacts(f, s);
        const uint32_t low = f.aboveKneeTop + 1u;
        ASSERT_LT(low, f.kneeTop) << threshold;
        int32_t checked = 0;
        for (int32_t i = 0; i < 3000; ++i) {
            const auto g = uint32_t(low + (f.kneeTop - low) * rng.uniform());
            // From one unit to the end of the third bucket above g's.
            const uint32_t reach = ((g >> LimiterFacts::kBucketShift) + 4u)
                                   << LimiterFacts::kBucketShift;
            const double u = rng.uniform();
            const auto span = uint32_t(std::min<double>(f.kneeTop, reach - 1u) - g);
            const uint32_t b = g + 1u + uint32_t(span * u * u);  // near ones more often
            if (b > f.kneeTop || b <= g) {
                continue;
            }
            holdOnly(f, s, b);
            ASSERT_TRUE(fastpath::kneeBoundFor(f, s, g, g)) << threshold << " " << g;
            const fastpath::KneeBound bound = f.kneeBound;
            ASSERT_EQ(bitsOf(bound.top), b) << "the one known level within reach";
            for (const uint32_t at : {g, g + (b - g) / 3u, g + (b - g) / 2u, b - 1u, b}) {
                ASSERT_TRUE(bound.holdsAt(at));
                ASSERT_LE(bitsOf(bound.at(floatOf(at))), levelBits(s, floatOf(at)))
                    << "threshold " << threshold << ", gain " << std::hexfloat << floatOf(at)
                    << ", anchor " << floatOf(b);
                ++checked;
            }
        }
        EXPECT_GT(checked, 10000) << threshold;
    }
}

// With no known level near, the record computes one at the end of the bucket after the gain's
// and keeps it; with several, it takes the farthest within reach; a known level at or above
// the gain that lies below the wanted range is passed over.
TEST(KneeBound, TakesTheFarthestKnownLevelWithinReachOrMakesOne) {
    LimiterState s = qm::test::makeLimiter(0.4f, 0.0f, 0.0f, false);
    LimiterFacts f;
    fastpath::prepareFacts(f, s);
    const uint32_t g = bitsOf(0.7f);
    const uint32_t bucket = g >> LimiterFacts::kBucketShift;
    ASSERT_TRUE(fastpath::kneeBoundFor(f, s, g, g));
    const uint32_t end = ((bucket + 2u) << LimiterFacts::kBucketShift) - 1u;
    EXPECT_EQ(bitsOf(f.kneeBound.top), end);
    EXPECT_EQ(f.knownIn(end >> LimiterFacts::kBucketShift).value, levelBits(s, floatOf(end)));

    const uint32_t near = g + 100u;
    const uint32_t far = ((bucket + 3u) << LimiterFacts::kBucketShift) + 5u;
    fastpath::keepKnown(f, near, levelBits(s, floatOf(near)));
    fastpath::keepKnown(f, far, levelBits(s, floatOf(far)));
    f.kneeBound = {};
    ASSERT_TRUE(fastpath::kneeBoundFor(f, s, g, g));
    EXPECT_EQ(bitsOf(f.kneeBound.top), far);
    f.kneeBound = {};
    ASSERT_TRUE(fastpath::kneeBoundFor(f, s, g, near + 1u));
    EXPECT_EQ(bitsOf(f.kneeBound.top), far);

    // The bound held, whose level lies above the wanted range but within reach, is kept for a
    // lower gain with the slope floor of that gain's bucket.
    const uint32_t lower = g - (3u << LimiterFacts::kBucketShift);
    ASSERT_TRUE(fastpath::kneeBoundFor(f, s, lower, lower + (3u << LimiterFacts::kBucketShift)));
    EXPECT_EQ(bitsOf(f.kneeBound.top), far);
    EXPECT_TRUE(f.kneeBound.holdsAt(lower));
    EXPECT_LE(bitsOf(f.kneeBound.at(floatOf(lower))), levelBits(s, floatOf(lower)));
    // A gain below half the top, where top - gain would round, gets no bound.
    EXPECT_FALSE(fastpath::kneeBoundFor(f, s, bitsOf(0.3f), g));
    EXPECT_FALSE(f.kneeBound.holdsAt(bitsOf(0.3f)));
}

}  // namespace
