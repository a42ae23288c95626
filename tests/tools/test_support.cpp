// Helpers for quarnel-host's tests.
#include "tests/tools/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "signals/signals.h"
#include "tools/host/process/demo_signal.h"

// Starts programs as child processes, collects what they print, and prepares the audio and folders
// that such runs work on. hostArgv builds the command line for each spawn. runProgram and
// SpawnedHost send the child's output to files and read them back after waiting for it, while
// runWithTerminalStderr reads a pseudo-terminal until it closes. SmallDisk runs the host through
// runHost on its own mount, or through SpawnedHost under a file size limit.
extern char** environ;

namespace qm::test {

bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string slurpFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// All words are stored before the first pointer is taken, because growing the vector moves its
// strings and would leave earlier pointers dangling. Two args give three words and four pointers.
std::vector<char*> hostArgv(const std::vector<std::string>& args, std::vector<std::string>& words) {
    words.assign(1, QM_HOST_EXE);
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    return argv;
}

RunResult runHost(const std::vector<std::string>& args) {
    return runProgram(QM_HOST_EXE, args);
}

RunResult runHost(const std::vector<std::string>& args, const RunSetup& setup) {
    return runProgram(QM_HOST_EXE, args, setup);
}

// Output goes to files and not to pipes, so a child that prints a lot cannot block while this
// process waits for it. A failure before the child runs returns exitCode -1 with a short reason in
// err.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const RunSetup& setup) {
    RunResult result;
    ScratchDir capture;
    const std::string outPath = capture.path("stdout");
    const std::string errPath = capture.path("stderr");
    std::vector<std::string> words;
    std::vector<char*> argv = hostArgv(args, words);
    // hostArgv put the host's path in slot 0; replacing that string may reallocate its buffer, so
    // argv[0] is taken again.
    words[0] = program;
    argv[0] = words[0].data();
    std::vector<std::string> environment;
    for (char** e = environ; *e != nullptr; ++e) {
        environment.emplace_back(*e);
    }
    environment.insert(environment.end(), setup.environment.begin(), setup.environment.end());
    std::vector<char*> envp;
    for (std::string& e : environment) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    int feed[2] = {-1, -1};
    // With O_CLOEXEC neither original end survives into the child's program; a write end left open
    // there would keep it from seeing the end of its stdin.
    if (setup.feedStdin && pipe2(feed, O_CLOEXEC) != 0) {
        result.err = "no pipe";
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (setup.feedStdin) {
        posix_spawn_file_actions_adddup2(&actions, feed[0], 0);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // File actions run in the order they were added, so the output files are opened before the
    // folder changes. A relative program path is looked up afterwards, from the new folder.
    if (!setup.folder.empty()) {
        posix_spawn_file_actions_addchdir_np(&actions, setup.folder.c_str());
    }
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (setup.feedStdin) {
        // Once this copy of the read end is closed, the child's exit makes a blocked write in the
        // feeder fail instead of waiting forever.
        close(feed[0]);
    }
    if (spawned != 0) {
        if (setup.feedStdin) {
            close(feed[1]);
        }
        result.err = "spawn failed";
        return result;
    }
    std::thread feeder;
    if (setup.feedStdin) {
        // A reader that stops early ends the feed with EPIPE, not with the test.
        signal(SIGPIPE, SIG_IGN);
        // A pipe holds a limited amount, so a thread writes the bytes while this one watches the
        // child and the time limit. It may capture setup by reference because it is joined before
        // the function returns.
        feeder = std::thread([&setup, fd = feed[1]] {
            size_t done = 0;
            while (done < setup.stdinBytes.size()) {
                const ssize_t n =
                    write(fd, setup.stdinBytes.data() + done, setup.stdinBytes.size() - done);
                if (n <= 0) {
                    break;
                }
                done += static_cast<size_t>(n);
            }
            close(fd);
        });
    }
    int status = 0;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // With a time limit WNOHANG makes this a poll, repeated about every 5 ms; without one the
        // call blocks until the child ends.
        if (waitpid(pid, &status, setup.timeoutSeconds > 0 ? WNOHANG : 0) == pid) {
            break;
        }
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(setup.timeoutSeconds)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            result.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Joined after the child is gone, when a write that was still waiting fails for lack of a
    // reader. Destroying a joinable std::thread would terminate the test program.
    if (feeder.joinable()) {
        feeder.join();
    }
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.out = slurpFile(outPath);
    result.err = slurpFile(errPath);
    return result;
}

ScratchDir::ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qm-host-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    dir_ = made != nullptr ? made : "/tmp";
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // When mkdtemp failed, dir_ is the shared /tmp, which must not be deleted. Passing ec reports
    // a failed removal without an exception.
    if (dir_ != "/tmp") {
        std::filesystem::remove_all(dir_, ec);
    }
}

float AudioData::peak(int32_t channel) const {
    float p = 0.0f;
    for (int64_t i = 0; i < frames(); ++i) {
        p = std::max(p, std::fabs(sample(i, channel)));
    }
    return p;
}

bool writeAudio(const std::string& path, const AudioData& data, int format) {
    SF_INFO info = {};
    info.samplerate = data.sampleRate;
    info.channels = data.channels;
    info.format = format != 0 ? format : (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) {
        return false;
    }
    const sf_count_t written = sf_writef_float(file, data.samples.data(), data.frames());
    sf_close(file);
    return written == data.frames();
}

AudioData readBack(const std::string& path) {
    AudioData data;
    EXPECT_TRUE(readAudio(path, data)) << path;
    return data;
}

bool readAudio(const std::string& path, AudioData& data) {
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return false;
    }
    data.sampleRate = info.samplerate;
    data.channels = info.channels;
    data.format = info.format;
    // The buffer starts as zeros, so a short read leaves a silent tail and returns false. If
    // opening failed, data is left as it was.
    data.samples.assign(static_cast<size_t>(info.frames * info.channels), 0.0f);
    const sf_count_t got = sf_readf_float(file, data.samples.data(), info.frames);
    sf_close(file);
    return got == info.frames;
}

