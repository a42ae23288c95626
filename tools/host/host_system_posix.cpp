// quarnel-host's system services on POSIX: /proc/self/exe, isatty and a fatal-signal report.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "tools/host/host_system_internal.h"

namespace qm::cli {

std::string executablePath() {
    char path[PATH_MAX + 1] = {};
    const ssize_t length = readlink("/proc/self/exe", path, PATH_MAX);
    if (length <= 0) {
        return {};
    }
    return std::string(path, static_cast<size_t>(length));
}

bool stderrIsTerminal() {
    return isatty(STDERR_FILENO) == 1;
}

namespace {

[[maybe_unused]] void onFatalSignal(int signalNumber) {  // not installed under sanitizers
    const char* what = "a fatal signal";
    switch (signalNumber) {
        case SIGSEGV:
            what = "SIGSEGV";
            break;
        case SIGBUS:
            what = "SIGBUS";
            break;
        case SIGFPE:
            what = "SIGFPE";
            break;
        case SIGILL:
            what = "SIGILL";
            break;
        case SIGABRT:
            what = "SIGABRT";
            break;
        default:
            break;
    }
    char line[256];
    const size_t length = detail::formatCrashLine(line, sizeof(line), what);
    ssize_t ignored = write(STDERR_FILENO, line, length);
    (void)ignored;
    if (detail::crashCleanupFile[0] != '\0') {
        unlink(detail::crashCleanupFile);
    }
    _exit(kExitPluginCrashed);
}

}  // namespace

void installCrashReport() {
#ifndef QM_HOST_SANITIZED
    struct sigaction action;
    std::memset(&action, 0, sizeof(action));
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    // The handler may run on a smashed stack's neighbour; SA_RESETHAND makes a second fault
    // inside it end the process the ordinary way instead of looping.
    action.sa_flags = SA_RESETHAND;
    for (int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        sigaction(signalNumber, &action, nullptr);
    }
#else
    (void)onFatalSignal;  // the sanitizer's own report stands in for it
#endif
}

}  // namespace qm::cli
