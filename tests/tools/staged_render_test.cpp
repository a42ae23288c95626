// The staged render against the straightforward one: renderStaged's output, peaks, gains,
// loudness, true peak and picture are renderAudio's with one-pass meters beside it, bit for bit,
// whatever the threads; a failing encoder ends every stage. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "core/parameters.h"
#include "tests/tools/memory_audio.h"
#include "tests/tools/test_support.h"
#include "tools/host/measure/loudness.h"
#include "tools/host/measure/run_plot.h"
#include "tools/host/measure/true_peak.h"
#include "tools/host/process/dither.h"
#include "tools/host/process/render.h"
#include "tools/host/process/staged_render.h"

namespace qm::cli {
namespace {

// Renders the same music twice, by renderAudio with meters fed from an observer and by
// renderStaged with its own meters, and demands equal samples and figures. The helpers below build
// the host, options and quantizer alike for both renders, so that a difference can only come from
// the staging. A second test makes the writer fail part way and checks the error and how much was
// written. A Case holds what varies between runs.
struct Case {
    const char* name;
    double seconds;
    int32_t block;
    int32_t outputChannels;
    int32_t bits;  // 0: float output
    bool plot;
    int32_t truePeakThreads;
};

// One meter a side, each with its own true peak read in one pass, on renderAudio's thread.
class OnePassMeters : public RenderObserver {
  public:
    LoudnessMeter inputMeter;
    LoudnessMeter outputMeter;
    PlotCollector plot;
    // Set before the render starts; while false the callbacks leave plot untouched and feed only
    // the loudness meters.
    bool drawing = false;

