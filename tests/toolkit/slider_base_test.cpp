// Slider base: the travel fields from the constructor, and the arrow-key steps.
#include <vector>

#include <gtest/gtest.h>

#include "tests/toolkit/toolkit_fixtures.h"
#include "toolkit/bitmap.h"
#include "toolkit/slider_base.h"

namespace qm::test {
namespace {

// The using declarations make the inherited travel fields public so the tests can read them, and
// the last one takes over the base's constructors.
class OpenSlider : public SliderBase {
  public:
    using SliderBase::controlHeight_;
    using SliderBase::controlWidth_;
    using SliderBase::handleHeight_;
    using SliderBase::handleWidth_;
    using SliderBase::maxHandleBottom_;
    using SliderBase::minHandleTop_;
    using SliderBase::minPos_;
    using SliderBase::range_;
    using SliderBase::SliderBase;
};

// The rectangle is 15 wide and 132 high. Positions are given in frame coordinates but kept
// relative to its top: 33 - 33 = 0 for the lowest, and 151 - 33 = 118 for the range.
TEST(SliderBase, TravelFieldsComeFromTheRectangleThePositionsAndTheHandle) {
    Bitmap* handle = codedBitmap(1, 15, 13);
    Bitmap* background = codedBitmap(2, 180, 200);
    auto* s = new OpenSlider(Rect{82, 33, 97, 165}, nullptr, 0, 33, 151, handle, background,
                             Point{82, 33});
    EXPECT_EQ(s->handleWidth_, 15);
    EXPECT_EQ(s->handleHeight_, 13);
    EXPECT_EQ(s->minPos_, 0);
    EXPECT_EQ(s->range_, 118);
    EXPECT_EQ(s->minHandleTop_, 0);
    // Lowest position plus range plus handle height: 0 + 118 + 13 = 131.
    EXPECT_EQ(s->maxHandleBottom_, 131);
    EXPECT_EQ(s->controlWidth_, 15);
    EXPECT_EQ(s->controlHeight_, 132);
    EXPECT_EQ(s->backOffset(), (Point{82, 33}));
    EXPECT_EQ(s->handle(), handle);
    // One reference belongs to the test and one to the slider. Forgetting the slider gives its own
    // back, which leaves the test to release the last.
    EXPECT_EQ(handle->references(), 2);
    EXPECT_EQ(background->references(), 2);
    s->forget();
    EXPECT_EQ(handle->references(), 1);
    EXPECT_EQ(background->references(), 1);
    handle->forget();
    background->forget();

    // Without a handle bitmap the handle counts as 1 x 1, so the travel sums still work: 14 - 10 =
    // 4 and 40 - 14 = 26.
    auto* bare = new OpenSlider(Rect{0, 10, 8, 60}, nullptr, 0, 14, 40, nullptr, nullptr, {});
    EXPECT_EQ(bare->handleWidth_, 1);
    EXPECT_EQ(bare->handleHeight_, 1);
    EXPECT_EQ(bare->minPos_, 4);
    EXPECT_EQ(bare->range_, 26);
    EXPECT_EQ(bare->maxHandleBottom_, 4 + 26 + 1);
    bare->forget();
}

// A plain arrow steps by 0.1 and one with Shift by 0.01. Left and Down lower the value, Right and
// Up raise it, and the result stays within 0 and 1: 0.95 + 0.1 ends at 1.0.
TEST(SliderBase, ArrowKeysStepTheValueAndTellTheListenerWithoutContext) {
    struct Case {
        uint8_t virtualKey;
        uint8_t modifier;
        float from;
        float to;
        // True when the key really changes the value, which is when the listener gets its single
        // call.
        bool told;
    };
    const Case cases[] = {
        {kVirtualKeyLeft, 0, 0.5f, 0.5f - 0.1f, true},
        {kVirtualKeyDown, 0, 0.5f, 0.5f - 0.1f, true},
        {kVirtualKeyUp, 0, 0.5f, 0.5f + 0.1f, true},
        {kVirtualKeyRight, 0, 0.5f, 0.5f + 0.1f, true},
        {kVirtualKeyLeft, kModifierShift, 0.5f, 0.5f - 0.01f, true},
        {kVirtualKeyDown, kModifierShift, 0.5f, 0.5f - 0.01f, true},
        {kVirtualKeyUp, kModifierShift, 0.5f, 0.5f + 0.01f, true},
        {kVirtualKeyRight, kModifierShift | 8, 0.5f, 0.5f + 0.01f, true},  // Shift with Control
        {kVirtualKeyUp, 2, 0.5f, 0.5f + 0.1f, true},                       // Alt is no Shift
        {kVirtualKeyUp, 0, 0.95f, 1.0f, true},                             // clamped at the top
        {kVirtualKeyUp, 0, 1.0f, 1.0f, false},    // already there: not dirty, not told
        {kVirtualKeyDown, 0, 0.05f, 0.0f, true},  // clamped at the bottom
        {kVirtualKeyLeft, 0, 0.0f, 0.0f, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "key " << int(c.virtualKey) << " modifier "
                                          << int(c.modifier) << " from " << c.from);
        RecordingListener listener;
        auto* s = new OpenSlider(Rect{0, 0, 10, 50}, &listener, 0, 0, 40, nullptr, nullptr, {});
        s->setValue(c.from);
        // Clears the mark first, so that a dirty slider further down can only be the key's doing.
        s->setDirty(false);  // drawn at `from`
        // The key counts as taken even at the end of the travel, where nothing changes; otherwise
        // it would be offered elsewhere.
        EXPECT_TRUE(s->onKeyDown(KeyCode{0, c.virtualKey, c.modifier}));
        EXPECT_FLOAT_EQ(s->value(), c.to);
        // An assertion rather than an expectation, because the lines below index the first call.
        ASSERT_EQ(listener.calls.size(), c.told ? 1u : 0u);
        if (c.told) {
            // A key press brings no draw context with it, so a listener must cope with having
            // none.
            EXPECT_FALSE(listener.calls[0].hadContext);
            EXPECT_FLOAT_EQ(listener.calls[0].value, c.to);
            EXPECT_TRUE(s->isDirty()) << "drawn later, by the frame";
        }
        // The slider holds a pointer to the listener declared in this round, so it is released
        // before the round ends.
        s->forget();
    }
}

// Plain characters and virtual keys other than the four arrows answer false, which leaves them
// free for someone else. The value is compared exactly because no arithmetic should have touched
// it.
TEST(SliderBase, OtherKeysAreNotTakenAndChangeNothing) {
    RecordingListener listener;
    auto* s = new OpenSlider(Rect{0, 0, 10, 50}, &listener, 0, 0, 40, nullptr, nullptr, {});
    s->setValue(0.5f);
    for (const KeyCode key : {KeyCode{'a', 0, 0}, KeyCode{0, 10, 0}, KeyCode{0, 15, 0},
                              KeyCode{'+', 0, kModifierShift}, KeyCode{0, 1, 0}}) {
        EXPECT_FALSE(s->onKeyDown(key)) << int(key.virtualKey);
    }
    EXPECT_EQ(s->value(), 0.5f);
    EXPECT_TRUE(listener.calls.empty());
    s->forget();
}

// A new slider starts at 0, so one step up gives 0.1. The null listener must be skipped, not
// called.
TEST(SliderBase, KeysWithoutListenerStillMoveTheValue) {
    auto* s = new OpenSlider(Rect{0, 0, 10, 50}, nullptr, 0, 0, 40, nullptr, nullptr, {});
    EXPECT_TRUE(s->onKeyDown(KeyCode{0, kVirtualKeyUp, 0}));
    EXPECT_FLOAT_EQ(s->value(), 0.1f);
    s->forget();
}

TEST(SliderBase, ItsOwnDrawingAndPressesDoNothing) {
    headless::reset();
    RecordingOwner owner;
    Frame frame(Rect{0, 0, 20, 60}, nullptr, &owner);
    // The surface is filled with a known colour, so any drawing by the base class would show at
    // pixel 0, which lies inside the slider.
    frame.context().fillRect(frame.size(), kSentinel);
    auto* s = new OpenSlider(Rect{0, 0, 10, 50}, nullptr, 3, 0, 40, nullptr, nullptr, {});
    // Unlike the sliders above, this one gets no forget from the test: it is the frame's from here
    // on.
    frame.addView(s);
    s->setValue(0.7f);
    // The scripted state has to match the press, since buttons are read from the platform and
    // mouseDown carries only a point.
    headless::setMouse(platform::kLeftButton, 5, 5);
    frame.mouseDown(Point{5, 5});
    frame.idle();
    EXPECT_EQ(frame.surface().pixels[0], kSentinel.toPixel());
    // No edit was begun with the owner, so the press was not treated as the start of a drag.
    EXPECT_TRUE(owner.begins.empty());
    EXPECT_EQ(s->value(), 0.7f);
}

}  // namespace
}  // namespace qm::test
