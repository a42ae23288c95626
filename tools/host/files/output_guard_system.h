// Internal to the output guard: the system calls behind it, one implementation per system
// (output_guard_posix.cpp, output_guard_win32.cpp). Handles are file descriptors or HANDLEs
// in an intptr_t, -1 for none; errors are the system's own numbers (errno, GetLastError).
// Thread: any. Nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/host/files/output_guard.h"

namespace qm::cli::detail {

/// What a target's path names now.
struct TargetFacts {
    enum Kind {
        kMissing,        // nothing there (the folder may still be missing too)
        kRegular,        // a regular file of its own
        kLinkToRegular,  // a symlink that leads to a regular file (linkedFile)
        kFolder,         // a folder, or a symlink to one
        kLinkToNothing,  // a symlink that leads nowhere
        kLinkRefused,    // a symlink where this system does not follow them (Windows)
        kFifo,           // a FIFO or a socket, or a symlink to one
        kOther,          // a device or a terminal, or a symlink to one
        kUnreadable,     // cannot be looked at: error says why
    };
    Kind kind = kMissing;
    FileIdentity identity;   // of what the path leads to
    bool readOnly = false;   // a regular file this process may not write
    std::string linkedFile;  // kLinkToRegular: the file, as an absolute path
    int error = 0;
};
TargetFacts lookAtTarget(const std::string& path);

/// True for a folder, or a symlink to one.
bool isFolder(const std::string& path);
/// Whether two names in one folder name the same file there (case-blind on Windows).
bool sameName(const std::string& a, const std::string& b);
/// 1 or 2 when identity is the regular file that stdout or stderr writes to; else 0.
int standardStreamHolding(const FileIdentity& identity);
/// The handle of stdout (1) or stderr (2), after the C stream's buffer went out.
intptr_t standardStreamHandle(int stream);

/// One line, e.g. "No space left on device".
std::string systemErrorText(int error);

/// A new file at path, created exclusively, never through a symlink; -1 with error, and
/// exists set when something was there already.
intptr_t createExclusive(const std::string& path, bool& exists, int& error);
/// The existing, non-regular target itself, for writing; -1 with error.
intptr_t openForWriting(const std::string& path, int& error);
/// path for appending, created when missing: every write goes to the end of the file at the
/// moment of the write; -1 with error.
intptr_t openForAppending(const std::string& path, int& error);
bool isRegularHandle(intptr_t handle);
bool isSeekableHandle(intptr_t handle);
/// Gives the new file the permission bits of the one it replaces (POSIX; Windows: nothing).
void copyPermissions(intptr_t handle, const std::string& from);

bool writeAll(intptr_t handle, const void* data, size_t bytes, int& error);
/// Appends all bytes in one write, never split into several, under an exclusive lock of a
/// byte past any data (fcntl; LockFileEx), so that writers on other machines sharing the file
/// over the network, or a system whose appends are not atomic, take turns; where the file
/// system has no locks the write goes ahead alone. False with error when the system took
/// fewer bytes (EIO, ERROR_WRITE_FAULT) or none.
bool appendOnce(intptr_t handle, const void* data, size_t bytes, int& error);
int64_t seekHandle(intptr_t handle, int64_t offset, int whence, int& error);
int64_t readHandle(intptr_t handle, void* data, size_t bytes, int& error);
int64_t sizeOfHandle(intptr_t handle);
/// The file's data and size on the disk; devices that cannot sync count as synced.
bool syncHandle(intptr_t handle, int& error);
bool closeHandle(intptr_t handle, int& error);

/// Renames from onto to, replacing it, written through to the disk on Windows.
bool renameOnto(const std::string& from, const std::string& to, int& error);
/// Syncs a folder, so that a rename into it lasts (POSIX; Windows: the rename was written
/// through). A folder this process cannot open counts as synced.
bool syncFolder(const std::string& folder, int& error);
void removeFile(const std::string& path);

}  // namespace qm::cli::detail
