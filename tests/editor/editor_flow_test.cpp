// Values flowing both ways between the open editor and the effect, through the dispatcher, the
// record's setParameter and a recording host: edits become begin-edit, automation and end-edit
// reports with the displays already following; host changes move the controls; ARC locks the
// release knob; keys move the slider; the splash reports index 11; changes from other threads
// wait for the next idle.
#include <gtest/gtest.h>

#include "controls/film_strip_knob.h"
#include "controls/frame_switch.h"
#include "controls/led_meter.h"
#include "controls/top_down_slider.h"
#include "editor/display_converters.h"
#include "resources/bitmap_ids.h"
#include "tests/editor/editor_harness.h"
#include "toolkit/frame.h"
#include "toolkit/splash_area.h"
#include "toolkit/value_display.h"

namespace qm::test {
namespace {

using Flow = EditorHarness;

constexpr Point kOutputKnobCentre{48, 155};
constexpr Point kReleaseKnobCentre{134, 155};
constexpr Point kSwitchCentre{147, 186};
constexpr Point kSplashCentre{90, 186};

std::vector<Point> upward(int32_t steps, int32_t pixelsEach) {
    return std::vector<Point>(size_t(steps), Point{0, -pixelsEach});
}

TEST_F(Flow, KnobDragIsFramedByEditsAndEveryReportFindsTheDisplayAlreadyUpdated) {
    ASSERT_TRUE(openEditor());
    host.clear();
    std::vector<float> displayedAtReport;
    host.onEvent = [&](const HostEvent& e) {
        if (e.opcode == vst::audioMasterAutomate)
            displayedAtReport.push_back(editor().outputDisplay()->value());
    };

    drag(kOutputKnobCentre, upward(5, 15));  // 75 pixels of a 150-pixel range

    const auto begins = host.with(vst::audioMasterBeginEdit);
    const auto ends = host.with(vst::audioMasterEndEdit);
    ASSERT_EQ(begins.size(), 1u);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(begins[0].index, param::kMaxOutput);
    EXPECT_EQ(ends[0].index, param::kMaxOutput);
    // Begin first, end last; every report in between is for index 1 and rising.
    EXPECT_EQ(host.events.front().opcode, vst::audioMasterBeginEdit);
    EXPECT_EQ(host.events.back().opcode, vst::audioMasterEndEdit);
    const auto reports = host.with(vst::audioMasterAutomate);
    ASSERT_EQ(reports.size(), 5u);
    float previous = 0.0f;
    for (size_t i = 0; i < reports.size(); ++i) {
        EXPECT_EQ(reports[i].index, param::kMaxOutput);
        EXPECT_GT(reports[i].value, previous);
        previous = reports[i].value;
        EXPECT_EQ(displayedAtReport[i], reports[i].value) << "report " << i;
    }
    EXPECT_NEAR(getParameter(param::kMaxOutput), 0.5f, 1e-6f);
    EXPECT_EQ(reports.back().value, getParameter(param::kMaxOutput));
    EXPECT_EQ(editor().outputKnob()->value(), getParameter(param::kMaxOutput));
    EXPECT_EQ(displayText(editor().outputDisplay()), "-15.0dB");
    // The knob was drawn at once, in its frame for 0.5.
    std::string where;
    EXPECT_TRUE(showsBitmap({37, 144, 59, 166}, resources::kKnobStripBitmap, {0, 27 * 22}, &where))
        << where;
}

TEST_F(Flow, ArcSwitchTogglesTheReleaseDisplayWithoutEditReports) {
    ASSERT_TRUE(openEditor());
    host.clear();
    click(kSwitchCentre);  // on -> off
    EXPECT_EQ(getParameter(param::kArc), 0.0f);
    EXPECT_EQ(editor().arcSwitch()->value(), 0.0f);
    EXPECT_EQ(editor().releaseDisplay()->converter(), &formatMilliseconds);
    EXPECT_EQ(displayText(editor().releaseDisplay()), "19ms");
    click(kSwitchCentre);  // off -> on
    EXPECT_EQ(getParameter(param::kArc), 1.0f);
    EXPECT_EQ(displayText(editor().releaseDisplay()), "ARC");

    const auto reports = host.with(vst::audioMasterAutomate);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].index, param::kArc);
    EXPECT_EQ(reports[0].value, 0.0f);
    EXPECT_EQ(reports[1].index, param::kArc);
    EXPECT_EQ(reports[1].value, 1.0f);
    EXPECT_TRUE(host.with(vst::audioMasterBeginEdit).empty());
    EXPECT_TRUE(host.with(vst::audioMasterEndEdit).empty());
}

