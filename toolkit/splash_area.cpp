// Splash area: shows its image as the frame's modal view on a left click, hides on the next.
#include "toolkit/splash_area.h"

#include "platform/platform.h"
#include "toolkit/bitmap.h"
#include "toolkit/draw_context.h"
#include "toolkit/frame.h"

namespace qm {

SplashArea::SplashArea(const Rect& size, ControlListener* listener, int32_t tag, Bitmap* bitmap,
                       const Rect& displayRect, Point sourceOffset)
    : Control(size, listener, tag, bitmap),
      displayRect_(displayRect),
      keepSize_(size),
      sourceOffset_(sourceOffset) {}

void SplashArea::draw(DrawContext* context) {
    if (context && value_ != 0.0f && background())
        background()->draw(*context, size(), sourceOffset_);
}

void SplashArea::mouse(DrawContext* context, Point& where) {
    Frame* f = frame();
    if (!context || !f || !(context->mouseButtons() & platform::kLeftButton))
        return;
    if (!shown_) {
        if (!size().contains(where) || !f->setModalView(this))
            return;
        shown_ = true;
        value_ = 1.0f;
        keepSize_ = size();
        setSize(displayRect_);
        if (listener())
            listener()->controlChanged(context, this);
        draw(context);
        setDirty(false);
        return;
    }
    // The frame hands every press to the modal view: a left click anywhere hides it.
    shown_ = false;
    value_ = 0.0f;
    setSize(keepSize_);
    if (listener())
        listener()->controlChanged(context, this);
    if (f->modalView() == this)
        f->setModalView(nullptr);
    f->redraw();
}

}  // namespace qm
