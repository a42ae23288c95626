// A library preloaded into quarnel-host by the tests (LD_PRELOAD): it sees the host's file
// calls on its temporary files (".quarnel-" in the name) and their folders, logs them, and
// fails one on request, as a failing disk would.
//   QM_IO_LOG=FILE    appends one line a call: "open NAME FLAGS", "write NAME", "fsync NAME",
//                     "close NAME", "rename FROM TO", "fsync-folder NAME"
//   QM_IO_FAIL=CALL   the first such call on a temporary file fails with EIO: write, fsync,
//                     close or rename
//   QM_IO_LOSE_PAST=N what is written at or past byte N of a temporary file is lost, though
//                     reported written (a disk that drops data): the file ends at N
// Thread: any (the album writes from several); the table of descriptors is behind a lock.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

namespace {

std::mutex gLock;
std::map<int, std::string>& watched() {
    static std::map<int, std::string> names;  // descriptor -> the temporary file or folder
    return names;
}

bool isTemporary(const char* path) {
    return path != nullptr && std::strstr(path, ".quarnel-") != nullptr;
}

void log(const std::string& line) {
    const char* file = std::getenv("QM_IO_LOG");
    if (file == nullptr) {
        return;
    }
    static auto realOpen =
        reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open"));
    const int fd = realOpen(file, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const std::string text = line + "\n";
        ssize_t ignored = ::write(fd, text.data(), text.size());
        (void)ignored;
        ::close(fd);
    }
}

// True once for the call named in QM_IO_FAIL.
bool failNow(const char* call) {
    static bool failed = false;
    const char* wanted = std::getenv("QM_IO_FAIL");
    if (failed || wanted == nullptr || std::strcmp(wanted, call) != 0) {
        return false;
    }
    failed = true;
    return true;
}

std::string nameOf(int fd) {
    const std::lock_guard<std::mutex> lock(gLock);
    const auto at = watched().find(fd);
    return at == watched().end() ? std::string() : at->second;
}

template <typename T>
T real(const char* name) {
    return reinterpret_cast<T>(dlsym(RTLD_NEXT, name));
}

int afterOpen(int fd, const char* path, int flags) {
    if (fd < 0 || path == nullptr) {
        return fd;
    }
    struct stat st;
    const bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (isTemporary(path) || folder) {
        const std::lock_guard<std::mutex> lock(gLock);
        watched()[fd] = path;
    }
    if (isTemporary(path)) {
        char text[64];
        std::snprintf(text, sizeof(text), " %s%s%s", (flags & O_CREAT) ? "O_CREAT" : "",
                      (flags & O_EXCL) ? "|O_EXCL" : "", (flags & O_NOFOLLOW) ? "|O_NOFOLLOW" : "");
        log(std::string("open ") + path + text);
    }
    return fd;
}

// The system's open under that name, with the mode when the flags create a file.
int openThrough(const char* name, const char* path, int flags, va_list args) {
    const mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
    return afterOpen(real<int (*)(const char*, int, ...)>(name)(path, flags, mode), path, flags);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = openThrough("open", path, flags, args);
    va_end(args);
    return fd;
}

int open64(const char* path, int flags, ...) {
    va_list args;
    va_start(args, flags);
    const int fd = openThrough("open64", path, flags, args);
    va_end(args);
    return fd;
}

ssize_t write(int fd, const void* data, size_t bytes) {
    const std::string name = nameOf(fd);
    if (!name.empty() && failNow("write")) {
        log("write " + name + " failed");
        errno = EIO;
        return -1;
    }
    const char* lose = std::getenv("QM_IO_LOSE_PAST");
    if (!name.empty() && lose != nullptr && isTemporary(name.c_str())) {
        const off_t past = static_cast<off_t>(std::atoll(lose));
        const off_t at = lseek(fd, 0, SEEK_CUR);
        if (at >= 0 && at + static_cast<off_t>(bytes) > past) {
            const size_t kept = at < past ? static_cast<size_t>(past - at) : 0;
            if (kept > 0 && real<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, kept) !=
                                static_cast<ssize_t>(kept)) {
                return -1;
            }
            lseek(fd, static_cast<off_t>(bytes - kept), SEEK_CUR);
            return static_cast<ssize_t>(bytes);
        }
    }
    return real<ssize_t (*)(int, const void*, size_t)>("write")(fd, data, bytes);
}

int fsync(int fd) {
    const std::string name = nameOf(fd);
    if (!name.empty()) {
        struct stat st;
        const bool folder = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
        log((folder ? "fsync-folder " : "fsync ") + name);
        if (!folder && failNow("fsync")) {
            errno = EIO;
            return -1;
        }
    }
    return real<int (*)(int)>("fsync")(fd);
}

int close(int fd) {
    const std::string name = nameOf(fd);
    if (!name.empty()) {
        {
            const std::lock_guard<std::mutex> lock(gLock);
            watched().erase(fd);
        }
        if (isTemporary(name.c_str())) {
            log("close " + name);
            if (failNow("close")) {
                real<int (*)(int)>("close")(fd);
                errno = EIO;
                return -1;
            }
        }
    }
    return real<int (*)(int)>("close")(fd);
}

int rename(const char* from, const char* to) {
    if (isTemporary(from)) {
        log(std::string("rename ") + from + " " + to);
        if (failNow("rename")) {
            errno = EIO;
            return -1;
        }
    }
    return real<int (*)(const char*, const char*)>("rename")(from, to);
}

}  // extern "C"
