// Test fixtures of the controls: images whose every pixel names its source (image, column,
// row), a frame on the headless platform with a recording owner and listener, and pixel reads.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/headless/headless.h"
#include "toolkit/bitmap.h"
#include "toolkit/control.h"
#include "toolkit/frame.h"

namespace qm::test {

/// Pixel 0xFF000000 | image << 20 | row << 8 | column: a copied pixel tells where it came
/// from. Images 1 to 15, rows below 4096, columns below 256.
uint32_t sourcePixel(int32_t image, int32_t column, int32_t row);

struct Source {
    int32_t image = 0;  // 0: not from any image (the sentinel fill)
    int32_t column = 0;
    int32_t row = 0;
    friend bool operator==(const Source& a, const Source& b) {
        return a.image == b.image && a.column == b.column && a.row == b.row;
    }
    friend bool operator!=(const Source& a, const Source& b) { return !(a == b); }
};
Source sourceOf(uint32_t pixel);
std::ostream& operator<<(std::ostream& out, const Source& s);

/// A bitmap of sourcePixel(image, x, y) everywhere; count 1, the caller forgets it.
Bitmap* sourceBitmap(int32_t image, int32_t width, int32_t height);

/// Image numbers of the fixtures.
constexpr int32_t kStripImage = 1;
constexpr int32_t kLitImage = 2;
constexpr int32_t kUnlitImage = 3;
constexpr int32_t kSwitchImage = 4;
constexpr int32_t kHandleImage = 5;
constexpr int32_t kBackgroundImage = 6;

/// What the frame hands to its owner, in order.
struct OwnerEvent {
    enum Kind { kBeginEdit, kEndEdit } kind;
    int32_t tag;
    friend bool operator==(const OwnerEvent& a, const OwnerEvent& b) {
        return a.kind == b.kind && a.tag == b.tag;
    }
};

/// Records begin/end edits and counts idle steps. Like the editor, each idle step redraws the
/// frame's dirty controls (when `frame` is set); `onIdle` lets a test look inside a drag.
class RecordingOwner : public FrameOwner {
  public:
    void mouseMoved() override { ++mouseMoves; }
    void dragIdle() override;
    void beginEdit(int32_t tag) override { events.push_back({OwnerEvent::kBeginEdit, tag}); }
    void endEdit(int32_t tag) override { events.push_back({OwnerEvent::kEndEdit, tag}); }

    Frame* frame = nullptr;
    std::function<void()> onIdle;
    std::vector<OwnerEvent> events;
    int32_t idleSteps = 0;
    int32_t mouseMoves = 0;
};

/// Records every controlChanged: the control's value at the call and whether a context came.
class RecordingListener : public ControlListener {
  public:
    void controlChanged(DrawContext* context, Control* control) override;

    std::vector<float> values;
    std::vector<bool> hadContext;
    std::vector<Control*> controls;
};

/// A 180 x 200 headless frame (the editor's size), filled with a sentinel colour, with a
/// recording owner. The headless platform is reset first: window at (100, 100), screen 1080.
class FrameTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    /// Adds `control` to the frame (the frame takes the reference) and answers it.
    template <class C>
    C* add(C* control) {
        frame->addView(control);
        return control;
    }
    /// Fills the whole surface with the sentinel again.
    void clearSurface();
    uint32_t pixel(int32_t x, int32_t y) const;
    Source sourceAt(int32_t x, int32_t y) const { return sourceOf(pixel(x, y)); }
    /// True when no pixel outside `rect` differs from the sentinel.
    bool untouchedOutside(const Rect& rect) const;

    RecordingOwner owner;
    RecordingListener listener;
    Frame* frame = nullptr;
};

/// Screen position of a window-relative point for the headless window origin (x0, y0).
inline platform::ScreenPoint onScreen(int32_t x0, int32_t y0, Point p) {
    return {x0 + p.x, y0 + p.y};
}

}  // namespace qm::test
