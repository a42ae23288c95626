// Slider base: the fields a vertical slider draws from, its offscreen while in a frame, and
// its key handling (keys 11 and 14 lower, 12 and 13 raise, by 0.1, or 0.01 with Shift).
// Subclasses replace drawing and mouse handling. UI thread only.
#pragma once

#include <memory>

#include "toolkit/control.h"
#include "toolkit/draw_context.h"

namespace qm {

class SliderBase : public Control {
  public:
    /// Remembers `handle` (may be null) and, through the base, `background`.
    /// minPos/maxPos are window rows of the handle's top travel.
    SliderBase(const Rect& size, ControlListener* listener, int32_t tag, int32_t minPos,
               int32_t maxPos, Bitmap* handle, Bitmap* background, Point backOffset);

    bool onKeyDown(const KeyCode& key) override;
    void attached(Frame* frame) override;  // makes the offscreen, filled black
    void removed(Frame* frame) override;   // deletes it

    Bitmap* handle() const { return handle_; }
    DrawContext* offscreen() const { return offscreen_.get(); }

  protected:
    ~SliderBase() override;  // forgets the handle

    Bitmap* handle_;
    int32_t handleWidth_;      // 1 without a handle
    int32_t handleHeight_;     // 1 without a handle
    int32_t minPos_;           // constructor's minPos minus the control's top
    int32_t range_;            // maxPos - minPos
    int32_t minHandleTop_;     // minPos_ + handle offset y (0)
    int32_t maxHandleBottom_;  // minHandleTop_ + range_ + handleHeight_
    int32_t controlWidth_;     // of the control's rectangle: the offscreen's size
    int32_t controlHeight_;
    float keyStep_ = 0.1f;       // value change per arrow key
    float fineKeyStep_ = 0.01f;  // the same with Shift
    std::unique_ptr<OffscreenContext> offscreen_;
};

}  // namespace qm