AudioData makeTone(int32_t sampleRate, int32_t channels, int64_t frames, float peakLinear) {
    AudioData data;
    data.sampleRate = sampleRate;
    data.channels = channels;
    data.samples.resize(static_cast<size_t>(frames * channels));
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / sampleRate;
        for (int32_t c = 0; c < channels; ++c) {
            // The phase grows with the square of t, so the frequency is its derivative, 110 + 80t
            // Hz: 110 Hz at the start and 190 Hz after one second. Each channel is shifted by c
            // radians.
            double v = 0.4 * std::sin(2.0 * M_PI * (110.0 + 40.0 * t) * t + c);
            // Channel 0 peaks at frames 100, 541 and 982 with signs +, - and +; channel 1 does so
            // one frame later. Channel c needs more than 100 + c frames to contain a peak.
            if (i % 441 == 100 + c) {
                v = (i / 441) % 2 == 0 ? peakLinear : -peakLinear;
            }
            data.samples[static_cast<size_t>(i * channels + c)] = static_cast<float>(v);
        }
    }
    return data;
}

AudioData makeNoise(int64_t frames, float amplitude, uint32_t seed) {
    AudioData data;
    data.sampleRate = 44100;
    data.channels = 2;
    data.samples.resize(static_cast<size_t>(frames * 2));
    uint32_t state = seed;
    for (float& sample : data.samples) {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits fit a float exactly and end at 16777215, so the bracket runs from -1
        // to just below 1. A shifted value of 12582912 gives 0.5, or 0.45 at amplitude 0.9.
        sample = (static_cast<float>(state >> 8) / 8388608.0f - 1.0f) * amplitude;
    }
    return data;
}

AudioData makeMusic(int32_t sampleRate, double seconds, uint64_t seed, double peakDb, bool demo) {
    AudioData data;
    data.sampleRate = sampleRate;
    data.channels = 2;
    std::vector<float> left;
    std::vector<float> right;
    if (demo) {
        const cli::StereoSignal signal = cli::makeDemoSignal(sampleRate, seconds);
        left = signal.left;
        right = signal.right;
    } else {
        const auto frames = static_cast<int32_t>(seconds * sampleRate);
        left.resize(static_cast<size_t>(frames));
        right.resize(static_cast<size_t>(frames));
        signals::music(left.data(), right.data(), frames, seed, sampleRate);
    }
    // One peak over both channels gives one gain, which keeps their balance. For peakDb -20 the
    // target is 0.1, so a peak of 0.5 gives a gain of 0.2. The material must not be silent, as the
    // gain divides by its peak.
    float peak = 0.0f;
    for (size_t i = 0; i < left.size(); ++i) {
        peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
    }
    const float gain = static_cast<float>(std::pow(10.0, peakDb / 20.0) / peak);
    for (size_t i = 0; i < left.size(); ++i) {
        data.samples.push_back(left[i] * gain);
        data.samples.push_back(right[i] * gain);
    }
    return data;
}

