// The parameter index map, shared by the effect, the editor's control tags and the tests.
// Indices 0 to 3 are public (normalized 0 to 1); 5 to 10 carry meter values (linear peaks and
// gains, not dB); 12 switches metering; 4 and 11 are ignored by the effect.
#pragma once

#include <cstdint>

namespace qm::param {

constexpr int32_t kThreshold = 0;    // dB = value * -30
constexpr int32_t kMaxOutput = 1;    // dB = value * -30
constexpr int32_t kReleaseTime = 2;  // ms = value * 990 + 10
constexpr int32_t kArc = 3;          // on above 0.5; stored as 0.0 or 1.0
constexpr int32_t kNumPublic = 4;

constexpr int32_t kInputPeakLeft = 5;
constexpr int32_t kInputPeakRight = 6;
constexpr int32_t kOutputPeakLeft = 7;
constexpr int32_t kOutputPeakRight = 8;
constexpr int32_t kGainLeft = 9;    // lowest limiter gain of the block
constexpr int32_t kGainRight = 10;  // the same value as kGainLeft
constexpr int32_t kFirstMeter = kInputPeakLeft;
constexpr int32_t kNumMeters = 6;

constexpr int32_t kAboutSplash = 11;  // the splash's tag; ignored by the effect
constexpr int32_t kMetering = 12;     // 1 for any value other than 0.0

constexpr int32_t kNumPrograms = 5;

}  // namespace qm::param
