// FilmStripKnob: a rotary control that shows one frame of a vertical film strip chosen by its
// value, turned by a vertical drag with the cursor hidden.
//
// Contract: created by the editor on the user-interface thread and handed to the frame, which
// owns it from then on and calls draw() and mouse() on that thread. mouse() runs a blocking
// drag loop: it hides the cursor, frames the drag with beginEdit/endEdit of the tag, runs the
// editor's idle step once per pass and returns when the left button is up, with the cursor
// shown again at the press position. Nothing is reported; a press without the left button or on
// a disabled knob is ignored. Values outside [0, 1] (or NaN) set from outside show the nearest
// end frame (frame 0 for NaN).
#pragma once

#include <cstdint>

#include "toolkit/control.h"

namespace qm {

class FilmStripKnob : public Control {
  public:
    /// Remembers `strip` (may be null: then nothing is drawn). Frame i of the strip starts at
    /// row i * frameHeight; frames from frameCount on are never shown.
    FilmStripKnob(const Rect& size, ControlListener* listener, int32_t tag, int32_t frameCount,
                  int32_t frameHeight, Bitmap* strip);

    /// Thread: UI. Copies the frame chosen by the value, then clears the dirty state.
    void draw(DrawContext* context) override;
    /// Thread: UI. The drag loop; `where` follows the mouse.
    void mouse(DrawContext* context, Point& where) override;

    /// int((frameCount - 1) * value + 0.5), kept within [0, frameCount - 1].
    int32_t frameIndex() const;

    float fineFactor() const { return fineFactor_; }
    int32_t frameCount() const { return frameCount_; }
    int32_t frameHeight() const { return frameHeight_; }
    int32_t dragRange() const { return dragRange_; }

  protected:
    ~FilmStripKnob() override = default;

  private:
    float fineFactor_ = 0.1f;  // multiplier of a drag step while Control is held
    int32_t frameCount_;       // frames of the strip that are shown
    int32_t frameHeight_;      // pixels
    int32_t dragRange_ = 150;  // pixels of vertical travel for a change of 1.0
};

}  // namespace qm
