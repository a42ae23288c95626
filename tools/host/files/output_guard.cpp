// The output guard's claims and the OutputFile's life, the same on every system; the system
// calls are in output_guard_posix.cpp and output_guard_win32.cpp.
//
// Sections: names · OutputFile · claims · writing.
#include "tools/host/files/output_guard.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>

#include "tools/host/files/output_guard_system.h"
#include "tools/host/system/host_system.h"

namespace qm::cli {

namespace {

namespace fs = std::filesystem;

// ---- names ----------------------------------------------------------------------------------

std::string folderOf(const std::string& path) {
    // A bare "out.wav" has an empty parent. "." stands in for it, so that the folder can be looked
    // at, identified and synced like any other.
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

std::string nameOf(const std::string& path) {
    return fs::path(path).filename().string();
}

// A short name no other run picks: the guard retries on the rare one that exists already, and
// the target's name stays out of it, so that a target name of any allowed length works.
std::string temporaryName() {
    // Shared by all threads, so two calls at the same clock tick still start from different
    // values. The address of local, mixed in above the clock's low bits, adds a difference between
    // threads and processes.
    static std::atomic<uint64_t> counter{0};
    int local = 0;
    uint64_t x = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    x ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&local)) << 16;
    x += counter.fetch_add(1, std::memory_order_relaxed) * 0x9E3779B97F4A7C15ull;
    // splitmix64's finalizer
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    static const char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string name = ".quarnel-";
    // Ten base-36 digits give about 3.7e15 names. With the prefix and suffix each name is 24
    // characters long.
    for (int i = 0; i < 10; ++i) {
        name += kDigits[x % 36];
        x /= 36;
    }
    return name + ".part";
}

// Bounds the retries in open(). Only a name that exists already uses up another attempt; any other
// error ends the loop at once.
constexpr int kNameAttempts = 100;

}  // namespace

FileIdentity identifyFile(const std::string& path) {
    return detail::lookAtTarget(path).identity;
}

// ---- OutputFile -----------------------------------------------------------------------------

OutputFile::~OutputFile() {
    // Also the cleanup path for open(): when it returns null after opening a handle, destroying
    // the OutputFile closes it.
    if (!settled_) {
        discard();
    }
}

void OutputFile::fail(int systemError) {
    // The first reason is kept, since later errors are often only its consequences. A non-empty
    // failure_ also makes commit() refuse, so a caller may ignore the result of single writes.
    if (failure_.empty()) {
        failure_ = detail::systemErrorText(systemError);
    }
}

bool OutputFile::write(const void* data, size_t bytes) {
    int error = 0;
    if (handle_ == -1 || !detail::writeAll(handle_, data, bytes, error)) {
        fail(error);
        return false;
    }
    return true;
}

int64_t OutputFile::seek(int64_t offset, int whence) {
    int error = 0;
    const int64_t at = handle_ == -1 ? -1 : detail::seekHandle(handle_, offset, whence, error);
    if (at < 0) {
        // A failed seek is recorded like a failed write: bytes written afterwards could land in
        // the wrong place, so commit() must not complete the target.
        fail(error);
    }
    return at;
}

// Unlike write and seek, a failed read is not recorded and does not stop commit(); the caller has
// to act on the -1.
int64_t OutputFile::read(void* data, size_t bytes) {
    int error = 0;
    return handle_ == -1 ? -1 : detail::readHandle(handle_, data, bytes, error);
}

int64_t OutputFile::size() {
    return handle_ == -1 ? -1 : detail::sizeOfHandle(handle_);
}

