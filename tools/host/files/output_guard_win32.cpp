// The output guard's system calls on Windows: file identity by volume serial number and file
// index, CreateFile with CREATE_NEW, FlushFileBuffers, and MoveFileEx written through.
#include <windows.h>

#include <cstdio>

#include "tools/host/files/output_guard_system.h"

namespace qm::cli::detail {

namespace {

// Does the Windows side of examining, creating, filling and replacing an output file. lookAtTarget
// opens a path without following a symlink and sorts it by handle type and attributes, and
// identityOfHandle gives the volume and file index by which standardStreamHolding recognises a
// redirected stdout or stderr. HANDLEs travel as intptr_t, through fromHandle on the way out and
// toHandle on the way back in. No state is kept between calls; functions with an error parameter
// store the GetLastError code there, or ERROR_WRITE_FAULT when a failed write left none.
HANDLE toHandle(intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// Keeps the promise that -1 stands for no handle, whichever call produced it.
intptr_t fromHandle(HANDLE handle) {
    return handle == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(handle);
}

// The second code covers a folder missing on the way to the file, which is as much a missing
// target as the file itself.
bool isMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

// identity and attributes are written only on success, so callers must test the result before
// using either.
bool identityOfHandle(HANDLE handle, FileIdentity& identity, DWORD& attributes) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) {
        return false;
    }
    identity.valid = true;
    identity.volume = info.dwVolumeSerialNumber;
    // The index comes in two 32-bit halves. The high one is widened before the shift, as shifting
    // a 32-bit value by 32 is undefined: high 1 and low 2 give 0x100000002.
    identity.file = (uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    attributes = info.dwFileAttributes;
    return true;
}

}  // namespace

TargetFacts lookAtTarget(const std::string& path) {
    TargetFacts facts;
    // Without access rights: only to ask who the file is. A symlink itself, not what it names.
    HANDLE handle = CreateFileA(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    // A missing target keeps the defaults, kMissing with error 0.
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (!isMissing(error)) {
            facts.kind = TargetFacts::kUnreadable;
            facts.error = static_cast<int>(error);
        }
        return facts;
    }
    const DWORD type = GetFileType(handle);
    DWORD attributes = 0;
    // The handle's type is asked first, since volume and index are of use only for something on a
    // disk; pipes and devices go to the else branch.
    if (type == FILE_TYPE_DISK && identityOfHandle(handle, facts.identity, attributes)) {
        // Tested before the folder bit, because a symlink to a folder carries both attributes and
        // must still count as a link.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            facts.kind = TargetFacts::kLinkRefused;
        } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            facts.kind = TargetFacts::kFolder;
        } else {
            facts.kind = TargetFacts::kRegular;
            facts.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
        }
    } else {
        facts.kind = type == FILE_TYPE_PIPE ? TargetFacts::kFifo : TargetFacts::kOther;
    }
    CloseHandle(handle);
    return facts;
}

bool isFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool sameName(const std::string& a, const std::string& b) {
    return lstrcmpiA(a.c_str(), b.c_str()) == 0;
}

int standardStreamHolding(const FileIdentity& identity) {
    const struct {
        DWORD which;
        int stream;
    } streams[] = {{STD_OUTPUT_HANDLE, 1}, {STD_ERROR_HANDLE, 2}};
    for (const auto& s : streams) {
        HANDLE handle = GetStdHandle(s.which);
        FileIdentity held;
        DWORD attributes = 0;
        // GetStdHandle can give null when the process has no such stream, as well as
        // INVALID_HANDLE_VALUE. The tests run in order, so held is compared only after
        // identityOfHandle has filled it.
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE &&
            GetFileType(handle) == FILE_TYPE_DISK && identityOfHandle(handle, held, attributes) &&
            held == identity) {
            return s.stream;
        }
    }
    return 0;
}

intptr_t standardStreamHandle(int stream) {
    // Buffered text has to go out first, or it would land after bytes written directly to the
    // handle.
    std::fflush(stream == 2 ? stderr : stdout);
    return fromHandle(GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE));
}

std::string systemErrorText(int error) {
    char text[512] = {};
    // IGNORE_INSERTS is needed because no arguments are passed for placeholders in the message. On
    // failure the length is 0, which leads to the numbered text at the end.
    const DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                       static_cast<DWORD>(error), 0, text, sizeof(text), nullptr);
    std::string message(text, length);
    // System messages end in a full stop and a line break; "Access is denied." with its line break
    // becomes "Access is denied", fit for use inside a longer line.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                                message.back() == '.' || message.back() == ' ')) {
        message.pop_back();
    }
    return message.empty() ? "system error " + std::to_string(error) : message;
}

intptr_t createExclusive(const std::string& path, bool& exists, int& error) {
    // Sharing only for reading keeps others from writing, renaming or deleting the file while the
    // handle is open. The same holds for this process, so the handle must be closed before
    // renameOnto moves the file.
    HANDLE handle =
        CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD e = GetLastError();
        error = static_cast<int>(e);
        exists = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS;
    }
    return fromHandle(handle);
}

intptr_t openForWriting(const std::string& path, int& error) {
    // OPEN_EXISTING makes a vanished target an error instead of creating a file in its place.
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(GetLastError());
    }
    return fromHandle(handle);
}

