// Frame: surface, child window, ownership of the controls, drawing and event routing.
#include "toolkit/frame.h"

#include <algorithm>

#include "toolkit/bitmap.h"
#include "toolkit/draw_context.h"

namespace qm {

namespace {

// Holds a counted reference for the length of a call into a control.
class Hold {
  public:
    explicit Hold(Control* c) : c_(c) { c_->remember(); }
    ~Hold() { c_->forget(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

  private:
    Control* c_;
};

}  // namespace

Frame::Frame(const Rect& size, void* parentWindow, FrameOwner* owner) : size_(size), owner_(owner) {
    context_ = new OffscreenContext(this, size.width(), size.height(), kBlack);
    window_ = platform::openChildWindow(parentWindow, std::max(size.width(), 0),
                                        std::max(size.height(), 0), this);
}

Frame::~Frame() {
    modal_ = nullptr;
    // Taken out of the list first: a control's removed() sees a frame without itself.
    std::vector<Control*> views;
    views.swap(views_);
    for (Control* view : views) {
        view->removed(this);
        view->forget();
    }
    if (background_)
        background_->forget();
    background_ = nullptr;
    if (window_)
        platform::closeWindow(window_);
    window_ = nullptr;
    delete context_;
}

void Frame::setBackground(Bitmap* background) {
    if (background)
        background->remember();
    if (background_)
        background_->forget();
    background_ = background;
}

void Frame::addView(Control* control) {
    if (!control)
        return;
    try {
        views_.push_back(control);
    } catch (...) {
        control->forget();  // the frame owns it from here, also when it cannot keep it
        throw;
    }
    control->attached(this);
}

void Frame::redraw() {
    if (background_)
        background_->draw(*context_,
                          Rect{0, 0, context_->target().width, context_->target().height});
    // By index: a control may be added while another draws.
    for (size_t i = 0; i < views_.size(); ++i)
        views_[i]->draw(context_);
    for (size_t i = 0; i < views_.size(); ++i)
        views_[i]->setDirty(false);
    present();
}

void Frame::idle() {
    if (window_)
        platform::serveEvents(window_);
    bool drawn = false;
    if (modal_) {
        if (modal_->isDirty()) {
            Hold hold(modal_);
            modal_->update(context_);
            drawn = true;
        }
    } else {
        for (size_t i = 0; i < views_.size(); ++i) {
            Control* view = views_[i];
            if (!view->isDirty())
                continue;
            view->update(context_);
            drawn = true;
        }
    }
    if (drawn)
        present();
}

void Frame::mouseDown(Point where) {
    // A press that arrives while a control runs its own press loop (events served from inside
    // its idle step) would start a second loop inside the first: it is dropped.
    if (inPress_)
        return;
    Control* target = modal_;
    if (!target) {
        for (size_t i = views_.size(); i-- > 0;) {
            Control* view = views_[i];
            if (view->mouseEnabled() && view->hitTest(where)) {
                target = view;
                break;
            }
        }
    }
    if (!target)
        return;
    Hold hold(target);
    inPress_ = true;
    Point at = where;
    target->mouse(context_, at);
    inPress_ = false;
    present();  // whatever the press drew
}

bool Frame::keyDown(const KeyCode& key) {
    if (modal_) {
        Hold hold(modal_);
        if (modal_->onKeyDown(key))
            return true;
    }
    // A snapshot, held: a key handler may change the list or the modal view.
    std::vector<Control*> order(views_.rbegin(), views_.rend());
    for (Control* view : order)
        view->remember();
    Control* const skip = modal_;
    bool taken = false;
    for (Control* view : order) {
        if (view != skip && view->onKeyDown(key)) {
            taken = true;
            break;
        }
    }
    for (Control* view : order)
        view->forget();
    return taken;
}

void Frame::mouseMoved(Point) {
    if (owner_)
        owner_->mouseMoved();
}

bool Frame::setModalView(Control* view) {
    if (view && modal_ && modal_ != view)
        return false;
    modal_ = view;
    return true;
}

DrawContext& Frame::context() {
    return *context_;
}

const PixelBuffer& Frame::surface() const {
    return context_->target();
}

Point Frame::mouseLocation() const {
    if (!window_)
        return {};
    const platform::ScreenPoint p = platform::mouseLocation(window_);
    return Point{p.x, p.y};
}

uint32_t Frame::mouseButtons() const {
    if (!window_)
        return 0;
    return platform::mouseButtons(window_);
}

void Frame::windowPaint() {
    present();
}

void Frame::windowMouseDown(int32_t x, int32_t y) {
    mouseDown(Point{x, y});
}

void Frame::windowMouseMoved(int32_t x, int32_t y) {
    mouseMoved(Point{x, y});
}

void Frame::present() {
    if (window_)
        platform::presentWindow(window_, context_->target());
}

}  // namespace qm
