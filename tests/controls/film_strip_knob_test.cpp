// FilmStripKnob: which strip frame is shown, and the hidden-cursor drag loop driven by the
// headless platform's scripted mouse.
#include "controls/film_strip_knob.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "platform/headless/headless.h"
#include "tests/controls/control_fixtures.h"
#include "toolkit/draw_context.h"

namespace qm::test {
namespace {

using platform::kControl;
using platform::kLeftButton;
using platform::kRightButton;

// The editor's output knob: 54 frames of 22 x 22 from a 22 x 1210 strip.
constexpr Rect kKnobRect{37, 144, 59, 166};
constexpr int32_t kFrames = 54;
constexpr int32_t kFrameHeight = 1210 / 54;
constexpr Point kPress{48, 155};
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

class KnobTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        strip = sourceBitmap(kStripImage, 22, 1210);
        knob = add(new FilmStripKnob(kKnobRect, &listener, 1, kFrames, kFrameHeight, strip));
    }
    void TearDown() override {
        FrameTest::TearDown();
        strip->forget();
    }

    /// The strip frame that every pixel of the control shows; -1 when they disagree or a
    /// pixel is not the strip's at the matching column and row within the frame.
    int32_t shownFrame() const {
        int32_t shown = -2;
        for (int32_t r = 0; r < kKnobRect.height(); ++r) {
            for (int32_t c = 0; c < kKnobRect.width(); ++c) {
                const Source s = sourceAt(kKnobRect.left + c, kKnobRect.top + r);
                if (s.image != kStripImage || s.column != c || s.row % kFrameHeight != r)
                    return -1;
                const int32_t f = s.row / kFrameHeight;
                if (shown != -2 && f != shown)
                    return -1;
                shown = f;
            }
        }
        return shown;
    }

    /// Presses at `at` with `buttons` (the current sample) and runs the knob's drag loop
    /// through the frame; the queued samples drive it.
    void press(uint32_t buttons, Point at = kPress) {
        headless::setMouse(buttons, at.x, at.y);
        frame->mouseDown(at);
    }

    Bitmap* strip = nullptr;
    FilmStripKnob* knob = nullptr;
};

