// Test fixtures of the controls: source-coded images, recording owner and listener, frame.
#include "tests/controls/control_fixtures.h"

#include <ostream>

#include "toolkit/draw_context.h"

namespace qm::test {

namespace {

// Makes drawing checkable from the surface alone: bitmaps carry their own coordinates in each
// pixel, the frame starts out filled with a sentinel, and a pixel read back decodes to its source
// or to nothing. The owner is tied to the frame during a test, so an idle step inside a press
// redraws before the test looks.
constexpr Color kSentinel{1, 2, 3, 255};  // decodes as image 0

}  // namespace

uint32_t sourcePixel(int32_t image, int32_t column, int32_t row) {
    // Image 4, column 5, row 32 gives 0xFF402005. A number too large for its field wraps: column
    // 256 reads back as 0.
    return 0xFF000000u | (uint32_t(image & 0xF) << 20) | (uint32_t(row & 0xFFF) << 8) |
           uint32_t(column & 0xFF);
}

Source sourceOf(uint32_t pixel) {
    // Answers the default Source, so an undrawn pixel equals Source{} whatever its colour bits
    // would decode to.
    if (pixel == kSentinel.toPixel())
        return {};
    return {int32_t((pixel >> 20) & 0xF), int32_t(pixel & 0xFF), int32_t((pixel >> 8) & 0xFFF)};
}

std::ostream& operator<<(std::ostream& out, const Source& s) {
    if (s.image == 0)
        return out << "(sentinel)";
    return out << "(image " << s.image << ", column " << s.column << ", row " << s.row << ")";
}

Bitmap* sourceBitmap(int32_t image, int32_t width, int32_t height) {
    std::vector<uint32_t> pixels(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            pixels[size_t(y) * width + x] = sourcePixel(image, x, y);
    }
    return Bitmap::fromPixels(width, height, std::move(pixels));
}

void RecordingOwner::dragIdle() {
    ++idleSteps;
    if (frame)
        frame->idle();
    if (onIdle)
        onIdle();
}

void RecordingListener::controlChanged(DrawContext* context, Control* control) {
    values.push_back(control->value());
    hadContext.push_back(context != nullptr);
    controls.push_back(control);
}

void FrameTest::SetUp() {
    headless::reset();
    frame = new Frame(Rect{0, 0, 180, 200}, nullptr, &owner);
    owner.frame = frame;
    clearSurface();
}

void FrameTest::TearDown() {
    // The owner outlives the frame, so its pointer is cleared first; fixtures holding bitmaps
    // forget them after this.
    owner.frame = nullptr;
    delete frame;
    frame = nullptr;
}

void FrameTest::clearSurface() {
    frame->context().fillRect(frame->size(), kSentinel);
}

uint32_t FrameTest::pixel(int32_t x, int32_t y) const {
    const PixelBuffer& s = frame->surface();
    return s.pixels[size_t(y) * size_t(s.stride) + size_t(x)];
}

// An empty rect contains no pixel, so passing Rect{} checks the whole surface.
bool FrameTest::untouchedOutside(const Rect& rect) const {
    const PixelBuffer& s = frame->surface();
    for (int32_t y = 0; y < s.height; ++y) {
        for (int32_t x = 0; x < s.width; ++x) {
            const bool inside =
                x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom;
            if (inside)
                continue;
            if (pixel(x, y) != kSentinel.toPixel())
                return false;
        }
    }
    return true;
}

}  // namespace qm::test
