// Scripting interface of the headless platform: a fake clock, a scripted mouse and a screen, so
// that the blocking drag loops run in tests step by step, and pictures are made without a
// window system. Not thread-safe: test and user-interface code run on one thread, except
// tickCount, which reads an atomic.
//
// The mouse: there is a current sample (buttons, window-relative position) and a queue of
// further samples. Every call of mouseLocation first moves to the next queued sample, if any,
// then answers the current position; mouseButtons, cursorPosition and screen reads answer the
// current sample without moving. When the queue is empty the mouse reads as released (buttons
// 0) at its last position, so that a drag loop always ends. setCursorPosition moves the
// current sample; relative samples queued with queueMouseMove move from wherever the cursor
// then is, as a real mouse does after a warp.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace qm::headless {

/// Back to the start: ticks 0, window at (100, 100) on a 1080-pixel screen, cursor shown
/// (show count 0), mouse released at (0, 0), empty queue, no paint pending, nothing recorded,
/// opening windows succeeds again. Windows still open stay open (their frames use them).
void reset();

void setTicks(uint32_t ticks);
void advanceTicks(uint32_t ms);
/// sleepMs advances the ticks by the time slept and adds it here.
uint32_t totalSleptMs();

void setScreenHeight(int32_t height);
void setWindowOrigin(int32_t x, int32_t y);  // screen position of the window's top-left

/// The current sample, window-relative.
void setMouse(uint32_t buttons, int32_t x, int32_t y);
/// Queue a sample at a window-relative position.
void queueMouseAt(uint32_t buttons, int32_t x, int32_t y);
/// Queue a sample that moves the cursor by (dx, dy) from where it is when it is taken.
void queueMouseMove(uint32_t buttons, int32_t dx, int32_t dy);
int32_t queuedMouseSamples();

/// ShowCursor's display count: 0 shown, negative hidden (as on Windows).
int32_t cursorShowCount();
platform::ScreenPoint currentCursor();  // screen coordinates
int32_t cursorWarps();                  // calls of setCursorPosition
int32_t arrowCursorSets();              // calls of setArrowCursor

/// Paint messages: invalidateWindow makes one pending; dispatchOnePaint delivers it to the
/// window's events (windowPaint).
bool paintPending();
int32_t paintsDispatched();

/// The most recently opened (and not closed) headless window, or null; lets tests send
/// presses and moves through the same path a real window uses.
platform::Window* lastOpenedWindow();
/// Deliver a press or a move to the window's events as its system would; the mouse sample is
/// left as it is (set it first when the control reads it). Nothing for a closed window.
void sendMouseDown(platform::Window* window, int32_t x, int32_t y);
void sendMouseMove(platform::Window* window, int32_t x, int32_t y);
int32_t openWindows();

/// Calls of presentWindow (any window) since reset.
int32_t presents();
/// While set, openChildWindow fails (answers null), as a system out of resources would.
void setOpenWindowFails(bool fails);

/// Calls of editorServicesInit and editorServicesShutdown since reset.
int32_t editorServicesInits();
int32_t editorServicesShutdowns();

}  // namespace qm::headless
