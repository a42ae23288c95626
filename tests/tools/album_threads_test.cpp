// The album batch in this process: several instances of Quarnel Maximizer on worker threads at
// once must give each file the bits it gets alone (no state shared between instances), with
// the progress counters read meanwhile; ThreadSanitizer runs it too.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/tools/test_support.h"
#include "tools/host/process/batch_runner.h"

namespace qm::test {
namespace {

TEST(AlbumThreads, InstancesOnWorkerThreadsGiveEachFileItsOwnBits) {
    if (ourPlugin().empty()) {
        GTEST_SKIP() << "QuarnelMaximizer is not part of this build";
    }
    ScratchDir dir;
    std::vector<std::string> inputs;
    for (int k = 0; k < 6; ++k) {
        inputs.push_back(dir.path("t" + std::to_string(k) + ".wav"));
        ASSERT_TRUE(writeAudio(inputs.back(), makeTone(44100, 2, 6000 + 1500 * k, 1.2f + k)));
    }
    cli::RunOptions options;
    options.params = {"Threshold=-6dB", "ReleaseTime=50ms"};
    options.metering = true;
    std::vector<cli::BatchFile> album;
    std::vector<cli::BatchFile> alone;
    std::string error;
    ASSERT_TRUE(cli::planBatch(inputs, dir.path("album"), "", album, error)) << error;
    ASSERT_TRUE(cli::planBatch(inputs, dir.path("alone"), "", alone, error)) << error;
    std::filesystem::create_directories(dir.path("album"));
    std::filesystem::create_directories(dir.path("alone"));
    cli::OutputGuard albumGuard;
    cli::OutputGuard aloneGuard;
    ASSERT_EQ(cli::claimBatch(album, albumGuard), 0);
    ASSERT_EQ(cli::claimBatch(alone, aloneGuard), 0);

    const auto together = cli::runBatch(album, options, ourPlugin(), albumGuard, 6, true);
    const auto oneByOne = cli::runBatch(alone, options, ourPlugin(), aloneGuard, 1, false);
    ASSERT_EQ(together.size(), inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        ASSERT_TRUE(together[i].ok) << together[i].error;
        ASSERT_TRUE(oneByOne[i].ok) << oneByOne[i].error;
        EXPECT_EQ(together[i].render.lowestGain, oneByOne[i].render.lowestGain) << inputs[i];
        AudioData a;
        AudioData b;
        ASSERT_TRUE(readAudio(album[i].output, a));
        ASSERT_TRUE(readAudio(alone[i].output, b));
        EXPECT_EQ(a.samples, b.samples) << inputs[i];
    }
}

}  // namespace
}  // namespace qm::test
