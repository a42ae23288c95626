// The edit verb's pieces on Windows: the host's top-level window and its message loop,
// screenshots of its client area through GDI, clicks through SendInput, a CreateThread worker
// and the console's Ctrl-C as the stop request.
#include <windows.h>

#include <atomic>

#include "tools/host/edit/edit_system.h"

namespace qm::cli {

namespace {

// Opens a window for the editor to live in and drives it from one thread. serve() pumps the
// messages, which also reach the editor's child window, and learns through gCloseAsked that the
// user asked to close; wait() sleeps until there is more to serve. capture() and click() need an
// open window. The worker and the stop request stand apart from it: join() waits for the thread
// and closes its handle, and the console handler sets an atomic flag that stopRequested() reads.
constexpr char kWindowClass[] = "QuarnelHostEditor";

// Set by the window procedure; one host window per process.
bool gCloseAsked = false;

LRESULT CALLBACK hostWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CLOSE:
            // The editor's window is a child of ours: the run closes it first, then ours goes.
            gCloseAsked = true;
            return 0;
        default:
            return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

// Every message of this thread: the editor's child window gets its paints and mouse here too.
void pumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

std::atomic<bool> gStopRequested{false};

// The system calls this on a thread of its own, hence the atomic. TRUE keeps the default handler
// from ending the process; other events are passed on to the next handler.
BOOL WINAPI onConsoleControl(DWORD kind) {
    if (kind == CTRL_C_EVENT || kind == CTRL_BREAK_EVENT) {
        gStopRequested.store(true);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

struct EditWindow::Impl {
    HINSTANCE instance = nullptr;
    bool registered = false;
    HWND window = nullptr;
    int32_t width = 0;
    int32_t height = 0;
};

EditWindow::EditWindow() : impl_(new Impl) {}

EditWindow::~EditWindow() {
    if (impl_->window != nullptr && IsWindow(impl_->window)) {
        DestroyWindow(impl_->window);
        pumpMessages();
    }
    if (impl_->registered) {
        // A class can be unregistered only once no window of it exists, so this follows
        // DestroyWindow().
        UnregisterClassA(kWindowClass, impl_->instance);
    }
    delete impl_;
}

bool EditWindow::open(int32_t width, int32_t height, const std::string& title, std::string& error) {
    impl_->instance = GetModuleHandleA(nullptr);
    impl_->width = width;
    impl_->height = height;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = hostWindowProc;
    wc.hInstance = impl_->instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = HBRUSH(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kWindowClass;
    if (RegisterClassA(&wc) == 0) {
        error = "cannot register the editor's window class";
        return false;
    }
    impl_->registered = true;
    // WS_CLIPCHILDREN keeps the black background from being painted over the editor's child. There
    // is no sizing border, as capture() goes on using the size given here.
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    // AdjustWindowRect() grows the client area to the outer frame, so left and top turn negative:
    // with 8-pixel borders a width of 640 becomes -8 to 648, and right - left gives the 656 to ask
    // for.
    RECT frame = {0, 0, width, height};
    AdjustWindowRect(&frame, style, FALSE);
    impl_->window =
        CreateWindowExA(0, kWindowClass, title.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                        frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                        impl_->instance, nullptr);
    if (impl_->window == nullptr) {
        error = "cannot create the editor's window";
        return false;
    }
    gCloseAsked = false;
    ShowWindow(impl_->window, SW_SHOWNORMAL);
    UpdateWindow(impl_->window);
    return true;
}

void* EditWindow::parentHandle() const {
    return impl_->window;
}

bool EditWindow::serve() {
    pumpMessages();
    return !gCloseAsked && impl_->window != nullptr && IsWindow(impl_->window);
}

void EditWindow::wait(int32_t ms) {
    // With no handles to wait on, only input or the timeout ends this. A negative ms is taken as
    // 0: cast to DWORD, -1 would be INFINITE.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, ms > 0 ? DWORD(ms) : 0, QS_ALLINPUT);
}

bool EditWindow::capture(std::vector<uint32_t>& pixels, std::string& error) {
    if (impl_->window == nullptr || !IsWindow(impl_->window)) {
        error = "no window to take a screenshot of";
        return false;
    }
    const int32_t width = impl_->width;
    const int32_t height = impl_->height;
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down, as our rows go
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC windowDc = GetDC(impl_->window);
    HDC memoryDc = CreateCompatibleDC(windowDc);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    // Stays empty unless the copy works, which is how failure is recognised at the end.
    pixels.clear();
    if (memoryDc != nullptr && dib != nullptr) {
        HGDIOBJ previous = SelectObject(memoryDc, dib);
        if (BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY)) {
            // GDI may batch its calls, so the copy must be finished before the bits are read
            // directly.
            GdiFlush();
            const uint32_t* p = static_cast<const uint32_t*>(bits);
            // Rows of 32-bit pixels have no padding, so the picture is one run of width * height
            // values. It is copied out because bits goes away with dib.
            pixels.assign(p, p + size_t(width) * size_t(height));
            for (uint32_t& pixel : pixels) {
                pixel |= 0xFF000000u;  // the screen has no alpha
            }
        }
        SelectObject(memoryDc, previous);
    }
    if (dib != nullptr) {
        DeleteObject(dib);
    }
    if (memoryDc != nullptr) {
        DeleteDC(memoryDc);
    }
    ReleaseDC(impl_->window, windowDc);
    if (pixels.empty()) {
        error = "cannot read the window's pixels back";
        return false;
    }
    return true;
}

bool EditWindow::click(int32_t x, int32_t y, std::string& error) {
    if (impl_->window == nullptr || !IsWindow(impl_->window)) {
        error = "no window to click in";
        return false;
    }
    // The press is served while the button is still down, as the editor's controls expect.
    POINT p = {x, y};
    // SetCursorPos() takes screen coordinates. The button events below carry no position and land
    // where the cursor is, so it has to move first.
    ClientToScreen(impl_->window, &p);
    SetCursorPos(p.x, p.y);
    pumpMessages();
    INPUT input = {};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    SendInput(1, &input, sizeof(input));
    pumpMessages();
    input.mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(1, &input, sizeof(input));
    pumpMessages();
    return true;
}

// The thread is given only the address of work, which therefore has to stay in place until join().
struct WorkerThread::Impl {
    HANDLE thread = nullptr;
    std::function<void()> work;
};

namespace {

DWORD WINAPI runWork(void* impl) {
    static_cast<std::function<void()>*>(impl)->operator()();
    return 0;
}

}  // namespace

WorkerThread::WorkerThread() : impl_(new Impl) {}

WorkerThread::~WorkerThread() {
    join();
    delete impl_;
}

bool WorkerThread::start(std::function<void()> work) {
    // The handle stays set after the work has returned, so a second start() needs a join() first.
    if (impl_->thread != nullptr) {
        return false;
    }
    impl_->work = std::move(work);
    impl_->thread = CreateThread(nullptr, 0, runWork, &impl_->work, 0, nullptr);
    return impl_->thread != nullptr;
}

void WorkerThread::join() {
    if (impl_->thread != nullptr) {
        WaitForSingleObject(impl_->thread, INFINITE);
        CloseHandle(impl_->thread);
        // Lets start() be used again and makes a further join(), such as the destructor's, do
        // nothing.
        impl_->thread = nullptr;
    }
}

void watchStopRequests() {
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

bool stopRequested() {
    return gStopRequested.load();
}

}  // namespace qm::cli
