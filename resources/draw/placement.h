// Where the editor puts each control over the background, in pixels of the 180 x 200 window
// (left, top, right, bottom; right and bottom exclusive). The artwork is drawn to fit these,
// and the resource tests check the fit. Plain constants.
#pragma once

#include <cstdint>

namespace qm::draw {

struct Box {
    int32_t left, top, right, bottom;
    constexpr int32_t width() const { return right - left; }
    constexpr int32_t height() const { return bottom - top; }
};

constexpr int32_t kEditorWidth = 180;
constexpr int32_t kEditorHeight = 200;

constexpr Box kOutputKnob{37, 144, 59, 166};
constexpr Box kReleaseKnob{123, 144, 145, 166};
constexpr Box kSlider{82, 33, 97, 165};
constexpr int32_t kSliderHandleTopMin = 33;
constexpr int32_t kSliderHandleTopMax = 151;
constexpr Box kArcSwitch{139, 178, 155, 194};
constexpr Box kReleaseDisplay{117, 168, 157, 178};   // white text
constexpr Box kOutputDisplay{29, 168, 69, 178};      // white text
constexpr Box kThresholdDisplay{70, 164, 110, 174};  // black text
constexpr Box kInputMeterLeft{73, 41, 82, 161};
constexpr Box kInputMeterRight{98, 41, 107, 161};
constexpr Box kOutputMeterLeft{33, 23, 44, 113};
constexpr Box kOutputMeterRight{137, 23, 148, 113};
constexpr Box kGainMeterLeft{53, 33, 64, 123};
constexpr Box kGainMeterRight{117, 33, 128, 123};
constexpr Box kAboutHotArea{44, 182, 137, 191};
constexpr Box kAboutImage{21, 12, 159, 194};

// Image sizes.
constexpr int32_t kKnobSize = 22;
constexpr int32_t kKnobFrames = 54;
constexpr int32_t kKnobStripHeight = 1210;
constexpr int32_t kHandleWidth = 15;
constexpr int32_t kHandleHeight = 13;
constexpr int32_t kSwitchSize = 16;
constexpr int32_t kSwitchFrames = 3;

}  // namespace qm::draw
