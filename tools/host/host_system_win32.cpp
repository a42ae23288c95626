// quarnel-host's system services on Windows: the module file name, the console check and an
// unhandled-exception report.
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "tools/host/host_system_internal.h"

namespace qm::cli {

// Tells where the program lives and whether stderr is a console, and turns a crash into one line
// and a fixed exit code. installCrashReport registers onUnhandledException, which names the fault,
// prints the shared crash line, deletes the remembered output file and ends the process.
std::string executablePath() {
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A path too long for the buffer is cut and reported as the full buffer size, so that length
    // counts as unknown too.
    if (length == 0 || length >= MAX_PATH) {
        return {};
    }
    return std::string(path, length);
}

bool stderrIsTerminal() {
    return _isatty(_fileno(stderr)) != 0;
}

namespace {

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
    // Written straight to the handle, because a crash may have left the C runtime's stderr stream
    // locked or damaged.
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(length), &written, nullptr);
    if (detail::crashCleanupFile[0] != '\0') {
        DeleteFileA(detail::crashCleanupFile);
    }
    ExitProcess(kExitPluginCrashed);
    // Not reached, as ExitProcess does not return; it only satisfies the signature.
    return EXCEPTION_EXECUTE_HANDLER;
}

}  // namespace

void installCrashReport() {
#ifndef QM_HOST_SANITIZED
    SetUnhandledExceptionFilter(onUnhandledException);
#endif
}

}  // namespace qm::cli
