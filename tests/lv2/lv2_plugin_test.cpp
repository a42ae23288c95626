// The built LV2 plug-in as LV2 hosts load it, against the built VST 2 plug-in: the same
// settings in units give the same output bits, from the first block and after changes between
// blocks, at several sample rates and block sizes; the meters, the latency and the switch's
// toggle; the descriptor.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/parameters.h"
#include "signals/signals.h"
#include "tests/lv2/lv2_host.h"

namespace qm::test {
namespace {

uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// A setting as a person writes it, in units; the VST 2 value is quarnel-host's reading of the
// text (in double, rounded once), the LV2 port's the text read as a float.
struct Setting {
    const char* threshold;
    const char* maxOutput;
    const char* releaseTime;
    const char* arc;  // "0" or "1"
};

float vstValue(int32_t index, const char* text) {
    const param::Facts& f = param::facts(index);
    const double shown = std::strtod(text, nullptr);
    if (f.curve == param::Curve::kSwitch) {
        return shown > 0.0 ? 1.0f : 0.0f;
    }
    return float((shown - (f.offset + 0.0)) / f.scale + 0.0);
}

void apply(const Setting& s, Lv2Instance& lv2, VstInstance& vst) {
    const char* texts[param::kNumPublic] = {s.threshold, s.maxOutput, s.releaseTime, s.arc};
    for (int32_t i = 0; i < param::kNumPublic; ++i) {
        lv2.set(i, std::strtof(texts[i], nullptr));
        vst.set(i, vstValue(i, texts[i]));
    }
}

const Setting kSettings[] = {
    {"-6", "-0.3", "20", "0"},       {"0", "0", "19.9", "1"},
    {"-30", "-30", "10", "0"},       {"-12.5", "-1", "1000", "1"},
    {"-0.01", "-0.1", "333.3", "0"}, {"-29.99", "-0.3", "10.5", "1"},
    {"-3.7", "-7.77", "123.4", "0"}, {"-17.25", "0", "999.9", "0"},
    {"-0.3", "-12.34", "47", "0"},
};

struct Signal {
    Signal(int32_t frames, uint32_t seed) : left(size_t(frames)), right(size_t(frames)) {
        signals::hot(left.data(), right.data(), frames, seed);
    }
    std::vector<float> left, right;
};

// Runs both plug-ins over the signal in blocks of `block` frames, with `between` called before
// each block, and expects every output sample to have the same bits.
template <typename Between>
void expectSameBits(Lv2Instance& lv2, VstInstance& vst, const Signal& in, int32_t block,
                    Between between, const std::string& what) {
    const int32_t frames = int32_t(in.left.size());
    std::vector<float> lvL(in.left.size()), lvR(in.left.size()), vsL(in.left.size()),
        vsR(in.left.size());
    for (int32_t at = 0, n = 0; at < frames; at += block, ++n) {
        between(n);
        const int32_t count = std::min(block, frames - at);
        lv2.run(&in.left[size_t(at)], &in.right[size_t(at)], &lvL[size_t(at)], &lvR[size_t(at)],
                uint32_t(count));
        vst.run(&in.left[size_t(at)], &in.right[size_t(at)], &vsL[size_t(at)], &vsR[size_t(at)],
                count);
    }
    for (size_t i = 0; i < in.left.size(); ++i) {
        ASSERT_EQ(bitsOf(lvL[i]), bitsOf(vsL[i])) << what << ": left frame " << i;
        ASSERT_EQ(bitsOf(lvR[i]), bitsOf(vsR[i])) << what << ": right frame " << i;
    }
}

TEST(Lv2Plugin, TheDescriptorIsOursAndAlone) {
    Lv2Instance lv2(44100.0);
    ASSERT_TRUE(lv2.ready());
    EXPECT_STREQ(lv2.descriptor()->URI, lv2::kPluginUri);
    using Entry = const LV2_Descriptor* (*)(uint32_t);
    void* library = dlopen(QM_LV2_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr);
    auto entry = reinterpret_cast<Entry>(dlsym(library, "lv2_descriptor"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(1), nullptr);
    EXPECT_EQ(dlsym(library, "lv2ui_descriptor"), nullptr) << "the UI has a library of its own";
    dlclose(library);
}

TEST(Lv2Plugin, TheSameSettingsInUnitsGiveTheSameBitsAsTheVst2Build) {
    const Signal in(44100, 5);
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (const Setting& s : kSettings) {
            Lv2Instance lv2(rate);
            VstInstance vst{float(rate)};
            ASSERT_TRUE(lv2.ready() && vst.ready());
            apply(s, lv2, vst);
            const std::string what = std::string(s.threshold) + " dB, " + s.maxOutput + " dB, " +
                                     s.releaseTime + " ms, ARC " + s.arc + " at " +
                                     std::to_string(int(rate)) + " Hz";
            expectSameBits(
                lv2, vst, in, 512, [](int32_t) {}, what);
        }
    }
}

TEST(Lv2Plugin, ChangesBetweenBlocksLandAsTheVst2Builds) {
    // Automation: the next setting of the table every few blocks, at odd block sizes.
    const Signal in(3 * 44100, 9);
    for (int32_t block : {1, 97, 512, 4096}) {
        Lv2Instance lv2(44100.0);
        VstInstance vst(44100.0f);
        ASSERT_TRUE(lv2.ready() && vst.ready());
        const int32_t every = std::max(1, 8192 / block);
        expectSameBits(
            lv2, vst, in, block,
            [&](int32_t n) {
                if (n % every == 0) {
                    const size_t row = size_t(n / every) % (sizeof kSettings / sizeof kSettings[0]);
                    apply(kSettings[row], lv2, vst);
                }
            },
            "blocks of " + std::to_string(block));
    }
}

TEST(Lv2Plugin, MetersComeOutOfEveryBlockWhileMeteringIsOn) {
    Lv2Instance lv2(44100.0);
    ASSERT_TRUE(lv2.ready());
    lv2.set(param::kThreshold, -12.0f);
    std::vector<float> left(256, 0.5f), right(256, -2.0f), outL(256), outR(256);
    // Off, as at first: the meters are left as they are.
    for (uint32_t i = 0; i < param::kNumMeters; ++i) {
        lv2.setOutput(lv2::kFirstMeter + i, -7.0f);
    }
    lv2.setOutput(lv2::kLatency, -7.0f);
    lv2.run(left.data(), right.data(), outL.data(), outR.data(), 256);
    for (uint32_t i = 0; i < param::kNumMeters; ++i) {
        EXPECT_EQ(lv2.output(lv2::kFirstMeter + i), -7.0f) << "meter " << i;
    }
    EXPECT_EQ(lv2.output(lv2::kLatency), 0.0f) << "the latency is said with metering off too";

    lv2.set(param::kMetering, 1.0f);
    lv2.run(left.data(), right.data(), outL.data(), outR.data(), 256);
    EXPECT_EQ(lv2.output(lv2::kLatency), 0.0f);
    EXPECT_EQ(lv2.output(lv2::kFirstMeter + 0), 0.5f);  // input peaks, left and right
    EXPECT_EQ(lv2.output(lv2::kFirstMeter + 1), 2.0f);
    float peakL = 0.0f, peakR = 0.0f, lowest = 1.0f;
    for (size_t i = 0; i < outL.size(); ++i) {
        peakL = std::max(peakL, std::abs(outL[i]));
        peakR = std::max(peakR, std::abs(outR[i]));
    }
    EXPECT_EQ(lv2.output(lv2::kFirstMeter + 2), peakL);
    EXPECT_EQ(lv2.output(lv2::kFirstMeter + 3), peakR);
    lowest = lv2.output(lv2::kFirstMeter + 4);
    EXPECT_LT(lowest, 0.5f) << "-2.0 is limited";
    EXPECT_EQ(lv2.output(lv2::kFirstMeter + 5), lowest);
    // A block of no frames: rest values.
    lv2.run(left.data(), right.data(), outL.data(), outR.data(), 0);
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(lv2.output(lv2::kFirstMeter + i), 0.0f) << i;
    }
    EXPECT_EQ(lv2.output(lv2::kFirstMeter + 4), 1.0f);
}

TEST(Lv2Plugin, TheSwitchIsOnForAnyPortValueAboveZero) {
    // A toggle port is on above 0, the VST 2 switch above 0.5: 0.3 on the port is ARC on.
    const Signal in(44100, 3);
    for (float port : {0.3f, 1.0f, 0.0f, -1.0f}) {
        Lv2Instance lv2(44100.0);
        VstInstance vst(44100.0f);
        ASSERT_TRUE(lv2.ready() && vst.ready());
        lv2.set(param::kThreshold, -10.0f);
        vst.set(param::kThreshold, vstValue(param::kThreshold, "-10"));
        lv2.set(param::kArc, port);
        vst.set(param::kArc, port > 0.0f ? 1.0f : 0.0f);
        expectSameBits(
            lv2, vst, in, 512, [](int32_t) {}, "ARC port " + std::to_string(port));
    }
}

}  // namespace
}  // namespace qm::test
