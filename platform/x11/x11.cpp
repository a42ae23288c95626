// X11 implementation of the platform seam: the monotonic clock, the pointer and cursor through
// Xlib, and the child window of the host's window that shows the frame's surface. Bitmaps come
// from the embedded table, which this target links.
//
// Thread: the host's user-interface thread (the thread that opened the window) for everything
// but tickCount, sleepMs and the module handle, which any thread may call. Each window has a
// Display connection of its own, used only by that thread: no XInitThreads needed, and the
// host's own connection (if it has one) is never touched.
// Failure: nothing throws. A window that cannot be made (no X server, a parent that is not a
// window, no usable visual) is null. X protocol errors on our connection are swallowed, never
// passed to the host's handler (whose default ends the process); a lost server connection
// makes the window inert.
//
// Sections: clock and module · services · error trap · the window record ·
// pixel formats · opening and closing · events · presenting · cursor and mouse.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <new>

#include "platform/platform.h"
#include "platform/x11/pixel_format.h"

namespace qm::platform {

// ---- clock and module -----------------------------------------------------------------------

uint32_t tickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms = uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u;
    return uint32_t(ms);  // wraps at 2^32, as the editor's unsigned arithmetic expects
}

void sleepMs(uint32_t ms) {
    timespec left{time_t(ms / 1000u), long(ms % 1000u) * 1000000L};
    // A signal the host handles must not cut the sleep short.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

namespace {
std::atomic<void*> gModule{nullptr};
}  // namespace

void setModuleHandle(void* module) {
    gModule.store(module, std::memory_order_release);
}

void* moduleHandle() {
    return gModule.load(std::memory_order_acquire);
}

// ---- services -------------------------------------------------------------------------------

// Nothing to set up: every window opens its own connection.
void editorServicesInit() {}
void editorServicesShutdown() {}

// ---- error trap -----------------------------------------------------------------------------

namespace {

// Xlib has one process-wide error handler and one for broken connections, and the default
// ones end the process. Every call that touches one of our connections runs inside an
// ErrorTrap: our handlers swallow what concerns the trapped connection and hand everything
// else to the handlers installed before (the host's, another thread's connection). Errors on
// our connection are only ever read by our own calls, so trapping each of them catches all.
thread_local Display* tTrapped = nullptr;
thread_local bool tTrappedError = false;
std::atomic<XErrorHandler> gHostHandler{nullptr};

std::atomic<XIOErrorHandler> gHostIoHandler{nullptr};

// A broken connection of ours is not the host's end: returning lets Xlib go on to the
// connection's exit handler (onConnectionLost) instead of ending the process.
int onXIoError(Display* display) {
    if (display != nullptr && display == tTrapped)
        return 0;
    XIOErrorHandler host = gHostIoHandler.load(std::memory_order_acquire);
    return host != nullptr ? host(display) : 0;
}

int onXError(Display* display, XErrorEvent* error) {
    if (display != nullptr && display == tTrapped) {
        tTrappedError = true;
        return 0;
    }
    XErrorHandler host = gHostHandler.load(std::memory_order_acquire);
    return host != nullptr ? host(display, error) : 0;
}

class ErrorTrap {
  public:
    explicit ErrorTrap(Display* display) : outerDisplay_(tTrapped), outerError_(tTrappedError) {
        tTrapped = display;
        tTrappedError = false;
        previous_ = XSetErrorHandler(onXError);
        if (previous_ != onXError)
            gHostHandler.store(previous_, std::memory_order_release);
        previousIo_ = XSetIOErrorHandler(onXIoError);
        if (previousIo_ != onXIoError)
            gHostIoHandler.store(previousIo_, std::memory_order_release);
    }
    ~ErrorTrap() {
        XSetIOErrorHandler(previousIo_);
        XSetErrorHandler(previous_);
        tTrapped = outerDisplay_;
        tTrappedError = outerError_ || tTrappedError;
    }
    ErrorTrap(const ErrorTrap&) = delete;
    ErrorTrap& operator=(const ErrorTrap&) = delete;

    /// Sends everything and waits for the server's answer: true when an error came back.
    bool syncFailed(Display* display) {
        XSync(display, False);
        return tTrappedError;
    }

  private:
    XErrorHandler previous_ = nullptr;
    XIOErrorHandler previousIo_ = nullptr;
    Display* outerDisplay_;
    bool outerError_;
};

}  // namespace

// ---- the window record ----------------------------------------------------------------------

namespace {

struct PixelFormat {
    x11::PixelChannel red, green, blue;
    unsigned long opaque = 0;  // bits of the depth outside the colour masks (alpha), all set
    bool direct = false;       // 32 bits per pixel, 0x00RRGGBB layout, our byte order
};

}  // namespace

// Owned by the caller from openChildWindow to closeWindow. A record whose window the host
// destroyed first (with its own) stays until closeWindow; one closed from inside one of its
// own event calls stays until that call returns.
class Window {
  public:
    Display* display = nullptr;  // ours; null once released
    ::Window xid = 0;            // 0 once destroyed
    ::Window root = 0;
    int screen = 0;
    Visual* visual = nullptr;
    int depth = 0;
    Colormap colormap = 0;  // created for the window when the parent's visual would not do
    GC gc = nullptr;
    XImage* image = nullptr;
    PixelFormat format;
    Cursor invisibleCursor = 0;
    Cursor arrowCursor = 0;
    bool arrowWanted = false;
    int32_t showCount = 0;  // as the system's display count: hidden below 0
    WindowEvents* events = nullptr;
    int32_t callDepth = 0;     // calls into events in progress
    bool closed = false;       // closeWindow was called
    bool lost = false;         // the connection to the server broke
    bool paintWanted = false;  // invalidateWindow since the last paint
    uint32_t pressState = 0;   // buttons and keys of the press being delivered
    bool pressStateFresh = false;
};

namespace {

bool usable(const Window* window) {
    return window != nullptr && !window->closed && !window->lost && window->display != nullptr;
}

bool hasWindow(const Window* window) {
    return usable(window) && window->xid != 0;
}

// Xlib calls this instead of ending the process when our connection breaks; the window goes
// quiet, and Xlib's calls on the broken connection return at once from then on.
void onConnectionLost(Display*, void* data) {
    static_cast<Window*>(data)->lost = true;
}

// ---- pixel formats --------------------------------------------------------------------------

bool nativeIsLsbFirst() {
    const uint16_t probe = 1;
    return *reinterpret_cast<const uint8_t*>(&probe) == 1;
}

PixelFormat formatOf(const Visual* visual, int depth, const XImage* image) {
    PixelFormat f;
    f.red = x11::pixelChannel(visual->red_mask);
    f.green = x11::pixelChannel(visual->green_mask);
    f.blue = x11::pixelChannel(visual->blue_mask);
    const unsigned long depthMask = depth >= 32 ? 0xFFFFFFFFul : ((1ul << depth) - 1ul);
    f.opaque = depthMask & ~(visual->red_mask | visual->green_mask | visual->blue_mask);
    f.direct = image->bits_per_pixel == 32 && visual->red_mask == 0xFF0000ul &&
               visual->green_mask == 0x00FF00ul && visual->blue_mask == 0x0000FFul &&
               image->byte_order == (nativeIsLsbFirst() ? LSBFirst : MSBFirst);
    return f;
}

unsigned long pixelValue(uint32_t argb, const PixelFormat& f) {
    return x11::toChannel((argb >> 16) & 0xFFu, f.red) |
           x11::toChannel((argb >> 8) & 0xFFu, f.green) | x11::toChannel(argb & 0xFFu, f.blue) |
           f.opaque;
}

// A TrueColor visual for the window: the parent's when it is one (the usual case, and the
// only one that needs no colormap of our own), else the screen's first of depth 24, 32, 16, 15, 8.
bool chooseVisual(Display* display, const XWindowAttributes& parent, Visual*& visual, int& depth,
                  bool& ownColormap) {
    if (parent.visual != nullptr && parent.visual->c_class == TrueColor) {
        visual = parent.visual;
        depth = parent.depth;
        ownColormap = false;
        return true;
    }
    const int screen = XScreenNumberOfScreen(parent.screen);
    for (int d : {24, 32, 16, 15, 8}) {
        XVisualInfo info{};
        if (XMatchVisualInfo(display, screen, d, TrueColor, &info)) {
            visual = info.visual;
            depth = info.depth;
            ownColormap = true;
            return true;
        }
    }
    return false;
}

// Frees everything of the record on the server and the connection; the record stays.
void release(Window* window) {
    Display* display = window->display;
    if (display == nullptr)
        return;
    if (!window->lost) {
        ErrorTrap trap(display);
        if (window->image != nullptr)
            XDestroyImage(window->image);  // frees the pixel buffer too
        if (window->gc != nullptr)
            XFreeGC(display, window->gc);
        if (window->xid != 0)
            XDestroyWindow(display, window->xid);
        if (window->invisibleCursor != 0)
            XFreeCursor(display, window->invisibleCursor);
        if (window->arrowCursor != 0)
            XFreeCursor(display, window->arrowCursor);
        if (window->colormap != 0)
            XFreeColormap(display, window->colormap);
        XSync(display, False);
        XCloseDisplay(display);
    } else {
        // The server is gone: only the client side is freed (Xlib sends nothing now).
        ErrorTrap trap(display);
        if (window->image != nullptr)
            XDestroyImage(window->image);
        if (window->gc != nullptr)
            XFreeGC(display, window->gc);
        XCloseDisplay(display);
    }
    window->display = nullptr;
    window->image = nullptr;
    window->gc = nullptr;
    window->xid = 0;
}

// Calls into the frame may close this very window (a drag loop idles the host, which may
// close the editor); the record then lives on until the outermost call returns.
class EventScope {
  public:
    explicit EventScope(Window* window) : window_(window) { ++window_->callDepth; }
    ~EventScope() {
        if (--window_->callDepth == 0 && window_->closed) {
            release(window_);
            delete window_;
        }
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

  private:
    Window* window_;
};

uint32_t stateBits(unsigned int state) {
    uint32_t bits = 0;
    if (state & Button1Mask)
        bits |= kLeftButton;
    if (state & Button2Mask)
        bits |= kMiddleButton;
    if (state & Button3Mask)
        bits |= kRightButton;
    if (state & ShiftMask)
        bits |= kShift;
    if (state & ControlMask)
        bits |= kControl;
    if (state & Mod1Mask)
        bits |= kAlt;
    return bits;
}

uint32_t buttonBit(unsigned int button) {
    switch (button) {
        case Button1:
            return kLeftButton;
        case Button2:
            return kMiddleButton;
        case Button3:
            return kRightButton;
        default:
            return 0;  // wheel and extra buttons are no presses here
    }
}

void applyCursor(Window* window) {
    if (!hasWindow(window))
        return;
    if (window->showCount < 0) {
        if (window->invisibleCursor == 0) {
            static const char kEmpty[1] = {0};
            Pixmap blank = XCreateBitmapFromData(window->display, window->xid, kEmpty, 1, 1);
            if (blank != 0) {
                XColor black{};
                window->invisibleCursor =
                    XCreatePixmapCursor(window->display, blank, blank, &black, &black, 0, 0);
                XFreePixmap(window->display, blank);
            }
        }
        XDefineCursor(window->display, window->xid, window->invisibleCursor);
    } else if (window->arrowWanted) {
        if (window->arrowCursor == 0)
            window->arrowCursor = XCreateFontCursor(window->display, XC_left_ptr);
        XDefineCursor(window->display, window->xid, window->arrowCursor);
    } else {
        XUndefineCursor(window->display, window->xid);
    }
    XFlush(window->display);
}

}  // namespace

// ---- opening and closing --------------------------------------------------------------------

Window* openChildWindow(void* parent, int32_t width, int32_t height, WindowEvents* events) {
    const ::Window parentXid = ::Window(reinterpret_cast<uintptr_t>(parent));
    if (parentXid == 0 || width <= 0 || height <= 0 || width > 32767 || height > 32767)
        return nullptr;
    auto* window = new (std::nothrow) Window;
    if (window == nullptr)
        return nullptr;
    // The host may hand us no display (or one we must not share across threads): our own.
    window->display = XOpenDisplay(nullptr);
    if (window->display == nullptr) {
        delete window;
        return nullptr;
    }
    Display* display = window->display;
    XSetIOErrorExitHandler(display, onConnectionLost, window);

    bool ok = false;
    {
        ErrorTrap trap(display);
        XWindowAttributes pa{};
        bool ownColormap = false;
        if (XGetWindowAttributes(display, parentXid, &pa) != 0 && !trap.syncFailed(display) &&
            pa.c_class == InputOutput &&
            chooseVisual(display, pa, window->visual, window->depth, ownColormap)) {
            window->screen = XScreenNumberOfScreen(pa.screen);
            window->root = pa.root;
            XSetWindowAttributes wa{};
            unsigned long mask = CWBackPixmap | CWBorderPixel | CWBitGravity | CWEventMask;
            wa.background_pixmap = None;  // the surface covers every pixel: no flicker
            wa.border_pixel = 0;
            wa.bit_gravity = NorthWestGravity;
            wa.event_mask =
                ExposureMask | ButtonPressMask | PointerMotionMask | StructureNotifyMask;
            if (ownColormap) {
                window->colormap = XCreateColormap(display, pa.root, window->visual, AllocNone);
                wa.colormap = window->colormap;
                mask |= CWColormap;
            }
            window->xid = XCreateWindow(display, parentXid, 0, 0, unsigned(width), unsigned(height),
                                        0, window->depth, InputOutput, window->visual, mask, &wa);
            if (window->xid != 0)
                window->gc = XCreateGC(display, window->xid, 0, nullptr);
            window->image = XCreateImage(display, window->visual, unsigned(window->depth), ZPixmap,
                                         0, nullptr, unsigned(width), unsigned(height), 32, 0);
            if (window->image != nullptr) {
                const size_t bytes = size_t(window->image->bytes_per_line) * size_t(height);
                window->image->data = static_cast<char*>(std::calloc(bytes, 1));
                if (window->image->data != nullptr)
                    window->format = formatOf(window->visual, window->depth, window->image);
            }
            if (window->xid != 0 && window->gc != nullptr && window->image != nullptr &&
                window->image->data != nullptr) {
                XMapWindow(display, window->xid);
                ok = !trap.syncFailed(display);
            }
        }
    }
    if (!ok || window->lost) {
        release(window);
        delete window;
        return nullptr;
    }
    window->events = events;
    return window;
}

void closeWindow(Window* window) {
    if (window == nullptr || window->closed)
        return;
    window->closed = true;
    window->events = nullptr;
    if (window->callDepth > 0)
        return;  // the outermost event call frees it
    release(window);
    delete window;
}

uintptr_t nativeHandle(Window* window) {
    return hasWindow(window) ? uintptr_t(window->xid) : 0;
}

// ---- events ---------------------------------------------------------------------------------

namespace {

void paint(Window* window) {
    window->paintWanted = false;
    if (window->events != nullptr)
        window->events->windowPaint();
}

// Every queued Expose of the window: one paint of the whole surface answers them all.
void dropQueuedExposes(Window* window) {
    XEvent more;
    while (XCheckTypedWindowEvent(window->display, window->xid, Expose, &more)) {
    }
}

// The next event of the window, with what it makes redundant taken out of the queue; false
// when none is pending. Reads the connection, so it runs inside a trap; the frame is called
// outside of it (see deliver), where the host may run and set handlers of its own.
bool takeEvent(Window* window, XEvent& event) {
    ErrorTrap trap(window->display);
    if (window->lost || XPending(window->display) <= 0)
        return false;
    XNextEvent(window->display, &event);
    if (event.type == Expose) {
        dropQueuedExposes(window);
    } else if (event.type == MotionNotify) {
        // Only the last of a run of moves matters.
        while (XEventsQueued(window->display, QueuedAlready) > 0) {
            XEvent next;
            XPeekEvent(window->display, &next);
            if (next.type != MotionNotify || next.xmotion.window != window->xid)
                break;
            XNextEvent(window->display, &event);
        }
    }
    return true;
}

void deliver(Window* window, const XEvent& event) {
    switch (event.type) {
        case Expose:
            paint(window);
            break;
        case ButtonPress: {
            const uint32_t bit = buttonBit(event.xbutton.button);
            if (bit == 0 || window->events == nullptr)
                break;
            // The press is served up to one host idle after it happened, and a short click is
            // over by then: the control's first look at the mouse sees the press as it was.
            window->pressState = stateBits(event.xbutton.state) | bit;
            window->pressStateFresh = true;
            window->events->windowMouseDown(event.xbutton.x, event.xbutton.y);
            window->pressStateFresh = false;
            break;
        }
        case MotionNotify:
            if (window->events != nullptr)
                window->events->windowMouseMoved(event.xmotion.x, event.xmotion.y);
            break;
        case DestroyNotify:
            if (event.xdestroywindow.window == window->xid)
                window->xid = 0;  // the host destroyed its window, and ours with it
            break;
        default:
            break;
    }
}

}  // namespace

void serveEvents(Window* window) {
    if (!usable(window))
        return;
    EventScope scope(window);
    XEvent event;
    while (usable(window) && takeEvent(window, event))
        deliver(window, event);
    if (hasWindow(window) && window->paintWanted)
        paint(window);
}

void dispatchOnePaint(Window* window) {
    if (!hasWindow(window))
        return;
    EventScope scope(window);
    bool exposed = false;
    {
        ErrorTrap trap(window->display);
        XEvent event;
        // Searches what is queued and what the server has sent since (and flushes first).
        exposed = XCheckTypedWindowEvent(window->display, window->xid, Expose, &event);
        if (exposed)
            dropQueuedExposes(window);
    }
    if (exposed || window->paintWanted)
        paint(window);
}

void invalidateWindow(Window* window) {
    if (hasWindow(window))
        window->paintWanted = true;
}

// ---- presenting -----------------------------------------------------------------------------

void presentWindow(Window* window, const PixelBuffer& surface) {
    if (!hasWindow(window) || surface.pixels == nullptr || surface.width <= 0 ||
        surface.height <= 0 || surface.stride < surface.width)
        return;
    XImage* image = window->image;
    const int32_t w = surface.width < image->width ? surface.width : image->width;
    const int32_t h = surface.height < image->height ? surface.height : image->height;
    const PixelFormat& f = window->format;
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* src = surface.pixels + size_t(y) * size_t(surface.stride);
        if (f.direct) {
            auto* dst =
                reinterpret_cast<uint32_t*>(image->data + size_t(y) * image->bytes_per_line);
            for (int32_t x = 0; x < w; ++x)
                dst[x] = (src[x] & 0x00FFFFFFu) | uint32_t(f.opaque);
        } else {
            for (int32_t x = 0; x < w; ++x)
                XPutPixel(image, x, y, pixelValue(src[x], f));
        }
    }
    ErrorTrap trap(window->display);
    XPutImage(window->display, window->xid, window->gc, image, 0, 0, 0, 0, unsigned(w),
              unsigned(h));
    XFlush(window->display);
}

// ---- cursor and mouse -----------------------------------------------------------------------

namespace {

struct Pointer {
    int rootX = 0, rootY = 0;  // screen
    int winX = 0, winY = 0;    // relative to the window
    unsigned int state = 0;
    bool ok = false;
};

Pointer queryPointer(Window* window) {
    Pointer p;
    if (!hasWindow(window))
        return p;
    ErrorTrap trap(window->display);
    ::Window rootReturn = 0, child = 0;
    const Bool sameScreen = XQueryPointer(window->display, window->xid, &rootReturn, &child,
                                          &p.rootX, &p.rootY, &p.winX, &p.winY, &p.state);
    p.ok = !tTrappedError && !window->lost;
    if (!sameScreen) {
        // On another screen the window coordinates are 0; the screen ones still hold.
        p.winX = p.winY = 0;
    }
    return p;
}

}  // namespace

ScreenPoint cursorPosition(Window* window) {
    const Pointer p = queryPointer(window);
    return {int32_t(p.rootX), int32_t(p.rootY)};
}

void setCursorPosition(Window* window, ScreenPoint position) {
    if (!hasWindow(window))
        return;
    ErrorTrap trap(window->display);
    XWarpPointer(window->display, None, window->root, 0, 0, 0, 0, position.x, position.y);
    XFlush(window->display);
}

void showCursor(Window* window, bool visible) {
    if (!usable(window))
        return;
    window->showCount += visible ? 1 : -1;
    ErrorTrap trap(window->display);
    applyCursor(window);
}

int32_t screenHeight(Window* window) {
    if (!usable(window))
        return 0;
    return int32_t(DisplayHeight(window->display, window->screen));
}

uint32_t mouseButtons(Window* window) {
    if (!hasWindow(window))
        return 0;
    if (window->pressStateFresh) {
        window->pressStateFresh = false;
        return window->pressState;
    }
    const Pointer p = queryPointer(window);
    return p.ok ? stateBits(p.state) : 0;
}

ScreenPoint mouseLocation(Window* window) {
    const Pointer p = queryPointer(window);
    return {int32_t(p.winX), int32_t(p.winY)};
}

void setArrowCursor(Window* window) {
    if (!usable(window))
        return;
    const bool changed = !window->arrowWanted;
    window->arrowWanted = true;
    // While hidden the arrow waits for the cursor to come back.
    if (changed && window->showCount >= 0) {
        ErrorTrap trap(window->display);
        applyCursor(window);
    }
}

}  // namespace qm::platform
