// The open editor's layout: every control's class, rectangle, tag, settings and initial value,
// and what the surface shows after open (each control from the right bitmap at the right
// place, and the drawing order where the threshold display overlaps the slider).
#include <gtest/gtest.h>

#include <string>

#include "controls/film_strip_knob.h"
#include "controls/frame_switch.h"
#include "controls/led_meter.h"
#include "controls/top_down_slider.h"
#include "editor/display_converters.h"
#include "resources/bitmap_ids.h"
#include "tests/editor/editor_harness.h"
#include "toolkit/bitmap.h"
#include "toolkit/frame.h"
#include "toolkit/splash_area.h"
#include "toolkit/value_display.h"

namespace qm::test {
namespace {

using Layout = EditorHarness;

enum class Kind { Knob, Slider, Switch, Display, Meter, InvertedMeter, Splash };

bool isKind(Control* control, Kind kind) {
    switch (kind) {
        case Kind::Knob:
            return dynamic_cast<FilmStripKnob*>(control) != nullptr;
        case Kind::Slider:
            return dynamic_cast<TopDownSlider*>(control) != nullptr;
        case Kind::Switch:
            return dynamic_cast<FrameSwitch*>(control) != nullptr;
        case Kind::Display:
            return dynamic_cast<ValueDisplay*>(control) != nullptr;
        case Kind::Meter:
            return dynamic_cast<LedMeter*>(control) != nullptr &&
                   dynamic_cast<InvertedLedMeter*>(control) == nullptr;
        case Kind::InvertedMeter:
            return dynamic_cast<InvertedLedMeter*>(control) != nullptr;
        case Kind::Splash:
            return dynamic_cast<SplashArea*>(control) != nullptr;
    }
    return false;
}

struct Row {
    Kind kind;
    Rect size;
    int32_t tag;  // -1: none checked (displays and meters carry the base's 0)
    bool listens;
};

// In the order of creation, which is the order of adding and of drawing.
const Row kRows[14] = {
    {Kind::Knob, {37, 144, 59, 166}, 1, true},
    {Kind::Knob, {123, 144, 145, 166}, 2, true},
    {Kind::Slider, {82, 33, 97, 165}, 0, true},
    {Kind::Switch, {139, 178, 155, 194}, 3, true},
    {Kind::Display, {117, 168, 157, 178}, -1, false},
    {Kind::Display, {29, 168, 69, 178}, -1, false},
    {Kind::Display, {70, 164, 110, 174}, -1, false},
    {Kind::Meter, {73, 41, 82, 161}, -1, false},
    {Kind::Meter, {98, 41, 107, 161}, -1, false},
    {Kind::Meter, {33, 23, 44, 113}, -1, false},
    {Kind::Meter, {137, 23, 148, 113}, -1, false},
    {Kind::InvertedMeter, {53, 33, 64, 123}, -1, false},
    {Kind::InvertedMeter, {117, 33, 128, 123}, -1, false},
    {Kind::Splash, {44, 182, 137, 191}, 11, true},
};

TEST_F(Layout, EditorRectangleComesFromTheBackgroundBeforeAnyOpen) {
    vst::ERect* rect = nullptr;
    ASSERT_EQ(dispatch(vst::effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->top, 0);
    EXPECT_EQ(rect->left, 0);
    EXPECT_EQ(rect->bottom, 200);
    EXPECT_EQ(rect->right, 180);
    EXPECT_EQ(headless::openWindows(), 0);
}

TEST_F(Layout, OpenBuildsTheFourteenControlsInOrderWithTheirRectanglesAndTags) {
    ASSERT_TRUE(openEditor());
    Frame* frame = editor().frame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->size(), (Rect{0, 0, 180, 200}));
    ASSERT_EQ(frame->viewCount(), 14);
    for (int32_t i = 0; i < 14; ++i) {
        SCOPED_TRACE("control " + std::to_string(i + 1));
        Control* control = frame->view(i);
        EXPECT_TRUE(isKind(control, kRows[i].kind));
        EXPECT_EQ(control->size(), kRows[i].size);
        if (kRows[i].tag >= 0) {
            EXPECT_EQ(control->tag(), kRows[i].tag);
        }
        EXPECT_EQ(control->listener() != nullptr, kRows[i].listens);
    }
    // The editor's own handles point at the same controls.
    EXPECT_EQ(frame->view(0), editor().outputKnob());
    EXPECT_EQ(frame->view(1), editor().releaseKnob());
    EXPECT_EQ(frame->view(2), editor().thresholdSlider());
    EXPECT_EQ(frame->view(3), editor().arcSwitch());
    EXPECT_EQ(frame->view(4), editor().releaseDisplay());
    EXPECT_EQ(frame->view(5), editor().outputDisplay());
    EXPECT_EQ(frame->view(6), editor().thresholdDisplay());
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(frame->view(7 + i), editor().meter(i));
    EXPECT_EQ(frame->view(13), editor().aboutSplash());
}

TEST_F(Layout, ControlSettingsFollowTheBitmaps) {
    ASSERT_TRUE(openEditor());
    for (FilmStripKnob* knob : {editor().outputKnob(), editor().releaseKnob()}) {
        EXPECT_EQ(knob->frameCount(), 54);
        EXPECT_EQ(knob->frameHeight(), 22);  // 1210 / 54
    }
    // The handle's top travels 118 rows below its minimum, 33 + 118 = 151.
    TopDownSlider* slider = editor().thresholdSlider();
    EXPECT_EQ(slider->backOffset(), (Point{82, 33}));
    slider->setValue(1.0f);
    EXPECT_EQ(slider->handleTop(), 118);
    slider->setValue(0.0f);
    EXPECT_EQ(slider->handleTop(), 0);

    const struct {
        ValueDisplay* display;
        Color text;
    } displays[] = {
        {editor().releaseDisplay(), kWhite},
        {editor().outputDisplay(), kWhite},
        {editor().thresholdDisplay(), kBlack},
    };
    for (const auto& d : displays) {
        EXPECT_EQ(d.display->backOffset(), (Point{d.display->size().left, d.display->size().top}));
        EXPECT_EQ(d.display->textColor().toPixel(), d.text.toPixel());
        EXPECT_NE(d.display->background(), nullptr);
    }

    const int32_t leds[6] = {120, 120, 90, 90, 90, 90};
    for (int32_t i = 0; i < 6; ++i) {
        LedMeter* meter = editor().meter(i);
        EXPECT_EQ(meter->ledCount(), leds[i]) << "meter " << i;
        EXPECT_FLOAT_EQ(meter->decayStep(), 0.05f) << "meter " << i;
        ASSERT_NE(meter->litBitmap(), nullptr);
        ASSERT_NE(meter->unlitBitmap(), nullptr);
    }
    // Input meters: 131 over 132; output and gain meters share the unlit 134.
    EXPECT_EQ(editor().meter(0)->litBitmap()->width(), 9);
    EXPECT_EQ(editor().meter(2)->litBitmap()->width(), 11);
    EXPECT_EQ(editor().meter(2)->unlitBitmap(), editor().meter(4)->unlitBitmap());
    EXPECT_NE(editor().meter(2)->litBitmap(), editor().meter(4)->litBitmap());
}

TEST_F(Layout, AfterOpenOnlyTheFrameAndTheControlsHoldTheBitmaps) {
    ASSERT_TRUE(openEditor());
    // The editor dropped its own references: each count is that of the bitmap's users.
    Bitmap* background = editor().thresholdSlider()->background();
    EXPECT_EQ(background->references(), 5);  // frame, slider, three displays
    EXPECT_EQ(editor().outputDisplay()->background(), background);
    EXPECT_EQ(editor().outputKnob()->background(), editor().releaseKnob()->background());
    EXPECT_EQ(editor().outputKnob()->background()->references(), 2);
    EXPECT_EQ(editor().thresholdSlider()->handle()->references(), 1);
    EXPECT_EQ(editor().arcSwitch()->background()->references(), 1);
    EXPECT_EQ(editor().aboutSplash()->background()->references(), 1);
    EXPECT_EQ(editor().meter(0)->litBitmap()->references(), 2);  // both input meters
    EXPECT_EQ(editor().meter(0)->unlitBitmap()->references(), 2);
    EXPECT_EQ(editor().meter(2)->litBitmap()->references(), 2);    // both output meters
    EXPECT_EQ(editor().meter(4)->litBitmap()->references(), 2);    // both gain meters
    EXPECT_EQ(editor().meter(2)->unlitBitmap()->references(), 4);  // output and gain meters
}

TEST_F(Layout, InitialValuesAreTheEffectsAtOpen) {
    setParameter(param::kThreshold, 0.25f);
    setParameter(param::kMaxOutput, 0.5f);
    setParameter(param::kReleaseTime, 0.75f);
    setParameter(param::kArc, 0.0f);
    ASSERT_TRUE(openEditor());

    EXPECT_EQ(editor().outputKnob()->value(), 0.5f);
    EXPECT_EQ(editor().releaseKnob()->value(), 0.75f);
    EXPECT_EQ(editor().thresholdSlider()->value(), 0.25f);
    EXPECT_EQ(editor().arcSwitch()->value(), 0.0f);
    EXPECT_EQ(editor().releaseDisplay()->value(), 0.75f);
    EXPECT_EQ(editor().outputDisplay()->value(), 0.5f);
    EXPECT_EQ(editor().thresholdDisplay()->value(), 0.25f);
    EXPECT_EQ(displayText(editor().releaseDisplay()), "752ms");
    EXPECT_EQ(displayText(editor().outputDisplay()), "-15.0dB");
    EXPECT_EQ(displayText(editor().thresholdDisplay()), "-7.5dB");
    // Peaks 0.0 and gains 1.0 (the rest values) both show empty meters.
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(editor().meter(i)->value(), 0.0f) << "meter " << i;
    EXPECT_EQ(editor().aboutSplash()->value(), 0.0f);
}

TEST_F(Layout, ReleaseDisplayShowsArcWhenArcIsOnAtOpen) {
    ASSERT_EQ(getParameter(param::kArc), 1.0f);  // the default program
    ASSERT_TRUE(openEditor());
    EXPECT_EQ(editor().releaseDisplay()->converter(), &formatArcLabel);
    EXPECT_EQ(editor().releaseDisplay()->value(), -1.0f);
    EXPECT_EQ(displayText(editor().releaseDisplay()), "ARC");
}

TEST_F(Layout, SurfaceShowsEachControlFromItsBitmap) {
    setParameter(param::kMaxOutput, 0.5f);    // frame 27
    setParameter(param::kReleaseTime, 1.0f);  // frame 53
    setParameter(param::kThreshold, 0.25f);   // handle top 33 + trunc(118 * 0.25) = 62
    setParameter(param::kArc, 0.0f);          // off frame, rows 32 to 47
    ASSERT_TRUE(openEditor());
    idle(10);

    std::string where;
    EXPECT_TRUE(showsBitmap({37, 144, 59, 166}, resources::kKnobStripBitmap, {0, 27 * 22}, &where))
        << where;
    EXPECT_TRUE(
        showsBitmap({123, 144, 145, 166}, resources::kKnobStripBitmap, {0, 53 * 22}, &where))
        << where;
    EXPECT_TRUE(showsBitmap({82, 62, 97, 75}, resources::kSliderHandleBitmap, {0, 0}, &where))
        << where;
    // Above and below the handle the slider shows the background under itself.
    EXPECT_TRUE(showsBitmap({82, 33, 97, 62}, resources::kBackgroundBitmap, {82, 33}, &where))
        << where;
    EXPECT_TRUE(showsBitmap({82, 75, 97, 164}, resources::kBackgroundBitmap, {82, 75}, &where))
        << where;
    EXPECT_TRUE(showsBitmap({139, 178, 155, 194}, resources::kSwitchStripBitmap, {0, 32}, &where))
        << where;
    // Empty meters show their unlit images.
    EXPECT_TRUE(showsBitmap({73, 41, 82, 161}, resources::kInputMeterUnlitBitmap, {0, 0}, &where))
        << where;
    EXPECT_TRUE(showsBitmap({137, 23, 148, 113}, resources::kMeterUnlitBitmap, {0, 0}, &where))
        << where;
    EXPECT_TRUE(showsBitmap({117, 33, 128, 123}, resources::kMeterUnlitBitmap, {0, 0}, &where))
        << where;
    // Free space and the hidden splash's strip show the background.
    EXPECT_TRUE(showsBitmap({0, 0, 30, 20}, resources::kBackgroundBitmap, {0, 0}, &where)) << where;
    EXPECT_TRUE(showsBitmap({44, 182, 137, 191}, resources::kBackgroundBitmap, {44, 182}, &where))
        << where;
}

TEST_F(Layout, DisplaysDrawTheirTextInTheirColourOverTheBackground) {
    ASSERT_TRUE(openEditor());
    idle(10);
    auto count = [this](const Rect& rect, Color color) {
        int32_t n = 0;
        for (int32_t y = rect.top; y < rect.bottom; ++y) {
            for (int32_t x = rect.left; x < rect.right; ++x)
                n += pixel(x, y) == color.toPixel() ? 1 : 0;
        }
        return n;
    };
    Bitmap* background = Bitmap::load(resources::kBackgroundBitmap);
    int32_t backgroundWhite = 0;
    for (int32_t y = 168; y < 178; ++y) {
        for (int32_t x = 29; x < 69; ++x)
            backgroundWhite += background->pixel(x, y) == kWhite.toPixel() ? 1 : 0;
    }
    background->forget();
    EXPECT_GT(count({29, 168, 69, 178}, kWhite), backgroundWhite + 5);  // "-0.0dB"
    EXPECT_GT(count({117, 168, 157, 178}, kWhite), 5);                  // "ARC"
    EXPECT_GT(count({70, 164, 110, 174}, kBlack), 5);                   // "-0.0dB"
}

TEST_F(Layout, ThresholdDisplayIsDrawnOverTheSlidersBottomRow) {
    ASSERT_TRUE(openEditor());
    // Make the two pictures differ where they overlap (row 164): the slider shows the
    // background from its top-left corner instead of from under itself, and the display draws
    // no text, only the background under itself.
    editor().thresholdSlider()->setBackOffset({0, 0});
    editor().thresholdDisplay()->setConverter([](float, char* text) { text[0] = 0; });
    editor().frame()->redraw();

    Bitmap* background = Bitmap::load(resources::kBackgroundBitmap);
    int32_t differing = 0;
    for (int32_t x = 82; x < 97; ++x) {
        // Row 163 is the slider's alone.
        EXPECT_EQ(pixel(x, 163), background->pixel(x - 82, 130)) << "x " << x;
        // Row 164 is the display's, drawn after the slider.
        EXPECT_EQ(pixel(x, 164), background->pixel(x, 164)) << "x " << x;
        differing += background->pixel(x - 82, 131) != background->pixel(x, 164) ? 1 : 0;
    }
    background->forget();
    EXPECT_GT(differing, 0) << "the two pictures of row 164 do not tell the order apart";
}

}  // namespace
}  // namespace qm::test
