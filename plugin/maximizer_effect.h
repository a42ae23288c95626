// MaximizerEffect: the complete stereo limiter effect without a window, and how a host enters
// the library.
//
// Entering the library. A Linux host dlopens QuarnelMaximizer.so and calls VSTPluginMain (or
// main, the same function); a Windows host loads QuarnelMaximizer.dll and calls main. The
// entry asks the host for audioMasterVersion (an answer of 0 refuses: null), builds one effect,
// and returns that effect's AEffect record, or null when the effect or its editor cannot be
// made (once an editor failed, every later entry call of that load answers null). The host
// then drives the effect only through the record until effClose destroys it.
//
// The effect is a thin adapter: what it does lives in its EffectCore (core/effect_core.h); here
// are the VST 2 index map around it (meter slots, the metering switch), the host record, the
// texts, and the host calls.
//
// Threads.
//  - Entry, construction, destruction, texts and program names: the host's user-interface
//    thread.
//  - process / processReplacing: the host's audio thread, one block at a time.
//  - setParameter, getParameter, selectProgram, changeSampleRate, mainsOff / mainsOn: any
//    thread, also while a block runs; the core hands their changes to the audio thread (see
//    its contract). What they leave for getParameter and the texts is right the moment they
//    return.
//
// Failure. Nothing throws or reports. Values a host may send that the limiter cannot use are
// handled before they reach it: public values are clamped into 0..1 (-0.0 stays -0.0) and a
// NaN for Threshold, MaxOutput or ReleaseTime is ignored; ARC follows its rule for every
// value (on above 0.5, so NaN is off). Sample rates that are NaN, infinite or negative are
// ignored; 0 Hz and every finite rate above it are taken, the limiter keeping its step counts
// between 1 and kMaxReleaseSteps (PluginBase::isUsableSampleRate). A block with a negative
// frame count or missing buffers is processed as a block of no frames.
//
// Allocation: the effect is one allocation, made by the entry on the host's user-interface
// thread; the program table and the limiter with its record of facts (about 24 KB) live inside
// it. Nothing after: no call allocates, on any thread, the first block on a new audio thread
// included.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/edited_effect.h"
#include "core/effect_core.h"
#include "core/parameters.h"
#include "host/plugin_base.h"

namespace qm {

class MaximizerEffect : public PluginBase {
  public:
    /// Thread: user interface (the library entry). Never fails beyond its own allocation.
    explicit MaximizerEffect(vst::HostCallback hostCallback);
    ~MaximizerEffect() override;

    /// Indices 0 to 3: the public parameters, applied by the core (as applied and in the
    /// current program); 5 to 10: meter slots; 12: metering switch; others ignored. Then raises the
    /// editor base's update-pending mark, which shows nothing in this plug-in's editor: values
    /// reach it through MaximizerEditEffect's forwarding into the editor's setParameter. Thread:
    /// any.
    void setParameter(int32_t index, float value) override;
    /// 0 to 3: the core's applied values; 5 to 10: meter slots; every other index 0.0.
    /// Thread: any.
    float getParameter(int32_t index) override;
    /// Thread: audio.
    void process(float** inputs, float** outputs, int32_t sampleFrames) override;
    void processReplacing(float** inputs, float** outputs, int32_t sampleFrames) override;
    /// Applies the program's four values, then asks the host to show them
    /// (audioMasterUpdateDisplay). Thread: any. Program numbers outside 0 to 4 are ignored.
    void selectProgram(int32_t program) override;
    /// Texts (parameter_texts.cpp). Thread: user interface. A null buffer is left alone.
    void renameProgram(const char* name) override;
    void copyProgramName(char* text) override;
    void copyParameterLabel(int32_t index, char* text) override;
    void copyParameterDisplay(int32_t index, char* text) override;
    void copyParameterName(int32_t index, char* text) override;
    /// Thread: any. Rates that are NaN, infinite or negative are ignored.
    void changeSampleRate(float rate) override;
    /// Thread: any.
    void mainsOff() override;
    void mainsOn() override;
    /// Thread: user interface.
    bool copyProgramNameAt(int32_t category, int32_t index, char* text) override;
    bool copyEffectName(char* text) override;
    bool copyVendorString(char* text) override;
    bool copyProductString(char* text) override;

    /// The audio thread's limiter. Thread: audio, or any thread while no block runs (tests,
    /// benchmarks); changes still pending are replayed by the next block.
    const LimiterState& audioLimiter() const { return core_.audioLimiter(); }
    /// What the editor reaches: this effect's values, edits and meters, with the host told.
    EditedEffect& editedEffect() { return edited_; }

    // Set through setParameter on any thread; read by getParameter and by every block.
    std::atomic<float> meterSlots[param::kNumMeters];  // linear peaks and gains, indices 5-10
    std::atomic<int32_t> meteringEnabled{0};           // 0 or 1, index 12

  private:
    /// The editor's view of this effect: the virtual operations, so that an editor-owning
    /// effect sees what its editor sets.
    class Edited final : public EditedEffect {
      public:
        explicit Edited(MaximizerEffect& effect) : effect_(effect) {}
        float parameter(int32_t index) override { return effect_.getParameter(index); }
        void performEdit(int32_t index, float value) override {
            effect_.automateParameter(index, value);
        }
        void beginEdit(int32_t index) override { effect_.beginEdit(index); }
        void endEdit(int32_t index) override { effect_.endEdit(index); }
        void setMetering(bool on) override {
            effect_.setParameter(param::kMetering, on ? 1.0f : 0.0f);
        }
        void hostIdle() override { effect_.hostIdle(); }

      private:
        MaximizerEffect& effect_;
    };

    /// Makes the program current and applies its values; false outside 0 to 4.
    bool applyProgram(int32_t program);
    template <bool kAccumulate>
    void runBlock(float** inputs, float** outputs, int32_t sampleFrames);

    EffectCore core_;  // parameters, programs, the limiter: what the effect does
    Edited edited_{*this};
};

/// Module-wide, raised when an editor cannot be created; never cleared: every later entry
/// call of this load answers null. Thread: user interface (the entry). Defined in entry.cpp.
extern std::atomic<bool> editorCreationFailed;

/// The effect the library entry builds, or null when it cannot be allocated. A program that
/// links the entry links exactly one definition, or fails to link; the plug-in library's
/// (maximizer_edit_effect.cpp) makes the editor-owning effect. Thread: user interface (the
/// entry).
PluginBase* createEffect(vst::HostCallback hostCallback);

}  // namespace qm

/// The library entry (plugin/entry.cpp). Thread: the host's user-interface thread.
extern "C" qm::vst::AEffect* VSTPluginMain(qm::vst::HostCallback hostCallback);
