// quarnel-host's output files end to end, as a user meets them: every file the host writes
// goes through one guard, so that no run replaces a file it reads or another of its outputs,
// follows a planted symlink, renames over a device, leaves a half file under a target's name,
// or passes a failed write off as done.
//
// Sections: helpers · clashes · names · writing · devices and FIFOs · failures · formats ·
// texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "tests/tools/test_support.h"
#include "tools/host/cli/utf8.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// ---- helpers --------------------------------------------------------------------------------

/// Every entry of a folder and its bytes (a folder's as "<folder>", a link's as its target).
std::map<std::string, std::string> snapshot(const std::string& dir) {
    // The map sorts by name, so two snapshots compare equal although directory_iterator promises
    // no order. Subfolders are not entered: a change inside one does not show.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // Tested first because is_directory and reading both follow links. A link to a folder
        // would otherwise be recorded as a folder, and a replaced link could look unchanged.
        if (entry.is_symlink()) {
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            files[name] = "<folder>";
        } else {
            files[name] = slurpFile(entry.path().string());
        }
    }
    return files;
}

size_t lineCount(const std::string& text) {
    // Counts line ends, so a message counts as one line once it is terminated.
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

bool isCharacterDevice(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a symlink to a device does not count as one, nor does a
    // missing path. That shows whether a run put something else under the name.
    return lstat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode);
}

