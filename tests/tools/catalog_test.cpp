// Catalog runs end to end: --skip-complete skips exactly the outputs a matching earlier run
// completed and makes every other one again; --jsonl appends one whole line a file, also when
// many processes share the log; both paths go through the output guard.
//
// Sections: helpers · skipping · album · the results log.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "tests/tools/test_support.h"
#include "tools/host/files/output_guard.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// ---- helpers --------------------------------------------------------------------------------

std::vector<std::string> linesOf(const std::string& path) {
    // getline drops each newline, so a test that compares whole lines has to add it back. A last
    // line with no newline still counts as a line, and a missing final newline does not show here.
    std::vector<std::string> lines;
    std::istringstream in(slurpFile(path));
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

/// The text of a JSON string field in a line; empty when missing.
std::string field(const std::string& line, const std::string& key) {
    // The opening quote of the value is part of the pattern, so a number or a boolean under the
    // same key counts as missing and gives an empty string.
    const std::string start = "\"" + key + "\": \"";
    const size_t at = line.find(start);
    if (at == std::string::npos) {
        return {};
    }
    // For {"status": "skipped"} and the key status, the pattern is 11 characters long and found at
    // 1, so the value starts at 12. The next quote is at 19, which leaves 7 characters: skipped.
    // The value ends at the first quote after its start, escaped or not.
    const size_t from = at + start.size();
    return line.substr(from, line.find('"', from) - from);
}

// Gives each test a scratch folder with an input and a plug-in of its own, and runs the host on
// them with --skip-complete and a log. The members are public because the case tables hold lambdas
// that take a Catalog&; from a test's derived class, protected members could not be reached
// through that reference.
class Catalog : public ::testing::Test {
  public:
    void SetUp() override {
        // The plug-in is a copy because a case appends a byte to it; the built fake stays as it
        // was for other tests.
        plugin_ = path("plug.so");
        fs::copy_file(fakePlugin("gain"), plugin_);
        ASSERT_TRUE(writeAudio(path("in.wav"), makeTone(44100, 2, 4410, 0.9f)));
    }
    std::string path(const std::string& name) const { return dir_.path(name); }
    /// Back to a folder that holds only the input and the plug-in.
    void restart() {
        // Emptying the folder has to come before SetUp: copy_file without an overwrite option
        // throws when plug.so is already there. The log and the run records go too, so the next
        // first run finds no earlier one.
        for (const auto& entry : fs::directory_iterator(path("."))) {
            fs::remove_all(entry.path());
        }
        SetUp();
    }
    // Two calls with the same extra options give the same command line, which is what lets the
    // second be skipped. Extra options go before the input and output, and each call appends to
    // the same log.
    RunResult process(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"process",         "--skip-complete", "--jsonl",
                                         path("log.jsonl"), "--plugin",        plugin_};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back(path("in.wav"));
        args.push_back(path("out.wav"));
        return runHost(args);
    }
    /// The output is whole, and the input at the fake's gain when gain is not 0.
    void expectOutputAtGain(float gain) {
        // Both files are read when this is called, so after a case that replaces the input, the
        // output is compared with the new one.
        const AudioData in = readBack(path("in.wav"));
        const AudioData out = readBack(path("out.wav"));
        ASSERT_EQ(out.frames(), in.frames());
        // A gain of 0 ends the loop before its first pass and leaves just the frame count checked.
        // Otherwise 91 of the 8820 samples are compared, 0 to 8730. The step is odd, so in
        // interleaved stereo it falls on both channels in turn.
        for (size_t i = 0; gain != 0.0f && i < in.samples.size(); i += 97) {
            ASSERT_FLOAT_EQ(out.samples[i], in.samples[i] * gain) << i;
        }
    }
    ScratchDir dir_;
    std::string plugin_;
};

// Shifts the time the file already has instead of setting the present one, so the change shows
// however soon after the first run it comes and however coarse the file system's times are.
void setTime(const std::string& file, std::chrono::seconds later) {
    fs::last_write_time(file, fs::last_write_time(file) + later);
}

// ---- skipping -------------------------------------------------------------------------------

