// FrameSwitch: on, pressed and off frames, the tracking loop's ends (release, other buttons or
// modifiers, leaving the rectangle) and the flip rule on every kind of float.
#include "controls/frame_switch.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "tests/controls/control_fixtures.h"
#include "toolkit/draw_context.h"

namespace qm::test {
namespace {

using platform::kLeftButton;

// The editor's ARC switch: three 16 x 16 frames of a 16 x 48 image at (139, 178).
constexpr Rect kSwitchRect{139, 178, 155, 194};
// Window-relative, 8 pixels in from the left and top of the switch (147 - 139, 186 - 178), so well
// away from the edges that end the tracking.
constexpr Point kPress{147, 186};
// First image rows of the three 16-row frames, from the top: on, pressed, off.
constexpr int32_t kOnRow = 0;
constexpr int32_t kPressedRow = 16;
constexpr int32_t kOffRow = 32;

class SwitchTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        image = sourceBitmap(kSwitchImage, 16, 48);
        sw = add(new FrameSwitch(kSwitchRect, &listener, 3, image));
    }
    void TearDown() override {
        // Deletes the frame while the bitmap is still held here; the test's own reference goes
        // last.
        FrameTest::TearDown();
        image->forget();
    }

    /// The first image row of the frame every pixel of the switch shows; -1 if mixed.
    int32_t shownFrameRow() const {
        // -2 means no pixel compared yet, which keeps the first pixel from being taken for a
        // mismatch; -1 is kept for the failure answer.
        int32_t first = -2;
        for (int32_t r = 0; r < 16; ++r) {
            for (int32_t c = 0; c < 16; ++c) {
                const Source s = sourceAt(kSwitchRect.left + c, kSwitchRect.top + r);
                if (s.image != kSwitchImage || s.column != c)
                    return -1;
                // Taking off the row within the switch leaves the frame's first row: image row 21
                // shown at r = 5 gives 16, the pressed frame. A picture shifted by a row or put
                // together from two frames gives differing or unexpected tops.
                const int32_t top = s.row - r;
                if (first != -2 && top != first)
                    return -1;
                first = top;
            }
        }
        return first;
    }

    // The whole press runs inside mouseDown: the tracking loop takes the queued samples and the
    // flip is done on return. Samples must therefore be queued before this call, and results can
    // be checked right after it.
    void press(uint32_t buttons, Point at = kPress) {
        headless::setMouse(buttons, at.x, at.y);
        frame->mouseDown(at);
    }

    Bitmap* image = nullptr;
    FrameSwitch* sw = nullptr;
};

TEST_F(SwitchTest, OffFrameOnlyForExactlyZeroOnFrameForAnyOtherValue) {
    struct Case {
        float value;
        int32_t row;
    };
    const Case cases[] = {{1.0f, kOnRow},   {0.0f, kOffRow},
                          {-0.0f, kOffRow}, {0.5f, kOnRow},
                          {1e-30f, kOnRow}, {std::numeric_limits<float>::quiet_NaN(), kOnRow}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Wipes the previous case's picture, so a draw that did nothing cannot pass on old pixels.
        clearSurface();
        sw->setValue(c.value);
        sw->draw(&frame->context());
        EXPECT_EQ(shownFrameRow(), c.row);
        EXPECT_TRUE(untouchedOutside(kSwitchRect));
        if (c.value == c.value) {  // a NaN never equals its last drawn value
            EXPECT_FALSE(sw->isDirty());
        }
    }
}

// Differs from the knob, which clears its dirty state even without a strip. Drawing the bare
// switch directly keeps the fixture's own switch, at the same place, out of the picture.
TEST_F(SwitchTest, WithoutABitmapDrawsNothingAndStaysDirty) {
    FrameSwitch* bare = add(new FrameSwitch(kSwitchRect, &listener, 3, nullptr));
    bare->setValue(1.0f);
    bare->draw(&frame->context());
    EXPECT_TRUE(bare->isDirty());
    EXPECT_TRUE(untouchedOutside(Rect{}));
}

