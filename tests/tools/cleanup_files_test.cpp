// The cleanup table the signal handlers empty: registration limits, removal of one entry among
// many, adds and removes from several threads racing the handler's sweep, and a sweep meeting
// a file being created.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "tools/host/system/host_system.h"
#include "tools/host/system/host_system_internal.h"

namespace qm::cli {
namespace {

std::vector<std::string>* gSwept = nullptr;

// "/out/x..." stands for a file that was never made (or was renamed): not deleted.
bool neverMade(const std::string& path) {
    return path.rfind("/out/x", 0) == 0;
}

bool recordPath(const char* path) {
    gSwept->push_back(path);
    return !neverMade(path);
}

void pauseBriefly() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// For the racing sweeps: the adds and removes hold slots for a moment only.
void yieldOnly() {
    std::this_thread::yield();
}

// A handler's sweep, after which the test process goes on (a real handler ends it).
int sweepWith(bool (*deleteFile)(const char* path), void (*pause)() = pauseBriefly) {
    const int deleted = detail::deleteCleanupFiles(deleteFile, pause);
    detail::resumeAfterSweep();
    return deleted;
}

// What the handler would delete now; the table is empty afterwards.
std::vector<std::string> sweep() {
    std::vector<std::string> swept;
    gSwept = &swept;
    const int count = sweepWith(recordPath);
    gSwept = nullptr;
    EXPECT_EQ(count,
              static_cast<int>(swept.size() - std::count_if(swept.begin(), swept.end(), neverMade)))
        << "only files that were there count as deleted";
    std::sort(swept.begin(), swept.end());
    return swept;
}

TEST(CleanupFiles, RemovingOneFileKeepsTheOthersAndDuplicatesCountSeparately) {
    ASSERT_TRUE(sweep().empty());
    ASSERT_TRUE(addCleanupFile("/out/a.wav.part"));
    ASSERT_TRUE(addCleanupFile("/out/b.wav.part"));
    ASSERT_TRUE(addCleanupFile("/out/c.wav.part"));
    ASSERT_TRUE(addCleanupFile("/out/c.wav.part"));
    ASSERT_TRUE(addCleanupFile("/out/x-not-made-yet.part"));
    removeCleanupFile("/out/b.wav.part");
    removeCleanupFile("/out/c.wav.part");
    removeCleanupFile("/out/never-added.part");
    removeCleanupFile("/out/a.wav");  // a prefix is another file
    EXPECT_EQ(sweep(), (std::vector<std::string>{"/out/a.wav.part", "/out/c.wav.part",
                                                 "/out/x-not-made-yet.part"}));
    EXPECT_TRUE(sweep().empty()) << "a sweep forgets what it deleted";
}

TEST(CleanupFiles, RefusesPathsItCannotHoldAndAFullTable) {
    ASSERT_TRUE(sweep().empty());
    const struct {
        std::string path;
        bool accepted;
    } cases[] = {
        {"", false},
        {std::string("a\0b", 3), false},
        {std::string(detail::kCleanupPathBytes, 'x'), false},
        {std::string(detail::kCleanupPathBytes - 1, 'x'), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(addCleanupFile(c.path), c.accepted) << c.path.size() << " bytes";
        removeCleanupFile(c.path);
    }
    ASSERT_TRUE(sweep().empty());

    for (size_t i = 0; i < detail::kCleanupSlots; ++i) {
        ASSERT_TRUE(addCleanupFile("/out/" + std::to_string(i))) << i;
    }
    EXPECT_FALSE(addCleanupFile("/out/one-too-many"));
    removeCleanupFile("/out/7");
    EXPECT_TRUE(addCleanupFile("/out/one-too-many")) << "a removed entry frees its slot";
    EXPECT_EQ(sweep().size(), detail::kCleanupSlots);
}

TEST(CleanupFiles, ThreadsAddAndRemoveWhileTheHandlerSweeps) {
    ASSERT_TRUE(sweep().empty());
    // A file that stays registered throughout must be found by every sweep that runs.
    ASSERT_TRUE(addCleanupFile("/out/steady.part"));
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([t, &stop] {
            const std::string path = "/out/worker" + std::to_string(t) + ".part";
            while (!stop.load(std::memory_order_relaxed)) {
                if (addCleanupFile(path)) {
                    removeCleanupFile(path);
                }
            }
        });
    }
    std::vector<std::string> swept;
    int steadySeen = 0;
    for (int round = 0; round < 2000; ++round) {
        gSwept = &swept;
        sweepWith(recordPath, yieldOnly);
        gSwept = nullptr;
        for (const std::string& path : swept) {
            EXPECT_TRUE(path == "/out/steady.part" || path.rfind("/out/worker", 0) == 0) << path;
            steadySeen += path == "/out/steady.part" ? 1 : 0;
        }
        swept.clear();
        ASSERT_TRUE(addCleanupFile("/out/steady.part"));
    }
    stop = true;
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(steadySeen, 2000);
    // Every slot came back: nothing was left claimed by the race.
    sweep();
    for (size_t i = 0; i < detail::kCleanupSlots; ++i) {
        ASSERT_TRUE(addCleanupFile("/out/" + std::to_string(i))) << i;
    }
    EXPECT_EQ(sweep().size(), detail::kCleanupSlots);
}

TEST(CleanupFiles, TheStopLineSaysWhatWasDeleted) {
    const struct {
        int deleted;
        const char* line;
    } cases[] = {
        {0, "quarnel-host: stopped by SIGTERM\n"},
        {1, "quarnel-host: stopped by SIGTERM; the partial output was deleted\n"},
        {3, "quarnel-host: stopped by SIGTERM; the partial outputs were deleted\n"},
    };
    for (const auto& c : cases) {
        char line[160];
        const size_t length = detail::formatStopLine(line, sizeof(line), "SIGTERM", c.deleted);
        EXPECT_EQ(std::string(line, length), c.line);
    }
    char tiny[8];
    EXPECT_EQ(detail::formatStopLine(tiny, sizeof(tiny), "SIGTERM", 1), 7u);
    EXPECT_EQ(std::string(tiny), "quarnel");
}

bool removeFile(const char* path) {
    return std::remove(path) == 0;
}

TEST(CleanupFiles, ASweepWaitsForAFileBeingCreatedAndDeletesIt) {
    // Without the wait, the sweep would pass the file before it exists and it would outlive
    // the process that the handler ends.
    const std::string path = ::testing::TempDir() + "cleanup-creation-" +
                             std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                             ".part";
    std::remove(path.c_str());
    ASSERT_TRUE(addCleanupFile(path));
    std::atomic<bool> creating{false};
    std::thread creator([&] {
        CleanupFileCreation creation(path);
        creating = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::FILE* file = std::fopen(path.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fputs("partial", file);
        std::fclose(file);
    });
    while (!creating) {
        std::this_thread::yield();
    }
    EXPECT_EQ(sweepWith(removeFile), 1);
    creator.join();
    std::FILE* left = std::fopen(path.c_str(), "rb");
    EXPECT_EQ(left, nullptr) << path << " outlived the sweep";
    if (left != nullptr) {
        std::fclose(left);
        std::remove(path.c_str());
    }
    EXPECT_TRUE(sweep().empty());
}

TEST(CleanupFiles, ACreationOfAnUnregisteredPathOrAfterItsRemovalGoesAhead) {
    { CleanupFileCreation creation("/out/never-added.part"); }
    ASSERT_TRUE(addCleanupFile("/out/a.wav.part"));
    { CleanupFileCreation creation("/out/a.wav.part"); }
    EXPECT_EQ(sweep(), (std::vector<std::string>{"/out/a.wav.part"}))
        << "a finished creation leaves the file registered";
    ASSERT_TRUE(addCleanupFile("/out/b.wav.part"));
    removeCleanupFile("/out/b.wav.part");
    { CleanupFileCreation creation("/out/b.wav.part"); }
    EXPECT_TRUE(sweep().empty());
}

}  // namespace
}  // namespace qm::cli