bool isFifo(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

/// A copy of the fake gain plug-in in dir, so that a test may watch its bytes.
std::string copyOfFake(const ScratchDir& dir) {
    const std::string plug = dir.path("plug.so");
    fs::copy_file(fakePlugin("gain"), plug);
    return plug;
}

class HostOutputs : public ::testing::Test {
  protected:
    // 1500 is the frame count the tests expect back from an output. A failed assertion here keeps
    // the test body from running.
    void SetUp() override { ASSERT_TRUE(writeAudio(in_, makeTone(44100, 2, 1500, 0.5f))); }
    // Has to stay declared before in_ and out_: members are initialized in declaration order, and
    // both call dir_.path.
    ScratchDir dir_;
    std::string in_ = dir_.path("in.wav");
    std::string out_ = dir_.path("out.wav");
};

// ---- clashes --------------------------------------------------------------------------------

TEST_F(HostOutputs, ATargetThatIsAFileTheRunReadsOrAnotherTargetIsRefusedBeforeAnything) {
    // Some cases name the plug-in itself as an output, so they work on a copy and not on the built
    // fake.
    const std::string plug = copyOfFake(dir_);
    writeTextFile(out_, "an older output");
    // The hard link is a second name for the same file and the symlink resolves to it. Comparing
    // path texts would miss both.
    ASSERT_EQ(link(in_.c_str(), dir_.path("hard.wav").c_str()), 0);
    fs::create_symlink(in_, dir_.path("soft.wav"));
    const std::string script = dir_.path("shots.txt");
    // The script asks for a screenshot onto itself, a clash that shows up once its lines have been
    // read.
    writeTextFile(script, "screenshot " + script + "\n");
    const std::string json = dir_.path("run.json");
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    // The cases pair an output with an input, the plug-in, the script or another output. With the
    // scratch folder itself as --out-dir, the name derived for in.wav is in.wav again. The second
    // album's folder is new, so its clash comes from --json alone.
    const Case cases[] = {
        {{"process", "--json", in_, in_, out_, plug},
         "the JSON summary '" + in_ + "' is the input file"},
        {{"process", in_, dir_.path("hard.wav"), plug},
         "the output '" + dir_.path("hard.wav") + "' is the input file '" + in_ + "'"},
        {{"process", in_, dir_.path("soft.wav"), plug}, "is the input file"},
        {{"process", "--plot", out_, in_, out_, plug},
         "the plot '" + out_ + "' is also the output"},
        {{"process", "--json", json, "--plot", json, in_, out_, plug},
         "the plot '" + json + "' is also the JSON summary"},
        {{"process", "--json", plug, "--plugin", plug, in_, out_},
         "the JSON summary '" + plug + "' is the plug-in"},
        {{"process", "--out-dir", dir_.path(""), "--plugin", plug, in_}, "is the input file"},
        {{"process", "--out-dir", dir_.path("album"), "--json", in_, "--plugin", plug, in_},
         "the JSON summary '" + in_ + "' is the input file"},
        {{"demo", "--json", out_, out_, plug},
         "the JSON summary '" + out_ + "' is also the output"},
        {{"edit", "--screenshot", plug, plug}, "the screenshot '" + plug + "' is the plug-in"},
        {{"edit", "--script", script, plug},
         "the screenshot of script line 1 '" + script + "' is the edit script"},
    };
    // Taken after the links, the script and the older output exist, so that each of them is part
    // of what must not change.
    const auto before = snapshot(dir_.path(""));
    for (const Case& c : cases) {
        const RunResult r = runHost(c.args);
        // A clash between the arguments exits with 2; a target that cannot be written exits with 1
        // in the tests below.
        EXPECT_EQ(r.exitCode, 2) << c.reason << ": " << r.err;
        EXPECT_TRUE(contains(r.err, c.reason)) << r.err;
        EXPECT_TRUE(contains(r.err, "; nothing was written\n")) << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        fs::remove_all(dir_.path("album"));  // the album makes its folder before it claims
        EXPECT_EQ(snapshot(dir_.path("")), before) << c.reason << ": a file changed";
    }
}

// ---- names ----------------------------------------------------------------------------------

TEST_F(HostOutputs, InputsNamedLikeTemporaryFilesAndPlantedLinksAreNeverWrittenThrough) {
    const std::string gain = fakePlugin("gain");
    // Inputs with the names an output's temporary file had or has.
    for (const std::string name : {"x.wav.part", ".quarnel-0123456789.part"}) {
        const std::string input = dir_.path(name);
        fs::copy_file(in_, input);
        const std::string bytes = slurpFile(input);
        // The second round finds x.wav left by the first, so it also covers replacing an existing
        // output.
        const RunResult r = runHost({"process", input, dir_.path("x.wav"), gain});
        ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
        EXPECT_EQ(slurpFile(input), bytes) << name;
        EXPECT_EQ(readBack(dir_.path("x.wav")).frames(), 1500) << name;
        fs::remove(input);
    }
    // In an album, an input in the output folder under another output's old part name.
    fs::create_directory(dir_.path("d5"));
    fs::copy_file(in_, dir_.path("y.wav"));
    fs::copy_file(in_, dir_.path("d5/y.wav.part"));
    const std::string part = slurpFile(dir_.path("d5/y.wav.part"));
    // y.wav becomes d5/y.wav, and y.wav.part loses its last extension and becomes d5/y.wav.wav.
    // Appending .part to the first output's name would give exactly the second input,
    // d5/y.wav.part, which would be overwritten before it was read.
    const RunResult album =
        runHost({"process", "--out-dir", dir_.path("d5"), "--format", "wav", "--plugin", gain,
                 dir_.path("y.wav"), dir_.path("d5/y.wav.part")});
    ASSERT_EQ(album.exitCode, 0) << album.out << album.err;
    EXPECT_EQ(slurpFile(dir_.path("d5/y.wav.part")), part);
    EXPECT_EQ(readBack(dir_.path("d5/y.wav")).frames(), 1500);
    EXPECT_EQ(readBack(dir_.path("d5/y.wav.wav")).frames(), 1500);
    // A symlink planted where a fixed part name would be: the file it names is not touched.
    const std::string victim = dir_.path("victim.txt");
    writeTextFile(victim, "keep me");
    // Writing to a predictable out.wav.part would go through this link and into victim.txt.
    fs::create_symlink(victim, out_ + ".part");
    ASSERT_EQ(runHost({"process", in_, out_, gain}).exitCode, 0);
    EXPECT_EQ(slurpFile(victim), "keep me");
    EXPECT_TRUE(fs::is_symlink(out_ + ".part"));
    EXPECT_TRUE(temporaryFiles(dir_.path("")).empty());
    EXPECT_TRUE(temporaryFiles(dir_.path("d5")).empty());
}

TEST_F(HostOutputs, FileNamesOfAnyLengthTheSystemAllowsWork) {
    // 255 bytes each, the longest a name may be: the temporary names stay short.
    const std::string out = dir_.path(std::string(251, 'a') + ".wav");
    // The stem is one shorter than the others because .json is one longer than .wav and .png: 250
    // + 5 is again 255. A temporary name made by appending .part would need 260 bytes and could
    // not be created.
    const std::string json = dir_.path(std::string(250, 'j') + ".json");
    const std::string plot = dir_.path(std::string(251, 'p') + ".png");
    const std::string input = dir_.path(std::string(251, 'i') + ".wav");
    fs::copy_file(in_, input);
    const RunResult r =
        runHost({"process", "--json", json, "--plot", plot, input, out, fakePlugin("gain")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readBack(out).frames(), 1500);
    EXPECT_TRUE(contains(slurpFile(json), "\"ok\": true"));
    EXPECT_GT(fs::file_size(plot), 1000u);
    EXPECT_TRUE(temporaryFiles(dir_.path("")).empty());
}

TEST_F(HostOutputs, TargetsInAMissingFolderOrNamedDashAreRefusedAlikeBeforeTheRun) {
    const std::string missing = dir_.path("missing");
    // The slow fake, despite the variable's name.
    const std::string gain = fakePlugin("slow");
    struct Case {
        std::vector<std::string> args;
        std::string reason;
    };
    const Case cases[] = {
        {{"process", in_, missing + "/x.wav", gain},
         "cannot write the output '" + missing + "/x.wav': the folder '" + missing +
             "' does not exist"},
        {{"process", "--json", missing + "/x.json", in_, out_, gain},
         "cannot write the JSON summary '" + missing + "/x.json': the folder '" + missing +
             "' does not exist"},
        {{"process", "--plot", missing + "/x.png", in_, out_, gain},
         "cannot write the plot '" + missing + "/x.png': the folder '" + missing +
             "' does not exist"},
        {{"process", in_, "-", gain}, "the output needs a file name ('-' is no file"},
        {{"process", "--plot", "-", in_, out_, gain}, "the plot needs a file name"},
        {{"edit", "--screenshot", "-", gain}, "the screenshot needs a file name"},
    };
    RunSetup here;
    // With the scratch folder as the run's folder, a file created under the relative name - would
    // turn up in the snapshot.
    here.folder = dir_.path("");
    const auto before = snapshot(dir_.path(""));
    for (const Case& c : cases) {
        const RunResult r = runHost(c.args, here);
        EXPECT_EQ(r.exitCode, 1) << c.reason << ": " << r.err;
        EXPECT_TRUE(contains(r.err, c.reason)) << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        // An empty stdout shows that the refusal came before any summary was printed.
        EXPECT_TRUE(r.out.empty()) << "refused before the run: " << r.out;
        EXPECT_EQ(snapshot(dir_.path("")), before) << c.reason;
    }
}

// ---- writing --------------------------------------------------------------------------------

TEST_F(HostOutputs, EachFileIsATemporaryFileCreatedExclusivelySyncedAndThenRenamed) {
    if (kSanitized) {
        GTEST_SKIP() << "the sanitizers' runtimes interpose the same calls";
    }
    const std::string log = dir_.path("io.log");
    RunSetup watched;
    // The preloaded library sits between the host and its file calls. It logs one call per line in
    // the order made, and the checks below read that order.
    watched.environment = {"LD_PRELOAD=" + std::string(QM_IO_FAULTS_LIBRARY), "QM_IO_LOG=" + log};
    const std::string json = dir_.path("run.json");
    const std::string plot = dir_.path("run.png");
    const RunResult r = runHost(
        {"process", "--json", json, "--plot", plot, in_, out_, fakePlugin("gain")}, watched);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines;
    std::istringstream text(slurpFile(log));
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    for (const std::string& target : {out_, plot, json}) {
        // The rename onto this target names its temporary file.
        size_t renamed = lines.size();
        std::string temporary;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string suffix = " " + target;
            // A line reads "rename <temporary> <target>". It is matched from its end, and the size
            // check keeps the unsigned subtraction from wrapping.
            if (lines[i].rfind("rename ", 0) == 0 && lines[i].size() > suffix.size() &&
                lines[i].compare(lines[i].size() - suffix.size(), suffix.size(), suffix) == 0) {
                renamed = i;
                // 7 is the length of "rename ". In "rename /d/.t /d/out.wav", 23 characters less 7
                // and less the 11 of " /d/out.wav" leave the 5 of /d/.t.
                temporary = lines[i].substr(7, lines[i].size() - 7 - suffix.size());
            }
        }
        ASSERT_LT(renamed, lines.size()) << target << " was not renamed onto:\n" << slurpFile(log);
        // rename cannot cross file systems, and it swaps a name in one step within one, so the
        // temporary file has to be in the target's own folder.
        EXPECT_EQ(fs::path(temporary).parent_path(), fs::path(target).parent_path()) << temporary;
        EXPECT_LE(fs::path(temporary).filename().string().size(), 30u) << temporary;
        // Gives the line count for a call that is missing. The chain of comparisons below then
        // fails at whichever step is absent: a missing fsync, for example, is not less than the
        // close.
        auto at = [&](const std::string& line) {
            return static_cast<size_t>(std::find(lines.begin(), lines.end(), line) - lines.begin());
        };
        const size_t opened = at("open " + temporary + " O_CREAT|O_EXCL|O_NOFOLLOW");
        const size_t synced = at("fsync " + temporary);
        const size_t closed = at("close " + temporary);
        size_t folderSynced = lines.size();
        // Searches from the rename on, because all three targets share a folder and an earlier
        // sync would belong to another file. The folder is synced after the rename so that the new
        // name itself survives a crash.
        for (size_t i = renamed; i < lines.size(); ++i) {
            if (lines[i] == "fsync-folder " + fs::path(target).parent_path().string()) {
                folderSynced = std::min(folderSynced, i);
            }
        }
        // The order matters: bytes synced before the rename cannot be missing under the target's
        // name after a crash, and a close that reports an error still leaves time to keep the old
        // file.
        EXPECT_LT(opened, synced) << target << ":\n" << slurpFile(log);
        EXPECT_LT(synced, closed) << target;
        EXPECT_LT(closed, renamed) << target;
        EXPECT_LT(folderSynced, lines.size()) << target << ": its folder was not synced";
    }
}

TEST_F(HostOutputs, AFailedWriteSyncCloseOrRenameLeavesTheTargetAsItWas) {
    if (kSanitized) {
        GTEST_SKIP() << "the sanitizers' runtimes interpose the same calls";
    }
    writeTextFile(out_, "the older output");
    // One step fails in each round. The target is touched by the rename alone, so the older output
    // has to survive all four, and the temporary file has to be removed.
    for (const char* call : {"write", "fsync", "close", "rename"}) {
        RunSetup failing;
        failing.environment = {"LD_PRELOAD=" + std::string(QM_IO_FAULTS_LIBRARY),
                               std::string("QM_IO_FAIL=") + call};
        const RunResult r = runHost({"process", in_, out_, fakePlugin("gain")}, failing);
        EXPECT_EQ(r.exitCode, 1) << call << ": " << r.out;
        EXPECT_TRUE(contains(r.err, "Input/output error")) << call << ": " << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_EQ(slurpFile(out_), "the older output") << call;
        EXPECT_TRUE(temporaryFiles(dir_.path("")).empty()) << call;
    }
}

TEST_F(HostOutputs, AnOutputCutShortThoughEveryWriteSucceededFailsTheRun) {
    if (kSanitized) {
        GTEST_SKIP() << "the sanitizers' runtimes interpose the same calls";
    }
    // A disk that drops what lies past the first 200 kB: the header says every frame, the file
    // holds a part; WAV's header count is trimmed to its bytes, FLAC's last frame is sought.
    ASSERT_TRUE(writeAudio(in_, makeNoise(44100 * 4)));
    for (const char* name : {"cut.wav", "cut.flac"}) {
        const std::string target = dir_.path(name);
        writeTextFile(target, "the older output");
        RunSetup losing;
        losing.environment = {"LD_PRELOAD=" + std::string(QM_IO_FAULTS_LIBRARY),
                              "QM_IO_LOSE_PAST=200000"};
        const RunResult r =
            runHost({"process", "--bits", "24", in_, target, fakePlugin("gain")}, losing);
        EXPECT_EQ(r.exitCode, 1) << name << ": " << r.out;
        EXPECT_TRUE(contains(r.err, "cannot complete the output")) << name << ": " << r.err;
        // Compared inside EXPECT_TRUE so that a mismatch does not print a whole audio file.
        EXPECT_TRUE(slurpFile(target) == "the older output") << name;
        EXPECT_TRUE(temporaryFiles(dir_.path("")).empty()) << name;
        // The same command without the fault library succeeds, which ties the failure above to the
        // lost bytes and not to the arguments.
        const RunResult whole =
            runHost({"process", "--bits", "24", in_, target, fakePlugin("gain")});
        EXPECT_EQ(whole.exitCode, 0) << name << ": " << whole.err;
    }
}

TEST_F(HostOutputs, TwoRunsIntoOneOutputLeaveOneRunsWholeFile) {
    // 40 blocks of 20 ms each: the two runs overlap for most of their time.
    const AudioData input = makeTone(8000, 2, 512 * 40, 0.8f);
    ASSERT_TRUE(writeAudio(in_, input));
    // The two gains mark which run a file came from.
    SpawnedHost quiet({"process", "--param", "Gain=0.25", in_, out_, fakePlugin("slow")},
                      dir_.path("quiet.out"), dir_.path("quiet.err"));
    SpawnedHost loud({"process", "--param", "Gain=1", in_, out_, fakePlugin("slow")},
                     dir_.path("loud.out"), dir_.path("loud.err"));
    const RunResult a = quiet.wait();
    const RunResult b = loud.wait();
    EXPECT_EQ(a.exitCode, 0) << a.err;
    EXPECT_EQ(b.exitCode, 0) << b.err;
    const AudioData output = readBack(out_);
    ASSERT_EQ(output.frames(), input.frames());
    // Takes the gain from one sample and then holds every sample to it, so a file mixed from both
    // runs fails. Both gains are powers of two, so scaling and dividing are exact and equality may
    // be tested. A silent sample here would give NaN, which the next assertion refuses.
    const float gain = output.samples[100] / input.samples[100];
    ASSERT_TRUE(gain == 0.25f || gain == 1.0f) << gain;
    for (size_t i = 0; i < input.samples.size(); ++i) {
        ASSERT_EQ(output.samples[i], input.samples[i] * gain)
            << "sample " << i << " of another run";
    }
    EXPECT_TRUE(temporaryFiles(dir_.path("")).empty());
}

// ---- devices and FIFOs ----------------------------------------------------------------------

TEST_F(HostOutputs, DevicesFifosAndLinksAreWrittenThroughAndNeverReplaced) {
    const std::string gain = fakePlugin("gain");
    const std::string fifo = dir_.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // The JSON into a FIFO, whose reader takes what comes.
    std::string received;
    // Opening a FIFO for reading waits for a writer and the other way round, so the reader needs
    // its own thread. received is shared with it and may be read after the join.
    std::thread reader([&] {
        std::ifstream in(fifo, std::ios::binary);
        received.assign(std::istreambuf_iterator<char>(in), {});
    });
    // The audio goes to /dev/null in the same run, which the last check of this part confirms is
    // still a device and not a renamed file.
    const RunResult json = runHost({"process", "--json", fifo, in_, "/dev/null", gain});
    reader.join();
    EXPECT_EQ(json.exitCode, 0) << json.err;
    EXPECT_EQ(received.rfind("{\"ok\": true", 0), 0u) << received;
    EXPECT_TRUE(isFifo(fifo));
    EXPECT_TRUE(isCharacterDevice("/dev/null"));

    // Audio into a FIFO cannot go back to its header: refused before the run.
    const RunResult audio = runHost({"process", in_, fifo, fakePlugin("slow")});
    EXPECT_EQ(audio.exitCode, 1);
    EXPECT_TRUE(contains(audio.err, "it is a FIFO or socket")) << audio.err;
    EXPECT_TRUE(audio.out.empty()) << audio.out;
    EXPECT_TRUE(isFifo(fifo));

    // A link to this run's stdout: the JSON follows the summary there, the link stays.
    const std::string toStdout = dir_.path("stdout.json");
    // /proc/self refers to whichever process opens it, so this names the host's stdout and not the
    // test's.
    fs::create_symlink("/proc/self/fd/1", toStdout);
    const RunResult linked = runHost({"process", "--json", toStdout, in_, out_, gain});
    EXPECT_EQ(linked.exitCode, 0) << linked.err;
    const size_t summary = linked.out.find("Plug-in");
    const size_t object = linked.out.find("{\"ok\": true");
    EXPECT_LT(summary, object) << linked.out;
    // Needed besides the order check: a missing JSON object gives npos, and any summary position
    // is less than that.
    EXPECT_NE(object, std::string::npos) << linked.out;
    EXPECT_TRUE(fs::is_symlink(toStdout));

    // A link to a regular file elsewhere: that file is replaced in its own folder.
    fs::create_directory(dir_.path("elsewhere"));
    // The temporary file belongs beside the real file, not beside the link, so it is this folder
    // that is searched for leftovers.
    const std::string real = dir_.path("elsewhere/real.wav");
    writeTextFile(real, "old");
    fs::create_symlink(real, dir_.path("link.wav"));
    ASSERT_EQ(runHost({"process", in_, dir_.path("link.wav"), gain}).exitCode, 0);
    EXPECT_TRUE(fs::is_symlink(dir_.path("link.wav")));
    EXPECT_EQ(readBack(real).frames(), 1500);
    EXPECT_TRUE(temporaryFiles(dir_.path("elsewhere")).empty());

    // A full device: its error, and the device as it was.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"process", in_, "/dev/full", gain},
          std::vector<std::string>{"process", "--json", "/dev/full", in_, out_, gain}}) {
        const RunResult full = runHost(args);
        EXPECT_EQ(full.exitCode, 1) << args[1];
        EXPECT_TRUE(contains(full.err, "No space left on device")) << full.err;
        EXPECT_TRUE(isCharacterDevice("/dev/full"));
    }
    EXPECT_TRUE(temporaryFiles(dir_.path("")).empty());
}

