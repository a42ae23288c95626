// The pieces of quarnel-host process in-process: values in units, the output format that
// follows the input, integer quantization, the batch's output names, and the plot's envelopes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "core/parameters.h"
#include "tools/host/cli/options.h"
#include "tools/host/files/output_format.h"
#include "tools/host/measure/run_plot.h"
#include "tools/host/process/batch_runner.h"
#include "tools/host/process/dither.h"
#include "tools/host/process/targets.h"
#include "tools/host/vst/parameter_units.h"

namespace qm::cli {
namespace {

// The ID alone does not make parameterUnits recognize the plug-in: the name passed beside it must
// match too, as the test with "Another Limiter" checks.
constexpr int32_t kOurId = vst::fourCharCode('Q', 'z', '4', 'k');

// The table covers the public parameters in index order, so the tests look up a unit directly as
// units[param::kThreshold] and so on, with no bounds check of their own.
std::vector<ParameterUnit> ourUnits() {
    return parameterUnits(kOurId, "Quarnel Maximizer", param::kNumPublic);
}

// Checks both directions of the mapping: text in units to the normalized value, then shownValue
// back to the number that was typed, so that the two cannot drift apart unnoticed.
TEST(ParameterUnits, ValuesInUnitsMapAsThePlugInShowsThem) {
    const std::vector<ParameterUnit> units = ourUnits();
    struct Case {
        int32_t index;
        const char* text;
        float normalized;
    };
    // Threshold runs from 0 dB at normalized 0 down to -30 dB at 1, so -6 dB gives -6 / -30 = 0.2.
    // Release runs linearly from 10 to 1000 ms, so 300 ms gives (300 - 10) / 990. A space before
    // the unit is optional and its case does not matter.
    const Case cases[] = {
        {param::kThreshold, "-6dB", 0.2f},
        {param::kThreshold, "-6 dB", 0.2f},
        {param::kThreshold, "0dB", 0.0f},
        {param::kThreshold, "-30db", 1.0f},
        {param::kMaxOutput, "-0.3dB", 0.01f},
        {param::kReleaseTime, "300ms", 290.0f / 990},
        {param::kReleaseTime, "10ms", 0.0f},
        {param::kReleaseTime, "1000 MS", 1.0f},
        {param::kArc, "on", 1.0f},
        {param::kArc, "OFF", 0.0f},
    };
    for (const Case& c : cases) {
        // Starts outside the normalized range of 0 to 1, so a parse that reports success without
        // storing a value fails the comparison below.
        float value = -1.0f;
        std::string error;
        ASSERT_TRUE(parseUnitValue(c.text, units[c.index], "p", value, error)) << c.text << error;
        EXPECT_FLOAT_EQ(value, c.normalized) << c.text;
        // The float comparison above takes -0 and 0 as equal, so the sign needs its own check.
        // Dividing 0 dB by a negative range such as -30 is one way a -0 could arise.
        EXPECT_FALSE(std::signbit(value)) << c.text << ": no -0 reaches the plug-in";
        // Back through the plug-in's own mapping to what was asked for.
        if (!units[c.index].isSwitch) {
            // strtod stops at the first character that is not part of the number, so "-6 dB"
            // yields -6. Switches are left out because "on" and "off" hold no number to compare
            // with.
            const double asked = std::strtod(c.text, nullptr);
            EXPECT_NEAR(shownValue(units[c.index], value), asked, 1e-4) << c.text;
        }
    }
}

TEST(ParameterUnits, ErrorsNameTheRangeOrTheUnit) {
    const std::vector<ParameterUnit> units = ourUnits();
    struct Case {
        int32_t index;
        const char* text;
        const char* part;
    };
    // Three kinds of refusal: a value outside the range, a missing or wrong unit, and a word that
    // is no switch state. "nandB" matters because strtod accepts "nan", and a NaN passes a plain
    // range check, since its comparisons with both ends are false.
    const Case cases[] = {
        {param::kThreshold, "-40dB", "runs from -30 to 0 dB"},
        {param::kThreshold, "3dB", "runs from -30 to 0 dB"},
        {param::kReleaseTime, "5ms", "runs from 10 to 1000 ms"},
        {param::kReleaseTime, "-6dB", "not a value in ms (10 to 1000 ms)"},
        {param::kThreshold, "dB", "not a value in dB"},
        {param::kThreshold, "-6", "not a value in dB"},
        {param::kThreshold, "nandB", "not a value in dB"},
        {param::kArc, "maybe", "neither on nor off"},
    };
    for (const Case& c : cases) {
        float value = -1.0f;
        std::string error;
        EXPECT_FALSE(parseUnitValue(c.text, units[c.index], "p", value, error)) << c.text;
        EXPECT_NE(error.find(c.part), std::string::npos) << c.text << ": " << error;
        // A failed parse must leave the caller's value untouched.
        EXPECT_EQ(value, -1.0f) << c.text;
    }
}

TEST(ParameterUnits, OnlyOurPlugInHasUnitsAndAssignmentsMixThemWithNormalizedValues) {
    for (const ParameterUnit& unit : parameterUnits(kOurId, "Another Limiter", 4)) {
        EXPECT_FALSE(unit.known) << "the ID alone does not tell our plug-in";
    }
    const std::vector<std::string> names = {"Threshold", "MaxOutput", "ReleaseTime", "ARC"};
    std::vector<ParameterSetting> settings;
    std::string error;
    // Covers the three ways to assign: a value in units, a normalized value marked "norm:", and a
    // switch word. The parameter may be given by index or by name in any case; the settings come
    // back in the order of the assignments.
    ASSERT_TRUE(resolveParameterSettings({"threshold=-6dB", "1=norm:0.5", "ARC=off"}, names,
                                         ourUnits(), settings, error))
        << error;
    ASSERT_EQ(settings.size(), 3u);
    EXPECT_FLOAT_EQ(settings[0].value, 0.2f);
    EXPECT_FLOAT_EQ(settings[1].value, 0.5f);
    EXPECT_FLOAT_EQ(settings[2].value, 0.0f);

    // A bare number is not taken as a normalized value. It is refused with the range in units, so
    // that 1.5 cannot be mistaken for either scale.
    EXPECT_FALSE(resolveParameterSettings({"Threshold=1.5"}, names, ourUnits(), settings, error));
    EXPECT_NE(error.find("-30 to 0 dB"), std::string::npos) << error;
    // A default-constructed ParameterUnit stands for a parameter with no known units, so "3dB" has
    // nothing to be converted by and must fail instead of being guessed.
    EXPECT_FALSE(
        resolveParameterSettings({"Gain=3dB"}, {"Gain"}, {ParameterUnit()}, settings, error));
    EXPECT_NE(error.find("knows no units"), std::string::npos) << error;
}

// Builds an input format whose container is known. The "ogg" input below skips this helper and
// keeps the defaults, so it offers no container to follow.
SampleFormat sampleFormat(Container container, int32_t bits, bool isFloat) {
    SampleFormat f;
    f.knownContainer = true;
    f.container = container;
    f.bits = bits;
    f.isFloat = isFloat;
    return f;
}

TEST(OutputFormatChoice, FollowsTheInputUnlessToldOtherwise) {
    const SampleFormat wav16 = sampleFormat(Container::kWav, 16, false);
    const SampleFormat aiff24 = sampleFormat(Container::kAiff, 24, false);
    const SampleFormat wavFloat = sampleFormat(Container::kWav, 32, true);
    const SampleFormat wav32 = sampleFormat(Container::kWav, 32, false);
    const SampleFormat wav8 = sampleFormat(Container::kWav, 8, false);
    SampleFormat ogg;  // a container the host does not write, compressed samples
    struct Case {
        const char* out;
        SampleFormat input;
        const char* format;
        int32_t bits;
        Container container;
        Encoding encoding;
        bool noted;
    };
    // The container comes from the output's extension or the requested format, else from the
    // input: "o" with AIFF input stays AIFF. Zero bits means follow the input, and 32 selects
    // float. A note is due when the input's own depth cannot be kept, as with float into FLAC,
    // which becomes 24-bit, or 8-bit, which becomes 16-bit; a depth the user asked for gives none.
    const Case cases[] = {
        {"o.wav", wav16, "", 0, Container::kWav, Encoding::kPcm16, false},
        {"o", aiff24, "", 0, Container::kAiff, Encoding::kPcm24, false},
        {"o.flac", aiff24, "", 0, Container::kFlac, Encoding::kPcm24, false},
        {"o.AIF", wavFloat, "", 0, Container::kAiff, Encoding::kFloat32, false},
        {"o.flac", wavFloat, "", 0, Container::kFlac, Encoding::kPcm24, true},
        {"o.wav", wav32, "", 0, Container::kWav, Encoding::kFloat32, true},
        {"o.wav", wav8, "", 0, Container::kWav, Encoding::kPcm16, true},
        {"o.wav", ogg, "", 0, Container::kWav, Encoding::kFloat32, false},
        {"o.wav", wav16, "", 24, Container::kWav, Encoding::kPcm24, false},
        {"o.wav", wav16, "", 32, Container::kWav, Encoding::kFloat32, false},
        {"o", wav16, "flac", 0, Container::kFlac, Encoding::kPcm16, false},
        {"o.mp3", wav16, "aiff", 0, Container::kAiff, Encoding::kPcm16, false},
    };
    for (const Case& c : cases) {
        FormatRequest request;
        request.format = c.format;
        request.bits = c.bits;
        OutputFormat format;
        std::string note;
        std::string error;
        ASSERT_TRUE(chooseFollowingFormat(c.out, c.input, request, format, note, error))
            << c.out << ": " << error;
        EXPECT_EQ(format.container, c.container) << c.out;
        EXPECT_EQ(format.encoding, c.encoding) << c.out;
        EXPECT_EQ(!note.empty(), c.noted) << c.out << ": " << note;
    }

    // A recognized extension that contradicts the requested format is an error, while the
    // unrecognized "o.mp3" passed above once "aiff" was requested. With neither a usable name, a
    // request nor an input container, there is nothing left to choose by.
    const struct {
        const char* out;
        SampleFormat input;
        const char* format;
        int32_t bits;
        const char* part;
    } errors[] = {
        {"o.wav", wav16, "flac", 0, "disagrees"},
        {"o.mp3", wav16, "", 0, "cannot tell"},
        {"o", ogg, "", 0, "cannot tell"},
        {"o.flac", wav16, "", 32, "FLAC holds no 32-bit float"},
    };
    for (const auto& c : errors) {
        FormatRequest request;
        request.format = c.format;
        request.bits = c.bits;
        OutputFormat format;
        std::string note;
        std::string error;
        EXPECT_FALSE(chooseFollowingFormat(c.out, c.input, request, format, note, error)) << c.out;
        EXPECT_NE(error.find(c.part), std::string::npos) << c.out << ": " << error;
    }
}

// The signed range is lopsided: at 16 bits it runs from -32768 to 32767 steps, so -1.0 is kept
// exactly while 1.0 clips to one step below full scale.
TEST(Quantizer, RoundsToTheNearestStepAndClipsToTheFormatsRange) {
    constexpr float kStep16 = 1.0f / 32768;
    constexpr float kStep24 = 1.0f / 8388608;
    const float nan = std::nanf("");
    struct Case {
        int32_t bits;
        float in;
        float out;
    };
    const Case cases[] = {
        {16, 0.0f, 0.0f},
        {16, 0.49f * kStep16, 0.0f},
        {16, 0.51f * kStep16, kStep16},
        {16, -0.51f * kStep16, -kStep16},
        {16, 100 * kStep16, 100 * kStep16},
        {16, 1.0f, 1.0f - kStep16},
        {16, 7.5f, 1.0f - kStep16},
        {16, -1.0f, -1.0f},
        {16, -7.5f, -1.0f},
        {24, 0.51f * kStep24, kStep24},
        {24, 1.0f, 1.0f - kStep24},
        {24, -3.0f, -1.0f},
    };
    for (const Case& c : cases) {
        Quantizer plain(c.bits, DitherMode::kNone);
        float v = c.in;
        plain.apply(&v, 1);
        // Exact equality is right here: the steps are powers of two, so each expected result is
        // representable as a float without rounding.
        EXPECT_EQ(v, c.out) << c.bits << "-bit, " << c.in;
    }
    // NaN and infinity must pass through unchanged even with dither on. 0.25 is exactly 8192 steps
    // at 16 bits, so any change to it comes from the dither and not from rounding the input.
    float values[3] = {nan, INFINITY, 0.25f};
    Quantizer dithered(16, DitherMode::kTpdf);
    dithered.apply(values, 3);
    EXPECT_TRUE(std::isnan(values[0]));
    EXPECT_EQ(values[1], INFINITY) << "left for the writer to clip";
    EXPECT_LE(std::fabs(values[2] - 0.25f), kStep16) << "dither moves a sample one step at most";
    // Full scale dithered still lands inside the range.
    for (int i = 0; i < 1000; ++i) {
        // Refilled each round because apply works in place. The same quantizer is kept so that the
        // dither differs from round to round. A negative offset on -1.0 or a positive one on 1.0
        // leaves the range, so clipping has to come after the dither is added.
        float edges[2] = {1.0f, -1.0f};
        dithered.apply(edges, 2);
        ASSERT_LE(edges[0], 1.0f - kStep16);
        ASSERT_GE(edges[1], -1.0f);
    }
}

TEST(Quantizer, FastApplyGivesTheStraightforwardBitsOnRandomAndEdgeSamples) {
    // Ties between steps, zeros of both signs and what rounds to them, the clip's edges, huge,
    // tiny and non-finite values, and noise at every scale; in uneven blocks, so that the
    // generator runs on across calls.
    std::vector<float> input;
    for (int32_t bits : {16, 24}) {
        // One quantizer step as a float: 2^-15 for 16 bits, 2^-23 for 24. The factors below are
        // therefore counted in steps, and 0.5 is a tie between 0 and 1.
        const float step = std::ldexp(1.0f, 1 - bits);
        for (float k : {0.5f, 1.5f, 2.5f, -0.5f, -1.5f, 0.25f, -0.25f, 1e-30f, -1e-30f, 0.0f, -0.0f,
                        32767.5f, -32768.5f, 8388607.5f, -8388608.5f}) {
            input.push_back(k * step);
        }
    }
    for (float v :
         {1.0f, -1.0f, 3e38f, -3e38f, 1e-45f, -1e-45f, INFINITY, -INFINITY, std::nanf("")}) {
        input.push_back(v);
    }
    // A fixed seed and wrapping unsigned arithmetic give the same noise on each run, so a mismatch
    // can be reproduced.
    uint64_t random = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 200000; ++i) {
        random = random * 6364136223846793005ull + 1442695040888963407ull;
        // The shift leaves 53 bits, which a double holds exactly. Scaling gives [0, 1), then [-1,
        // 1).
        const double unit = static_cast<double>(random >> 11) * 0x1p-53 * 2.0 - 1.0;
        // The exponent cycles from 0 to -39, so the noise ranges from full scale to far below the
        // 24-bit step of 2^-23.
        input.push_back(static_cast<float>(std::ldexp(unit, -static_cast<int>(i % 40))));
    }
    for (int32_t bits : {16, 24}) {
        for (DitherMode mode : {DitherMode::kTpdf, DitherMode::kNone}) {
            // With dither the two results can only match if both objects start from the same
            // generator state and draw equally for each sample, non-finite ones included. Sharing
            // one quantizer would break that.
            Quantizer fast(bits, mode);
            Quantizer straight(bits, mode);
            std::vector<float> a = input;
            std::vector<float> b = input;
            // Block sizes run 1, 4, 13, 40, 121 and so on, staying between 1 and 4099, so the loop
            // always advances. The position must move by the old n before n is updated, or samples
            // would be skipped.
            for (size_t at = 0, n = 1; at < a.size(); at += n, n = n * 3 % 4099 + 1) {
                const size_t count = std::min(n, a.size() - at);
                fast.apply(a.data() + at, static_cast<int64_t>(count));
                straight.applyStraightforward(b.data() + at, static_cast<int64_t>(count));
            }
            // Compares bits, because == would take -0 and 0 as equal and would call two identical
            // NaNs different.
            ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0)
                << bits << "-bit, " << (mode == DitherMode::kTpdf ? "tpdf" : "none");
        }
    }
}