SmallDisk::SmallDisk(size_t bytes) : bytes_(bytes), mountPoint_(dir_.path("disk")) {
    std::filesystem::create_directories(mountPoint_);
    const std::string options = "size=" + std::to_string(bytes);
    mounted_ = mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// This body runs before dir_ is destroyed, so the tmpfs is off the folder when ScratchDir removes
// it. MNT_DETACH works even while something still uses the mount.
SmallDisk::~SmallDisk() {
    if (mounted_) {
        umount2(mountPoint_.c_str(), MNT_DETACH);
    }
}

RunResult SmallDisk::run(const std::vector<std::string>& args) const {
    if (mounted_) {
        return runHost(args);
    }
    // The child inherits the limit and, ignored, SIGXFSZ: a write past it fails with EFBIG.
    struct rlimit saved = {};
    getrlimit(RLIMIT_FSIZE, &saved);
    struct rlimit limited = saved;
    limited.rlim_cur = bytes_;
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous = {};
    sigaction(SIGXFSZ, &ignore, &previous);
    setrlimit(RLIMIT_FSIZE, &limited);
    ScratchDir capture;
    // The host starts in the background so that this process can restore its own limit and signal
    // handling right after the spawn, before it waits; the child keeps what it inherited.
    SpawnedHost host(args, capture.path("stdout"), capture.path("stderr"));
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    return host.wait();
}

void writeTextFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::vector<std::string> temporaryFiles(const std::string& dir) {
    std::vector<std::string> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind(".quarnel-", 0) == 0 && entry.path().extension() == ".part") {
            found.push_back(entry.path().string());
        }
    }
    return found;
}

std::string ourPlugin() {
    return QM_PLUGIN_PATH;
}

std::string fakePlugin(const std::string& variant) {
    return std::string(QM_FAKE_PLUGIN_DIR) + "/libfake_" + variant + ".so";
}

std::string emptyLibrary() {
    return QM_EMPTY_LIBRARY;
}

// The terminal is drained before waitpid, since a child writing to a full terminal would block and
// never exit. If the spawn fails, the text is empty and exitCode keeps the caller's value.
std::string runWithTerminalStderr(const std::vector<std::string>& args, int& exitCode) {
    int master = -1;
    int slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        exitCode = -2;
        return {};
    }
    std::vector<std::string> words;
    std::vector<char*> argv = hostArgv(args, words);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, slave, 2);
    posix_spawn_file_actions_addclose(&actions, master);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // If this process kept the slave open, the read below would not end after the child had
    // exited.
    close(slave);
    std::string shown;
    if (spawned == 0) {
        char buffer[4096];
        for (;;) {
            const ssize_t n = read(master, buffer, sizeof(buffer));
            if (n <= 0) {
                break;  // EIO once the child has closed the terminal
            }
            shown.append(buffer, static_cast<size_t>(n));
        }
        int status = 0;
        waitpid(pid, &status, 0);
        exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(master);
    return shown;
}

SpawnedHost::SpawnedHost(const std::vector<std::string>& args, const std::string& out,
                         const std::string& err)
    : out_(out), err_(err) {
    std::vector<std::string> words;
    std::vector<char*> argv = hostArgv(args, words);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) {
        pid_ = pid;
    }
    posix_spawn_file_actions_destroy(&actions);
}

SpawnedHost::~SpawnedHost() {
    // wait() resets pid_ to -1, and kill with -1 would signal every process this one may signal.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void SpawnedHost::send(int signalNumber) {
    kill(pid_, signalNumber);
}

RunResult SpawnedHost::wait() {
    RunResult result;
    int status = 0;
    waitpid(pid_, &status, 0);
    // Once reaped, the number may be given to another process; clearing it keeps the destructor
    // from killing that one.
    pid_ = -1;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    result.out = slurpFile(out_);
    result.err = slurpFile(err_);
    return result;
}

}  // namespace qm::test
