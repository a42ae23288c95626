// Slider base: travel fields, the offscreen while in a frame, and the arrow-key steps.
#include "toolkit/slider_base.h"

#include <cstdint>
#include <limits>

#include "toolkit/bitmap.h"

namespace qm {

namespace {

// Window coordinates are far inside int32; a sum that would still leave it saturates.
int32_t saturate(int64_t v) {
    if (v > std::numeric_limits<int32_t>::max())
        return std::numeric_limits<int32_t>::max();
    if (v < std::numeric_limits<int32_t>::min())
        return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

}  // namespace

// The initialisers of minHandleTop_ and maxHandleBottom_ read members set before them, so the
// declaration order in the header matters. With top 20, minPos 30, maxPos 130 and a handle 15
// high: minPos_ is 10, range_ 100 and maxHandleBottom_ 125.
SliderBase::SliderBase(const Rect& size, ControlListener* listener, int32_t tag, int32_t minPos,
                       int32_t maxPos, Bitmap* handle, Bitmap* background, Point backOffset)
    : Control(size, listener, tag, background),
      handle_(handle),
      handleWidth_(handle ? handle->width() : 1),
      handleHeight_(handle ? handle->height() : 1),
      minPos_(saturate(int64_t(minPos) - size.top)),
      range_(saturate(int64_t(maxPos) - minPos)),
      minHandleTop_(minPos_),
      maxHandleBottom_(saturate(int64_t(minPos_) + range_ + handleHeight_)),
      controlWidth_(size.width()),
      controlHeight_(size.height()) {
    if (handle_)
        handle_->remember();
    setBackOffset(backOffset);
}

SliderBase::~SliderBase() {
    if (handle_)
        handle_->forget();
}

bool SliderBase::onKeyDown(const KeyCode& key) {
    const float step = (key.modifier & kModifierShift) ? fineKeyStep_ : keyStep_;
    switch (key.virtualKey) {
        case kVirtualKeyLeft:
        case kVirtualKeyDown:
            value_ -= step;
            break;
        case kVirtualKeyUp:
        case kVirtualKeyRight:
            value_ += step;
            break;
        // Not taken: Frame::keyDown goes on to offer the key to the next control.
        default:
            return false;
    }
    clampValue();
    // There is no drawing context in a key press, so the listener gets null and must allow for it.
    // The key counts as taken even when nothing is reported.
    if (isDirty() && listener())
        listener()->controlChanged(nullptr, this);
    return true;
}

void SliderBase::attached(Frame* frame) {
    Control::attached(frame);
    // Sized from the fields the constructor filled, not from the control's current rectangle.
    offscreen_ = std::make_unique<OffscreenContext>(frame, controlWidth_, controlHeight_, kBlack);
}

void SliderBase::removed(Frame* frame) {
    // Undoes attached() in reverse order: the offscreen goes first, then the base class is told.
    offscreen_.reset();
    Control::removed(frame);
}

}  // namespace qm
