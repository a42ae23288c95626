// FrameSwitch: frame choice, press tracking and the flip.
#include "controls/frame_switch.h"

#include "platform/platform.h"
#include "toolkit/bitmap.h"
#include "toolkit/draw_context.h"

namespace qm {

FrameSwitch::FrameSwitch(const Rect& size, ControlListener* listener, int32_t tag, Bitmap* bitmap)
    : Control(size, listener, tag, bitmap) {}

// "Integer part not 0" without converting to int, which is undefined for NaN and for floats
// beyond the int range: |value| >= 1 is exactly trunc(value) != 0, and NaN compares false.
float FrameSwitch::flipped(float value) {
    return (value >= 1.0f || value <= -1.0f) ? 0.0f : 1.0f;
}

void FrameSwitch::draw(DrawContext* context) {
    if (!background() || !context)
        return;
    const int32_t frameH = background()->height() / 3;
    int32_t row = 0;
    if (pressed_) {
        row = frameH;
    } else if (value_ == 0.0f) {
        row = 2 * frameH;
    }
    background()->draw(*context, size(), Point{0, row});
    setDirty(false);
}

void FrameSwitch::mouse(DrawContext* context, Point& where) {
    if (!context || !mouseEnabled())
        return;
    uint32_t buttons = context->mouseButtons();
    if (!(buttons & platform::kLeftButton))
        return;

    pressed_ = true;
    draw(context);
    idleStep();

    while (size().contains(where)) {
        where = context->mouseLocation();
        buttons = context->mouseButtons();
        if (buttons != platform::kLeftButton)
            break;
    }

    pressed_ = false;
    value_ = flipped(value_);
    if (listener())
        listener()->controlChanged(context, this);
    idleStep();
}

}  // namespace qm
