// The parameter index map through the record's setParameter / getParameter: every index, the
// ARC and metering switches, and what the effect applies for values a host should not send.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>

#include "plugin/maximizer_effect.h"
#include "tests/effect/effect_host.h"
#include "tests/effect/state_compare.h"

namespace qm::test {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// Every index a getParameter might be asked about, around and beyond the map.
std::map<int32_t, float> readAll(HostedEffect& effect) {
    std::map<int32_t, float> values;
    for (int32_t i : {kMin, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 1000, kMax}) {
        values[i] = effect.get(i);
    }
    return values;
}

TEST(IndexMap, EachIndexStoresWhereTheMapSaysAndNowhereElse) {
    struct Case {
        int32_t index;
        float value;
        float readBack;
    };
    const Case cases[] = {
        {0, 0.25f, 0.25f},  {1, 0.5f, 0.5f},    {2, 0.75f, 0.75f},   {3, 0.7f, 1.0f},
        {3, 0.5f, 0.0f},    {3, 0.51f, 1.0f},   {3, 0.0f, 0.0f},     {4, 0.3f, 0.0f},
        {5, 0.6f, 0.6f},    {6, 1.5f, 1.5f},    {7, 0.125f, 0.125f}, {8, 2.0f, 2.0f},
        {9, 0.2f, 0.2f},    {10, 0.3f, 0.3f},   {11, 0.4f, 0.0f},    {12, 1.0f, 0.0f},
        {13, 0.5f, 0.0f},   {1000, 0.5f, 0.0f}, {-1, 0.5f, 0.0f},    {kMin, 0.5f, 0.0f},
        {kMax, 0.5f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " value " << c.value);
        HostedEffect effect;
        std::map<int32_t, float> expected = readAll(effect);
        effect.set(c.index, c.value);
        if (expected.count(c.index) != 0) {
            expected[c.index] = c.readBack;
        }
        EXPECT_EQ(effect.get(c.index), c.readBack);
        EXPECT_EQ(readAll(effect), expected);
    }
}

TEST(IndexMap, ValuesOutsideTheRangeAreClampedAndNaNIsIgnoredButArcFollowsItsRule) {
    struct Case {
        int32_t index;
        float value;
        float applied;  // what getParameter reads, to the bit, and the limiter gets
    };
    // Starting from the defaults 0, 0, 0.01, 1 and after a first set of 0.4 for 0 to 2.
    const Case cases[] = {
        {0, -0.5f, 0.0f},
        {0, 1.5f, 1.0f},
        {0, kInf, 1.0f},
        {0, -kInf, 0.0f},
        {0, kNaN, 0.4f},
        {0, -kNaN, 0.4f},
        {0, -1e-30f, 0.0f},
        {1, 7.0f, 1.0f},
        {1, kNaN, 0.4f},
        {2, -1.0f, 0.0f},
        {2, 1e30f, 1.0f},
        {2, kNaN, 0.4f},
        {3, kNaN, 0.0f},
        {3, -kNaN, 0.0f},
        {3, kInf, 1.0f},
        {3, -kInf, 0.0f},
        {3, -5.0f, 0.0f},
        {3, -0.0f, 0.0f},
        {3, 0.5f, 0.0f},
        {3, 0.50000006f, 1.0f},
        // -0.0 is inside the range and stays as given.
        {0, -0.0f, -0.0f},
        {1, -0.0f, -0.0f},
        {2, -0.0f, -0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index " << c.index << " value " << c.value);
        HostedEffect effect;
        if (c.index < 3) {
            effect.set(c.index, 0.4f);
        }
        effect.set(c.index, c.value);
        EXPECT_EQ(bitsOf(effect.get(c.index)), bitsOf(c.applied)) << effect.get(c.index);
        // The current program holds the applied value too: leave and come back.
        effect.dispatch(vst::effSetProgram, 0, 1);
        effect.dispatch(vst::effSetProgram, 0, 0);
        EXPECT_EQ(bitsOf(effect.get(c.index)), bitsOf(c.applied)) << effect.get(c.index);
    }
}

TEST(IndexMap, ArcNaNSwitchesTheLimitersArcOff) {
    auto* plain = new MaximizerEffect(&RecordingHost::callback);
    HostedEffect effect(&plain->hostRecord);
    effect.emptyBlock();
    ASSERT_EQ(plain->audioLimiter().arcEnabled, 1);  // the default program
    effect.set(3, kNaN);
    effect.emptyBlock();
    EXPECT_EQ(plain->audioLimiter().arcEnabled, 0);
    // A release now lasts the manual 19.9 ms, not 1500 ms.
    effect.replacing({4.0f}, {0.0f});
    EXPECT_EQ(plain->audioLimiter().stepsLeft, 1754 - 1);
}

TEST(IndexMap, MeteringSwitchIsOnForAnyValueButZeroAndReadsBackZero) {
    struct Case {
        float value;
        bool on;
    };
    const Case cases[] = {{1.0f, true}, {-1.0f, true}, {1e-30f, true},
                          {kNaN, true}, {0.0f, false}, {-0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "value " << c.value);
        HostedEffect effect;
        effect.set(12, c.value);
        EXPECT_EQ(effect.get(12), 0.0f);
        // A metered block stores the input peak in slot 5; an unmetered one stores nothing.
        effect.replacing({0.5f}, {0.25f});
        EXPECT_EQ(effect.get(5), c.on ? 0.5f : 0.0f);
        EXPECT_EQ(effect.get(6), c.on ? 0.25f : 0.0f);
    }
}

TEST(IndexMap, IgnoredIndicesStayZeroAfterAnyValue) {
    HostedEffect effect;
    for (int32_t index : {4, 11}) {
        for (float v : {1.0f, -1.0f, 0.5f, kNaN, kInf}) {
            effect.set(index, v);
            EXPECT_EQ(effect.get(index), 0.0f) << index;
        }
    }
}

}  // namespace
}  // namespace qm::test
