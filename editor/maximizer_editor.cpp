// MaximizerEditor: lifecycle (open, close, idle, drag idle step) and the parameter flow between
// the controls and the effect.
//
// Sections: helpers and the layout's rows; construction; open and close; idle and the drag idle
// step; keys and mouse; effect to editor (setParameter and what the idle moves in); editor to
// effect (controlChanged).
#include "editor/maximizer_editor.h"

#include <array>
#include <cmath>
#include <new>

#include "controls/film_strip_knob.h"
#include "controls/frame_switch.h"
#include "controls/led_meter.h"
#include "controls/top_down_slider.h"
#include "dsp/exact_math.h"
#include "editor/display_converters.h"
#include "editor/layout.h"
#include "platform/platform.h"
#include "resources/bitmap_ids.h"
#include "toolkit/bitmap.h"
#include "toolkit/splash_area.h"
#include "toolkit/value_display.h"

namespace qm {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// --- helpers -------------------------------------------------------------------------------

/// The ERect holds signed 16-bit edges; a bitmap larger than that cannot be an editor.
int16_t toEdge(int32_t pixels) {
    if (pixels < 0)
        return 0;
    return pixels > 32767 ? int16_t(32767) : int16_t(pixels);
}

int32_t widthOf(const Bitmap* bitmap) {
    return bitmap ? bitmap->width() : 0;
}
int32_t heightOf(const Bitmap* bitmap) {
    return bitmap ? bitmap->height() : 0;
}

bool isMeterSlot(int32_t index) {
    return index >= param::kFirstMeter && index < param::kFirstMeter + param::kNumMeters;
}

static_assert(resources::kLastBitmap - resources::kFirstBitmap + 1 == 10);

// Rows of the three shapes: sized by a bitmap from a corner, of fixed size, a display.
using layout::Kind;
constexpr layout::ControlRow sized(Kind kind, int32_t index, Point at, int32_t image,
                                   int32_t unlit = 0) {
    return {kind, index, at, Rect{}, image, unlit, Color{}};
}
constexpr layout::ControlRow fixed(Kind kind, int32_t index, Rect rect, int32_t image,
                                   Point at = {}) {
    return {kind, index, at, rect, image, 0, Color{}};
}
constexpr layout::ControlRow display(int32_t index, Rect rect, Color text) {
    return {Kind::kDisplay, index, Point{}, rect, 0, 0, text};
}
/// The right control of a pair: the left one's corner moved right.
constexpr Point movedRight(Point left, int32_t shift) {
    return Point{left.x + shift, left.y};
}

// The editor's fourteen controls.
namespace id = resources;
constexpr layout::ControlRow kControlRows[] = {
    sized(Kind::kKnob, param::kMaxOutput, layout::kOutputKnobOrigin, id::kKnobStripBitmap),
    sized(Kind::kKnob, param::kReleaseTime,
          movedRight(layout::kOutputKnobOrigin, layout::kReleaseKnobShift), id::kKnobStripBitmap),
    fixed(Kind::kSlider, param::kThreshold, layout::kSliderRect, id::kSliderHandleBitmap),
    sized(Kind::kSwitch, param::kArc, layout::kSwitchOrigin, id::kSwitchStripBitmap),
    display(param::kReleaseTime, layout::kReleaseDisplayRect, layout::kReleaseTextColor),
    display(param::kMaxOutput, layout::kOutputDisplayRect, layout::kOutputTextColor),
    display(param::kThreshold, layout::kThresholdDisplayRect, layout::kThresholdTextColor),
    sized(Kind::kMeter, param::kInputPeakLeft, layout::kInputMeterOrigin, id::kInputMeterLitBitmap,
          id::kInputMeterUnlitBitmap),
    sized(Kind::kMeter, param::kInputPeakRight,
          movedRight(layout::kInputMeterOrigin, layout::kInputMeterShift), id::kInputMeterLitBitmap,
          id::kInputMeterUnlitBitmap),
    sized(Kind::kMeter, param::kOutputPeakLeft, layout::kOutputMeterOrigin,
          id::kOutputMeterLitBitmap, id::kMeterUnlitBitmap),
    sized(Kind::kMeter, param::kOutputPeakRight,
          movedRight(layout::kOutputMeterOrigin, layout::kOutputMeterShift),
          id::kOutputMeterLitBitmap, id::kMeterUnlitBitmap),
    sized(Kind::kInvertedMeter, param::kGainLeft, layout::kGainMeterOrigin, id::kGainMeterLitBitmap,
          id::kMeterUnlitBitmap),
    sized(Kind::kInvertedMeter, param::kGainRight,
          movedRight(layout::kGainMeterOrigin, layout::kGainMeterShift), id::kGainMeterLitBitmap,
          id::kMeterUnlitBitmap),
    // The corner is the about image's, shown over the editor while the splash is active.
    fixed(Kind::kSplash, param::kAboutSplash, layout::kAboutSplashRect, id::kAboutBitmap,
          layout::kAboutImageOrigin),
};

}  // namespace

