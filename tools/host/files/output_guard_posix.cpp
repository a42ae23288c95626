// The output guard's system calls on POSIX: lstat and stat, open with O_EXCL and O_NOFOLLOW,
// fsync, rename, and fsync of the folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <system_error>

#include "tools/host/files/output_guard_system.h"

namespace qm::cli::detail {

namespace {

// Does the POSIX side of examining, creating, filling and replacing an output file. lookAtTarget
// sorts out what a path names, with lstat first and stat only for symlinks, and fills in an
// identity that standardStreamHolding can compare with stdout and stderr. The opening functions
// return a descriptor widened to intptr_t, and the write, read, seek, sync and close functions
// narrow it to int again. Nothing is remembered between calls; where a function has an error
// parameter, errno is copied into it before another system call can change it.
FileIdentity identityOf(const struct stat& st) {
    FileIdentity id;
    id.valid = true;
    id.volume = static_cast<uint64_t>(st.st_dev);
    id.file = static_cast<uint64_t>(st.st_ino);
    return id;
}

TargetFacts::Kind kindOf(mode_t mode) {
    if (S_ISREG(mode)) {
        return TargetFacts::kRegular;
    }
    if (S_ISDIR(mode)) {
        return TargetFacts::kFolder;
    }
    // Sockets share the FIFO kind; character and block devices fall through to kOther.
    if (S_ISFIFO(mode) || S_ISSOCK(mode)) {
        return TargetFacts::kFifo;
    }
    return TargetFacts::kOther;
}

// A file this process may not write: no write permission, or a read-only file system.
bool readOnly(const std::string& path) {
    // errno means something only once access has failed, so the order of the tests matters.
    // Another failure, such as ENOENT, does not count as read-only.
    return access(path.c_str(), W_OK) != 0 && (errno == EACCES || errno == EROFS);
}

}  // namespace

TargetFacts lookAtTarget(const std::string& path) {
    TargetFacts facts;
    struct stat own;
    // lstat looks at the link itself, so a symlink is noticed before it is followed. ENOENT and
    // ENOTDIR leave the defaults, kMissing with error 0; any other errno becomes kUnreadable.
    if (lstat(path.c_str(), &own) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            facts.kind = TargetFacts::kUnreadable;
            facts.error = errno;
        }
        return facts;
    }
    if (!S_ISLNK(own.st_mode)) {
        facts.kind = kindOf(own.st_mode);
        facts.identity = identityOf(own);
        // Only a regular file is asked for write permission; a folder or a device keeps readOnly
        // false.
        facts.readOnly = facts.kind == TargetFacts::kRegular && readOnly(path);
        return facts;
    }
    struct stat led;
    // Any failure to follow the link ends here, a loop of links as well as a missing target, and
    // error stays 0.
    if (stat(path.c_str(), &led) != 0) {
        facts.kind = TargetFacts::kLinkToNothing;
        return facts;
    }
    facts.identity = identityOf(led);
    facts.kind = kindOf(led.st_mode);
    if (facts.kind == TargetFacts::kRegular) {
        char resolved[PATH_MAX];
        // Every link on the way is resolved, because a rename onto the symlink's own path would
        // replace the link and not the file it leads to. This can still fail after stat succeeded,
        // for example when the file is removed in between.
        if (realpath(path.c_str(), resolved) == nullptr) {
            facts.kind = TargetFacts::kUnreadable;
            facts.error = errno;
            return facts;
        }
        facts.kind = TargetFacts::kLinkToRegular;
        facts.linkedFile = resolved;
        facts.readOnly = readOnly(facts.linkedFile);
    }
    return facts;
}

bool isFolder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool sameName(const std::string& a, const std::string& b) {
    return a == b;
}

int standardStreamHolding(const FileIdentity& identity) {
    // Descriptor 0 is not examined, which leaves 0 free to mean that neither stream matches.
    for (int fd : {STDOUT_FILENO, STDERR_FILENO}) {
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && identityOf(st) == identity) {
            return fd;
        }
    }
    return 0;
}

intptr_t standardStreamHandle(int stream) {
    // Text still in the C stream's buffer would otherwise come out after bytes written straight to
    // the descriptor.
    std::fflush(stream == STDERR_FILENO ? stderr : stdout);
    return stream;
}

std::string systemErrorText(int error) {
    return error != 0 ? std::generic_category().message(error) : "an unknown system error";
}

intptr_t createExclusive(const std::string& path, bool& exists, int& error) {
    // O_CREAT with O_EXCL makes the test for an existing file and the creation one step. The umask
    // still cuts the 0666.
    const int fd =
        open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        error = errno;
        exists = errno == EEXIST;
    }
    return fd;
}