TEST_F(Flow, ArcOnLocksTheReleaseKnobAtTheEffectsValue) {
    setParameter(param::kReleaseTime, 0.3f);
    ASSERT_TRUE(openEditor());
    ASSERT_EQ(getParameter(param::kArc), 1.0f);
    host.clear();

    drag(kReleaseKnobCentre, upward(4, 10));
    EXPECT_EQ(host.with(vst::audioMasterBeginEdit, param::kReleaseTime).size(), 1u);
    EXPECT_EQ(host.with(vst::audioMasterEndEdit, param::kReleaseTime).size(), 1u);
    EXPECT_TRUE(host.with(vst::audioMasterAutomate).empty());
    EXPECT_EQ(getParameter(param::kReleaseTime), 0.3f);
    EXPECT_EQ(editor().releaseKnob()->value(), 0.3f);
    EXPECT_EQ(displayText(editor().releaseDisplay()), "ARC");

    // ARC off: the same drag edits the release time, and the display shows it.
    click(kSwitchCentre);
    host.clear();
    drag(kReleaseKnobCentre, upward(3, 15));  // +0.3
    const auto reports = host.with(vst::audioMasterAutomate, param::kReleaseTime);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_NEAR(getParameter(param::kReleaseTime), 0.6f, 1e-6f);
    EXPECT_EQ(displayText(editor().releaseDisplay()), "604ms");
}

TEST_F(Flow, HostChangesOnTheEditorThreadShowAtOnce) {
    ASSERT_TRUE(openEditor());
    setParameter(param::kArc, 0.7f);  // the effect stores 1.0
    EXPECT_EQ(editor().arcSwitch()->value(), 1.0f);
    EXPECT_EQ(displayText(editor().releaseDisplay()), "ARC");
    setParameter(param::kArc, 0.2f);
    EXPECT_EQ(editor().arcSwitch()->value(), 0.0f);
    EXPECT_EQ(displayText(editor().releaseDisplay()), "19ms");
    // While ARC is off the release display follows the release time.
    setParameter(param::kReleaseTime, 0.5f);
    EXPECT_EQ(editor().releaseKnob()->value(), 0.5f);
    EXPECT_EQ(displayText(editor().releaseDisplay()), "505ms");
    // While it is on, release changes move the knob and leave the display alone.
    setParameter(param::kArc, 1.0f);
    setParameter(param::kReleaseTime, 0.25f);
    EXPECT_EQ(editor().releaseKnob()->value(), 0.25f);
    EXPECT_EQ(editor().releaseDisplay()->value(), -1.0f);

    setParameter(param::kThreshold, 2.0f);  // the effect clamps into 0..1
    EXPECT_EQ(editor().thresholdSlider()->value(), getParameter(param::kThreshold));
    EXPECT_EQ(editor().thresholdDisplay()->value(), getParameter(param::kThreshold));
    setParameter(param::kMaxOutput, 0.4f);
    EXPECT_EQ(editor().outputKnob()->value(), 0.4f);
    EXPECT_EQ(displayText(editor().outputDisplay()), "-12.0dB");
    // The host hears nothing of its own changes.
    EXPECT_TRUE(host.with(vst::audioMasterAutomate).empty());
}

TEST_F(Flow, ProgramChangeMovesEveryControl) {
    ASSERT_TRUE(openEditor());
    setParameter(param::kThreshold, 0.6f);  // program 0
    dispatch(vst::effSetProgram, 0, 1);     // program 1 still holds the defaults
    EXPECT_EQ(editor().thresholdSlider()->value(), 0.0f);
    dispatch(vst::effSetProgram, 0, 0);
    EXPECT_EQ(editor().thresholdSlider()->value(), 0.6f);
    EXPECT_EQ(displayText(editor().thresholdDisplay()), "-18.0dB");
}

TEST_F(Flow, ChangesFromAnotherThreadWaitForTheNextIdle) {
    ASSERT_TRUE(openEditor());
    onOtherThread([this] {
        setParameter(param::kMaxOutput, 0.6f);
        setParameter(param::kArc, 0.0f);
        setParameter(param::kFirstMeter, 0.5f);
    });
    EXPECT_EQ(editor().outputKnob()->value(), 0.0f);
    EXPECT_EQ(editor().arcSwitch()->value(), 1.0f);
    EXPECT_EQ(editor().meter(0)->value(), 0.0f);
    idle(10);
    EXPECT_EQ(editor().outputKnob()->value(), 0.6f);
    EXPECT_EQ(editor().outputDisplay()->value(), 0.6f);
    EXPECT_EQ(editor().arcSwitch()->value(), 0.0f);
    EXPECT_EQ(displayText(editor().releaseDisplay()), "19ms");
    EXPECT_NEAR(editor().meter(0)->value(), 0.7993f, 1e-4f);
    // The idle also drew them.
    EXPECT_FALSE(editor().outputKnob()->isDirty());
    EXPECT_FALSE(editor().outputDisplay()->isDirty());
}