/// Counts a call out of the editor into code that may re-enter it (the host, or a paint
/// dispatched by the platform): a frame closed meanwhile must outlive the call.
class MaximizerEditor::HostCall {
  public:
    explicit HostCall(MaximizerEditor& editor) : editor_(editor) { ++editor_.hostCallDepth_; }
    ~HostCall() { --editor_.hostCallDepth_; }
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;

  private:
    MaximizerEditor& editor_;
};

// --- construction ---------------------------------------------------------------------------

MaximizerEditor::MaximizerEditor(EditedEffect& effect, PluginBase* registerWith)
    : EditorBase(registerWith), edited_(effect) {
    nextDragIdleTicks_ = platform::tickCount();
    platform::editorServicesInit();
    retired_.reserve(4);
    Bitmap* background = Bitmap::load(resources::kBackgroundBitmap);
    rect.top = 0;
    rect.left = 0;
    rect.bottom = toEdge(heightOf(background));
    rect.right = toEdge(widthOf(background));
    if (background != nullptr)
        background->forget();
}

MaximizerEditor::~MaximizerEditor() {
    // A host that destroys the effect with the window still open would otherwise leave a live
    // window whose owner is gone. The effect is half destroyed here: do not call it.
    delete frame_.exchange(nullptr);
    hostCallDepth_ = 0;
    releaseRetiredFrames();
    platform::editorServicesShutdown();
}

// --- open and close -------------------------------------------------------------------------

bool MaximizerEditor::open(void* parent) {
    if (frame_.load(kRelaxed) != nullptr)
        close();  // the host sent no effEditClose: start from a closed editor
    releaseRetiredFrames();

    lastMeterTicks_.store(platform::tickCount(), kRelaxed);
    EditorBase::open(parent);
    editorThread_.store(std::this_thread::get_id(), kRelaxed);
    pendingParams_.store(0, kRelaxed);
    pendingMeters_.store(0, kRelaxed);

    if (!build(parent)) {
        EditorBase::close();
        return false;
    }
    edited_.setMetering(true);
    return true;
}

bool MaximizerEditor::build(void* parent) {
    Frame* frame = nullptr;
    try {
        int32_t resourceId = resources::kFirstBitmap;
        for (Bitmap** field : bitmapFields())
            *field = Bitmap::load(resourceId++);

        frame = new Frame(Rect{0, 0, widthOf(backgroundBitmap_), heightOf(backgroundBitmap_)},
                          parent, this);
        if (frame->window() == nullptr) {
            teardown(frame);
            return false;
        }
        frame->setBackground(backgroundBitmap_);
        // Other threads see an open editor from here on; they only ever store into atomics,
        // so the controls may still be missing.
        frame_.store(frame, std::memory_order_release);

        for (const layout::ControlRow& row : kControlRows)
            frame->addView(makeControl(row));

        dropBitmaps();
        frame->redraw();  // the window's first paint shows the whole editor
        return true;
    } catch (...) {
        // Out of memory somewhere above: nothing of this open survives, nothing escapes.
        teardown(frame);
        return false;
    }
}

