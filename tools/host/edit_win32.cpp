// The `edit` verb on Windows: the plug-in's editor in a top-level window of its own size,
// idled about 33 times a second as hosts do.
//
//   quarnel-host edit [--seconds S] [--screenshot OUT.png|OUT.bmp] [--click X,Y]...
//                     [--param NAME=VALUE]... [--program N] [PLUGIN]
//
// Runs until the window is closed, or S seconds. With --screenshot and no --seconds it shows the
// editor as a host first does (open, idle, each click followed by an idle, idle), saves the
// window's client area and closes; with --seconds the picture is taken at the end. A click is
// a real left press and release at that point of the editor, through the system's input.
//
// Thread: the main thread is the user-interface thread: it owns the window, runs the message
// loop and makes every editor call (effEditOpen, effEditIdle, effEditClose).
#include <windows.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "toolkit/png_writer.h"
#include "tools/host/commands.h"
#include "tools/host/edit_command.h"
#include "tools/host/edit_verb.h"
#include "tools/host/options.h"
#include "tools/host/plugin_host.h"

namespace qm::cli {

namespace {

constexpr char kWindowClass[] = "QuarnelHostEditor";
constexpr UINT kIdleMs = 30;
constexpr UINT_PTR kIdleTimer = 1;

// The window's message handling reaches the plug-in through this; one editor per process.
struct EditorSession {
    PluginHost* host = nullptr;
    bool open = false;
};
EditorSession gSession;

void closeEditor() {
    if (gSession.open) {
        gSession.open = false;
        gSession.host->dispatch(vst::effEditClose);
    }
}

LRESULT CALLBACK editorWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            if (wParam == kIdleTimer && gSession.open) {
                gSession.host->dispatch(vst::effEditIdle);
            }
            return 0;
        case WM_CLOSE:
            // The editor's window is a child of ours: close it while ours still stands.
            KillTimer(hwnd, kIdleTimer);
            closeEditor();
            DestroyWindow(hwnd);
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

void pumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

bool endsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (text.size() < n) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (std::tolower(static_cast<unsigned char>(text[text.size() - n + i])) != suffix[i]) {
            return false;
        }
    }
    return true;
}

bool writeBmp(const std::string& path, const std::vector<uint32_t>& pixels, int32_t width,
              int32_t height) {
    const uint32_t rowBytes = (uint32_t(width) * 3 + 3) / 4 * 4;
    std::vector<uint8_t> image(size_t(rowBytes) * size_t(height), 0);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = &image[size_t(height - 1 - y) * rowBytes];  // BMP rows go bottom-up
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
            row[3 * x] = uint8_t(p);
            row[3 * x + 1] = uint8_t(p >> 8);
            row[3 * x + 2] = uint8_t(p >> 16);
        }
    }
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    info.biCompression = BI_RGB;
    info.biSizeImage = DWORD(image.size());
    BITMAPFILEHEADER file = {};
    file.bfType = 0x4D42;  // "BM"
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = file.bfOffBits + info.biSizeImage;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    bool written = std::fwrite(&file, sizeof(file), 1, out) == 1 &&
                   std::fwrite(&info, sizeof(info), 1, out) == 1 &&
                   std::fwrite(image.data(), 1, image.size(), out) == image.size();
    written = std::fclose(out) == 0 && written;
    if (!written) {
        std::remove(path.c_str());
    }
    return written;
}

