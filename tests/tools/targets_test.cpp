// Loudness and true-peak targets end to end: the real host masters music-like files (16- and
// 24-bit WAV and FLAC, 44.1 and 48 kHz) to a target, and the tests' own BS.1770 meter
// (reference_meter.h), not the host's, checks what was written. Also the album as one and per
// track, what cannot be reached, and the command lines the targets refuse.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <regex>

#include "tests/tools/reference_meter.h"
#include "tests/tools/test_support.h"

namespace qm::test {
namespace {

// Runs the host as a user would and judges it from outside, by its exit code, its text and the
// files it leaves. Each test writes generated music into a scratch folder, starts runHost with a
// command line, then reads the output back and measures it with referenceMeasure. Loudness may
// miss by 0.1 LU either way, while a true-peak maximum may not be passed at all. Failing runs have
// to leave no output file.
class Targets : public ::testing::Test {
  protected:
    // GoogleTest builds a new fixture for each test, so names such as in.wav can repeat between
    // tests without meeting.
    ScratchDir dir_;
    std::string path(const std::string& name) const { return dir_.path(name); }

    ReferenceFigures measureFile(const std::string& file) {
        AudioData data;
        // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and so
        // only compile in functions returning void.
        EXPECT_TRUE(readAudio(file, data)) << file;
        return referenceMeasure(data.samples, data.channels, data.sampleRate);
    }
};

int passesIn(const std::string& summary) {
    std::smatch m;
    // Matches the singular and the plural: "3 measuring passes" gives 3. Text without the phrase
    // gives -1, which fails the tests' lower bound of 1.
    const std::regex passes("(\\d+) measuring pass");
    return std::regex_search(summary, m, passes) ? std::stoi(m[1]) : -1;
}

TEST_F(Targets, ReachTheLoudnessAndHoldTheTruePeakByAnIndependentMeter) {
    REQUIRE_OUR_PLUGIN();
    struct Case {
        const char* name;
        int32_t rate;
        uint64_t seed;
        double peakDb;
        bool demo;
        int format;
        // The targets as typed on the command line, in several spellings: with a unit, with a
        // space before it, or a bare number. lufs and maxDb repeat them as numbers for the checks.
        const char* loudness;
        const char* truePeak;
        double lufs;
        double maxDb;
    };
    // The targets lie on both sides of the material: one file peaking at -3 dB aims for -16 LUFS,
    // and one peaking at -0.5 dB has to come down to -23.
    const Case cases[] = {
        {"music24.wav", 44100, 1, -1.0, false, SF_FORMAT_WAV | SF_FORMAT_PCM_24, "-14LUFS",
         "-1dBTP", -14.0, -1.0},
        {"demo16.flac", 44100, 0, -0.3, true, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "-14", "-1", -14.0,
         -1.0},
        {"music48.flac", 48000, 5, -3.0, false, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, "-16 LUFS",
         "-1.5dBTP", -16.0, -1.5},
        {"music16.wav", 44100, 7, -0.5, false, SF_FORMAT_WAV | SF_FORMAT_PCM_16, "-23LUFS",
         "-2dBTP", -23.0, -2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string in = path(c.name);
        ASSERT_TRUE(writeAudio(in, makeMusic(c.rate, 12.0, c.seed, c.peakDb, c.demo), c.format));
        const std::string out = path(std::string("out-") + c.name);
        const RunResult run = runHost({"process", "--target-loudness", c.loudness,
                                       "--max-true-peak", c.truePeak, in, out, ourPlugin()});
        ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
        const ReferenceFigures f = measureFile(out);
        EXPECT_NEAR(f.integratedLufs, c.lufs, 0.1);
        // No tolerance here: the maximum is a promise, even when another meter than the host's
        // reads the file.
        EXPECT_LE(f.truePeakDb, c.maxDb);
        // The search takes a handful of passes, and says so.
        const int passes = passesIn(run.out);
        EXPECT_GE(passes, 1) << run.out;
        EXPECT_LE(passes, 8) << run.out;
        EXPECT_TRUE(contains(run.out, "Target")) << run.out;
    }
}

TEST_F(Targets, OneSettingServesTheAlbumUnlessEachTrackIsAskedFor) {
    REQUIRE_OUR_PLUGIN();
    // A quiet track, a loud one and a middle one: as one album they keep their distances.
    const double peaks[] = {-9.0, -0.5, -4.0};
    std::vector<std::string> inputs;
    std::vector<std::vector<float>> originals;
    for (int i = 0; i < 3; ++i) {
        inputs.push_back(path("track" + std::to_string(i) + ".flac"));
        const AudioData music = makeMusic(44100, 8.0, 11 + i, peaks[i]);
        ASSERT_TRUE(writeAudio(inputs.back(), music, SF_FORMAT_FLAC | SF_FORMAT_PCM_24));
        originals.push_back(music.samples);
    }
    for (const bool perTrack : {false, true}) {
        SCOPED_TRACE(perTrack ? "per track" : "album");
        const std::string folder = path(perTrack ? "each" : "album");
        // With "-" for --json the report goes to standard output, where the patterns below look
        // for it in run.out.
        std::vector<std::string> args = {
            "process", "--target-loudness", "-16LUFS",   "--max-true-peak", "-1dBTP", "--json",
            "-",       "--plugin",          ourPlugin(), "--out-dir",       folder};
        if (perTrack) {
            args.push_back("--per-track");
        }
        args.insert(args.end(), inputs.begin(), inputs.end());
        const RunResult run = runHost(args);
        ASSERT_EQ(run.exitCode, 0) << run.err << run.out;
        std::vector<std::vector<float>> outputs;
        std::vector<double> loudness;
        for (int i = 0; i < 3; ++i) {
            AudioData data;
            // Each output keeps its input's file name inside the output folder.
            ASSERT_TRUE(readAudio(folder + "/track" + std::to_string(i) + ".flac", data));
            const ReferenceFigures f = referenceMeasure(data.samples, 2, 44100);
            EXPECT_LE(f.truePeakDb, -1.0) << i;
            loudness.push_back(f.integratedLufs);
            outputs.push_back(data.samples);
        }
        if (perTrack) {
            // Each track reaches the target by itself, so the distances between them are gone.
            for (double l : loudness) {
                EXPECT_NEAR(l, -16.0, 0.1);
            }
        } else {
            // Only the pooled loudness has to meet the target; a single track may lie above or
            // below it.
            EXPECT_NEAR(referenceAlbumLoudness(outputs, 2, 44100), -16.0, 0.1);
            // One setting for all: the loudest track stays the loudest, the quietest the
            // quietest, and the JSON gives every file the same Threshold and MaxOutput.
            EXPECT_LT(loudness[0], loudness[2]);
            EXPECT_LT(loudness[2], loudness[1]);
            // Kept in a named variable because sregex_iterator holds a pointer to the expression,
            // which has to live as long as the iteration.
            const std::regex setting("\"thresholdDb\": ([-0-9.e]+), \"maxOutputDb\": ([-0-9.e]+)");
            std::vector<std::string> found;
            for (std::sregex_iterator it(run.out.begin(), run.out.end(), setting), end; it != end;
                 ++it) {
                // Element 0 is the whole match, both settings in one string, so comparing two
                // strings compares Threshold and MaxOutput at once.
                found.push_back((*it)[0]);
            }
            // One match for each file. It also guards the indexing that follows.
            ASSERT_EQ(found.size(), 3u) << run.out;
            EXPECT_EQ(found[0], found[1]);
            EXPECT_EQ(found[0], found[2]);
            EXPECT_TRUE(contains(run.out, "\"scope\": \"album\"")) << run.out;
            // The table says what one setting made of the album as one.
            std::vector<std::string> text = {"process",         "--target-loudness", "-16",
                                             "--plugin",        ourPlugin(),         "--out-dir",
                                             path("album-text")};
            text.insert(text.end(), inputs.begin(), inputs.end());
            const RunResult table = runHost(text);
            ASSERT_EQ(table.exitCode, 0) << table.err;
            // The album loudness may read from -16.00 to -16.09, and both settings have to be
            // negative.
            EXPECT_TRUE(std::regex_search(
                table.out, std::regex("Album target: -16\\.00 LUFS, one setting for all "
                                      "\\(Threshold -[0-9.]+ dB, MaxOutput -[0-9.]+ dB\\) after "
                                      "[0-9]+ measuring passes: album loudness -16\\.0[0-9] LUFS")))
                << table.out;
        }
    }
}

TEST_F(Targets, AFixedThresholdOrATruePeakAloneLeavesOnlyMaxOutputToFind) {
    REQUIRE_OUR_PLUGIN();
    const std::string in = path("in.wav");
    ASSERT_TRUE(writeAudio(in, makeMusic(44100, 8.0, 3, -1.0), SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    // The command line's Threshold stays; one pass finds MaxOutput.
    RunResult run = runHost({"process", "--param", "Threshold=-4dB", "--target-loudness", "-18", in,
                             path("fixed.wav"), ourPlugin()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, "Threshold -4.0 dB")) << run.out;
    // Exactly one pass, unlike the searches above, which may take up to eight.
    EXPECT_EQ(passesIn(run.out), 1) << run.out;
    ReferenceFigures f = measureFile(path("fixed.wav"));
    EXPECT_NEAR(f.integratedLufs, -18.0, 0.1);
    EXPECT_LE(f.truePeakDb, -1.0);  // the default maximum with a loudness alone

    // A true-peak maximum alone: as loud as the maximum allows at the settings given.
    run = runHost({"process", "--max-true-peak", "-2dBTP", in, path("peak.wav"), ourPlugin()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    f = measureFile(path("peak.wav"));
    EXPECT_LE(f.truePeakDb, -2.0);
    // A floor as well as a ceiling: the result has to land above -2.3 and at or below -2.0 dBTP,
    // so a render that is merely quiet does not pass.
    EXPECT_GT(f.truePeakDb, -2.3);
}

TEST_F(Targets, AnUnreachableTargetFailsWithTheLoudestReachableAndWritesNothing) {
    REQUIRE_OUR_PLUGIN();
    const std::string in = path("in.wav");
    ASSERT_TRUE(writeAudio(in, makeMusic(44100, 6.0, 2, -1.0), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const RunResult run = runHost({"process", "--target-loudness", "-3LUFS", "--max-true-peak",
                                   "-1dBTP", in, path("out.wav"), ourPlugin()});
    // Exit code 1 marks a run that was accepted and then failed; the refused command lines in the
    // next test give 2.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(contains(run.err, "cannot be reached")) << run.err;
    // The match keeps iterators into run.err, so run has to outlive it.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.err, m, std::regex("the loudest is ([-+0-9.]+) LUFS")))
        << run.err;
    // The loudness offered instead has to lie below the -3 LUFS asked for, or the target would
    // have been reachable.
    EXPECT_LT(std::stod(m[1]), -3.0);
    EXPECT_TRUE(contains(run.err, "nothing was written")) << run.err;
    EXPECT_FALSE(std::filesystem::exists(path("out.wav")));
    // No temporary file may stay behind either, not just no finished output.
    EXPECT_TRUE(temporaryFiles(dir_.path("")).empty());
}

TEST_F(Targets, CommandLinesTheTargetsCannotServeAreRefused) {
    REQUIRE_OUR_PLUGIN();
    const std::string in = path("in.wav");
    ASSERT_TRUE(writeAudio(in, makeMusic(44100, 2.0, 2, -1.0)));
    struct Case {
        std::vector<std::string> args;
        int code;
        const char* says;
    };
    // In turn: a setting the search itself has to choose, a word for a level, dB where LUFS
    // belongs, a true peak above full scale, and --per-track with a single file.
    const Case cases[] = {
        {{"--target-loudness", "-14", "--param", "MaxOutput=-1dB"},
         2,
         "leave out --param MaxOutput"},
        {{"--target-loudness", "loud"}, 2, "--target-loudness needs a level"},
        {{"--target-loudness", "-14dB"}, 2, "--target-loudness needs a level"},
        {{"--max-true-peak", "+3dBTP"}, 2, "--max-true-peak needs a level"},
        {{"--per-track", "--target-loudness", "-14"}, 2, "--per-track belongs to an album"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"process"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // Input, output and plug-in are valid in every case, so the refusal can only come from the
        // options placed before them.
        args.insert(args.end(), {in, path("out.wav"), ourPlugin()});
        const RunResult run = runHost(args);
        EXPECT_EQ(run.exitCode, c.code) << c.says << ": " << run.err;
        EXPECT_TRUE(contains(run.err, c.says)) << run.err;
        // All cases share one output path, so a file written by one would fail the later ones too.
        EXPECT_FALSE(std::filesystem::exists(path("out.wav")));
    }
    // Another plug-in's settings are unknown to the targets.
    const RunResult other =
        runHost({"process", "--target-loudness", "-14", in, path("out.wav"), fakePlugin("gain")});
    // A plug-in the targets cannot drive is refused with the same code as a bad option, although
    // the command line itself is well formed.
    EXPECT_EQ(other.exitCode, 2) << other.err;
    EXPECT_TRUE(contains(other.err, "is another plug-in")) << other.err;
}

}  // namespace
}  // namespace qm::test
