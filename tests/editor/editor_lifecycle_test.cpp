// The editor's life: open, close and open again; what close and a second open do when they
// come at odd moments (closed, twice, from inside a host call of a running drag); a failed
// window; the destruction of an effect with its window open; the drag idle step's pacing, also
// across a wrap of the tick counter; and the nested host idle that must not redraw.
#include <gtest/gtest.h>

#include <vector>

#include "controls/film_strip_knob.h"
#include "controls/led_meter.h"
#include "tests/editor/editor_harness.h"
#include "toolkit/frame.h"

namespace qm::test {
namespace {

using Lifecycle = EditorHarness;

constexpr Point kOutputKnobCentre{48, 155};

/// A loud block through the record on this thread; answers the left input peak slot after it.
float processLoudBlock(vst::AEffect* record) {
    std::vector<float> left(64, 0.25f), right(64, 0.25f), outLeft(64), outRight(64);
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    record->processReplacing(record, inputs, outputs, 64);
    return record->getParameter(record, param::kInputPeakLeft);
}

TEST_F(Lifecycle, OpenSwitchesMeteringOnAndCloseSwitchesItOff) {
    EXPECT_EQ(processLoudBlock(record), 0.0f);  // closed: no meter values
    ASSERT_TRUE(openEditor());
    EXPECT_EQ(processLoudBlock(record), 0.25f);
    closeEditor();
    effect().mainsOff();  // back to the rest values
    EXPECT_EQ(processLoudBlock(record), 0.0f);
}

TEST_F(Lifecycle, CloseWhileClosedOnlySwitchesMeteringOff) {
    setParameter(param::kMetering, 1.0f);  // as if a host had switched it on
    closeEditor();
    EXPECT_EQ(processLoudBlock(record), 0.0f);
    EXPECT_EQ(headless::openWindows(), 0);
    EXPECT_EQ(editor().frame(), nullptr);
    closeEditor();
    ASSERT_TRUE(openEditor());
    EXPECT_EQ(headless::openWindows(), 1);
}

TEST_F(Lifecycle, ReopenShowsTheValuesOfThatMomentAndTheMetersWorkAgain) {
    ASSERT_TRUE(openEditor());
    closeEditor();
    // Changes while closed touch nothing of the editor's...
    setParameter(param::kMaxOutput, 0.3f);
    setParameter(param::kArc, 0.0f);
    setParameter(param::kReleaseTime, 0.5f);
    onOtherThread([this] { setParameter(param::kThreshold, 0.4f); });
    EXPECT_EQ(editor().frame(), nullptr);
    // ...and the next open shows them.
    ASSERT_TRUE(openEditor());
    EXPECT_EQ(editor().outputKnob()->value(), 0.3f);
    EXPECT_EQ(displayText(editor().outputDisplay()), "-9.0dB");
    EXPECT_EQ(displayText(editor().releaseDisplay()), "505ms");
    EXPECT_EQ(editor().releaseKnob()->value(), 0.5f);
    EXPECT_EQ(displayText(editor().thresholdDisplay()), "-12.0dB");
    EXPECT_EQ(headless::openWindows(), 1);

    setParameter(param::kInputPeakLeft, 0.5f);
    EXPECT_NEAR(editor().meter(0)->value(), 0.7993f, 1e-4f);
    onOtherThread([this] { processLoudBlock(record); });
    idle(10);
    EXPECT_NEAR(editor().meter(0)->value(), MaximizerEditor::meterLevel(5, 0.25f), 1e-6f);
}

TEST_F(Lifecycle, OpenAndCloseManyTimesLeavesOneWindowAtMost) {
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(openEditor());
        idle(20);
        ASSERT_EQ(headless::openWindows(), 1);
        closeEditor();
        ASSERT_EQ(headless::openWindows(), 0);
    }
}

TEST_F(Lifecycle, SecondOpenWithoutCloseReplacesTheWindow) {
    ASSERT_TRUE(openEditor());
    setParameter(param::kMaxOutput, 0.7f);
    ASSERT_TRUE(openEditor());
    EXPECT_EQ(headless::openWindows(), 1);
    EXPECT_NE(window(), nullptr);
    EXPECT_EQ(headless::lastOpenedWindow(), window());
    EXPECT_EQ(editor().outputKnob()->value(), 0.7f);
    EXPECT_EQ(processLoudBlock(record), 0.25f);  // metering still on
}

TEST_F(Lifecycle, OpenWithoutAWindowAnswersZeroAndKeepsTheEditorClosed) {
    headless::setOpenWindowFails(true);
    EXPECT_FALSE(openEditor());
    headless::setOpenWindowFails(false);
    EXPECT_EQ(editor().frame(), nullptr);
    EXPECT_EQ(editor().outputKnob(), nullptr);
    EXPECT_EQ(processLoudBlock(record), 0.0f);  // metering stayed off
    EXPECT_EQ(dispatch(vst::effEditKeyDown, 0, kVirtualKeyUp), -1);
    idle(200);
    ASSERT_TRUE(openEditor());
    EXPECT_EQ(headless::openWindows(), 1);
}

TEST_F(Lifecycle, DestroyingTheEffectWithTheWindowOpenClosesIt) {
    const int32_t shutdowns = headless::editorServicesShutdowns();
    ASSERT_TRUE(openEditor());
    dispatch(vst::effClose);
    record = nullptr;
    EXPECT_EQ(headless::openWindows(), 0);
    EXPECT_EQ(headless::editorServicesShutdowns(), shutdowns + 1);
}

TEST_F(Lifecycle, EditorServicesArePairedWithTheEditorObject) {
    // SetUp made one effect and so one editor after the reset.
    EXPECT_EQ(headless::editorServicesInits(), 1);
    ASSERT_TRUE(openEditor());
    closeEditor();
    EXPECT_EQ(headless::editorServicesInits(), 1);
    EXPECT_EQ(headless::editorServicesShutdowns(), 0);
}

// --- a close from inside a host call of a running drag ---------------------------------------

struct CloseDuring {
    int32_t opcode;
    const char* name;
};

class CloseInsideDrag : public EditorHarness, public testing::WithParamInterface<CloseDuring> {};

TEST_P(CloseInsideDrag, KeepsTheFrameUntilTheDragHasReturned) {
    ASSERT_TRUE(openEditor());
    host.clear();
    bool closed = false;
    size_t eventsAtClose = 0;
    host.onEvent = [&](const HostEvent& e) {
        if (!closed && e.opcode == GetParam().opcode) {
            closed = true;
            closeEditor();
            eventsAtClose = host.events.size();
        }
    };
    drag(kOutputKnobCentre, std::vector<Point>(8, Point{0, -10}));
    ASSERT_TRUE(closed);

    EXPECT_EQ(editor().frame(), nullptr);
    // The drag ran on in its frame: it is kept until no call into the host is running.
    EXPECT_EQ(editor().retiredFrames(), 1);
    EXPECT_EQ(headless::openWindows(), 1);
    // After the close the drag edited nothing; its edit was still ended.
    int32_t reportsAfterClose = 0;
    for (size_t i = eventsAtClose; i < host.events.size(); ++i)
        reportsAfterClose += host.events[i].opcode == vst::audioMasterAutomate ? 1 : 0;
    EXPECT_EQ(reportsAfterClose, 0);
    EXPECT_EQ(host.with(vst::audioMasterBeginEdit).size(), 1u);
    EXPECT_EQ(host.with(vst::audioMasterEndEdit).size(), 1u);

    idle(10);
    EXPECT_EQ(editor().retiredFrames(), 0);
    EXPECT_EQ(headless::openWindows(), 0);
    host.onEvent = nullptr;
    ASSERT_TRUE(openEditor());
    EXPECT_EQ(processLoudBlock(record), 0.25f);
}

INSTANTIATE_TEST_SUITE_P(HostCalls, CloseInsideDrag,
                         testing::Values(CloseDuring{vst::audioMasterIdle, "Idle"},
                                         CloseDuring{vst::audioMasterAutomate, "Automate"},
                                         CloseDuring{vst::audioMasterBeginEdit, "BeginEdit"}),
                         [](const testing::TestParamInfo<CloseDuring>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(Lifecycle, ReopenInsideADragKeepsTheOldFrameUntilTheDragHasReturned) {
    ASSERT_TRUE(openEditor());
    Frame* first = editor().frame();
    host.clear();
    host.onEvent = [&](const HostEvent& e) {
        if (e.opcode == vst::audioMasterIdle && editor().frame() == first) {
            closeEditor();
            ASSERT_TRUE(openEditor());
        }
    };
    // The old frame's knob drags on; its idle steps now run the new frame's idle.
    headless::setMouse(platform::kLeftButton, kOutputKnobCentre.x, kOutputKnobCentre.y);
    for (int i = 0; i < 20; ++i) {  // 40 passes: more than one permitted step
        headless::queueMouseMove(platform::kLeftButton, 0, -10);
        headless::queueMouseMove(platform::kLeftButton, 0, 0);
    }
    headless::sendMouseDown(headless::lastOpenedWindow(), kOutputKnobCentre.x, kOutputKnobCentre.y);
    host.onEvent = nullptr;
    ASSERT_NE(editor().frame(), first);
    EXPECT_GT(host.with(vst::audioMasterIdle).size(), 1u);  // steps ran after the reopen
    EXPECT_EQ(editor().retiredFrames(), 1);
    EXPECT_EQ(headless::openWindows(), 2);
    EXPECT_TRUE(host.with(vst::audioMasterAutomate).empty());  // the old knob edits nothing
    EXPECT_EQ(getParameter(param::kMaxOutput), 0.0f);
    idle(10);
    EXPECT_EQ(editor().retiredFrames(), 0);
    EXPECT_EQ(headless::openWindows(), 1);
}

TEST_F(Lifecycle, EffectDestroyedAfterACloseInsideADragFreesTheKeptFrame) {
    ASSERT_TRUE(openEditor());
    host.onEvent = [&](const HostEvent& e) {
        if (e.opcode == vst::audioMasterIdle && editor().frame() != nullptr)
            closeEditor();
    };
    drag(kOutputKnobCentre, {{0, -10}, {0, -10}});
    ASSERT_EQ(editor().retiredFrames(), 1);
    host.onEvent = nullptr;
    dispatch(vst::effClose);
    record = nullptr;
    EXPECT_EQ(headless::openWindows(), 0);
}

// --- the drag idle step -----------------------------------------------------------------------

struct DragIdleCall {
    uint32_t advanceMs;  // before the call
    bool runs;           // calls the host's idle
    bool sleeps;         // 4 ms
};

TEST_F(Lifecycle, DragIdleStepRunsAtMostEvery100MsAndSleepsWhenEarly) {
    ASSERT_TRUE(openEditor());  // at tick 1000, the first permitted step
    host.clear();
    const DragIdleCall calls[] = {
        {0, true, false},    // 1000: next step from 1100
        {10, false, true},   // 1010: early; sleeps to 1014, still more than 50 ms early
        {32, true, true},    // 1046: early; sleeps to 1050, now 50 ms early: runs, next 1150
        {100, true, false},  // 1150
        {150, true, false},  // 1300: past the permitted tick
        {60, true, true},    // 1360: 40 early; sleeps to 1364, 36 early: runs, next 1464
        {10, false, true},   // 1374: sleeps to 1378, 86 early
    };
    size_t idles = 0;
    uint32_t slept = headless::totalSleptMs();
    for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
        const DragIdleCall& c = calls[i];
        SCOPED_TRACE(testing::Message() << "call " << i);
        headless::advanceTicks(c.advanceMs);
        editor().dragIdle();
        const size_t nowIdles = host.with(vst::audioMasterIdle).size();
        EXPECT_EQ(nowIdles, idles + (c.runs ? 1 : 0));
        EXPECT_EQ(headless::totalSleptMs(), slept + (c.sleeps ? 4u : 0u));
        idles = nowIdles;
        slept = headless::totalSleptMs();
    }
}

TEST_F(Lifecycle, DragIdleStepDispatchesOnePendingPaint) {
    ASSERT_TRUE(openEditor());
    const int32_t before = headless::paintsDispatched();
    platform::invalidateWindow(window());
    editor().dragIdle();
    EXPECT_EQ(headless::paintsDispatched(), before + 1);
    EXPECT_FALSE(headless::paintPending());
}

TEST_F(Lifecycle, DragIdleStepKeepsRunningAcrossATickWrapAndAfterLongPauses) {
    ASSERT_TRUE(openEditor());
    host.clear();
    headless::setTicks(0xFFFFFF00u);  // far from the first permitted tick
    editor().dragIdle();
    EXPECT_EQ(host.with(vst::audioMasterIdle).size(), 1u);  // next permitted: 0xFFFFFF64
    headless::setTicks(0x10u);                              // 172 ms later, past the wrap
    editor().dragIdle();
    EXPECT_EQ(host.with(vst::audioMasterIdle).size(), 2u);
    // A drag 37 days after the last step.
    headless::advanceTicks(0xC0000000u);
    editor().dragIdle();
    EXPECT_EQ(host.with(vst::audioMasterIdle).size(), 3u);
}

TEST_F(Lifecycle, HostIdleInsideTheDragStepAppliesTheTimeOutButDoesNotRedraw) {
    ASSERT_TRUE(openEditor());
    bool nestedDirty = false;
    float nestedMeter = -1.0f;
    host.onEvent = [&](const HostEvent& e) {
        if (e.opcode != vst::audioMasterIdle)
            return;
        setParameter(param::kInputPeakLeft, 1.0f);  // a meter value, stamped now
        editor().outputKnob()->setValue(0.7f);      // something to draw
        headless::advanceTicks(200);
        dispatch(vst::effEditIdle);
        nestedDirty = editor().outputKnob()->isDirty();
        nestedMeter = editor().meter(0)->value();
    };
    editor().dragIdle();
    EXPECT_TRUE(nestedDirty);      // no redraw inside the step
    EXPECT_EQ(nestedMeter, 0.0f);  // but the time-out ran
    host.onEvent = nullptr;
    idle(0);
    EXPECT_FALSE(editor().outputKnob()->isDirty());
}

TEST_F(Lifecycle, ClosedEditorIgnoresTheFramesHooks) {
    ASSERT_TRUE(openEditor());
    closeEditor();
    host.clear();
    const int32_t arrows = headless::arrowCursorSets();
    editor().mouseMoved();
    editor().dragIdle();
    editor().controlChanged(nullptr, nullptr);
    EXPECT_EQ(headless::arrowCursorSets(), arrows);
    EXPECT_TRUE(host.events.empty());
}

}  // namespace
}  // namespace qm::test