TEST_F(SwitchTest, PressShowsThePressedFrameThenTheNewStateAfterTheIdleStep) {
    std::vector<int32_t> rowsAtIdle;
    std::vector<bool> pressedAtIdle;
    // Runs after the owner has let the frame redraw, so the surface already shows the state the
    // switch has at that step.
    owner.onIdle = [&] {
        rowsAtIdle.push_back(shownFrameRow());
        pressedAtIdle.push_back(sw->pressed());
    };
    sw->setValue(0.0f);
    // Still held inside, so this sample keeps the loop going; the next one ends it. Two samples
    // but no additional idle step show that tracking itself does not idle.
    headless::queueMouseAt(kLeftButton, kPress.x, kPress.y);
    headless::queueMouseAt(0, kPress.x, kPress.y);  // released inside
    press(kLeftButton);

    // One idle step before tracking, one after the flip; none inside the loop.
    EXPECT_EQ(rowsAtIdle, (std::vector<int32_t>{kPressedRow, kOnRow}));
    EXPECT_EQ(pressedAtIdle, (std::vector<bool>{true, false}));
    EXPECT_EQ(sw->value(), 1.0f);
    EXPECT_EQ(listener.values, (std::vector<float>{1.0f}));
    EXPECT_EQ(listener.hadContext, (std::vector<bool>{true}));
    EXPECT_TRUE(owner.events.empty());  // no begin/end edit around a press
}

TEST_F(SwitchTest, EachPressFlipsBetweenZeroAndOne) {
    struct Case {
        float before;
        float after;
    };
    // 0.5 set from outside shows on, and a press makes it 1.0 (still on), not 0.
    const Case cases[] = {{0.0f, 1.0f}, {1.0f, 0.0f}, {0.5f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        // Cleared before setValue, so the single entry expected below also shows that setting a
        // value from outside does not reach the listener.
        listener.values.clear();
        sw->setValue(c.before);
        // One released sample is enough to end the tracking, so nothing is left in the queue for
        // the next case.
        headless::queueMouseAt(0, kPress.x, kPress.y);
        press(kLeftButton);
        EXPECT_EQ(sw->value(), c.after);
        EXPECT_EQ(listener.values, (std::vector<float>{c.after}));
    }
}

// 3e9 and the infinities lie outside the range of a 32-bit int, where a conversion would be
// undefined. The integer part is cut toward zero, not rounded: -0.5 and 0.999999 both have 0 and
// flip to 1.0, while -1.0 flips to 0.0. NaN counts as having no integer part.
TEST_F(SwitchTest, FlipRuleIsDefinedForEveryFloat) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        float flipped;
    };
    // 0.0 when the integer part is not 0, else 1.0 — without converting to int.
    const Case cases[] = {{0.0f, 1.0f},
                          {0.999999f, 1.0f},
                          {1.0f, 0.0f},
                          {1.5f, 0.0f},
                          {-0.5f, 1.0f},
                          {-1.0f, 0.0f},
                          {3e9f, 0.0f},
                          {-3e9f, 0.0f},
                          {kInf, 0.0f},
                          {-kInf, 0.0f},
                          {std::numeric_limits<float>::quiet_NaN(), 1.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(FrameSwitch::flipped(c.value), c.flipped) << c.value;
    }
}

