// MaximizerEditor: lifecycle (open, close, idle, drag idle step) and the parameter flow between
// the controls and the effect.
//
// Sections: helpers; construction; open and close; idle and the drag idle step; keys and mouse;
// effect to editor (setParameter and what the idle moves in); editor to effect (controlChanged).
#include "editor/maximizer_editor.h"

#include <cmath>
#include <new>

#include "controls/film_strip_knob.h"
#include "controls/frame_switch.h"
#include "controls/led_meter.h"
#include "controls/top_down_slider.h"
#include "dsp/exact_math.h"
#include "editor/display_converters.h"
#include "editor/layout.h"
#include "host/plugin_base.h"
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

MaximizerEditor::MaximizerEditor(PluginBase* effect) : EditorBase(effect) {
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
    effect->setParameter(param::kMetering, 1.0f);
    return true;
}

bool MaximizerEditor::build(void* parent) {
    Frame* frame = nullptr;
    try {
        // Loading order 128 ... 137.
        backgroundBitmap_ = Bitmap::load(resources::kBackgroundBitmap);
        sliderHandleBitmap_ = Bitmap::load(resources::kSliderHandleBitmap);
        knobStripBitmap_ = Bitmap::load(resources::kKnobStripBitmap);
        inputMeterLitBitmap_ = Bitmap::load(resources::kInputMeterLitBitmap);
        inputMeterUnlitBitmap_ = Bitmap::load(resources::kInputMeterUnlitBitmap);
        outputMeterLitBitmap_ = Bitmap::load(resources::kOutputMeterLitBitmap);
        meterUnlitBitmap_ = Bitmap::load(resources::kMeterUnlitBitmap);
        gainMeterLitBitmap_ = Bitmap::load(resources::kGainMeterLitBitmap);
        aboutBitmap_ = Bitmap::load(resources::kAboutBitmap);
        switchStripBitmap_ = Bitmap::load(resources::kSwitchStripBitmap);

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

        auto P = [this](int32_t index) { return effect->getParameter(index); };

        // 1, 2: the knobs, sized by one frame of the strip.
        const int32_t knobFrameHeight = heightOf(knobStripBitmap_) / layout::kKnobFrameCount;
        const Rect outputKnobRect =
            Rect::atSize(layout::kOutputKnobOrigin.x, layout::kOutputKnobOrigin.y,
                         widthOf(knobStripBitmap_), knobFrameHeight);
        outputKnob_ = new FilmStripKnob(outputKnobRect, this, param::kMaxOutput,
                                        layout::kKnobFrameCount, knobFrameHeight, knobStripBitmap_);
        outputKnob_->setValue(P(param::kMaxOutput));
        frame->addView(outputKnob_);

        releaseKnob_ = new FilmStripKnob(outputKnobRect.offset(layout::kReleaseKnobShift, 0), this,
                                         param::kReleaseTime, layout::kKnobFrameCount,
                                         knobFrameHeight, knobStripBitmap_);
        releaseKnob_->setValue(P(param::kReleaseTime));
        frame->addView(releaseKnob_);

        // 3: the threshold slider over the background.
        thresholdSlider_ =
            new TopDownSlider(layout::kSliderRect, this, param::kThreshold, layout::kSliderMinPos,
                              layout::kSliderTrackBottom - heightOf(sliderHandleBitmap_),
                              sliderHandleBitmap_, backgroundBitmap_, layout::kSliderBackOffset);
        thresholdSlider_->setValue(P(param::kThreshold));
        frame->addView(thresholdSlider_);

        // 4: the ARC switch, one of three frames.
        arcSwitch_ =
            new FrameSwitch(Rect::atSize(layout::kSwitchOrigin.x, layout::kSwitchOrigin.y,
                                         widthOf(switchStripBitmap_),
                                         heightOf(switchStripBitmap_) / layout::kSwitchFrameCount),
                            this, param::kArc, switchStripBitmap_);
        arcSwitch_->setValue(P(param::kArc));
        frame->addView(arcSwitch_);

        // 5 to 7: the displays, each over the background under its own rectangle.
        auto makeDisplay = [this](const Rect& size, Color textColor, ValueConverter converter) {
            auto* display = new ValueDisplay(size, backgroundBitmap_, layout::kDisplayStyle);
            display->setBackOffset(Point{size.left, size.top});
            display->setFont(kNormalFontSmall);
            display->setFontColor(textColor);
            display->setFrameColor(layout::kDisplayFrameColor);
            display->setBackColor(layout::kDisplayBackColor);
            display->setConverter(converter);
            return display;
        };
        releaseDisplay_ =
            makeDisplay(layout::kReleaseDisplayRect, layout::kReleaseTextColor, nullptr);
        applyReleaseDisplayRule();
        frame->addView(releaseDisplay_);

        outputDisplay_ =
            makeDisplay(layout::kOutputDisplayRect, layout::kOutputTextColor, &formatDecibels);
        outputDisplay_->setValue(P(param::kMaxOutput));
        frame->addView(outputDisplay_);

        thresholdDisplay_ = makeDisplay(layout::kThresholdDisplayRect, layout::kThresholdTextColor,
                                        &formatDecibels);
        thresholdDisplay_->setValue(P(param::kThreshold));
        frame->addView(thresholdDisplay_);

        // 8 to 13: the meters, one LED per row of the lit image. Each starts at the level of
        // what its slot holds now; the first block or the time-out replaces it.
        struct MeterRow {
            Point origin;
            int32_t shift;  // for the right meter of the pair
            Bitmap* lit;
            bool inverted;
        };
        const MeterRow rows[3] = {
            {layout::kInputMeterOrigin, layout::kInputMeterShift, inputMeterLitBitmap_, false},
            {layout::kOutputMeterOrigin, layout::kOutputMeterShift, outputMeterLitBitmap_, false},
            {layout::kGainMeterOrigin, layout::kGainMeterShift, gainMeterLitBitmap_, true},
        };
        Bitmap* const unlit[3] = {inputMeterUnlitBitmap_, meterUnlitBitmap_, meterUnlitBitmap_};
        for (int32_t i = 0; i < param::kNumMeters; ++i) {
            const MeterRow& row = rows[i / 2];
            const Rect left =
                Rect::atSize(row.origin.x, row.origin.y, widthOf(row.lit), heightOf(row.lit));
            const Rect size = (i % 2 == 0) ? left : left.offset(row.shift, 0);
            LedMeter* meter =
                row.inverted ? new InvertedLedMeter(size, row.lit, unlit[i / 2], heightOf(row.lit))
                             : new LedMeter(size, row.lit, unlit[i / 2], heightOf(row.lit));
            meter->setValue(meterLevel(param::kFirstMeter + i, P(param::kFirstMeter + i)));
            meter->setDecayStep(layout::kMeterDecayStep);
            meters_[i] = meter;
            frame->addView(meter);
        }

        // 14: the about splash.
        aboutSplash_ =
            new SplashArea(layout::kAboutSplashRect, this, param::kAboutSplash, aboutBitmap_,
                           Rect::atSize(layout::kAboutImageOrigin.x, layout::kAboutImageOrigin.y,
                                        widthOf(aboutBitmap_), heightOf(aboutBitmap_)),
                           layout::kAboutImageSourceOffset);
        frame->addView(aboutSplash_);

        dropBitmaps();
        frame->redraw();  // the window's first paint shows the whole editor
        return true;
    } catch (...) {
        // Out of memory somewhere above: nothing of this open survives, nothing escapes.
        teardown(frame);
        return false;
    }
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

void MaximizerEditor::dropBitmaps() {
    for (Bitmap** field :
         {&backgroundBitmap_, &sliderHandleBitmap_, &knobStripBitmap_, &inputMeterLitBitmap_,
          &inputMeterUnlitBitmap_, &outputMeterLitBitmap_, &meterUnlitBitmap_, &gainMeterLitBitmap_,
          &aboutBitmap_, &switchStripBitmap_}) {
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
    effect->setParameter(param::kMetering, 0.0f);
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
        EditorBase::idle();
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
    effect->hostIdle();
    inDragStep_ = false;
}

void MaximizerEditor::beginEdit(int32_t tag) {
    HostCall call(*this);
    effect->beginEdit(tag);
}

void MaximizerEditor::endEdit(int32_t tag) {
    HostCall call(*this);
    effect->endEdit(tag);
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
        meterMailbox_[i].store(effect->getParameter(index), kRelaxed);
        pendingMeters_.fetch_or(1u << i, std::memory_order_release);
        lastMeterTicks_.store(platform::tickCount(), kRelaxed);
    } else {
        lastMeterTicks_.store(platform::tickCount(), kRelaxed);
    }
}

void MaximizerEditor::showParameter(int32_t index) {
    const float p = effect->getParameter(index);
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
    if (effect->getParameter(param::kArc) == 0.0f) {
        releaseDisplay_->setConverter(&formatMilliseconds);
        releaseDisplay_->setValue(effect->getParameter(param::kReleaseTime));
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
        control->setValue(effect->getParameter(param::kReleaseTime));
        control->update(context);
        return;
    }
    {
        HostCall call(*this);
        effect->automateParameter(tag, control->value());
    }
    control->update(context);
}

}  // namespace qm
