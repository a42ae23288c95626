// The album (process IN... --out-dir DIR) end to end: the real host runs its files on worker
// threads, so ThreadSanitizer runs these too (label threads). A bad file among good ones, an
// interruption, the combined progress line, each file's warnings in the table, and inputs that
// can be read only once (a FIFO, a pipe on stdin).
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "tests/tools/test_support.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

class Album : public ::testing::Test {
  protected:
    ScratchDir dir_;
    std::string path(const std::string& name) const { return dir_.path(name); }
};

TEST_F(Album, RunsEveryGoodFileWhenOneFailsAndMatchesSingleRuns) {
    REQUIRE_OUR_PLUGIN();
    std::vector<std::string> inputs;
    for (int i = 0; i < 4; ++i) {
        inputs.push_back(path("track" + std::to_string(i) + ".wav"));
        ASSERT_TRUE(writeAudio(inputs.back(), makeTone(44100, 2, 30000 + 7000 * i, 1.5f + i)));
    }
    inputs.insert(inputs.begin() + 2, path("broken.wav"));
    writeTextFile(inputs[2], "not audio at all\n");

    std::vector<std::string> args = {"process",  "--out-dir", path("album"),    "--jobs",
                                     "3",        "--param",   "Threshold=-6dB", "--metering",
                                     "--plugin", ourPlugin(), "--json",         path("album.json")};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const RunResult r = runHost(args);
    EXPECT_EQ(r.exitCode, 1) << "one file failed\n" << r.out << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("broken\\.wav +FAILED +cannot read"))) << r.out;
    EXPECT_TRUE(contains(r.out, "4 of 5 files done, 1 failed")) << r.out;
    EXPECT_TRUE(temporaryFiles(path("album")).empty());
    EXPECT_FALSE(fs::exists(path("album/broken.wav")));
    for (int i = 0; i < 4; ++i) {
        const std::string name = "track" + std::to_string(i) + ".wav";
        EXPECT_TRUE(std::regex_search(r.out, std::regex(name + " +ok +-?[0-9.]+ LUFS"))) << r.out;
        // Each file went through an instance of its own: the same bits as a run alone.
        const RunResult alone = runHost({"process", "--param", "Threshold=-6dB", path(name),
                                         path("alone-" + name), ourPlugin()});
        ASSERT_EQ(alone.exitCode, 0) << alone.err;
        EXPECT_EQ(readBack(path("album/" + name)).samples, readBack(path("alone-" + name)).samples)
            << name;
    }
    const std::string json = slurpFile(path("album.json"));
    EXPECT_EQ(json.front(), '[');
    size_t ok = 0;
    for (size_t at = json.find("\"ok\": true"); at != std::string::npos;
         at = json.find("\"ok\": true", at + 1)) {
        ++ok;
    }
    EXPECT_EQ(ok, 4u) << json;
    EXPECT_TRUE(contains(json, "\"ok\": false, \"error\": \"cannot read")) << json;

    const RunResult clash = runHost({"process", "--out-dir", path("album2"), "--plugin",
                                     ourPlugin(), inputs[0], path("album/track0.wav")});
    EXPECT_EQ(clash.exitCode, 2) << clash.err;
    EXPECT_TRUE(contains(clash.err, "both be written")) << clash.err;
}

TEST_F(Album, AnInterruptionLeavesOnlyCompleteOutputs) {
    // The slow fake takes 20 ms a block: file k has 40 + 40k blocks, so the first ones finish
    // and the later ones are mid-way when the interruption comes.
    std::vector<std::string> args = {"process", "--out-dir", path("album"),     "--jobs",
                                     "2",       "--plugin",  fakePlugin("slow")};
    std::vector<int64_t> frames;
    for (int k = 0; k < 4; ++k) {
        frames.push_back(512 * (40 + 40 * k));
        args.push_back(path("t" + std::to_string(k) + ".wav"));
        ASSERT_TRUE(writeAudio(args.back(), makeTone(8000, 2, frames.back(), 0.9f)));
    }
    SpawnedHost host(args, path("stdout"), path("stderr"));
    ASSERT_TRUE(host.started());
    // Wait until the first file is complete and a later one is being written.
    bool ready = false;
    for (int i = 0; i < 2000 && !ready; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ready = fs::exists(path("album/t0.wav")) && !temporaryFiles(path("album")).empty();
    }
    ASSERT_TRUE(ready) << slurpFile(path("stderr"));
    // Past the moment the third file's output is created: the interruption comes mid-block.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    host.send(SIGINT);
    const RunResult r = host.wait();
    EXPECT_EQ(r.exitCode, 130) << r.err;
    EXPECT_TRUE(temporaryFiles(path("album")).empty()) << "no partial output survives";
    for (int k = 0; k < 4; ++k) {
        const std::string out = path("album/t" + std::to_string(k) + ".wav");
        if (fs::exists(out)) {
            EXPECT_EQ(readBack(out).frames(), frames[static_cast<size_t>(k)])
                << out << " is complete or absent";
        }
    }
    EXPECT_TRUE(fs::exists(path("album/t0.wav"))) << "finished files stay";
    EXPECT_FALSE(fs::exists(path("album/t3.wav"))) << "the longest cannot have finished";
}