Control* MaximizerEditor::makeControl(const layout::ControlRow& row) {
    Bitmap* const image = row.image != 0 ? bitmap(row.image) : nullptr;
    // The effect's value of the row's index, for the controls that start at one.
    auto startValue = [this, &row] { return edited_.parameter(row.index); };
    switch (row.kind) {
        case layout::Kind::kKnob: {
            // Sized by one frame of the strip.
            const int32_t frameHeight = heightOf(image) / layout::kKnobFrameCount;
            auto* knob =
                new FilmStripKnob(Rect::atSize(row.at.x, row.at.y, widthOf(image), frameHeight),
                                  this, row.index, layout::kKnobFrameCount, frameHeight, image);
            knob->setValue(startValue());
            (row.index == param::kMaxOutput ? outputKnob_ : releaseKnob_) = knob;
            return knob;
        }
        case layout::Kind::kSlider:
            thresholdSlider_ =
                new TopDownSlider(row.fixed, this, row.index, layout::kSliderMinPos,
                                  layout::kSliderTrackBottom - heightOf(image), image,
                                  backgroundBitmap_, layout::kSliderBackOffset);
            thresholdSlider_->setValue(startValue());
            return thresholdSlider_;
        case layout::Kind::kSwitch:
            arcSwitch_ = new FrameSwitch(Rect::atSize(row.at.x, row.at.y, widthOf(image),
                                                      heightOf(image) / layout::kSwitchFrameCount),
                                         this, row.index, image);
            arcSwitch_->setValue(startValue());
            return arcSwitch_;
        case layout::Kind::kDisplay: {
            auto* display = new ValueDisplay(row.fixed, backgroundBitmap_);
            display->setBackOffset(Point{row.fixed.left, row.fixed.top});
            display->setTextColor(row.text);
            display->setBackColor(layout::kDisplayBackColor);
            if (row.index == param::kReleaseTime) {
                releaseDisplay_ = display;
                applyReleaseDisplayRule();  // converter and value follow ARC
            } else {
                display->setConverter(&formatDecibels);
                display->setValue(startValue());
                (row.index == param::kThreshold ? thresholdDisplay_ : outputDisplay_) = display;
            }
            return display;
        }
        case layout::Kind::kMeter:
        case layout::Kind::kInvertedMeter: {
            // One LED per row of the lit image. A meter starts at the level of what its slot
            // holds now; the first block or the time-out replaces it.
            const Rect size = Rect::atSize(row.at.x, row.at.y, widthOf(image), heightOf(image));
            Bitmap* const unlit = bitmap(row.unlit);
            LedMeter* meter = row.kind == layout::Kind::kInvertedMeter
                                  ? new InvertedLedMeter(size, image, unlit, heightOf(image))
                                  : new LedMeter(size, image, unlit, heightOf(image));
            meter->setValue(meterLevel(row.index, startValue()));
            meter->setDecayStep(layout::kMeterDecayStep);
            meters_[row.index - param::kFirstMeter] = meter;
            return meter;
        }
        case layout::Kind::kSplash:
            aboutSplash_ =
                new SplashArea(row.fixed, this, row.index, image,
                               Rect::atSize(row.at.x, row.at.y, widthOf(image), heightOf(image)),
                               layout::kAboutImageSourceOffset);
            return aboutSplash_;
    }
    return nullptr;
}

void MaximizerEditor::teardown(Frame* frame) {
    frame_.store(nullptr, kRelaxed);
    forgetControls();
    delete frame;
    dropBitmaps();
}

void MaximizerEditor::forgetControls() {
    for (LedMeter*& meter : meters_)
        meter = nullptr;
    outputKnob_ = releaseKnob_ = nullptr;
    thresholdSlider_ = nullptr;
    arcSwitch_ = nullptr;
    thresholdDisplay_ = outputDisplay_ = releaseDisplay_ = nullptr;
    aboutSplash_ = nullptr;
}

std::array<Bitmap**, MaximizerEditor::kBitmapCount> MaximizerEditor::bitmapFields() {
    return {&backgroundBitmap_,    &sliderHandleBitmap_,    &knobStripBitmap_,
            &inputMeterLitBitmap_, &inputMeterUnlitBitmap_, &outputMeterLitBitmap_,
            &meterUnlitBitmap_,    &gainMeterLitBitmap_,    &aboutBitmap_,
            &switchStripBitmap_};
}

Bitmap* MaximizerEditor::bitmap(int32_t resourceId) {
    return *bitmapFields()[size_t(resourceId - resources::kFirstBitmap)];
}

void MaximizerEditor::dropBitmaps() {
    for (Bitmap** field : bitmapFields()) {
        if (*field != nullptr)
            (*field)->forget();
        *field = nullptr;
    }
}

void MaximizerEditor::close() {
    // Others stop at the null frame before anything is destroyed; they never touched the
    // controls anyway, only the editor's atomics.
    Frame* frame = frame_.exchange(nullptr, std::memory_order_acq_rel);
    forgetControls();
    edited_.setMetering(false);
    if (frame != nullptr) {
        if (hostCallDepth_ > 0) {
            // A control of this frame called the host, and the host closed us from inside
            // that call: the control is still running and returns into its frame.
            try {
                retired_.push_back(frame);
            } catch (...) {
                // No room to remember it: leaking the frame beats destroying it under the
                // running control.
            }
        } else {
            delete frame;
        }
    }
    EditorBase::close();
}

