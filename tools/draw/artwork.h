// The ten editor images, drawn procedurally. Generation time only; single-threaded.
// Images that sit over the background (knob frames, switch frames) are drawn over the piece of
// the finished background under them, so that their edges continue it exactly.
#pragma once

#include "tools/draw/canvas.h"
#include "tools/draw/text.h"

namespace qm::draw {

struct Fonts {
    Font bold;
    Font regular;
    Font narrowBold;  // control labels, where the panel is tight
};

Canvas drawBackground(const Fonts& fonts);       // 128: 180 x 200
Canvas drawSliderHandle();                       // 129: 15 x 13
Canvas drawKnobStrip(const Canvas& backdrop);    // 130: 22 x 1210 over a 22 x 22 backdrop
Canvas drawInputMeter(bool lit);                 // 131, 132: 9 x 120
Canvas drawOutputMeter(bool lit);                // 133, 134: 11 x 90
Canvas drawGainMeter();                          // 135: 11 x 90, lit from the top
Canvas drawAbout(const Fonts& fonts);            // 136: 138 x 182
Canvas drawSwitchStrip(const Canvas& backdrop);  // 137: 16 x 48 over a 16 x 16 backdrop

/// Pointer angle of knob frame `frame` in degrees clockwise from 12 o'clock: -135 (7:30) for
/// frame 0 to +135 (4:30) for the last shown frame.
float knobAngleDegrees(int frame);

}  // namespace qm::draw
