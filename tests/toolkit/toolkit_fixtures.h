// Fixtures of the toolkit tests: a BMP writer for decoder inputs, a control that records what
// the frame does to it, a recording owner and listener, and a headless frame.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/headless/headless.h"
#include "toolkit/bitmap.h"
#include "toolkit/control.h"
#include "toolkit/draw_context.h"
#include "toolkit/frame.h"

namespace qm::test {

// ---- BMP inputs -----------------------------------------------------------------------------

/// What makeBmp writes. Pixel indices are given rows top to bottom whatever the row order.
struct BmpLayout {
    int32_t width = 3;
    int32_t height = 2;        // as stored: the row order comes from `topDown`
    bool topDown = false;      // store a negative height and rows top first
    bool wholeFile = true;     // "BM" + 14-byte file header, else a bare DIB
    uint32_t headerSize = 40;  // info header bytes (40, 108, 124, ...)
    uint16_t bitCount = 8;
    uint32_t compression = 0;
    uint32_t colorsUsed = 0;     // 0: a palette of 256
    uint32_t gap = 0;            // bytes between palette and rows (whole files only)
    bool lastRowPadding = true;  // write the padding of the last stored row
};

/// Palette entries are 0xRRGGBB; the palette written has colorsUsed entries (256 when 0),
/// taken from `palette` and zero beyond it.
std::vector<uint8_t> makeBmp(const BmpLayout& layout, const std::vector<uint8_t>& indices,
                             const std::vector<uint32_t>& palette);
/// Offset of the info header in a file makeBmp wrote.
inline size_t infoOffset(const BmpLayout& layout) {
    return layout.wholeFile ? 14 : 0;
}
void put16(std::vector<uint8_t>& bytes, size_t at, uint16_t value);
void put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value);

/// Decodes a copy of exactly `bytes` on the heap, so that a read past the end is caught by
/// AddressSanitizer. Answers the width, height and pixels, then forgets the bitmap.
struct DecodeResult {
    int32_t width = -1;
    int32_t height = -1;
    std::vector<uint32_t> pixels;
};
DecodeResult decodeExactly(const std::vector<uint8_t>& bytes, size_t length);
inline DecodeResult decodeExactly(const std::vector<uint8_t>& bytes) {
    return decodeExactly(bytes, bytes.size());
}

/// A w x h bitmap whose pixel (x, y) is codedPixel(tag, x, y). Count 1.
uint32_t codedPixel(int32_t tag, int32_t x, int32_t y);
Bitmap* codedBitmap(int32_t tag, int32_t width, int32_t height);

// ---- controls, owner, listener --------------------------------------------------------------

/// Counts draws, presses and keys; can take keys; paints its rectangle in `color` when drawn;
/// may run an action inside its press. Counts its destructions in `destroyed`.
class RecordingControl : public Control {
  public:
    RecordingControl(const Rect& size, Color color, Bitmap* background = nullptr,
                     ControlListener* listener = nullptr, int32_t tag = 0)
        : Control(size, listener, tag, background), color(color) {}

    void draw(DrawContext* context) override;
    void mouse(DrawContext* context, Point& where) override;
    bool onKeyDown(const KeyCode& key) override;
    void attached(Frame* frame) override;
    void removed(Frame* frame) override;

    Color color;
    int32_t draws = 0;
    int32_t presses = 0;
    int32_t keys = 0;
    bool takesKeys = false;
    Point lastPress{};
    DrawContext* lastContext = nullptr;
    Frame* removedFrom = nullptr;
    bool frameSetWhenRemoved = false;
    std::function<void()> duringPress;
    std::vector<std::string>* journal = nullptr;  // "attached", "removed", "destroyed" + name
    std::string name;

    static int32_t destroyed;

  protected:
    ~RecordingControl() override;
};

class RecordingOwner : public FrameOwner {
  public:
    void mouseMoved() override { ++mouseMoves; }
    void dragIdle() override { ++idleSteps; }
    void beginEdit(int32_t tag) override { begins.push_back(tag); }
    void endEdit(int32_t tag) override { ends.push_back(tag); }

    int32_t mouseMoves = 0;
    int32_t idleSteps = 0;
    std::vector<int32_t> begins;
    std::vector<int32_t> ends;
};

/// Records each call: the control's value, its rectangle, whether a context came, and
/// whether the control was the frame's modal view at that moment.
class RecordingListener : public ControlListener {
  public:
    void controlChanged(DrawContext* context, Control* control) override;

    struct Call {
        float value;
        Rect size;
        bool hadContext;
        bool modal;
    };
    std::vector<Call> calls;
};

// ---- a headless frame ---------------------------------------------------------------------

constexpr Color kSentinel{7, 8, 9, 255};

/// A 60 x 40 frame on a freshly reset headless platform, its surface filled with kSentinel.
class FrameFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    /// Adds a recording control (the frame takes the reference) and answers it.
    RecordingControl* addRecording(const Rect& size, Color color = kWhite);
    uint32_t pixel(int32_t x, int32_t y) const;
    void press(uint32_t buttons, Point at);  // sets the mouse, then the frame's mouseDown

    RecordingOwner owner;
    Frame* frame = nullptr;
};

}  // namespace qm::test
