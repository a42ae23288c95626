// The built-in demo signal: its length, its peak and that it is the same on every run.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/host/process/demo_signal.h"

namespace qm::cli {
namespace {

TEST(DemoSignal, IsSixSecondsOfStereoPeakingAtPlusFourDbfs) {
    const StereoSignal signal = makeDemoSignal();
    EXPECT_EQ(signal.sampleRate, 44100);
    ASSERT_EQ(signal.left.size(), 264600u);
    ASSERT_EQ(signal.right.size(), signal.left.size());
    float peak = 0.0f;
    size_t over = 0;
    size_t differing = 0;
    for (size_t i = 0; i < signal.left.size(); ++i) {
        peak = std::max(peak, std::max(std::fabs(signal.left[i]), std::fabs(signal.right[i])));
        over += std::fabs(signal.left[i]) > 1.0f ? 1 : 0;
        differing += signal.left[i] != signal.right[i] ? 1 : 0;
    }
    EXPECT_NEAR(20.0 * std::log10(peak), kDemoPeakDb, 1e-5);
    // Hot transients, not a signal that sits above full scale throughout.
    EXPECT_GT(over, 10u);
    EXPECT_LT(over, signal.left.size() / 20);
    EXPECT_GT(differing, signal.left.size() / 2) << "the channels differ: it is stereo";
}

TEST(DemoSignal, IsTheSameOnEveryRun) {
    const StereoSignal a = makeDemoSignal();
    const StereoSignal b = makeDemoSignal();
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    const StereoSignal shorter = makeDemoSignal(48000, 0.5);
    EXPECT_EQ(shorter.left.size(), 24000u);
}

}  // namespace
}  // namespace qm::cli