intptr_t openForAppending(const std::string& path, int& error) {
    // FILE_APPEND_DATA without FILE_WRITE_DATA: the system puts every write at the end.
    // GENERIC_READ lets LockFileEx take the handle.
    HANDLE handle = CreateFileA(path.c_str(), FILE_APPEND_DATA | GENERIC_READ | SYNCHRONIZE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = static_cast<int>(GetLastError());
    }
    return fromHandle(handle);
}

bool isRegularHandle(intptr_t handle) {
    return GetFileType(toHandle(handle)) == FILE_TYPE_DISK;
}

bool isSeekableHandle(intptr_t handle) {
    LARGE_INTEGER zero{};
    LARGE_INTEGER at{};
    const DWORD type = GetFileType(toHandle(handle));
    // The type is tested first because a file pointer has no meaning on a pipe. Moving by zero
    // leaves the position as it was.
    return type != FILE_TYPE_PIPE && SetFilePointerEx(toHandle(handle), zero, &at, FILE_CURRENT);
}

void copyPermissions(intptr_t, const std::string&) {}

bool writeAll(intptr_t handle, const void* data, size_t bytes, int& error) {
    const char* at = static_cast<const char*>(data);
    while (bytes > 0) {
        // WriteFile takes a 32-bit count, so large buffers go in pieces of at most 1 GiB: 2.5 GiB
        // is written as 1, 1 and 0.5.
        const DWORD chunk = bytes > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes);
        DWORD written = 0;
        // A call that succeeds but writes nothing counts as a failure, since the loop would
        // otherwise make no progress.
        if (!WriteFile(toHandle(handle), at, chunk, &written, nullptr) || written == 0) {
            const DWORD e = GetLastError();
            error = static_cast<int>(e != 0 ? e : ERROR_WRITE_FAULT);
            return false;
        }
        at += written;
        bytes -= written;
    }
    return true;
}

bool appendOnce(intptr_t handle, const void* data, size_t bytes, int& error) {
    // Windows' locks bind every reader: the byte locked lies where no data reaches.
    OVERLAPPED at{};
    // Together the halves give offset 2^63 - 2, with a lock one byte long.
    at.Offset = 0xFFFFFFFEu;
    at.OffsetHigh = 0x7FFFFFFFu;
    // Without LOCKFILE_FAIL_IMMEDIATELY this waits for the current holder. A refused lock does not
    // stop the write; locked only decides whether there is something to unlock.
    const bool locked = LockFileEx(toHandle(handle), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at) != 0;
    DWORD written = 0;
    const bool wrote =
        bytes <= (1u << 30) &&
        WriteFile(toHandle(handle), data, static_cast<DWORD>(bytes), &written, nullptr) &&
        written == bytes;
    // Read before UnlockFileEx, which may replace the thread's last error.
    const DWORD e = wrote ? 0 : GetLastError();
    if (locked) {
        UnlockFileEx(toHandle(handle), 0, 1, 0, &at);
    }
    if (!wrote) {
        error = static_cast<int>(e != 0 ? e : ERROR_WRITE_FAULT);
        return false;
    }
    return true;
}

int64_t seekHandle(intptr_t handle, int64_t offset, int whence, int& error) {
    // Any whence other than SEEK_CUR and SEEK_END counts from the start of the file.
    const DWORD method = whence == SEEK_CUR   ? FILE_CURRENT
                         : whence == SEEK_END ? FILE_END
                                              : FILE_BEGIN;
    LARGE_INTEGER distance;
    distance.QuadPart = offset;
    LARGE_INTEGER at{};
    if (!SetFilePointerEx(toHandle(handle), distance, &at, method)) {
        error = static_cast<int>(GetLastError());
        return -1;
    }
    return at.QuadPart;
}

int64_t readHandle(intptr_t handle, void* data, size_t bytes, int& error) {
    size_t done = 0;
    while (done < bytes) {
        const size_t left = bytes - done;
        const DWORD chunk = left > (1u << 30) ? (1u << 30) : static_cast<DWORD>(left);
        DWORD got = 0;
        if (!ReadFile(toHandle(handle), static_cast<char*>(data) + done, chunk, &got, nullptr)) {
            error = static_cast<int>(GetLastError());
            // As on POSIX, bytes read before the failure are returned with error set; -1 means
            // none were read.
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        if (got == 0) {
            break;
        }
        done += got;
    }
    return static_cast<int64_t>(done);
}

int64_t sizeOfHandle(intptr_t handle) {
    LARGE_INTEGER size{};
    return GetFileSizeEx(toHandle(handle), &size) ? size.QuadPart : -1;
}

bool syncHandle(intptr_t handle, int& error) {
    // A device such as NUL, or a pipe, has nothing on a disk to flush.
    if (GetFileType(toHandle(handle)) != FILE_TYPE_DISK || FlushFileBuffers(toHandle(handle))) {
        return true;
    }
    error = static_cast<int>(GetLastError());
    return false;
}

bool closeHandle(intptr_t handle, int& error) {
    if (CloseHandle(toHandle(handle))) {
        return true;
    }
    error = static_cast<int>(GetLastError());
    return false;
}

bool renameOnto(const std::string& from, const std::string& to, int& error) {
    // Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy,
    // so both paths must be on one volume.
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return true;
    }
    error = static_cast<int>(GetLastError());
    return false;
}

bool syncFolder(const std::string&, int&) {
    return true;  // MOVEFILE_WRITE_THROUGH returned only once the rename was on the disk
}

void removeFile(const std::string& path) {
    DeleteFileA(path.c_str());
}

}  // namespace qm::cli::detail
