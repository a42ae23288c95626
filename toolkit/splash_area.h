// Splash area: a left click shows its bitmap over `displayRect` as the frame's modal view and
// tells the listener (value 1); the next left click anywhere hides it, restores the rectangle,
// redraws the whole frame and tells the listener (value 0). Without a frame, or when another
// view is modal, a click does nothing. UI thread only.
#pragma once

#include "toolkit/control.h"

namespace qm {

class SplashArea : public Control {
  public:
    SplashArea(const Rect& size, ControlListener* listener, int32_t tag, Bitmap* bitmap,
               const Rect& displayRect, Point sourceOffset);

    void draw(DrawContext* context) override;
    void mouse(DrawContext* context, Point& where) override;

  private:
    Rect displayRect_;
    Rect keepSize_;  // the rectangle to return to when hidden
    Point sourceOffset_;
    bool shown_ = false;  // modal and showing the image
};

}  // namespace qm
