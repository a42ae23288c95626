// quarnel-host process end to end on generated files: the output format that follows the
// input, mono, dither statistics, parameters in units, loudness and true peak against known
// signals, latency compensation, the picture and the JSON summary. (The album has its own file,
// album_test.cpp, which ThreadSanitizer runs too.)
//
// Sections: helpers · formats · dither · units · loudness · latency · plot and JSON.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>

#include "tests/tools/test_support.h"
#include "toolkit/png_writer.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// ---- helpers --------------------------------------------------------------------------------

/// The number after `"key": ` at the first match of prefix + key; NaN when missing or null.
double jsonNumber(const std::string& json, const std::string& key) {
    std::smatch match;
    // The key goes into the pattern unescaped, so it must hold no regex characters. The value has
    // to start with a digit after an optional minus, which is why null doesn't match. The first
    // match in the text wins: where a key occurs in several objects, the caller cuts the text
    // first.
    if (!std::regex_search(json, match, std::regex("\"" + key + "\": (-?[0-9][0-9.eE+-]*)"))) {
        // EXPECT_NEAR fails on NaN, so a missing key can't pass for a good reading.
        return std::nan("");
    }
    return std::stod(match[1]);
}

/// A sine of frequency hz, peak amplitude and phase (radians), in the given channels only.
AudioData makeSine(int32_t rate, int32_t channels, int64_t frames, double hz, double amplitude,
                   double phase, std::vector<int32_t> inChannels) {
    AudioData data;
    data.sampleRate = rate;
    data.channels = channels;
    // Channels that aren't listed keep these zeros and stay silent.
    data.samples.assign(static_cast<size_t>(frames * channels), 0.0f);
    for (int64_t i = 0; i < frames; ++i) {
        // The angle comes from the frame index each time, not from a running sum, so no rounding
        // error builds up over a long signal.
        const double v =
            amplitude * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate + phase);
        for (int32_t c : inChannels) {
            data.samples[static_cast<size_t>(i * channels + c)] = static_cast<float>(v);
        }
    }
    return data;
}

// GoogleTest builds a new fixture for each test, so each has its own ScratchDir member and plain
// names such as in.wav can be used again from test to test.
class ProcessFeatures : public ::testing::Test {
  protected:
    ScratchDir dir_;
    std::string path(const std::string& name) const { return dir_.path(name); }
};

// ---- formats --------------------------------------------------------------------------------

