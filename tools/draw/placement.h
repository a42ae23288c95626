// Where the editor puts each control over the background, in pixels of the 180 x 200 window
// (left, top, right, bottom; right and bottom exclusive): the editor's own layout with the sizes
// of the images drawn here. The artwork is drawn to fit these, and the resource tests check
// the fit. Plain constants.
#pragma once

#include <cstdint>

#include "editor/layout.h"
#include "toolkit/geometry.h"

namespace qm::draw {

// Image sizes.
constexpr int32_t kEditorWidth = 180;
constexpr int32_t kEditorHeight = 200;
constexpr int32_t kKnobSize = 22;
constexpr int32_t kKnobFrames = layout::kKnobFrameCount;
constexpr int32_t kKnobStripHeight = 1210;
constexpr int32_t kHandleWidth = 15;
constexpr int32_t kHandleHeight = 13;
constexpr int32_t kSwitchSize = 16;
constexpr int32_t kSwitchFrames = layout::kSwitchFrameCount;
constexpr int32_t kInputMeterWidth = 9;
constexpr int32_t kInputMeterHeight = 120;
constexpr int32_t kMeterWidth = 11;  // output and gain-reduction meters
constexpr int32_t kMeterHeight = 90;
constexpr int32_t kAboutWidth = 138;
constexpr int32_t kAboutHeight = 182;

constexpr Rect at(Point corner, int32_t width, int32_t height) {
    return Rect::atSize(corner.x, corner.y, width, height);
}

constexpr Rect kOutputKnob =
    at(layout::kOutputKnobOrigin, kKnobSize, kKnobStripHeight / kKnobFrames);
constexpr Rect kReleaseKnob = kOutputKnob.offset(layout::kReleaseKnobShift, 0);
constexpr Rect kSlider = layout::kSliderRect;
constexpr int32_t kSliderHandleTopMin = layout::kSliderMinPos;
constexpr int32_t kSliderHandleTopMax = layout::kSliderTrackBottom - kHandleHeight;
constexpr Rect kArcSwitch = at(layout::kSwitchOrigin, kSwitchSize, kSwitchSize);
constexpr Rect kReleaseDisplay = layout::kReleaseDisplayRect;      // white text
constexpr Rect kOutputDisplay = layout::kOutputDisplayRect;        // white text
constexpr Rect kThresholdDisplay = layout::kThresholdDisplayRect;  // black text
constexpr Rect kInputMeterLeft = at(layout::kInputMeterOrigin, kInputMeterWidth, kInputMeterHeight);
constexpr Rect kInputMeterRight = kInputMeterLeft.offset(layout::kInputMeterShift, 0);
constexpr Rect kOutputMeterLeft = at(layout::kOutputMeterOrigin, kMeterWidth, kMeterHeight);
constexpr Rect kOutputMeterRight = kOutputMeterLeft.offset(layout::kOutputMeterShift, 0);
constexpr Rect kGainMeterLeft = at(layout::kGainMeterOrigin, kMeterWidth, kMeterHeight);
constexpr Rect kGainMeterRight = kGainMeterLeft.offset(layout::kGainMeterShift, 0);
constexpr Rect kAboutHotArea = layout::kAboutSplashRect;
constexpr Rect kAboutImage = at(layout::kAboutImageOrigin, kAboutWidth, kAboutHeight);

}  // namespace qm::draw