bool OutputFile::commit(std::string& error) {
    // A failed commit settles the file as well, so each OutputFile gets one attempt.
    if (settled_) {
        error = "cannot write '" + target_ + "': it was completed already";
        return false;
    }
    int systemError = 0;
    // After an earlier failure there is nothing worth syncing, and discard() below closes the
    // handle. A stream's handle is left open because the host's own stdout or stderr goes on using
    // it.
    if (failure_.empty() && kind_ != Kind::kStream) {
        const bool synced = detail::syncHandle(handle_, systemError);
        if (!synced) {
            fail(systemError);
        }
        const bool closed = detail::closeHandle(handle_, systemError);
        // Cleared whether or not the close succeeded, so that discard() cannot close the same
        // handle again; by then its number might belong to another file.
        handle_ = -1;
        if (synced && !closed) {
            fail(systemError);
        }
    }
    // The rename comes after the sync and the close, so the target's name never moves to data
    // whose sync or close reported an error.
    if (failure_.empty() && kind_ == Kind::kReplace) {
        if (!detail::renameOnto(file_, renameTo_, systemError)) {
            fail(systemError);
        } else {
            // After the rename the temporary name is gone, so its cleanup entry is dropped: a
            // later cleanup must not act on a path this file no longer owns.
            if (registered_) {
                removeCleanupFile(file_);
                registered_ = false;
            }
            // The new name itself must reach the disk, or a power cut may bring the old back.
            if (!detail::syncFolder(folderOf(renameTo_), systemError)) {
                failure_ = "the rename was made, but its folder could not be synced: " +
                           detail::systemErrorText(systemError);
                // The target already holds the new contents and no temporary file is left, so the
                // file is settled here without discard(). This is the one failure after which a
                // replaced target has changed.
                settled_ = true;
                error = "cannot write '" + target_ + "': " + failure_;
                return false;
            }
        }
    }
    if (!failure_.empty()) {
        error = "cannot write '" + target_ + "': " + failure_;
        discard();
        return false;
    }
    settled_ = true;
    return true;
}

// Closes before removing, since Windows may refuse to delete a file that is still open. settled_
// is set last because the removal tests it.
void OutputFile::discard() {
    if (handle_ != -1 && kind_ != Kind::kStream) {
        int ignored = 0;
        detail::closeHandle(handle_, ignored);
    }
    handle_ = -1;
    // Only a kReplace file may be removed: for the other kinds file_ is the target itself.
    if (kind_ == Kind::kReplace && !file_.empty() && !settled_) {
        detail::removeFile(file_);
    }
    // The entry is dropped only after the removal, so an interruption between the two still finds
    // the file listed.
    if (registered_) {
        removeCleanupFile(file_);
        registered_ = false;
    }
    settled_ = true;
}

// ---- claims ---------------------------------------------------------------------------------

OutputGuard::Entry OutputGuard::describe(const std::string& path, const std::string& role) {
    Entry entry;
    entry.path = path;
    entry.role = role;
    const detail::TargetFacts facts = detail::lookAtTarget(path);
    entry.identity = facts.identity;
    // A file yet to be made has no identity of its own. Its folder's identity and its name stand
    // in, so "out.wav" and "./out.wav" are still recognised as one target.
    if (!entry.identity.valid) {
        entry.folder = identifyFile(folderOf(path));
        entry.name = nameOf(path);
    }
    // The default covers regular and missing files, which are replaced under their own path. A
    // FIFO is written directly like a device but is not marked as one, so two targets cannot share
    // it.
    switch (facts.kind) {
        case detail::TargetFacts::kLinkToRegular:
            entry.renameTo = facts.linkedFile;
            break;
        case detail::TargetFacts::kOther:
            entry.device = true;
            entry.kind = OutputFile::Kind::kDirect;
            break;
        case detail::TargetFacts::kFifo:
            entry.kind = OutputFile::Kind::kDirect;
            break;
        default:
            entry.renameTo = path;
            break;
    }
    if (facts.kind == detail::TargetFacts::kRegular ||
        facts.kind == detail::TargetFacts::kLinkToRegular) {
        // Overrides the kReplace set so far. With stdout redirected into log.txt, renaming a new
        // file onto log.txt would leave stdout writing to the old file, so the bytes must go
        // through the stream instead.
        entry.stream = detail::standardStreamHolding(facts.identity);
        if (entry.stream != 0) {
            entry.kind = OutputFile::Kind::kStream;
        }
    }
    return entry;
}

bool OutputGuard::same(const Entry& a, const Entry& b) {
    // When just one of the two exists they differ, because the comparison is false if either
    // identity is invalid. Folder and name are compared only when neither file exists.
    if (a.identity.valid || b.identity.valid) {
        return a.identity == b.identity;
    }
    return a.folder == b.folder && detail::sameName(a.name, b.name);
}

void OutputGuard::protect(const std::string& path, const std::string& role) {
    protected_.push_back(describe(path, role));
}

