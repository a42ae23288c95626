// Tests of the Win32 platform seam against the real Windows calls, run under Wine by
// scripts/test-windows.sh: the plug-in DLL's bitmap resources, the child window's life, its
// messages and pixels, the cursor, the mouse state and the OLE balance.
//
// QM_PLUGIN_DLL names the plug-in (a Windows path); without it, the resource tests are skipped.
#include <gtest/gtest.h>
#include <ole2.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/aeffect.h"
#include "platform/bitmap_resource.h"
#include "platform/platform.h"

namespace {

using qm::PixelBuffer;
using qm::platform::ScreenPoint;
using qm::platform::Window;

// classRegistered looks the window class up by this name. It must match the name the platform code
// registers; otherwise the checks that the class is gone would pass without testing anything.
constexpr char kClassName[] = "QuarnelMaximizerFrame";

// ---- resources of the plug-in ---------------------------------------------------------------

class PluginResources : public ::testing::Test {
  protected:
    // Loads the plug-in and makes it the module that bitmapResource searches. A skip here leaves
    // out the test body, but TearDown still runs, with module_ null.
    void SetUp() override {
        const char* path = std::getenv("QM_PLUGIN_DLL");
        if (path == nullptr || *path == '\0') {
            GTEST_SKIP() << "QM_PLUGIN_DLL not set";
        }
        module_ = LoadLibraryA(path);
        ASSERT_NE(module_, nullptr) << "cannot load " << path << ": error " << GetLastError();
        qm::platform::setModuleHandle(module_);
    }
    void TearDown() override {
        // The platform code forgets the handle before the library goes, so that it does not keep
        // one to an unloaded module.
        qm::platform::setModuleHandle(nullptr);
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }
    HMODULE module_ = nullptr;
};

// The expected size in pixels of the bitmap with this id, with the height as a positive number.
struct BitmapSize {
    int32_t id, width, height;
};

TEST_F(PluginResources, BindsTenEightBitDibsUnderTheirIds) {
    const BitmapSize sizes[] = {{128, 180, 200}, {129, 15, 13}, {130, 22, 1210}, {131, 9, 120},
                                {132, 9, 120},   {133, 11, 90}, {134, 11, 90},   {135, 11, 90},
                                {136, 138, 182}, {137, 16, 48}};
    for (const BitmapSize& s : sizes) {
        SCOPED_TRACE(s.id);
        const qm::resources::ResourceBytes bytes = qm::resources::bitmapResource(s.id);
        ASSERT_NE(bytes.data, nullptr);
        // A BITMAP resource is a DIB without the file header.
        ASSERT_GE(bytes.size, sizeof(BITMAPINFOHEADER));
        BITMAPINFOHEADER header;
        // Copied out because the resource is only a run of bytes here; reading through a cast
        // pointer would rely on its alignment.
        std::memcpy(&header, bytes.data, sizeof(header));
        // Later versions of the header are longer but begin with the same fields, so a larger
        // biSize is accepted.
        EXPECT_GE(header.biSize, sizeof(BITMAPINFOHEADER));
        EXPECT_EQ(header.biWidth, s.width);
        // A negative height marks a DIB stored top row first; either order passes.
        EXPECT_EQ(header.biHeight < 0 ? -header.biHeight : header.biHeight, s.height);
        EXPECT_EQ(header.biBitCount, 8);
        EXPECT_EQ(header.biCompression, DWORD(BI_RGB));
        // DIB rows are filled up to a multiple of 4 bytes: a width of 15 takes 16 and a width of 9
        // takes 12.
        const size_t rowBytes = (size_t(s.width) + 3) / 4 * 4;
        // In an 8-bit DIB a biClrUsed of 0 stands for the full palette of 256 colours, at 4 bytes
        // each.
        const size_t colours = header.biClrUsed != 0 ? header.biClrUsed : 256;
        // Header, palette and pixels must all be there. For id 128 with a 40-byte header and a
        // full palette that is 40 + 1024 + 180 * 200 = 37064 bytes; more is allowed.
        EXPECT_GE(bytes.size, header.biSize + colours * 4 + rowBytes * size_t(s.height));
    }
}

TEST_F(PluginResources, AbsentAndOutOfRangeIdsAreEmpty) {
    // Ids above 16 bits would be taken for a resource name pointer by FindResource.
    for (int32_t id : {0, 1, 127, 138, -1, 0x10000, 0x7FFFFFFF, int32_t(0x80000000u)}) {
        SCOPED_TRACE(id);
        const qm::resources::ResourceBytes bytes = qm::resources::bitmapResource(id);
        EXPECT_EQ(bytes.data, nullptr);
        EXPECT_EQ(bytes.size, 0u);
    }
}

// A host that loads and unloads the plug-in again and again (a scanner, a session reloaded)
// must find the process as it was: above all no per-thread slot taken for good each time, as
// C++ thread_local variables do in a mingw DLL, until loading fails for want of one.
TEST(PluginModule, LoadingAgainAndAgainLeavesNoThreadSlotsBehind) {
    const char* path = std::getenv("QM_PLUGIN_DLL");
    if (path == nullptr || *path == '\0') {
        GTEST_SKIP() << "QM_PLUGIN_DLL not set";
    }
    // Nothing else may hold the library, or FreeLibrary would not unload it.
    ASSERT_EQ(GetModuleHandleA(path), nullptr);
    // The smallest host that will do: it reports version 2400 and answers 0 to other requests. The
    // lambda captures nothing, so it converts to the plain function pointer that the entry point
    // takes.
    auto host = [](qm::vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) -> intptr_t {
        return opcode == qm::vst::audioMasterVersion ? 2400 : 0;
    };
    // One life of the plug-in as a host runs it: load, create the effect, ask for the editor's
    // size, close, unload. The ASSERT macros inside need a function returning void, and they leave
    // this lambda, not the test.
    auto cycle = [&] {
        HMODULE module = LoadLibraryA(path);
        ASSERT_NE(module, nullptr);
        using Entry = qm::vst::AEffect* (*)(qm::vst::HostCallback);
        auto entry =
            reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, "main")));
        ASSERT_NE(entry, nullptr);
        qm::vst::AEffect* effect = entry(host);  // builds the editor, and with it OLE
        ASSERT_NE(effect, nullptr);
        qm::vst::ERect* rect = nullptr;
        effect->dispatcher(effect, qm::vst::effEditGetRect, 0, 0, &rect, 0.0f);
        // Closing comes before FreeLibrary because the dispatcher's code lies in the library. The
        // effect is not touched after this call.
        effect->dispatcher(effect, qm::vst::effClose, 0, 0, nullptr, 0.0f);
        FreeLibrary(module);
    };
    // Finds out which thread-local slot would be handed out now and gives it back at once. Slots
    // that stay taken after a cycle are no longer on offer, so the answer would change.
    auto nextSlot = [] {
        const DWORD slot = TlsAlloc();
        TlsFree(slot);
        return slot;
    };
    // A few cycles first, so that slots taken just once per process, by system libraries for
    // instance, are already gone when before is read.
    for (int i = 0; i < 3; ++i) {
        cycle();
    }
    const DWORD before = nextSlot();
    // Even one slot lost per cycle would add up to 40 here.
    for (int i = 0; i < 40; ++i) {
        cycle();
    }
    EXPECT_EQ(nextSlot(), before);
}