    void input(const float* interleaved, int32_t channels, int64_t frames) override {
        // The channel count is not passed on: the meter learned it in start, which has to come
        // before the first callback.
        inputMeter.add(interleaved, frames);
        if (drawing) {
            plot.input(interleaved, channels, frames);
        }
    }
    void output(const float* interleaved, int32_t channels, int64_t frames) override {
        outputMeter.add(interleaved, frames);
        if (drawing) {
            plot.output(interleaved, channels, frames);
        }
    }
    void gain(float lowest, int64_t frames) override {
        if (drawing) {
            plot.gain(lowest, frames);
        }
    }
};

struct StagedRun {
    // With failAt at its default of -1 every write is expected to succeed; 0 or more picks the
    // write that fails, counted from zero.
    explicit StagedRun(int32_t channels, int failAt = -1) : writer(channels, failAt) {}
    RenderResult result;
    MemoryWriter writer;
    LoudnessMeter input;
    LoudnessMeter output;
    PlotCollector plot;
};

// Each render gets a new host prepared by this one sequence. A parameter set differently, or state
// left from an earlier render, would show up as different samples.
bool loadOurs(PluginHost& host, int32_t block) {
    if (!host.load(test::ourPlugin(), 44100.0f, block)) {
        return false;
    }
    host.setParameter(param::kThreshold, 0.3f);  // -9 dB: limited much of the time
    host.resume();
    host.setParameter(param::kMetering, 1.0f);
    return true;
}

RenderOptions optionsFor(const Case& c, Quantizer* quantizer) {
    RenderOptions options;
    options.blockSize = c.block;
    options.readGainMeter = true;
    options.outputChannels = c.outputChannels;
    // A borrowed pointer: the caller's unique_ptr has to outlive the render. observer stays unset
    // here, since only the straightforward render uses one.
    options.quantizer = quantizer;
    return options;
}

std::unique_ptr<Quantizer> quantizerFor(const Case& c) {
    // A null quantizer leaves the output in float. Each render makes its own, because dither draws
    // on a running random sequence and both have to begin at the same point.
    return c.bits == 0 ? nullptr : std::make_unique<Quantizer>(c.bits, DitherMode::kTpdf);
}

// The picture's chunk length, given to the output meter so that its true peaks come in chunks of
// the same size.
const int64_t kChunks = PlotCollector::kChunkFrames;

TEST(StagedRender, GivesTheStraightforwardRendersBitsAndMetersWhateverTheThreads) {
    REQUIRE_OUR_PLUGIN();
    if (!LoudnessMeter::available()) {
        GTEST_SKIP() << "this build measures no loudness";
    }
    // Long enough for three of the true peak's stretches; blocks that do not divide a packet.
    const Case cases[] = {
        {"stereo 24-bit, picture", 80.0, 512, 2, 24, true, 3},
        {"mono 16-bit, odd blocks", 40.0, 1000, 1, 16, false, 2},
        {"float, big blocks, one true-peak thread a channel", 40.0, 65536, 2, 0, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const test::AudioData music = test::makeMusic(44100, c.seconds, 7, 0.0);
        const auto stretches = TruePeakStretches::forThisBuild();
        // Without a usable period there would be no stretches to compare, so the test fails here
        // instead of passing on less than it claims.
        ASSERT_GT(stretches.period, 0) << "the resampler gives other bits stretch by stretch";
        const int64_t chunks = c.plot ? kChunks : 0;
        std::string error;

        // The straightforward render, its meters fed as it goes.
        OnePassMeters once;
        once.drawing = c.plot;
        // The input meter always gets two channels, as the music is stereo; the output meter
        // follows the case. A chunk length of 0 asks for no true peaks by chunk.
        ASSERT_TRUE(once.inputMeter.start(2, 44100, error, LoudnessMeter::Scope::kFull, 0));
        ASSERT_TRUE(once.outputMeter.start(c.outputChannels, 44100, error,
                                           LoudnessMeter::Scope::kFull, chunks));
        MemoryWriter straight(c.outputChannels);
        RenderResult straightResult;
        {
            PluginHost host;
            ASSERT_TRUE(loadOurs(host, c.block)) << host.error();
            MemoryReader reader(music.samples, 2);
            std::unique_ptr<Quantizer> quantizer = quantizerFor(c);
            RenderOptions options = optionsFor(c, quantizer.get());
            options.observer = &once;
            ASSERT_TRUE(renderAudio(host, reader, straight, options, straightResult, error))
                << error;
        }
        // Closes the one-pass meters before their figures are read. The staged meters get no such
        // call here: their figures are expected to be complete once renderStaged returns.
        once.inputMeter.finish();
        once.outputMeter.finish();

        // In stages: the range apart, the true peak in stretches over threads.
        StagedRun staged(c.outputChannels);
        const auto given = LoudnessMeter::TruePeak::kGiven;
        // kGiven has the true peak handed to the meter instead of measured by it, which is what
        // allows it to be worked out in stretches on other threads.
        ASSERT_TRUE(
            staged.input.start(2, 44100, error, LoudnessMeter::Scope::kFull, 0, given, true));
        ASSERT_TRUE(staged.output.start(c.outputChannels, 44100, error, LoudnessMeter::Scope::kFull,
                                        chunks, given, true));
        {
            PluginHost host;
            ASSERT_TRUE(loadOurs(host, c.block)) << host.error();
            MemoryReader reader(music.samples, 2);
            std::unique_ptr<Quantizer> quantizer = quantizerFor(c);
            StagedMeters meters;
            meters.input = &staged.input;
            meters.output = &staged.output;
            // A null plot asks for no picture, matching drawing = false on the other side.
            meters.plot = c.plot ? &staged.plot : nullptr;
            meters.stretches = stretches;
            meters.truePeakThreads = c.truePeakThreads;
            ASSERT_TRUE(renderStaged(host, reader, staged.writer, optionsFor(c, quantizer.get()),
                                     meters, staged.result, error))
                << error;
        }

        // Checked first because the loop indexes both vectors by one length.
        ASSERT_EQ(staged.writer.samples.size(), straight.samples.size());
        for (size_t i = 0; i < straight.samples.size(); ++i) {
            // ASSERT stops at the first difference; the longest case has 7,056,000 samples and
            // could otherwise print a failure for each.
            ASSERT_EQ(staged.writer.samples[i], straight.samples[i]) << "sample " << i;
        }
        const RenderResult& a = staged.result;
        const RenderResult& b = straightResult;
        EXPECT_EQ(a.frames, b.frames);
        EXPECT_EQ(a.frames, music.frames());
        EXPECT_EQ(a.latency, b.latency);
        // Two entries are compared even for mono output, so the second has to agree as well.
        for (int ch = 0; ch < 2; ++ch) {
            EXPECT_EQ(a.inputPeak[ch], b.inputPeak[ch]);
            EXPECT_EQ(a.outputPeak[ch], b.outputPeak[ch]);
        }
        EXPECT_TRUE(a.gainMeasured);
        EXPECT_EQ(a.lowestGain, b.lowestGain);
        // Keeps the gain comparison from being empty: if the limiter never worked, two untouched
        // gains would agree whatever the stages did.
        EXPECT_LT(a.lowestGain, 0.9f) << "the material is limited";
        EXPECT_EQ(a.nonFiniteOutput, b.nonFiniteOutput);
        EXPECT_EQ(a.monoDifference, b.monoDifference);

        for (auto [stagedMeter, onceMeter] : {std::pair{&staged.input, &once.inputMeter},
                                              std::pair{&staged.output, &once.outputMeter}}) {
            const LoudnessFigures x = stagedMeter->figures();
            const LoudnessFigures y = onceMeter->figures();
            // Unmeasured figures could agree by their defaults, so both have to be real before
            // they are compared. The comparisons after this are exact, with no tolerance.
            ASSERT_TRUE(x.measured && y.measured);
            EXPECT_EQ(x.integratedLufs, y.integratedLufs);
            EXPECT_EQ(x.rangeLu, y.rangeLu);
            EXPECT_EQ(x.samplePeakDb, y.samplePeakDb);
            EXPECT_EQ(x.truePeakDb, y.truePeakDb);
            EXPECT_EQ(stagedMeter->truePeakChunks(), onceMeter->truePeakChunks());
        }
        if (c.plot) {
            // Two empty lists would also be equal, so the chunks have to exist.
            EXPECT_FALSE(staged.output.truePeakChunks().empty());
            EXPECT_EQ(staged.plot.inputPeaks(), once.plot.inputPeaks());
            EXPECT_EQ(staged.plot.outputPeaks(), once.plot.outputPeaks());
            EXPECT_EQ(staged.plot.gains(), once.plot.gains());
        }
    }
}

TEST(StagedRender, AFailingEncoderEndsEveryStageWithItsError) {
    REQUIRE_OUR_PLUGIN();
    const Case c = {"stereo 24-bit", 60.0, 512, 2, 24, true, 3};
    const test::AudioData music = test::makeMusic(44100, c.seconds, 3, 0.0);
    // The very first write, the second, and one well into the file, when the earlier stages have
    // had time to run ahead of the encoder.
    for (int failAt : {0, 1, 40}) {
        SCOPED_TRACE(failAt);
        StagedRun run(2, failAt);
        std::string error;
        StagedMeters meters;
        // Failure handling is tested without loudness too: the meters then stay unset and the
        // other stages still run.
        if (LoudnessMeter::available()) {
            const auto given = LoudnessMeter::TruePeak::kGiven;
            ASSERT_TRUE(
                run.input.start(2, 44100, error, LoudnessMeter::Scope::kFull, 0, given, true));
            ASSERT_TRUE(run.output.start(2, 44100, error, LoudnessMeter::Scope::kFull, kChunks,
                                         given, true));
            meters.input = &run.input;
            meters.output = &run.output;
            meters.stretches = TruePeakStretches::forThisBuild();
        }
        meters.plot = &run.plot;
        meters.truePeakThreads = c.truePeakThreads;
        PluginHost host;
        ASSERT_TRUE(loadOurs(host, c.block)) << host.error();
        MemoryReader reader(music.samples, 2);
        std::unique_ptr<Quantizer> quantizer = quantizerFor(c);
        // That the call returns at all is part of the test: a stage left waiting on the failed
        // encoder would hang here.
        EXPECT_FALSE(renderStaged(host, reader, run.writer, optionsFor(c, quantizer.get()), meters,
                                  run.result, error));
        EXPECT_EQ(error, "cannot write the output: No space left on device");
        // Only the packets before the failing write arrive, each whole: none for 0, one for 1 and
        // forty for 40, times two channels.
        EXPECT_EQ(run.writer.samples.size(),
                  static_cast<size_t>(failAt) * static_cast<size_t>(kStagePacketFrames) * 2);
    }
}

}  // namespace
}  // namespace qm::cli