TEST_F(Album, ShowsOneCombinedProgressLineWithAnEtaOnATerminal) {
    // Two files of 30 blocks of 20 ms: long enough for several progress ticks.
    std::vector<std::string> args = {"process", "--out-dir", path("album"), "--plugin",
                                     fakePlugin("slow")};
    for (int k = 0; k < 2; ++k) {
        args.push_back(path("t" + std::to_string(k) + ".wav"));
        ASSERT_TRUE(writeAudio(args.back(), makeTone(8000, 2, 512 * 30, 0.5f)));
    }
    int exitCode = -1;
    const std::string shown = runWithTerminalStderr(args, exitCode);
    if (exitCode == -2) {
        GTEST_SKIP() << "no pseudo-terminal on this machine";
    }
    EXPECT_EQ(exitCode, 0) << shown;
    EXPECT_TRUE(std::regex_search(
        shown, std::regex("\\[[#.]{30}\\] +[0-9]+%  [01] of 2 files done, 2 at once, ETA "
                          "([0-9]+:[0-9]{2}|--:--)")))
        << shown;
    EXPECT_EQ(shown.find('\n'), std::string::npos) << "one line, rewritten in place";
    EXPECT_TRUE(shown.size() >= 4 && shown.compare(shown.size() - 4, 4, "\r\033[K") == 0)
        << "and cleared at the end";
}

TEST_F(Album, TheTableShowsEachFilesWarningsNotJustOk) {
    const AudioData tone = makeTone(44100, 2, 3000, 0.5f);
    ASSERT_TRUE(writeAudio(path("good.wav"), tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_TRUE(writeAudio(path("cut.wav"), tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    fs::resize_file(path("cut.wav"), 44 + 2000 * 4);
    struct Case {
        const char* plugin;
        std::vector<std::string> lines;  // in the table, in order
        const char* count;
    };
    const Case cases[] = {
        // The rude fake puts NaN first in each block's left output: 6 blocks for good.wav.
        {"rude",
         {"cut.wav +warned ", " +warning: 4 output samples were not finite \\(NaN or infinite\\)",
          " +warning: 4 NaN samples were written as 0: 16-bit WAV holds no NaN",
          " +warning: the input ended after 2000 of the 3000 frames its header promised",
          "good.wav +warned ", " +warning: 6 output samples were not finite"},
         "2 of 2 files done, 0 failed, 2 with warnings\n"},
        {"gain",
         {"cut.wav +warned ",
          " +warning: the input ended after 2000 of the 3000 frames its header promised",
          "good.wav +ok "},
         "2 of 2 files done, 0 failed, 1 with warnings\n"},
    };
    for (const Case& c : cases) {
        const RunResult r =
            runHost({"process", "--out-dir", path(std::string("album-") + c.plugin), "--plugin",
                     fakePlugin(c.plugin), path("cut.wav"), path("good.wav")});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::string pattern;
        for (const std::string& line : c.lines) {
            pattern += (pattern.empty() ? "" : "[^]*") + line;
        }
        EXPECT_TRUE(std::regex_search(r.out, std::regex(pattern, std::regex::ECMAScript)))
            << c.plugin << ":\n"
            << r.out;
        EXPECT_TRUE(contains(r.out, c.count)) << r.out;
    }
}

TEST_F(Album, InputsThatCanBeReadOnlyOnceAreReadOnceAndNothingHangs) {
    const AudioData tone = makeTone(44100, 2, 5000, 0.5f);
    ASSERT_TRUE(writeAudio(path("plain.wav"), tone));
    ASSERT_TRUE(writeAudio(path("source.wav"), tone));
    const std::string bytes = slurpFile(path("source.wav"));
    const std::string fifo = path("fifo.wav");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A writer at the FIFO's other end, and the same bytes on the host's stdin through a pipe.
    std::thread writer([&] { writeTextFile(fifo, bytes); });
    RunSetup setup;
    setup.feedStdin = true;
    setup.stdinBytes = bytes;
    setup.timeoutSeconds = 60;
    const RunResult r =
        runHost({"process", "--out-dir", path("album"), "--plugin", fakePlugin("gain"), "--param",
                 "Gain=1", fifo, "/dev/stdin", path("plain.wav")},
                setup);
    writer.join();
    ASSERT_FALSE(r.timedOut) << "the album hung";
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    for (const char* name : {"album/fifo.wav", "album/stdin", "album/plain.wav"}) {
        EXPECT_EQ(readBack(path(name)).samples, tone.samples) << name;
    }
    EXPECT_TRUE(contains(r.out, "3 of 3 files done, 0 failed\n")) << r.out;
}

}  // namespace
}  // namespace qm::test
