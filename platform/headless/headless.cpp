// Headless implementation of the platform seam: a fake clock, a scripted mouse on a fake
// screen, windows that only remember their events; bitmaps come from the embedded table, which
// this target links.
//
// Thread: one thread (tests and the user-interface code they drive), except tickCount, which
// reads an atomic.
//
// Sections: state · clock and module · services · windows · cursor and mouse ·
// scripting.
#include "platform/headless/headless.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <vector>

#include "platform/platform.h"

namespace qm::platform {

// What a headless window is: the events it reports to, and its size.
class Window {
  public:
    WindowEvents* events = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

}  // namespace qm::platform

namespace qm::headless {

// ---- state ----------------------------------------------------------------------------------

namespace {

struct Sample {
    bool relative = false;
    uint32_t buttons = 0;
    int32_t x = 0;  // window-relative position, or the move when relative
    int32_t y = 0;
};

struct State {
    uint32_t slept = 0;
    int32_t screenHeight = 1080;
    int32_t originX = 100;
    int32_t originY = 100;
    uint32_t buttons = 0;
    int32_t mouseX = 0;
    int32_t mouseY = 0;
    std::deque<Sample> queue;
    int32_t showCount = 0;
    int32_t warps = 0;
    int32_t arrowSets = 0;
    platform::Window* paintFor = nullptr;  // the pending paint's window, or null
    int32_t paintsDispatched = 0;
    int32_t presents = 0;
    bool openFails = false;
    int32_t servicesInits = 0;
    int32_t servicesShutdowns = 0;
};

std::atomic<uint32_t> gTicks{0};
std::atomic<void*> gModule{nullptr};
State gState;
std::vector<platform::Window*> gWindows;  // open windows, oldest first

bool isOpen(platform::Window* window) {
    return window && std::find(gWindows.begin(), gWindows.end(), window) != gWindows.end();
}

}  // namespace

}  // namespace qm::headless

namespace qm::platform {

using headless::gState;

// ---- clock and module -----------------------------------------------------------------------

uint32_t tickCount() {
    return headless::gTicks.load(std::memory_order_relaxed);
}

void sleepMs(uint32_t ms) {
    headless::gTicks.fetch_add(ms, std::memory_order_relaxed);
    gState.slept += ms;
}

void setModuleHandle(void* module) {
    headless::gModule.store(module, std::memory_order_release);
}

void* moduleHandle() {
    return headless::gModule.load(std::memory_order_acquire);
}

// ---- services -------------------------------------------------------------------------------

void editorServicesInit() {
    ++gState.servicesInits;
}

void editorServicesShutdown() {
    ++gState.servicesShutdowns;
}

// ---- windows --------------------------------------------------------------------------------

Window* openChildWindow(void*, int32_t width, int32_t height, WindowEvents* events) {
    if (gState.openFails)
        return nullptr;
    Window* window = new Window();
    window->events = events;
    window->width = width;
    window->height = height;
    headless::gWindows.push_back(window);
    return window;
}

void closeWindow(Window* window) {
    auto& windows = headless::gWindows;
    const auto it = std::find(windows.begin(), windows.end(), window);
    if (it == windows.end())
        return;  // null, or not ours: nothing to close
    windows.erase(it);
    if (gState.paintFor == window)
        gState.paintFor = nullptr;
    delete window;
}

uintptr_t nativeHandle(Window* window) {
    return reinterpret_cast<uintptr_t>(window);  // unique while the window lives
}

void presentWindow(Window*, const PixelBuffer&) {
    ++gState.presents;
}

// Paint requests coalesce into one pending paint, as the system's paint message does.
void invalidateWindow(Window* window) {
    if (headless::isOpen(window))
        gState.paintFor = window;
}

void serveEvents(Window*) {}

// The pending paint belongs to the thread, not to a window: any window argument takes it.
void dispatchOnePaint(Window*) {
    Window* target = gState.paintFor;
    if (!target)
        return;
    gState.paintFor = nullptr;
    ++gState.paintsDispatched;
    if (target->events)
        target->events->windowPaint();
}

// ---- cursor and mouse -----------------------------------------------------------------------

ScreenPoint cursorPosition(Window*) {
    return ScreenPoint{gState.originX + gState.mouseX, gState.originY + gState.mouseY};
}

void setCursorPosition(Window*, ScreenPoint position) {
    gState.mouseX = position.x - gState.originX;
    gState.mouseY = position.y - gState.originY;
    ++gState.warps;
}

void showCursor(Window*, bool visible) {
    gState.showCount += visible ? 1 : -1;
}

int32_t screenHeight(Window*) {
    return gState.screenHeight;
}

uint32_t mouseButtons(Window*) {
    return gState.buttons;
}

ScreenPoint mouseLocation(Window*) {
    if (gState.queue.empty()) {
        gState.buttons = 0;  // the script is over: released where it is
    } else {
        const headless::Sample s = gState.queue.front();
        gState.queue.pop_front();
        gState.buttons = s.buttons;
        if (s.relative) {
            gState.mouseX += s.x;
            gState.mouseY += s.y;
        } else {
            gState.mouseX = s.x;
            gState.mouseY = s.y;
        }
    }
    return ScreenPoint{gState.mouseX, gState.mouseY};
}

void setArrowCursor(Window*) {
    ++gState.arrowSets;
}

}  // namespace qm::platform

namespace qm::headless {

// ---- scripting ------------------------------------------------------------------------------

void reset() {
    gTicks.store(0, std::memory_order_relaxed);
    gState = State{};
}

void setTicks(uint32_t ticks) {
    gTicks.store(ticks, std::memory_order_relaxed);
}

void advanceTicks(uint32_t ms) {
    gTicks.fetch_add(ms, std::memory_order_relaxed);
}

uint32_t totalSleptMs() {
    return gState.slept;
}

void setScreenHeight(int32_t height) {
    gState.screenHeight = height;
}

void setWindowOrigin(int32_t x, int32_t y) {
    gState.originX = x;
    gState.originY = y;
}

void setMouse(uint32_t buttons, int32_t x, int32_t y) {
    gState.buttons = buttons;
    gState.mouseX = x;
    gState.mouseY = y;
}

void queueMouseAt(uint32_t buttons, int32_t x, int32_t y) {
    gState.queue.push_back(Sample{false, buttons, x, y});
}

void queueMouseMove(uint32_t buttons, int32_t dx, int32_t dy) {
    gState.queue.push_back(Sample{true, buttons, dx, dy});
}

int32_t queuedMouseSamples() {
    return int32_t(gState.queue.size());
}

int32_t cursorShowCount() {
    return gState.showCount;
}

platform::ScreenPoint currentCursor() {
    return platform::ScreenPoint{gState.originX + gState.mouseX, gState.originY + gState.mouseY};
}

int32_t cursorWarps() {
    return gState.warps;
}

int32_t arrowCursorSets() {
    return gState.arrowSets;
}

bool paintPending() {
    return gState.paintFor != nullptr;
}

int32_t paintsDispatched() {
    return gState.paintsDispatched;
}

platform::Window* lastOpenedWindow() {
    return gWindows.empty() ? nullptr : gWindows.back();
}

void sendMouseDown(platform::Window* window, int32_t x, int32_t y) {
    if (isOpen(window) && window->events)
        window->events->windowMouseDown(x, y);
}

void sendMouseMove(platform::Window* window, int32_t x, int32_t y) {
    if (isOpen(window) && window->events)
        window->events->windowMouseMoved(x, y);
}

int32_t openWindows() {
    return int32_t(gWindows.size());
}

int32_t presents() {
    return gState.presents;
}

void setOpenWindowFails(bool fails) {
    gState.openFails = fails;
}

int32_t editorServicesInits() {
    return gState.servicesInits;
}

int32_t editorServicesShutdowns() {
    return gState.servicesShutdowns;
}

}  // namespace qm::headless