TEST_F(ProcessFeatures, OutputFollowsTheInputsContainerSamplesAndChannels) {
    struct Case {
        const char* in;
        int inFormat;
        int32_t channels;
        std::vector<std::string> extra;
        const char* out;
        int outFormat;
    };
    // The output's extension picks the container. A name without one follows the input (e-out
    // stays AIFF) or --format (h-out becomes FLAC). The sample format follows the input unless
    // --bits is given, and --bits 32 means float. In case d, float going into FLAC becomes 24-bit,
    // as FLAC stores integers only.
    const Case cases[] = {
        {"a.wav",
         SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         2,
         {},
         "a-out.wav",
         SF_FORMAT_WAV | SF_FORMAT_PCM_16},
        {"b.aiff",
         SF_FORMAT_AIFF | SF_FORMAT_PCM_24,
         1,
         {},
         "b-out.aiff",
         SF_FORMAT_AIFF | SF_FORMAT_PCM_24},
        {"c.flac",
         SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
         2,
         {},
         "c-out.flac",
         SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
        {"d.wav",
         SF_FORMAT_WAV | SF_FORMAT_FLOAT,
         2,
         {},
         "d-out.flac",
         SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
        {"e.aiff",
         SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
         1,
         {},
         "e-out",
         SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
        {"f.wav",
         SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         2,
         {"--bits", "24"},
         "f-out.wav",
         SF_FORMAT_WAV | SF_FORMAT_PCM_24},
        {"g.wav",
         SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         1,
         {"--bits", "32"},
         "g-out.wav",
         SF_FORMAT_WAV | SF_FORMAT_FLOAT},
        {"h.wav",
         SF_FORMAT_WAV | SF_FORMAT_PCM_24,
         2,
         {"--format", "flac"},
         "h-out",
         SF_FORMAT_FLAC | SF_FORMAT_PCM_24},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(writeAudio(path(c.in), makeTone(44100, c.channels, 3000, 0.9f), c.inFormat));
        std::vector<std::string> args = {"process", "--plugin", fakePlugin("gain")};
        // The case's options go before the two file names, which are positional.
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        args.push_back(path(c.in));
        args.push_back(path(c.out));
        const RunResult r = runHost(args);
        ASSERT_EQ(r.exitCode, 0) << c.in << ": " << r.err;
        const AudioData out = readBack(path(c.out));
        EXPECT_EQ(out.format, c.outFormat) << c.in << " -> " << c.out;
        EXPECT_EQ(out.channels, c.channels) << c.in;
        // The length is kept in mono and in stereo, whatever the container.
        EXPECT_EQ(out.frames(), 3000) << c.in;
        EXPECT_TRUE(contains(r.out, c.channels == 1 ? ", mono, " : ", stereo, ")) << r.out;
    }

    ASSERT_TRUE(writeAudio(path("x.wav"), makeTone(44100, 2, 100, 0.5f)));
    // These are wrong command lines, which end with exit code 2: a format that contradicts the
    // output's extension, an unknown format and an unknown dither.
    const struct {
        std::vector<std::string> args;
        const char* part;
    } errors[] = {
        {{"--format", "flac", path("x.wav"), path("x-out.wav")}, "disagrees"},
        {{"--format", "mp3", path("x.wav"), path("x-out")}, "--format must be"},
        {{"--dither", "rect", path("x.wav"), path("x-out.wav")}, "--dither must be"},
    };
    for (const auto& e : errors) {
        std::vector<std::string> args = {"process", "--plugin", fakePlugin("gain")};
        args.insert(args.end(), e.args.begin(), e.args.end());
        const RunResult r = runHost(args);
        EXPECT_EQ(r.exitCode, 2) << e.part;
        EXPECT_TRUE(contains(r.err, e.part)) << r.err;
        // Both names are checked because the second case writes to x-out, without an extension. A
        // refused run must leave no output behind.
        EXPECT_FALSE(fs::exists(path("x-out.wav")) || fs::exists(path("x-out")));
    }
}

TEST_F(ProcessFeatures, FloatStaysBitExactAndMonoOutputIsTheStereoRunsLeftChannel) {
    REQUIRE_OUR_PLUGIN();
    // A mono file is the same file as two equal channels, whose left output it keeps (the
    // limiter steps its gain once a sample, so its right output differs by a hair).
    const AudioData mono = makeTone(44100, 1, 20000, 1.7f);
    // Copying keeps the rate and the other fields; only the channel count and the samples are
    // replaced, each value written twice in a row as an interleaved left and right.
    AudioData stereo = mono;
    stereo.channels = 2;
    stereo.samples.clear();
    for (float v : mono.samples) {
        stereo.samples.push_back(v);
        stereo.samples.push_back(v);
    }
    ASSERT_TRUE(writeAudio(path("mono.wav"), mono));
    ASSERT_TRUE(writeAudio(path("stereo.wav"), stereo));
    // Both files get the same settings, so a difference between the outputs can come only from how
    // the host handles mono.
    for (const char* name : {"mono", "stereo"}) {
        const RunResult r =
            runHost({"process", "--param", "Threshold=-6dB", path(std::string(name) + ".wav"),
                     path(std::string(name) + "-out.wav"), ourPlugin()});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "Dither          none (float output)")) << r.out;
        EXPECT_FALSE(contains(r.out, "Warning")) << r.out;
    }
    const AudioData monoOut = readBack(path("mono-out.wav"));
    const AudioData stereoOut = readBack(path("stereo-out.wav"));
    ASSERT_EQ(monoOut.channels, 1);
    // The loop below reads both outputs by the mono one's length, so the lengths have to match
    // first.
    ASSERT_EQ(monoOut.frames(), stereoOut.frames());
    EXPECT_EQ(monoOut.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    for (int64_t i = 0; i < monoOut.frames(); ++i) {
        // The comparison is exact, with no tolerance: the float output is neither dithered nor
        // rounded to integer steps, so mono must equal the stereo run's left channel to the last
        // bit.
        ASSERT_EQ(monoOut.sample(i, 0), stereoOut.sample(i, 0)) << "frame " << i;
    }
}

// ---- dither ---------------------------------------------------------------------------------

struct ErrorStats {
    double mean = 0.0;
    double variance = 0.0;  // in steps squared
    double largest = 0.0;   // in steps
    double periodic = 0.0;  // variance of the per-phase mean over the signal's period
};

/// The 16-bit output's rounding error against the exact float samples, in 16-bit steps. The
/// part that repeats with the input's period holds every tone at the signal's harmonics.
ErrorStats roundingError(const AudioData& exact, const AudioData& written, int32_t period) {
    // The caller gives two signals of the same length and channel count, with at least one full
    // period of frames: a phase that no frame reaches would divide by a count of zero below.
    ErrorStats s;
    const int64_t frames = exact.frames();
    std::vector<double> phaseSum(static_cast<size_t>(period), 0.0);
    std::vector<int64_t> phaseCount(static_cast<size_t>(period), 0);
    double sum = 0.0;
    double squares = 0.0;
    int64_t n = 0;
    for (int64_t i = 0; i < frames; ++i) {
        for (int32_t c = 0; c < exact.channels; ++c) {
            // A 16-bit step is 1/32768 of full scale, so the factor turns the difference into
            // steps: a sample that is off by 0.5 / 32768 counts as 0.5.
            const double e = (double(written.sample(i, c)) - double(exact.sample(i, c))) * 32768.0;
            sum += e;
            squares += e * e;
            s.largest = std::max(s.largest, std::fabs(e));
            // Frames one period apart share a bin: with a period of 100, frames 5, 105 and 205 go
            // to bin 5. Both channels add to the same bin, which is right only while they carry
            // the same phase, as the test's input does.
            phaseSum[static_cast<size_t>(i % period)] += e;
            phaseCount[static_cast<size_t>(i % period)] += 1;
            ++n;
        }
    }
    s.mean = sum / n;
    // The mean of the squares less the square of the mean, so a constant offset shows in mean and
    // not in variance.
    s.variance = squares / n - s.mean * s.mean;
    for (int32_t p = 0; p < period; ++p) {
        // Averaging over the periods cancels noise and keeps what repeats. For 88200 stereo frames
        // and a period of 100, a bin holds 882 * 2 = 1764 errors, so independent noise of variance
        // 0.25 leaves about 0.25 / 1764 = 0.00014.
        const double m = phaseSum[static_cast<size_t>(p)] / phaseCount[static_cast<size_t>(p)];
        // The overall mean isn't taken out, so a constant offset in the error counts as periodic
        // too.
        s.periodic += m * m / period;
    }
    return s;
}

TEST_F(ProcessFeatures, TpdfDitherMakesTheRoundingErrorFlatZeroMeanNoiseOfAQuarterStep) {
    // A quiet sine of 2.3 steps at 441 Hz (a period of exactly 100 frames) on a DC offset of a
    // fraction of a step: plain rounding turns it into a repeating error pattern (tones),
    // dither into noise. The gain fake at 1 passes samples through unchanged.
    constexpr int32_t kPeriod = 100;
    // Both channels get the same phase, as roundingError needs.
    AudioData input = makeSine(44100, 2, 88200, 441.0, 2.3 / 32768.0, 0.3, {0, 1});
    for (float& v : input.samples) {
        // 0.25 is exactly 8192 steps and changes nothing about the rounding; only the 0.37 of a
        // step shifts the sine against the 16-bit grid. Around 0.25 a float still resolves about a
        // thousandth of a step, fine enough for a signal of a few steps.
        v += static_cast<float>(0.37 / 32768.0 + 0.25);
    }
    ASSERT_TRUE(writeAudio(path("in.wav"), input));
    // The runs share everything but the output's name and the extra options, so differences
    // between their files come from the dither.
    const auto run = [&](const std::string& out, const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"process", "--bits", "16", "--param", "Gain=1"};
        args.insert(args.end(), extra.begin(), extra.end());
        args.insert(args.end(), {path("in.wav"), path(out), fakePlugin("gain")});
        return runHost(args);
    };
    const RunResult dithered = run("tpdf.wav", {});
    ASSERT_EQ(dithered.exitCode, 0) << dithered.err;
    EXPECT_TRUE(contains(dithered.out, "Dither          TPDF, 16-bit, fixed seed")) << dithered.out;
    const RunResult plain = run("none.wav", {"--dither", "none"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    EXPECT_TRUE(contains(plain.out, "Dither          none (--dither none)")) << plain.out;
    // This run names the dither that the first one got by default, so equal files show two things:
    // TPDF is the default, and its noise repeats from run to run.
    const RunResult again = run("tpdf-again.wav", {"--dither=tpdf"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(slurpFile(path("tpdf.wav")), slurpFile(path("tpdf-again.wav")))
        << "a fixed seed makes runs reproducible";

    const ErrorStats t = roundingError(input, readBack(path("tpdf.wav")), kPeriod);
    // With 176400 errors of variance 0.25 the mean strays by about 0.0012 from chance alone, so
    // 0.02 is a wide margin that still catches a bias such as truncation, which would give half a
    // step.
    EXPECT_NEAR(t.mean, 0.0, 0.02);
    // Triangular noise of +-1 step (1/6) plus the rounding it randomizes (1/12).
    EXPECT_NEAR(t.variance, 0.25, 0.02);
    // Up to one step of dither plus up to half a step of rounding; the 1e-9 allows for the
    // arithmetic of this check.
    EXPECT_LE(t.largest, 1.5 + 1e-9);
    // Chance leaves about 0.00014 here, so a value near 0.01 would mean that a pattern survived
    // the dither.
    EXPECT_LT(t.periodic, 0.01) << "no tones: the error does not repeat with the signal";

    const ErrorStats p = roundingError(input, readBack(path("none.wav")), kPeriod);
    EXPECT_LE(p.largest, 0.5 + 1e-9) << "without dither the samples are only rounded";
    // The input repeats every 100 frames and plain rounding depends on the sample alone, so the
    // error repeats as well and averaging over the periods doesn't cancel it.
    EXPECT_GT(p.periodic, 0.5 * p.variance) << "plain rounding of this signal is all tones";
}

// ---- units ----------------------------------------------------------------------------------

TEST_F(ProcessFeatures, ParametersInUnitsReachThePlugInAsItShowsThemAndRangesAreEnforced) {
    REQUIRE_OUR_PLUGIN();
    ASSERT_TRUE(writeAudio(path("in.wav"), makeTone(44100, 2, 500, 0.5f)));
    const RunResult r = runHost({"process", "--param", "Threshold=-6dB", "--param",
                                 "MaxOutput=-0.3dB", "--param", "ReleaseTime=300ms", "--param",
                                 "ARC=off", path("in.wav"), path("out.wav"), ourPlugin()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The values are read from the summary as the plug-in displays them, so a wrong conversion
    // from units to normalized values would show here.
    for (const char* shown :
         {"Threshold -6.0 dB", "MaxOutput -0.3 dB", "ReleaseTime 300.0 ms", "ARC Off"}) {
        EXPECT_TRUE(contains(r.out, shown)) << shown << "\n" << r.out;
    }
    // A bare number is in the parameter's unit; a normalized value says so; a switch takes
    // 0 to 1 too.
    const RunResult bare = runHost({"process", "--param", "Threshold=-6", "--param",
                                    "MaxOutput=norm:0.01", "--param", "ReleaseTime=300", "--param",
                                    "ARC=0", path("in.wav"), path("bare.wav"), ourPlugin()});
    ASSERT_EQ(bare.exitCode, 0) << bare.err;
    // The normalized scale runs downwards for the dB parameters: 0 is 0 dB and 1 is -30 dB. So
    // norm:0.01 is 0.01 * 30 = 0.3 dB below zero, the same as the -0.3dB of the first run.
    for (const char* shown :
         {"Threshold -6.0 dB", "MaxOutput -0.3 dB", "ReleaseTime 300.0 ms", "ARC Off"}) {
        EXPECT_TRUE(contains(bare.out, shown)) << shown << "\n" << bare.out;
    }
    // Equal displays could hide a small difference, as they show one decimal; equal bytes show
    // that both spellings gave the same audio.
    EXPECT_EQ(slurpFile(path("bare.wav")), slurpFile(path("out.wav")));
    // The table covers values beyond the range, a wrong unit, a unit on a switch, bare numbers
    // outside the range, a normalized value above 1 and a switch value above 1. Bare numbers such
    // as 2 or 0.5 could be meant as normalized values, so the message says which unit was assumed
    // and how to write the other.
    const struct {
        const char* assignment;
        const char* part;
    } errors[] = {
        {"Threshold=-31dB", "Threshold runs from -30 to 0 dB"},
        {"ReleaseTime=1001ms", "ReleaseTime runs from 10 to 1000 ms"},
        {"MaxOutput=-3ms", "not a value in dB (-30 to 0 dB)"},
        {"ARC=1dB", "neither on nor off"},
        {"Threshold=2", "a bare number is in dB; write norm:2 for a normalized value"},
        {"MaxOutput=0.3", "MaxOutput=0.3 is out of range: MaxOutput runs from -30 to 0 dB"},
        {"ReleaseTime=0.5", "a bare number is in ms; write norm:0.5"},
        {"Threshold=norm:1.5", "needs a normalized value from 0 to 1 after norm:"},
        {"ARC=2", "not a normalized value from 0 to 1 (or give it as off or on)"},
    };
    for (const auto& e : errors) {
        const RunResult bad = runHost(
            {"process", "--param", e.assignment, path("in.wav"), path("bad.wav"), ourPlugin()});
        EXPECT_EQ(bad.exitCode, 2) << e.assignment;
        EXPECT_TRUE(contains(bad.err, e.part)) << e.assignment << ": " << bad.err;
        // bad.wav is the output in each case, so one refusal that wrote it would fail this check
        // from then on.
        EXPECT_FALSE(fs::exists(path("bad.wav")));
    }
}

TEST_F(ProcessFeatures, SettingsThatDoNothingAreNotedAndTheJsonGivesSettingsInUnits) {
    REQUIRE_OUR_PLUGIN();
    ASSERT_TRUE(writeAudio(path("quiet.wav"), makeMusic(44100, 3.0, 6, -20.0),
                           SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    // ARC is on by default: ReleaseTime is not used. The input peaks at -20 dBFS, under the
    // knee of Threshold -6 dB (from -12 dBFS): nothing is limited.
    RunResult r = runHost({"process", "--json", "-", "--param", "ReleaseTime=300ms", "--param",
                           "Threshold=-6dB", path("quiet.wav"), path("out.wav"), ourPlugin()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The setting is still accepted and the run succeeds; the note only says that it changes
    // nothing.
    EXPECT_TRUE(contains(r.out, "\"notes\": [\"ReleaseTime 300 ms has no effect while ARC is on"))
        << r.out;
    EXPECT_TRUE(contains(r.out,
                         "nothing was limited: the input's peaks (-20.00 dBFS) stay under "
                         "the knee, which starts at -12.00 dBFS at Threshold -6.0 dB"))
        << r.out;
    // Threshold -6 dB is 6 / 30 = 0.2 on the normalized scale. It is held as a float, and the
    // nearest float to 0.2 prints as 0.20000000298023224 in double precision. The -6 in the value
    // field must come out even, without that rounding error.
    EXPECT_TRUE(contains(r.out,
                         "{\"name\": \"Threshold\", \"value\": -6, \"unit\": \"dB\", "
                         "\"normalized\": 0.20000000298023224, \"text\": \"-6.0 dB\"}"))
        << r.out;
    // ARC isn't on the command line of this run, so the JSON gives settings left at their defaults
    // too.
    EXPECT_TRUE(contains(r.out, "{\"name\": \"ARC\", \"value\": 1, \"unit\": \"switch\"")) << r.out;
    // Off, ReleaseTime counts; a Threshold the peaks reach limits: no notes, and the text
    // summary has none either.
    r = runHost({"process", "--param", "ReleaseTime=300ms", "--param", "ARC=off", "--param",
                 "Threshold=-15dB", path("quiet.wav"), path("out.wav"), ourPlugin()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(contains(r.out, "Note")) << r.out;
    // Another plug-in's settings are normalized values.
    r = runHost({"process", "--json", "-", "--param", "Gain=0.5", path("quiet.wav"),
                 path("out.wav"), fakePlugin("gain")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The host can't know the units of a foreign plug-in, so value and normalized hold the same
    // number.
    EXPECT_TRUE(contains(r.out, "\"value\": 0.5, \"unit\": \"normalized\", \"normalized\": 0.5"))
        << r.out;
    // The empty list is written out, so a reader of the JSON finds the key in runs without notes
    // as well.
    EXPECT_TRUE(contains(r.out, "\"notes\": []")) << r.out;
}

// ---- loudness -------------------------------------------------------------------------------

TEST_F(ProcessFeatures, LoudnessAndTruePeakMatchKnownSignals) {
    // ITU-R BS.1770: a 997 Hz sine at 0 dBFS in one channel of a stereo file reads -3.01 LUFS.
    ASSERT_TRUE(writeAudio(path("sine.wav"), makeSine(48000, 2, 48000 * 5, 997.0, 1.0, 0.0, {0})));
    // At Gain=1 the fake passes samples through, so the output has to read the same loudness as
    // the input.
    const RunResult sine = runHost({"process", "--json", "-", "--param", "Gain=1", path("sine.wav"),
                                    path("sine-out.wav"), fakePlugin("gain")});
    ASSERT_EQ(sine.exitCode, 0) << sine.err;
    // The input and output objects use the same key names and jsonNumber takes the first match, so
    // the text is cut at the object wanted. The input's object comes first, so cutting at its name
    // is enough.
    const std::string in = sine.out.substr(sine.out.find("\"inputLoudness\""));
    EXPECT_NEAR(jsonNumber(in, "integratedLufs"), -3.01, 0.01) << sine.out;
    // A steady tone has no loudness variation, so its range is zero.
    EXPECT_NEAR(jsonNumber(in, "rangeLu"), 0.0, 0.1);
    // 997 and 48000 have no common factor, so within one second the samples visit each of the
    // 48000 phases, the crest among them. The sample peak is therefore the true 0 dBFS, which a
    // tone such as 1000 Hz reaches only if its phase happens to suit.
    EXPECT_NEAR(jsonNumber(in, "samplePeakDbfs"), 0.0, 0.01);
    const std::string out = sine.out.substr(sine.out.find("\"outputLoudness\""));
    EXPECT_NEAR(jsonNumber(out, "integratedLufs"), -3.01, 0.01) << "the fake passes it through";

    // A sine at a quarter of the rate with 45 degrees of phase is sampled at 0.707 of its
    // peak: its true peak lies 3 dB above its sample peak.
    ASSERT_TRUE(writeAudio(path("quarter.wav"),
                           makeSine(44100, 2, 44100, 44100 / 4.0, 0.5, M_PI / 4, {0, 1})));
    const RunResult quarter = runHost({"process", "--param", "Gain=1", path("quarter.wav"),
                                       path("quarter-out.wav"), fakePlugin("gain")});
    ASSERT_EQ(quarter.exitCode, 0) << quarter.err;
    std::smatch m;
    // The line has two columns. At Gain=1 they describe the same audio, so the first one is
    // enough.
    ASSERT_TRUE(std::regex_search(quarter.out, m,
                                  std::regex("Sample peak +(-[0-9.]+) dBFS +(-[0-9.]+) dBFS")))
        << quarter.out;
    const double samplePeak = std::stod(m[1]);
    ASSERT_TRUE(std::regex_search(quarter.out, m,
                                  std::regex("True peak +(-[0-9.]+) dBTP +(-[0-9.]+) dBTP")))
        << quarter.out;
    const double truePeak = std::stod(m[1]);
    // 0.5 * 0.7071 = 0.3536, which is -9.03 dBFS.
    EXPECT_NEAR(samplePeak, -9.03, 0.01);
    // In theory the true peak is 0.5, or -6.02 dBTP, 3.01 dB above the samples. The bound of 2.5
    // leaves the meter's estimate between the samples some room.
    EXPECT_GT(truePeak, samplePeak + 2.5);
    EXPECT_FALSE(contains(quarter.out, "Over ceiling")) << "only our plug-in has a ceiling";
}

TEST_F(ProcessFeatures, NoMetersWritesTheSameAudioWithoutLoudnessAndRefusesTheTargets) {
    REQUIRE_OUR_PLUGIN();
    ASSERT_TRUE(writeAudio(path("in.flac"), makeMusic(44100, 4.0, 5, 0.0),
                           SF_FORMAT_FLAC | SF_FORMAT_PCM_24));
    // Each container is tried, because the claim is about the bytes of the file and not only about
    // its samples.
    for (const char* out : {"out.wav", "out.flac"}) {
        SCOPED_TRACE(out);
        const std::string plain = path(std::string("plain-") + out);
        const std::string bare = path(std::string("bare-") + out);
        const RunResult metered =
            runHost({"process", "--param", "Threshold=-9", path("in.flac"), plain});
        ASSERT_EQ(metered.exitCode, 0) << metered.err;
        // Apart from the output's name, --no-meters and --json are the only differences from the
        // metered run, and neither may touch the audio.
        const RunResult unmetered = runHost({"process", "--no-meters", "--json", path("j.json"),
                                             "--param", "Threshold=-9", path("in.flac"), bare});
        ASSERT_EQ(unmetered.exitCode, 0) << unmetered.err;
        EXPECT_EQ(slurpFile(plain), slurpFile(bare)) << "the same bytes";
        EXPECT_TRUE(contains(unmetered.out, "Loudness        not measured (--no-meters)"))
            << unmetered.out;
        EXPECT_TRUE(contains(metered.out, "Sample peak"));
        EXPECT_FALSE(contains(unmetered.out, "True peak"));
        const std::string json = slurpFile(path("j.json"));
        // The keys stay in place with null as their value, so what wasn't measured can't be
        // mistaken for a reading of zero.
        EXPECT_TRUE(contains(json, "\"inputLoudness\": null, \"outputLoudness\": null")) << json;
    }
    // Both targets are set from measured values, so they can't be combined with a run that
    // measures nothing. The refusal comes before t.wav is created.
    for (const char* target : {"--target-loudness", "--max-true-peak"}) {
        const RunResult refused =
            runHost({"process", "--no-meters", target, "-14", path("in.flac"), path("t.wav")});
        EXPECT_EQ(refused.exitCode, 2) << target;
        EXPECT_TRUE(contains(refused.err, "--no-meters leaves out")) << refused.err;
        EXPECT_FALSE(fs::exists(path("t.wav")));
    }
}

TEST_F(ProcessFeatures, SaysByHowMuchTheOutputsTruePeakExceedsTheCeiling) {
    REQUIRE_OUR_PLUGIN();
    // Limited to -1 dBFS at the samples, the quarter-rate sine still peaks 3 dB higher
    // between them.
    ASSERT_TRUE(writeAudio(path("hot.wav"),
                           makeSine(44100, 2, 44100 * 2, 44100 / 4.0, 1.0, M_PI / 4, {0, 1})));
    // The limiter works on sample values, so it can hold the samples at the ceiling while the wave
    // between them goes higher.
    const RunResult r =
        runHost({"process", "--param", "Threshold=-6dB", "--param", "MaxOutput=-1dB", "--json",
                 path("hot.json"), path("hot.wav"), path("hot-out.wav"), ourPlugin()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        r.out, m,
        std::regex("Over ceiling +the output's true peak exceeds the ceiling \\(-1\\.00 dBFS\\) "
                   "by ([0-9.]+) dB")))
        << r.out;
    // The crest is 1 / 0.7071 times the sample value, or 3.01 dB, and samples held at -1 dBFS put
    // it about 3 dB above the ceiling. Half a dB is left for the limiter's gain and the meter's
    // estimate.
    EXPECT_NEAR(std::stod(m[1]), 3.0, 0.5);
    const std::string json = slurpFile(path("hot.json"));
    // A text with two decimals may be off by 0.005 from the JSON's fuller value, so 0.006 just
    // lets that rounding through.
    EXPECT_NEAR(jsonNumber(json, "truePeakOverCeilingDb"), std::stod(m[1]), 0.006) << json;
    EXPECT_NEAR(jsonNumber(json, "ceilingDbfs"), -1.0, 1e-6);

    ASSERT_TRUE(writeAudio(path("quiet.wav"), makeSine(44100, 2, 44100, 997.0, 0.1, 0, {0, 1})));
    const RunResult quiet = runHost({"process", "--param", "MaxOutput=-1dB", path("quiet.wav"),
                                     path("quiet-out.wav"), ourPlugin()});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    // At an amplitude of 0.1 the tone stays far below the ceiling even between its samples, so the
    // line must be missing altogether, not given with a zero.
    EXPECT_FALSE(contains(quiet.out, "Over ceiling")) << quiet.out;
}

TEST_F(ProcessFeatures, SaysWhenTheOutputsSamplePeaksExceedTheCeilingAndByHowMuch) {
    REQUIRE_OUR_PLUGIN();
    // Hot noise at the settings where the limiter's own steps can land a hair above the
    // ceiling, and again into 16 bits, whose dither may add a step.
    ASSERT_TRUE(writeAudio(path("noise.wav"), makeNoise(44100, 3.0f)));
    ASSERT_TRUE(writeAudio(path("quiet.wav"), makeNoise(44100, 0.3f)));
    const std::vector<std::string> settings = {"--param",          "Threshold=0dB", "--param",
                                               "ReleaseTime=10ms", "--param",       "ARC=off"};
    struct Case {
        const char* input;
        std::vector<std::string> options;
        double ceiling;
    };
    // The first two cases may pass the ceiling by a tiny amount; the quiet one is there to show
    // that the summary stays silent when the output keeps under it.
    const Case cases[] = {
        {"noise.wav", {"--param", "MaxOutput=0dB"}, 0.0},
        {"noise.wav", {"--param", "MaxOutput=-6dB", "--bits", "16"}, -6.0},
        {"quiet.wav", {"--param", "MaxOutput=0dB"}, 0.0},
    };
    // Counts the runs that went over. Without it the test would still pass if no run exceeded its
    // ceiling and the message were never put to use.
    int over = 0;
    for (const Case& c : cases) {
        std::vector<std::string> args = {"process", "--json", path("run.json")};
        args.insert(args.end(), settings.begin(), settings.end());
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.insert(args.end(), {path(c.input), path("out.wav"), ourPlugin()});
        const RunResult r = runHost(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // What the file holds decides: the summary must tell the same.
        const AudioData output = readBack(path("out.wav"));
        // The louder channel decides, as the ceiling holds for both.
        const double peakDb = 20.0 * std::log10(double(std::max(output.peak(0), output.peak(1))));
        // Positive above the ceiling, negative below: a peak of -7 dBFS under a ceiling of -6
        // gives -1, which the JSON reports as 0.
        const double excess = peakDb - c.ceiling;
        const std::string json = slurpFile(path("run.json"));
        std::smatch m;
        // The ceiling is matched with its sign, +0.00 or -6.00. An excess too small for four
        // decimals is put in words, so it is never printed as a plain zero.
        const bool said = std::regex_search(
            r.out, m,
            std::regex("Over ceiling +the output's sample peak exceeds the ceiling \\(" +
                       std::string(c.ceiling == 0.0 ? "\\+0\\.00" : "-6\\.00") +
                       " dBFS\\) by (less than 0\\.0001|[0-9.]+) dB\n"));
        // This works both ways: an excess must be reported, however small, and a run without one
        // must not be accused of it.
        EXPECT_EQ(said, excess > 0.0) << c.input << " " << excess << " dB:\n" << r.out;
        // Read back through libsndfile, 16-bit samples may differ from the written ones by a
        // float step.
        EXPECT_NEAR(jsonNumber(json, "samplePeakOverCeilingDb"), std::max(excess, 0.0), 1e-6);
        // The warning in the JSON follows the same condition as the line in the summary.
        EXPECT_EQ(contains(json, "\"warnings\": [\"the output's sample peak exceeds"), excess > 0.0)
            << json;
        // The wording for a tiny excess has no number to compare. A single 16-bit step above a
        // ceiling of -6 dBFS is about 0.0005 dB, large enough to be printed as a number.
        if (said && m[1] != "less than 0.0001") {
            // Half of the last printed decimal, the most that rounding to four places can take
            // away.
            EXPECT_NEAR(std::stod(m[1]), excess, 0.00005) << r.out;
        }
        over += excess > 0.0 ? 1 : 0;
    }
    EXPECT_GE(over, 1) << "the 16-bit run's dither at least lands above the ceiling";
}

// ---- latency --------------------------------------------------------------------------------

TEST_F(ProcessFeatures, APlugInsInitialDelayIsCompensatedWhateverTheBlockSize) {
    const AudioData input = makeTone(44100, 2, 3000, 0.8f);
    ASSERT_TRUE(writeAudio(path("in.wav"), input));
    // Each size meets the delay of 700 frames differently: at 7 it lasts exactly 100 blocks, at
    // 512 it ends inside the second block, and 4096 holds the whole file and the delay (3000 +
    // 700) in one block.
    for (const char* block : {"7", "512", "4096"}) {
        const RunResult r = runHost({"process", "--block", block, "--param", "Gain=1",
                                     path("in.wav"), path("out.wav"), fakePlugin("delay")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(contains(r.out, "Latency         700 frames, compensated")) << r.out;
        const AudioData output = readBack(path("out.wav"));
        // The plug-in's output comes 700 frames late, so the host has to drop the first 700 and
        // run on for as many after the input ends. Without the second step the file would be short
        // or lack its end.
        ASSERT_EQ(output.frames(), input.frames()) << "block " << block;
        // The samples are compared exactly: a shift by a single frame would fail.
        EXPECT_EQ(output.samples, input.samples) << "block " << block << ": lined up";
    }
    const RunResult none = runHost(
        {"process", "--param", "Gain=1", path("in.wav"), path("plain.wav"), fakePlugin("gain")});
    // A plug-in that reports no delay gets no line, rather than one with zero frames.
    EXPECT_FALSE(contains(none.out, "Latency")) << none.out;
}

// ---- plot and JSON --------------------------------------------------------------------------

TEST_F(ProcessFeatures, ThePlotShowsGainReductionWhereTheLimiterWorked) {
    REQUIRE_OUR_PLUGIN();
    // Quiet for the first half, hot for the second: reduction only in the right half.
    AudioData input = makeSine(44100, 2, 88200, 997.0, 0.05, 0.0, {0, 1});
    // Half of the interleaved samples is 88200, the start of frame 44100, so both channels change
    // level at the same frame.
    for (size_t i = input.samples.size() / 2; i < input.samples.size(); ++i) {
        // 0.05 * 30 = 1.5, about 3.5 dB over full scale, which only a float file can carry. The
        // first half is at -26 dBFS, far below where limiting starts at Threshold -6 dB.
        input.samples[i] *= 30.0f;
    }
    ASSERT_TRUE(writeAudio(path("in.wav"), input));
    const RunResult r = runHost({"process", "--param", "Threshold=-6dB", "--plot", path("run.png"),
                                 path("in.wav"), path("out.wav"), ourPlugin()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(contains(r.out, "Plot            " + path("run.png"))) << r.out;
    // Nothing temporary may be left beside the audio and the picture once the run is done.
    EXPECT_TRUE(temporaryFiles(path("")).empty());
    std::vector<uint32_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(readPng(path("run.png"), pixels, width, height));
    // The size is checked first because the loops below use fixed rows and columns and would read
    // outside a smaller picture.
    EXPECT_EQ(width, 1000);
    EXPECT_EQ(height, 560);
    // The reduction's red, counted in each half of the reduction panel (rows 390 to 510).
    int64_t red[2] = {0, 0};
    for (int32_t y = 390; y < 510; ++y) {
        for (int32_t x = 70; x < 975; ++x) {
            // Only the exact colour counts; pixels blended with the background at an edge are left
            // out.
            if (pixels[static_cast<size_t>(y * width + x)] == 0xFFD23C32u) {
                // The scanned columns 70 to 974 have their middle at 522. The split at 520 lies
                // just left of it, so reduction that begins with the hot half counts to the right.
                ++red[x < 520 ? 0 : 1];
            }
        }
    }
    EXPECT_EQ(red[0], 0) << "no reduction while the input is quiet";
    EXPECT_GT(red[1], 10000) << "deep reduction once it is hot";
}

TEST_F(ProcessFeatures, AnAlbumDrawsAPictureAFileWithItsSettingsAndItsTruePeakOvers) {
    REQUIRE_OUR_PLUGIN();
    // A quiet track, whose true peak stays under the ceiling, and a hot one limited hard at
    // MaxOutput 0 dB, whose rebuilt waveform passes it.
    ASSERT_TRUE(writeAudio(path("quiet.wav"), makeMusic(44100, 3.0, 8, -12.0),
                           SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    AudioData hot = makeMusic(44100, 3.0, 9, 0.0);
    for (float& v : hot.samples) {
        v *= 4.0f;  // 12 dB over full scale, kept by a float file
    }
    ASSERT_TRUE(writeAudio(path("hot.wav"), hot));
    const RunResult r =
        runHost({"process", "--param", "Threshold=-12dB", "--plot", path("pictures"), "--out-dir",
                 path("album"), "--plugin", ourPlugin(), path("quiet.wav"), path("hot.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err << r.out;
    // ASSERT_TRUE returns from the lambda only, which is why the counts come back through
    // references and not as a result. If the picture can't be read, the test is marked as failed
    // and the counts keep their earlier values.
    auto purple = [&](const std::string& name, int64_t& marks, int64_t& ink) {
        std::vector<uint32_t> pixels;
        int32_t width = 0;
        int32_t height = 0;
        ASSERT_TRUE(readPng(path("pictures/" + name), pixels, width, height)) << name;
        marks = 0;
        ink = 0;
        // Like the other bounds in this lambda, these are tied to the picture's layout: if the
        // plot moves its panels or its title, they have to move with it.
        for (int32_t y = 34; y < 42; ++y) {  // the marks at the top of the level panel
            for (int32_t x = 64; x < 980; ++x) {
                marks += pixels[static_cast<size_t>(y * width + x)] == 0xFFC8008Cu ? 1 : 0;
            }
        }
        for (int32_t y = 4; y < 20; ++y) {  // the settings' line, right of the title
            for (int32_t x = 600; x < 980; ++x) {
                // Text is drawn with blended edges, so anything that isn't plain white counts as
                // ink. The line is looked for only from column 600, so that a short title on the
                // left isn't counted.
                ink += pixels[static_cast<size_t>(y * width + x)] != 0xFFFFFFFFu ? 1 : 0;
            }
        }
    };
    int64_t marks = 0;
    int64_t ink = 0;
    purple("quiet.png", marks, ink);
    // Checks the quiet picture for false marks; the hot one below shows that the same search does
    // find them.
    EXPECT_EQ(marks, 0);
    EXPECT_GT(ink, 100) << "the settings are written";
    purple("hot.png", marks, ink);
    EXPECT_GT(marks, 50) << "the overs are marked";
    EXPECT_TRUE(temporaryFiles(path("pictures")).empty());
    // Two outputs that would draw the same picture are refused before anything is written.
    ASSERT_TRUE(writeAudio(path("hot.flac"), makeMusic(44100, 1.0, 9, -1.0),
                           SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    const RunResult clash =
        runHost({"process", "--plot", path("pics2"), "--out-dir", path("album2"), "--plugin",
                 ourPlugin(), path("hot.wav"), path("hot.flac")});
    // A picture takes the input's name with .png in place of its extension, so hot.wav and
    // hot.flac would both draw hot.png, even though their names as audio files differ.
    EXPECT_EQ(clash.exitCode, 2) << clash.err;
    // The audio must be missing too: finding the clash only while drawing would leave an album
    // half written.
    EXPECT_FALSE(fs::exists(path("album2/hot.wav")));
}

TEST_F(ProcessFeatures, AMonoSummaryHasOneColumnAndSaysHowItsLoudnessCounts) {
    REQUIRE_OUR_PLUGIN();
    // An amplitude of 0.5 is -6.02 dBFS, the value expected for both the peak and the loudness.
    AudioData mono = makeSine(48000, 1, 48000 * 2, 997.0, 0.5, 0.0, {0});
    ASSERT_TRUE(writeAudio(path("mono.wav"), mono, SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    const RunResult r = runHost({"process", path("mono.wav"), path("mono-out.wav"), ourPlugin()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The stereo headings must be gone, not merely joined by a mono one.
    EXPECT_FALSE(contains(r.out, "left")) << r.out;
    // The line break right after dBFS is what proves the single column: a second value on the line
    // would keep the pattern from matching.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("\n {16}mono\nInput peak +-6\\.02 dBFS\n")))
        << r.out;
    EXPECT_TRUE(contains(r.out, "mono is measured as dual mono")) << r.out;
    // A 997 Hz sine at 0 dBFS in one channel of a pair reads -3.01 LUFS; as dual mono the one
    // channel counts twice, 3.01 dB more: at -6.02 dBFS it reads -6.02 LUFS.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("Loudness +([-+0-9.]+) LUFS")));
    EXPECT_NEAR(std::stod(m[1]), -6.02, 0.05);
}

}  // namespace
}  // namespace qm::test
