// The few operating-system services quarnel-host needs besides library loading: where its own
// executable lives, whether stderr is a terminal, a last-resort report when a plug-in crashes
// the process, and the partial outputs that a crash or an interruption deletes.
//
// Contract: main thread, except the cleanup table, which any thread may use. Nothing throws.
// The crash report is a process-wide signal (POSIX) or unhandled-exception (Windows) handler;
// sanitizer builds leave theirs in place instead. The interruption handlers (SIGINT, SIGTERM,
// SIGHUP, SIGQUIT; Ctrl-C and closing the console on Windows) are installed in every build.
#pragma once

#include <cstdint>
#include <string>

namespace qm::cli {

/// Absolute path of the running executable, or empty when the system cannot tell.
std::string executablePath();

/// True when stderr is an interactive terminal (progress bars go only there).
bool stderrIsTerminal();

/// True when file names and the terminal's texts are UTF-8 (POSIX, by convention); false where
/// they are in the system's code page (Windows' narrow calls).
bool systemTextIsUtf8();

/// A file name or text of the system as UTF-8: itself on POSIX (its bytes may still be
/// invalid UTF-8), converted from the code page on Windows.
std::string systemTextToUtf8(const std::string& text);

/// Exit code of a process whose plug-in crashed.
constexpr int kExitPluginCrashed = 3;

/// Exit code after SIGINT, SIGTERM, SIGHUP or SIGQUIT: 128 + the signal's number (130 for
/// SIGINT), as shells report a process the signal ended.
constexpr int kExitSignalBase = 128;

/// Installs the crash report: a fatal signal prints one line on stderr naming the plug-in call
/// that was running (see CrashStage) and ends the process with kExitPluginCrashed; sanitizer
/// builds keep their own reports. Also installs the interruption handlers: they delete the
/// cleanup files, print one line and end the process with kExitSignalBase + the signal (on
/// Windows the system then ends it its own way). A stopping signal ignored at start stays
/// ignored.
void installCrashReport();

/// Adds a partial output that a crash or an interruption deletes before the process ends.
/// Add it before creating the file, and remove it once the file is complete under its final
/// name or deleted. False when the path is empty or 4096 bytes or longer, or when 64 files are
/// already registered. Thread: any; allocates nothing.
bool addCleanupFile(const std::string& path);

/// Forgets one registration of path; does nothing when there is none. Thread: any.
void removeCleanupFile(const std::string& path);

/// Held while a registered cleanup file is being created (opened, or written at once): a
/// crash or an interruption meanwhile waits for the creation before deleting the file, so that
/// a file made just after the handler's sweep cannot outlive the process. Construct it after
/// addCleanupFile; when the process is already stopping, the constructor never returns (the
/// process is ending). Thread: any.
class CleanupFileCreation {
  public:
    explicit CleanupFileCreation(const std::string& path);
    ~CleanupFileCreation();
    /// The creation failed (the file was someone else's): forgets the registration at once, so
    /// that no sweep deletes the file under that name. False when this creation held none.
    bool abandon();
    CleanupFileCreation(const CleanupFileCreation&) = delete;
    CleanupFileCreation& operator=(const CleanupFileCreation&) = delete;

  private:
    int slot_ = -1;  // the registration's slot; -1 when the path is not registered
};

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
