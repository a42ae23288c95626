// quarnel-host's system services on POSIX: /proc/self/exe, isatty, a fatal-signal report and
// the stopping signals' cleanup.
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cstring>

#include "tools/host/system/host_system_internal.h"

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

bool systemTextIsUtf8() {
    return true;
}

std::string systemTextToUtf8(const std::string& text) {
    return text;
}

namespace {

// Read by the stop handler, which clears a progress bar only on a terminal.
bool gStderrIsTerminal = false;

bool unlinkFile(const char* path) {
    return unlink(path) == 0;
}

void pauseBriefly() {
    const timespec millisecond{0, 1000000};
    nanosleep(&millisecond, nullptr);
}

void onStopSignal(int signalNumber) {
    const char* name = "a signal";
    switch (signalNumber) {
        case SIGINT:
            name = "SIGINT";
            break;
        case SIGTERM:
            name = "SIGTERM";
            break;
        case SIGHUP:
            name = "SIGHUP";
            break;
        case SIGQUIT:
            name = "SIGQUIT";
            break;
        default:
            break;
    }
    const int deleted = detail::deleteCleanupFiles(unlinkFile, pauseBriefly);
    char line[160];
    size_t length = 0;
    if (gStderrIsTerminal) {
        std::memcpy(line, "\r\033[K", 4);
        length = 4;
    }
    length += detail::formatStopLine(line + length, sizeof(line) - length, name, deleted);
    ssize_t ignored = write(STDERR_FILENO, line, length);
    (void)ignored;
    _exit(kExitSignalBase + signalNumber);
}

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
    detail::deleteCleanupFiles(unlinkFile, pauseBriefly);
    _exit(kExitPluginCrashed);
}

}  // namespace

void installCrashReport() {
    gStderrIsTerminal = stderrIsTerminal();
    struct sigaction stop;
    std::memset(&stop, 0, sizeof(stop));
    stop.sa_handler = onStopSignal;
    // One stop at a time: a second signal waits until the first handler has ended the process.
    sigemptyset(&stop.sa_mask);
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        sigaddset(&stop.sa_mask, signalNumber);
    }
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        // A signal ignored at start stays ignored (nohup, background jobs of a script).
        struct sigaction previous;
        if (sigaction(signalNumber, nullptr, &previous) == 0 && previous.sa_handler != SIG_IGN) {
            sigaction(signalNumber, &stop, nullptr);
        }
    }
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
