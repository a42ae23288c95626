// quarnel-host edit's screenshots where the disk fails: a window under an X server (label x11:
// scripts/test-x11.sh runs these under Xvfb; without DISPLAY they skip). A screenshot that
// cannot be written fails the run with the reason and leaves the file it would replace as it
// was, whether it is taken at the end (--screenshot) or by a script.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/tools/test_support.h"
#include "toolkit/png_writer.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

#define REQUIRE_A_WINDOW()                                            \
    if (std::getenv("DISPLAY") == nullptr) {                          \
        GTEST_SKIP() << "no X server (DISPLAY)";                      \
    }                                                                 \
    if (ourPlugin().empty()) {                                        \
        GTEST_SKIP() << "QuarnelMaximizer is not part of this build"; \
    }

TEST(EditScreenshots, AreWrittenWholeAndAFullDiskFailsTheRunLeavingTheOldFile) {
    REQUIRE_A_WINDOW();
    ScratchDir dir;
    const RunResult fine = runHost({"edit", "--screenshot", dir.path("shot.png"), ourPlugin()});
    ASSERT_EQ(fine.exitCode, 0) << fine.err;
    std::vector<uint32_t> pixels;
    int32_t width = 0;
    int32_t height = 0;
    ASSERT_TRUE(readPng(dir.path("shot.png"), pixels, width, height));
    EXPECT_EQ(width, 180);
    EXPECT_EQ(height, 200);

    EXPECT_GT(fs::file_size(dir.path("shot.png")), 8192u);
    for (const char* name : {"shot.png", "shot.bmp"}) {
        // The old picture fits; a new one, over 8 KB, does not.
        SmallDisk disk(8192);
        const std::string shot = disk.path(name);
        writeTextFile(shot, "an older picture");
        const std::string script = dir.path("shot.script");
        writeTextFile(script, "wait 100\nscreenshot " + shot + "\n");
        for (const std::vector<std::string>& how : {std::vector<std::string>{"--screenshot", shot},
                                                    std::vector<std::string>{"--script", script}}) {
            std::vector<std::string> args = {"edit"};
            args.insert(args.end(), how.begin(), how.end());
            args.push_back(ourPlugin());
            const RunResult r = disk.run(args);
            EXPECT_EQ(r.exitCode, 1) << name << " " << how[0] << ": " << r.out;
            EXPECT_TRUE(contains(r.err, "cannot write '" + shot + "': " + disk.reason())) << r.err;
            EXPECT_EQ(slurpFile(shot), "an older picture") << name << " " << how[0];
            EXPECT_TRUE(temporaryFiles(disk.path("")).empty());
        }
    }
    const RunResult full = runHost({"edit", "--screenshot", "/dev/full", ourPlugin()});
    EXPECT_EQ(full.exitCode, 1);
    EXPECT_TRUE(contains(full.err, "cannot write '/dev/full': No space left on device"))
        << full.err;
}

}  // namespace
}  // namespace qm::test
