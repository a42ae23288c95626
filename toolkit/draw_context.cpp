// Software draw context: fills, surface-to-surface copies and text into a PixelBuffer.
#include "toolkit/draw_context.h"

#include <algorithm>
#include <cstring>

#include "toolkit/frame.h"
#include "toolkit/text.h"

namespace qm {

namespace {

// A buffer without pixels gets an empty rectangle, so clipping a fill to it leaves nothing to
// write through the null pointer.
Rect boundsOf(const PixelBuffer& b) {
    if (!b.pixels)
        return {};
    return Rect{0, 0, b.width, b.height};
}

}  // namespace

DrawContext::DrawContext(PixelBuffer target, Frame* frame) : target_(target), frame_(frame) {}

void DrawContext::fillRect(const Rect& rect, Color color) {
    const Rect r = rect.intersect(boundsOf(target_));
    const uint32_t pixel = color.toPixel();
    for (int32_t y = r.top; y < r.bottom; ++y) {
        // The stride counts pixels, not bytes, and can differ from the width, so rows are located
        // by it alone.
        uint32_t* row = target_.pixels + size_t(y) * size_t(target_.stride);
        std::fill(row + r.left, row + r.right, pixel);
    }
}

// The source's pixel pointer is passed on unchanged, which lets copyPixels recognise a copy within
// one surface.
void DrawContext::copyFrom(const DrawContext& source, const Rect& dest, Point sourceOffset) {
    const PixelBuffer& src = source.target_;
    copyPixels(src.pixels, src.width, src.height, src.stride, dest, sourceOffset);
}

void DrawContext::copyPixels(const uint32_t* pixels, int32_t width, int32_t height, int32_t stride,
                             const Rect& dest, Point sourceOffset) {
    if (!pixels || !target_.pixels)
        return;
    // Destination pixel (x, y) reads source (x + dx, y + dy). 64-bit: offsets may be anything.
    const int64_t dx = int64_t(sourceOffset.x) - dest.left;
    const int64_t dy = int64_t(sourceOffset.y) - dest.top;
    // The -dx bound is the first column whose source column is not negative. With dest.left 10 and
    // sourceOffset.x -3, dx is -13 and left becomes 13, which reads source column 0.
    const int64_t left = std::max<int64_t>({dest.left, 0, -dx});
    const int64_t top = std::max<int64_t>({dest.top, 0, -dy});
    const int64_t right = std::min<int64_t>({dest.right, target_.width, width - dx});
    const int64_t bottom = std::min<int64_t>({dest.bottom, target_.height, height - dy});
    // This must precede the cast below: a negative difference would become a huge count.
    if (right <= left || bottom <= top)
        return;
    const size_t count = size_t(right - left);
    // A copy within one surface may overlap: when the source lies above, start at the bottom.
    const bool bottomFirst = pixels == target_.pixels && dy < 0;
    for (int64_t i = 0; i < bottom - top; ++i) {
        // With dy = -1, target rows 1 to 3 are written as 3, 2, 1; going down instead would
        // overwrite row 1 before row 2 has read it.
        const int64_t y = bottomFirst ? bottom - 1 - i : top + i;
        uint32_t* to = target_.pixels + size_t(y) * size_t(target_.stride) + size_t(left);
        const uint32_t* from = pixels + size_t(y + dy) * size_t(stride) + size_t(left + dx);
        // When dy is 0 the two spans can overlap within one row, which memcpy does not allow.
        std::memmove(to, from, count * sizeof(uint32_t));
    }
}

void DrawContext::drawCenteredText(const char* text, const Rect& rect, Color color) {
    if (!text || rect.isEmpty())
        return;
    // Centred by the advance width, rounded down to 1/64 pixel.
    const int64_t spare = int64_t(rect.width()) * 64 - text::advance64(text);
    // Division truncates toward zero, so text wider than the rectangle needs its own branch to
    // round down: a spare of -3 gives -2, not -1.
    const int64_t pen = int64_t(rect.left) * 64 + (spare >= 0 ? spare / 2 : -((1 - spare) / 2));
    text::draw(target_, text, pen, text::centredBaseline(rect), rect, color);
}

Point DrawContext::mouseLocation() const {
    return frame_ ? frame_->mouseLocation() : Point{};
}

uint32_t DrawContext::mouseButtons() const {
    return frame_ ? frame_->mouseButtons() : 0;
}

OffscreenContext::OffscreenContext(Frame* frame, int32_t width, int32_t height, Color fill)
    : DrawContext(makeBuffer(storage_, width, height, fill), frame) {}

// The returned buffer points into the vector, so the vector must not be resized or reassigned
// while the context is in use.
PixelBuffer OffscreenContext::makeBuffer(std::vector<uint32_t>& storage, int32_t w, int32_t h,
                                         Color f) {
    w = std::max(w, 0);
    h = std::max(h, 0);
    storage.assign(size_t(w) * size_t(h), f.toPixel());
    // A 5 x 0 request yields a null pointer and a 0 x 0 size, which fills and copies treat as
    // nothing to do.
    return PixelBuffer{storage.empty() ? nullptr : storage.data(), storage.empty() ? 0 : w,
                       storage.empty() ? 0 : h, w};
}

}  // namespace qm
