// TopDownSlider with the editor's figures: handle rows drawn over the background through the
// offscreen, press-to-value, the drag loop, the Control-click reset and the base's keys.
#include "controls/top_down_slider.h"

#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "tests/controls/control_fixtures.h"
#include "toolkit/draw_context.h"

namespace qm::test {
namespace {

using platform::kControl;
using platform::kLeftButton;

// Rectangle (82, 33, 97, 165), handle top from row 33 to row 151 (164 - 13), a 15 x 13
// handle, the 180 x 200 editor background shown from the slider's own top-left.
constexpr Rect kSliderRect{82, 33, 97, 165};
// The travel is 151 - 33 = 118 rows. Every expected value and handle row in these tests is worked
// out from it, so moving either end means recomputing the case tables.
constexpr int32_t kMinPos = 33;
constexpr int32_t kMaxPos = 151;
constexpr int32_t kHandleHeight = 13;
// Any column from 82 to 96 would hit the slider; only the row of a press decides the value.
constexpr int32_t kPressX = 90;

// Holds its own reference to each bitmap and gives it back only after the base teardown, so the
// bitmaps are still held while the base cleans up.
class SliderTest : public FrameTest {
  protected:
    void SetUp() override {
        FrameTest::SetUp();
        handle = sourceBitmap(kHandleImage, 15, kHandleHeight);
        background = sourceBitmap(kBackgroundImage, 180, 200);
        // The background offset equals the slider's own top-left, so the background pixel under
        // window position (x, y) is column x, row y of the image. drawnHandleTop() relies on that.
        slider = add(new TopDownSlider(kSliderRect, &listener, 0, kMinPos, kMaxPos, handle,
                                       background, Point{82, 33}));
    }
    void TearDown() override {
        FrameTest::TearDown();
        handle->forget();
        background->forget();
    }

    /// Window row of the handle's top as drawn; checks that every other row of the slider
    /// shows the background under it. -1 when the picture is not one whole handle.
    int32_t drawnHandleTop() const {
        int32_t top = -1;
        for (int32_t y = kSliderRect.top; y < kSliderRect.bottom; ++y) {
            for (int32_t c = 0; c < kSliderRect.width(); ++c) {
                const Source s = sourceAt(kSliderRect.left + c, y);
                if (s.image == kHandleImage && s.column == c) {
                    // The first handle pixel found fixes the top: image row 0 seen at window row
                    // 92 gives 92. Every later handle pixel must give the same answer, so a second
                    // handle or a displaced row ends in -1.
                    if (top < 0)
                        top = y - s.row;
                    if (y - s.row != top)
                        return -1;
                } else if (!(s == Source{kBackgroundImage, kSliderRect.left + c, y})) {
                    return -1;
                }
            }
        }
        // The scan above would accept a handle with some of its rows missing, so all 13 rows are
        // looked up again in the first column. With no handle pixel at all, top is still -1 and is
        // returned as it is.
        if (top >= 0) {
            for (int32_t r = 0; r < kHandleHeight; ++r) {
                if (sourceAt(kSliderRect.left, top + r) != (Source{kHandleImage, 0, r}))
                    return -1;
            }
        }
        return top;
    }
    // Clears the surface first so that the result comes from this draw alone, not from what an
    // earlier press or idle left there.
    int32_t redrawnHandleTop() {
        clearSurface();
        slider->draw(&frame->context());
        EXPECT_TRUE(untouchedOutside(kSliderRect));
        return drawnHandleTop();
    }

    // The button state has to be set before the call, because mouseDown() is given only a point.
    void press(uint32_t buttons, int32_t row) {
        headless::setMouse(buttons, kPressX, row);
        frame->mouseDown(Point{kPressX, row});
    }