TEST_F(KnobTest, ShowsTheFrameOfItsValueRoundedHalfUp) {
    struct Case {
        float value;
        int32_t frame;
    };
    const Case cases[] = {
        {0.0f, 0},
        {0.5f, 27},  // 26.5 + 0.5 = 27
        {1.0f, 53},
        {0.01f, 1},    // 0.53 + 0.5 = 1.03
        {0.0094f, 0},  // 0.4982 + 0.5 just under 1
        // From outside [0, 1] the nearest end frame, never a frame past 53 or a row above 0.
        {1.5f, 53},
        {-0.3f, 0},
        {kNaN, 0},
        {std::numeric_limits<float>::infinity(), 53},
        {-std::numeric_limits<float>::infinity(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        clearSurface();
        knob->setValue(c.value);
        EXPECT_EQ(knob->frameIndex(), c.frame);
        knob->draw(&frame->context());
        EXPECT_EQ(shownFrame(), c.frame);
        EXPECT_TRUE(untouchedOutside(kKnobRect));
        EXPECT_FALSE(knob->isDirty());
    }
}

TEST_F(KnobTest, WithoutAStripDrawsNothingButClearsTheDirtyState) {
    FilmStripKnob* bare = add(new FilmStripKnob(kKnobRect, &listener, 2, kFrames, 22, nullptr));
    bare->setValue(0.7f);
    ASSERT_TRUE(bare->isDirty());
    bare->draw(&frame->context());
    EXPECT_FALSE(bare->isDirty());
    EXPECT_TRUE(untouchedOutside(Rect{}));
}

TEST_F(KnobTest, UpwardDragOf150PixelsGivesOneAndTheFirstDownwardMoveLowersAtOnce) {
    headless::queueMouseMove(kLeftButton, 0, -150);
    headless::queueMouseMove(kLeftButton, 0, -40);  // beyond the top: stays 1.0
    headless::queueMouseMove(kLeftButton, 0, 15);   // no overshoot to work off
    press(kLeftButton);

    // The owner redraws between passes like the editor, so a pass without change calls nobody.
    EXPECT_EQ(listener.values, (std::vector<float>{1.0f, 0.9f}));
    EXPECT_FLOAT_EQ(knob->value(), 0.9f);
    EXPECT_EQ(owner.idleSteps, 4);  // the press pass and one pass per sample
    EXPECT_TRUE(std::all_of(listener.hadContext.begin(), listener.hadContext.end(),
                            [](bool b) { return b; }));
}

TEST_F(KnobTest, ManySmallUpwardStepsReachOneAndStayThere) {
    for (int i = 0; i < 15; ++i)
        headless::queueMouseMove(kLeftButton, 0, -10);
    for (int i = 0; i < 3; ++i)
        headless::queueMouseMove(kLeftButton, 0, -10);
    press(kLeftButton);
    EXPECT_EQ(knob->value(), 1.0f);
    ASSERT_GE(listener.values.size(), 15u);
    EXPECT_NEAR(listener.values[14], 1.0f, 1e-5f);
    for (float v : listener.values)
        EXPECT_LE(v, 1.0f);
}

TEST_F(KnobTest, ControlMakesTheSameTravelTenTimesFiner) {
    headless::queueMouseMove(kLeftButton | kControl, 0, -150);
    press(kLeftButton | kControl);
    EXPECT_FLOAT_EQ(knob->value(), 0.1f);
}

TEST_F(KnobTest, ControlPressedOrReleasedMidDragCountsFromTheNextPass) {
    // Each pass reads the mouse state at its end; the next pass scales its movement with it.
    headless::queueMouseMove(kLeftButton, 0, -30);
    headless::queueMouseMove(kLeftButton | kControl, 0, -30);
    headless::queueMouseMove(kLeftButton | kControl, 0, -30);
    headless::queueMouseMove(kLeftButton, 0, -30);
    press(kLeftButton);
    ASSERT_EQ(listener.values.size(), 4u);
    EXPECT_NEAR(listener.values[0], 0.20f, 1e-6f);
    EXPECT_NEAR(listener.values[1], 0.22f, 1e-6f);
    EXPECT_NEAR(listener.values[2], 0.24f, 1e-6f);
    EXPECT_NEAR(listener.values[3], 0.44f, 1e-6f);
}

TEST_F(KnobTest, ControlHeldOnlyAtThePressDoesNotMakeTheFirstMoveFine) {
    headless::queueMouseMove(kLeftButton, 0, -30);
    press(kLeftButton | kControl);
    EXPECT_NEAR(knob->value(), 0.2f, 1e-6f);
}

TEST_F(KnobTest, DragIsFramedByBeginAndEndEditWithTheTagAndHidesTheCursorMeanwhile) {
    std::vector<int32_t> showCounts;
    owner.onIdle = [&] { showCounts.push_back(headless::cursorShowCount()); };
    headless::queueMouseMove(kLeftButton, 0, -10);
    headless::queueMouseMove(kLeftButton, 0, -10);
    press(kLeftButton);

    EXPECT_EQ(owner.events,
              (std::vector<OwnerEvent>{{OwnerEvent::kBeginEdit, 1}, {OwnerEvent::kEndEdit, 1}}));
    EXPECT_EQ(showCounts, (std::vector<int32_t>{-1, -1, -1}));
    EXPECT_EQ(headless::cursorShowCount(), 0);
}

TEST_F(KnobTest, AfterTheDragTheCursorIsShownAgainWhereThePressWas) {
    const platform::ScreenPoint pressedAt = onScreen(100, 100, kPress);
    headless::queueMouseMove(kLeftButton, 5, -40);
    headless::queueMouseMove(kLeftButton, 7, 90);
    press(kLeftButton);
    EXPECT_EQ(headless::currentCursor().x, pressedAt.x);
    EXPECT_EQ(headless::currentCursor().y, pressedAt.y);
    EXPECT_EQ(headless::cursorShowCount(), 0);
}

TEST_F(KnobTest, PressesWithoutTheLeftButtonOrOnADisabledKnobAreIgnored) {
    struct Case {
        uint32_t buttons;
        bool enabled;
    };
    const Case cases[] = {{kRightButton, true},
                          {kRightButton | kControl, true},
                          {platform::kMiddleButton, true},
                          {kLeftButton, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        knob->setValue(0.25f);
        knob->setMouseEnabled(c.enabled);
        headless::queueMouseMove(c.buttons, 0, -50);
        const int32_t queued = headless::queuedMouseSamples();
        Point where = kPress;
        headless::setMouse(c.buttons, where.x, where.y);
        knob->mouse(&frame->context(), where);

        EXPECT_EQ(knob->value(), 0.25f);
        EXPECT_TRUE(owner.events.empty());
        EXPECT_EQ(owner.idleSteps, 0);
        EXPECT_EQ(headless::cursorShowCount(), 0);
        EXPECT_EQ(headless::cursorWarps(), 0);
        EXPECT_EQ(headless::queuedMouseSamples(), queued);
    }
}

// Screen edges: a cursor resting within 5 pixels of the top or bottom edge of a 1080-pixel
// screen moves near the opposite edge, the value does not move with it.
struct EdgeCase {
    int32_t screenY;   // where the press holds the cursor
    int32_t jumpedTo;  // -1: no jump
    friend std::ostream& operator<<(std::ostream& out, const EdgeCase& c) {
        return out << "cursor at screen row " << c.screenY;
    }
};

class KnobEdgeTest : public KnobTest, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(KnobEdgeTest, HiddenCursorAtRestNearAnEdgeJumpsWithoutAValueJump) {
    const EdgeCase c = GetParam();
    headless::setWindowOrigin(100, c.screenY - kPress.y);
    knob->setValue(0.5f);
    std::vector<int32_t> cursorYs;
    owner.onIdle = [&] { cursorYs.push_back(headless::currentCursor().y); };
    // Held still for two samples, then 15 pixels up.
    headless::queueMouseMove(kLeftButton, 0, 0);
    headless::queueMouseMove(kLeftButton, 0, 0);
    headless::queueMouseMove(kLeftButton, 0, -15);
    press(kLeftButton);

    ASSERT_FALSE(cursorYs.empty());
    if (c.jumpedTo < 0) {
        EXPECT_EQ(cursorYs[0], c.screenY);
        EXPECT_EQ(headless::cursorWarps(), 1);  // only the restore
    } else {
        EXPECT_EQ(cursorYs[0], c.jumpedTo);
        EXPECT_EQ(headless::cursorWarps(), 2);  // the jump and the restore
    }
    EXPECT_EQ(listener.values.size(), 1u);
    EXPECT_FLOAT_EQ(knob->value(), 0.6f);
    EXPECT_EQ(headless::currentCursor().y, c.screenY);
}

INSTANTIATE_TEST_SUITE_P(ScreenEdges, KnobEdgeTest,
                         ::testing::Values(EdgeCase{0, 1070}, EdgeCase{4, 1066}, EdgeCase{5, -1},
                                           EdgeCase{540, -1}, EdgeCase{1075, -1},
                                           EdgeCase{1076, 14}, EdgeCase{1079, 11}));

TEST_F(KnobTest, MovingCursorAtTheEdgeIsOnlyJumpedOnceItRests) {
    headless::setWindowOrigin(100, 6 - kPress.y);  // press at screen row 6
    std::vector<int32_t> cursorYs;
    owner.onIdle = [&] { cursorYs.push_back(headless::currentCursor().y); };
    knob->setValue(0.5f);
    headless::queueMouseMove(kLeftButton, 0, -2);  // to row 4: moving, no jump
    headless::queueMouseMove(kLeftButton, 0, -2);  // to row 2: moving, no jump
    headless::queueMouseMove(kLeftButton, 0, 0);   // resting at row 2: jump to 1080 - 12
    headless::queueMouseMove(kLeftButton, 0, 0);
    press(kLeftButton);

    // The jump reads the mouse again at once, which takes the last resting sample.
    EXPECT_EQ(cursorYs, (std::vector<int32_t>{6, 4, 2, 1068}));
    EXPECT_NEAR(knob->value(), 0.5f + 4.0f / 150.0f, 1e-6f);
}

}  // namespace
}  // namespace qm::test
