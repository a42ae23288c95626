// LedMeter and InvertedLedMeter: the split between lit and unlit rows, the decay over redraws
// (through the frame's idle, which must not overwrite the shown level), and what a shown level
// below 0 or a hostile number draws.
#include "controls/led_meter.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "controls/frame_switch.h"
#include "tests/controls/control_fixtures.h"
#include "toolkit/draw_context.h"

namespace qm::test {
namespace {

// The editor's left output meter: 11 x 90 images at (33, 23).
constexpr Rect kMeterRect{33, 23, 44, 113};
constexpr int32_t kHeight = 90;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class MeterTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        lit = sourceBitmap(kLitImage, 11, kHeight);
        unlit = sourceBitmap(kUnlitImage, 11, kHeight);
    }
    void TearDown() override {
        FrameTest::TearDown();
        lit->forget();
        unlit->forget();
    }

    LedMeter* makeMeter(bool inverted, int32_t ledCount, const Rect& rect = kMeterRect) {
        if (inverted)
            return add(new InvertedLedMeter(rect, lit, unlit, ledCount));
        return add(new LedMeter(rect, lit, unlit, ledCount));
    }

    /// Takes the shown level to exactly `level` in one redraw.
    void showLevel(LedMeter* meter, float level) {
        const float step = meter->decayStep();
        meter->setDecayStep(0.0f);
        meter->setValue(level);
        meter->draw(&frame->context());
        meter->setDecayStep(step);
        ASSERT_EQ(meter->shownLevel(), level);
    }

    /// Checks that rows [0, firstBottomRow) of `rect` show `topImage` and the rest
    /// `bottomImage`, each at its own row and column, and that nothing outside changed.
    void expectSplit(const Rect& rect, int32_t topImage, int32_t bottomImage,
                     int32_t firstBottomRow) {
        for (int32_t r = 0; r < rect.height(); ++r) {
            for (int32_t c = 0; c < rect.width(); ++c) {
                const int32_t image = r < firstBottomRow ? topImage : bottomImage;
                ASSERT_EQ(sourceAt(rect.left + c, rect.top + r), (Source{image, c, r}))
                    << "control row " << r << ", column " << c;
            }
        }
        EXPECT_TRUE(untouchedOutside(rect));
    }
    void expectFullyUnlit(const Rect& rect = kMeterRect) {
        expectSplit(rect, kUnlitImage, kUnlitImage, 0);
    }

    Bitmap* lit = nullptr;
    Bitmap* unlit = nullptr;
};

TEST_F(MeterTest, SplitsLitAndUnlitRowsAtWholeLeds) {
    struct Case {
        bool inverted;
        int32_t ledCount;
        float level;
        int32_t split;  // first row of the lower image
    };
    const Case cases[] = {
        {false, 10, 0.46f, 45},  // k = trunc(5.4 + 0.5) = 5 unlit LEDs of 9 rows
        {true, 10, 0.46f, 45},   // k = trunc(4.6 + 0.5) = 5 lit LEDs
        {false, 10, 0.44f, 54},  // k = trunc(5.6 + 0.5) = 6
        {true, 10, 0.44f, 36},   // k = trunc(4.4 + 0.5) = 4
        {false, 10, 1.0f, 0},   {false, 10, 0.0f, kHeight}, {true, 10, 1.0f, kHeight},
        {true, 10, 0.0f, 0},    {false, 90, 0.5f, 45},  // one LED a row: trunc(45 + 0.5)
        {true, 90, 0.2f, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.inverted ? "inverted " : "upright ") << c.ledCount
                                        << " LEDs, level " << c.level);
        clearSurface();
        LedMeter* meter = makeMeter(c.inverted, c.ledCount);
        showLevel(meter, c.level);
        if (c.inverted) {
            expectSplit(kMeterRect, kLitImage, kUnlitImage, c.split);
        } else {
            expectSplit(kMeterRect, kUnlitImage, kLitImage, c.split);
        }
        EXPECT_EQ(meter->upperRect(), (Rect{33, 23, 44, 23 + c.split}));
        EXPECT_EQ(meter->lowerRect(), (Rect{33, 23 + c.split, 44, 113}));
    }
}

TEST_F(MeterTest, RiseShowsAtOnceAndFallDecaysOneStepPerIdleRedraw) {
    LedMeter* meter = makeMeter(false, kHeight);
    meter->setDecayStep(0.05f);
    showLevel(meter, 0.2f);

    meter->setValue(0.8f);
    frame->idle();
    EXPECT_EQ(meter->shownLevel(), 0.8f);
    EXPECT_FALSE(meter->isDirty());

    // 0.8 to 0.23: twelve redraws of 0.75 ... 0.20, then the value itself.
    meter->setValue(0.23f);
    const float expected[] = {0.75f, 0.70f, 0.65f, 0.60f, 0.55f, 0.50f,
                              0.45f, 0.40f, 0.35f, 0.30f, 0.25f, 0.20f};
    for (float level : expected) {
        ASSERT_TRUE(meter->isDirty());
        frame->idle();
        EXPECT_NEAR(meter->shownLevel(), level, 1e-5f);
    }
    // The 0.20 redraw drew 0.20, not the value: trunc(0.8 * 90 + 0.5) = 72 unlit rows.
    expectSplit(kMeterRect, kUnlitImage, kLitImage, 72);

    ASSERT_TRUE(meter->isDirty());
    frame->idle();
    EXPECT_EQ(meter->shownLevel(), 0.23f);
    expectSplit(kMeterRect, kUnlitImage, kLitImage, 69);  // trunc(0.77 * 90 + 0.5)
    EXPECT_FALSE(meter->isDirty());

    frame->idle();  // nothing left to draw
    EXPECT_EQ(meter->shownLevel(), 0.23f);
}

