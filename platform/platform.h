// Operating-system services of the editor and its controls: ticks, sleep, cursor, screen
// height, mouse state, one paint message and the child window that shows the frame's surface.
// One interface; win32/, x11/ and headless/ implement it, and only the final plug-in (or test)
// target chooses which one is linked. Each implementation also answers the module's bitmaps
// (platform/bitmap_resource.h): Win32 from the resource section, the others by linking the
// embedded table.
//
// Thread: user-interface thread only, except tickCount, which any thread may call.
// Failure: nothing throws; a window that cannot be made is null.
#pragma once

#include <cstdint>

#include "platform/pixel_buffer.h"

namespace qm::platform {

struct ScreenPoint {
    int32_t x = 0;
    int32_t y = 0;
};

/// Mouse state bits, already corrected for swapped buttons.
constexpr uint32_t kLeftButton = 1;
constexpr uint32_t kMiddleButton = 2;
constexpr uint32_t kRightButton = 4;
constexpr uint32_t kShift = 8;
constexpr uint32_t kControl = 16;
constexpr uint32_t kAlt = 32;

/// Milliseconds since an arbitrary start; wraps at 2^32.
uint32_t tickCount();
void sleepMs(uint32_t ms);

/// The module (library) handle the plug-in was loaded with; set by the library's entry.
void setModuleHandle(void* module);
void* moduleHandle();

/// Once per editor object: the services the editor base needs (OLE on Windows).
void editorServicesInit();
void editorServicesShutdown();

/// What the window tells its frame. Called on the user-interface thread from the platform's
/// event handling (serveEvents, dispatchOnePaint or the system's own dispatch).
class WindowEvents {
  public:
    virtual void windowPaint() = 0;                          // present the surface again
    virtual void windowMouseDown(int32_t x, int32_t y) = 0;  // window-relative press
    virtual void windowMouseMoved(int32_t x, int32_t y) = 0;

  protected:
    ~WindowEvents() = default;
};

class Window;  // opaque

/// A visible child window of `parent` (HWND on Windows, an X11 Window id on Linux, ignored by
/// the headless build) of the given size. Null on failure.
Window* openChildWindow(void* parent, int32_t width, int32_t height, WindowEvents* events);
void closeWindow(Window* window);
/// The system's handle of the window, for hosts that embed it by handle (an X11 Window id, an
/// HWND; headless, the window record's address); 0 for a window that is gone.
uintptr_t nativeHandle(Window* window);
/// Copies the surface to the window now (no-op headless, where tests read the surface).
void presentWindow(Window* window, const PixelBuffer& surface);
/// Asks for one paint of the window (the paint message that the drag idle step dispatches).
void invalidateWindow(Window* window);
/// Handles the window's pending events (X11 serves them here; elsewhere nothing to do).
void serveEvents(Window* window);
/// Removes at most one pending paint message of this thread and dispatches it.
void dispatchOnePaint(Window* window);

/// Cursor position in screen pixels.
ScreenPoint cursorPosition(Window* window);
void setCursorPosition(Window* window, ScreenPoint position);
void showCursor(Window* window, bool visible);
int32_t screenHeight(Window* window);
/// Buttons and modifier keys now (kLeftButton ... kAlt).
uint32_t mouseButtons(Window* window);
/// Cursor position relative to the window's top-left corner.
ScreenPoint mouseLocation(Window* window);
void setArrowCursor(Window* window);

}  // namespace qm::platform
