// FrameSwitch: a two-state push switch drawn from one bitmap of three stacked frames: on (top),
// pressed (middle), off (bottom).
//
// Contract: created by the editor on the user-interface thread and handed to the frame, which
// owns it and calls draw() and mouse() on that thread. A left press shows the pressed frame and
// tracks the mouse in a tight loop (no idle step inside it) until the mouse state is anything
// but the left button alone or the pointer leaves the control; then the value flips between 0
// and 1 and the listener is told. No begin/end edit. Nothing is reported; a press without the
// left button or on a disabled switch is ignored.
#pragma once

#include "toolkit/control.h"

namespace qm {

class FrameSwitch : public Control {
  public:
    /// Remembers `bitmap`; each frame is a third of its height (integer division).
    FrameSwitch(const Rect& size, ControlListener* listener, int32_t tag, Bitmap* bitmap);

    /// Thread: UI. Pressed frame while pressed, off frame for exactly 0.0, else the on frame;
    /// clears the dirty state. Without a bitmap (or a context) nothing happens and the dirty
    /// state stays.
    void draw(DrawContext* context) override;
    /// Thread: UI. Tracks one press, then flips the value.
    void mouse(DrawContext* context, Point& where) override;

    bool pressed() const { return pressed_; }
    /// The value a press turns `value` into: 0.0 when its integer part is not 0 (in [0, 1]:
    /// exactly 1.0), else 1.0. Defined for every float, NaN and infinities included.
    static float flipped(float value);

  protected:
    ~FrameSwitch() override = default;

  private:
    bool pressed_ = false;  // true while a press is tracked
};

}  // namespace qm
