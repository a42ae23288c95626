// FilmStripKnob: frame choice from the value and the hidden-cursor drag loop.
#include "controls/film_strip_knob.h"

#include <cstdint>
#include <limits>

#include "controls/truncate_clamped.h"
#include "platform/platform.h"
#include "toolkit/bitmap.h"
#include "toolkit/draw_context.h"
#include "toolkit/frame.h"

namespace qm {

namespace {

// The hidden cursor is moved to the opposite side once it rests this close to a screen edge.
constexpr int32_t kScreenEdge = 5;
constexpr int32_t kEdgeJump = 10;

}  // namespace

FilmStripKnob::FilmStripKnob(const Rect& size, ControlListener* listener, int32_t tag,
                             int32_t frameCount, int32_t frameHeight, Bitmap* strip)
    : Control(size, listener, tag, strip), frameCount_(frameCount), frameHeight_(frameHeight) {}

int32_t FilmStripKnob::frameIndex() const {
    const int32_t last = frameCount_ > 1 ? frameCount_ - 1 : 0;
    return detail::truncateClamped(float(last) * value_ + 0.5f, 0, last);
}

// Without a strip the dirty state is cleared all the same; without a context nothing was drawn,
// so the knob stays dirty for the next redraw.
void FilmStripKnob::draw(DrawContext* context) {
    if (!context)
        return;
    if (background()) {
        const int64_t row = int64_t(frameIndex()) * frameHeight_;
        if (row >= 0 && row <= std::numeric_limits<int32_t>::max()) {
            background()->draw(*context, size(), Point{0, int32_t(row)});
        }
    }
    setDirty(false);
}

void FilmStripKnob::mouse(DrawContext* context, Point& where) {
    if (!context || !mouseEnabled())
        return;
    uint32_t buttons = context->mouseButtons();
    if (!(buttons & platform::kLeftButton))
        return;

    platform::Window* window = frame() ? frame()->window() : nullptr;
    const platform::ScreenPoint pressedAt = platform::cursorPosition(window);
    platform::showCursor(window, false);
    beginEdit();

    int32_t prevY = where.y;
    bool firstPass = true;
    do {
        if (!firstPass) {
            // Up is positive. The Control bit is the one read with this movement, at the end
            // of the previous pass.
            float step = float(int64_t(prevY) - where.y) / float(dragRange_);
            if (buttons & platform::kControl)
                step *= fineFactor_;
            value_ += step;
            clampValue();
            if (isDirty() && listener())
                listener()->controlChanged(context, this);
        }
        firstPass = false;

        // Only a cursor at rest is moved, and where is read again before prevY is taken, so the
        // jump never changes the value.
        const platform::ScreenPoint cur = platform::cursorPosition(window);
        if (where.y == prevY) {
            const int32_t screenH = platform::screenHeight(window);
            bool jump = false;
            int32_t newY = 0;
            if (cur.y < kScreenEdge) {
                newY = cur.y + kEdgeJump;
                jump = true;
            } else if (cur.y > screenH - kScreenEdge) {
                newY = cur.y - kEdgeJump;
                jump = true;
            }
            if (jump) {
                platform::setCursorPosition(window, platform::ScreenPoint{cur.x, screenH - newY});
                where = context->mouseLocation();
            }
        }

        idleStep();

        prevY = where.y;
        where = context->mouseLocation();
        buttons = context->mouseButtons();
    } while (buttons & platform::kLeftButton);

    endEdit();
    platform::setCursorPosition(window, pressedAt);
    platform::showCursor(window, true);
}

}  // namespace qm