TEST_F(Catalog, SkipsOnlyAnOutputThatIsCompleteAndMadeTheSameWay) {
    // One way to come back to a finished run: what is changed on disk, what is added to the
    // command, and whether the host may then skip. A row that leaves gain out expects half the
    // input, the fake's output when no Gain is given.
    struct Case {
        const char* name;
        std::function<void(Catalog&)> change;  // after a complete first run
        std::vector<std::string> rerun;        // the second run's extra options
        bool skipped;
        const char* redone;  // why the JSON line says it was made again; "" when not said
        float gain = 0.5f;   // of the output made again; 0: not compared (a 16-bit output)
    };
    const Case cases[] = {
        {"unchanged", [](Catalog&) {}, {}, true, ""},
        {"part file of a killed run beside it",
         [](Catalog& t) { writeTextFile(t.path(".quarnel-0123456789.part"), "RIFF"); },
         {},
         true,
         ""},
        {"output deleted", [](Catalog& t) { fs::remove(t.path("out.wav")); }, {}, false, ""},
        {"output deleted, part file left",
         [](Catalog& t) {
             // The record out.wav.qmrun stays behind here, so a record whose output is gone must
             // not count as complete, and neither may the part file stand in for the output.
             fs::remove(t.path("out.wav"));
             writeTextFile(t.path(".quarnel-0123456789.part"), "RIFF");
         },
         {},
         false,
         ""},
        {"output truncated",
         [](Catalog& t) { fs::resize_file(t.path("out.wav"), 5000); },
         {},
         false,
         "it changed since its run"},
        {"output overwritten, same size",
         [](Catalog& t) {
             // Opening for both reading and writing keeps the contents; output alone would empty
             // the file. Eight bytes are replaced from offset 2000, so the size stays the same and
             // cannot give the change away.
             std::fstream f(t.path("out.wav"), std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(2000);
             f.write("garbage!", 8);
             // Closing comes before the time is set: the bytes still buffered would otherwise be
             // written afterwards and stamp the file with the present time.
             f.close();
             setTime(t.path("out.wav"), std::chrono::seconds(1));
         },
         {},
         false,
         "it changed since its run"},
        {"other settings",
         [](Catalog&) {},
         {"--param", "Gain=0.25"},
         false,
         "other settings",
         0.25f},
        {"other sample format", [](Catalog&) {}, {"--bits", "16"}, false, "other settings", 0.0f},
        {"summary's meters left out", [](Catalog&) {}, {"--no-meters"}, false, "other settings"},
        {"input newer",
         [](Catalog& t) { setTime(t.path("in.wav"), std::chrono::seconds(10)); },
         {},
         false,
         "the input changed"},
        {"input replaced, same size",
         [](Catalog& t) {
             // Rate, channels and frame count are those of SetUp's input and just the amplitude
             // differs, so the size is equal. A failed ASSERT here leaves the lambda, not the
             // test.
             ASSERT_TRUE(writeAudio(t.path("in.wav"), makeTone(44100, 2, 4410, 0.5f)));
         },
         {},
         false,
         "the input changed"},
        {"plug-in updated",
         [](Catalog& t) { std::ofstream(t.plugin_, std::ios::app | std::ios::binary) << "x"; },
         {},
         false,
         "another plug-in"},
        {"no record (made without --skip-complete)",
         [](Catalog& t) { fs::remove(t.path("out.wav.qmrun")); },
         {},
         false,
         "no record"},
        {"record cut short",
         [](Catalog& t) {
             fs::resize_file(t.path("out.wav.qmrun"), fs::file_size(t.path("out.wav.qmrun")) - 3);
         },
         {},
         false,
         "incomplete"},
        {"record of another version",
         [](Catalog& t) {
             // The replacement is as long as the 14 characters it covers, so the record differs in
             // its version digit alone and is not taken for one cut short. The check on the
             // position matters because replace throws when it is npos.
             std::string record = slurpFile(t.path("out.wav.qmrun"));
             const size_t at = record.find("quarnel-host 1");
             ASSERT_NE(at, std::string::npos);
             record.replace(at, 14, "quarnel-host 0");
             writeTextFile(t.path("out.wav.qmrun"), record);
         },
         {},
         false,
         "another version"},
        {"plot asked for, none made", [](Catalog&) {}, {"--plot", "p.png"}, false, "its plot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, or the log would hold lines of earlier cases and
        // the count of two below would be wrong.
        restart();
        const RunResult first = process();
        ASSERT_EQ(first.exitCode, 0) << first.err;
        // Cases that cut, edit or delete the record need it to exist at this point.
        ASSERT_TRUE(fs::is_regular_file(path("out.wav.qmrun")));
        c.change(*this);
        std::vector<std::string> rerun = c.rerun;
        for (std::string& word : rerun) {
            // The table's p.png is a placeholder; turned into a path in the scratch folder, the
            // plot does not land in the working directory.
            word = word == "p.png" ? path("p.png") : word;
        }
        // Taken after the change and before the second run, so any difference seen later is the
        // second run's doing. The default time stands in when the case deleted the output; it is
        // compared just for skipped cases, which still have theirs.
        const std::string before = slurpFile(path("out.wav"));
        const auto time = fs::exists(path("out.wav")) ? fs::last_write_time(path("out.wav"))
                                                      : fs::file_time_type();
        const RunResult second = process(rerun);
        ASSERT_EQ(second.exitCode, 0) << second.err;
        EXPECT_EQ(contains(second.out, "Skipped"), c.skipped) << second.out;
        const std::vector<std::string> log = linesOf(path("log.jsonl"));
        // One line from each run: a skipped file is logged as well.
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(field(log[1], "status"), c.skipped ? "skipped" : "processed") << log[1];
        if (c.skipped) {
            EXPECT_EQ(slurpFile(path("out.wav")), before);
            // Equal bytes alone would not prove a skip, since making the file again can give the
            // same bytes; the unchanged time shows it was not rewritten.
            EXPECT_EQ(fs::last_write_time(path("out.wav")), time);
        } else {
            EXPECT_TRUE(contains(field(log[1], "redone"), c.redone)) << log[1];
            EXPECT_TRUE(contains(second.err, c.redone)) << second.err;
            expectOutputAtGain(c.gain);
            // What was made again is complete now: the same run skips it.
            const RunResult third = process(rerun);
            EXPECT_TRUE(contains(third.out, "Skipped")) << third.out << third.err;
        }
        // A left-over part file is not this run's to remove.
        if (contains(c.name, "part file")) {
            EXPECT_TRUE(fs::exists(path(".quarnel-0123456789.part")));
        }
    }
}

// The first run leaves a record that matches, so a plain run that read it could skip. The record
// is then deleted, since one already there would hide whether a plain run writes its own.
TEST_F(Catalog, WithoutTheOptionEveryOutputIsMadeAndARecordIsNeitherReadNorWritten) {
    ASSERT_EQ(process().exitCode, 0);
    const RunResult plain =
        runHost({"process", "--plugin", plugin_, path("in.wav"), path("out.wav")});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_FALSE(contains(plain.out, "Skipped"));
    fs::remove(path("out.wav.qmrun"));
    ASSERT_EQ(runHost({"process", "--plugin", plugin_, path("in.wav"), path("out.wav")}).exitCode,
              0);
    EXPECT_FALSE(fs::exists(path("out.wav.qmrun")));
}

TEST_F(Catalog, ASkippedFilesJsonSummaryIsItsRunsOwnMarkedSkipped) {
    ASSERT_EQ(process({"--json", path("first.json")}).exitCode, 0);
    const RunResult second = process({"--json", "-"});
    ASSERT_EQ(second.exitCode, 0) << second.err;
    const std::string first = slurpFile(path("first.json"));
    ASSERT_FALSE(first.empty());
    // Dropping the first brace splices the new key in front: {"a": 1} becomes {"skipped": true,
    // "a": 1}. The comparison covers all of stdout, so with --json - nothing else may be printed
    // there. It also shows that a different --json destination does not count as other settings.
    // The check for an empty summary keeps substr(1) from throwing.
    EXPECT_EQ(second.out, "{\"skipped\": true, " + first.substr(1));
}

TEST_F(Catalog, AnOutputThatIsNoFileCannotBeResumed) {
    const RunResult r =
        runHost({"process", "--skip-complete", "--plugin", plugin_, path("in.wav"), "/dev/null"});
    // Exit code 2 sets this refusal of the command apart from the 1 that a file failing in its run
    // gives.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(contains(r.err, "must be a file")) << r.err;
}

// ---- album ----------------------------------------------------------------------------------

TEST_F(Catalog, AnAlbumRerunMakesOnlyTheFilesThatAreNotComplete) {
    std::vector<std::string> args = {"process",  "--skip-complete", "--jsonl",   path("log.jsonl"),
                                     "--plugin", plugin_,           "--out-dir", path("album")};
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) {
        ASSERT_TRUE(writeAudio(path(name), makeTone(44100, 2, 4410, 0.9f)));
        args.push_back(path(name));
    }
    const RunResult first = runHost(args);
    ASSERT_EQ(first.exitCode, 0) << first.err;
    fs::remove(path("album/b.wav"));
    // Cut to 3000 bytes, c.wav still exists under its name, so a test for existence alone would
    // wrongly skip it.
    fs::resize_file(path("album/c.wav"), 3000);
    const std::string a = slurpFile(path("album/a.wav"));
    const RunResult second = runHost(args);
    ASSERT_EQ(second.exitCode, 0) << second.err;
    EXPECT_TRUE(contains(second.out, "2 skipped as complete")) << second.out;
    EXPECT_EQ(slurpFile(path("album/a.wav")), a);
    EXPECT_EQ(readBack(path("album/c.wav")).frames(), 4410);
    const std::vector<std::string> log = linesOf(path("log.jsonl"));
    ASSERT_EQ(log.size(), 8u);
    std::map<std::string, std::string> status;
    for (size_t i = 4; i < log.size(); ++i) {
        status[fs::path(field(log[i], "output")).filename().string()] = field(log[i], "status");
    }
    EXPECT_EQ(status, (std::map<std::string, std::string>{{"a.wav", "skipped"},
                                                          {"b.wav", "processed"},
                                                          {"c.wav", "processed"},
                                                          {"d.wav", "skipped"}}));
    // The album's table and JSON name them the same way.
    const RunResult third = runHost(args);
    EXPECT_TRUE(contains(third.out, "4 skipped as complete")) << third.out;
}

// With targets the album's one setting comes from all its files, a file's own from itself: a
// file made again gets the very bytes of the first run either way.
TEST_F(Catalog, AnAlbumWithTargetsMakesAFileAgainWithTheSameSetting) {
    REQUIRE_OUR_PLUGIN();
    for (const bool perTrack : {false, true}) {
        SCOPED_TRACE(perTrack ? "per track" : "the album as one");
        restart();
        std::vector<std::string> args = {
            "process",   "--skip-complete",   "--jsonl", path("log.jsonl"), "--plugin",
            ourPlugin(), "--target-loudness", "-16",     "--out-dir",       path("album")};
        if (perTrack) {
            args.push_back("--per-track");
        }
        for (int i = 0; i < 3; ++i) {
            const std::string name = path("t" + std::to_string(i) + ".wav");
            // The last argument falls by 4 a file, to -3, -7 and -11, so the tracks differ and a
            // setting found from one of them need not suit the album.
            ASSERT_TRUE(writeAudio(name, makeMusic(44100, 1.0, 7 + i, -3.0 - 4.0 * i)));
            args.push_back(name);
        }
        const RunResult first = runHost(args);
        ASSERT_EQ(first.exitCode, 0) << first.err;
        const std::string made = slurpFile(path("album/t1.wav"));
        // With t0 and t2 complete, only t1 is left to make. In album mode the rerun must still
        // arrive at the setting of all three; one derived from t1 alone could change its bytes.
        fs::remove(path("album/t1.wav"));
        const RunResult second = runHost(args);
        ASSERT_EQ(second.exitCode, 0) << second.err;
        EXPECT_TRUE(contains(second.out, "2 skipped as complete")) << second.out;
        EXPECT_EQ(slurpFile(path("album/t1.wav")), made);
        // Another target is another setting for every file.
        *std::find(args.begin(), args.end(), "-16") = "-18";
        const RunResult third = runHost(args);
        ASSERT_EQ(third.exitCode, 0) << third.err;
        EXPECT_FALSE(contains(third.out, "skipped")) << third.out;
    }
}

// ---- the results log ------------------------------------------------------------------------

TEST_F(Catalog, AFailedFileGetsItsLineWithTheReasonAndNoRecord) {
    writeTextFile(path("bad.wav"), "not audio at all");
    // args ends with the input file, because the loop appends the output straight after it.
    struct Case {
        const char* name;
        std::string plugin;
        std::vector<std::string> args;
        const char* error;
    };
    const Case cases[] = {
        {"an input that is no audio", plugin_, {path("bad.wav")}, "bad.wav"},
        // Fails in its measuring passes, before any session.
        {"a target out of reach",
         ourPlugin(),
         {"--target-loudness", "-1", "--max-true-peak", "-20", path("in.wav")},
         "nothing was written"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.plugin.empty()) {
            continue;  // Quarnel Maximizer is not part of this build
        }
        // The folder is not restarted between these cases, so the log is removed to leave exactly
        // one line for each; removing a file that is not there is no error.
        fs::remove(path("log.jsonl"));
        std::vector<std::string> args = {"process",         "--skip-complete", "--jsonl",
                                         path("log.jsonl"), "--plugin",        c.plugin};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(path("out.wav"));
        const RunResult r = runHost(args);
        EXPECT_EQ(r.exitCode, 1) << r.err;
        const std::vector<std::string> log = linesOf(path("log.jsonl"));
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(field(log[0], "status"), "failed");
        EXPECT_TRUE(contains(field(log[0], "error"), c.error)) << log[0];
        EXPECT_FALSE(fs::exists(path("out.wav")));
        // A record left by a failed run could make a later one take the file for complete.
        EXPECT_FALSE(fs::exists(path("out.wav.qmrun")));
    }
}

TEST_F(Catalog, TheResultsLogIsNeverAnotherFileOfTheRun) {
    ASSERT_TRUE(writeAudio(path("keep.wav"), makeTone(44100, 2, 441, 0.5f)));
    const std::string keep = slurpFile(path("in.wav"));
    struct Case {
        std::string log;
        std::vector<std::string> extra;
        const char* says;
    };
    // Each log path collides with a file of the same command, except the last, whose folder is
    // missing. The run record is among them because --skip-complete is on and writes it beside the
    // output.
    const Case cases[] = {
        {path("in.wav"), {}, "is the input file"},
        {plugin_, {}, "is the plug-in"},
        {path("out.wav"), {}, "is also the output"},
        {path("s.json"), {"--json", path("s.json")}, "is also the JSON summary"},
        {path("out.wav.qmrun"), {}, "is also the run record"},
        {path("no/such/folder/log.jsonl"), {}, "does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        std::vector<std::string> args = {"process", "--skip-complete", "--jsonl",
                                         c.log,     "--plugin",        plugin_};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back(path("in.wav"));
        args.push_back(path("out.wav"));
        const RunResult r = runHost(args);
        EXPECT_NE(r.exitCode, 0);
        EXPECT_TRUE(contains(r.err, c.says)) << r.err;
        // The refusal has to come before any processing, so no output may exist even where the
        // log's path is the sole problem.
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }
    // The log was pointed at the input and at the plug-in, so both must still hold their original
    // bytes: being refused after a first write would be too late.
    EXPECT_EQ(slurpFile(path("in.wav")), keep);
    EXPECT_EQ(slurpFile(plugin_), slurpFile(fakePlugin("gain")));
}

// Processes and threads appending to one log at once: every line arrives whole, none lost.
TEST(ResultsLog, ConcurrentAppendsFromManyProcessesKeepEveryLineWhole) {
    ScratchDir dir;
    const std::string log = dir.path("log.jsonl");
    constexpr int kProcesses = 8;
    constexpr int kLines = 200;
    // Lines of 40 bytes to 40 KB, past a pipe's atomic size, so no lucky sizes hide a split.
    auto lineOf = [](int process, int n) {
        const size_t length = 40 + static_cast<size_t>((process * 7919 + n * 104729) % 40000);
        std::string line = "{\"p\": " + std::to_string(process) + ", \"n\": " + std::to_string(n) +
                           ", \"pad\": \"";
        line += std::string(length, static_cast<char>('a' + (process + n) % 26));
        return line + "\"}\n";
    };
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        // A child uses no ASSERT and leaves by _exit: a return would carry it on through the test
        // body, and a normal exit would run handlers and flush buffers copied from the parent.
        // Codes 3, 4 and 5 tell which step failed.
        if (pid == 0) {
            qm::cli::OutputGuard guard;
            std::string error;
            if (guard.claim(log, "results log", qm::cli::OutputGuard::Content::kOther, error) !=
                qm::cli::OutputGuard::Claim::kClaimed) {
                _exit(3);
            }
            // The log is claimed first and then opened through the same guard. Each child does
            // both after the fork, so the processes share the path but no open file.
            std::unique_ptr<qm::cli::AppendFile> file = guard.openAppend(log, error);
            if (!file) {
                _exit(4);
            }
            for (int n = 0; n < kLines; ++n) {
                if (!file->append(lineOf(p, n), error)) {
                    _exit(5);
                }
            }
            _exit(0);
        }
        children.push_back(pid);
    }
    // The log is read after all children have ended; any sooner, lines still to come would look
    // lost.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    std::map<std::pair<int, int>, int> seen;
    for (const std::string& line : linesOf(log)) {
        int p = -1;
        int n = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "{\"p\": %d, \"n\": %d", &p, &n), 2)
            << line.substr(0, 80);
        // sscanf reads just the two numbers at the start, so a line broken inside its padding
        // would pass it. Comparing with the rebuilt line catches that, with the newline that
        // linesOf dropped put back.
        ASSERT_EQ(line + "\n", lineOf(p, n)) << "line " << p << "/" << n << " arrived split";
        ++seen[{p, n}];
    }
    // 8 processes with 200 lines each make 1600 distinct pairs, so a lost line lowers the count. A
    // line written twice does not change it; the loop below finds that.
    EXPECT_EQ(seen.size(), static_cast<size_t>(kProcesses * kLines));
    for (const auto& entry : seen) {
        EXPECT_EQ(entry.second, 1);
    }
}

}  // namespace
}  // namespace qm::test
