// Numeric resource ids of the editor's ten bitmaps, shared by the resource script, the embedded
// table and the editor that loads them. Plain constants, usable from any thread.
#pragma once

#include <cstdint>

namespace qm::resources {

constexpr int32_t kBackgroundBitmap = 128;       // 180 x 200, the editor's size
constexpr int32_t kSliderHandleBitmap = 129;     // 15 x 13
constexpr int32_t kKnobStripBitmap = 130;        // 22 x 1210, 54 shown frames of 22 x 22
constexpr int32_t kInputMeterLitBitmap = 131;    // 9 x 120
constexpr int32_t kInputMeterUnlitBitmap = 132;  // 9 x 120
constexpr int32_t kOutputMeterLitBitmap = 133;   // 11 x 90
constexpr int32_t kMeterUnlitBitmap = 134;       // 11 x 90, output and gain-reduction meters
constexpr int32_t kGainMeterLitBitmap = 135;     // 11 x 90
constexpr int32_t kAboutBitmap = 136;            // 138 x 182
constexpr int32_t kSwitchStripBitmap = 137;      // 16 x 48, frames on, pressed, off

constexpr int32_t kFirstBitmap = kBackgroundBitmap;
constexpr int32_t kLastBitmap = kSwitchStripBitmap;

}  // namespace qm::resources
