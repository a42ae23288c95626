// Threads against the editor: an audio thread processing metered blocks, a host thread
// automating parameters, changing programs, sample rate and mains, and the editor's thread
// opening, idling, dragging, pressing, keying and closing, many times over. Run under
// ThreadSanitizer (CTest label "threads"); in any build it must end with the editor showing
// the effect's values.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "controls/film_strip_knob.h"
#include "controls/frame_switch.h"
#include "controls/top_down_slider.h"
#include "core/parameters.h"
#include "editor/maximizer_editor.h"
#include "host/aeffect.h"
#include "platform/headless/headless.h"
#include "plugin/maximizer_edit_effect.h"
#include "signals/signals.h"
#include "toolkit/frame.h"

namespace qm {
namespace {

// Two background threads work one effect record while the test's own thread opens, uses and closes
// the editor through the same dispatcher, with time and mouse input supplied by the headless
// platform. The audio thread only processes blocks; the automation thread sets parameters and
// mixes in program, rate and mains changes. A shared stop flag ends both, and the value checks
// come after the joins, when neither can alter the effect any more.
std::atomic<int64_t> gHostCalls{0};

// Runs on whichever thread the effect calls from, so the count is atomic; relaxed order is enough
// because it is only a tally. Version queries are left out, so a count above zero means the effect
// called the host for something else.
intptr_t countingHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    if (opcode == vst::audioMasterVersion)
        return 2400;
    gHostCalls.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

// The moves are queued before the press is sent, so they are already waiting when the window
// handles the button. With moves at 0 it is a plain click, as the ARC switch gets.
void press(platform::Window* window, int32_t x, int32_t y, int32_t moves, int32_t dy) {
    headless::setMouse(platform::kLeftButton, x, y);
    for (int32_t i = 0; i < moves; ++i)
        headless::queueMouseMove(platform::kLeftButton, 0, dy);
    headless::sendMouseDown(window, x, y);
}

TEST(EditorThreads, AudioAutomationAndEditorLifecycleRunTogether) {
    headless::reset();
    headless::setTicks(1000);
    vst::AEffect* record = VSTPluginMain(&countingHost);
    ASSERT_NE(record, nullptr);
    auto* effect = static_cast<MaximizerEditEffect*>(PluginBase::fromRecord(record));
    MaximizerEditor* editor = effect->maximizerEditor();
    auto dispatch = [record](int32_t opcode, int32_t index = 0, intptr_t value = 0,
                             void* ptr = nullptr, float opt = 0.0f) {
        return record->dispatcher(record, opcode, index, value, ptr, opt);
    };

    std::atomic<bool> stop{false};
    std::atomic<int64_t> blocks{0};
    std::thread audio([&] {
        constexpr int32_t kFrames = 256;
        std::vector<float> left(kFrames * 16), right(kFrames * 16), outL(kFrames), outR(kFrames);
        signals::hot(left.data(), right.data(), kFrames * 16, 3);
        for (int64_t n = 0; !stop.load(std::memory_order_relaxed); ++n) {
            // Walks sixteen blocks of 256 frames and wraps: n = 17 starts at frame 256 again.
            const size_t at = size_t(n % 16) * kFrames;
            float* inputs[2] = {left.data() + at, right.data() + at};
            float* outputs[2] = {outL.data(), outR.data()};
            record->processReplacing(record, inputs, outputs, kFrames);
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });
    std::thread automation([&] {
        signals::Random random(11);
        for (int64_t n = 0; !stop.load(std::memory_order_relaxed); ++n) {
            const int32_t index = int32_t(n % param::kNumPublic);
            record->setParameter(record, index, float(random.uniform()));
            (void)record->getParameter(record, index);
            // 97, 211 and 307 are primes, so after n = 0, where all three conditions hold, the
            // changes seldom fall on the same pass.
            if (n % 97 == 0)
                dispatch(vst::effSetProgram, 0, intptr_t(n % param::kNumPrograms));
            // Multiples of 211 alternate the rate: n = 211 gives 44100, n = 422 gives 48000.
            if (n % 211 == 0)
                dispatch(vst::effSetSampleRate, 0, 0, nullptr, n % 422 == 0 ? 48000.0f : 44100.0f);
            if (n % 307 == 0) {
                dispatch(vst::effMainsChanged, 0, 0);
                dispatch(vst::effMainsChanged, 0, 1);
            }
            if (n % 16 == 0)
                std::this_thread::yield();
        }
    });

    // Only its address is used, as a non-null parent window handle.
    static int parent = 0;
    constexpr int kCycles = 300;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
        ASSERT_EQ(dispatch(vst::effEditOpen, 0, 0, &parent), 1);
        platform::Window* window = editor->frame()->window();
        for (int step = 0; step < 6; ++step) {
            headless::advanceTicks(step == 3 ? 200 : 15);  // one idle after a time-out
            dispatch(vst::effEditIdle);
            // Six steps over five cases: each cycle runs every case and repeats its first, and the
            // starting case shifts by one per cycle. Cycle 3 runs 3, 4, 0, 1, 2, 3.
            switch ((cycle + step) % 5) {
                case 0:
                    press(window, 48, 155, 6, cycle % 2 ? -7 : 7);  // output knob
                    break;
                case 1:
                    press(window, 147, 186, 0, 0);  // ARC switch
                    break;
                case 2:
                    press(window, 89, 40 + cycle % 100, 4, 9);  // threshold slider
                    break;
                case 3:
                    dispatch(vst::effEditKeyDown, 0, cycle % 2 ? 12 : 14);
                    break;
                case 4:
                    press(window, 134, 155, 5, -5);  // release knob
                    break;
            }
        }
        dispatch(vst::effEditClose);
        if (cycle % 10 == 0)
            dispatch(vst::effEditIdle);  // closed
    }
    stop.store(true);
    audio.join();
    automation.join();
    // Guards against an empty pass: the audio thread must have finished at least one block.
    EXPECT_GT(blocks.load(), 0);
    EXPECT_GT(gHostCalls.load(), 0);

    // Quiet again: an open shows the effect's values, and an idle moves in what is pending.
    ASSERT_EQ(dispatch(vst::effEditOpen, 0, 0, &parent), 1);
    dispatch(vst::effEditIdle);
    EXPECT_EQ(editor->outputKnob()->value(), record->getParameter(record, param::kMaxOutput));
    EXPECT_EQ(editor->releaseKnob()->value(), record->getParameter(record, param::kReleaseTime));
    EXPECT_EQ(editor->thresholdSlider()->value(), record->getParameter(record, param::kThreshold));
    EXPECT_EQ(editor->arcSwitch()->value(), record->getParameter(record, param::kArc));
    dispatch(vst::effEditClose);
    dispatch(vst::effClose);
    EXPECT_EQ(headless::openWindows(), 0);
}

}  // namespace
}  // namespace qm
