// quarnel-host end to end: the executable on generated audio files, through the fake plug-ins
// and through Quarnel Maximizer itself when it is part of the build.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "tests/tools/test_support.h"

extern char** environ;

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// Counts newline characters, so text after the last newline is not counted. A check for one line
// therefore also demands that the message ends with a newline.
size_t lineCount(const std::string& text) {
    return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
}

TEST(HostCommandLine, HelpAndUsageErrors) {
    const RunResult help = runHost({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(contains(help.out, "usage: quarnel-host"));
    // Every verb, and the options of edit, which every system's build takes alike.
    for (const char* word :
         {"info", "process", "demo", "bench", "edit", "--param", "--seconds", "--screenshot",
          "--click X,Y", "--script FILE", "--audio", "click X Y", "Threshold -6 dB",
          "quiet (peaks under -24 dBFS", "hot", "peaks to +6 dBFS"}) {
        EXPECT_TRUE(contains(help.out, word)) << word;
    }
    // Help that was asked for goes to standard output with exit code 0, while a call without a
    // verb is a usage error: exit code 2 and the text on standard error.
    const RunResult none = runHost({});
    EXPECT_EQ(none.exitCode, 2);
    EXPECT_TRUE(contains(none.err, "usage"));
    const RunResult unknown = runHost({"frobnicate"});
    EXPECT_EQ(unknown.exitCode, 2);
    EXPECT_EQ(lineCount(unknown.err), 1u) << unknown.err;
    // Only the recognition of the verb is checked here; the exit code is left open. What edit says
    // about this plug-in is checked in the HostEdit test.
    const RunResult edit = runHost({"edit", fakePlugin("gain"), "--seconds", "0"});
    EXPECT_FALSE(contains(edit.err, "unknown verb")) << "edit is a verb of every build";
}

TEST(HostCommandLine, EachVerbHasItsOwnHelpAndTheManualPageEveryOption) {
    const RunResult full = runHost({"--help"});
    // A verb's help is its own part, however it is asked for.
    const struct {
        // The rows cover the three ways of asking: --help after the verb, help before it, and -h.
        // Each has one text its verb must show and one belonging to another verb, so printing the
        // full help for every verb would fail.
        std::vector<std::string> args;
        const char* has;
        const char* lacks;
    } verbs[] = {
        {{"process", "--help"}, "--target-loudness", "--screenshot"},
        {{"help", "analyze"}, "--jobs N", "--target-loudness"},
        {{"edit", "-h"}, "--screenshot", "--target-loudness"},
        {{"bench", "--help"}, "--passes", "--screenshot"},
        {{"info", "--help"}, "--verbose", "--bits"},
    };
    for (const auto& v : verbs) {
        const RunResult r = runHost(v.args);
        EXPECT_EQ(r.exitCode, 0) << v.args[0];
        EXPECT_TRUE(contains(r.out, v.has)) << v.args[0] << ": " << r.out;
        EXPECT_FALSE(contains(r.out, v.lacks)) << v.args[0] << ": " << r.out;
        EXPECT_LT(r.out.size(), full.out.size());
    }
    const RunResult version = runHost({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // regex_match must cover the whole output, so anything before or after the one line with a
    // three-part version fails.
    EXPECT_TRUE(
        std::regex_match(version.out, std::regex("quarnel-host [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.out;
    // Every option the help names is in the manual page, which names this version.
    const std::string page = slurpFile(QM_HOST_MAN_PAGE);
    ASSERT_FALSE(page.empty());
    // The last character of the version output is its newline, which is cut off before the page is
    // searched.
    EXPECT_TRUE(contains(page, version.out.substr(0, version.out.size() - 1)));
    std::string roff;  // the page's text with roff's escaped hyphens plain
    for (size_t i = 0; i < page.size(); ++i) {
        // A backslash and hyphen become one hyphen, and the extra increment skips the second
        // character. Thus "\-\-jobs" in the page turns into "--jobs"; without this the option
        // names would not be found. At the last character compare simply sees a shorter piece.
        if (page.compare(i, 2, "\\-") == 0) {
            roff += '-';
            ++i;
        } else {
            roff += page[i];
        }
    }
    // Takes two hyphens, a letter and then as many letters and hyphens as follow, so
    // --target-loudness is matched whole and "--click X,Y" gives --click.
    const std::regex option("--[a-z][-a-z]+");
    for (std::sregex_iterator it(full.out.begin(), full.out.end(), option), end; it != end; ++it) {
        EXPECT_TRUE(contains(roff, (*it)[0])) << (*it)[0] << " is missing from the manual page";
    }
}

// The edit verb's refusals come before any window is opened, so they hold without a display.
TEST(HostEdit, RefusalsExitWithOneLineBeforeAnyWindowOpens) {
    ScratchDir dir;
    fs::create_directory(dir.path("folder"));
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* reason;
    };
    // The two --script rows use a plug-in that has no editor, yet expect the script's own error:
    // the script is read before the editor is asked for. Exit code 1 stands for a file or plug-in
    // that cannot be used, 2 for a bad option or script content.
    const Case cases[] = {
        {{fakePlugin("gain")}, 1, "the plug-in has no editor"},
        {{fakePlugin("rude"), "--seconds", "0"}, 1, "the plug-in gives no editor rectangle"},
        {{"--script", dir.path("folder"), fakePlugin("gain")}, 1, "is a folder"},
        {{"--script", "/dev/zero", fakePlugin("gain")}, 2, "longer than 4096 bytes"},
        {{"--click", "1", fakePlugin("gain")}, 2, "--click needs X,Y"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"edit"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = runHost(args);
        EXPECT_EQ(r.exitCode, c.exitCode) << c.reason << ": " << r.err;
        EXPECT_TRUE(contains(r.err, c.reason)) << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_FALSE(contains(r.out, "host window")) << r.out;
    }
}

TEST(HostInfo, ListsOurIdentityChannelsParametersAndPrograms) {
    REQUIRE_OUR_PLUGIN();
    const RunResult r = runHost({"info", ourPlugin()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    const std::string& out = r.out;
    // Several values can be worked out. 'Qz4k' is the bytes 51 7A 34 6B in hex, which read as one
    // number are 1366963307. Flags 29 is 1 + 4 + 8 + 16, one bit for each of the four names.
    // ReleaseTime at 0.01 of the range 10 to 1000 is 10 + 0.01 x 990 = 19.9 ms.
    const char* const lines[] = {
        "Effect name +Quarnel Maximizer\n",
        "Vendor +Tindervale\n",
        "Product +Quarnel Maximizer\n",
        "Unique ID +'Qz4k' \\(1366963307\\)\n",
        "Channels +2 in, 2 out\n",
        "Flags +29 \\(editor, vu, mono, replacing\\)",
        "VST version +2300\n",
        "Category +effect \\(1\\)\n",
        "Editor +180 x 200",
        "Parameters +4\n",
        // Name, display with its unit, normalized value, range in units: program 0's defaults.
        "0 +Threshold +-0\\.0 dB +0\\.000000 +range -30 to 0 dB\n",
        "1 +MaxOutput +-0\\.0 dB +0\\.000000 +range -30 to 0 dB\n",
        "2 +ReleaseTime +19\\.9 ms +0\\.010000 +range 10 to 1000 ms\n",
        "3 +ARC +On +1\\.000000 +range off or on\n",
        "Programs +5 \\(current 0\\)\n",
    };
    // Each pattern may match anywhere in the output, so the order of the lines is not checked. The
    // " +" parts leave the column widths free.
    for (const char* line : lines) {
        EXPECT_TRUE(std::regex_search(out, std::regex(line))) << line << "\n" << out;
    }
    // All five programs have the name Default, so the word must occur exactly five times. A new
    // line of output that contains it would break this count.
    size_t defaults = 0;
    for (size_t at = out.find("Default"); at != std::string::npos;
         at = out.find("Default", at + 1)) {
        ++defaults;
    }
    EXPECT_EQ(defaults, 5u) << out;
}

TEST(HostInfo, DescribesAnyPlugInAndSurvivesRudeTexts) {
    const RunResult fake = runHost({"info", fakePlugin("gain")});
    ASSERT_EQ(fake.exitCode, 0) << fake.err;
    EXPECT_TRUE(contains(fake.out, "Fake Gain"));
    EXPECT_TRUE(contains(fake.out, "'FkGn'"));
    // The fake plug-in starts in its first program, Half, which is why Gain stands at 0.5 here and
    // why the process tests expect half the input level by default.
    EXPECT_TRUE(std::regex_search(fake.out, std::regex("0 +Gain +0\\.500 x +0\\.500000\n")))
        << fake.out;
    EXPECT_TRUE(std::regex_search(fake.out, std::regex("Editor +none\n"))) << fake.out;
    EXPECT_TRUE(std::regex_search(fake.out, std::regex("Vendor version +7\n"))) << fake.out;
    for (const char* name : {"Half", "Unity", "Quiet"}) {
        EXPECT_TRUE(contains(fake.out, name)) << name;
    }

    const RunResult rude = runHost({"info", fakePlugin("rude")});
    ASSERT_EQ(rude.exitCode, 0) << rude.err;
    EXPECT_FALSE(contains(rude.out, "\x1b")) << "no escape sequence reaches the terminal";
    EXPECT_FALSE(contains(rude.out, "\r"));
    // The ID's bytes are 1B, 0A, the letter A and 00. Unprintable ones are shown as \x and two hex
    // digits, so the A after \x0A is the letter itself and not a third digit.
    EXPECT_TRUE(contains(rude.out, "'\\x1B\\x0AA\\x00'")) << rude.out;
    EXPECT_TRUE(contains(rude.out, "bit 30"));
    // This plug-in claims an editor but gives no rectangle. Info reports that and goes on, whereas
    // edit refuses the same plug-in.
    EXPECT_TRUE(std::regex_search(rude.out, std::regex("Editor +yes, size not reported\n")));
}

TEST(HostInfo, FindsOurPlugInNextToTheBuildTreeWhenNoneIsGiven) {
    REQUIRE_OUR_PLUGIN();
    // The search is relative to the host's own folder: up one level, then into plugin.
    const fs::path expected =
        (fs::path(QM_HOST_EXE).parent_path().parent_path() / "plugin" / "QuarnelMaximizer.so");
    // lexically_normal only tidies the text of both paths, removing parts such as ".."; it does
    // not look at the disk or resolve links. If the build keeps its plug-in elsewhere, a search
    // without a path could not be expected to find it.
    if (fs::path(ourPlugin()).lexically_normal() != expected.lexically_normal()) {
        GTEST_SKIP() << "this build keeps the plug-in elsewhere";
    }
    const RunResult r = runHost({"info"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Tindervale"));
}

// A copy of the host in a scratch tree, with the plug-in where each layout keeps it: beside the
// host (the Windows zip), in the build tree, and where the install rules put it (the .deb's
// /usr/bin and /usr/lib/vst). Without one, the error names every place looked at.
TEST(HostInfo, FindsOurPlugInInEachLayoutAndNamesThePlacesWhenItIsMissing) {
    REQUIRE_OUR_PLUGIN();
    const fs::path installed(QM_INSTALLED_PLUGIN_DIR);
    ASSERT_FALSE(installed.empty()) << "the install rules name no plug-in folder";
    const struct {
        const char* layout;
        fs::path folder;  // relative to the host's folder
    } cases[] = {{"beside the host", "."}, {"build tree", "../plugin"}, {"installed", installed}};

    // The host in bin/ of a fresh tree.
    const auto hostIn = [](const fs::path& root) {
        // The host is copied because it looks for the plug-in relative to where it runs; started
        // from the build tree it could find the build's plug-in instead of the one placed by this
        // test.
        const fs::path host = root / "bin" / "quarnel-host";
        fs::create_directories(host.parent_path());
        fs::copy_file(QM_HOST_EXE, host);
        fs::permissions(host, fs::perms::owner_all);
        return host;
    };
    // Filled by the loop and used again after it, when the error message must name each of these
    // places.
    std::vector<fs::path> places;  // relative to the tree, or absolute
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        // The output is compared as text, so the dots have to be resolved first: bin/./ becomes
        // bin/ and bin/../plugin becomes plugin. If the folder is absolute, the path operator
        // drops "bin" and keeps the folder alone.
        places.push_back((fs::path("bin") / c.folder / "QuarnelMaximizer.so").lexically_normal());
        // The place was stored just before, so an absolute folder is left out of the copying but
        // still has to appear in the error message.
        if (c.folder.is_absolute()) {
            continue;  // configured to an absolute folder: not the test's to fill
        }
        // A new tree for each layout, so that the plug-in copied for one cannot be found while
        // testing the next.
        ScratchDir dir;
        const fs::path root = dir.path("tree");
        const fs::path host = hostIn(root);
        const fs::path plugin = root / places.back();
        fs::create_directories(plugin.parent_path());
        fs::copy_file(ourPlugin(), plugin);
        const RunResult r = runProgram(host.string(), {"info"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // The full path is checked, not just that some plug-in was found; the blanks are the
        // padding of the label column.
        EXPECT_TRUE(contains(r.out, "Plug-in         " + plugin.string() + "\n")) << r.out;
        EXPECT_TRUE(contains(r.out, "Tindervale"));
    }

    // This tree holds the host but no plug-in, so the search has to go through all of its places
    // and fail.
    ScratchDir dir;
    const fs::path root = dir.path("tree");
    const RunResult r = runProgram(hostIn(root).string(), {"info"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_EQ(lineCount(r.err), 1u) << r.err;
    for (const fs::path& place : places) {
        const std::string full = (root / place).string();  // an absolute place stays as it is
        EXPECT_TRUE(contains(r.err, full)) << full << " not in: " << r.err;
    }
}

class HostProcess : public ::testing::Test {
  protected:
    // Members are initialized in the order of their declaration, and in_ and out_ are built from
    // dir_, so dir_ has to stay first. GoogleTest makes a new fixture object for each test, so
    // none sees files from another.
    ScratchDir dir_;
    std::string in_ = dir_.path("in.wav");
    std::string out_ = dir_.path("out.wav");

    // ASSERT_TRUE can only be used here because the function returns void. On failure it leaves
    // this function, not the test that called it.
    void writeTone(int32_t channels, int64_t frames, float peak, int32_t rate = 44100) {
        ASSERT_TRUE(writeAudio(in_, makeTone(rate, channels, frames, peak)));
    }
};

TEST_F(HostProcess, OurLimiterKeepsEveryFrameAndStaysUnderTheCeiling) {
    REQUIRE_OUR_PLUGIN();
    // 44223 frames is an odd number, so no even block size divides it and the last block is a
    // short one. Its frames must neither be lost nor padded, and the rate of 48000 must reach the
    // output file.
    writeTone(2, 44100 + 123, 1.8f, 48000);
    // The two settings give the same level in different ways: norm:0.2 is a normalized value, and
    // 0.2 of the way from 0 down to -30 dB is -6 dB; -6 without a prefix is in the parameter's own
    // unit. The lower-case name shows that case does not matter.
    const RunResult r = runHost({"process", "--param", "Threshold=norm:0.2", "--param",
                                 "maxoutput=-6", "--metering", in_, out_, ourPlugin()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << "no progress bar when stderr is no terminal: " << r.err;
    const AudioData output = readBack(out_);
    EXPECT_EQ(output.frames(), 44100 + 123);
    EXPECT_EQ(output.channels, 2);
    EXPECT_EQ(output.sampleRate, 48000);
    EXPECT_EQ(output.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // -6 dB as a linear factor is about 0.501. The checks below allow one part in a million above
    // it for rounding.
    const double ceiling = std::pow(10.0, -6.0 / 20.0);
    EXPECT_LE(output.peak(0), ceiling * (1.0 + 1e-6));
    EXPECT_LE(output.peak(1), ceiling * (1.0 + 1e-6));
    EXPECT_GT(output.peak(0), ceiling * 0.9) << "the make-up gain lifts the peaks to the ceiling";
    // The tone peaks at 1.8, and 20 x log10(1.8) is 5.11 dB, the same in both channels.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("Input peak +\\+5\\.11 dBFS +\\+5\\.11 dBFS")))
        << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("Gain reduction +([0-9.]+) dB deepest")))
        << r.out;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(r.out, match, std::regex("Gain reduction +([0-9.]+) dB")));
    // The peak at +5.1 dB lies about 11.1 dB above the threshold of -6 dB, so 6 is a loose lower
    // bound that does not depend on the exact shape of the gain curve.
    EXPECT_GT(std::stod(match[1]), 6.0) << "a 5.1 dB over against a -6 dB threshold";
    EXPECT_TRUE(contains(r.out, "Threshold -6.0 dB")) << r.out;
    EXPECT_TRUE(contains(r.out, "MaxOutput -6.0 dB")) << r.out;
    EXPECT_TRUE(contains(r.out, "ReleaseTime 19.9 ms")) << r.out;
    EXPECT_TRUE(contains(r.out, "ARC On")) << r.out;
    EXPECT_TRUE(temporaryFiles(dir_.path("")).empty());
}

TEST_F(HostProcess, WithoutMeteringOurGainReductionIsNotGuessed) {
    REQUIRE_OUR_PLUGIN();
    writeTone(1, 5000, 1.2f);
    const RunResult r = runHost({"process", in_, out_, ourPlugin()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Without --metering the summary must say that the value is missing and how to get it, not
    // print a number.
    EXPECT_TRUE(contains(r.out, "n/a (add --metering")) << r.out;
    EXPECT_TRUE(contains(r.out, "mono (fed to both inputs)")) << r.out;
    const AudioData output = readBack(out_);
    EXPECT_EQ(output.channels, 1) << "a mono input gives a mono output";
    EXPECT_EQ(output.frames(), 5000);
    EXPECT_LE(output.peak(0), 1.0f + 1e-6f);
}

TEST_F(HostProcess, FakeGainShowsProgramsAndParametersApplyInOrder) {
    writeTone(2, 3000, 0.9f);
    const AudioData input = readBack(in_);
    struct Case {
        std::vector<std::string> options;
        float gain;
    };
    // The gains come from the programs Half (0.5), Unity (1) and Quiet (0.25) unless a parameter
    // overrides them. Program 1 alone would give 1.0, so 0.5 in the combined rows proves that the
    // parameter is applied after the program. Block sizes 1 and 65536 are the ends of the accepted
    // range.
    const Case cases[] = {
        {{}, 0.5f},
        {{"--param", "Gain=1"}, 1.0f},
        {{"--param", "0=0.75"}, 0.75f},
        {{"--program", "2"}, 0.25f},
        {{"--program", "1", "--param", "gain=0.5"}, 0.5f},
        {{"--param", "gain=0.5", "--program", "1"}, 0.5f},  // parameters win, wherever written
        {{"--block", "1"}, 0.5f},
        {{"--block", "65536"}, 0.5f},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"process"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {in_, out_, fakePlugin("gain")});
        const RunResult r = runHost(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const AudioData output = readBack(out_);
        ASSERT_EQ(output.samples.size(), input.samples.size());
        for (size_t i = 0; i < input.samples.size(); ++i) {
            // Compared without a tolerance against the samples read back from the input file, so a
            // shift by one frame or a changed block boundary shows up at the first sample that
            // differs.
            ASSERT_EQ(output.samples[i], input.samples[i] * c.gain)
                << (c.options.empty() ? "" : c.options[0]) << " sample " << i;
        }
        EXPECT_TRUE(contains(r.out, "n/a (the plug-in reports none)")) << r.out;
    }
}

TEST_F(HostProcess, OutputFormatFollowsTheExtensionAndIntegerOversClip) {
    writeTone(2, 2000, 1.5f);
    struct Case {
        const char* name;
        std::vector<std::string> options;
        int format;
    };
    // Without --bits, WAV and AIFF are written as float and FLAC as 24-bit integers. The name
    // out.AIF also checks that the extension's case is ignored.
    const Case cases[] = {
        {"out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"out.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_FLOAT},
        {"out.AIF", {"--bits", "24"}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"out16.wav", {"--bits", "16"}, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    };
    for (const Case& c : cases) {
        // Gain=1 keeps the 1.5 peak above full scale; the default gain of 0.5 would lower it to
        // 0.75 and nothing would have to clip.
        std::vector<std::string> args{"process", "--param", "Gain=1"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {in_, dir_.path(c.name), fakePlugin("gain")});
        const RunResult r = runHost(args);
        ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
        const AudioData output = readBack(dir_.path(c.name));
        EXPECT_EQ(output.format, c.format) << c.name;
        EXPECT_EQ(output.frames(), 2000) << c.name;
        // The mask removes the file type and leaves the sample format. Integer formats cannot hold
        // values beyond full scale, but float keeps the 1.5 unchanged.
        if ((c.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT) {
            // +3.5 dBFS peaks of both signs come out at full scale, not wrapped round.
            float high = 0.0f;
            float low = 0.0f;
            for (float v : output.samples) {
                high = std::max(high, v);
                low = std::min(low, v);
            }
            EXPECT_GT(high, 0.99f) << c.name;
            EXPECT_LT(low, -0.99f) << c.name;
        } else {
            EXPECT_NEAR(output.peak(0), 1.5f, 1e-6f) << c.name;
        }
    }
}

TEST_F(HostProcess, BadInputsFailWithOneLineAndLeaveNoOutput) {
    writeTone(2, 1000, 0.5f);
    const std::string text = dir_.path("notes.wav");
    // The name ends in .wav but the content is no audio, so the file opens and then fails to be
    // read; the missing file fails one step earlier with another message. The same text file later
    // serves as a plug-in that cannot be loaded.
    writeTextFile(text, "these are not samples\n");
    const std::string surround = dir_.path("surround.wav");
    // A valid file whose only problem is its six channels.
    AudioData six = makeTone(44100, 6, 100, 0.5f);
    ASSERT_TRUE(writeAudio(surround, six));
    const std::string gain = fakePlugin("gain");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* reasonPart;
    };
    // Exit code 1 marks an input or plug-in that fails, 2 a request that is wrong in itself, even
    // where the plug-in has to be asked first, as for the parameter and program numbers. Program 3
    // and block sizes 0 and 65537 lie just outside their ranges.
    const Case cases[] = {
        {{"process", dir_.path("missing.wav"), out_, gain}, 1, "cannot open"},
        {{"process", text, out_, gain}, 1, "cannot read"},
        {{"process", surround, out_, gain}, 1, "6 channels"},
        {{"process", in_, out_, dir_.path("missing.so")}, 1, "cannot load"},
        {{"process", in_, out_, text}, 1, "cannot load"},
        {{"process", in_, out_, emptyLibrary()}, 1, "exports neither VSTPluginMain nor main"},
        {{"process", in_, out_, fakePlugin("null")}, 1, "refused to start"},
        {{"process", in_, out_, fakePlugin("badmagic")}, 1, "bad magic"},
        {{"process", in_, out_, fakePlugin("huge")}, 1, "100000 inputs"},
        {{"process", "--param", "Volume=0.5", in_, out_, gain}, 2, "no parameter named 'Volume'"},
        {{"process", "--param", "Gain=2", in_, out_, gain}, 2, "not a normalized value"},
        {{"process", "--param", "Gain=loud", in_, out_, gain}, 2, "not a normalized value"},
        {{"process", "--param", "7=0.5", in_, out_, gain}, 2, "numbered 0 to 1"},
        {{"process", "--program", "3", in_, out_, gain}, 2, "numbered 0 to 2"},
        {{"process", "--program", "x", in_, out_, gain}, 2, "--program"},
        {{"process", "--block", "0", in_, out_, gain}, 2, "--block"},
        {{"process", "--block", "65537", in_, out_, gain}, 2, "--block"},
        {{"process", in_, dir_.path("out.mp3"), gain}, 2, "cannot tell the output format"},
        {{"process", in_}, 2, "IN OUT"},
        {{"process", "--bits", "32", in_, dir_.path("out.flac"), gain}, 2, "FLAC"},
    };
    for (const Case& c : cases) {
        const RunResult r = runHost(c.args);
        const std::string what = c.args[c.args.size() > 3 ? c.args.size() - 3 : 1];
        EXPECT_EQ(r.exitCode, c.exitCode) << c.reasonPart << ": " << r.err;
        EXPECT_EQ(r.signal, 0) << c.reasonPart;
        EXPECT_TRUE(contains(r.err, c.reasonPart)) << c.reasonPart << ": " << r.err;
        EXPECT_EQ(lineCount(r.err), 1u) << r.err;
        EXPECT_TRUE(r.out.empty()) << r.out;
        EXPECT_FALSE(fs::exists(out_)) << c.reasonPart;
        // Besides the named output, no temporary file may remain in the folder after a refusal.
        EXPECT_TRUE(temporaryFiles(dir_.path("")).empty()) << c.reasonPart;
    }
}

TEST_F(HostProcess, RefusesToOverwriteItsInput) {
    writeTone(2, 1000, 0.5f);
    const AudioData before = readBack(in_);
    // The same file under another spelling, so comparing the two arguments as text would not
    // notice it.
    const std::string sameFile = dir_.path("./in.wav");
    const RunResult r = runHost({"process", in_, sameFile, fakePlugin("gain")});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(contains(r.err, "is the input file")) << r.err;
    // Reading the samples again shows that the file had not been opened for writing before the
    // refusal.
    const AudioData after = readBack(in_);
    EXPECT_EQ(after.samples, before.samples);
}

TEST_F(HostProcess, ACrashingPlugInIsReportedAndLeavesNoPartialFile) {
    writeTone(2, 1000, 0.5f);
    const RunResult r = runHost({"process", in_, out_, fakePlugin("crash")});
    EXPECT_EQ(r.signal, 0) << "the host reports the crash instead of dying from it";
    EXPECT_NE(r.exitCode, 0);
    // A sanitizer build may handle the fault with its own signal handler, which changes the exit
    // code and the message. Only the checks outside this block hold for both kinds of build.
    if (!kSanitized) {
        EXPECT_EQ(r.exitCode, 3);
        EXPECT_TRUE(contains(r.err, "the plug-in crashed (SIGSEGV) in its processReplacing"))
            << r.err;
        EXPECT_TRUE(temporaryFiles(dir_.path("")).empty());
    }
    EXPECT_FALSE(fs::exists(out_));
}

TEST_F(HostProcess, VerbosePrintsTheHostCallbacksAndTheSummaryCountsThem) {
    writeTone(2, 500, 0.5f);
    const RunResult r =
        runHost({"process", "--verbose", "--param", "Drive=0.25", in_, out_, fakePlugin("gain")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.err, "host callback: begin-edit 1")) << r.err;
    EXPECT_TRUE(contains(r.err, "host callback: automate 1 0.25")) << r.err;
    EXPECT_TRUE(contains(r.err, "host callback: end-edit 1")) << r.err;
    EXPECT_TRUE(contains(r.out, "Host callbacks  automate 1, begin-edit 1, end-edit 1, idle 1"))
        << r.out;
}

TEST_F(HostProcess, ShowsAProgressBarOnlyOnATerminalAndClearsIt) {
    writeTone(2, 20000, 0.5f);
    int exitCode = -1;
    // The host draws the bar only if standard error is a terminal, hence the pseudo-terminal.
    // 20000 frames in blocks of 100 are 200 steps of half a percent, so the bar can pass through
    // exactly 50%.
    const std::string shown = runWithTerminalStderr(
        {"process", "--block", "100", in_, out_, fakePlugin("gain")}, exitCode);
    // -2 means that no pseudo-terminal could be had, which says nothing about the host, so the
    // test is skipped.
    if (exitCode == -2) {
        GTEST_SKIP() << "no pseudo-terminal on this machine";
    }
    ASSERT_EQ(exitCode, 0) << shown;
    EXPECT_TRUE(contains(shown, "[########################################] 100%")) << shown;
    EXPECT_TRUE(contains(shown, " 50%")) << shown;
    EXPECT_TRUE(contains(shown, "\r\x1b[K")) << "the bar is wiped before the summary";
    // Each redraw has to return to the start of the same line; a newline would leave a trail of
    // old bars.
    EXPECT_FALSE(contains(shown, "\n")) << "the bar never scrolls the terminal";
}

TEST(HostDemo, WritesTheHotInputAndOurLimitedOutputWithASummary) {
    REQUIRE_OUR_PLUGIN();
    ScratchDir dir;
    const std::string out = dir.path("demo-output.wav");
    const RunResult r = runHost({"demo", out, ourPlugin()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    AudioData input;
    AudioData output;
    // The demo writes its generated input next to the output under a fixed name, so it is looked
    // for in the folder of the named output.
    ASSERT_TRUE(readAudio(dir.path("demo-input.wav"), input));
    ASSERT_TRUE(readAudio(out, output));
    // Six seconds at 44100 Hz.
    EXPECT_EQ(input.frames(), 264600);
    EXPECT_EQ(output.frames(), input.frames());
    EXPECT_NEAR(20.0 * std::log10(std::max(input.peak(0), input.peak(1))), 4.0, 1e-4);
    EXPECT_LE(output.peak(0), 1.0f + 1e-6f) << "the default ceiling is full scale";
    EXPECT_LE(output.peak(1), 1.0f + 1e-6f);
    EXPECT_GT(std::max(output.peak(0), output.peak(1)), 0.9f);
    EXPECT_TRUE(contains(r.out, "Quarnel Maximizer by Tindervale")) << r.out;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(r.out, match, std::regex("Gain reduction +([0-9.]+) dB deepest")))
        << r.out;
    // Pulling +4 dB down to full scale takes about 4 dB of reduction; 3.9 leaves room for the
    // rounding of the printed number.
    EXPECT_GT(std::stod(match[1]), 3.9) << "the +4 dBFS peaks were pulled to full scale";
    EXPECT_LT(lineCount(r.out), 25u) << "one screen";
}

TEST(HostDemo, RunsAnyPlugInAndRefusesToOverwriteItsOwnInput) {
    ScratchDir dir;
    const RunResult r = runHost({"demo", dir.path("gain.flac"), fakePlugin("gain")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    AudioData output;
    ASSERT_TRUE(readAudio(dir.path("gain.flac"), output));
    EXPECT_EQ(output.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_24);
    EXPECT_EQ(output.frames(), 264600);
    EXPECT_TRUE(contains(r.out, "n/a (the plug-in reports none)")) << r.out;

    // The same run writes the same bytes: nothing like a time stamp goes into the files.
    const std::string first = slurpFile(dir.path("gain.flac"));
    const std::string firstInput = slurpFile(dir.path("demo-input.wav"));
    ASSERT_EQ(runHost({"demo", dir.path("gain.flac"), fakePlugin("gain")}).exitCode, 0);
    // EXPECT_TRUE on the comparison keeps a failure short, whereas EXPECT_EQ would print both
    // files' bytes.
    EXPECT_TRUE(slurpFile(dir.path("gain.flac")) == first);
    EXPECT_TRUE(slurpFile(dir.path("demo-input.wav")) == firstInput);
    // Two runs within one second would match even with libsndfile's time-stamped peak chunk.
    EXPECT_FALSE(contains(firstInput.substr(0, 256), "PEAK"));

    // Here the output name equals the one the demo uses for its own input, so one file would
    // overwrite the other.
    const RunResult clash = runHost({"demo", dir.path("demo-input.wav"), fakePlugin("gain")});
    EXPECT_EQ(clash.exitCode, 2);
    EXPECT_TRUE(contains(clash.err, "name the output differently")) << clash.err;
}

TEST(HostBench, TimesEveryPlugInBesideTheBaselineAndReportsOnesThatFail) {
    // The times are kept tiny because only the form of the table is checked, not the speeds. The
    // null plug-in fails on purpose: the exit code must show it, yet the other plug-ins still get
    // their rows.
    std::vector<std::string> args{
        "bench", "--seconds", "0.05", "--passes", "1", fakePlugin("gain"), fakePlugin("null")};
    if (!ourPlugin().empty()) {
        args.push_back(ourPlugin());
    }
    const RunResult r = runHost(args);
    EXPECT_EQ(r.exitCode, 1) << "one of the plug-ins refused to start";
    EXPECT_TRUE(contains(r.err, "refused to start")) << r.err;
    // A cell is a time followed by its ratio to the baseline, such as " 1.25 (3.4x)". There are
    // three in a row, for quiet, music and hot; the baseline row has the bare numbers because the
    // ratios refer to it.
    const std::string number = " +[0-9]+\\.[0-9]+";
    const std::string cell = number + " \\([0-9]+\\.[0-9]x\\)";
    EXPECT_TRUE(std::regex_search(r.out, std::regex("quiet +music +hot"))) << r.out;
    EXPECT_TRUE(std::regex_search(
        r.out, std::regex("baseline \\(x constant\\)" + number + number + number + "\n")))
        << r.out;
    EXPECT_TRUE(std::regex_search(r.out, std::regex("Fake Gain" + cell + cell + cell))) << r.out;
    if (!ourPlugin().empty()) {
        EXPECT_TRUE(std::regex_search(r.out, std::regex("Quarnel Maximizer" + cell + cell + cell)))
            << r.out;
    }
    const RunResult bad = runHost({"bench", "--seconds", "0", fakePlugin("gain")});
    EXPECT_EQ(bad.exitCode, 2);
}

TEST(HostBench, SettingsAndTheBlockSizeReachEveryPlugInAndAnUnknownNameSkipsIt) {
    // The second --param stands after the plug-in's path and must still apply to it. An unknown
    // name skips that plug-in and gives exit code 1, unlike process, which answers the same
    // mistake with 2.
    const RunResult r = runHost({"bench", "--seconds", "0.02", "--passes", "1", "--param",
                                 "Drive=0.5", fakePlugin("gain"), "--param", "Volume=1"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(contains(r.err, "no parameter named 'Volume'")) << r.err;
    EXPECT_FALSE(contains(r.out, "Fake Gain")) << "a plug-in whose settings failed is not timed";
    // With --verbose the plug-in's callback shows that the setting reached it: Drive is parameter
    // 1, and the automate line carries the value 0.5.
    const RunResult ok = runHost({"bench", "--seconds", "0.02", "--passes", "1", "--verbose",
                                  "--param", "Drive=0.5", fakePlugin("gain")});
    EXPECT_EQ(ok.exitCode, 0) << ok.err;
    EXPECT_TRUE(contains(ok.out, "Fake Gain")) << ok.out;
    EXPECT_TRUE(contains(ok.err, "host callback: automate 1 0.5")) << ok.err;
    const RunResult block = runHost(
        {"bench", "--seconds", "0.02", "--passes", "1", "--block", "64", fakePlugin("gain")});
    EXPECT_EQ(block.exitCode, 0) << block.err;
    EXPECT_TRUE(contains(block.out, "44100 Hz, block 64,")) << block.out;
    EXPECT_TRUE(contains(block.out, "Fake Gain")) << block.out;
    // One below the range, one above it, and a number that is not whole.
    for (const char* bad : {"0", "65537", "64.5"}) {
        const RunResult refused = runHost({"bench", "--block", bad, fakePlugin("gain")});
        EXPECT_EQ(refused.exitCode, 2) << bad;
        EXPECT_TRUE(contains(refused.err, "--block")) << refused.err;
    }
}

}  // namespace
}  // namespace qm::test
