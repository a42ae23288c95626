// The one way quarnel-host writes files: every file a command writes (audio, the JSON summary,
// the plot, screenshots, the demo's input) is claimed from an OutputGuard before anything is
// written, and written through the OutputFile the guard opens for it.
//
// Claims. A target is refused when it is the same file (device and inode; volume and file
// index on Windows) as a file the command reads (an input, the plug-in, a script) or as another
// target, or names the same new file; when it is a folder, a read-only file, "-", or lies in a
// folder that does not exist; and, for audio, when it is a FIFO or socket, which cannot go back
// to the header at the end.
//
// Writing. A regular file, or a new one, is written as a temporary file created exclusively
// beside it (never through a symlink; a short unique name, so that any target name short enough
// for the system works), every write and the close checked, synced, renamed onto the target,
// and the folder synced; on any failure the temporary file is removed and the target is as it
// was. It keeps the permissions of the file it replaces. A symlink is followed to the file it
// names, and a regular file there is replaced in its own folder, the link kept (Windows refuses
// symlinks). Anything else, a device such as /dev/null, a FIFO or a terminal, is written into
// directly, as the shell's > would, never renamed over; audio into it must be seekable. A
// target that is the regular file the host's own stdout or stderr writes to gets its bytes
// through that stream (audio is refused there: the summary goes to stdout).
//
// Appending. A results log (--jsonl) is claimed like any target and then opened for appending
// instead: each line goes in one write at the file's end (O_APPEND; FILE_APPEND_DATA on
// Windows), so that lines from many processes sharing the file never split or overwrite each
// other on a local file system.
//
// Contract: protect and claim on the main thread, before any file is opened; open and the
// OutputFiles on any thread, each file on one. Temporary files are registered with the cleanup
// table (host_system.h), so that a crash or an interruption removes them. Nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qm::cli {

/// Who a file is, wherever it is named from; valid is false for a file that does not exist.
struct FileIdentity {
    bool valid = false;
    uint64_t volume = 0;  // device, or volume serial number
    uint64_t file = 0;    // inode, or file index
    bool operator==(const FileIdentity& other) const {
        return valid && other.valid && volume == other.volume && file == other.file;
    }
};

/// The file path names, following symlinks; invalid when there is none.
FileIdentity identifyFile(const std::string& path);

/// One file being written: the temporary file of a target that is replaced, or the target
/// itself when it is written directly. Destroyed without commit(), it removes its temporary
/// file and leaves the target as it was.
class OutputFile {
  public:
    enum class Kind {
        kReplace,  // a temporary file, renamed onto the target by commit()
        kDirect,   // the target itself: a device, a FIFO, a terminal
        kStream,   // the host's stdout or stderr
    };
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    const std::string& target() const { return target_; }
    Kind kind() const { return kind_; }
    /// True when the file can be read back (a temporary file): a writer may check it.
    bool readable() const { return kind_ == Kind::kReplace; }

    /// Writes all bytes; false when the system took fewer (the reason stays in failure()).
    bool write(const void* data, size_t bytes);
    /// lseek's whence (SEEK_SET, SEEK_CUR, SEEK_END); the new offset, or -1.
    int64_t seek(int64_t offset, int whence);
    /// Reads up to bytes at the current offset; how many were read, 0 at the end, -1 on error.
    int64_t read(void* data, size_t bytes);
    /// The file's size, or -1.
    int64_t size();
    /// The first failure's reason, e.g. "No space left on device"; empty when none.
    const std::string& failure() const { return failure_; }

    /// Completes the target: syncs and closes the file, renames the temporary file onto the
    /// target and syncs its folder. False with "cannot write 'TARGET': REASON" in error (the
    /// target untouched when it is replaced) when any of it, or an earlier write, failed.
    bool commit(std::string& error);

  private:
    friend class OutputGuard;
    OutputFile() = default;
    void fail(int systemError);
    void discard();

    std::string target_;    // as the command line named it
    std::string file_;      // the file written to: the temporary file, or the target itself
    std::string renameTo_;  // kReplace: where the temporary file goes (a symlink's own file)
    Kind kind_ = Kind::kReplace;
    intptr_t handle_ = -1;     // file descriptor, or HANDLE
    bool registered_ = false;  // in the cleanup table
    bool settled_ = false;     // committed or discarded
    std::string failure_;
};

/// A claimed target opened for appending whole lines; any thread, several at once.
class AppendFile {
  public:
    ~AppendFile();
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;
    /// Appends text, one line or more, in one write at the end of the file. False with
    /// "cannot append to 'TARGET': REASON" in error when the system took less or nothing.
    bool append(const std::string& text, std::string& error);

  private:
    friend class OutputGuard;
    AppendFile() = default;
    std::string target_;
    intptr_t handle_ = -1;
};

class OutputGuard {
  public:
    /// What a claim found.
    enum class Claim {
        kClaimed,
        kClash,       // the same file as a protected file or another target: a usage error
        kUnwritable,  // a folder, read-only, "-", a missing folder, unseekable for audio
    };
    enum class Content { kAudio, kOther };

    /// A file the command reads, under the role messages give it ("input file", "plug-in").
    void protect(const std::string& path, const std::string& role);
    /// A file the command will write ("output", "JSON summary", "plot"). Not kClaimed: error
    /// says why, e.g. "the JSON summary 'in.wav' is the input file".
    Claim claim(const std::string& path, const std::string& role, Content content,
                std::string& error);

    /// Opens a claimed target for writing: a temporary file beside it, or the target itself.
    /// Null with "cannot write 'PATH': REASON" in error.
    std::unique_ptr<OutputFile> open(const std::string& path, std::string& error) const;
    /// Opens a claimed target for appending, creating it when it is missing. Null with
    /// "cannot write 'PATH': REASON" in error.
    std::unique_ptr<AppendFile> openAppend(const std::string& path, std::string& error) const;
    /// Writes bytes as the whole of a claimed target, through open() and commit().
    bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes,
                   std::string& error) const;

  private:
    struct Entry {
        std::string path;
        std::string role;
        FileIdentity identity;  // of the file, when it exists
        FileIdentity folder;    // of its folder, with name: a file yet to be made
        std::string name;
        OutputFile::Kind kind = OutputFile::Kind::kReplace;
        std::string renameTo;  // kReplace: the target, or the file a symlink names
        int stream = 0;        // kStream: 1 (stdout) or 2 (stderr)
        bool device = false;   // a device or a terminal, which several targets may share
        bool audio = false;
    };
    static Entry describe(const std::string& path, const std::string& role);
    const Entry* claimed(const std::string& path) const;
    static bool same(const Entry& a, const Entry& b);

    std::vector<Entry> protected_;
    std::vector<Entry> targets_;
};

}  // namespace qm::cli
