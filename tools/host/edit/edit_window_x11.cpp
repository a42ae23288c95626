// The edit verb's host window on X11: a top-level window of its own connection to the display
// named by DISPLAY, screenshots through XGetImage, clicks through the XTEST extension.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/x11/pixel_format.h"
#include "tools/host/edit/edit_system.h"

// Last: Xlib's macros (None, Bool, Status) must not reach the other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace qm::cli {

namespace {

// This process's X errors (a screenshot of a window that is not viewable, say) are reported
// where they happen, not by ending the process as Xlib's default handler would.
std::atomic<int> gHostXErrors{0};
int onHostXError(Display*, XErrorEvent*) {
    gHostXErrors.fetch_add(1, std::memory_order_relaxed);
    return 0;
}

}  // namespace

struct EditWindow::Impl {
    Display* display = nullptr;
    ::Window window = 0;
    Atom deleteWindow = 0;
    int32_t width = 0;
    int32_t height = 0;
};

EditWindow::EditWindow() : impl_(new Impl) {}

EditWindow::~EditWindow() {
    if (impl_->display != nullptr) {
        if (impl_->window != 0) {
            XDestroyWindow(impl_->display, impl_->window);
        }
        XCloseDisplay(impl_->display);
    }
    delete impl_;
}

bool EditWindow::open(int32_t width, int32_t height, const std::string& title, std::string& error) {
    XSetErrorHandler(onHostXError);
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        const char* name = std::getenv("DISPLAY");
        error = std::string("cannot open the X display '") + (name ? name : "") + "'";
        return false;
    }
    impl_->display = display;
    impl_->width = width;
    impl_->height = height;
    const int screen = DefaultScreen(display);
    XSetWindowAttributes wa{};
    wa.background_pixel = BlackPixel(display, screen);
    wa.event_mask = StructureNotifyMask | ExposureMask;
    impl_->window = XCreateWindow(display, RootWindow(display, screen), 100, 100, unsigned(width),
                                  unsigned(height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                  CWBackPixel | CWEventMask, &wa);
    XStoreName(display, impl_->window, title.c_str());
    XSizeHints* hints = XAllocSizeHints();
    if (hints != nullptr) {
        // The editor has one size.
        hints->flags = PMinSize | PMaxSize | PPosition;
        hints->x = 100;
        hints->y = 100;
        hints->min_width = hints->max_width = width;
        hints->min_height = hints->max_height = height;
        XSetWMNormalHints(display, impl_->window, hints);
        XFree(hints);
    }
    impl_->deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(display, impl_->window, &impl_->deleteWindow, 1);
    XMapRaised(display, impl_->window);
    // Shown once the server (or a window manager) has mapped it.
    XFlush(display);
    for (int i = 0; i < 500; ++i) {
        XEvent event;
        if (XCheckTypedWindowEvent(display, impl_->window, MapNotify, &event)) {
            XSync(display, False);
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    error = "the X server did not show the window";
    return false;
}

void* EditWindow::parentHandle() const {
    return reinterpret_cast<void*>(uintptr_t(impl_->window));
}

bool EditWindow::serve() {
    bool open = impl_->window != 0;
    while (impl_->display != nullptr && XPending(impl_->display) > 0) {
        XEvent event;
        XNextEvent(impl_->display, &event);
        if (event.type == ClientMessage && event.xclient.window == impl_->window &&
            Atom(event.xclient.data.l[0]) == impl_->deleteWindow) {
            open = false;
        }
        if (event.type == DestroyNotify && event.xdestroywindow.window == impl_->window) {
            impl_->window = 0;
            open = false;
        }
    }
    return open;
}

void EditWindow::wait(int32_t ms) {
    // The editor reads its own connection when idled; this one only hears of closing.
    std::this_thread::sleep_for(std::chrono::milliseconds(std::max(ms, 0)));
}

bool EditWindow::capture(std::vector<uint32_t>& pixels, std::string& error) {
    if (impl_->display == nullptr || impl_->window == 0) {
        error = "no window to take a screenshot of";
        return false;
    }
    Display* display = impl_->display;
    XSync(display, False);
    const int errorsBefore = gHostXErrors.load(std::memory_order_relaxed);
    XImage* image = XGetImage(display, impl_->window, 0, 0, unsigned(impl_->width),
                              unsigned(impl_->height), AllPlanes, ZPixmap);
    if (image == nullptr || gHostXErrors.load(std::memory_order_relaxed) != errorsBefore) {
        if (image != nullptr) {
            XDestroyImage(image);
        }
        error = "the X server gave no picture of the window (is it on screen?)";
        return false;
    }
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, impl_->window, &attributes);
    const Visual* visual = attributes.visual;
    const bool trueColor = visual->c_class == TrueColor || visual->c_class == DirectColor;
    const x11::PixelChannel red = x11::pixelChannel(visual->red_mask);
    const x11::PixelChannel green = x11::pixelChannel(visual->green_mask);
    const x11::PixelChannel blue = x11::pixelChannel(visual->blue_mask);
    pixels.assign(size_t(impl_->width) * size_t(impl_->height), 0);
    for (int32_t y = 0; y < impl_->height; ++y) {
        for (int32_t x = 0; x < impl_->width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            uint32_t rgb = 0;
            if (trueColor) {
                rgb = (x11::fromChannel(p, red) << 16) | (x11::fromChannel(p, green) << 8) |
                      x11::fromChannel(p, blue);
            } else {
                XColor color{};
                color.pixel = p;
                XQueryColor(display, attributes.colormap, &color);
                rgb = (uint32_t(color.red >> 8) << 16) | (uint32_t(color.green >> 8) << 8) |
                      uint32_t(color.blue >> 8);
            }
            pixels[size_t(y) * size_t(impl_->width) + size_t(x)] = 0xFF000000u | rgb;
        }
    }
    XDestroyImage(image);
    return true;
}

bool EditWindow::click(int32_t x, int32_t y, std::string& error) {
    if (impl_->display == nullptr || impl_->window == 0) {
        error = "no window to click in";
        return false;
    }
    Display* display = impl_->display;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &eventBase, &errorBase, &major, &minor)) {
        error = "the X server has no XTEST extension to click with";
        return false;
    }
    // Press and release together: the editor's controls follow the button while it is down,
    // and nothing here could let it up while the editor is being served.
    XWarpPointer(display, 0, impl_->window, 0, 0, 0, 0, x, y);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    return true;
}

}  // namespace qm::cli
