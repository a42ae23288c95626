// Win32 implementation of the platform seam: the system's clock, cursor, mouse and OLE calls,
// bitmap resources of the module, and the child window that shows the frame's surface.
//
// Thread: user-interface thread (the host's window thread) for everything but tickCount and
// setModuleHandle (the loader's thread, in DllMain, before any other call).
// Failure: a window that cannot be made is null; a missing or out-of-range resource is empty.
//
// Sections: module and clock · resources · OLE · the child window · cursor and mouse.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <new>

#include "platform/bitmap_resource.h"
#include "platform/platform.h"

namespace qm::platform {

// ---- module and clock -----------------------------------------------------------------------

namespace {

std::atomic<HMODULE> gModule{nullptr};

// The module that holds this code, for when the library entry has not stored its handle yet
// (or a program links the platform statically and never does).
HMODULE moduleOfThisCode() {
    HMODULE module = nullptr;
    GetModuleHandleExA(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCSTR>(&moduleOfThisCode), &module);
    return module;
}

HMODULE currentModule() {
    HMODULE module = gModule.load(std::memory_order_acquire);
    return module != nullptr ? module : moduleOfThisCode();
}

}  // namespace

uint32_t tickCount() {
    return GetTickCount();
}

void sleepMs(uint32_t ms) {
    Sleep(ms);
}

void setModuleHandle(void* module) {
    gModule.store(static_cast<HMODULE>(module), std::memory_order_release);
}

void* moduleHandle() {
    return gModule.load(std::memory_order_acquire);
}

}  // namespace qm::platform

// ---- resources ------------------------------------------------------------------------------

namespace qm::resources {

// The bitmap lookup for the DLL: the module's own resource section, bound by maximizer.rc.
ResourceBytes bitmapResource(int32_t id) {
    // A numeric resource id is 16 bits; anything else would be taken for a name pointer.
    if (id <= 0 || id > 0xFFFF) {
        return {};
    }
    HMODULE module = platform::currentModule();
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(2) /* BITMAP */);
    if (info == nullptr) {
        return {};
    }
    HGLOBAL loaded = LoadResource(module, info);
    const DWORD size = SizeofResource(module, info);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr || size == 0) {
        return {};
    }
    // Resources live as long as the module; nothing to free.
    return {static_cast<const uint8_t*>(data), size_t(size)};
}

}  // namespace qm::resources

namespace qm::platform {

// ---- OLE ------------------------------------------------------------------------------------

namespace {

// OleInitialize is per thread and must be balanced only when it succeeded: a host that made
// its thread multithreaded gets RPC_E_CHANGED_MODE, and uninitializing then would tear down
// the host's own COM. So each thread counts its successes, in a TLS slot of our own: C++
// thread_local would take a slot that is never given back, one more each time a host loads
// the library again, until the process has none left.
class OleInitCounts {
  public:
    OleInitCounts() : index_(TlsAlloc()) {}
    ~OleInitCounts() {
        if (index_ != TLS_OUT_OF_INDEXES) {
            TlsFree(index_);
        }
    }
    OleInitCounts(const OleInitCounts&) = delete;
    OleInitCounts& operator=(const OleInitCounts&) = delete;

    bool usable() const { return index_ != TLS_OUT_OF_INDEXES; }
    intptr_t get() const { return reinterpret_cast<intptr_t>(TlsGetValue(index_)); }
    void set(intptr_t count) { TlsSetValue(index_, reinterpret_cast<void*>(count)); }

  private:
    DWORD index_;
};

OleInitCounts gOleInits;  // made and freed with the module

}  // namespace

void editorServicesInit() {
    // Without a slot to count in, leave OLE alone rather than risk an unbalanced shutdown.
    if (gOleInits.usable() && SUCCEEDED(OleInitialize(nullptr))) {
        gOleInits.set(gOleInits.get() + 1);
    }
}

void editorServicesShutdown() {
    if (gOleInits.usable() && gOleInits.get() > 0) {
        gOleInits.set(gOleInits.get() - 1);
        OleUninitialize();
    }
}

// ---- the child window -----------------------------------------------------------------------

}  // namespace qm::platform

