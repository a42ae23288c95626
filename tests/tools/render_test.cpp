// renderAudio with in-memory files against the fake plug-ins: channel adaptation, the process
// entries, block edges, peaks and broken output.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/tools/memory_audio.h"
#include "tests/tools/test_support.h"
#include "tools/host/process/render.h"

namespace qm::cli {
namespace {

// Drives renderAudio over in-memory samples and compares what reaches the writer, exactly and not
// within a tolerance. Each test calls render, which loads a fake plug-in into a new host, runs one
// whole file through it and returns the outcome, the figures and the writer together. The inputs
// and the gain of 0.5 are chosen so that expected values can be written down without rounding.
// This helper makes a repeating sawtooth from -scale to +scale.
std::vector<float> ramp(size_t count, float scale) {
    std::vector<float> values(count);
    for (size_t i = 0; i < count; ++i) {
        // The cast to int comes before the subtraction, since size_t would wrap below zero: i = 0
        // gives -scale, i = 48 gives 0 and i = 96 gives +scale. The period of 97 is odd, so the
        // two channels of a stereo file differ.
        values[i] = scale * static_cast<float>(static_cast<int>(i % 97) - 48) / 48.0f;
    }
    return values;
}

struct Rendered {
    bool ok = false;
    std::string error;
    RenderResult result;
    MemoryWriter writer;
};

Rendered render(const std::string& plugin, std::vector<float> samples, int32_t channels,
                int32_t block, int64_t promisedFrames = -1) {
    Rendered r;
    PluginHost host;
    // A failed load leaves ok false and carries the host's message, which the tests print through
    // r.error.
    if (!host.load(plugin, 44100.0f, block)) {
        r.error = host.error();
        return r;
    }
    host.resume();
    MemoryReader reader(std::move(samples), channels, promisedFrames);
    RenderOptions options;
    // The same block size the plug-in was loaded with.
    options.blockSize = block;
    r.ok = renderAudio(host, reader, r.writer, options, r.result, r.error);
    return r;
}

TEST(Render, StereoThroughTheGainIsExactAcrossBlockEdges) {
    // 1000 frames in blocks of 64: the last block is short (40 frames).
    const std::vector<float> input = ramp(2000, 0.9f);
    for (const char* variant : {"gain", "adding"}) {
        Rendered r = render(test::fakePlugin(variant), input, 2, 64);
        ASSERT_TRUE(r.ok) << variant << ": " << r.error;
        EXPECT_EQ(r.result.frames, 1000);
        // 15 full blocks hold 960 frames and the sixteenth the last 40.
        EXPECT_EQ(r.writer.writes, 16);
        ASSERT_EQ(r.writer.samples.size(), input.size());
        for (size_t i = 0; i < input.size(); ++i) {
            // process adds into the output: only a cleared buffer gives exactly in x 0.5.
            ASSERT_EQ(r.writer.samples[i], input[i] * 0.5f) << variant << " sample " << i;
        }
    }
}

TEST(Render, MonoFilesFeedBothInputsAndGiveAStereoOutput) {
    // 300 frames in blocks of 128 also end on a short block, of 44 frames.
    const std::vector<float> input = ramp(300, 0.8f);
    Rendered r = render(test::fakePlugin("gain"), input, 1, 128);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.writer.samples.size(), 600u);
    for (size_t i = 0; i < input.size(); ++i) {
        EXPECT_EQ(r.writer.samples[i * 2], input[i] * 0.5f);
        EXPECT_EQ(r.writer.samples[i * 2 + 1], input[i] * 0.5f);
    }
    EXPECT_EQ(r.result.inputPeak[0], r.result.inputPeak[1]);
}

TEST(Render, AMonoPlugInGetsTheMeanOfBothChannelsOnBothOutputs) {
    std::vector<float> input;
    for (int i = 0; i < 50; ++i) {
        input.push_back(0.5f);
        input.push_back(-0.25f);
    }
    Rendered r = render(test::fakePlugin("mono"), input, 2, 16);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.writer.samples.size(), 100u);
    for (float v : r.writer.samples) {
        // The mean of 0.5 and -0.25 is 0.125, halved by the gain to 0.0625. All of these are exact
        // in binary, so equality is fair.
        EXPECT_EQ(v, 0.125f * 0.5f);
    }
}

TEST(Render, MeasuresPeaksPerChannelAndCountsBrokenOutput) {
    std::vector<float> input(200, 0.0f);
    // Index 10 is even, so it is frame 5 on the left; index 31 is odd, frame 15 on the right. The
    // negative sample checks that peaks are magnitudes, and its size that nothing clips at 1.0.
    input[10] = -1.5f;  // left
    input[31] = 0.75f;  // right
    Rendered gain = render(test::fakePlugin("gain"), input, 2, 32);
    ASSERT_TRUE(gain.ok) << gain.error;
    EXPECT_EQ(gain.result.inputPeak[0], 1.5f);
    EXPECT_EQ(gain.result.inputPeak[1], 0.75f);
    EXPECT_EQ(gain.result.outputPeak[0], 0.75f);
    EXPECT_EQ(gain.result.outputPeak[1], 0.375f);
    EXPECT_EQ(gain.result.nonFiniteOutput, 0);

    // The rude fake puts a NaN first in every block's left output.
    Rendered rude = render(test::fakePlugin("rude"), input, 2, 32);
    ASSERT_TRUE(rude.ok) << rude.error;
    // The blocks hold 32, 32, 32 and 4 frames, with one NaN in each.
    EXPECT_EQ(rude.result.nonFiniteOutput, 4);  // 100 frames in blocks of 32
    // The NaN at frame 0 comes before the real peak at frame 5, so a running maximum that took it
    // in could lose the 0.75.
    EXPECT_EQ(rude.result.outputPeak[0], 0.75f) << "NaN must not hide the real peak";
}

TEST(Render, RefusesMoreThanTwoChannelsAndFlagsAShortFile) {
    Rendered surround = render(test::fakePlugin("gain"), std::vector<float>(60, 0.1f), 6, 32);
    EXPECT_FALSE(surround.ok);
    EXPECT_NE(surround.error.find("6 channels"), std::string::npos) << surround.error;
    EXPECT_TRUE(surround.writer.samples.empty());

    // 20 samples make 10 stereo frames where the reader promised 50. The render still succeeds and
    // reports the shortfall through inputEndedEarly.
    Rendered shortFile = render(test::fakePlugin("gain"), std::vector<float>(20, 0.1f), 2, 32, 50);
    ASSERT_TRUE(shortFile.ok) << shortFile.error;
    EXPECT_EQ(shortFile.result.frames, 10);
    EXPECT_TRUE(shortFile.result.inputEndedEarly);
}

TEST(Render, AnEmptyFileGivesAnEmptyOutput) {
    Rendered r = render(test::fakePlugin("gain"), {}, 2, 512);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.result.frames, 0);
    EXPECT_TRUE(r.writer.samples.empty());
    // With no frames the peak stays zero, which has no finite level in decibels.
    EXPECT_TRUE(std::isinf(toDecibels(r.result.outputPeak[0])));
}

}  // namespace
}  // namespace qm::cli
