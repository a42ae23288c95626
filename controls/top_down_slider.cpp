// TopDownSlider: jump-to-pointer drag, Control-click reset and offscreen drawing.
#include "controls/top_down_slider.h"

#include <cstdint>

#include "controls/truncate_clamped.h"
#include "platform/platform.h"
#include "toolkit/bitmap.h"
#include "toolkit/draw_context.h"

namespace qm {

TopDownSlider::TopDownSlider(const Rect& size, ControlListener* listener, int32_t tag,
                             int32_t minPos, int32_t maxPos, Bitmap* handle, Bitmap* background,
                             Point backOffset)
    : SliderBase(size, listener, tag, minPos, maxPos, handle, background, backOffset) {}

// trunc(range * value), at least the minimum handle top. Clamping to the last top of the travel
// before truncating keeps the conversion defined; for values in [0, 1] it changes nothing while
// the travel starts at or below the control's top (minPos >= top, as in the editor).
int32_t TopDownSlider::handleTop() const {
    const int32_t lowest = minHandleTop_;
    int32_t highest = maxHandleBottom_ - handleHeight_;
    if (highest < lowest)
        highest = lowest;
    return detail::truncateClamped(float(range_) * value_, lowest, highest);
}

void TopDownSlider::draw(DrawContext* context) {
    DrawContext* offscreen = offscreen_.get();
    if (!context || !offscreen)
        return;

    if (background()) {
        background()->draw(*offscreen, Rect{0, 0, controlWidth_, controlHeight_}, backOffset());
    }
    const int32_t pos = handleTop();
    int32_t bottom = pos + handleHeight_;
    if (bottom > maxHandleBottom_)
        bottom = maxHandleBottom_;
    if (handle_)
        handle_->draw(*offscreen, Rect{0, pos, handleWidth_, bottom}, Point{0, 0});

    context->copyFrom(*offscreen, size(), Point{0, 0});
    setDirty(false);
}

void TopDownSlider::mouse(DrawContext* context, Point& where) {
    if (!context || !mouseEnabled())
        return;
    const uint32_t buttons = context->mouseButtons();
    if (!(buttons & platform::kLeftButton))
        return;

    if (buttons == (platform::kLeftButton | platform::kControl)) {
        value_ = default_;
        if (isDirty() && listener())
            listener()->controlChanged(context, this);
        return;
    }

    beginEdit();
    do {
        // No grab offset: the pointer lands on the handle's middle row, wherever the press is.
        const int64_t rows = int64_t(where.y) - size().top - handleHeight_ / 2 + 1;
        if (range_ != 0) {
            value_ = float(rows) / float(range_);
        } else {
            value_ = rows > 0 ? max_ : min_;  // no travel: either end, never 0 / 0
        }
        clampValue();
        if (isDirty() && listener())
            listener()->controlChanged(context, this);
        idleStep();
        where = context->mouseLocation();
    } while (context->mouseButtons() & platform::kLeftButton);
    endEdit();
}

}  // namespace qm
