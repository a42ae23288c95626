// Converters of the editor's value displays: a display value (normalized float) to its text.
//
// Contract: plain functions of the toolkit's ValueConverter type, called by a value display on
// the user-interface thread each time it draws, with a 256-byte buffer whose first byte is 0.
// Each writes one zero-terminated text of at most 255 characters and never fails: every float,
// NaN and infinities included, gives some text and no undefined behaviour.
#pragma once

#include <cstddef>

namespace qm {

/// Size of the buffer a value display hands its converter.
constexpr size_t kDisplayTextSize = 256;

/// "%.1fdB" of value * -30 in double: 0.5 gives "-15.0dB", 0.0 gives "-0.0dB".
void formatDecibels(float value, char* text);
/// t = value * 990 + 10 in double; "%dms" of t truncated toward zero when t >= 1, else
/// "%.1fms": 0.01 gives "19ms", 0.25 gives "257ms".
void formatMilliseconds(float value, char* text);
/// "ARC", whatever the value.
void formatArcLabel(float value, char* text);

}  // namespace qm
