// The headless platform: the scripted mouse (state bits, absolute and relative samples, the
// release when the script ends, warps), the fake clock, cursor counts and the recorded calls.
#include <gtest/gtest.h>

#include "platform/headless/headless.h"
#include "platform/platform.h"
#include "tests/toolkit/toolkit_fixtures.h"

namespace qm::test {
namespace {

using MouseState = FrameFixture;

// Both read paths are checked, the draw context's and the frame's, since controls may ask either
// one. The modifiers travel in the same word as the buttons, so an exact comparison also shows
// that neither path masks them off.
TEST_F(MouseState, BitsReachTheControlsThroughTheFrameUnchanged) {
    using namespace platform;
    // The closing 0 follows a state with four bits set, so a bit left over from the round before
    // would show.
    for (uint32_t bits :
         {kLeftButton, kMiddleButton, kRightButton, kLeftButton | kShift, kLeftButton | kControl,
          kRightButton | kAlt, kLeftButton | kShift | kControl | kAlt, 0u}) {
        headless::setMouse(bits, 4, 5);
        EXPECT_EQ(frame->context().mouseButtons(), bits);
        EXPECT_EQ(frame->mouseButtons(), bits);
    }
}

// Reading the location is what moves the script on; reading the buttons reports the state that the
// last location read left behind. The order of the reads below is therefore part of the test.
TEST_F(MouseState, SamplesAreTakenOneALocationReadAndReleasedWhenTheyRunOut) {
    DrawContext& c = frame->context();
    headless::setMouse(platform::kLeftButton, 10, 20);
    headless::queueMouseAt(platform::kLeftButton | platform::kControl, 30, 5);
    // A relative sample adds to the place reached by the sample before it, not to the one set at
    // the start: (30 - 4, 5 + 6) gives (26, 11).
    headless::queueMouseMove(platform::kLeftButton, -4, 6);
    EXPECT_EQ(headless::queuedMouseSamples(), 2);

    EXPECT_EQ(c.mouseButtons(), platform::kLeftButton);  // reading buttons takes nothing
    EXPECT_EQ(c.mouseButtons(), platform::kLeftButton);
    EXPECT_EQ(c.mouseLocation(), (Point{30, 5}));
    EXPECT_EQ(c.mouseButtons(), platform::kLeftButton | platform::kControl);
    EXPECT_EQ(c.mouseLocation(), (Point{26, 11}));
    EXPECT_EQ(c.mouseButtons(), platform::kLeftButton);
    // The queue is already empty here, yet the button still counts as held. It takes one more
    // location read to release it, so a drag loop sees the last sample with its button down.
    EXPECT_EQ(headless::queuedMouseSamples(), 0);
    EXPECT_EQ(c.mouseLocation(), (Point{26, 11}));  // the script is over: released in place
    EXPECT_EQ(c.mouseButtons(), 0u);
}

// Window positions and screen positions differ by the window origin: 10 + 300 = 310 across and 20
// + 200 = 220 down.
TEST_F(MouseState, ScreenPositionsFollowTheWindowOriginAndWarps) {
    headless::setWindowOrigin(300, 200);
    headless::setMouse(platform::kLeftButton, 10, 20);
    platform::Window* w = frame->window();
    EXPECT_EQ(platform::cursorPosition(w).x, 310);
    EXPECT_EQ(platform::cursorPosition(w).y, 220);

    // The warp is given in screen coordinates, and the y of the recorded cursor stays in them too.
    platform::setCursorPosition(w, platform::ScreenPoint{400, 1000});
    EXPECT_EQ(headless::cursorWarps(), 1);
    EXPECT_EQ(headless::currentCursor().y, 1000);
    EXPECT_EQ(frame->mouseButtons(), platform::kLeftButton);  // a warp moves, keeps the buttons
    headless::queueMouseMove(platform::kLeftButton, 0, -30);  // moves on from the warped place
    // The frame answers in its own coordinates: 400 - 300 = 100 across, and 1000 - 200 - 30 = 770
    // down.
    EXPECT_EQ(frame->mouseLocation(), (Point{100, 770}));
    EXPECT_EQ(platform::screenHeight(w), 1080);
    headless::setScreenHeight(768);
    EXPECT_EQ(platform::screenHeight(w), 768);
}

// The clock moves only when told to, so the expected ticks are exact: 4 + 6 = 10.
TEST(HeadlessPlatform, SleepAdvancesTheClockWhichWraps) {
    headless::reset();
    EXPECT_EQ(platform::tickCount(), 0u);
    platform::sleepMs(4);
    platform::sleepMs(6);
    EXPECT_EQ(platform::tickCount(), 10u);
    EXPECT_EQ(headless::totalSleptMs(), 10u);
    headless::setTicks(0xFFFFFFFEu);
    // The count is 32 bits wide: two ticks reach 0, three more make 3. Code that measures time
    // must subtract unsigned values to survive this.
    headless::advanceTicks(5);
    EXPECT_EQ(platform::tickCount(), 3u);
    // Setting or advancing the clock is not sleeping, so the slept total keeps its 10 from the two
    // sleeps.
    EXPECT_EQ(headless::totalSleptMs(), 10u);
}

// The counters live in the platform, not in a window, which is why each of these tests begins with
// a reset.
TEST(HeadlessPlatform, CountsCursorShowsArrowsAndServices) {
    headless::reset();
    platform::showCursor(nullptr, false);
    platform::showCursor(nullptr, false);
    // Shows and hides nest in one signed count: two hides give -2, and one show brings it back to
    // -1, still hidden.
    EXPECT_EQ(headless::cursorShowCount(), -2);
    platform::showCursor(nullptr, true);
    EXPECT_EQ(headless::cursorShowCount(), -1);
    platform::setArrowCursor(nullptr);
    EXPECT_EQ(headless::arrowCursorSets(), 1);
    platform::editorServicesInit();
    platform::editorServicesInit();
    platform::editorServicesShutdown();
    // Starts and stops are counted apart rather than netted, so an unbalanced pair shows up as 2
    // against 1.
    EXPECT_EQ(headless::editorServicesInits(), 2);
    EXPECT_EQ(headless::editorServicesShutdowns(), 1);

    int module = 0;
    platform::setModuleHandle(&module);
    EXPECT_EQ(platform::moduleHandle(), &module);
    // The handle is the address of a local variable, so it is cleared before that variable goes
    // out of scope.
    platform::setModuleHandle(nullptr);

    headless::reset();
    EXPECT_EQ(headless::cursorShowCount(), 0);
    EXPECT_EQ(headless::arrowCursorSets(), 0);
    EXPECT_EQ(headless::editorServicesInits(), 0);
}

// Counts the three events the window test sends. The other events keep the bodies they have in the
// base.
struct CountingEvents : platform::WindowEvents {
    void windowPaint() override { ++paints; }
    void windowMouseDown(int32_t, int32_t) override { ++downs; }
    void windowMouseMoved(int32_t, int32_t) override { ++moves; }
    int paints = 0, downs = 0, moves = 0;
};

TEST(HeadlessPlatform, WindowsDeliverToTheirEventsUntilClosed) {
    headless::reset();
    // Declared before the windows open, and both windows are closed before the test ends, so
    // neither window outlives the object it reports to.
    CountingEvents a, b;
    platform::Window* wa = platform::openChildWindow(nullptr, 10, 10, &a);
    platform::Window* wb = platform::openChildWindow(nullptr, 10, 10, &b);
    EXPECT_EQ(headless::lastOpenedWindow(), wb);
    EXPECT_EQ(headless::openWindows(), 2);

    platform::invalidateWindow(wa);
    platform::dispatchOnePaint(wb);  // the thread's one paint message, whichever window asks
    EXPECT_EQ(a.paints, 1);
    EXPECT_EQ(b.paints, 0);
    headless::sendMouseDown(wb, 1, 1);
    headless::sendMouseMove(wb, 1, 1);
    EXPECT_EQ(b.downs, 1);
    EXPECT_EQ(b.moves, 1);

    // The paint is left pending on purpose: closing has to drop it, or the dispatch below would
    // deliver it to a window that is gone.
    platform::invalidateWindow(wb);
    platform::closeWindow(wb);
    EXPECT_FALSE(headless::paintPending()) << "a closed window's paint goes with it";
    platform::dispatchOnePaint(wa);
    EXPECT_EQ(b.paints, 0);
    headless::sendMouseDown(wb, 1, 1);  // closed: nothing, no crash
    EXPECT_EQ(b.downs, 1);
    // With the newest window closed, the answer falls back to the one still open, and to null once
    // none is.
    EXPECT_EQ(headless::lastOpenedWindow(), wa);
    platform::closeWindow(nullptr);
    platform::closeWindow(wa);
    EXPECT_EQ(headless::openWindows(), 0);
    EXPECT_EQ(headless::lastOpenedWindow(), nullptr);
}

}  // namespace
}  // namespace qm::test