void MaximizerEditor::releaseRetiredFrames() {
    // Inside a host call or a drag idle step some control's press may still be running in a
    // retired frame.
    if (hostCallDepth_ > 0)
        return;
    for (Frame* frame : retired_)
        delete frame;
    retired_.clear();
}

// --- idle and the drag idle step --------------------------------------------------------------

void MaximizerEditor::idle() {
    Frame* frame = frame_.load(kRelaxed);
    if (frame == nullptr) {
        releaseRetiredFrames();
        return;
    }
    applyPendingChanges();

    // Read the stamp before the clock: a block stamping in between must not look as if it
    // came from the future, which unsigned arithmetic would take for a stamp 49 days old.
    const uint32_t last = lastMeterTicks_.load(kRelaxed);
    const uint32_t now = platform::tickCount();
    if (uint32_t(now - last) > layout::kMeterTimeoutMs) {
        lastMeterTicks_.store(now, kRelaxed);
        for (LedMeter* meter : meters_) {
            if (meter != nullptr)
                meter->setValue(0.0f);
        }
    }

    if (!inDragStep_) {
        EditorBase::idle();  // clears the update-pending mark; its update() does nothing here
        frame->idle();
    }
    releaseRetiredFrames();
}

void MaximizerEditor::dragIdle() {
    if (frame_.load(kRelaxed) == nullptr)
        return;
    // Called from inside a control's press, which may belong to a frame retired meanwhile
    // (closed and reopened during a host call): nothing here may destroy it.
    HostCall insidePress(*this);
    uint32_t now = platform::tickCount();
    // How far the permitted tick lies ahead. It is at most the interval after a step; anything
    // larger is a tick already past, seen across a wrap of the counter (unsigned comparison
    // would stall the step until the counter came round again, 49 days later).
    const uint32_t ahead = nextDragIdleTicks_ - now;
    if (ahead != 0 && ahead <= layout::kDragIdleIntervalMs) {
        platform::sleepMs(layout::kDragIdleSleepMs);
        now += layout::kDragIdleSleepMs;
        if (int32_t(nextDragIdleTicks_ - now) > int32_t(layout::kDragIdleEarlyMs))
            return;
    }

    idle();
    Frame* frame = frame_.load(kRelaxed);
    if (frame == nullptr)
        return;  // closed from inside the frame's idle
    platform::dispatchOnePaint(frame->window());

    nextDragIdleTicks_ = now + layout::kDragIdleIntervalMs;
    inDragStep_ = true;
    edited_.hostIdle();
    inDragStep_ = false;
}

void MaximizerEditor::beginEdit(int32_t tag) {
    HostCall call(*this);
    edited_.beginEdit(tag);
}

void MaximizerEditor::endEdit(int32_t tag) {
    HostCall call(*this);
    edited_.endEdit(tag);
}

// --- keys and mouse ---------------------------------------------------------------------------

int32_t MaximizerEditor::keyDown(const HostKey& key) {
    Frame* frame = frame_.load(kRelaxed);
    if (frame == nullptr)
        return -1;
    KeyCode code;
    code.character = key.character;
    // A virtual key beyond the toolkit's byte would alias a real one when cut down.
    code.virtualKey = (key.virtualKey >= 0 && key.virtualKey <= 255) ? uint8_t(key.virtualKey) : 0;
    code.modifier = uint8_t(uint32_t(key.modifier) & 0xFFu);
    return frame->keyDown(code) ? 1 : 0;
}

void MaximizerEditor::mouseMoved() {
    if (Frame* frame = frame_.load(kRelaxed))
        platform::setArrowCursor(frame->window());
}

// --- effect to editor -------------------------------------------------------------------------

float MaximizerEditor::meterLevel(int32_t slot, float value) {
    // The limiter's own log10, so that meters light the same LEDs in every build.
    const double d = 20.0 * exactLog10(double(value));
    float m = 0.0f;
    if (d >= -30.0)  // false for NaN too
        m = float((d + 30.0) * double(0.033333335f));
    if (slot == param::kGainLeft || slot == param::kGainRight)
        m = 1.0f - m;
    return m;
}

