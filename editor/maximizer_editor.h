// MaximizerEditor: the plug-in's 180 x 200 bitmap editor. Builds the toolkit frame and its
// fourteen controls at open, keeps them in step with the effect, turns the user's edits into
// automated parameter changes, meters the audio, and serves the drag loops' idle step.
//
// Contract.
//  - It reaches the effect only through EditedEffect (core/edited_effect.h), which the VST 2
//    effect and the LV2 UI both provide: the same editor runs in both formats.
//  - Made once by the editor-owning effect at its construction (or by the LV2 UI), destroyed
//    with it. The frame and every control exist only from open to close; each open rebuilds
//    them from the bitmaps and from the effect's values of that moment. Open, close and open
//    again any number of times; a second open without a close first closes the old window.
//  - The host reaches it through the dispatcher's editor opcodes (EditorBase), the effect
//    through setParameter; controls reach it as their listener, the frame as its owner.
//  - Effect to editor, one path: the editor-owning effect hands every applied change to
//    setParameter, which shows it at once on the editor's thread and otherwise leaves it in the
//    editor's mailbox (the atomics below) for the next idle. The base's update-pending mark,
//    raised by the effect's setParameter and the base part of open and cleared by the base
//    idle, has no visible effect here: this editor keeps the base's empty update().
//  - Failure: nothing throws or reports. A missing bitmap is a 0 x 0 bitmap (empty rectangles;
//    a missing background gives a 0 x 0 editor). An open whose frame gets no window, or that
//    runs out of memory, tears down what it built and answers false (0 to the host).
//
// Threads.
//  - User interface (the host's, the parent window's): construction, destruction, open, close,
//    idle, keys, controlChanged and the frame's hooks (mouseMoved, dragIdle, begin/end edit).
//    Only this thread touches a toolkit object or dereferences the frame.
//  - Any thread, the audio thread included: setParameter. On the thread that opened the
//    editor it updates controls and displays at once. On every other thread it only stores
//    into atomics the editor owns (meter mailboxes, masks of pending changes, the meter time
//    stamp): lock-free, no allocation, no toolkit call. The next idle on the user-interface
//    thread moves what they hold into the controls, so no meter is used after close destroyed
//    it, whatever the timing.
//  - A host call made from inside the editor (automation, begin/end edit, idle, a dispatched
//    paint) may re-enter it, even with effEditClose and effEditOpen: a frame closed while such
//    a call or a drag idle step runs is retired, not destroyed, until no press of one of its
//    controls can still be running (the next idle, open or destruction outside such calls).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/edited_effect.h"
#include "core/parameters.h"
#include "host/editor_base.h"
#include "toolkit/control.h"
#include "toolkit/frame.h"

namespace qm {

class Bitmap;
class FilmStripKnob;
class FrameSwitch;
class LedMeter;
class PluginBase;
class SplashArea;
class TopDownSlider;
class ValueDisplay;

namespace layout {
struct ControlRow;
}

class MaximizerEditor : public EditorBase, public ControlListener, public FrameOwner {
  public:
    /// The editor of `effect`, which outlives it. Registers with the VST 2 effect
    /// `registerWith` when there is one (null for other formats), sizes the editor rectangle
    /// from the background bitmap. Thread: user interface (the effect's construction).
    MaximizerEditor(EditedEffect& effect, PluginBase* registerWith);
    /// Destroys a frame still open (without calling the effect, which is going away).
    /// Thread: user interface.
    ~MaximizerEditor() override;

    // Host side (dispatcher). Thread: user interface.
    /// Builds the frame and its controls and switches metering on. True when a window exists.
    bool open(void* parent) override;
    /// Switches metering off and destroys the frame; when closed, only switches metering off.
    void close() override;
    /// Moves changes from other threads into the controls, applies the meter time-out and
    /// lets the frame redraw what changed.
    void idle() override;
    /// -1 while closed; 1 when a control took the key, else 0.
    int32_t keyDown(const HostKey& key) override;

    /// The effect's setParameter hands every change here after applying it; the value is read
    /// back from the effect. Thread: any (see the contract).
    void setParameter(int32_t index, float value) override;

    // Controls and frame. Thread: user interface.
    void controlChanged(DrawContext* context, Control* control) override;
    void mouseMoved() override;
    /// The idle step of drag loops: at most once per 100 ms it runs idle, dispatches one
    /// paint message and calls the host's idle; an early call sleeps 4 ms.
    void dragIdle() override;
    void beginEdit(int32_t tag) override;
    void endEdit(int32_t tag) override;

    /// Meter position of a meter slot's linear value: 20 log10(v) in double, 0 at -30 dB or
    /// below and for NaN, (d + 30) / 30 above, inverted (1 - m) for the two gain slots.
    static float meterLevel(int32_t slot, float value);