// ---- the child window -----------------------------------------------------------------------

struct Recorder : qm::platform::WindowEvents {
    // One text per event, in order of arrival, so a single comparison checks the kind, the order
    // and the coordinates.
    std::vector<std::string> calls;
    // Set by ChildWindow::open after the window has been created, so it is still null for events
    // that arrive during creation.
    Window* window = nullptr;
    // If set, each paint event draws this surface. It is not owned and has to outlive the paints.
    const PixelBuffer* presentOnPaint = nullptr;
    // Makes a press close the window from inside its own event, as an editor does when a click
    // ends it.
    bool closeOnPress = false;

    void windowPaint() override {
        calls.push_back("paint");
        if (presentOnPaint != nullptr) {
            qm::platform::presentWindow(window, *presentOnPaint);
        }
    }
    void windowMouseDown(int32_t x, int32_t y) override {
        calls.push_back("down " + std::to_string(x) + " " + std::to_string(y));
        if (closeOnPress) {
            qm::platform::closeWindow(window);
            // Reached only if closeWindow returns normally into the event it was called from. The
            // recorder belongs to the test, so it may still be used here; the window may not.
            calls.push_back("closed");
        }
    }
    void windowMouseMoved(int32_t x, int32_t y) override {
        calls.push_back("move " + std::to_string(x) + " " + std::to_string(y));
    }
};

