// The few operating-system services quarnel-host needs besides library loading: where its own
// executable lives, whether stderr is a terminal, and a last-resort report when a plug-in
// crashes the process.
//
// Contract: main thread. Nothing throws. The crash report is a process-wide signal (POSIX) or
// unhandled-exception (Windows) handler; sanitizer builds leave theirs in place instead.
#pragma once

#include <cstdint>
#include <string>

namespace qm::cli {

/// Absolute path of the running executable, or empty when the system cannot tell.
std::string executablePath();

/// True when stderr is an interactive terminal (progress bars go only there).
bool stderrIsTerminal();

/// Exit code of a process whose plug-in crashed.
constexpr int kExitPluginCrashed = 3;

/// Installs the crash report: a fatal signal prints one line on stderr naming the plug-in call
/// that was running (see CrashStage) and ends the process with kExitPluginCrashed. Does nothing
/// in sanitizer builds, whose own reports are more useful.
void installCrashReport();

/// A file the crash report deletes before the process ends (the partial output of a run);
/// empty for none. Paths longer than 4095 bytes are not remembered.
void setCrashCleanupFile(const std::string& path);

/// Marks a call into the plug-in for the crash report while it is alive. Stages nest; text
/// must be a string literal (the handler reads it after the crash).
class CrashStage {
  public:
    explicit CrashStage(const char* text, int32_t opcode = -1);
    ~CrashStage();
    CrashStage(const CrashStage&) = delete;
    CrashStage& operator=(const CrashStage&) = delete;

  private:
    const char* previousText_;
    int32_t previousOpcode_;
};

}  // namespace qm::cli