// ---- failures -------------------------------------------------------------------------------

TEST_F(HostOutputs, APlotThatCannotBeWrittenFailsTheRunAndTheJsonSaysSo) {
    // The picture takes about 35 KB, the audio 12 KB and the JSON 1 KB.
    SmallDisk disk(16 * 1024);
    const std::string json = dir_.path("run.json");
    for (const std::string& plot : {disk.path("run.png"), std::string("/dev/full")}) {
        const RunResult r = plot == "/dev/full" ? runHost({"process", "--json", json, "--plot",
                                                           plot, in_, out_, fakePlugin("gain")})
                                                : disk.run({"process", "--json", json, "--plot",
                                                            plot, in_, out_, fakePlugin("gain")});
        EXPECT_EQ(r.exitCode, 1) << plot << ": " << r.err;
        EXPECT_TRUE(contains(r.err, "cannot write '" + plot + "'")) << r.err;
        const std::string summary = slurpFile(json);
        // One failed output makes the whole run not ok, even though the audio is finished. The
        // JSON therefore has to be written after the plot's result is known.
        EXPECT_TRUE(contains(summary, "\"ok\": false, \"error\": \"cannot write")) << summary;
        EXPECT_TRUE(contains(summary, "\"plot\": null")) << summary;
        EXPECT_EQ(readBack(out_).frames(), 1500) << "the audio is complete";
        // The device keeps existing; on the small disk nothing may be left under the plot's name.
        if (plot != "/dev/full") {
            EXPECT_FALSE(fs::exists(plot));
            EXPECT_TRUE(temporaryFiles(disk.path("")).empty());
        }
    }
}

