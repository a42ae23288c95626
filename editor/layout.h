// The editor's fixed layout: positions, fixed rectangles, control settings and timings, in
// pixels of the 180 x 200 editor window (origin top-left). Rectangles that the bitmaps size are
// built from these origins by the editor at open, from the bitmaps it loaded. The one source of
// the positions: the program that draws the bitmaps (tools/draw) fits its artwork to them.
// Plain constants on the toolkit's geometry; includes nothing else.
#pragma once

#include <cstdint>

#include "toolkit/geometry.h"

namespace qm::layout {

// Knobs: output ceiling and release time, one film strip of 54 shown frames.
constexpr int32_t kKnobFrameCount = 54;
constexpr Point kOutputKnobOrigin{37, 144};
constexpr int32_t kReleaseKnobShift = 86;  // release knob = output knob moved right

// Threshold slider: the background shows through from the control's own top-left; the handle's
// top travels from kSliderMinPos down to kSliderTrackBottom - handle height.
constexpr Rect kSliderRect{82, 33, 97, 165};
constexpr Point kSliderBackOffset{82, 33};
constexpr int32_t kSliderMinPos = 33;
constexpr int32_t kSliderTrackBottom = 164;

// ARC switch: three stacked frames (on, pressed, off).
constexpr Point kSwitchOrigin{139, 178};
constexpr int32_t kSwitchFrameCount = 3;

// Value displays: the background under their own rectangle, text centred in the toolkit's one
// font (sans, 10 pixels). Nothing else is drawn (no frame, no style), so the back colour shows
// only where the background bitmap is missing.
constexpr Rect kReleaseDisplayRect{117, 168, 157, 178};
constexpr Rect kOutputDisplayRect{29, 168, 69, 178};
constexpr Rect kThresholdDisplayRect{70, 164, 110, 174};  // top row over the slider's bottom
constexpr Color kReleaseTextColor = kWhite;
constexpr Color kOutputTextColor = kWhite;
constexpr Color kThresholdTextColor = kBlack;
constexpr Color kDisplayBackColor = kMagenta;
/// The release display's value in ARC mode; no normalized release time is -1, so every change
/// of mode changes the display's value and redraws it.
constexpr float kArcDisplayValue = -1.0f;

// Meters: one LED per row of the lit image. Element i shows meter slot i + 5.
constexpr Point kInputMeterOrigin{73, 41};
constexpr int32_t kInputMeterShift = 25;  // right meter = left meter moved right
constexpr Point kOutputMeterOrigin{33, 23};
constexpr int32_t kOutputMeterShift = 104;
constexpr Point kGainMeterOrigin{53, 33};
constexpr int32_t kGainMeterShift = 64;
constexpr float kMeterDecayStep = 0.05f;

// About splash: a hot strip that shows the about image over the editor.
constexpr Rect kAboutSplashRect{44, 182, 137, 191};
constexpr Point kAboutImageOrigin{21, 12};
constexpr Point kAboutImageSourceOffset{0, 0};

// Timings, in milliseconds of the platform's tick counter.
constexpr uint32_t kMeterTimeoutMs = 150;      // meters drop to 0 without a block for longer
constexpr uint32_t kDragIdleIntervalMs = 100;  // next drag idle step at the earliest
constexpr uint32_t kDragIdleSleepMs = 4;       // slept by an early drag idle call
constexpr uint32_t kDragIdleEarlyMs = 50;      // an early call still runs when this close

/// What a row of the editor's layout makes.
enum class Kind : uint8_t { kKnob, kSlider, kSwitch, kDisplay, kMeter, kInvertedMeter, kSplash };

/// One control of the editor. The editor's rows are in the order of creation and of adding to
/// the frame, which is also the drawing order: later controls are drawn over earlier ones.
struct ControlRow {
    Kind kind;
    int32_t index;  // the parameter or meter slot it shows, and its tag where it has one
    Point at;       // top-left corner of what a bitmap sizes: the control, or the splash's image
    Rect fixed;     // the rectangle of a control of fixed size (slider, displays, splash)
    int32_t image;  // resource id of its bitmap: strip, handle, lit image, about image; or 0
    int32_t unlit;  // resource id of a meter's unlit image; or 0
    Color text;     // a display's text colour
};

}  // namespace qm::layout