TEST_F(Flow, ArrowKeysMoveTheSliderAndAutomateIt) {
    ASSERT_TRUE(openEditor());
    host.clear();
    // Virtual key 12 is up: it raises the value, which moves the handle down.
    EXPECT_EQ(dispatch(vst::effEditKeyDown, 0, kVirtualKeyUp), 1);
    EXPECT_FLOAT_EQ(getParameter(param::kThreshold), 0.1f);
    EXPECT_EQ(editor().thresholdDisplay()->value(), getParameter(param::kThreshold));
    EXPECT_EQ(displayText(editor().thresholdDisplay()), "-3.0dB");
    // Without a draw context nothing is drawn yet; the next idle draws the slider.
    EXPECT_TRUE(editor().thresholdSlider()->isDirty());
    idle(10);
    EXPECT_FALSE(editor().thresholdSlider()->isDirty());
    std::string where;
    EXPECT_TRUE(showsBitmap({82, 44, 97, 57}, resources::kSliderHandleBitmap, {0, 0}, &where))
        << where;  // 33 + trunc(118 * 0.1)

    EXPECT_EQ(dispatch(vst::effEditKeyDown, 0, kVirtualKeyRight, nullptr, 1.0f), 1);  // Shift
    EXPECT_FLOAT_EQ(getParameter(param::kThreshold), 0.11f);
    EXPECT_EQ(dispatch(vst::effEditKeyDown, 0, kVirtualKeyDown), 1);
    EXPECT_FLOAT_EQ(getParameter(param::kThreshold), 0.01f);

    const auto reports = host.with(vst::audioMasterAutomate, param::kThreshold);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports.back().value, getParameter(param::kThreshold));
    EXPECT_TRUE(host.with(vst::audioMasterBeginEdit).empty());

    // A key no control takes, and key-up, answer 0.
    EXPECT_EQ(dispatch(vst::effEditKeyDown, 'a', 0), 0);
    EXPECT_EQ(dispatch(vst::effEditKeyUp, 0, kVirtualKeyUp), 0);
    // A virtual key beyond a byte is not mistaken for an arrow.
    EXPECT_EQ(dispatch(vst::effEditKeyDown, 0, 256 + kVirtualKeyUp), 0);
    EXPECT_FLOAT_EQ(getParameter(param::kThreshold), 0.01f);
}

TEST_F(Flow, KeysAnswerMinusOneWhileClosed) {
    EXPECT_EQ(dispatch(vst::effEditKeyDown, 0, kVirtualKeyUp), -1);
    EXPECT_EQ(dispatch(vst::effEditKeyUp, 0, kVirtualKeyUp), -1);
    ASSERT_TRUE(openEditor());
    closeEditor();
    EXPECT_EQ(dispatch(vst::effEditKeyDown, 0, kVirtualKeyUp), -1);
    EXPECT_EQ(getParameter(param::kThreshold), 0.0f);
}

TEST_F(Flow, SplashReportsIndexElevenShownThenHidden) {
    ASSERT_TRUE(openEditor());
    idle(10);
    host.clear();
    click(kSplashCentre);
    SplashArea* splash = editor().aboutSplash();
    EXPECT_EQ(editor().frame()->modalView(), splash);
    EXPECT_EQ(splash->size(), (Rect{21, 12, 159, 194}));
    idle(10);
    std::string where;
    EXPECT_TRUE(showsBitmap({21, 12, 159, 194}, resources::kAboutBitmap, {0, 0}, &where)) << where;

    click({5, 5});  // anywhere
    EXPECT_EQ(editor().frame()->modalView(), nullptr);
    EXPECT_EQ(splash->size(), (Rect{44, 182, 137, 191}));
    idle(10);
    EXPECT_TRUE(showsBitmap({0, 0, 30, 20}, resources::kBackgroundBitmap, {0, 0}, &where)) << where;

    const auto reports = host.with(vst::audioMasterAutomate);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].index, param::kAboutSplash);
    EXPECT_EQ(reports[0].value, 1.0f);
    EXPECT_EQ(reports[1].index, param::kAboutSplash);
    EXPECT_EQ(reports[1].value, 0.0f);
    EXPECT_EQ(getParameter(param::kAboutSplash), 0.0f);  // the effect ignores it
}

TEST_F(Flow, MouseMovesOverTheWindowShowTheArrowCursor) {
    ASSERT_TRUE(openEditor());
    const int32_t before = headless::arrowCursorSets();
    headless::sendMouseMove(window(), 50, 50);
    headless::sendMouseMove(window(), 51, 50);
    EXPECT_EQ(headless::arrowCursorSets(), before + 2);
}

}  // namespace
}  // namespace qm::test
