// Helpers for quarnel-host's tests: running the executable, scratch folders, WAV files, and
// the paths of the fake plug-ins and of Quarnel Maximizer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm::test {

struct RunResult {
    int exitCode = -1;  // -1 when the process died from a signal
    int signal = 0;
    bool timedOut = false;  // killed after RunSetup::timeoutSeconds
    std::string out;
    std::string err;
};

/// How runHost starts the host, beyond the defaults (stdin from /dev/null, the test's folder
/// and environment, no time limit).
struct RunSetup {
    std::string folder;                    // the host's working folder, when set
    std::vector<std::string> environment;  // NAME=VALUE, added to the test's own
    bool feedStdin = false;                // stdin a pipe that gets stdinBytes, then its end
    std::string stdinBytes;
    int timeoutSeconds = 0;  // > 0: killed (SIGKILL) once it runs longer
};

bool contains(const std::string& text, const std::string& part);
/// A whole file's bytes; empty when it cannot be read.
std::string slurpFile(const std::string& path);

/// Runs quarnel-host with args (no shell), stdin from /dev/null, capturing both streams.
RunResult runHost(const std::vector<std::string>& args);
RunResult runHost(const std::vector<std::string>& args, const RunSetup& setup);
/// The same for another program, such as a copy of quarnel-host.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunSetup& setup = RunSetup());

/// The host's command line for posix_spawn: fills `words` with the host and args and returns
/// pointers into it, null-terminated; `words` must outlive the result.
std::vector<char*> hostArgv(const std::vector<std::string>& args, std::vector<std::string>& words);

/// A fresh empty folder under the system's temporary folder, removed by the destructor.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string path(const std::string& name) const { return dir_ + "/" + name; }

  private:
    std::string dir_;
};

struct AudioData {
    int32_t sampleRate = 0;
    int32_t channels = 0;
    int format = 0;              // libsndfile format word
    std::vector<float> samples;  // interleaved
    int64_t frames() const {
        return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0;
    }
    float sample(int64_t frame, int32_t channel) const {
        return samples[static_cast<size_t>(frame * channels + channel)];
    }
    float peak(int32_t channel) const;
};

/// Writes interleaved float samples with libsndfile; format 0 is 32-bit float WAV.
bool writeAudio(const std::string& path, const AudioData& data, int format = 0);
/// Reads a whole file; false when libsndfile cannot.
bool readAudio(const std::string& path, AudioData& data);

/// A deterministic test tone: a sine sweep at 0.4 with a single-sample peak of peakLinear
/// every 441 frames, alternating in sign, and per channel a different phase.
AudioData makeTone(int32_t sampleRate, int32_t channels, int64_t frames, float peakLinear);

/// Stereo white noise at 44100 Hz (FLAC cannot squeeze it, so its size is known to a few
/// bytes): uniform in [-amplitude, amplitude], the same every time for a seed.
AudioData makeNoise(int64_t frames, float amplitude = 0.9f, uint32_t seed = 12345);

/// Music-like material for end-to-end runs: the shared test signals' notes and drum hits
/// (signals/, seeded), or the demo's drums, bass and chords (demo = true), stereo, scaled so
/// that the sample peak lies at peakDb dBFS, seconds long.
AudioData makeMusic(int32_t sampleRate, double seconds, uint64_t seed, double peakDb,
                    bool demo = false);

void writeTextFile(const std::string& path, const std::string& text);

/// The temporary files quarnel-host writes in dir before renaming them onto their targets
/// (".quarnel-....part"), as full paths.
std::vector<std::string> temporaryFiles(const std::string& dir);

/// Runs the host with stderr on a pseudo-terminal and stdout to /dev/null; returns what the
/// terminal showed. exitCode is -2 when the machine has no pseudo-terminal.
std::string runWithTerminalStderr(const std::vector<std::string>& args, int& exitCode);

/// quarnel-host running in the background, its streams written to two files; killed by the
/// destructor unless waited for.
class SpawnedHost {
  public:
    SpawnedHost(const std::vector<std::string>& args, const std::string& out,
                const std::string& err);
    ~SpawnedHost();
    SpawnedHost(const SpawnedHost&) = delete;
    SpawnedHost& operator=(const SpawnedHost&) = delete;
    bool started() const { return pid_ > 0; }
    void send(int signalNumber);
    RunResult wait();

  private:
    std::string out_;
    std::string err_;
    int pid_ = -1;
};

/// A folder on a file system of a given size: a tmpfs of its own where the test may mount one
/// (as root), else a file size limit on the host process, which fails writes the same way.
class SmallDisk {
  public:
    explicit SmallDisk(size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    std::string path(const std::string& name) const { return mountPoint_ + "/" + name; }
    /// What the host says when the disk is full.
    const char* reason() const { return mounted_ ? "No space left on device" : "File too large"; }
    /// Runs the host with its writes limited to the disk's size (under the limit, every file
    /// the run writes counts, on this disk or not).
    RunResult run(const std::vector<std::string>& args) const;

  private:
    ScratchDir dir_;
    size_t bytes_;
    std::string mountPoint_;
    bool mounted_ = false;
};

/// Builds under AddressSanitizer or ThreadSanitizer, whose runtimes keep their own crash
/// reports and interpose the system's calls themselves.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

/// Skips the test when Quarnel Maximizer is not part of this build.
#define REQUIRE_OUR_PLUGIN()                                          \
    if (::qm::test::ourPlugin().empty()) {                            \
        GTEST_SKIP() << "QuarnelMaximizer is not part of this build"; \
    }

/// A whole audio file; the test fails when libsndfile cannot read it.
AudioData readBack(const std::string& path);

/// Paths of the built libraries; empty when Quarnel Maximizer is not part of this build.
std::string ourPlugin();
std::string fakePlugin(const std::string& variant);  // "gain", "adding", "mono", ...
std::string emptyLibrary();

}  // namespace qm::test
