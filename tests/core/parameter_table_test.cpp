// The parameter table: its curves give what the limiter's setters derive, bit for bit; a
// setting in units maps, through a float as a port carries it, to the normalized value that
// the setting's text gives quarnel-host; the programs' values survive the trip through units.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/parameters.h"
#include "dsp/limiter_state.h"

namespace {

using namespace qm;

uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

float floatOf(uint32_t b) {
    float v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// What the limiter derives from a normalized value for each linear parameter.
float derived(int32_t index, float value) {
    LimiterState s;
    s.setSampleRate(44100.0f);
    switch (index) {
        case param::kThreshold:
            s.setThreshold(value);
            return s.thresholdDb;
        case param::kMaxOutput:
            s.setMaxOutput(value);
            return s.maxOutputDb;
        default:
            s.setReleaseTime(value);
            return s.releaseMs;
    }
}

TEST(ParameterTable, CurvesGiveWhatTheLimiterDerives) {
    // Every 1021st float from 0 to 1 (about a million), the smallest ones, -0.0 and 1.
    for (int32_t index : {param::kThreshold, param::kMaxOutput, param::kReleaseTime}) {
        const param::Facts& f = param::facts(index);
        int32_t checked = 0;
        auto check = [&](float v) {
            const float shown = float(param::shownValue(f, double(v)));
            EXPECT_EQ(bitsOf(shown), bitsOf(derived(index, v))) << f.name << " at " << v;
            ++checked;
        };
        for (uint32_t b = 0; b < bitsOf(1.0f); b += (b < 16 ? 1 : 1021)) {
            check(floatOf(b));
        }
        check(-0.0f);
        check(1.0f);
        EXPECT_GT(checked, 1000000);
    }
    // The sign of 0 dB survives: hosts show "-0.0".
    EXPECT_TRUE(std::signbit(param::shownValue(param::facts(param::kThreshold), 0.0)));
}

// quarnel-host's reading of a setting's text: the text in double, mapped in double, rounded
// once to float.
float fromText(const param::Facts& f, const std::string& text) {
    const double shown = std::strtod(text.c_str(), nullptr);
    return float((shown - f.offset) / f.scale + 0.0);
}

// The same setting as a port carries it: the text read as a float.
float fromPort(const param::Facts& f, const std::string& text) {
    return param::normalizedFromUnits(f, std::strtof(text.c_str(), nullptr));
}

TEST(ParameterTable, APortsFloatMapsAsTheSettingsTextDoes) {
    struct Case {
        int32_t index;
        const char* text;
    };
    const Case cases[] = {
        {param::kThreshold, "-6"},      {param::kThreshold, "-0.3"},
        {param::kThreshold, "0"},       {param::kThreshold, "-30"},
        {param::kThreshold, "-12.34"},  {param::kThreshold, "-0.01"},
        {param::kMaxOutput, "-0.3"},    {param::kMaxOutput, "-0.1"},
        {param::kMaxOutput, "-29.99"},  {param::kMaxOutput, "-1.777"},
        {param::kReleaseTime, "20"},    {param::kReleaseTime, "10"},
        {param::kReleaseTime, "1000"},  {param::kReleaseTime, "19.9"},
        {param::kReleaseTime, "333.3"},
    };
    for (const Case& c : cases) {
        const param::Facts& f = param::facts(c.index);
        EXPECT_EQ(bitsOf(fromPort(f, c.text)), bitsOf(fromText(f, c.text)))
            << f.name << " " << c.text;
    }
    // The port's float mapped directly would not do: -0.3 dB is one float off that way.
    const param::Facts& ceiling = param::facts(param::kMaxOutput);
    EXPECT_NE(bitsOf(float((double(-0.3f) - ceiling.offset) / ceiling.scale)),
              bitsOf(fromText(ceiling, "-0.3")));

    // Every setting written with two decimals in dB and one in ms, over the whole range.
    char text[32];
    for (int32_t hundredths = 0; hundredths <= 3000; ++hundredths) {
        std::snprintf(text, sizeof text, "-%d.%02d", hundredths / 100, hundredths % 100);
        for (int32_t index : {param::kThreshold, param::kMaxOutput}) {
            ASSERT_EQ(bitsOf(fromPort(param::facts(index), text)),
                      bitsOf(fromText(param::facts(index), text)))
                << text << " dB";
        }
    }
    for (int32_t tenths = 100; tenths <= 10000; ++tenths) {
        std::snprintf(text, sizeof text, "%d.%d", tenths / 10, tenths % 10);
        const param::Facts& f = param::facts(param::kReleaseTime);
        ASSERT_EQ(bitsOf(fromPort(f, text)), bitsOf(fromText(f, text))) << text << " ms";
    }
}

TEST(ParameterTable, TheSwitchIsOnForAPortAboveZeroAndStoredAsZeroOrOne) {
    const param::Facts& arc = param::facts(param::kArc);
    EXPECT_EQ(param::normalizedFromUnits(arc, 1.0f), 1.0f);
    EXPECT_EQ(param::normalizedFromUnits(arc, 0.3f), 1.0f);
    EXPECT_EQ(param::normalizedFromUnits(arc, 0.0f), 0.0f);
    EXPECT_EQ(param::normalizedFromUnits(arc, -1.0f), 0.0f);
    float stored = -1.0f;
    ASSERT_TRUE(param::storedValue(param::kArc, 0.5f, stored));
    EXPECT_EQ(stored, 0.0f);
    ASSERT_TRUE(param::storedValue(param::kArc, 0.7f, stored));
    EXPECT_EQ(stored, 1.0f);
}

TEST(ParameterTable, ProgramValuesAndTheEndsSurviveTheTripThroughUnits) {
    for (int32_t i = 0; i < param::kNumPublic; ++i) {
        const param::Facts& f = param::facts(i);
        for (float v : {f.defaultValue, 0.0f, 1.0f}) {
            const float units = param::unitsFromNormalized(f, v);
            EXPECT_EQ(bitsOf(param::normalizedFromUnits(f, units)), bitsOf(v))
                << f.name << " " << v << " as " << units;
        }
    }
    // The default release is 19.9 ms, as a port shows it.
    EXPECT_EQ(param::unitsFromNormalized(param::facts(param::kReleaseTime), 0.01f), 19.9f);
}

TEST(ParameterTable, StoredValuesAreClampedAndNaNIsIgnored) {
    float stored = 0.5f;
    ASSERT_TRUE(param::storedValue(param::kThreshold, -0.0f, stored));
    EXPECT_TRUE(std::signbit(stored));
    ASSERT_TRUE(param::storedValue(param::kThreshold, -2.0f, stored));
    EXPECT_EQ(bitsOf(stored), bitsOf(0.0f));
    ASSERT_TRUE(param::storedValue(param::kReleaseTime, 7.0f, stored));
    EXPECT_EQ(stored, 1.0f);
    EXPECT_FALSE(param::storedValue(param::kMaxOutput, std::nanf(""), stored));
    EXPECT_EQ(stored, 1.0f);
}

}  // namespace