// ---- formats --------------------------------------------------------------------------------

// An RF64 file of 600 million stereo float frames (4.8 GB), sparse: its header only is real.
void writeHugeRf64(const std::string& path) {
    const uint64_t frames = 600000000;
    // Two channels of 4 bytes each: 4,800,000,000 bytes, past the 4,294,967,295 that a 32-bit size
    // field can hold.
    const uint64_t data = frames * 2 * 4;
    std::string h = "RF64";
    // Appends the low bytes of v first, as RIFF files store numbers: put(16, 4) adds 10 00 00 00
    // in hexadecimal.
    auto put = [&h](uint64_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            h += static_cast<char>(v >> (8 * i));
        }
    };
    // All ones in a 32-bit size field tell an RF64 reader to take the real size from the ds64
    // chunk. The data chunk below does the same.
    put(0xFFFFFFFFu, 4);
    h += "WAVEds64";
    // The ds64 chunk's length: three 8-byte numbers and one of 4 bytes.
    put(28, 4);
    // The RIFF size leaves out its own first 8 bytes. The 72 are 4 for WAVE, 36 for ds64, 24 for
    // fmt and 8 for the data chunk's header.
    put(data + 72, 8);  // the RIFF size, the data's, the frames, no table
    put(data, 8);
    put(frames, 8);
    put(0, 4);
    h += "fmt ";
    put(16, 4);
    put(3, 2);  // float
    put(2, 2);
    put(44100, 4);
    // Bytes per second: a frame is 2 channels of 4 bytes, the 8 that follows as the block size.
    put(44100 * 8, 4);
    put(8, 2);
    put(32, 2);
    h += "data";
    put(0xFFFFFFFFu, 4);
    writeTextFile(path, h);
    // Growing the file past its 80 header bytes adds a hole that reads as zeros, that is, as
    // silence. On a file system without sparse files this would take the full 4.8 GB.
    fs::resize_file(path, h.size() + data);
}

