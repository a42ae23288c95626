// Control base: value and dirty rules, background reference, and the frame owner's services.
#include "toolkit/control.h"

#include <cmath>

#include "toolkit/bitmap.h"
#include "toolkit/frame.h"

namespace qm {

Control::Control(const Rect& size, ControlListener* listener, int32_t tag, Bitmap* background)
    : size_(size), listener_(listener), tag_(tag), background_(background) {
    if (background_)
        background_->remember();
}

Control::~Control() {
    if (background_)
        background_->forget();
}

void Control::draw(DrawContext*) {}

void Control::mouse(DrawContext*, Point&) {}

bool Control::onKeyDown(const KeyCode&) {
    return false;
}

void Control::attached(Frame* frame) {
    frame_ = frame;
}

void Control::removed(Frame*) {
    frame_ = nullptr;
}

// A NaN value differs from any drawn number, so it is drawn once; after that it counts as
// drawn (NaN == NaN here), so that a stuck NaN is not redrawn on every idle step.
bool Control::isDirty() const {
    if (dirtyFlag_)
        return true;
    if (std::isnan(value_) || std::isnan(lastValue_))
        return std::isnan(value_) != std::isnan(lastValue_);
    return value_ != lastValue_;
}

void Control::setDirty(bool dirty) {
    dirtyFlag_ = dirty;
    if (!dirty)
        lastValue_ = value_;
}

// Without a context nothing can be drawn: the control stays dirty for the frame's next idle.
void Control::update(DrawContext* context) {
    if (!context || !isDirty())
        return;
    draw(context);
    setDirty(false);
}

// A NaN is no value in [min, max]: it becomes min.
void Control::clampValue() {
    if (std::isnan(value_) || value_ < min_)
        value_ = min_;
    if (value_ > max_)
        value_ = max_;
}

void Control::beginEdit() {
    if (frame_ && frame_->owner())
        frame_->owner()->beginEdit(tag_);
}

void Control::endEdit() {
    if (frame_ && frame_->owner())
        frame_->owner()->endEdit(tag_);
}

void Control::idleStep() {
    if (frame_ && frame_->owner())
        frame_->owner()->dragIdle();
}

}  // namespace qm