// Each test's "host window" is a child of one top-level window for the whole suite, as in hosts
// that embed editors in a panel (a new top-level window per test costs seconds under Wine).
class ChildWindow : public ::testing::Test {
  protected:
    // Leaves each message to the default handling; the host windows only have to exist and contain
    // the child.
    static LRESULT CALLBACK hostProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
    static void SetUpTestSuite() {
        WNDCLASSA wc = {};
        wc.lpfnWndProc = hostProc;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.hbrBackground = HBRUSH(GetStockObject(WHITE_BRUSH));
        wc.lpszClassName = "QmTestHost";
        RegisterClassA(&wc);
        topLevel_ =
            CreateWindowExA(0, "QmTestHost", "host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 30, 400,
                            300, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        // Handles what creating the window has queued, so that those messages don't turn up in the
        // first test.
        flushMessages();
    }
    static void TearDownTestSuite() { DestroyWindow(topLevel_); }

    void SetUp() override {
        ASSERT_NE(topLevel_, nullptr);
        // Here the test program itself is the module, and the child's window class is registered
        // under it; classRegistered asks for the same module.
        qm::platform::setModuleHandle(GetModuleHandleA(nullptr));
        parent_ = CreateWindowExA(0, "QmTestHost", "", WS_CHILD | WS_VISIBLE, 10, 10, 300, 250,
                                  topLevel_, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(parent_, nullptr);
        flushMessages();
    }
    void TearDown() override {
        // HostDestroyingItsWindowFirst destroys the parent itself, so the handle may already be
        // dead.
        if (IsWindow(parent_)) {
            DestroyWindow(parent_);
        }
        flushMessages();
        qm::platform::setModuleHandle(nullptr);
    }

    // Opens the child and connects the recorder to it, then handles the pending messages and
    // forgets the events of the creation. Tests thus start with no paint due and an empty list.
    // The result is null if opening failed, and events must outlive the window.
    Window* open(Recorder& events, int32_t width = 180, int32_t height = 200) {
        Window* window = qm::platform::openChildWindow(parent_, width, height, &events);
        events.window = window;
        flushMessages();
        events.calls.clear();
        return window;
    }
    // The topmost child of the host window, or null if there is none. This tells which window is
    // meant only while a single one is open.
    HWND child() const { return GetWindow(parent_, GW_CHILD); }

    static void flushMessages() {
        MSG message;
        // With a null window PeekMessage takes messages for any window of this thread, and it
        // returns at once when there are none, where GetMessage would wait.
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            DispatchMessageA(&message);
        }
    }
    static bool classRegistered() {
        WNDCLASSEXA wc = {};
        // GetClassInfoEx expects the structure's size to be filled in beforehand.
        wc.cbSize = sizeof(wc);
        return GetClassInfoExA(GetModuleHandleA(nullptr), kClassName, &wc) != 0;
    }

    // One window for the whole suite, made in SetUpTestSuite; still null if that failed, which
    // SetUp checks.
    static inline HWND topLevel_ = nullptr;
    HWND parent_ = nullptr;
};

TEST_F(ChildWindow, IsAVisibleChildOfTheFrameSizeWithoutACursorOfItsOwn) {
    Recorder events;
    Window* window = open(events);
    ASSERT_NE(window, nullptr);
    HWND hwnd = child();
    ASSERT_NE(hwnd, nullptr);
    EXPECT_EQ(GetParent(hwnd), parent_);
    const LONG style = GetWindowLongA(hwnd, GWL_STYLE);
    EXPECT_EQ(style & (WS_CHILD | WS_VISIBLE), WS_CHILD | WS_VISIBLE);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    RECT client;
    GetClientRect(hwnd, &client);
    EXPECT_EQ(client.right - client.left, 180);
    EXPECT_EQ(client.bottom - client.top, 200);
    // With a cursor in the class Windows would put it back at each mouse move over the window,
    // undoing what the editor had set.
    EXPECT_EQ(GetClassLongPtrA(hwnd, GCLP_HCURSOR), 0u);
    // The class must belong to the module given to setModuleHandle. In a plug-in that is the DLL,
    // whose class must not outlive it.
    EXPECT_EQ(HINSTANCE(GetClassLongPtrA(hwnd, GCLP_HMODULE)), GetModuleHandleA(nullptr));
    qm::platform::closeWindow(window);
    EXPECT_FALSE(IsWindow(hwnd));
}

TEST_F(ChildWindow, ClassLivesWhileAnyWindowIsOpen) {
    Recorder a, b;
    Window* first = open(a);
    Window* second = open(b);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The class is shared: closing one window must leave it for the other, and only closing the
    // last one unregisters it.
    qm::platform::closeWindow(first);
    EXPECT_TRUE(classRegistered());
    qm::platform::closeWindow(second);
    EXPECT_FALSE(classRegistered());
    // And it comes back for the next editor.
    Window* third = open(a);
    ASSERT_NE(third, nullptr);
    EXPECT_TRUE(classRegistered());
    qm::platform::closeWindow(third);
    EXPECT_FALSE(classRegistered());
}

TEST_F(ChildWindow, NoParentOrADeadOneGivesNullAndLeavesNoClass) {
    Recorder events;
    EXPECT_EQ(qm::platform::openChildWindow(nullptr, 180, 200, &events), nullptr);
    HWND dead = CreateWindowExA(0, "QmTestHost", "", WS_CHILD, 0, 0, 10, 10, topLevel_, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
    // Leaves a handle that is not null but no longer names a window, so a null check alone would
    // not catch it.
    DestroyWindow(dead);
    EXPECT_EQ(qm::platform::openChildWindow(dead, 180, 200, &events), nullptr);
    // Neither failed attempt may leave the class behind, since no window exists whose closing
    // would remove it.
    EXPECT_FALSE(classRegistered());
    qm::platform::closeWindow(nullptr);  // harmless
}

TEST_F(ChildWindow, PressesAndMovesReachTheEventsWithSignedCoordinates) {
    Recorder events;
    Window* window = open(events);
    ASSERT_NE(window, nullptr);
    HWND hwnd = child();
    // SendMessage runs the window procedure before it returns, so the events are recorded without
    // a message loop. The three buttons all arrive as the same kind of press.
    SendMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 20));
    SendMessageA(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(179, 199));
    SendMessageA(hwnd, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(0, 0));
    // Outside the client area while the mouse is captured: negative 16-bit coordinates.
    SendMessageA(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(-3, -7));
    // 250 lies to the right of the 180 pixels of the window and is passed on as it is, not limited
    // to the edge.
    SendMessageA(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(250, 30));
    SendMessageA(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(10, 20));  // not a press
    // -3 travels as the 16-bit value 0xFFFD; read as unsigned it would arrive as 65533.
    const std::vector<std::string> expected = {"down 10 20", "down 179 199", "down 0 0",
                                               "move -3 -7", "move 250 30"};
    EXPECT_EQ(events.calls, expected);
    qm::platform::closeWindow(window);
}