    Bitmap* handle = nullptr;
    Bitmap* background = nullptr;
    TopDownSlider* slider = nullptr;
};

TEST_F(SliderTest, PressPutsTheHandleUnderThePointerWithinItsTravel) {
    struct Case {
        int32_t row;
        float value;
        int32_t handleTop;
    };
    // The value is (row - 38) / 118, where 38 is the topmost handle position plus 5. Row 97 gives
    // 59 / 118 = 0.5, which puts the handle top at 33 + 59 = 92.
    const Case cases[] = {
        {38, 0.0f, 33},   {156, 1.0f, 151},  // the ends of the travel
        {97, 0.5f, 92},                      // 33 + 59
        {33, 0.0f, 33},   {37, 0.0f, 33},    // above row 38: clamped to 0
        {157, 1.0f, 151}, {165, 1.0f, 151},  // below row 156: clamped to 1 (edge included)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        // No case expects 0.3, so a press that left the value alone would fail.
        slider->setValue(0.3f);
        press(kLeftButton, c.row);
        EXPECT_EQ(slider->value(), c.value);
        EXPECT_EQ(redrawnHandleTop(), c.handleTop);
    }
}

TEST_F(SliderTest, PointerRestsOnTheHandlesSixthOrSeventhRowAllAlongTheTravel) {
    // value = (y - 38) / 118 in float; 118 * value may fall just short and lose a pixel.
    for (int32_t y = 38; y <= 156; ++y) {
        SCOPED_TRACE(y);
        press(kLeftButton, y);
        EXPECT_EQ(slider->value(), float(y - 38) / 118.0f);
        const int32_t top = redrawnHandleTop();
        // The handle top is 33 plus the truncated product. An exact product puts it at y - 5; one
        // just under the whole number puts it a row higher, at y - 6.
        EXPECT_TRUE(y - top == 5 || y - top == 6) << "handle top " << top;
    }
}

TEST_F(SliderTest, DragFollowsThePointerFramedByBeginAndEndEdit) {
    slider->setValue(0.3f);
    frame->idle();
    std::vector<int32_t> handleTops;
    // Records the picture at each idle step of the drag, which shows that the handle is already
    // redrawn by then and not only after the button is released.
    owner.onIdle = [&] { handleTops.push_back(drawnHandleTop()); };
    // The samples are queued before the press because mouseDown() runs the whole drag and returns
    // when it is over.
    headless::queueMouseAt(kLeftButton, kPressX, 97);
    headless::queueMouseAt(kLeftButton, kPressX + 40, 156);  // sideways does not matter
    headless::queueMouseAt(kLeftButton, kPressX, 300);       // past the end: stays 1
    headless::queueMouseAt(kLeftButton, kPressX, -5000);     // far above: 0
    press(kLeftButton, 38);

    // Five positions are seen but only four values are reported: the sample at row 300 leaves the
    // value at 1, so the listener is not told again.
    EXPECT_EQ(listener.values, (std::vector<float>{0.0f, 0.5f, 1.0f, 0.0f}));
    EXPECT_EQ(listener.hadContext, (std::vector<bool>{true, true, true, true}));
    EXPECT_EQ(handleTops, (std::vector<int32_t>{33, 92, 151, 151, 33}));
    EXPECT_EQ(owner.events,
              (std::vector<OwnerEvent>{{OwnerEvent::kBeginEdit, 0}, {OwnerEvent::kEndEdit, 0}}));
}

TEST_F(SliderTest, ControlClickResetsToTheDefaultWithoutAnEdit) {
    slider->setValue(0.9f);
    frame->idle();
    headless::queueMouseAt(kLeftButton | kControl, kPressX, 60);  // never read
    // As an ordinary press, row 150 would give 112 / 118, about 0.95, so 0.5 can only come from
    // the reset. The sample still queued afterwards shows that no drag loop ran.
    press(kLeftButton | kControl, 150);
    EXPECT_EQ(slider->value(), 0.5f);
    EXPECT_EQ(listener.values, (std::vector<float>{0.5f}));
    EXPECT_TRUE(owner.events.empty());
    EXPECT_EQ(owner.idleSteps, 0);
    EXPECT_EQ(headless::queuedMouseSamples(), 1);
    EXPECT_EQ(redrawnHandleTop(), 33 + 59);

    // Already at the default and drawn: nobody is told.
    press(kLeftButton | kControl, 150);
    EXPECT_EQ(listener.values.size(), 1u);
}

TEST_F(SliderTest, ControlWithAnotherModifierIsAnOrdinaryPress) {
    // Row 156 gives 1.0 and not the default 0.5, and the two owner events are the begin and end of
    // an edit, which a reset does not send.
    press(kLeftButton | kControl | platform::kShift, 156);
    EXPECT_EQ(slider->value(), 1.0f);
    EXPECT_EQ(owner.events.size(), 2u);
}

TEST_F(SliderTest, PressesWithoutTheLeftButtonOrOnADisabledSliderAreIgnored) {
    struct Case {
        uint32_t buttons;
        bool enabled;
    };
    const Case cases[] = {{platform::kRightButton, true},
                          {platform::kRightButton | kControl, true},
                          {kLeftButton, false},
                          {kLeftButton | kControl, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        slider->setValue(0.25f);
        slider->setMouseEnabled(c.enabled);
        Point where{kPressX, 100};
        headless::setMouse(c.buttons, where.x, where.y);
        // Calls the control directly, so the refusal has to come from the slider itself and not
        // from the frame. Row 100 would otherwise give 62 / 118, about 0.53.
        slider->mouse(&frame->context(), where);
        EXPECT_EQ(slider->value(), 0.25f);
        EXPECT_TRUE(listener.values.empty());
        EXPECT_TRUE(owner.events.empty());
    }
}

TEST_F(SliderTest, KeysThroughTheBaseMoveTheHandleAtTheNextIdle) {
    slider->setValue(0.5f);
    frame->idle();

    // The key adds 0.1, or 0.01 with Shift. No drawing context comes with a key, so the listener
    // sees none and the slider stays dirty until the frame's idle.
    EXPECT_TRUE(frame->keyDown(KeyCode{0, kVirtualKeyUp, 0}));
    EXPECT_FLOAT_EQ(slider->value(), 0.6f);
    EXPECT_EQ(listener.hadContext, (std::vector<bool>{false}));
    EXPECT_TRUE(slider->isDirty());  // no context: drawn later
    frame->idle();
    EXPECT_EQ(drawnHandleTop(), 33 + 70);  // trunc(118 * 0.6)

    EXPECT_TRUE(frame->keyDown(KeyCode{0, kVirtualKeyUp, kModifierShift}));
    EXPECT_FLOAT_EQ(slider->value(), 0.61f);
    frame->idle();
    // 118 * 0.61 = 71.98, truncated to 71.
    EXPECT_EQ(drawnHandleTop(), 33 + 71);
    EXPECT_TRUE(owner.events.empty());
}

TEST_F(SliderTest, ValuesFromOutsideTheRangeKeepTheHandleAtAnEndOfItsTravel) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        int32_t handleTop;
    };
    // The limit must be applied before the position becomes an integer, since converting an
    // infinity, a NaN or 118 * 1e30 to int32_t is undefined. NaN goes to the lower end.
    const Case cases[] = {{3.0f, 151}, {kInf, 151}, {1e30f, 151},
                          {-2.0f, 33}, {-kInf, 33}, {std::numeric_limits<float>::quiet_NaN(), 33}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        slider->setValue(c.value);
        EXPECT_EQ(redrawnHandleTop(), c.handleTop);
    }
}

TEST_F(SliderTest, OutsideAFrameThereIsNoOffscreenSoNothingIsDrawn) {
    // Never added to the frame, so the test itself must release it at the end. It stays dirty
    // because nothing was drawn.
    auto* loose = new TopDownSlider(kSliderRect, &listener, 0, kMinPos, kMaxPos, handle, background,
                                    Point{82, 33});
    loose->setValue(0.4f);
    loose->draw(&frame->context());
    EXPECT_TRUE(loose->isDirty());
    EXPECT_TRUE(untouchedOutside(Rect{}));
    loose->forget();
}

TEST_F(SliderTest, WithoutAHandleOnlyTheBackgroundIsDrawn) {
    auto* bare = add(new TopDownSlider(kSliderRect, &listener, 0, kMinPos, kMaxPos, nullptr,
                                       background, Point{82, 33}));
    bare->setValue(0.5f);
    bare->draw(&frame->context());
    for (int32_t y = kSliderRect.top; y < kSliderRect.bottom; ++y) {
        // Both sliders share this rectangle, but only the bare one is drawn, so the column shows
        // background through all 132 rows.
        ASSERT_EQ(sourceAt(82, y), (Source{kBackgroundImage, 82, y}));
    }
    EXPECT_TRUE(untouchedOutside(kSliderRect));
}

}  // namespace
}  // namespace qm::test
