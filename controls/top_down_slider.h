// TopDownSlider: a vertical slider from 0 (handle at the top) to 1 (handle at the bottom) that
// jumps to the pointer on a press, drags while the left button is held, and resets to its
// default (0.5) on Control with the left button.
//
// Contract: created by the editor on the user-interface thread and handed to the frame, which
// owns it and calls draw(), mouse() and (through the slider base) onKeyDown() on that thread.
// A drag is a blocking loop framed by beginEdit/endEdit of the tag that runs the editor's idle
// step once per pass; the Control reset begins no edit. Drawing goes through the offscreen the
// base keeps while the slider is in a frame: outside a frame, or without a draw context, it
// draws nothing and stays dirty. Nothing is reported. A value outside [0, 1] (or NaN) set from
// outside puts the handle at the nearest end of its travel (the top for NaN).
#pragma once

#include "toolkit/slider_base.h"

namespace qm {

class TopDownSlider : public SliderBase {
  public:
    /// minPos/maxPos: window rows of the handle's top at 0 and at 1. Remembers `handle` (may
    /// be null) and `background`; `backOffset` is the point of the background under the
    /// control's top-left corner.
    TopDownSlider(const Rect& size, ControlListener* listener, int32_t tag, int32_t minPos,
                  int32_t maxPos, Bitmap* handle, Bitmap* background, Point backOffset);

    /// Thread: UI. Background and handle into the offscreen, which then goes onto the context
    /// at the control's rectangle; clears the dirty state.
    void draw(DrawContext* context) override;
    /// Thread: UI. Control-click reset, or the drag loop; `where` follows the mouse.
    void mouse(DrawContext* context, Point& where) override;

    /// Top row of the handle in the control's own coordinates for the current value.
    int32_t handleTop() const;

  protected:
    ~TopDownSlider() override = default;
};

}  // namespace qm