bool MaximizerEditor::onEditorThread() const {
    return editorThread_.load(kRelaxed) == std::this_thread::get_id();
}

void MaximizerEditor::setParameter(int32_t index, float /*value*/) {
    if (index < 0 || frame_.load(std::memory_order_acquire) == nullptr)
        return;
    if (onEditorThread()) {
        showParameter(index);
        return;
    }
    // Another thread (the audio thread for the meter slots, a host's own thread for
    // automation): atomics only, shown by the next idle.
    if (index < param::kNumPublic) {
        pendingParams_.fetch_or(1u << index, std::memory_order_release);
    } else if (isMeterSlot(index)) {
        const int32_t i = index - param::kFirstMeter;
        meterMailbox_[i].store(edited_.parameter(index), kRelaxed);
        pendingMeters_.fetch_or(1u << i, std::memory_order_release);
        lastMeterTicks_.store(platform::tickCount(), kRelaxed);
    } else {
        lastMeterTicks_.store(platform::tickCount(), kRelaxed);
    }
}

void MaximizerEditor::showParameter(int32_t index) {
    const float p = edited_.parameter(index);
    switch (index) {
        case param::kThreshold:
            if (thresholdSlider_ != nullptr)
                thresholdSlider_->setValue(p);
            if (thresholdDisplay_ != nullptr)
                thresholdDisplay_->setValue(p);
            break;
        case param::kMaxOutput:
            if (outputKnob_ != nullptr)
                outputKnob_->setValue(p);
            if (outputDisplay_ != nullptr)
                outputDisplay_->setValue(p);
            break;
        case param::kReleaseTime:
            if (releaseKnob_ != nullptr)
                releaseKnob_->setValue(p);
            applyReleaseDisplayRule();
            break;
        case param::kArc:
            if (arcSwitch_ != nullptr)
                arcSwitch_->setValue(p);
            applyReleaseDisplayRule();
            break;
        default:
            if (isMeterSlot(index)) {
                const int32_t i = index - param::kFirstMeter;
                // Whatever the mailbox held is older than this value.
                pendingMeters_.fetch_and(~(1u << i), kRelaxed);
                if (meters_[i] != nullptr)
                    meters_[i]->setValue(meterLevel(index, p));
            }
            lastMeterTicks_.store(platform::tickCount(), kRelaxed);
            break;
    }
}

void MaximizerEditor::applyReleaseDisplayRule() {
    if (releaseDisplay_ == nullptr)
        return;
    if (edited_.parameter(param::kArc) == 0.0f) {
        releaseDisplay_->setConverter(&formatMilliseconds);
        releaseDisplay_->setValue(edited_.parameter(param::kReleaseTime));
    } else {
        releaseDisplay_->setConverter(&formatArcLabel);
        releaseDisplay_->setValue(layout::kArcDisplayValue);
    }
}

void MaximizerEditor::applyPendingChanges() {
    if (uint32_t params = pendingParams_.exchange(0, std::memory_order_acquire)) {
        for (int32_t index = 0; index < param::kNumPublic; ++index) {
            if (params & (1u << index))
                showParameter(index);
        }
    }
    if (uint32_t slots = pendingMeters_.exchange(0, std::memory_order_acquire)) {
        for (int32_t i = 0; i < param::kNumMeters; ++i) {
            if ((slots & (1u << i)) && meters_[i] != nullptr) {
                const float v = meterMailbox_[i].load(kRelaxed);
                meters_[i]->setValue(meterLevel(param::kFirstMeter + i, v));
            }
        }
    }
}

// --- editor to effect -------------------------------------------------------------------------

void MaximizerEditor::controlChanged(DrawContext* context, Control* control) {
    Frame* frame = frame_.load(kRelaxed);
    // A control of a frame closed during a host call may still report: it edits nothing.
    if (frame == nullptr || control == nullptr || control->frame() != frame)
        return;
    const int32_t tag = control->tag();
    if (tag == param::kReleaseTime && arcSwitch_ != nullptr && arcSwitch_->value() != 0.0f) {
        // ARC fixes the release: the knob stays at the effect's value however it is dragged.
        control->setValue(edited_.parameter(param::kReleaseTime));
        control->update(context);
        return;
    }
    {
        HostCall call(*this);
        edited_.performEdit(tag, control->value());
    }
    control->update(context);
}

}  // namespace qm
