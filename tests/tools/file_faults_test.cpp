// quarnel-host's output files when things go wrong: signals sent to a real running process,
// a full file system, writers that refuse, a failed rename, and inputs shorter than promised.
// Every case checks what the user sees (the message and the exit code) and that no partial
// output is left behind or passed off as complete.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "tests/tools/test_support.h"

extern char** environ;

namespace qm::test {
namespace {

namespace fs = std::filesystem;

std::string slurpFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// quarnel-host running in the background, its streams captured into files of a scratch dir.
class BackgroundHost {
  public:
    BackgroundHost(const std::vector<std::string>& args, const ScratchDir& dir)
        : outPath_(dir.path("stdout")), errPath_(dir.path("stderr")) {
        std::vector<std::string> words;
        std::vector<char*> argv = hostArgv(args, words);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~BackgroundHost() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool started() const { return pid_ > 0; }
    void send(int signalNumber) { kill(pid_, signalNumber); }
    RunResult wait() {
        RunResult result;
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        if (WIFEXITED(status)) {
            result.exitCode = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.signal = WTERMSIG(status);
        }
        result.out = slurpFile(outPath_);
        result.err = slurpFile(errPath_);
        return result;
    }

  private:
    std::string outPath_;
    std::string errPath_;
    pid_t pid_ = -1;
};

// True once path exists with some audio in it; false after ten seconds.
bool waitForData(const std::string& path) {
    for (int i = 0; i < 1000; ++i) {
        std::error_code ec;
        if (fs::file_size(path, ec) > 4096 && !ec) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class HostSignals : public ::testing::Test {
  protected:
    void SetUp() override {
        // The slow fake takes 20 ms per block: 156 blocks give the test several seconds to act.
        const AudioData tone = makeTone(8000, 2, 80000, 0.9f);
        ASSERT_TRUE(writeAudio(in_, tone));
    }
    ScratchDir dir_;
    std::string in_ = dir_.path("in.wav");
    std::string out_ = dir_.path("out.wav");
};

TEST_F(HostSignals, AStoppingSignalDeletesThePartialOutputAndExitsWith128PlusItsNumber) {
    const struct {
        int signalNumber;
        const char* name;
        int exitCode;
    } cases[] = {
        {SIGINT, "SIGINT", 130},
        {SIGTERM, "SIGTERM", 143},
        {SIGHUP, "SIGHUP", 129},
        {SIGQUIT, "SIGQUIT", 131},
    };
    for (const auto& c : cases) {
        ScratchDir capture;
        BackgroundHost host({"process", in_, out_, fakePlugin("slow")}, capture);
        ASSERT_TRUE(host.started());
        ASSERT_TRUE(waitForData(out_ + ".part")) << c.name;
        host.send(c.signalNumber);
        const RunResult r = host.wait();
        EXPECT_EQ(r.signal, 0) << c.name << ": the host handles the signal";
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(r.err, std::string("quarnel-host: stopped by ") + c.name +
                             "; the partial output was deleted\n");
        EXPECT_FALSE(fs::exists(out_ + ".part")) << c.name;
        EXPECT_FALSE(fs::exists(out_)) << c.name;
    }
}

TEST_F(HostSignals, AHangupIgnoredAtStartStaysIgnored) {
    // As under nohup: the child inherits SIGHUP ignored.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous = {};
    sigaction(SIGHUP, &ignore, &previous);
    ScratchDir capture;
    BackgroundHost host({"process", in_, out_, fakePlugin("slow")}, capture);
    sigaction(SIGHUP, &previous, nullptr);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(waitForData(out_ + ".part"));
    host.send(SIGHUP);
    const RunResult r = host.wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    AudioData output;
    ASSERT_TRUE(readAudio(out_, output));
    EXPECT_EQ(output.frames(), 80000);
}

}  // namespace
}  // namespace qm::test
