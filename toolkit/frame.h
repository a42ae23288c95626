// The frame: the editor's surface and child window. Draws its background at (0, 0), then its
// controls in the order added; routes presses, keys and mouse moves; redraws dirty controls on
// idle; owns its controls and releases every one when deleted. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/platform.h"
#include "toolkit/control.h"
#include "toolkit/geometry.h"

namespace qm {

class Bitmap;
class OffscreenContext;

/// What the frame needs from the editor that owns it. Called on the UI thread.
class FrameOwner {
  public:
    virtual void mouseMoved() = 0;            // every mouse move over the window
    virtual void dragIdle() = 0;              // the idle step of drag loops
    virtual void beginEdit(int32_t tag) = 0;  // audioMasterBeginEdit
    virtual void endEdit(int32_t tag) = 0;    // audioMasterEndEdit

  protected:
    ~FrameOwner() = default;
};

class Frame : private platform::WindowEvents {
  public:
    /// Opens a visible child window of `size` under `parentWindow` (platform-specific handle).
    Frame(const Rect& size, void* parentWindow, FrameOwner* owner);
    /// Releases every control (removed, then forget), the background, and closes the window.
    virtual ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    void setBackground(Bitmap* background);  // remembers it, forgets the old one
    /// Takes over the caller's reference, also when it fails (out of memory: released, rethrown).
    void addView(Control* control);
    int32_t viewCount() const { return int32_t(views_.size()); }
    Control* view(int32_t index) const { return views_[size_t(index)]; }

    /// Background, then every control in order; clears their dirty state; presents.
    void redraw();
    /// Each idle step: serve the window's events, update every dirty control (only the modal
    /// view while there is one), then present if anything was drawn.
    void idle();
    /// A press at the window-relative point: to the modal view, else to the last-added
    /// mouse-enabled control whose hit test accepts it; then presents. A press that arrives
    /// while a control is still handling one (served from inside its drag loop) is dropped.
    void mouseDown(Point where);
    /// To the modal view, then to the controls from last to first, until one takes it.
    bool keyDown(const KeyCode& key);
    void mouseMoved(Point where);

    /// Fails (false) while another view is modal.
    bool setModalView(Control* view);
    Control* modalView() const { return modal_; }

    FrameOwner* owner() const { return owner_; }
    const Rect& size() const { return size_; }
    DrawContext& context();
    const PixelBuffer& surface() const;
    /// Null when the platform could not open the window.
    platform::Window* window() const { return window_; }
    /// Through the platform with the frame's window; (0, 0) and 0 without a window.
    Point mouseLocation() const;
    uint32_t mouseButtons() const;

  private:
    void windowPaint() override;
    void windowMouseDown(int32_t x, int32_t y) override;
    void windowMouseMoved(int32_t x, int32_t y) override;
    void present();

    Rect size_;
    FrameOwner* owner_;
    Bitmap* background_ = nullptr;
    std::vector<Control*> views_;
    Control* modal_ = nullptr;
    OffscreenContext* context_ = nullptr;  // the surface the window presents
    platform::Window* window_ = nullptr;
    bool inPress_ = false;  // a control's mouse() is running
};

}  // namespace qm
