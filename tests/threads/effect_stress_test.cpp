// Thread stress of the effect: host automation from two threads, program, sample-rate, block
// size and mains changes from a third, texts and editor idles from a user-interface thread, all
// against a thread processing blocks. Meant to run under ThreadSanitizer (it is the judge of
// the hand-over); in a normal build it still checks that no change is lost.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "host/editor_base.h"
#include "plugin/maximizer_effect.h"

namespace qm::test {
namespace {

// Bounded: about a second in a normal build, a few under ThreadSanitizer.
constexpr int kAutomationCalls = 400000;
constexpr int kControlCalls = 80000;

std::atomic<int64_t> automationReports{0};

intptr_t countingHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    if (opcode == vst::audioMasterAutomate) {
        automationReports.fetch_add(1, std::memory_order_relaxed);
    }
    return opcode == vst::audioMasterVersion ? 2400 : 0;
}

// Small deterministic generator, one per thread.
struct Random {
    uint32_t state;
    uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    float unit() { return float(next() % 10001) / 10000.0f; }
};

// An editor whose update mark is raised from every thread and taken on the UI thread.
class IdleEditor : public EditorBase {
  public:
    using EditorBase::EditorBase;
    void update() override { ++updates; }
    int64_t updates = 0;  // UI thread only
};

TEST(EffectThreads, AutomationProgramsRatesAndMainsAgainstProcessing) {
    auto* effect = new MaximizerEffect(&countingHost);
    auto* editor = new IdleEditor(effect);
    vst::AEffect* r = &effect->hostRecord;
    std::atomic<int> controlThreadsRunning{3};
    std::atomic<float> lastRate{44100.0f};

    std::thread audio([&] {
        constexpr int32_t kFrames = 64;
        std::vector<float> inL(kFrames), inR(kFrames), outL(kFrames), outR(kFrames);
        float* inputs[2] = {inL.data(), inR.data()};
        float* outputs[2] = {outL.data(), outR.data()};
        uint32_t n = 0;
        for (int block = 0; block < 200000; ++block) {
            const bool last = controlThreadsRunning.load(std::memory_order_acquire) == 0;
            for (int32_t i = 0; i < kFrames; ++i, ++n) {
                inL[size_t(i)] = 1.6f * std::sin(0.013f * float(n)) * (n % 331 == 0 ? 2.0f : 1.0f);
                inR[size_t(i)] = 1.1f * std::sin(0.021f * float(n));
            }
            if (block % 2 == 0) {
                r->processReplacing(r, inputs, outputs, kFrames);
            } else {
                r->process(r, inputs, outputs, kFrames);
            }
            for (int32_t i = 0; i < kFrames; ++i) {
                ASSERT_TRUE(std::isfinite(outL[size_t(i)]) && std::isfinite(outR[size_t(i)]));
            }
            if (last) {
                break;
            }
        }
    });

    auto automation = [&](uint32_t seed, bool throughEditorPath) {
        Random random{seed};
        for (int i = 0; i < kAutomationCalls; ++i) {
            const int32_t index = int32_t(random.next() % 4);
            float value = random.unit() * 1.4f - 0.2f;
            if (random.next() % 97 == 0) {
                value = std::nanf("");
            }
            if (throughEditorPath) {
                effect->automateParameter(index, value);
            } else {
                r->setParameter(r, index, value);
            }
            const float read = r->getParameter(r, index);
            ASSERT_TRUE(read >= 0.0f && read <= 1.0f) << read;
            (void)r->getParameter(r, 5 + int32_t(random.next() % 6));
        }
        controlThreadsRunning.fetch_sub(1, std::memory_order_release);
    };
    std::thread hostAutomation(automation, 1u, false);
    std::thread editorAutomation(automation, 2u, true);

    std::thread control([&] {
        Random random{3};
        const float rates[] = {44100.0f, 48000.0f, 96000.0f, 22050.0f, 0.0f, std::nanf("")};
        for (int i = 0; i < kControlCalls; ++i) {
            switch (random.next() % 6) {
                case 0:
                    r->dispatcher(r, vst::effSetProgram, 0, intptr_t(random.next() % 6), nullptr,
                                  0.0f);
                    break;
                case 1: {
                    const float rate = rates[random.next() % 6];
                    if (PluginBase::isUsableSampleRate(rate)) {
                        lastRate.store(rate, std::memory_order_relaxed);
                    }
                    r->dispatcher(r, vst::effSetSampleRate, 0, 0, nullptr, rate);
                    break;
                }
                case 2:
                    r->dispatcher(r, vst::effMainsChanged, 0, intptr_t(random.next() % 2), nullptr,
                                  0.0f);
                    break;
                case 3:
                    r->dispatcher(r, vst::effSetBlockSizeAndSampleRate, 0, 256, nullptr,
                                  rates[random.next() % 6]);
                    break;
                case 4:
                    r->setParameter(r, 12, float(random.next() % 2));
                    break;
                default:
                    r->dispatcher(r, vst::effSetBlockSize, 0, 128, nullptr, 0.0f);
                    break;
            }
        }
        controlThreadsRunning.fetch_sub(1, std::memory_order_release);
    });

    // This thread is the user interface: texts, program names, editor idles.
    {
        Random random{4};
        char text[64];
        while (controlThreadsRunning.load(std::memory_order_acquire) != 0) {
            const int32_t index = int32_t(random.next() % 4);
            r->dispatcher(r, vst::effGetParamDisplay, index, 0, text, 0.0f);
            r->dispatcher(r, vst::effGetParamName, index, 0, text, 0.0f);
            r->dispatcher(r, vst::effGetProgramNameIndexed, index, 0, text, 0.0f);
            char name[] = "Stress";
            r->dispatcher(r, vst::effSetProgramName, 0, 0, name, 0.0f);
            r->dispatcher(r, vst::effGetProgramName, 0, 0, text, 0.0f);
            r->dispatcher(r, vst::effGetProgram, 0, 0, nullptr, 0.0f);
            r->dispatcher(r, vst::effEditIdle, 0, 0, nullptr, 0.0f);
            std::this_thread::yield();
        }
    }
    hostAutomation.join();
    editorAutomation.join();
    control.join();
    audio.join();
    EXPECT_EQ(automationReports.load(), kAutomationCalls);
    EXPECT_GT(editor->updates, 0);

    // Quiet now: one more block takes whatever is pending. No change may have been lost, so
    // the limiter must agree with what getParameter reads and the last rate that was set.
    r->processReplacing(r, nullptr, nullptr, 0);
    LimiterState expected;
    expected.setSampleRate(lastRate.load());
    expected.setThreshold(r->getParameter(r, 0));
    expected.setMaxOutput(r->getParameter(r, 1));
    expected.setReleaseTime(r->getParameter(r, 2));
    const LimiterState& actual = effect->audioLimiter();
    EXPECT_EQ(actual.samplesPerMs, expected.samplesPerMs);
    EXPECT_EQ(actual.thresholdDb, expected.thresholdDb);
    EXPECT_EQ(actual.maxOutputDb, expected.maxOutputDb);
    EXPECT_EQ(actual.makeupGain, expected.makeupGain);
    EXPECT_EQ(actual.releaseMs, expected.releaseMs);
    EXPECT_EQ(actual.releaseSteps, expected.releaseSteps);
    EXPECT_EQ(actual.arcEnabled, r->getParameter(r, 3) != 0.0f ? 1 : 0);
    const float arc = r->getParameter(r, 3);
    EXPECT_TRUE(arc == 0.0f || arc == 1.0f);
    EXPECT_EQ(r->dispatcher(r, vst::effClose, 0, 0, nullptr, 0.0f), 1);
}

}  // namespace
}  // namespace qm::test