// Owned by the caller from openChildWindow to closeWindow, even when the host destroys its own
// window (and ours with it) first: then hwnd is null and the events are no longer called.
class qm::platform::Window {
  public:
    HWND hwnd = nullptr;             // null after WM_NCDESTROY
    WindowEvents* events = nullptr;  // null once closed or destroyed
    HDC paintDc = nullptr;           // set while WM_PAINT is served
    int32_t depth = 0;               // calls into events in progress
    bool closed = false;             // closeWindow was called
};

namespace qm::platform {

namespace {

constexpr char kClassName[] = "QuarnelMaximizerFrame";
int32_t gOpenWindows = 0;  // of this module; the class lives while one is open

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

bool registerClassOnce(HMODULE module) {
    if (gOpenWindows > 0) {
        return true;
    }
    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = windowProc;
    wc.hInstance = module;
    wc.hCursor = nullptr;        // the editor's mouse-move hook sets the arrow
    wc.hbrBackground = nullptr;  // the surface covers the whole client area
    wc.lpszClassName = kClassName;
    // Left over from a module that lost track (should not happen): reuse it.
    return RegisterClassExA(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void releaseClass(HMODULE module) {
    if (--gOpenWindows == 0) {
        UnregisterClassA(kClassName, module);
    }
}

// Signed client coordinates: a press or move outside the client area (mouse captured by the
// host, or a multi-monitor layout) has negative coordinates, which LOWORD would lose.
int32_t xOf(LPARAM lParam) {
    return int32_t(int16_t(LOWORD(lParam)));
}
int32_t yOf(LPARAM lParam) {
    return int32_t(int16_t(HIWORD(lParam)));
}

// Calls into the frame may close this very window (a drag loop idles the host, which may send
// effEditClose); the record then lives on until the outermost call returns.
class EventScope {
  public:
    explicit EventScope(Window* window) : window_(window) { ++window_->depth; }
    ~EventScope() {
        if (--window_->depth == 0 && window_->closed && window_->hwnd == nullptr) {
            delete window_;
        }
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

  private:
    Window* window_;
};

LRESULT CALLBACK windowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* window = reinterpret_cast<Window*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        window = static_cast<Window*>(create->lpCreateParams);
        window->hwnd = hwnd;
        SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(window));
    }
    if (window == nullptr) {
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            if (window->events != nullptr) {
                EventScope scope(window);
                window->paintDc = dc;
                window->events->windowPaint();
                window->paintDc = nullptr;
            }
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            return 1;  // the surface paints every pixel; erasing first would flicker
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (window->events != nullptr) {
                EventScope scope(window);
                window->events->windowMouseDown(xOf(lParam), yOf(lParam));
            }
            return 0;
        case WM_MOUSEMOVE:
            if (window->events != nullptr) {
                EventScope scope(window);
                window->events->windowMouseMoved(xOf(lParam), yOf(lParam));
            }
            return 0;
        case WM_NCDESTROY:
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
            window->hwnd = nullptr;
            window->events = nullptr;
            if (window->closed && window->depth == 0) {
                delete window;
            }
            break;
        default:
            break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

Window* openChildWindow(void* parent, int32_t width, int32_t height, WindowEvents* events) {
    HWND parentWindow = static_cast<HWND>(parent);
    if (parentWindow == nullptr || !IsWindow(parentWindow) || width < 0 || height < 0) {
        return nullptr;
    }
    HMODULE module = currentModule();
    if (!registerClassOnce(module)) {
        return nullptr;
    }
    ++gOpenWindows;
    auto* window = new (std::nothrow) Window;
    if (window == nullptr) {
        releaseClass(module);
        return nullptr;
    }
    window->events = events;
    HWND hwnd = CreateWindowExA(0, kClassName, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0,
                                width, height, parentWindow, nullptr, module, window);
    if (hwnd == nullptr) {
        delete window;  // not closed, so a WM_NCDESTROY during the failure kept it
        releaseClass(module);
        return nullptr;
    }
    return window;
}

uintptr_t nativeHandle(Window* window) {
    return window != nullptr ? reinterpret_cast<uintptr_t>(window->hwnd) : 0;
}

void closeWindow(Window* window) {
    if (window == nullptr) {
        return;
    }
    window->closed = true;
    window->events = nullptr;
    if (window->hwnd != nullptr) {
        // WM_NCDESTROY frees the record, now or when the outermost event call returns.
        DestroyWindow(window->hwnd);
    } else if (window->depth == 0) {
        delete window;  // the host destroyed its window, and ours with it, already
    }
    releaseClass(currentModule());
}

void presentWindow(Window* window, const PixelBuffer& surface) {
    if (window == nullptr || window->hwnd == nullptr || surface.pixels == nullptr ||
        surface.width <= 0 || surface.height <= 0 || surface.stride < surface.width) {
        return;
    }
    // 0xAARRGGBB in memory is B, G, R, A: the layout of a 32-bit BI_RGB DIB. A negative height
    // makes it top-down, and the row width of the DIB is the stride.
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = surface.stride;
    info.bmiHeader.biHeight = -surface.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC dc = window->paintDc != nullptr ? window->paintDc : GetDC(window->hwnd);
    if (dc == nullptr) {
        return;
    }
    SetDIBitsToDevice(dc, 0, 0, DWORD(surface.width), DWORD(surface.height), 0, 0, 0,
                      UINT(surface.height), surface.pixels, &info, DIB_RGB_COLORS);
    if (dc != window->paintDc) {
        ReleaseDC(window->hwnd, dc);
    }
}

void invalidateWindow(Window* window) {
    if (window != nullptr && window->hwnd != nullptr) {
        InvalidateRect(window->hwnd, nullptr, FALSE);
    }
}

void serveEvents(Window*) {
    // The host's message loop dispatches our messages.
}

void dispatchOnePaint(Window*) {
    // Any paint message of this thread, the host's windows included: the drag loop keeps the
    // whole user interface alive, not only the editor.
    MSG message;
    if (PeekMessageA(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) {
        DispatchMessageA(&message);
    }
}

// ---- cursor and mouse -----------------------------------------------------------------------

ScreenPoint cursorPosition(Window*) {
    POINT p = {};
    GetCursorPos(&p);
    return {int32_t(p.x), int32_t(p.y)};
}

void setCursorPosition(Window*, ScreenPoint position) {
    SetCursorPos(position.x, position.y);
}

void showCursor(Window*, bool visible) {
    ShowCursor(visible ? TRUE : FALSE);
}

int32_t screenHeight(Window*) {
    return int32_t(GetSystemMetrics(SM_CYSCREEN));
}

uint32_t mouseButtons(Window*) {
    auto down = [](int key) { return (GetAsyncKeyState(key) & 0x8000) != 0; };
    // GetAsyncKeyState reads the physical buttons; swapped buttons exchange left and right.
    const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    uint32_t buttons = 0;
    if (down(VK_LBUTTON)) {
        buttons |= swapped ? kRightButton : kLeftButton;
    }
    if (down(VK_RBUTTON)) {
        buttons |= swapped ? kLeftButton : kRightButton;
    }
    if (down(VK_MBUTTON)) {
        buttons |= kMiddleButton;
    }
    if (down(VK_SHIFT)) {
        buttons |= kShift;
    }
    if (down(VK_CONTROL)) {
        buttons |= kControl;
    }
    if (down(VK_MENU)) {
        buttons |= kAlt;
    }
    return buttons;
}

ScreenPoint mouseLocation(Window* window) {
    POINT p = {};
    GetCursorPos(&p);
    if (window != nullptr && window->hwnd != nullptr) {
        ScreenToClient(window->hwnd, &p);
    }
    return {int32_t(p.x), int32_t(p.y)};
}

void setArrowCursor(Window*) {
    SetCursor(LoadCursorA(nullptr, IDC_ARROW));
}

}  // namespace qm::platform
