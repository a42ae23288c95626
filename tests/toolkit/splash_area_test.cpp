// Splash area: a left click inside shows its image as the modal view; the next left click
// anywhere hides it and redraws the frame; the listener sees 1 and then 0.
#include <vector>

#include <gtest/gtest.h>

#include "tests/toolkit/toolkit_fixtures.h"
#include "toolkit/bitmap.h"
#include "toolkit/splash_area.h"

namespace qm::test {
namespace {

// The small clickable area while hidden, 20 x 4 pixels. It does not overlap the display rectangle,
// which ends above it at row 24.
constexpr Rect kSplashRect{20, 30, 40, 34};
constexpr Rect kDisplayRect{5, 4, 35, 24};  // 30 x 20
// The image pixel that lands on the display rectangle's top left corner.
constexpr Point kSourceOffset{2, 1};

// A frame with a blue control over its whole area and the splash added after it, so blue pixels
// mean that the splash is not showing.
class SplashTest : public FrameFixture {
  protected:
    void SetUp() override {
        FrameFixture::SetUp();
        background = codedBitmap(1, 60, 40);
        frame->setBackground(background);
        image = codedBitmap(2, 40, 30);
        // Its press and draw counters tell whether a click got past the splash and whether the
        // frame was redrawn.
        under = addRecording(Rect{0, 0, 60, 40}, Color{0, 0, 255, 255});
        splash = new SplashArea(kSplashRect, &listener, 11, image, kDisplayRect, kSourceOffset);
        frame->addView(splash);
        // Puts the blue on the surface before a test starts, so later pixel checks have a known
        // ground.
        frame->redraw();
    }
    void TearDown() override {
        // The base is torn down first; the test's own bitmap references are given back after that.
        FrameFixture::TearDown();
        background->forget();
        image->forget();
    }