OutputGuard::Claim OutputGuard::claim(const std::string& path, const std::string& role,
                                      Content content, std::string& error) {
    const std::string cannot = "cannot write the " + role + " '" + path + "': ";
    if (path.empty() || path == "-") {
        error = "the " + role + " needs a file name ('-' is no file: the summary goes to stdout)";
        return Claim::kUnwritable;
    }
    const detail::TargetFacts facts = detail::lookAtTarget(path);
    switch (facts.kind) {
        // The folder is checked now because the temporary file will be created in it; otherwise
        // the mistake would show only when the output is opened.
        case detail::TargetFacts::kMissing:
            if (!detail::isFolder(folderOf(path))) {
                error = cannot + "the folder '" + folderOf(path) + "' does not exist";
                return Claim::kUnwritable;
            }
            break;
        case detail::TargetFacts::kRegular:
        case detail::TargetFacts::kLinkToRegular:
            if (facts.readOnly) {
                error = cannot + "it is read-only";
                return Claim::kUnwritable;
            }
            break;
        case detail::TargetFacts::kFolder:
            error = cannot + "it is a folder";
            return Claim::kUnwritable;
        case detail::TargetFacts::kLinkToNothing:
            error = cannot + "it is a symlink to nothing";
            return Claim::kUnwritable;
        case detail::TargetFacts::kLinkRefused:
            error = cannot + "it is a symbolic link: name the file it leads to";
            return Claim::kUnwritable;
        case detail::TargetFacts::kFifo:
            if (content == Content::kAudio) {
                error = cannot + "it is a FIFO or socket, and audio files need a file that can " +
                        "go back to their header at the end";
                return Claim::kUnwritable;
            }
            break;
        case detail::TargetFacts::kOther:
            break;
        case detail::TargetFacts::kUnreadable:
            error = cannot + detail::systemErrorText(facts.error);
            return Claim::kUnwritable;
    }
    Entry entry = describe(path, role);
    entry.audio = content == Content::kAudio;
    if (entry.kind == OutputFile::Kind::kStream && entry.audio) {
        error = cannot + "it is where this program's " + (entry.stream == 1 ? "stdout" : "stderr") +
                " goes, which the summary takes";
        return Claim::kUnwritable;
    }
    // Sees only the files protected so far, so every protect() call must come before the claims.
    // Devices get no exception here, unlike between two targets.
    for (const Entry& other : protected_) {
        if (same(entry, other)) {
            error = "the " + role + " '" + path + "' is the " + other.role +
                    (other.path != path ? " '" + other.path + "'" : std::string());
            return Claim::kClash;
        }
    }
    for (const Entry& other : targets_) {
        // Two outputs into /dev/null harm nothing; two into one file or FIFO would mix.
        if (same(entry, other) && !(entry.device && other.device)) {
            error = "the " + role + " '" + path + "' is also the " + other.role +
                    (other.path != path ? " '" + other.path + "'" : std::string());
            return Claim::kClash;
        }
    }
    // Only a claim that passed every check is stored, so open() and openAppend() refuse the path
    // of a target that was turned down.
    targets_.push_back(entry);
    return Claim::kClaimed;
}

// ---- writing --------------------------------------------------------------------------------

const OutputGuard::Entry* OutputGuard::claimed(const std::string& path) const {
    const Entry* entry = nullptr;
    for (const Entry& target : targets_) {
        // Matches the exact spelling given to claim(), not the file's identity. A device may be
        // claimed twice under one path, and then the later entry is used.
        if (target.path == path) {
            entry = &target;
        }
    }
    return entry;
}