TEST_F(HostOutputs, AudioPastWhatWavAndAiffHoldIsRf64OrRefusedBeforeTheRun) {
    const std::string huge = dir_.path("huge.wav");
    writeHugeRf64(huge);
    const RunResult aiff = runHost({"process", huge, dir_.path("huge.aiff"), fakePlugin("slow")});
    EXPECT_EQ(aiff.exitCode, 1);
    // The GiB figure is rounded: 4,800,000,000 / 1,073,741,824 is 4.47.
    EXPECT_EQ(aiff.err,
              "quarnel-host: the output's 600000000 frames take 4.5 GiB, past the 4 GiB an AIFF "
              "file holds: write .wav (as RF64) or .flac\n");
    EXPECT_FALSE(fs::exists(dir_.path("huge.aiff")));

    // The WAV output starts as RF64; the run is stopped once its header is there.
    SpawnedHost host({"process", huge, dir_.path("huge-out.wav"), fakePlugin("slow")},
                     dir_.path("stdout"), dir_.path("stderr"));
    std::string head;
    // Polls for up to 1000 times 10 ms, about 10 seconds, and stops as soon as four bytes of a
    // temporary file can be read.
    for (int i = 0; i < 1000 && head.size() < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const std::string& file : temporaryFiles(dir_.path(""))) {
            head = slurpFile(file).substr(0, 4);
        }
    }
    EXPECT_EQ(head, "RF64");
    host.send(SIGINT);
    // 130 is 128 plus SIGINT's number, 2, as shells report it. An interrupted run still has to
    // remove its temporary file and leave no target.
    EXPECT_EQ(host.wait().exitCode, 130);
    EXPECT_FALSE(fs::exists(dir_.path("huge-out.wav")));
    EXPECT_TRUE(temporaryFiles(dir_.path("")).empty());

    // RF64 in, RF64 out, unless --format says WAV.
    const std::string small = dir_.path("small.wav");
    ASSERT_TRUE(writeAudio(small, makeTone(44100, 2, 700, 0.5f), SF_FORMAT_RF64 | SF_FORMAT_FLOAT));
    const RunResult rf64 =
        runHost({"process", "--json", dir_.path("rf64.json"), small, out_, fakePlugin("gain")});
    ASSERT_EQ(rf64.exitCode, 0) << rf64.err;
    EXPECT_TRUE(contains(rf64.out, "32-bit float RF64")) << rf64.out;
    EXPECT_TRUE(contains(slurpFile(dir_.path("rf64.json")), "\"container\": \"rf64\""));
    EXPECT_EQ(readBack(out_).format, SF_FORMAT_RF64 | SF_FORMAT_FLOAT);
    EXPECT_EQ(readBack(out_).frames(), 700);
    // Writes over the RF64 output of the run before, so the format read back next has to come from
    // this run.
    ASSERT_EQ(runHost({"process", "--format", "wav", small, out_, fakePlugin("gain")}).exitCode, 0);
    EXPECT_EQ(readBack(out_).format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
}

