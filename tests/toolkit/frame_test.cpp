// Frame: ownership and release of controls and bitmaps, press and key routing, idle redraw of
// dirty controls only (the modal view alone while there is one), redraw, the window's events.
//
// Sections: ownership · presses · keys · idle and redraw · the slider base's offscreen.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/headless/headless.h"
#include "tests/toolkit/toolkit_fixtures.h"
#include "toolkit/bitmap.h"
#include "toolkit/frame.h"
#include "toolkit/slider_base.h"

namespace qm::test {
namespace {

// ---- ownership ------------------------------------------------------------------------------

TEST(FrameOwnership, DeletingTheFrameReleasesEveryControlAndBitmap) {
    // The headless platform keeps its windows and counters globally, so the count of open windows
    // below means something only after a reset.
    headless::reset();
    // A static counter that other tests add to as well, so it is zeroed here.
    RecordingControl::destroyed = 0;
    RecordingOwner owner;
    std::vector<std::string> journal;
    Bitmap* background = codedBitmap(1, 60, 40);
    Bitmap* shared = codedBitmap(2, 4, 4);

    // On the heap so that the test chooses the moment of deletion and can look at the counts
    // afterwards.
    auto* frame = new Frame(Rect{0, 0, 60, 40}, nullptr, &owner);
    EXPECT_EQ(headless::openWindows(), 1);
    frame->setBackground(background);
    for (const char* name : {"a", "b", "c"}) {
        auto* c = new RecordingControl(Rect{0, 0, 4, 4}, kWhite, shared);
        // Journal and name are set before addView, because adding is what writes the "attached"
        // entry.
        c->journal = &journal;
        c->name = name;
        frame->addView(c);
        EXPECT_EQ(c->references(), 1) << "the frame takes over the creator's reference";
    }
    EXPECT_EQ(background->references(), 2);
    // One reference held by the test and one by each of the three controls.
    EXPECT_EQ(shared->references(), 4);

    // Controls go in the order they were added, and each is told of its removal and released
    // before the next one is touched. The journal below fixes that interleaving, not only the
    // totals.
    delete frame;
    EXPECT_EQ(RecordingControl::destroyed, 3);
    EXPECT_EQ(journal, (std::vector<std::string>{"attached a", "attached b", "attached c",
                                                 "removed a", "destroyed a", "removed b",
                                                 "destroyed b", "removed c", "destroyed c"}));
    EXPECT_EQ(background->references(), 1);
    EXPECT_EQ(shared->references(), 1);
    EXPECT_EQ(headless::openWindows(), 0);
    background->forget();  // the last references: LeakSanitizer sees both freed
    shared->forget();
}

TEST(FrameOwnership, RemovedIsCalledWithTheFrameStillKnown) {
    headless::reset();
    auto* frame = new Frame(Rect{0, 0, 10, 10}, nullptr, nullptr);
    auto* c = new RecordingControl(Rect{0, 0, 4, 4}, kWhite);
    // The second reference outlives the frame, which releases only the one it took over in
    // addView.
    c->remember();  // keep it past the frame to look at it
    frame->addView(c);
    delete frame;
    EXPECT_EQ(c->removedFrom, frame);
    EXPECT_TRUE(c->frameSetWhenRemoved);
    // The frame pointer is still set during the removed call and is cleared by the time the frame
    // is gone, so a control that survives does not point at a deleted frame.
    EXPECT_EQ(c->frame(), nullptr);
    c->forget();
}

TEST(FrameOwnership, ReplacingTheBackgroundForgetsTheOldOne) {
    headless::reset();
    Bitmap* first = codedBitmap(1, 2, 2);
    Bitmap* second = codedBitmap(2, 2, 2);
    {
        // The inner scope ends the frame before the test gives up its own references to the
        // bitmaps.
        Frame frame(Rect{0, 0, 10, 10}, nullptr, nullptr);
        frame.setBackground(first);
        frame.setBackground(first);  // the same one again keeps one reference
        EXPECT_EQ(first->references(), 2);
        // Replacing releases the old bitmap at once, not when the frame is destroyed: first drops
        // from 2 to 1 here.
        frame.setBackground(second);
        EXPECT_EQ(first->references(), 1);
        EXPECT_EQ(second->references(), 2);
        frame.setBackground(nullptr);
        EXPECT_EQ(second->references(), 1);
    }
    first->forget();
    second->forget();
}

// ---- presses --------------------------------------------------------------------------------

using FramePress = FrameFixture;

TEST_F(FramePress, GoesToTheLastAddedMouseEnabledControlUnderThePoint) {
    RecordingControl* low = addRecording(Rect{0, 0, 30, 20});
    RecordingControl* high = addRecording(Rect{20, 10, 40, 30});
    // Added last and covering all the points pressed below except none, so it would win each press
    // if the router ignored its disabled state. A disabled control also has to let the press
    // through to those beneath it.
    RecordingControl* disabled = addRecording(Rect{0, 0, 60, 40});
    disabled->setMouseEnabled(false);

    struct Case {
        Point at;
        RecordingControl* expected;
    };
    const Case cases[] = {
        {{25, 15}, high},     // the overlap: the later one
        {{5, 5}, low},        // only `low`
        {{30, 9}, low},       // the right edge of `low` is inside it
        {{5, 20}, low},       // and so is its bottom edge
        {{20, 10}, high},     // the top-left corner of `high`
        {{40, 30}, high},     // its bottom-right corner
        {{41, 30}, nullptr},  // beyond it
        {{50, 5}, nullptr},   // only the disabled one is there
    };
    for (const Case& c : cases) {
        // The counters run on through all the cases, so each case compares the difference with the
        // count before it.
        const int32_t lowBefore = low->presses, highBefore = high->presses;
        press(platform::kLeftButton, c.at);
        EXPECT_EQ(low->presses - lowBefore, c.expected == low ? 1 : 0)
            << "at " << c.at.x << ", " << c.at.y;
        EXPECT_EQ(high->presses - highBefore, c.expected == high ? 1 : 0)
            << "at " << c.at.x << ", " << c.at.y;
    }
    EXPECT_EQ(disabled->presses, 0);
    // The last two cases hit no control, so this is still the press at (40, 30). The point arrives
    // in frame coordinates: relative to the control's own corner at (20, 10) it would have been
    // (20, 20).
    EXPECT_EQ(high->lastPress, (Point{40, 30}));
    EXPECT_EQ(high->lastContext, &frame->context());
}

TEST_F(FramePress, GoesToTheModalViewWhereverItIs) {
    RecordingControl* under = addRecording(Rect{0, 0, 60, 40});
    // A tiny rectangle far from the point pressed, so position alone could not bring the press
    // here.
    RecordingControl* modal = addRecording(Rect{0, 0, 2, 2});
    modal->setMouseEnabled(false);  // modal wins regardless
    ASSERT_TRUE(frame->setModalView(modal));
    press(platform::kLeftButton, Point{50, 30});
    EXPECT_EQ(modal->presses, 1);
    EXPECT_EQ(under->presses, 0);
}

TEST_F(FramePress, ArrivesThroughTheWindowAndMovesReachTheOwner) {
    RecordingControl* c = addRecording(Rect{10, 10, 20, 20});
    platform::Window* window = headless::lastOpenedWindow();
    // The events below are sent to the headless platform's latest window. This makes sure that it
    // is the fixture's frame's before anything is sent.
    ASSERT_EQ(window, frame->window());
    // Goes through the window's event path instead of calling the frame directly, and the
    // coordinates must come out unchanged.
    headless::sendMouseDown(window, 15, 12);
    EXPECT_EQ(c->presses, 1);
    EXPECT_EQ(c->lastPress, (Point{15, 12}));
    // Neither move is over the control. The owner hears of them all the same, once for each.
    headless::sendMouseMove(window, 3, 4);
    headless::sendMouseMove(window, 5, 4);
    EXPECT_EQ(owner.mouseMoves, 2);
}

TEST_F(FramePress, SurvivesAControlThatAddsViewsDuringItsPress) {
    RecordingControl* c = addRecording(Rect{0, 0, 10, 10});
    // Runs inside the control's press handler, while the frame is still busy routing. A frame that
    // held an iterator or a reference into its view list across the call would be using freed
    // memory afterwards.
    c->duringPress = [this] {
        for (int i = 0; i < 64; ++i)  // enough to move the view list in memory
            addRecording(Rect{30, 30, 31, 31});
    };
    press(platform::kLeftButton, Point{5, 5});
    EXPECT_EQ(c->presses, 1);
    // The control itself and the 64 added during its press.
    EXPECT_EQ(frame->viewCount(), 65);
}

TEST_F(FramePress, APressDuringAPressIsDropped) {
    RecordingControl* c = addRecording(Rect{0, 0, 10, 10});
    // Counts the handler's runs, so that only the first one presses again. Without this limit, a
    // frame that let nested presses through would recurse without end instead of failing the
    // check.
    int32_t nested = 0;
    c->duringPress = [&] {
        if (nested++ == 0)
            frame->mouseDown(Point{5, 5});  // as if served from inside a drag loop
    };
    press(platform::kLeftButton, Point{5, 5});
    EXPECT_EQ(c->presses, 1);
    press(platform::kLeftButton, Point{5, 5});  // and the next press is taken again
    EXPECT_EQ(c->presses, 2);
}

TEST_F(FramePress, PresentsWhatThePressDrew) {
    addRecording(Rect{0, 0, 10, 10});
    // The counter is global and keeps running, so the test looks at the increase alone.
    const int32_t before = headless::presents();
    press(platform::kLeftButton, Point{5, 5});
    EXPECT_EQ(headless::presents(), before + 1);
}

TEST_F(FramePress, ModalViewIsRefusedWhileAnotherIsModal) {
    RecordingControl* a = addRecording(Rect{0, 0, 10, 10});
    RecordingControl* b = addRecording(Rect{0, 0, 10, 10});
    // Making the same view modal twice is accepted. A different view is refused and leaves the
    // first in place until null releases it.
    EXPECT_TRUE(frame->setModalView(a));
    EXPECT_TRUE(frame->setModalView(a));
    EXPECT_FALSE(frame->setModalView(b));
    EXPECT_EQ(frame->modalView(), a);
    EXPECT_TRUE(frame->setModalView(nullptr));
    EXPECT_TRUE(frame->setModalView(b));
    EXPECT_EQ(frame->modalView(), b);
}

// ---- keys -----------------------------------------------------------------------------------

using FrameKeys = FrameFixture;

TEST_F(FrameKeys, GoFromTheLastAddedToTheFirstUntilOneTakesThem) {
    // The rectangles are empty on purpose: keys are offered by order of adding, and position plays
    // no part.
    RecordingControl* first = addRecording(Rect{});
    RecordingControl* middle = addRecording(Rect{});
    RecordingControl* last = addRecording(Rect{});
    first->takesKeys = true;
    middle->takesKeys = true;
    // The walk goes last, middle and stops there, so first is never asked although it would have
    // taken the key.
    EXPECT_TRUE(frame->keyDown(KeyCode{0, kVirtualKeyUp, 0}));
    EXPECT_EQ(last->keys, 1);
    EXPECT_EQ(middle->keys, 1);
    EXPECT_EQ(first->keys, 0);

    middle->takesKeys = false;
    first->takesKeys = false;
    // Nobody takes this one, so all three are asked and the frame reports false. The counts add up
    // over both keys: middle and last reach 2, first only 1.
    EXPECT_FALSE(frame->keyDown(KeyCode{'a', 0, 0}));
    EXPECT_EQ(first->keys, 1);
    EXPECT_EQ(middle->keys, 2);
    EXPECT_EQ(last->keys, 2);
}

TEST_F(FrameKeys, GoToTheModalViewFirstAndOnlyOnce) {
    RecordingControl* first = addRecording(Rect{});
    // Placed between the other two, so that being asked first cannot be the result of the usual
    // last-to-first order.
    RecordingControl* modal = addRecording(Rect{});
    RecordingControl* last = addRecording(Rect{});
    ASSERT_TRUE(frame->setModalView(modal));

    modal->takesKeys = true;
    EXPECT_TRUE(frame->keyDown(KeyCode{0, kVirtualKeyDown, 0}));
    EXPECT_EQ(modal->keys, 1);
    EXPECT_EQ(last->keys, 0);

    // A modal view that declines does not block the key: it passes on to last and then first. The
    // walk has to skip the modal view, or its count would be 3 here instead of 2.
    modal->takesKeys = false;
    first->takesKeys = true;
    EXPECT_TRUE(frame->keyDown(KeyCode{0, kVirtualKeyDown, 0}));
    EXPECT_EQ(modal->keys, 2);
    EXPECT_EQ(last->keys, 1);
    EXPECT_EQ(first->keys, 1);
}

// ---- idle and redraw ------------------------------------------------------------------------

using FrameIdle = FrameFixture;

TEST_F(FrameIdle, DrawsOnlyDirtyControlsAndLeavesThemClean) {
    RecordingControl* a = addRecording(Rect{0, 0, 10, 10}, Color{255, 0, 0, 255});
    RecordingControl* b = addRecording(Rect{20, 0, 30, 10}, Color{0, 255, 0, 255});
    // Taken after both controls were added, so only the idle calls are measured.
    const int32_t presentsBefore = headless::presents();

    frame->idle();  // nothing dirty: nothing drawn, nothing presented
    EXPECT_EQ(a->draws + b->draws, 0);
    EXPECT_EQ(headless::presents(), presentsBefore);

    // 0.5 differs from the drawn 0, which makes b dirty while a stays clean.
    b->setValue(0.5f);
    frame->idle();
    EXPECT_EQ(a->draws, 0);
    EXPECT_EQ(b->draws, 1);
    EXPECT_FALSE(b->isDirty());
    EXPECT_EQ(pixel(25, 5), 0xFF00FF00u);
    // Inside a's rectangle, and still the sentinel colour: idle neither draws a clean control nor
    // repaints what is under it.
    EXPECT_EQ(pixel(5, 5), kSentinel.toPixel());
    EXPECT_EQ(headless::presents(), presentsBefore + 1);

    frame->idle();
    EXPECT_EQ(b->draws, 1);
}

TEST_F(FrameIdle, OnlyTheModalViewIsUpdatedWhileThereIsOne) {
    RecordingControl* other = addRecording(Rect{0, 0, 10, 10});
    RecordingControl* modal = addRecording(Rect{20, 0, 30, 10});
    ASSERT_TRUE(frame->setModalView(modal));
    // Both controls are made dirty, so the modal view is the only thing that decides which is
    // drawn.
    other->setValue(1.0f);
    modal->setValue(1.0f);
    frame->idle();
    EXPECT_EQ(modal->draws, 1);
    EXPECT_EQ(other->draws, 0);
    EXPECT_TRUE(other->isDirty());  // kept for later

    // Once the modal view is released, the next idle draws the control that had been waiting. The
    // former modal view is clean by then and keeps its count of 1.
    frame->setModalView(nullptr);
    frame->idle();
    EXPECT_EQ(other->draws, 1);
    EXPECT_EQ(modal->draws, 1);
}

TEST_F(FrameIdle, RedrawPaintsTheBackgroundThenEveryControlInOrder) {
    Bitmap* background = codedBitmap(4, 60, 40);
    frame->setBackground(background);
    // The frame took its own reference in setBackground, so the test can give up its own at once.
    background->forget();
    RecordingControl* under = addRecording(Rect{0, 0, 20, 20}, Color{255, 0, 0, 255});
    RecordingControl* over = addRecording(Rect{10, 10, 30, 30}, Color{0, 0, 255, 255});
    // One control is dirty by value and the other by flag; a redraw has to leave both clean.
    under->setValue(0.5f);
    over->setDirty(true);
    const int32_t presentsBefore = headless::presents();

    frame->redraw();
    // This pixel and the next lie outside both controls, so they show the background alone.
    EXPECT_EQ(pixel(59, 39), codedPixel(4, 59, 39));
    EXPECT_EQ(pixel(45, 5), codedPixel(4, 45, 5));
    EXPECT_EQ(pixel(5, 5), 0xFFFF0000u);
    EXPECT_EQ(pixel(15, 15), 0xFF0000FFu);  // the later one on top
    EXPECT_FALSE(under->isDirty());
    EXPECT_FALSE(over->isDirty());
    EXPECT_EQ(under->draws, 1);
    EXPECT_EQ(over->draws, 1);
    // One present for the whole redraw, not one for each control.
    EXPECT_EQ(headless::presents(), presentsBefore + 1);
}

TEST_F(FrameIdle, AWindowPaintPresentsWithoutDrawingControls) {
    RecordingControl* c = addRecording(Rect{0, 0, 10, 10});
    // Makes the control dirty, so a paint that did update controls would show in its draw count.
    c->setValue(1.0f);
    platform::invalidateWindow(frame->window());
    platform::invalidateWindow(frame->window());  // paints coalesce
    EXPECT_TRUE(headless::paintPending());
    const int32_t presentsBefore = headless::presents();
    // The first call serves the single pending paint. The second finds none, so both counters move
    // by one only.
    platform::dispatchOnePaint(frame->window());
    platform::dispatchOnePaint(frame->window());
    EXPECT_EQ(headless::paintsDispatched(), 1);
    EXPECT_EQ(headless::presents(), presentsBefore + 1);
    EXPECT_EQ(c->draws, 0);
    EXPECT_TRUE(c->isDirty());
}

TEST_F(FrameIdle, SurfaceIsTheFramesSizeAndStartsBlack) {
    headless::reset();
    // A new frame is needed because the fixture's surface shows the sentinel colour where nothing
    // was drawn, not its starting content.
    Frame fresh(Rect{0, 0, 7, 3}, nullptr, nullptr);
    const PixelBuffer& s = fresh.surface();
    EXPECT_EQ(s.width, 7);
    EXPECT_EQ(s.height, 3);
    // The stride may be larger than the width, so the last pixel, column 6 of row 2, is found
    // through the stride.
    EXPECT_GE(s.stride, 7);
    EXPECT_EQ(s.pixels[s.stride * 2 + 6], kBlack.toPixel());
}

TEST(FrameWithoutWindow, DrawsAndRoutesButReadsNoMouse) {
    headless::reset();
    // Has to be set before the frame is built, because the constructor is what opens the window.
    headless::setOpenWindowFails(true);
    // A button is held and the position is not zero, so the zeros expected below cannot come from
    // an idle mouse.
    headless::setMouse(platform::kLeftButton, 3, 3);
    RecordingOwner owner;
    {
        Frame frame(Rect{0, 0, 10, 10}, nullptr, &owner);
        EXPECT_EQ(frame.window(), nullptr);
        EXPECT_EQ(frame.mouseButtons(), 0u);
        EXPECT_EQ(frame.mouseLocation(), (Point{0, 0}));
        auto* c = new RecordingControl(Rect{0, 0, 5, 5}, kWhite);
        frame.addView(c);
        frame.redraw();
        frame.idle();
        // Routing needs no window: calling the frame directly still reaches the control.
        frame.mouseDown(Point{2, 2});
        EXPECT_EQ(c->presses, 1);
        EXPECT_EQ(frame.surface().pixels[0], kWhite.toPixel());
    }
    // The switch is global, so it is put back for the tests that follow.
    headless::setOpenWindowFails(false);
    EXPECT_EQ(headless::openWindows(), 0);
}

TEST(FrameSurface, AnEmptyOrInvertedRectangleGivesAnEmptySurface) {
    headless::reset();
    // Width and height of the second rectangle are both -10. Kept as they are, they would multiply
    // to 100, so the zero area below shows that negative sizes are cut to nothing.
    for (const Rect r : {Rect{0, 0, 0, 0}, Rect{10, 10, 0, 0}}) {
        Frame frame(r, nullptr, nullptr);
        auto* c = new RecordingControl(Rect{0, 0, 5, 5}, kWhite);
        frame.addView(c);
        frame.redraw();  // draws into nothing
        EXPECT_EQ(frame.surface().width * frame.surface().height, 0);
    }
}

// ---- the slider base's offscreen follows the frame -----------------------------------------

class TestSlider : public SliderBase {
  public:
    // The rectangle is 10 wide and 20 high and does not start at the origin, so a size wrongly
    // taken from its right and bottom edges would be seen.
    TestSlider() : SliderBase(Rect{5, 5, 15, 25}, nullptr, 0, 5, 20, nullptr, nullptr, {}) {}
};

TEST(FrameOwnership, SliderOffscreenExistsOnlyWhileInAFrame) {
    headless::reset();
    auto* slider = new TestSlider();
    // A second reference keeps the slider alive after the frame is deleted, so its state can still
    // be checked.
    slider->remember();
    EXPECT_EQ(slider->offscreen(), nullptr);
    auto* frame = new Frame(Rect{0, 0, 30, 30}, nullptr, nullptr);
    frame->addView(slider);
    ASSERT_NE(slider->offscreen(), nullptr);
    // Refers into the offscreen, which goes away with the frame, so it must not be used after the
    // delete below.
    const PixelBuffer& o = slider->offscreen()->target();
    EXPECT_EQ(o.width, 10);
    EXPECT_EQ(o.height, 20);
    // The last pixel: row 19, column 9.
    EXPECT_EQ(o.pixels[o.stride * 19 + 9], kBlack.toPixel());
    EXPECT_EQ(slider->offscreen()->frame(), frame);
    delete frame;
    // Leaving the frame releases the offscreen even though the slider itself lives on.
    EXPECT_EQ(slider->offscreen(), nullptr);
    slider->forget();
}

}  // namespace
}  // namespace qm::test
