// Control base: defaults, the dirty rules, update, clamping, the background reference, and the
// owner's services reached through the frame.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "tests/toolkit/toolkit_fixtures.h"
#include "toolkit/control.h"

namespace qm::test {
namespace {

// NaN compares unequal to everything, itself included, so a dirty check or a clamp built on plain
// comparisons goes wrong on it. Both tables below carry it for that reason.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A control with none of the base's virtual operations replaced.
class PlainControl : public Control {
  public:
    PlainControl() : Control(Rect{0, 0, 4, 4}, nullptr, 0, nullptr) {}
};

// A control made and released by the test itself.
struct Held {
    // Created with a reference count of 1, which belongs to this struct. The destructor's forget()
    // gives it up even when an assertion leaves the test early. Copying a Held would forget the
    // same control twice.
    RecordingControl* c = new RecordingControl(Rect{1, 2, 11, 12}, kWhite);
    ~Held() { c->forget(); }
};

TEST(Control, StartsAtZeroInTheUnitRangeWithDefaultHalfAndClean) {
    Held h;
    EXPECT_EQ(h.c->value(), 0.0f);
    EXPECT_EQ(h.c->minValue(), 0.0f);
    EXPECT_EQ(h.c->maxValue(), 1.0f);
    EXPECT_EQ(h.c->defaultValue(), 0.5f);
    EXPECT_TRUE(h.c->mouseEnabled());
    EXPECT_FALSE(h.c->isDirty());
    EXPECT_EQ(h.c->frame(), nullptr);
    EXPECT_EQ(h.c->references(), 1);
}

TEST(Control, IsDirtyWhileTheValueDiffersFromTheLastDrawnOrTheFlagIsSet) {
    // One row of a sequence, not an independent case: the rows run on a single control, so each
    // starts from the value and the drawn state the row before left behind. Reordering them
    // changes what is expected.
    struct Step {
        const char* what;
        float value;      // set before the check
        bool clearFirst;  // setDirty(false) after setting the value
        bool setFlag;     // setDirty(true) after that
        bool dirty;
    };
    // setDirty(false) also records the current value as the one drawn. Row 1 sets 0.25 against a
    // drawn 0 and is dirty, row 2 records 0.25, and row 3 sets 0.25 again and stays clean without
    // another clear.
    const Step steps[] = {
        {"a new value", 0.25f, false, false, true},
        {"cleared: drawn at 0.25", 0.25f, true, false, false},
        {"the same value again", 0.25f, false, false, false},
        {"flag set, value unchanged", 0.25f, false, true, true},
        {"flag cleared", 0.25f, true, false, false},
        {"a NaN differs from the number drawn", kNaN, false, false, true},
        {"a NaN once drawn is not redrawn for ever", kNaN, true, false, false},
        {"a number after the NaN", 0.5f, false, false, true},
        {"drawn at zero", 0.0f, true, false, false},
        {"negative zero compares equal to the zero drawn", -0.0f, false, false, false},
    };
    Held h;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        h.c->setValue(s.value);
        // Clearing comes after setValue, so the value just set is the one recorded as drawn. The
        // other order would leave the control dirty against the older value.
        if (s.clearFirst)
            h.c->setDirty(false);
        if (s.setFlag)
            h.c->setDirty(true);
        EXPECT_EQ(h.c->isDirty(), s.dirty);
    }
}

TEST(Control, UpdateDrawsOnlyADirtyControlAndOnlyWithAContext) {
    Held h;
    std::vector<uint32_t> pixels(20 * 20, 0);
    // The buffer's numbers are width, height and stride, here a 20 x 20 surface with no padding.
    DrawContext context(PixelBuffer{pixels.data(), 20, 20, 20}, nullptr);

    h.c->update(&context);  // clean: nothing
    EXPECT_EQ(h.c->draws, 0);

    h.c->setValue(0.75f);
    h.c->update(nullptr);  // no context: not drawn, still dirty for the next idle
    EXPECT_EQ(h.c->draws, 0);
    EXPECT_TRUE(h.c->isDirty());

    h.c->update(&context);
    EXPECT_EQ(h.c->draws, 1);
    EXPECT_FALSE(h.c->isDirty());
    // Pixel (5, 5) lies inside the control's rectangle, 1 to 11 across and 2 to 12 down. The
    // buffer began as zeros, so white here shows that the draw went through the context that was
    // passed in.
    EXPECT_EQ(pixels[5 * 20 + 5], kWhite.toPixel());

    h.c->update(&context);
    EXPECT_EQ(h.c->draws, 1);
}

TEST(Control, ClampValueBringsAnyValueIntoRange) {
    // NaN must end at the minimum. The expected side holds no NaN, so EXPECT_EQ is usable for each
    // row.
    const std::pair<float, float> cases[] = {{-0.5f, 0.0f}, {0.0f, 0.0f}, {0.3f, 0.3f},
                                             {1.0f, 1.0f},  {1.5f, 1.0f}, {kInf, 1.0f},
                                             {-kInf, 0.0f}, {kNaN, 0.0f}};
    Held h;
    for (auto [in, out] : cases) {
        h.c->setValue(in);
        h.c->clampValue();
        EXPECT_EQ(h.c->value(), out) << "from " << in;
    }
}

TEST(Control, RemembersItsBackgroundAndForgetsItWhenDestroyed) {
    Bitmap* bitmap = codedBitmap(1, 2, 2);
    // The control takes its own reference beside the test's, which makes two. The test still has
    // to forget its own at the end.
    auto* c = new RecordingControl(Rect{0, 0, 2, 2}, kWhite, bitmap);
    EXPECT_EQ(c->background(), bitmap);
    EXPECT_EQ(bitmap->references(), 2);
    c->forget();
    EXPECT_EQ(bitmap->references(), 1);
    bitmap->forget();
}

TEST(Control, DefaultEventsDoNothingAndTakeNoKeys) {
    // RecordingControl would not do here, because it counts its draws and presses; only the bare
    // subclass reaches the base's own handlers. Both null contexts must be left alone by them.
    auto* plain = new PlainControl();
    Point where{3, 3};
    plain->mouse(nullptr, where);
    plain->draw(nullptr);
    EXPECT_FALSE(plain->onKeyDown(KeyCode{0, kVirtualKeyUp, 0}));
    EXPECT_EQ(where, (Point{3, 3}));
    plain->forget();
}

using ControlInFrame = FrameFixture;

TEST_F(ControlInFrame, EditsAndIdleStepsReachTheOwnerWithTheTag) {
    auto* c = new RecordingControl(Rect{0, 0, 5, 5}, kWhite, nullptr, nullptr, 7);
    c->beginEdit();  // not in a frame yet: nowhere to go
    c->idleStep();
    c->endEdit();
    EXPECT_TRUE(owner.begins.empty());
    EXPECT_EQ(owner.idleSteps, 0);

    // From here the frame owns the creator's reference, so the test never forgets the control.
    frame->addView(c);
    EXPECT_EQ(c->frame(), frame);
    c->beginEdit();
    c->idleStep();
    c->idleStep();
    c->endEdit();
    // Exactly one entry: the beginEdit made before the control was in a frame was dropped, not
    // kept and delivered later.
    EXPECT_EQ(owner.begins, std::vector<int32_t>{7});
    EXPECT_EQ(owner.ends, std::vector<int32_t>{7});
    EXPECT_EQ(owner.idleSteps, 2);
}

TEST(ControlWithoutOwner, EditsIdleStepsAndMovesInAFrameWithoutOwnerChangeNothing) {
    headless::reset();
    Frame frame(Rect{0, 0, 10, 10}, nullptr, nullptr);
    auto* c = new RecordingControl(Rect{0, 0, 5, 5}, kWhite, nullptr, nullptr, 7);
    frame.addView(c);
    // Returns a copy of the whole surface, row padding included (stride times height), so a later
    // call can be compared with an earlier one.
    const auto pixels = [&frame] {
        const PixelBuffer& s = frame.surface();
        return std::vector<uint32_t>(s.pixels, s.pixels + size_t(s.stride) * size_t(s.height));
    };
    // Taken after addView, so only what the edits, the idle step and the move do can make a
    // difference.
    const std::vector<uint32_t> before = pixels();
    c->setValue(0.5f);  // dirty: whatever an idle step drew would show

    c->beginEdit();
    c->idleStep();
    c->endEdit();
    frame.mouseMoved(Point{1, 1});

    EXPECT_EQ(c->draws, 0) << "an idle step without an owner draws nothing";
    EXPECT_TRUE(c->isDirty()) << "left for the frame's next idle";
    EXPECT_EQ(c->frame(), &frame);
    EXPECT_EQ(pixels(), before);
}

}  // namespace
}  // namespace qm::test