TEST_F(MeterTest, FirstPaintOfAFreshMeterDipsOneStepAndTheNextIdleComesBack) {
    LedMeter* meter = makeMeter(false, kHeight);
    meter->setDecayStep(0.05f);
    frame->redraw();
    EXPECT_FLOAT_EQ(meter->shownLevel(), -0.05f);
    EXPECT_TRUE(meter->isDirty());
    expectFullyUnlit();
    frame->idle();
    EXPECT_EQ(meter->shownLevel(), 0.0f);
    EXPECT_FALSE(meter->isDirty());
}

TEST_F(MeterTest, ShownLevelBelowZeroDrawsFullyUnlitAndNothingOutside) {
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "upright");
        clearSurface();
        LedMeter* meter = makeMeter(inverted, kHeight);
        meter->setDecayStep(0.05f);
        showLevel(meter, 0.03f);
        clearSurface();
        meter->setValue(0.0f);
        meter->draw(&frame->context());
        EXPECT_NEAR(meter->shownLevel(), -0.02f, 1e-6f);
        expectFullyUnlit();

        meter->draw(&frame->context());
        EXPECT_EQ(meter->shownLevel(), 0.0f);
        expectFullyUnlit();
    }
}

TEST_F(MeterTest, ImagesTallerThanTheControlAreCutAtItsEdge) {
    const Rect shortRect{33, 23, 44, 83};  // 60 rows under 90-row images
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "upright");
        clearSurface();
        LedMeter* meter = makeMeter(inverted, kHeight, shortRect);
        // Upright: 81 unlit rows reach past the bottom; inverted: 81 lit rows do.
        showLevel(meter, inverted ? 0.9f : 0.1f);
        expectSplit(shortRect, inverted ? kLitImage : kUnlitImage, kUnlitImage, shortRect.height());
    }
}

TEST_F(MeterTest, HostileNumbersDrawWithinTheControl) {
    struct Case {
        float value;
        float decayStep;
        float shownAfter;  // after one redraw from a shown level of 0.5
    };
    const Case cases[] = {
        {kNaN, 0.1f, 0.4f},                         // a NaN level counts as 0 and decays to it
        {kInf, 0.1f, 1.0f},                         // clamped to 1: a rise
        {-kInf, 0.1f, 0.4f},                        // clamped to 0
        {0.0f, 1e30f, -1e30f},                      // an absurd step: fully unlit for one redraw
        {0.0f, kInf, -kInf},   {0.3f, kNaN, 0.3f},  // a NaN step does not leave a NaN level behind
    };
    for (bool inverted : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << (inverted ? "inverted " : "upright ") << c.value
                                            << " step " << c.decayStep);
            clearSurface();
            LedMeter* meter = makeMeter(inverted, kHeight);
            showLevel(meter, 0.5f);
            meter->setDecayStep(c.decayStep);
            meter->setValue(c.value);
            clearSurface();
            meter->draw(&frame->context());
            EXPECT_FLOAT_EQ(meter->shownLevel(), c.shownAfter);
            EXPECT_TRUE(untouchedOutside(kMeterRect));
            meter->draw(&frame->context());  // and back to a real level
            EXPECT_GE(meter->shownLevel(), -1e-6f);
            EXPECT_LE(meter->shownLevel(), 1.0f);
        }
    }
}

TEST_F(MeterTest, WithoutAnUnlitImageOnlyTheLitPartIsDrawn) {
    LedMeter* upright = add(new LedMeter(kMeterRect, lit, nullptr, 10));
    showLevel(upright, 0.46f);
    for (int32_t r = 0; r < kHeight; ++r) {
        EXPECT_EQ(sourceAt(33, 23 + r).image, r < 45 ? 0 : kLitImage) << "row " << r;
    }

    clearSurface();
    LedMeter* inverted = add(new InvertedLedMeter(kMeterRect, lit, nullptr, 10));
    showLevel(inverted, 0.46f);
    for (int32_t r = 0; r < kHeight; ++r) {
        EXPECT_EQ(sourceAt(33, 23 + r).image, r < 45 ? kLitImage : 0) << "row " << r;
    }
}

TEST_F(MeterTest, WithoutALitImageNothingIsDrawnButTheLevelStillMoves) {
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "upright");
        LedMeter* meter = add(inverted ? new InvertedLedMeter(kMeterRect, nullptr, unlit, 10)
                                       : new LedMeter(kMeterRect, nullptr, unlit, 10));
        meter->setValue(0.6f);
        meter->draw(&frame->context());
        EXPECT_EQ(meter->shownLevel(), 0.6f);
        EXPECT_TRUE(untouchedOutside(Rect{}));
    }
}

TEST_F(MeterTest, APressIsTakenByTheMeterAndDoesNothing) {
    // A switch under the meter would flip if the press went past the meter.
    Bitmap* switchImage = sourceBitmap(kSwitchImage, 11, 48);
    FrameSwitch* under = add(new FrameSwitch(kMeterRect, &listener, 3, switchImage));
    switchImage->forget();
    LedMeter* meter = makeMeter(false, kHeight);
    meter->setValue(0.7f);

    headless::setMouse(platform::kLeftButton, 38, 60);
    headless::queueMouseAt(platform::kLeftButton, 38, 61);
    frame->mouseDown(Point{38, 60});

    EXPECT_EQ(under->value(), 0.0f);
    EXPECT_TRUE(listener.values.empty());
    EXPECT_EQ(meter->value(), 0.7f);
    EXPECT_EQ(owner.idleSteps, 0);
    EXPECT_EQ(headless::queuedMouseSamples(), 1);
}

}  // namespace
}  // namespace qm::test