intptr_t openForWriting(const std::string& path, int& error) {
    // Without O_CREAT a target that has vanished is an error, not a new file.
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = errno;
    }
    return fd;
}

intptr_t openForAppending(const std::string& path, int& error) {
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd < 0) {
        error = errno;
    }
    return fd;
}

bool isRegularHandle(intptr_t handle) {
    struct stat st;
    return fstat(static_cast<int>(handle), &st) == 0 && S_ISREG(st.st_mode);
}

bool isSeekableHandle(intptr_t handle) {
    // Moving by 0 from the current position changes nothing; a pipe refuses even that.
    return lseek(static_cast<int>(handle), 0, SEEK_CUR) >= 0;
}

void copyPermissions(intptr_t handle, const std::string& from) {
    struct stat st;
    if (stat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // The mask drops the file type bits: 0100644 becomes 0644. fchmod ignores the umask, so
        // the bits arrive whole, and a failure here is not reported.
        fchmod(static_cast<int>(handle), st.st_mode & 07777);
    }
}

bool writeAll(intptr_t handle, const void* data, size_t bytes, int& error) {
    const char* at = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t n = ::write(static_cast<int>(handle), at, bytes);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A write that takes nothing is turned into EIO, since going round again might never end.
        // A short write only moves the position on.
        if (n <= 0) {
            error = n < 0 ? errno : EIO;
            return false;
        }
        at += n;
        bytes -= static_cast<size_t>(n);
    }
    return true;
}

bool appendOnce(intptr_t handle, const void* data, size_t bytes, int& error) {
    const int fd = static_cast<int>(handle);
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    // One byte just below the largest offset, so that start plus length still fits in off_t.
    lock.l_start = std::numeric_limits<off_t>::max() - 1;
    lock.l_len = 1;
    // Taking the lock also makes an NFS client fetch the file's current size, so that its
    // O_APPEND lands after other machines' lines; ENOLCK and the like: no locks there.
    int locked = -1;
    // F_SETLKW waits for the current holder, and a signal only restarts the wait. Any other
    // failure leaves locked at -1, and the write goes ahead.
    do {
        locked = fcntl(fd, F_SETLKW, &lock);
    } while (locked < 0 && errno == EINTR);
    ssize_t n = -1;
    do {
        n = ::write(fd, data, bytes);
    } while (n < 0 && errno == EINTR);
    // Saved before unlocking, because that fcntl may set errno too.
    const int writeError = errno;
    if (locked == 0) {
        lock.l_type = F_UNLCK;
        fcntl(fd, F_SETLK, &lock);
    }
    // The rest of a short write is not sent after it: another writer's line could land in between.
    if (n < 0 || static_cast<size_t>(n) != bytes) {
        error = n < 0 ? writeError : EIO;
        return false;
    }
    return true;
}

int64_t seekHandle(intptr_t handle, int64_t offset, int whence, int& error) {
    const off_t at = lseek(static_cast<int>(handle), static_cast<off_t>(offset), whence);
    if (at < 0) {
        error = errno;
    }
    return at;
}

int64_t readHandle(intptr_t handle, void* data, size_t bytes, int& error) {
    size_t done = 0;
    while (done < bytes) {
        const ssize_t n =
            ::read(static_cast<int>(handle), static_cast<char*>(data) + done, bytes - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            error = errno;
            // Bytes read before the failure are still returned, so error can be set beside a
            // positive count; -1 means that nothing was read.
            return done > 0 ? static_cast<int64_t>(done) : -1;
        }
        if (n == 0) {
            break;
        }
        done += static_cast<size_t>(n);
    }
    return static_cast<int64_t>(done);
}

int64_t sizeOfHandle(intptr_t handle) {
    struct stat st;
    return fstat(static_cast<int>(handle), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

bool syncHandle(intptr_t handle, int& error) {
    if (fsync(static_cast<int>(handle)) == 0 || errno == EINVAL || errno == ENOTSUP) {
        return true;  // a device such as /dev/null has nothing to sync
    }
    error = errno;
    return false;
}

bool closeHandle(intptr_t handle, int& error) {
    // Linux frees the descriptor even when close is interrupted.
    if (close(static_cast<int>(handle)) == 0 || errno == EINTR) {
        return true;
    }
    error = errno;
    return false;
}

bool renameOnto(const std::string& from, const std::string& to, int& error) {
    if (std::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    error = errno;
    return false;
}

bool syncFolder(const std::string& folder, int& error) {
    const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    // A file system that cannot sync folders counts as synced. error is taken before close, which
    // may change errno.
    const bool synced = fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
    if (!synced) {
        error = errno;
    }
    close(fd);
    return synced;
}

void removeFile(const std::string& path) {
    unlink(path.c_str());
}

}  // namespace qm::cli::detail