TEST(AlbumBatch, OutputsKeepTheirNamesInTheFolderAndNeverCollide) {
    std::vector<BatchFile> files;
    std::string error;
    ASSERT_TRUE(planBatch({"a/one.wav", "b/two.flac"}, "out", "", files, error)) << error;
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].output, "out/one.wav");
    EXPECT_EQ(files[1].output, "out/two.flac");
    // The same vector is passed again: entry 1 being the new name shows that a plan replaces the
    // former contents instead of appending to them.
    ASSERT_TRUE(planBatch({"a/one.wav", "b/two.flac"}, "out", "aiff", files, error)) << error;
    EXPECT_EQ(files[1].output, "out/two.aiff");

    // Dropping the source folders makes both inputs land on out/one.wav; the error has to name
    // that path.
    EXPECT_FALSE(planBatch({"a/one.wav", "b/one.wav"}, "out", "", files, error));
    EXPECT_NE(error.find("out/one.wav"), std::string::npos) << error;
    // These names differ as inputs and collide only once the format replaces the extension, so the
    // check must run on the final output names.
    EXPECT_FALSE(planBatch({"a/one.wav", "b/one.flac"}, "out", "wav", files, error));

    // The arguments are the requested thread count and the number of files. A request of 0 leaves
    // the choice to the function, which must still return at least one.
    EXPECT_EQ(batchThreads(3, 10), 3);
    EXPECT_EQ(batchThreads(8, 2), 2) << "never more threads than files";
    EXPECT_GE(batchThreads(0, 100), 1);
    EXPECT_LE(batchThreads(1000, 100), 32) << "the cleanup table must hold every partial output";
    EXPECT_EQ(clockText(65.4), "1:05");
    // 3725 s is 3600 + 2 * 60 + 5. Hours appear only when needed, and the fields after the first
    // are padded to two digits.
    EXPECT_EQ(clockText(3725), "1:02:05");
}