// The client area as the screen shows it, as PNG or, by the name, a 24-bit BMP file.
bool saveClientArea(HWND hwnd, int32_t width, int32_t height, const std::string& path,
                    std::string& error) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down, as PixelBuffer rows go
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC windowDc = GetDC(hwnd);
    HDC memoryDc = CreateCompatibleDC(windowDc);
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(windowDc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    std::vector<uint32_t> pixels;
    if (memoryDc != nullptr && dib != nullptr) {
        HGDIOBJ previous = SelectObject(memoryDc, dib);
        if (BitBlt(memoryDc, 0, 0, width, height, windowDc, 0, 0, SRCCOPY)) {
            GdiFlush();
            const uint32_t* p = static_cast<const uint32_t*>(bits);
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
    ReleaseDC(hwnd, windowDc);
    if (pixels.empty()) {
        error = "cannot read the window's pixels back";
        return false;
    }
    const bool written = endsWith(path, ".bmp")
                             ? writeBmp(path, pixels, width, height)
                             : writePng(path, PixelBuffer{pixels.data(), width, height, width});
    if (!written) {
        error = "cannot write '" + path + "'";
    }
    return written;
}

// A left press and release at a point of the window's client area, as the mouse makes them:
// the press is served while the button is still down, as the editor's controls expect.
void clickAt(HWND window, const EditClick& click) {
    POINT p = {click.x, click.y};
    ClientToScreen(window, &p);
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
}

}  // namespace

int runEdit(const std::vector<std::string>& args) {
    EditOptions options;
    std::string error;
    if (!parseEditOptions(args, options, error)) {
        return reportError(error, kExitUsage);
    }
    if (!options.script.empty() || options.audio) {
        return reportError("--script and --audio are not available on Windows yet", kExitUsage);
    }
    const std::string path =
        pluginPathOrDefault(options.plugin.empty() ? std::vector<std::string>{}
                                                   : std::vector<std::string>{options.plugin},
                            0);
    if (path.empty()) {
        return kExitUsage;
    }

    PluginHost host;
    if (!host.load(path)) {
        return reportError(host.error());
    }
    if ((host.effect()->flags & vst::effFlagsHasEditor) == 0) {
        return reportError("the plug-in has no editor");
    }
    if (!applyProgramAndParameters(host, options.program, options.params, error)) {
        return reportError(error, kExitUsage);
    }
    vst::ERect rect;
    if (!host.editorRect(rect) || rect.right - rect.left <= 0 || rect.bottom - rect.top <= 0) {
        return reportError("the plug-in reports no editor size");
    }
    const int32_t width = rect.right - rect.left;
    const int32_t height = rect.bottom - rect.top;
    host.resume();

    HINSTANCE instance = GetModuleHandleA(nullptr);
    WNDCLASSA wc = {};
    wc.lpfnWndProc = editorWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = HBRUSH(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kWindowClass;
    if (RegisterClassA(&wc) == 0) {
        return reportError("cannot register the editor's window class");
    }
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
    RECT frame = {0, 0, width, height};
    AdjustWindowRect(&frame, style, FALSE);
    const std::string title = "quarnel-host: " + host.effectName();
    HWND window = CreateWindowExA(0, kWindowClass, title.c_str(), style, CW_USEDEFAULT,
                                  CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                                  nullptr, nullptr, instance, nullptr);
    if (window == nullptr) {
        return reportError("cannot create the editor's window");
    }
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);

    gSession.host = &host;
    if (host.dispatch(vst::effEditOpen, 0, 0, window) == 0) {
        DestroyWindow(window);
        pumpMessages();
        return reportError("the editor did not open");
    }
    gSession.open = true;

    int result = kExitOk;
    auto idle = [&host] {
        pumpMessages();
        host.dispatch(vst::effEditIdle);
    };
    idle();
    for (const EditClick& click : options.clicks) {
        clickAt(window, click);
        idle();
    }
    if (!options.screenshot.empty() && options.seconds < 0.0) {
        idle();  // as a host first shows it
    } else {
        SetTimer(window, kIdleTimer, kIdleMs, nullptr);
        const DWORD start = GetTickCount();
        const DWORD limit = options.seconds < 0.0 ? 0 : DWORD(options.seconds * 1000.0 + 0.5);
        MSG message;
        bool running = true;
        while (running && (options.seconds < 0.0 || GetTickCount() - start < limit)) {
            // Wake at least at every idle period, to notice the end of the run.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, kIdleMs, QS_ALLINPUT);
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
                if (message.message == WM_QUIT) {
                    running = false;
                    break;
                }
                TranslateMessage(&message);
                DispatchMessageA(&message);
            }
        }
        KillTimer(window, kIdleTimer);
    }
    if (!options.screenshot.empty() && IsWindow(window)) {
        pumpMessages();
        if (saveClientArea(window, width, height, options.screenshot, error)) {
            std::printf("%s\n", options.screenshot.c_str());
        } else {
            result = reportError(error);
        }
    }
    if (IsWindow(window)) {
        SendMessageA(window, WM_CLOSE, 0, 0);
        pumpMessages();
    }
    closeEditor();
    gSession.host = nullptr;
    UnregisterClassA(kWindowClass, instance);
    host.close();
    return result;
}

}  // namespace qm::cli