TEST_F(ChildWindow, InvalidateThenOnePaintDispatchDeliversOnePaint) {
    Recorder events;
    Window* window = open(events);
    ASSERT_NE(window, nullptr);
    HWND hwnd = child();
    // open has already handled the first paint, so nothing is due yet. GetUpdateRect tells whether
    // an area waits for painting.
    EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE));
    qm::platform::invalidateWindow(window);
    EXPECT_TRUE(GetUpdateRect(hwnd, nullptr, FALSE));
    EXPECT_TRUE(events.calls.empty());  // nothing before the paint message is dispatched
    qm::platform::dispatchOnePaint(window);
    EXPECT_EQ(events.calls, std::vector<std::string>{"paint"});
    // The paint must also mark the area as done, or Windows would go on sending paint messages.
    EXPECT_FALSE(GetUpdateRect(hwnd, nullptr, FALSE));
    qm::platform::dispatchOnePaint(window);  // none pending: nothing happens
    EXPECT_EQ(events.calls.size(), 1u);
    qm::platform::closeWindow(window);
}

TEST_F(ChildWindow, ClosingFromInsideAPressIsSafe) {
    Recorder events;
    events.closeOnPress = true;
    Window* window = open(events);
    ASSERT_NE(window, nullptr);
    HWND hwnd = child();
    // The press closes the window while its own message is being handled. SendMessage returns
    // after the procedure has finished, so the code that runs after the event is covered too. No
    // closeWindow follows at the end, as the window is already gone.
    SendMessageA(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
    EXPECT_EQ(events.calls, (std::vector<std::string>{"down 5 6", "closed"}));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(classRegistered());
}

TEST_F(ChildWindow, HostDestroyingItsWindowFirstLeavesCloseSafe) {
    Recorder events;
    Window* window = open(events);
    ASSERT_NE(window, nullptr);
    HWND hwnd = child();
    // Destroying a window destroys its children as well, so the child goes without closeWindow
    // having been called.
    DestroyWindow(parent_);
    EXPECT_FALSE(IsWindow(hwnd));
    // The record stays valid for the calls the frame still makes before it closes.
    qm::platform::invalidateWindow(window);
    qm::platform::dispatchOnePaint(window);
    // Without a window there is no origin to subtract, so the mouse location equals the cursor's
    // place on the screen.
    EXPECT_EQ(qm::platform::mouseLocation(window).x, qm::platform::cursorPosition(window).x);
    // Closing is still needed after the window has gone: the class is expected to be unregistered
    // once this call is done.
    qm::platform::closeWindow(window);
    EXPECT_TRUE(events.calls.empty());
    EXPECT_FALSE(classRegistered());
}

// Pixels read back from the window need a display that keeps them (Xvfb under Wine).
COLORREF colourOf(uint32_t argb) {
    // A COLORREF has red in the low byte, the reverse of the surface's order: 0xFFFF0000 (red)
    // becomes 0x000000FF. Alpha is dropped.
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

TEST_F(ChildWindow, PresentShowsTheSurfaceTopDownWithItsStride) {
    Recorder events;
    Window* window = open(events, 20, 10);
    ASSERT_NE(window, nullptr);
    HWND hwnd = child();
    // The stride counts pixels: each row has 20 to show and 4 of padding.
    constexpr int32_t kWidth = 20, kHeight = 10, kStride = 24;
    // Code that took the width for the stride would start row 1 at pixel 20, in the padding, and
    // show green, which the picture does not use.
    std::vector<uint32_t> pixels(size_t(kStride) * kHeight, 0xFF00FF00u);  // padding green
    for (int32_t y = 0; y < kHeight; ++y) {
        for (int32_t x = 0; x < kWidth; ++x) {
            // Red grows by 12 per column and blue by 25 per row, so each pixel tells its own
            // place, and a picture that is flipped or shifted does not match.
            pixels[size_t(y) * kStride + x] =
                0xFF000000u | uint32_t(x * 12) << 16 | uint32_t(y * 25);
        }
    }
    pixels[0] = 0xFFFF0000u;                                           // top-left red
    pixels[size_t(kHeight - 1) * kStride + kWidth - 1] = 0xFF0000FFu;  // bottom-right blue
    const PixelBuffer surface{pixels.data(), kWidth, kHeight, kStride};

    // Directly, and again through the paint message with the paint's own device context.
    for (bool throughPaint : {false, true}) {
        SCOPED_TRACE(throughPaint ? "paint" : "present");
        HDC dc = GetDC(hwnd);
        RECT all = {0, 0, kWidth, kHeight};
        // Wipes the window white first, so that the second pass cannot succeed on the pixels left
        // by the first.
        FillRect(dc, &all, HBRUSH(GetStockObject(WHITE_BRUSH)));
        if (throughPaint) {
            events.presentOnPaint = &surface;
            qm::platform::invalidateWindow(window);
            qm::platform::dispatchOnePaint(window);
        } else {
            qm::platform::presentWindow(window, surface);
        }
        // GDI may hold drawing calls back in a batch; this carries them out before the pixels are
        // read.
        GdiFlush();
        const COLORREF probe = GetPixel(dc, 0, 0);
        if (probe == CLR_INVALID) {
            // GTEST_SKIP leaves the test at once, so the device context and the window are
            // released here and not at the end.
            ReleaseDC(hwnd, dc);
            qm::platform::closeWindow(window);
            GTEST_SKIP() << "this display cannot read window pixels back";
        }
        for (int32_t y = 0; y < kHeight; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                // ASSERT stops at the first wrong pixel; a wrong picture could otherwise report up
                // to 200 of them.
                ASSERT_EQ(GetPixel(dc, x, y), colourOf(pixels[size_t(y) * kStride + x]))
                    << "at " << x << ", " << y;
            }
        }
        ReleaseDC(hwnd, dc);
    }
    qm::platform::closeWindow(window);
}

TEST_F(ChildWindow, MouseLocationIsTheCursorRelativeToTheWindow) {
    Recorder events;
    Window* window = open(events);
    ASSERT_NE(window, nullptr);
    POINT origin = {0, 0};
    // Gives the place of the child's top-left client pixel on the screen, from which the local
    // coordinates are counted.
    ClientToScreen(child(), &origin);
    // 17 and 23 differ, so swapped axes would be noticed.
    qm::platform::setCursorPosition(window, {origin.x + 17, origin.y + 23});
    const ScreenPoint screen = qm::platform::cursorPosition(window);
    EXPECT_EQ(screen.x, origin.x + 17);
    EXPECT_EQ(screen.y, origin.y + 23);
    const ScreenPoint local = qm::platform::mouseLocation(window);
    EXPECT_EQ(local.x, 17);
    EXPECT_EQ(local.y, 23);
    EXPECT_EQ(qm::platform::screenHeight(window), GetSystemMetrics(SM_CYSCREEN));
    qm::platform::closeWindow(window);
}

// ---- cursor, mouse state --------------------------------------------------------------------

TEST(Win32Cursor, HideAndShowMoveTheSystemDisplayCount) {
    // ShowCursor can only report the counter by changing it: from 0, FALSE returns -1, and adding
    // 1 gives the 0 it had. The next line puts it back.
    const int count = ShowCursor(FALSE) + 1;  // read it
    ShowCursor(TRUE);
    qm::platform::showCursor(nullptr, false);
    // ShowCursor returns the count after its own change: from 0, ours makes it -1 and this call
    // returns 0 again. The result stays below count if ours took off more than one.
    EXPECT_EQ(ShowCursor(TRUE), count);  // ours took one off, this puts it back
    qm::platform::showCursor(nullptr, true);
    EXPECT_EQ(ShowCursor(FALSE), count);  // ours added one, this takes it off
}

// Feeds a key press or release into the system's input as if typed, so the key counts as held
// until the matching call with down false.
void key(WORD vk, bool down) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = vk;
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    SendInput(1, &input, sizeof(input));
}