std::unique_ptr<OutputFile> OutputGuard::open(const std::string& path, std::string& error) const {
    const Entry* entry = claimed(path);
    const std::string cannot = "cannot write '" + path + "': ";
    if (entry == nullptr) {
        error = cannot + "it was not claimed before the run";
        return nullptr;
    }
    std::unique_ptr<OutputFile> file(new OutputFile);
    file->target_ = path;
    file->kind_ = entry->kind;
    file->renameTo_ = entry->renameTo;
    int systemError = 0;
    // Follows the kind recorded by the claim instead of looking at the path again, so the direct
    // case has to check what it really opened.
    switch (entry->kind) {
        case OutputFile::Kind::kStream:
            file->file_ = path;
            file->handle_ = detail::standardStreamHandle(entry->stream);
            return file;
        case OutputFile::Kind::kDirect:
            file->file_ = path;
            file->handle_ = detail::openForWriting(path, systemError);
            if (file->handle_ == -1) {
                error = cannot + detail::systemErrorText(systemError);
                return nullptr;
            }
            // The claim found a device or a FIFO here. A regular file must not be written in
            // place, since a failure would leave it half written with no temporary file to fall
            // back on.
            if (detail::isRegularHandle(file->handle_)) {
                error = cannot + "it became a regular file after the run began";
                return nullptr;
            }
            if (entry->audio && !detail::isSeekableHandle(file->handle_)) {
                error = cannot + "audio files need a file that can go back to their header at " +
                        "the end, not a terminal or a pipe";
                return nullptr;
            }
            return file;
        case OutputFile::Kind::kReplace:
            break;
    }
    // Taken from renameTo, not path: for a symlink this is the folder of the file it leads to.
    // Keeping both names in one folder lets the commit be a plain rename, which cannot cross file
    // systems.
    const fs::path folder = fs::path(entry->renameTo).parent_path();
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = temporaryName();
        const std::string temporary = folder.empty() ? name : (folder / name).string();
        // Registered before the file is created, so there is no moment when it exists without
        // being listed for cleanup.
        if (!addCleanupFile(temporary)) {
            error = cannot + "too many partial outputs at once, or the path is too long";
            return nullptr;
        }
        bool exists = false;
        {
            CleanupFileCreation creation(temporary);
            file->handle_ = detail::createExclusive(temporary, exists, systemError);
            if (file->handle_ == -1 && !creation.abandon()) {
                // Not ours: an interruption now must not delete it.
                removeCleanupFile(temporary);
            }
        }
        if (file->handle_ != -1) {
            file->file_ = temporary;
            file->registered_ = true;
            // The temporary file takes the target's place at commit, so the target's permissions
            // have to be put on it.
            detail::copyPermissions(file->handle_, entry->renameTo);
            return file;
        }
        if (!exists) {
            error = cannot + detail::systemErrorText(systemError);
            return nullptr;
        }
    }
    error = cannot + "no free name for its temporary file in " + std::to_string(kNameAttempts) +
            " tries";
    return nullptr;
}

AppendFile::~AppendFile() {
    if (handle_ != -1) {
        int ignored = 0;
        detail::closeHandle(handle_, ignored);
    }
}

bool AppendFile::append(const std::string& text, std::string& error) {
    int systemError = 0;
    // One call with no second try for a remainder: another process could append in between, and
    // the rest would land after its line.
    if (!detail::appendOnce(handle_, text.data(), text.size(), systemError)) {
        error = "cannot append to '" + target_ + "': " + detail::systemErrorText(systemError);
        return false;
    }
    return true;
}

std::unique_ptr<AppendFile> OutputGuard::openAppend(const std::string& path,
                                                    std::string& error) const {
    const Entry* entry = claimed(path);
    const std::string cannot = "cannot write '" + path + "': ";
    if (entry == nullptr) {
        error = cannot + "it was not claimed before the run";
        return nullptr;
    }
    int systemError = 0;
    std::unique_ptr<AppendFile> file(new AppendFile);
    file->target_ = path;
    file->handle_ = detail::openForAppending(path, systemError);
    if (file->handle_ == -1) {
        error = cannot + detail::systemErrorText(systemError);
        return nullptr;
    }
    // What the claim checked must still be what was opened: a file swapped in between (a
    // symlink to an input, say) is refused.
    const FileIdentity now = identifyFile(path);
    // A target that existed at the claim must still be the same file. One that was missing has no
    // identity to compare, so its folder must be the same instead.
    if (entry->identity.valid ? !(now == entry->identity)
                              : !(identifyFile(folderOf(path)) == entry->folder)) {
        error = cannot + "it changed after the run began";
        return nullptr;
    }
    // Needed mainly for a target that was missing at the claim: its folder can be unchanged while
    // the name now leads to an input. Protected files that had no identity never match here.
    for (const Entry& other : protected_) {
        if (now == other.identity) {
            error = cannot + "it became the " + other.role + " after the run began";
            return nullptr;
        }
    }
    return file;
}

bool OutputGuard::writeFile(const std::string& path, const std::vector<uint8_t>& bytes,
                            std::string& error) const {
    std::unique_ptr<OutputFile> file = open(path, error);
    if (!file) {
        return false;
    }
    // The result needs no check: a failed write stays in failure_, and commit() then reports it
    // and discards the file.
    file->write(bytes.data(), bytes.size());
    return file->commit(error);
}

}  // namespace qm::cli
