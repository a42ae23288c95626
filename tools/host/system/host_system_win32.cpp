// quarnel-host's system services on Windows: the module file name, the console check, an
// unhandled-exception report and the cleanup on Ctrl-C, Ctrl-Break or a closed console.
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "tools/host/system/host_system_internal.h"

namespace qm::cli {

// Answers small questions about the Windows system and installs two handlers for an early end of
// the process. installCrashReport registers the handlers; each formats one line into a stack
// buffer, writes it to the standard error handle and has detail::deleteCleanupFiles remove files,
// with deleteFile and pauseBriefly as its callbacks. The console handler then hands the event on,
// while the exception handler ends the process itself with kExitPluginCrashed.
std::string executablePath() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // GetModuleFileNameA returns the size it was given when the path is cut off, so a length of
    // MAX_PATH means a truncated path, which is dropped rather than returned.
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    return std::string(path, length);
}

bool stderrIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

bool systemTextIsUtf8() {
    return false;
}

std::string systemTextToUtf8(const std::string& text) {
    if (text.empty()) {
        return text;
    }
    // Windows converts between code pages only by way of UTF-16. Each conversion is called twice,
    // first without a buffer to learn the size. Passing the length explicitly keeps a terminator
    // out of the count, so the strings fit exactly.
    const int wide = MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), nullptr, 0);
    if (wide <= 0) {
        return text;
    }
    std::wstring utf16(size_t(wide), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), int(text.size()), &utf16[0], wide);
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) {
        return text;
    }
    std::string utf8(size_t(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wide, &utf8[0], bytes, nullptr, nullptr);
    return utf8;
}

namespace {

bool deleteFile(const char* path) {
    return DeleteFileA(path) != 0;
}

void pauseBriefly() {
    Sleep(1);
}

// Runs on a thread of its own; returning FALSE lets the system end the process its usual way.
BOOL WINAPI onConsoleControl(DWORD event) {
    const char* name = nullptr;
    switch (event) {
        case CTRL_C_EVENT:
            name = "Ctrl-C";
            break;
        case CTRL_BREAK_EVENT:
            name = "Ctrl-Break";
            break;
        case CTRL_CLOSE_EVENT:
            name = "closing the console";
            break;
        default:
            // Logoff and shutdown events end up here: no file is deleted and the next handler gets
            // the event.
            return FALSE;
    }
    // Deleting comes first because the line reports how many files went.
    const int deleted = detail::deleteCleanupFiles(deleteFile, pauseBriefly);
    char line[160];
    const size_t length = detail::formatStopLine(line, sizeof(line), name, deleted);
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
    return FALSE;
}

LONG WINAPI onUnhandledException(EXCEPTION_POINTERS* info) {
    const char* what = "an unhandled exception";
    if (info != nullptr && info->ExceptionRecord != nullptr) {
        switch (info->ExceptionRecord->ExceptionCode) {
            case EXCEPTION_ACCESS_VIOLATION:
                what = "access violation";
                break;
            case EXCEPTION_ILLEGAL_INSTRUCTION:
                what = "illegal instruction";
                break;
            case EXCEPTION_INT_DIVIDE_BY_ZERO:
                what = "division by zero";
                break;
            case EXCEPTION_STACK_OVERFLOW:
                what = "stack overflow";
                break;
            default:
                break;
        }
    }
    char line[256];
    const size_t length = detail::formatCrashLine(line, sizeof(line), what);
    DWORD written = 0;
    // Written straight to the handle, past stdio, whose locks the crashed thread may hold, and
    // before the deletion, so that the report is out even if deleting stalls.
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
    detail::deleteCleanupFiles(deleteFile, pauseBriefly);
    // Does not return; the return below only satisfies the signature.
    ExitProcess(kExitPluginCrashed);
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void installCrashReport() {
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
#ifndef QM_HOST_SANITIZED
    // With QM_HOST_SANITIZED defined, only the console handler is installed.
    SetUnhandledExceptionFilter(onUnhandledException);
#endif
}

}  // namespace qm::cli
