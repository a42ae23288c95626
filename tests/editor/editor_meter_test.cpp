// The meters: the level mapping, values delivered by processed blocks on an audio thread and
// moved in by the idle, the 150 ms time-out (also across a wrap of the tick counter), the
// indices that only refresh the time stamp, and nothing done after close.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "controls/film_strip_knob.h"
#include "controls/led_meter.h"
#include "controls/top_down_slider.h"
#include "tests/editor/editor_harness.h"

namespace qm::test {
namespace {

using Meters = EditorHarness;

struct LevelCase {
    int32_t slot;
    float value;
    float level;
};

TEST(MeterLevel, MapsDecibelsOverThirtyAndInvertsTheGainSlots) {
    const float nan = std::nanf("");
    const float inf = std::numeric_limits<float>::infinity();
    const LevelCase cases[] = {
        {param::kInputPeakLeft, 1.0f, 1.0f},
        {param::kInputPeakLeft, 0.5f, 0.7993f},  // -6.02 dB
        {param::kInputPeakRight, 0.1f, 0.3333f},
        {param::kOutputPeakLeft, 0.0316227766f, 0.0f},  // 10^-1.5, -30 dB
        {param::kOutputPeakRight, 0.01f, 0.0f},
        {param::kInputPeakLeft, 2.0f, 1.2007f},  // above full scale: more than 1
        {param::kInputPeakLeft, 0.0f, 0.0f},     // minus infinity dB
        {param::kInputPeakLeft, -0.5f, 0.0f},    // not a number
        {param::kInputPeakLeft, nan, 0.0f},
        {param::kGainLeft, 0.5f, 0.2007f},
        {param::kGainRight, 1.0f, 0.0f},
        {param::kGainLeft, 0.01f, 1.0f},  // 40 dB of reduction: full
        {param::kGainLeft, 0.0f, 1.0f},
        {param::kGainLeft, nan, 1.0f},
        {param::kGainRight, -1.0f, 1.0f},
    };
    for (const LevelCase& c : cases) {
        EXPECT_NEAR(MaximizerEditor::meterLevel(c.slot, c.value), c.level, 1e-4f)
            << "slot " << c.slot << " value " << c.value;
    }
    EXPECT_EQ(MaximizerEditor::meterLevel(param::kInputPeakLeft, inf), inf);
    EXPECT_EQ(MaximizerEditor::meterLevel(param::kGainLeft, inf), -inf);
    // Stored as a float from the double-precision product with the float of 1/30.
    EXPECT_EQ(MaximizerEditor::meterLevel(param::kInputPeakLeft, 0.5f),
              float((20.0 * std::log10(0.5) + 30.0) * double(0.033333335f)));
}

TEST_F(Meters, ValuesSetOnTheEditorThreadReachTheMetersMapped) {
    ASSERT_TRUE(openEditor());
    const float values[6] = {0.5f, 0.1f, 1.0f, 0.01f, 0.5f, 1.0f};
    for (int32_t i = 0; i < 6; ++i)
        setParameter(param::kFirstMeter + i, values[i]);
    const float levels[6] = {0.7993f, 0.3333f, 1.0f, 0.0f, 0.2007f, 0.0f};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_NEAR(editor().meter(i)->value(), levels[i], 1e-4f) << "meter " << i;
}

TEST_F(Meters, BlocksOnTheAudioThreadReachTheMetersAtTheNextIdle) {
    ASSERT_TRUE(openEditor());
    idle(10);
    // A quiet block with one peak of 2.0 on the left: the brick wall at 0 dB halves the gain.
    std::vector<float> left(256, 0.1f), right(256, 0.1f), outLeft(256), outRight(256);
    left[100] = 2.0f;
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    onOtherThread([&] { record->processReplacing(record, inputs, outputs, 256); });

    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(editor().meter(i)->value(), 0.0f) << "meter " << i << " before the idle";
    idle(10);
    for (int32_t i = 0; i < 6; ++i) {
        const int32_t slot = param::kFirstMeter + i;
        // Drawing clamps a meter's value into 0..1.
        const float level = std::min(1.0f, MaximizerEditor::meterLevel(slot, getParameter(slot)));
        EXPECT_EQ(editor().meter(i)->value(), level) << "meter " << i;
    }
    EXPECT_EQ(getParameter(param::kInputPeakLeft), 2.0f);
    EXPECT_EQ(editor().meter(0)->value(), 1.0f);              // input peak 2.0: full
    EXPECT_NEAR(editor().meter(1)->value(), 0.3333f, 1e-3f);  // input peak 0.1
    EXPECT_NEAR(editor().meter(2)->value(), 1.0f, 1e-3f);     // output held at full scale
    EXPECT_NEAR(editor().meter(4)->value(), 0.2007f, 1e-3f);  // gain 0.5
    EXPECT_EQ(editor().meter(4)->value(), editor().meter(5)->value());
    // The block's stamp keeps the time-out away.
    EXPECT_EQ(editor().lastMeterTicks(), 1010u);
}

struct TimeoutCase {
    uint32_t stampTick;  // when the last meter value arrived
    uint32_t waitMs;     // until the idle
    bool resets;
};

TEST_F(Meters, IdleSetsEveryMeterToZeroMoreThan150MsAfterTheLastValue) {
    const TimeoutCase cases[] = {
        {5000, 150, false},       {5000, 151, true},
        {5000, 60000, true},      {0xFFFFFFF0u, 100, false},  // the counter wraps in between
        {0xFFFFFFF0u, 151, true}, {0xFFFFFF6Au, 151, true},   // lands exactly on 0x1
    };
    ASSERT_TRUE(openEditor());
    for (const TimeoutCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "stamp " << c.stampTick << " wait " << c.waitMs);
        headless::setTicks(c.stampTick);
        for (int32_t i = 0; i < 6; ++i)
            setParameter(param::kFirstMeter + i, i < 4 ? 1.0f : 0.0f);  // all meters full
        ASSERT_EQ(editor().lastMeterTicks(), c.stampTick);
        idle(c.waitMs);
        for (int32_t i = 0; i < 6; ++i)
            EXPECT_EQ(editor().meter(i)->value(), c.resets ? 0.0f : 1.0f) << "meter " << i;
        EXPECT_EQ(editor().lastMeterTicks(), c.resets ? c.stampTick + c.waitMs : c.stampTick);
    }
}

TEST_F(Meters, WithoutBlocksTheFirstIdleAfter150MsEmptiesTheMeters) {
    setParameter(param::kInputPeakRight, 0.5f);               // a stored peak from before
    ASSERT_TRUE(openEditor());                                // at tick 1000
    EXPECT_NEAR(editor().meter(1)->value(), 0.7993f, 1e-4f);  // starts at its mapped slot
    idle(100);
    EXPECT_NEAR(editor().meter(1)->value(), 0.7993f, 1e-4f);
    idle(51);
    EXPECT_EQ(editor().meter(1)->value(), 0.0f);
}

TEST_F(Meters, OtherIndicesOnlyRefreshTheStamp) {
    ASSERT_TRUE(openEditor());
    setParameter(param::kMaxOutput, 0.3f);
    for (int32_t index : {4, 11, 12, 13, 1000}) {
        SCOPED_TRACE(index);
        headless::advanceTicks(7);
        editor().setParameter(index, 1.0f);  // as the effect forwards it
        EXPECT_EQ(editor().lastMeterTicks(), platform::tickCount());
        headless::advanceTicks(7);
        onOtherThread([&] { editor().setParameter(index, 1.0f); });
        EXPECT_EQ(editor().lastMeterTicks(), platform::tickCount());
    }
    const uint32_t stamp = editor().lastMeterTicks();
    headless::advanceTicks(7);
    editor().setParameter(-1, 1.0f);
    onOtherThread([&] { editor().setParameter(-5, 1.0f); });
    EXPECT_EQ(editor().lastMeterTicks(), stamp);
    idle(0);
    EXPECT_EQ(editor().outputKnob()->value(), 0.3f);
    EXPECT_EQ(editor().thresholdSlider()->value(), 0.0f);
}

TEST_F(Meters, AfterCloseMeterUpdatesAndIdlesDoNothing) {
    ASSERT_TRUE(openEditor());
    closeEditor();
    const uint32_t stamp = editor().lastMeterTicks();
    headless::advanceTicks(500);
    onOtherThread([&] {
        for (int32_t slot = param::kFirstMeter; slot < param::kFirstMeter + 6; ++slot)
            editor().setParameter(slot, 1.0f);
        editor().setParameter(param::kMetering, 1.0f);
    });
    editor().setParameter(param::kInputPeakLeft, 1.0f);
    idle(500);
    EXPECT_EQ(editor().lastMeterTicks(), stamp);
    EXPECT_EQ(editor().frame(), nullptr);
    EXPECT_EQ(editor().meter(0), nullptr);

    // Nothing a late update stored survives into the next open: the meters start from what
    // the effect's slots hold then (the rest values: empty).
    ASSERT_TRUE(openEditor());
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(editor().meter(i)->value(), 0.0f) << "meter " << i;
    idle(10);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(editor().meter(i)->value(), 0.0f) << "meter " << i;
}

}  // namespace
}  // namespace qm::test
