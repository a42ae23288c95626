// Fixtures of the toolkit tests: BMP writer, recording control, owner, listener and frame.
#include "tests/toolkit/toolkit_fixtures.h"

#include <cstring>
#include <memory>

namespace qm::test {

// Builds BMP bytes and bitmaps with predictable pixels for decoder tests, and gives frame tests
// controls and a listener that record what reaches them. makeBmp lays out headers, palette and
// rows through put16 and put32; decodeExactly passes such bytes to the decoder and hands back
// plain pixels. For frame tests, SetUp resets the headless platform and the shared destruction
// counter before it makes the frame, addRecording fills the frame, press drives it and TearDown
// deletes it.
void put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value) {
    bytes.at(at) = uint8_t(value);
    bytes.at(at + 1) = uint8_t(value >> 8);
}

void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        bytes.at(at + i) = uint8_t(value >> (8 * i));
}

std::vector<uint8_t> makeBmp(const BmpLayout& layout, const std::vector<uint8_t>& indices,
                             const std::vector<uint32_t>& palette) {
    const size_t fileHeader = layout.wholeFile ? 14 : 0;
    const size_t paletteCount = layout.colorsUsed == 0 ? 256 : layout.colorsUsed;
    // Rounds a row up to a multiple of four bytes: width 3 gives 4, width 5 gives 8. Rows hold one
    // byte per pixel whatever bitCount says.
    const size_t stride = (size_t(layout.width) + 3) & ~size_t(3);
    const size_t paletteStart = fileHeader + layout.headerSize;
    // With the default layout this is 14 + 40 + 256 * 4 = 1078. A bare DIB has no field for the
    // pixel offset, so the gap is left out there.
    const size_t pixelStart = paletteStart + paletteCount * 4 + (layout.wholeFile ? layout.gap : 0);
    size_t rowsBytes = stride * size_t(layout.height);
    // At 3 x 2 this leaves 7 of 8 bytes. The height test keeps the unsigned size from wrapping
    // below zero.
    if (!layout.lastRowPadding && layout.height > 0)
        rowsBytes -= stride - size_t(layout.width);
    std::vector<uint8_t> bytes(pixelStart + rowsBytes, 0);

    if (layout.wholeFile) {
        bytes[0] = 'B';
        bytes[1] = 'M';
        put32(bytes, 2, uint32_t(bytes.size()));
        put32(bytes, 10, uint32_t(pixelStart));
    }
    const size_t h = fileHeader;
    put32(bytes, h, layout.headerSize);
    put32(bytes, h + 4, uint32_t(layout.width));
    // A negative height survives the cast as two's complement: -2 is stored as 0xFFFFFFFE.
    put32(bytes, h + 8, uint32_t(layout.topDown ? -layout.height : layout.height));
    put16(bytes, h + 12, 1);
    put16(bytes, h + 14, layout.bitCount);
    put32(bytes, h + 16, layout.compression);
    put32(bytes, h + 20, uint32_t(rowsBytes));
    put32(bytes, h + 32, layout.colorsUsed);
    // Entries go out blue, green, red, so 0x112233 becomes 33 22 11 and a zero byte.
    for (size_t i = 0; i < paletteCount && i < palette.size(); ++i) {
        bytes[paletteStart + i * 4 + 0] = uint8_t(palette[i]);
        bytes[paletteStart + i * 4 + 1] = uint8_t(palette[i] >> 8);
        bytes[paletteStart + i * 4 + 2] = uint8_t(palette[i] >> 16);
    }
    for (int32_t y = 0; y < layout.height; ++y) {
        // Bottom-up with height 2, the top row (y 0) lands in stored row 1.
        const int32_t stored = layout.topDown ? y : layout.height - 1 - y;
        for (int32_t x = 0; x < layout.width; ++x) {
            bytes[pixelStart + size_t(stored) * stride + size_t(x)] =
                indices.at(size_t(y) * size_t(layout.width) + size_t(x));
        }
    }
    return bytes;
}