TEST(RunPlot, EnvelopesKeepEachChunksPeakAndLowestGainAcrossUnevenBlocks) {
    PlotCollector plot;
    constexpr int64_t kChunk = PlotCollector::kChunkFrames;
    // Three chunks of stereo input, the loudest sample of chunk 1 in the right channel,
    // delivered in blocks that straddle the chunk borders.
    std::vector<float> input(static_cast<size_t>(3 * kChunk * 2), 0.1f);
    // Samples are interleaved, so frame kChunk + 5 starts at twice that index and + 1 picks the
    // right channel. The negative value shows that peaks are taken from magnitudes.
    input[static_cast<size_t>((kChunk + 5) * 2 + 1)] = -0.9f;
    plot.input(input.data(), 2, 100);
    // The pointer skips 200 samples, which is the 100 stereo frames already delivered; the count
    // is in frames.
    plot.input(input.data() + 200, 2, 3 * kChunk - 100);
    ASSERT_EQ(plot.inputPeaks().size(), 3u);
    EXPECT_FLOAT_EQ(plot.inputPeaks()[0], 0.1f);
    EXPECT_FLOAT_EQ(plot.inputPeaks()[1], 0.9f);
    EXPECT_FLOAT_EQ(plot.inputPeaks()[2], 0.1f);

    plot.gain(0.5f, kChunk + 10);  // reaches 10 frames into chunk 1
    plot.gain(0.8f, kChunk);       // the rest of chunk 1 and part of chunk 2
    // Only 2 * kChunk + 10 frames have been reported, yet the third chunk is already there with
    // its 10 frames. Chunk 1 saw both 0.5 and 0.8 and must keep the lower.
    ASSERT_EQ(plot.gains().size(), 3u);
    EXPECT_FLOAT_EQ(plot.gains()[0], 0.5f);
    EXPECT_FLOAT_EQ(plot.gains()[1], 0.5f);
    EXPECT_FLOAT_EQ(plot.gains()[2], 0.8f);
}

}  // namespace
}  // namespace qm::cli