    // Read-only views for tests and the picture tool. Thread: user interface. The control
    // pointers are null while closed.
    Frame* frame() const { return frame_.load(std::memory_order_relaxed); }
    FilmStripKnob* outputKnob() const { return outputKnob_; }
    FilmStripKnob* releaseKnob() const { return releaseKnob_; }
    TopDownSlider* thresholdSlider() const { return thresholdSlider_; }
    FrameSwitch* arcSwitch() const { return arcSwitch_; }
    ValueDisplay* thresholdDisplay() const { return thresholdDisplay_; }
    ValueDisplay* outputDisplay() const { return outputDisplay_; }
    ValueDisplay* releaseDisplay() const { return releaseDisplay_; }
    /// Element i shows meter slot i + 5.
    LedMeter* meter(int32_t i) const { return meters_[i]; }
    SplashArea* aboutSplash() const { return aboutSplash_; }
    /// Tick of the last meter update: the base of the meter time-out. Thread: any.
    uint32_t lastMeterTicks() const { return lastMeterTicks_.load(std::memory_order_relaxed); }
    /// Frames closed during a host call and not yet destroyed.
    int32_t retiredFrames() const { return int32_t(retired_.size()); }

  private:
    class HostCall;  // marks a call out of the editor, or a drag idle step, that may re-enter

    static constexpr int32_t kBitmapCount = 10;

    bool build(void* parent);
    /// Creates the control of one layout row, gives it its first value and stores it in its
    /// field; the caller adds it to the frame.
    Control* makeControl(const layout::ControlRow& row);
    /// The ten bitmap fields by resource id from 128 up: the order of loading and dropping.
    std::array<Bitmap**, kBitmapCount> bitmapFields();
    Bitmap* bitmap(int32_t resourceId);
    void teardown(Frame* frame);
    /// Nulls every control pointer: they die with the frame that owns them.
    void forgetControls();
    void dropBitmaps();
    void releaseRetiredFrames();
    bool onEditorThread() const;
    /// The user-interface thread's path of setParameter: controls and displays at once.
    void showParameter(int32_t index);
    void showMeter(int32_t i);
    void applyReleaseDisplayRule();
    void applyPendingChanges();

    EditedEffect& edited_;  // the effect's values, edits and meters

    // Controls: owned by the frame, meaningful only while it exists.
    FilmStripKnob* outputKnob_ = nullptr;
    FilmStripKnob* releaseKnob_ = nullptr;
    TopDownSlider* thresholdSlider_ = nullptr;
    LedMeter* meters_[param::kNumMeters] = {};
    SplashArea* aboutSplash_ = nullptr;
    FrameSwitch* arcSwitch_ = nullptr;
    ValueDisplay* thresholdDisplay_ = nullptr;
    ValueDisplay* outputDisplay_ = nullptr;
    ValueDisplay* releaseDisplay_ = nullptr;

    // The editor's own bitmap references: held only during open.
    Bitmap* backgroundBitmap_ = nullptr;
    Bitmap* knobStripBitmap_ = nullptr;
    Bitmap* sliderHandleBitmap_ = nullptr;
    Bitmap* inputMeterLitBitmap_ = nullptr;
    Bitmap* inputMeterUnlitBitmap_ = nullptr;
    Bitmap* outputMeterLitBitmap_ = nullptr;
    Bitmap* meterUnlitBitmap_ = nullptr;
    Bitmap* gainMeterLitBitmap_ = nullptr;
    Bitmap* aboutBitmap_ = nullptr;
    Bitmap* switchStripBitmap_ = nullptr;

    // Shared with other threads: each one atomic word.
    std::atomic<Frame*> frame_{nullptr};                       // others only test it against null
    std::atomic<std::thread::id> editorThread_{};              // the thread that opened the frame
    std::atomic<uint32_t> lastMeterTicks_{0};                  // ms
    std::atomic<float> meterMailbox_[param::kNumMeters] = {};  // linear slot values
    std::atomic<uint32_t> pendingMeters_{0};  // bit i: meterMailbox_[i] not yet shown
    std::atomic<uint32_t> pendingParams_{0};  // bit i: parameter i changed on another thread

    // User-interface thread only.
    uint32_t nextDragIdleTicks_ = 0;  // no drag idle step before this tick
    bool inDragStep_ = false;         // set while the drag idle step calls the host
    int32_t hostCallDepth_ = 0;       // host calls and drag idle steps now running
    std::vector<Frame*> retired_;     // closed during a host call; destroyed once it returned
};

// setParameter reads these on the audio thread, which must not wait for a lock.
static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);
static_assert(std::atomic<std::thread::id>::is_always_lock_free);
static_assert(std::atomic<Frame*>::is_always_lock_free);

}  // namespace qm
