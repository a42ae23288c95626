// Ownership: a frame holding every control type frees every control when deleted, and every
// control gives back each bitmap reference it took.
#include <vector>

#include <gtest/gtest.h>

#include "controls/film_strip_knob.h"
#include "controls/frame_switch.h"
#include "controls/led_meter.h"
#include "controls/top_down_slider.h"
#include "tests/controls/control_fixtures.h"

namespace qm::test {
namespace {

int32_t gDestroyed = 0;

/// Counts its destruction; otherwise the control itself.
template <class C>
class Counted : public C {
  public:
    using C::C;

  protected:
    ~Counted() override { ++gDestroyed; }
};

struct Images {
    Bitmap* strip = sourceBitmap(kStripImage, 22, 1210);
    Bitmap* lit = sourceBitmap(kLitImage, 11, 90);
    Bitmap* unlit = sourceBitmap(kUnlitImage, 11, 90);
    Bitmap* switchImage = sourceBitmap(kSwitchImage, 16, 48);
    Bitmap* handle = sourceBitmap(kHandleImage, 15, 13);
    Bitmap* background = sourceBitmap(kBackgroundImage, 180, 200);

    std::vector<Bitmap*> all() const {
        return {strip, lit, unlit, switchImage, handle, background};
    }
    void forgetAll() {
        for (Bitmap* b : all())
            b->forget();
    }
};

/// One of each control type, two of the shared images, as the editor builds them.
void addEveryControl(Frame& frame, const Images& im, ControlListener* listener) {
    frame.addView(
        new Counted<FilmStripKnob>(Rect{37, 144, 59, 166}, listener, 1, 54, 22, im.strip));
    frame.addView(
        new Counted<FilmStripKnob>(Rect{123, 144, 145, 166}, listener, 2, 54, 22, im.strip));
    frame.addView(new Counted<TopDownSlider>(Rect{82, 33, 97, 165}, listener, 0, 33, 151, im.handle,
                                             im.background, Point{82, 33}));
    frame.addView(new Counted<FrameSwitch>(Rect{139, 178, 155, 194}, listener, 3, im.switchImage));
    frame.addView(new Counted<LedMeter>(Rect{33, 23, 44, 113}, im.lit, im.unlit, 90));
    frame.addView(new Counted<InvertedLedMeter>(Rect{53, 33, 64, 123}, im.lit, im.unlit, 90));
}

TEST(ControlOwnership, DeletingTheFrameFreesEveryControlAndGivesBackEveryBitmap) {
    headless::reset();
    gDestroyed = 0;
    Images im;
    RecordingOwner owner;
    RecordingListener listener;
    auto* frame = new Frame(Rect{0, 0, 180, 200}, nullptr, &owner);
    frame->setBackground(im.background);
    addEveryControl(*frame, im, &listener);

    // Each control took its own reference: two knobs on one strip, two meters on one pair,
    // the slider and the frame on the background.
    EXPECT_EQ(im.strip->references(), 3);
    EXPECT_EQ(im.lit->references(), 3);
    EXPECT_EQ(im.unlit->references(), 3);
    EXPECT_EQ(im.switchImage->references(), 2);
    EXPECT_EQ(im.handle->references(), 2);
    EXPECT_EQ(im.background->references(), 3);

    frame->redraw();
    delete frame;

    EXPECT_EQ(gDestroyed, 6);
    for (Bitmap* b : im.all())
        EXPECT_EQ(b->references(), 1);
    im.forgetAll();  // LeakSanitizer checks that these were the last references
}

TEST(ControlOwnership, AControlNeverAddedGivesBackItsBitmapsOnItsLastForget) {
    gDestroyed = 0;
    Images im;
    RecordingListener listener;
    std::vector<Control*> loose = {
        new Counted<FilmStripKnob>(Rect{0, 0, 22, 22}, &listener, 1, 54, 22, im.strip),
        new Counted<TopDownSlider>(Rect{0, 0, 15, 132}, &listener, 0, 0, 118, im.handle,
                                   im.background, Point{}),
        new Counted<FrameSwitch>(Rect{0, 0, 16, 16}, &listener, 3, im.switchImage),
        new Counted<LedMeter>(Rect{0, 0, 11, 90}, im.lit, nullptr, 90),
        new Counted<InvertedLedMeter>(Rect{0, 0, 11, 90}, im.lit, im.unlit, 90),
    };
    for (Control* c : loose)
        c->remember();  // someone else holds it for a while
    for (Control* c : loose)
        c->forget();
    EXPECT_EQ(gDestroyed, 0);
    for (Control* c : loose)
        c->forget();
    EXPECT_EQ(gDestroyed, 5);
    for (Bitmap* b : im.all())
        EXPECT_EQ(b->references(), 1);
    im.forgetAll();
}

}  // namespace
}  // namespace qm::test