TEST_F(HostOutputs, AnEmptyInputGivesAnEmptyOutputInEveryContainer) {
    // Replaces the input from SetUp with one of no frames.
    ASSERT_TRUE(writeAudio(in_, makeTone(44100, 2, 0, 0.5f)));
    for (const char* name : {"empty.flac", "empty.wav", "empty.aiff"}) {
        const std::string out = dir_.path(name);
        const RunResult r = runHost({"process", "--bits", "16", in_, out, fakePlugin("gain")});
        ASSERT_EQ(r.exitCode, 0) << name << ": " << r.err;
        // libsndfile wants the format field zeroed before it opens a file for reading.
        SF_INFO info = {};
        SNDFILE* file = sf_open(out.c_str(), SFM_READ, &info);
        ASSERT_NE(file, nullptr) << name << ": " << sf_strerror(nullptr);
        // Room for one stereo frame. Asking for a frame and getting 0 shows that the file opens as
        // valid audio and holds nothing.
        float frame[2];
        EXPECT_EQ(sf_readf_float(file, frame, 1), 0) << name;
        EXPECT_EQ(info.channels, 2) << name;
        sf_close(file);
    }
}

// ---- texts ----------------------------------------------------------------------------------

TEST_F(HostOutputs, NamesOfAnyBytesGiveValidJsonAndReachNoTerminalRaw) {
    const std::string gain = fakePlugin("gain");
    // Bytes of no character (another system's code page, say).
    const std::string latin = dir_.path("caf\xe9 \xff.wav");
    fs::copy_file(in_, latin);
    const RunResult json = runHost({"process", "--json", "-", latin, out_, gain});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto* p = reinterpret_cast<const unsigned char*>(json.out.data());
    for (size_t i = 0; i < json.out.size();) {
        // A length of 0 means no valid sequence starts here. The assertion has to stop the loop
        // then, since i would not move on.
        const size_t length = cli::utf8SequenceLength(p + i, json.out.size() - i);
        ASSERT_GT(length, 0u) << "not UTF-8 at byte " << i << " of " << json.out;
        i += length;
    }
    // Each invalid byte becomes one replacement character, written as an escape.
    EXPECT_TRUE(contains(json.out, "caf\\ufffd \\ufffd.wav")) << json.out;

    // Control characters: shown as \xNN in the summary and in errors, escaped in JSON.
    const std::string rude = dir_.path("x\x1b[31mred\x07\xc2\x9b.wav");
    fs::copy_file(in_, rude);
    const RunResult text = runHost({"process", "--json", dir_.path("rude.json"), rude, out_, gain});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_TRUE(contains(text.out, "x\\x1B[31mred\\x07\\xC2\\x9B.wav")) << text.out;
    EXPECT_TRUE(contains(slurpFile(dir_.path("rude.json")), "x\\u001b[31mred\\u0007"));
    // The name of a file that does not exist reaches the terminal through the error message, a
    // different path from the summary. The sequence in it would clear the screen.
    const RunResult missing = runHost({"process", dir_.path("gone\x1b[2J.wav"), out_, gain});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_TRUE(contains(missing.err, "gone\\x1B[2J.wav")) << missing.err;
    // Looks for the raw bytes as well: finding the escaped form above does not rule out a second,
    // unescaped mention elsewhere in the text.
    for (const std::string* shown : {&text.out, &text.err, &missing.err}) {
        EXPECT_EQ(shown->find('\x1b'), std::string::npos) << *shown;
        EXPECT_EQ(shown->find('\x07'), std::string::npos) << *shown;
        EXPECT_EQ(shown->find("\xc2\x9b"), std::string::npos) << *shown;
    }
}

}  // namespace
}  // namespace qm::test
