// Value display: background from its offset, then the converter's text (or "%2.2f") centred.
#include "toolkit/value_display.h"

#include <cstdio>

#include "toolkit/bitmap.h"
#include "toolkit/draw_context.h"

namespace qm {

namespace {

constexpr size_t kTextSize = 256;

// Whether the background, shown from `offset`, covers the whole of a `w` x `h` rectangle.
bool covers(const Bitmap* background, Point offset, int32_t w, int32_t h) {
    return background && offset.x >= 0 && offset.y >= 0 &&
           int64_t(offset.x) + w <= background->width() &&
           int64_t(offset.y) + h <= background->height();
}

}  // namespace

ValueDisplay::ValueDisplay(const Rect& size, Bitmap* background)
    : Control(size, nullptr, 0, background) {}

void ValueDisplay::draw(DrawContext* context) {
    if (!context)
        return;
    // Where the background does not reach (none, a 0 x 0 one that failed to load, or an offset
    // beyond it) the back colour shows, so that old text never stays under the new.
    if (!covers(background(), backOffset(), size().width(), size().height()))
        context->fillRect(size(), backColor_);
    if (background())
        background()->draw(*context, size(), backOffset());

    char text[kTextSize];
    text[0] = 0;
    if (converter_)
        converter_(value_, text);
    else
        std::snprintf(text, sizeof text, "%2.2f", double(value_));
    text[kTextSize - 1] = 0;  // a converter that fills the buffer still ends in it
    context->drawCenteredText(text, size(), textColor_);
}

void ValueDisplay::mouse(DrawContext*, Point&) {}

}  // namespace qm