// Presses or releases a mouse button where the cursor stands, since no movement is asked for.
void button(DWORD flag) {
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flag;
    SendInput(1, &input, sizeof(input));
}

// Injected input takes a moment to arrive. The messages are then taken from the queue, because the
// key state that GetKeyState reports follows the messages a thread has removed.
void settle() {
    Sleep(20);
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        DispatchMessageA(&message);
    }
}

TEST(Win32Mouse, ButtonsAndModifiersMapToTheirBits) {
    // A key or button already held would spoil each comparison below, so the test ends here in
    // that case.
    ASSERT_EQ(qm::platform::mouseButtons(nullptr), 0u);
    struct Case {
        const char* name;
        WORD vk;
        uint32_t bit;
    };
    for (const Case& c : {Case{"shift", VK_SHIFT, qm::platform::kShift},
                          Case{"control", VK_CONTROL, qm::platform::kControl},
                          Case{"alt", VK_MENU, qm::platform::kAlt}}) {
        SCOPED_TRACE(c.name);
        key(c.vk, true);
        settle();
        // Compared as a whole, so a further bit set by mistake fails as well.
        EXPECT_EQ(qm::platform::mouseButtons(nullptr), c.bit);
        key(c.vk, false);
        settle();
        EXPECT_EQ(qm::platform::mouseButtons(nullptr), 0u);
    }
    // The input flags for one button and the bit expected for it, with the normal and with the
    // swapped button setting.
    struct Press {
        const char* name;
        DWORD down, up;
        uint32_t bit, swappedBit;
    };
    // The swap is a setting of the whole system, so it is remembered here and put back at the end.
    // The loops use only EXPECT, which lets a failed check go on to that last line.
    const bool wasSwapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    for (bool swapped : {false, true}) {
        SwapMouseButton(swapped);
        for (const Press& p :
             {Press{"left", MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP, 1, 4},
              Press{"right", MOUSEEVENTF_RIGHTDOWN, MOUSEEVENTF_RIGHTUP, 4, 1},
              Press{"middle", MOUSEEVENTF_MIDDLEDOWN, MOUSEEVENTF_MIDDLEUP, 2, 2}}) {
            SCOPED_TRACE(std::string(p.name) + (swapped ? " swapped" : ""));
            button(p.down);
            settle();
            // With the buttons swapped the left one must report 4, the bit of the right one, and
            // the right one 1; the middle stays at 2.
            EXPECT_EQ(qm::platform::mouseButtons(nullptr), swapped ? p.swappedBit : p.bit);
            // Released before the next case, which expects its own bit alone.
            button(p.up);
            settle();
            EXPECT_EQ(qm::platform::mouseButtons(nullptr), 0u);
        }
    }
    SwapMouseButton(wasSwapped);
}

// ---- OLE ------------------------------------------------------------------------------------

TEST(Win32Ole, EditorServicesBalanceTheirInitialization) {
    // OleInitialize counts its calls per thread: S_OK means that this one was the first, S_FALSE
    // that OLE was already running.
    ASSERT_EQ(OleInitialize(nullptr), S_OK);  // the host's own
    qm::platform::editorServicesInit();
    qm::platform::editorServicesInit();  // a second editor on the same thread
    qm::platform::editorServicesShutdown();
    qm::platform::editorServicesShutdown();
    qm::platform::editorServicesShutdown();      // one too many: must not release the host's
    // This call also adds one to the count, so two OleUninitialize calls follow: one for it and
    // one for the host's.
    EXPECT_EQ(OleInitialize(nullptr), S_FALSE);  // the host's still stands
    OleUninitialize();
    OleUninitialize();
    // S_OK again shows that the count had come down to zero; one initialization left over by the
    // editor services would give S_FALSE.
    EXPECT_EQ(OleInitialize(nullptr), S_OK);  // and nothing more was left behind
    OleUninitialize();
}

}  // namespace