TEST_F(SwitchTest, AnyOtherButtonOrModifierEndsTheTrackingAtOnce) {
    // Tracking goes on only while the left button alone is held; the last state, 0, is the plain
    // release.
    const uint32_t states[] = {
        kLeftButton | platform::kShift,        kLeftButton | platform::kControl,
        kLeftButton | platform::kAlt,          kLeftButton | platform::kRightButton,
        kLeftButton | platform::kMiddleButton, 0};
    for (uint32_t state : states) {
        SCOPED_TRACE(state);
        sw->setValue(0.0f);
        listener.values.clear();
        // Three equal samples make the number read visible: if the first ends the tracking, two
        // remain.
        headless::queueMouseAt(state, kPress.x, kPress.y);
        headless::queueMouseAt(state, kPress.x, kPress.y);
        headless::queueMouseAt(state, kPress.x, kPress.y);
        press(kLeftButton);
        EXPECT_EQ(sw->value(), 1.0f);
        EXPECT_EQ(listener.values.size(), 1u);
        EXPECT_EQ(headless::queuedMouseSamples(), 2);  // one sample read, not the release
        // The queue outlives the case, and leftovers would be read first by the next press and
        // spoil its count. Each mouseLocation call takes one sample, which ends this loop.
        while (headless::queuedMouseSamples() > 0)
            frame->mouseLocation();  // drop the rest
    }
}

// Shift does not make the switch refuse the press; it only fails the left-button-alone condition
// at the first sample. The value still flips, from 1 to 0, and two of the three samples stay
// unread.
TEST_F(SwitchTest, ShiftHeldAtThePressFlipsAtOnce) {
    sw->setValue(1.0f);
    headless::queueMouseAt(kLeftButton | platform::kShift, kPress.x, kPress.y);
    headless::queueMouseAt(kLeftButton | platform::kShift, kPress.x, kPress.y);
    headless::queueMouseAt(0, kPress.x, kPress.y);
    press(kLeftButton | platform::kShift);
    EXPECT_EQ(sw->value(), 0.0f);
    EXPECT_EQ(headless::queuedMouseSamples(), 2);
}

TEST_F(SwitchTest, LeavingTheRectangleFlipsAndTheLaterReleaseDoesNothingMore) {
    sw->setValue(0.0f);
    // The tracking bounds include right and bottom, one pixel more than is drawn: the picture ends
    // at column 154 and row 193, yet 155 and 194 still count as inside, and column 156 is the
    // first outside.
    headless::queueMouseAt(kLeftButton, kSwitchRect.right, kPress.y);  // the edge is inside
    headless::queueMouseAt(kLeftButton, kPress.x, kSwitchRect.bottom);
    headless::queueMouseAt(kLeftButton, kSwitchRect.right + 1, kPress.y);  // out
    headless::queueMouseAt(kLeftButton, kSwitchRect.right + 5, kPress.y);
    headless::queueMouseAt(0, kPress.x, kPress.y);  // released back inside
    press(kLeftButton);

    EXPECT_EQ(sw->value(), 1.0f);
    EXPECT_EQ(listener.values, (std::vector<float>{1.0f}));
    // Five samples were queued. The two on the edges and the one at column 156 are read, so the
    // release back inside is still waiting and cannot cause a second flip.
    EXPECT_EQ(headless::queuedMouseSamples(), 2);
    EXPECT_EQ(owner.idleSteps, 2);
}

TEST_F(SwitchTest, PressesWithoutTheLeftButtonOrOnADisabledSwitchAreIgnored) {
    struct Case {
        uint32_t buttons;
        bool enabled;
    };
    // The last case holds the left button, so only the disabled state can turn it down.
    const Case cases[] = {{platform::kRightButton, true},
                          {platform::kRightButton | platform::kShift, true},
                          {kLeftButton, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        sw->setValue(0.0f);
        sw->setMouseEnabled(c.enabled);
        Point where = kPress;
        headless::setMouse(c.buttons, where.x, where.y);
        // Calls the switch directly instead of going through the frame, so the refusal has to come
        // from the switch itself.
        sw->mouse(&frame->context(), where);
        EXPECT_EQ(sw->value(), 0.0f);
        EXPECT_FALSE(sw->pressed());
        // The listener is not cleared between cases, so a call in one of them would show in those
        // after it too.
        EXPECT_TRUE(listener.values.empty());
        EXPECT_EQ(owner.idleSteps, 0);
    }
}

}  // namespace
}  // namespace qm::test
