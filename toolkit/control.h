// Control base of the toolkit: value in [min, max], tag, listener, background bitmap, dirty
// state, begin/end edit and the drag idle step. Every view of a frame is a Control.
// UI thread only; counted (count 1 at creation; the frame takes over that reference on add).
#pragma once

#include <cstdint>

#include "toolkit/geometry.h"
#include "toolkit/ref_counted.h"

namespace qm {

class Bitmap;
class Control;
class DrawContext;
class Frame;

class ControlListener {
  public:
    /// A control's value was changed by the user. `context` is null for key changes.
    virtual void controlChanged(DrawContext* context, Control* control) = 0;

  protected:
    ~ControlListener() = default;
};

/// A key from the host: character, virtual key (11 left, 12 up, 13 right, 14 down) and
/// modifier bits (1 Shift, 2 Alt, 4 Command, 8 Control).
struct KeyCode {
    int32_t character = 0;
    uint8_t virtualKey = 0;
    uint8_t modifier = 0;
};
constexpr uint8_t kVirtualKeyLeft = 11;
constexpr uint8_t kVirtualKeyUp = 12;
constexpr uint8_t kVirtualKeyRight = 13;
constexpr uint8_t kVirtualKeyDown = 14;
constexpr uint8_t kModifierShift = 1;

class Control : public RefCounted {
  public:
    /// Remembers `background` if not null.
    Control(const Rect& size, ControlListener* listener, int32_t tag, Bitmap* background);

    // Drawing and events, called by the frame.
    virtual void draw(DrawContext* context);
    /// A press at `where` (window-relative); controls update `where` in place while dragging.
    virtual void mouse(DrawContext* context, Point& where);
    /// true when the key was taken.
    virtual bool onKeyDown(const KeyCode& key);
    virtual bool hitTest(Point where) const { return size_.contains(where); }
    /// Called when added to and removed from a frame.
    virtual void attached(Frame* frame);
    virtual void removed(Frame* frame);

    /// Dirty while the value differs from the last drawn value or the flag is set.
    virtual bool isDirty() const;
    /// Sets the flag; clearing also sets the last drawn value to the value.
    virtual void setDirty(bool dirty);
    /// Draws the control if dirty, then clears its dirty state.
    void update(DrawContext* context);

    float value() const { return value_; }
    void setValue(float value) { value_ = value; }  // stores only; drawing comes later
    float minValue() const { return min_; }
    float maxValue() const { return max_; }
    float defaultValue() const { return default_; }
    void setDefaultValue(float value) { default_ = value; }
    void clampValue();  // into [min, max]; a NaN gives min

    int32_t tag() const { return tag_; }
    ControlListener* listener() const { return listener_; }
    const Rect& size() const { return size_; }
    void setSize(const Rect& size) { size_ = size; }
    Bitmap* background() const { return background_; }
    Point backOffset() const { return backOffset_; }
    void setBackOffset(Point offset) { backOffset_ = offset; }
    bool mouseEnabled() const { return mouseEnabled_; }
    void setMouseEnabled(bool enabled) { mouseEnabled_ = enabled; }
    Frame* frame() const { return frame_; }

    /// audioMasterBeginEdit / EndEdit with the tag, through the frame's owner.
    void beginEdit();
    void endEdit();
    /// The editor's idle step for drag loops, through the frame's owner.
    void idleStep();

  protected:
    ~Control() override;  // forgets the background

    float value_ = 0.0f;
    float lastValue_ = 0.0f;  // value when last drawn; a LedMeter keeps its shown level here
    float min_ = 0.0f;
    float max_ = 1.0f;
    float default_ = 0.5f;
    bool dirtyFlag_ = false;

  private:
    Rect size_;
    ControlListener* listener_;
    int32_t tag_;
    Bitmap* background_;
    Point backOffset_;
    bool mouseEnabled_ = true;
    Frame* frame_ = nullptr;
};

}  // namespace qm