DecodeResult decodeExactly(const std::vector<uint8_t>& bytes, size_t length) {
    // A length of zero passes a null pointer to the decoder. Otherwise length must not exceed
    // bytes.size(), as the copy does not check it.
    std::unique_ptr<uint8_t[]> copy(length ? new uint8_t[length] : nullptr);
    if (length)
        std::memcpy(copy.get(), bytes.data(), length);
    Bitmap* bitmap = Bitmap::decode(copy.get(), length);
    DecodeResult r;
    r.width = bitmap->width();
    r.height = bitmap->height();
    for (int32_t y = 0; y < r.height; ++y) {
        for (int32_t x = 0; x < r.width; ++x)
            r.pixels.push_back(bitmap->pixel(x, y));
    }
    bitmap->forget();
    return r;
}

uint32_t codedPixel(int32_t tag, int32_t x, int32_t y) {
    // Tag 1 at x 2, y 3 gives 0xFF010302. Coordinates repeat after 256.
    return 0xFF000000u | (uint32_t(tag & 0xFF) << 16) | (uint32_t(y & 0xFF) << 8) |
           uint32_t(x & 0xFF);
}

Bitmap* codedBitmap(int32_t tag, int32_t width, int32_t height) {
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x)
            pixels.push_back(codedPixel(tag, x, y));
    }
    return Bitmap::fromPixels(width, height, std::move(pixels));
}

int32_t RecordingControl::destroyed = 0;

RecordingControl::~RecordingControl() {
    ++destroyed;
    if (journal)
        journal->push_back("destroyed " + name);
}

void RecordingControl::draw(DrawContext* context) {
    ++draws;
    if (context)
        context->fillRect(size(), color);
}

void RecordingControl::mouse(DrawContext* context, Point& where) {
    // The press is recorded before the action runs, so the action sees it already counted.
    ++presses;
    lastPress = where;
    lastContext = context;
    if (duringPress)
        duringPress();
}

bool RecordingControl::onKeyDown(const KeyCode&) {
    ++keys;
    return takesKeys;
}

void RecordingControl::attached(Frame* frame) {
    Control::attached(frame);
    if (journal)
        journal->push_back("attached " + name);
}

void RecordingControl::removed(Frame* frame) {
    // Taken before the base class runs, to capture the state in which the frame made the call.
    removedFrom = frame;
    frameSetWhenRemoved = this->frame() == frame;
    if (journal)
        journal->push_back("removed " + name);
    Control::removed(frame);
}

void RecordingListener::controlChanged(DrawContext* context, Control* control) {
    // A control without a frame counts as not modal.
    const bool modal = control->frame() && control->frame()->modalView() == control;
    calls.push_back({control->value(), control->size(), context != nullptr, modal});
}

void FrameFixture::SetUp() {
    headless::reset();
    RecordingControl::destroyed = 0;
    frame = new Frame(Rect{0, 0, 60, 40}, nullptr, &owner);
    frame->context().fillRect(frame->size(), kSentinel);
}

void FrameFixture::TearDown() {
    // The frame was given a pointer to the fixture's owner, so it goes while that member still
    // exists.
    delete frame;
    frame = nullptr;
}

RecordingControl* FrameFixture::addRecording(const Rect& size, Color color) {
    auto* control = new RecordingControl(size, color);
    frame->addView(control);
    return control;
}

uint32_t FrameFixture::pixel(int32_t x, int32_t y) const {
    const PixelBuffer& s = frame->surface();
    // The stride counts pixels, not bytes. The coordinates must lie inside the surface.
    return s.pixels[size_t(y) * size_t(s.stride) + size_t(x)];
}

void FrameFixture::press(uint32_t buttons, Point at) {
    // Set first, so that code polling the platform during mouseDown finds the same buttons and
    // position.
    headless::setMouse(buttons, at.x, at.y);
    frame->mouseDown(at);
}

}  // namespace qm::test