namespace qm::cli {
namespace {

// The search on a model of the limiter: at a Threshold T (dB, 0 to -30) the output at MaxOutput
// 0 dB has loudness L(T) = L0 - 0.6 T and true peak P(T) = P0 - slope T, plus a wobble that
// makes it no smooth curve, as real passes are not.
struct Model {
    double l0 = -18.0;
    double p0 = 0.0;
    double slope = 0.3;
    double wobble = 0.0;
    int calls = 0;
    // Plays one pass over the audio. With the defaults, T = -10 gives -12 LUFS and a true peak of
    // 3 dB. It counts its calls, so tests hand it over through std::ref; a copy would keep the
    // count to itself.
    TargetPass operator()(double t) {
        ++calls;
        TargetPass p;
        p.ok = true;
        p.thresholdDb = t;
        p.lufs = l0 - 0.6 * t;
        p.truePeakDb = p0 - slope * t + wobble * std::sin(7.0 * t);
        return p;
    }
};

TEST(TargetSearch, FindsTheLeastLimitingThatFitsInFewPasses) {
    TargetRequest request;
    request.hasLoudness = true;
    request.loudnessLufs = -14.0;
    request.maxTruePeakDb = -1.0;
    // MaxOutput shifts loudness and peak alike, so only their difference decides whether a
    // Threshold fits. With the 0.1 dB margin it may be at most -1.1 + 14 = 12.9. Without wobble it
    // is 18 + (0.6 - slope) T, so slope 0.1 needs T = -10.2 and slope 0.4 needs T = -25.5.
    for (const double wobble : {0.0, 0.03}) {
        for (const double slope : {0.1, 0.25, 0.4}) {
            Model model;
            model.slope = slope;
            model.wobble = wobble;
            const TargetSolution s = solveTarget(request, nullptr, std::ref(model));
            ASSERT_TRUE(s.reached) << s.reason;
            EXPECT_EQ(s.passes, model.calls);
            EXPECT_LE(s.passes, 8) << slope;
            // Loudness is met by gain alone: MaxOutput is the target minus the measured loudness,
            // which leaves only rounding error.
            EXPECT_NEAR(s.expectedLufs, -14.0, 1e-9);
            EXPECT_LE(s.expectedTruePeakDb, -1.0 - kTruePeakMarginDb + 1e-9);
            // Not much deeper than needed: within the search's resolution of the boundary.
            const TargetPass at = Model{model.l0, model.p0, slope, wobble}(s.thresholdDb + 0.3);
            // With a Threshold 0.3 dB shallower, peak minus loudness must exceed 12.9 less a
            // tolerance of 0.1. For slope 0.1 without wobble, T = -9.9 gives 13.05, which no
            // longer fits, so the search did not limit much more than it had to.
            EXPECT_GT(at.truePeakDb - at.lufs, -1.0 - kTruePeakMarginDb + 14.0 - 0.1 - 1e-9)
                << "slope " << slope << " at " << s.thresholdDb;
            EXPECT_LE(s.maxOutputDb, 0.0);
        }
    }
}

TEST(TargetSearch, StopsAtOnePassOrSaysWhatCanBeReached) {
    TargetRequest request;
    request.hasLoudness = true;
    request.maxTruePeakDb = -1.0;
    // Gain alone: the unlimited pass fits, MaxOutput brings it down.
    request.loudnessLufs = -23.0;
    Model quiet;
    // A null second argument leaves Threshold to the search. At 0 dB the model gives -18 LUFS and
    // a 0 dB peak, so MaxOutput -5 dB reaches -23 with the peak at -5.
    TargetSolution s = solveTarget(request, nullptr, std::ref(quiet));
    EXPECT_TRUE(s.reached);
    EXPECT_EQ(s.passes, 1);
    EXPECT_EQ(s.thresholdDb, 0.0);
    EXPECT_NEAR(s.maxOutputDb, -5.0, 1e-9);
    // Louder than the maximum allows even at the deepest Threshold.
    request.loudnessLufs = -2.0;
    Model loud;
    // At -30 dB the model is at 0 LUFS with a 9 dB peak; turned down to -2 LUFS the peak is still
    // 7 dB, far over the limit.
    s = solveTarget(request, nullptr, std::ref(loud));
    EXPECT_FALSE(s.reached);
    EXPECT_LE(s.passes, kMaxTargetPasses);
    EXPECT_NE(s.reason.find("the loudest is"), std::string::npos) << s.reason;
    // The loudest: at -30 dB, L = 0, P = 9: under -1.1 dBTP, -10.1 LUFS.
    EXPECT_NEAR(s.loudestLufs, -10.1, 1e-9);
    // Quieter than MaxOutput's bottom can make it.
    request.loudnessLufs = -60.0;
    Model far;
    // Already -10 LUFS with no limiting, and a lower Threshold only makes it louder, so reaching
    // -60 would take 50 dB of MaxOutput reduction.
    far.l0 = -10.0;
    s = solveTarget(request, nullptr, std::ref(far));
    EXPECT_FALSE(s.reached);
    EXPECT_NE(s.reason.find("too loud"), std::string::npos) << s.reason;
    // A fixed Threshold: one pass, only MaxOutput.
    request.loudnessLufs = -14.0;
    Model fixed;
    const double threshold = -12.0;
    // The callback ignores the Threshold it is given and always measures at -12 dB, where the
    // model has -10.8 LUFS and a 3.6 dB peak. Reaching -14 takes -3.2 dB, which leaves the peak at
    // 0.4 dB, and no second pass could change that.
    s = solveTarget(request, &threshold, [&](double) { return fixed(threshold); });
    EXPECT_EQ(s.passes, 1);
    EXPECT_FALSE(s.reached) << "-12 dB limits too little for -14 LUFS under -1 dBTP here";
    EXPECT_NE(s.reason.find("leave Threshold to the search"), std::string::npos) << s.reason;
}

}  // namespace
}  // namespace qm::cli
