// The value displays' converters: exact texts over the normalized range, and defined texts for
// every float a host may send (NaN, infinities, values far outside 0 to 1).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>

#include "editor/display_converters.h"
#include "toolkit/value_display.h"

namespace qm {
namespace {

struct TextCase {
    float value;
    const char* text;
};

std::string convert(ValueConverter converter, float value) {
    char text[kDisplayTextSize] = {};
    converter(value, text);
    return text;
}

TEST(DisplayConverters, DecibelsAreValueTimesMinusThirtyWithOneDecimal) {
    const TextCase cases[] = {
        {0.0f, "-0.0dB"},  // the product is a negative zero, and its sign is printed
        {0.5f, "-15.0dB"}, {1.0f, "-30.0dB"}, {0.2f, "-6.0dB"},
        {0.01f, "-0.3dB"}, {-0.0f, "0.0dB"},  {2.0f, "-60.0dB"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(convert(&formatDecibels, c.value), c.text) << "value " << c.value;
}

TEST(DisplayConverters, MillisecondsTruncateFromTenToAThousand) {
    const TextCase cases[] = {
        {0.0f, "10ms"},      {0.25f, "257ms"}, {0.5f, "505ms"},
        {1.0f, "1000ms"},    {0.01f, "19ms"},  // t = 19.8999...
        {-0.01f, "0.1ms"},                     // below 1 ms the decimal form is shown
        {-1.0f, "-980.0ms"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(convert(&formatMilliseconds, c.value), c.text) << "value " << c.value;
}

TEST(DisplayConverters, MillisecondsPastTheIntRangeStillPrintTheTruncatedTime) {
    // An int conversion of these would be undefined; the text must still be the time.
    EXPECT_EQ(convert(&formatMilliseconds, 1.0e9f), "990000000010ms");
    EXPECT_EQ(convert(&formatMilliseconds, 2169191.0f), "2147499100ms");  // just past INT32_MAX
    const std::string largest = convert(&formatMilliseconds, FLT_MAX);
    EXPECT_EQ(largest.substr(largest.size() - 2), "ms");
    EXPECT_GT(largest.size(), 40u);
    EXPECT_EQ(convert(&formatMilliseconds, std::numeric_limits<float>::infinity()), "infms");
    EXPECT_EQ(convert(&formatMilliseconds, -std::numeric_limits<float>::infinity()), "-infms");
    const std::string nan = convert(&formatMilliseconds, std::nanf(""));
    EXPECT_NE(nan.find("nan"), std::string::npos) << nan;
}

TEST(DisplayConverters, DecibelsOfNonFiniteValuesAreText) {
    EXPECT_EQ(convert(&formatDecibels, std::numeric_limits<float>::infinity()), "-infdB");
    const std::string nan = convert(&formatDecibels, std::nanf(""));
    EXPECT_NE(nan.find("nandB"), std::string::npos) << nan;
}

TEST(DisplayConverters, ArcLabelIgnoresTheValue) {
    for (float value : {-1.0f, 0.0f, 0.5f, 1.0f, std::nanf("")})
        EXPECT_EQ(convert(&formatArcLabel, value), "ARC");
}

}  // namespace
}  // namespace qm