    Bitmap* background = nullptr;
    Bitmap* image = nullptr;
    RecordingControl* under = nullptr;
    SplashArea* splash = nullptr;
    RecordingListener listener;
};

// While shown, the splash takes the display rectangle as its size. The listener is called once
// that size and the modal view are both in place, as the recorded call shows.
TEST_F(SplashTest, ALeftClickInsideShowsTheImageAsTheModalView) {
    press(platform::kLeftButton, Point{25, 31});
    EXPECT_EQ(splash->value(), 1.0f);
    EXPECT_EQ(frame->modalView(), splash);
    EXPECT_EQ(splash->size(), kDisplayRect);
    ASSERT_EQ(listener.calls.size(), 1u);
    EXPECT_EQ(listener.calls[0].value, 1.0f);
    EXPECT_EQ(listener.calls[0].size, kDisplayRect);
    EXPECT_TRUE(listener.calls[0].hadContext);
    EXPECT_TRUE(listener.calls[0].modal);
    // The image over the display rectangle, from the source offset; the rest untouched.
    EXPECT_EQ(pixel(5, 4), codedPixel(2, 2, 1));
    // The last pixel covered: 34 - 5 + 2 = 31 and 23 - 4 + 1 = 20 in the image.
    EXPECT_EQ(pixel(34, 23), codedPixel(2, 31, 20));
    // The right and bottom edges are exclusive for drawing, so column 35 and row 24 still show the
    // control beneath.
    EXPECT_EQ(pixel(35, 23), 0xFF0000FFu);
    EXPECT_EQ(pixel(5, 24), 0xFF0000FFu);
    EXPECT_FALSE(splash->isDirty());
    EXPECT_EQ(under->presses, 0);
}

TEST_F(SplashTest, TheNextLeftClickAnywhereHidesItAndRedrawsTheFrame) {
    press(platform::kLeftButton, Point{25, 31});
    // Taken after the splash is up, so the difference below counts only the redraw caused by
    // hiding it.
    const int32_t underDraws = under->draws;
    press(platform::kRightButton, Point{58, 2});  // not a left click: still shown
    EXPECT_EQ(frame->modalView(), splash);
    EXPECT_EQ(listener.calls.size(), 1u);

    // Shift does not stop it from being a left click. The point lies outside both rectangles, and
    // the splash still gets it because it is the modal view.
    press(platform::kLeftButton | platform::kShift, Point{58, 2});  // outside it
    EXPECT_EQ(splash->value(), 0.0f);
    EXPECT_EQ(frame->modalView(), nullptr);
    EXPECT_EQ(splash->size(), kSplashRect);
    ASSERT_EQ(listener.calls.size(), 2u);
    EXPECT_EQ(listener.calls[1].value, 0.0f);
    EXPECT_EQ(listener.calls[1].size, kSplashRect);
    EXPECT_TRUE(listener.calls[1].modal) << "told before the modal view is cleared";
    EXPECT_EQ(under->draws, underDraws + 1) << "the whole frame redrawn";
    EXPECT_EQ(pixel(5, 4), 0xFF0000FFu);
    // The click that hides the splash is used up by it and not handed on to the control under the
    // pointer.
    EXPECT_EQ(under->presses, 0);

    press(platform::kLeftButton, Point{58, 2});  // the frame routes normally again
    EXPECT_EQ(under->presses, 1);
    EXPECT_EQ(listener.calls.size(), 2u);

    // Hit testing accepts the right and bottom edges, here (40, 34), although drawing stops one
    // pixel before them.
    press(platform::kLeftButton, Point{kSplashRect.right, kSplashRect.bottom});  // edge: inside
    EXPECT_EQ(frame->modalView(), splash);
    EXPECT_EQ(listener.calls.size(), 3u);
}

TEST_F(SplashTest, OnlyLeftClicksShowIt) {
    for (uint32_t buttons : {platform::kRightButton, platform::kMiddleButton, 0u}) {
        press(buttons, Point{25, 31});
        EXPECT_EQ(frame->modalView(), nullptr);
    }
    EXPECT_TRUE(listener.calls.empty());
    EXPECT_EQ(splash->value(), 0.0f);
}

TEST_F(SplashTest, AClickOutsideItDoesNotShowIt) {
    Point outside{0, 0};
    headless::setMouse(platform::kLeftButton, 0, 0);
    // Called directly, because the frame would route a press at (0, 0) to the control beneath, and
    // the splash's own bounds check would go untested.
    splash->mouse(&frame->context(), outside);  // as a frame with other routing might
    EXPECT_EQ(frame->modalView(), nullptr);
    EXPECT_TRUE(listener.calls.empty());
}

TEST_F(SplashTest, NothingHappensWhileAnotherViewIsModal) {
    // With the modal place taken, the splash must leave its value, its size and the listener
    // alone, or it would be half shown.
    ASSERT_TRUE(frame->setModalView(under));
    Point inside{25, 31};
    headless::setMouse(platform::kLeftButton, 25, 31);
    splash->mouse(&frame->context(), inside);
    EXPECT_EQ(frame->modalView(), under);
    EXPECT_EQ(splash->value(), 0.0f);
    EXPECT_EQ(splash->size(), kSplashRect);
    EXPECT_TRUE(listener.calls.empty());
    frame->setModalView(nullptr);
}

TEST_F(SplashTest, WhileShownIdleUpdatesOnlyTheSplash) {
    press(platform::kLeftButton, Point{25, 31});
    // The changed value gives the covered control something to draw. Were it drawn now, it would
    // paint blue over the image.
    under->setValue(1.0f);
    const int32_t draws = under->draws;
    frame->idle();
    EXPECT_EQ(under->draws, draws);
    // Image pixel (6 - 5 + 2, 5 - 4 + 1), that is (3, 2).
    EXPECT_EQ(pixel(6, 5), codedPixel(2, 3, 2)) << "the image stays on top";
}

// A hidden splash can still be marked dirty and updated; its clickable area must then stay as the
// control beneath drew it.
TEST_F(SplashTest, ItsRedrawWhileHiddenShowsNothing) {
    splash->setDirty(true);
    frame->idle();
    EXPECT_EQ(pixel(25, 31), 0xFF0000FFu);
}

}  // namespace
}  // namespace qm::test
