// What quarnel-host assumes of Quarnel Maximizer without linking it (tools/host/vst/our_plugin.h)
// against the built plug-in, and bench's settings that depend on it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/tools/test_support.h"
#include "tools/host/cli/commands.h"
#include "tools/host/system/library_loader.h"
#include "tools/host/vst/our_plugin.h"

namespace qm::cli {
namespace {

TEST(OurPlugin, TheHostsIdentityOfItMatchesTheBuiltLibrary) {
    REQUIRE_OUR_PLUGIN();
    // Renaming the built library without changing kOurLibraryName fails here.
    EXPECT_EQ(std::filesystem::path(test::ourPlugin()).filename().string(),
              std::string(kOurLibraryName) + pluginLibrarySuffix());
    PluginHost host;
    ASSERT_TRUE(host.load(test::ourPlugin())) << host.error();
    EXPECT_EQ(host.effect()->uniqueID, kOurUniqueId);
    EXPECT_EQ(host.effectName(), kOurEffectName);
    // Public parameters have to end at or before the first meter's index.
    EXPECT_LE(host.numParams(), param::kFirstMeter) << "the meters are not public parameters";
    EXPECT_TRUE(isOurPlugin(host));

    for (const char* fake : {"gain", "rude"}) {
        PluginHost other;
        ASSERT_TRUE(other.load(test::fakePlugin(fake))) << other.error();
        EXPECT_FALSE(isOurPlugin(other)) << fake;
    }
    PluginHost none;
    EXPECT_FALSE(isOurPlugin(none)) << "nothing loaded";
}

TEST(OurPlugin, BenchLimitsUnlessAProgramOrAParameterSaysOtherwise) {
    REQUIRE_OUR_PLUGIN();
    struct Case {
        int32_t program;
        std::vector<std::string> params;
        float threshold;  // -1: the program's own
    };
    // A program of -1 selects none. Setting ARC alone keeps the bench threshold, while an explicit
    // Threshold replaces it and also wins over program 2's own. The value may be given as norm:0.5
    // or in decibels, where -22.5dB is 0.75 normalized.
    const Case cases[] = {
        {-1, {}, kOurBenchThreshold},       {-1, {"ARC=0"}, kOurBenchThreshold},
        {-1, {"Threshold=norm:0.5"}, 0.5f}, {2, {}, -1.0f},
        {2, {"Threshold=-22.5dB"}, 0.75f},
    };
    for (const Case& c : cases) {
        // A new instance for each case keeps one row's settings out of the next.
        PluginHost host;
        ASSERT_TRUE(host.load(test::ourPlugin())) << host.error();
        float expected = c.threshold;
        // Learns the program's own threshold by selecting it, then goes back to program 0. Without
        // that step the comparison below could pass even if applyBenchSettings ignored the
        // program.
        if (expected < 0.0f) {
            host.setProgram(c.program);
            expected = host.getParameter(param::kThreshold);
            host.setProgram(0);
        }
        std::string error;
        ASSERT_TRUE(applyBenchSettings(host, c.program, c.params, error)) << error;
        EXPECT_EQ(host.getParameter(param::kThreshold), expected) << c.program;
    }
    // Another plug-in gets only what it is told.
    PluginHost fake;
    ASSERT_TRUE(fake.load(test::fakePlugin("gain"))) << fake.error();
    // The same index is read before and after: with no program and no parameters, the bench
    // threshold must not reach a plug-in that is not ours.
    const float before = fake.getParameter(param::kThreshold);
    std::string error;
    ASSERT_TRUE(applyBenchSettings(fake, -1, {}, error)) << error;
    EXPECT_EQ(fake.getParameter(param::kThreshold), before);
}

}  // namespace
}  // namespace qm::cli
