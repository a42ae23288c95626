// quarnel-host's output guard on Windows, run under Wine: file identity by volume and file
// index, exclusive temporary files replaced onto their targets with MoveFileEx, the target
// untouched when a file is not committed, and devices written directly.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tools/host/files/output_guard.h"

namespace {

namespace fs = std::filesystem;
using qm::cli::AppendFile;
using qm::cli::OutputFile;
using qm::cli::OutputGuard;

// Checks which output names the guard accepts and what reaches the disk when files are written
// through it. The fixture gives each test a folder of its own, and the tests follow the guard's
// order of use: protect inputs, claim a target, open it, write, then commit or drop the file.
// Results are judged from outside, by reading the target's text and counting the folder's entries.
// The last test opens one log from several threads, each with its own guard.
class GuardFiles : public ::testing::Test {
  protected:
    // The folder is named after the running test, so tests do not share files. Removing it first
    // clears what an aborted run may have left.
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("qm_guard_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const char* name) const { return (dir_ / name).string(); }
    // The unnamed stream is destroyed at the end of the statement, so the text is written out and
    // the handle closed before the test goes on.
    static void put(const std::string& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }
    static std::string text(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    size_t files() const {
        return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    OutputGuard::Claim claim(OutputGuard& guard, const std::string& target,
                             OutputGuard::Content content = OutputGuard::Content::kOther) {
        // Cleared so that a message checked afterwards comes from this claim and not from an
        // earlier one.
        error_.clear();
        return guard.claim(target, "output", content, error_);
    }

    fs::path dir_;
    std::string error_;
};

TEST_F(GuardFiles, OneFileUnderTwoNamesOrInAnotherCaseIsAClash) {
    put(path("in.wav"), "input");
    ASSERT_TRUE(CreateHardLinkA(path("link.wav").c_str(), path("in.wav").c_str(), nullptr));
    EXPECT_EQ(qm::cli::identifyFile(path("in.wav")), qm::cli::identifyFile(path("link.wav")));
    // The contents equal those of in.wav, so this shows that identity depends on the file itself
    // and not on its bytes.
    put(path("other.wav"), "input");
    EXPECT_FALSE(qm::cli::identifyFile(path("in.wav")) == qm::cli::identifyFile(path("other.wav")));

    OutputGuard guard;
    guard.protect(path("in.wav"), "input file");
    EXPECT_EQ(claim(guard, path("link.wav")), OutputGuard::Claim::kClash);
    EXPECT_NE(error_.find("is the input file"), std::string::npos) << error_;
    EXPECT_EQ(claim(guard, path("IN.WAV")), OutputGuard::Claim::kClash) << "names are case-blind";
    EXPECT_EQ(claim(guard, path("new.wav")), OutputGuard::Claim::kClaimed) << error_;
    // The test never creates new.wav, so the second spelling has to clash with the earlier claim
    // and not with the protected input.
    EXPECT_EQ(claim(guard, path("NEW.wav")), OutputGuard::Claim::kClash) << "one new file, twice";
    EXPECT_EQ(text(path("in.wav")), "input");
}

TEST_F(GuardFiles, ACommitReplacesTheTargetWholeAndLeavesNoTemporaryFile) {
    put(path("out.json"), "old");
    OutputGuard guard;
    ASSERT_EQ(claim(guard, path("out.json")), OutputGuard::Claim::kClaimed) << error_;
    std::unique_ptr<OutputFile> file = guard.open(path("out.json"), error_);
    ASSERT_NE(file, nullptr) << error_;
    EXPECT_EQ(file->kind(), OutputFile::Kind::kReplace);
    ASSERT_TRUE(file->write("new text", 8));
    // Two entries are the old target and the temporary file; after the commit only the target may
    // remain.
    EXPECT_EQ(files(), 2u) << "the temporary file beside the target";
    EXPECT_EQ(text(path("out.json")), "old") << "untouched until the commit";
    ASSERT_TRUE(file->commit(error_)) << error_;
    EXPECT_EQ(text(path("out.json")), "new text");
    EXPECT_EQ(files(), 1u);
}

TEST_F(GuardFiles, AFileNotCommittedLeavesTheTargetAsItWas) {
    put(path("out.wav"), "old");
    OutputGuard guard;
    ASSERT_EQ(claim(guard, path("out.wav"), OutputGuard::Content::kAudio),
              OutputGuard::Claim::kClaimed);
    {
        std::unique_ptr<OutputFile> file = guard.open(path("out.wav"), error_);
        ASSERT_NE(file, nullptr) << error_;
        ASSERT_TRUE(file->write("half a file", 11));
    }
    // The scope above has destroyed the OutputFile without a commit, so its temporary file must be
    // gone and the old text still in place.
    EXPECT_EQ(text(path("out.wav")), "old");
    EXPECT_EQ(files(), 1u);
}

TEST_F(GuardFiles, FoldersMissingFoldersAndReadOnlyFilesAreRefused) {
    fs::create_directory(path("folder"));
    put(path("locked.wav"), "keep");
    ASSERT_TRUE(SetFileAttributesA(path("locked.wav").c_str(), FILE_ATTRIBUTE_READONLY));
    OutputGuard guard;
    const struct {
        std::string target;
        const char* reason;
    } cases[] = {{path("folder"), "it is a folder"},
                 {path("missing\\out.wav"), "does not exist"},
                 {path("locked.wav"), "read-only"},
                 {"-", "needs a file name"}};
    // Each target fails for a different reason, and only a part of the message is compared.
    // Expectations let the remaining cases run after one fails.
    for (const auto& c : cases) {
        EXPECT_EQ(claim(guard, c.target), OutputGuard::Claim::kUnwritable) << c.target;
        EXPECT_NE(error_.find(c.reason), std::string::npos) << error_;
    }
    // The attribute is cleared because DeleteFile refuses read-only files, which could leave the
    // folder behind after TearDown.
    SetFileAttributesA(path("locked.wav").c_str(), FILE_ATTRIBUTE_NORMAL);
    EXPECT_EQ(text(path("locked.wav")), "keep");
}

TEST_F(GuardFiles, TheNullDeviceIsWrittenDirectlyEvenForAudio) {
    OutputGuard guard;
    ASSERT_EQ(claim(guard, "NUL", OutputGuard::Content::kAudio), OutputGuard::Claim::kClaimed)
        << error_;
    std::unique_ptr<OutputFile> file = guard.open("NUL", error_);
    ASSERT_NE(file, nullptr) << error_;
    EXPECT_EQ(file->kind(), OutputFile::Kind::kDirect);
    EXPECT_TRUE(file->write("bytes", 5));
    EXPECT_TRUE(file->commit(error_)) << error_;
}

// A results log: FILE_APPEND_DATA puts each write at the end, whichever of several handles on
// several threads writes it; what the file held is kept.
TEST_F(GuardFiles, AppendsFromSeveralHandlesAndThreadsKeepEveryLineWhole) {
    put(path("log.jsonl"), "earlier\n");
    constexpr int kWriters = 4;
    constexpr int kLines = 200;
    // The filler is 1 to 9000 letters long and follows from the two numbers alone, so the reader
    // can rebuild each line. Writer 1 with n = 10 gives 9901 % 9000 = 901, hence 902 times the
    // letter b.
    auto lineOf = [](int writer, int n) {
        return std::to_string(writer) + " " + std::to_string(n) + " " +
               std::string(static_cast<size_t>(1 + (writer * 131 + n * 977) % 9000),
                           static_cast<char>('a' + writer)) +
               "\n";
    };
    std::vector<std::thread> writers;
    // Sized before the threads start, so that each one can write to its own slot without a lock
    // while the vector never moves.
    std::vector<std::string> errors(kWriters);
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            // Each thread needs its own guard, since a single guard answers a second claim on the
            // same file with a clash.
            OutputGuard guard;
            std::string& error = errors[static_cast<size_t>(w)];
            if (guard.claim(path("log.jsonl"), "results log", OutputGuard::Content::kOther,
                            error) != OutputGuard::Claim::kClaimed) {
                return;
            }
            std::unique_ptr<AppendFile> file = guard.openAppend(path("log.jsonl"), error);
            for (int n = 0; file && n < kLines; ++n) {
                if (!file->append(lineOf(w, n), error)) {
                    return;
                }
            }
        });
    }
    for (std::thread& writer : writers) {
        writer.join();
    }
    for (const std::string& error : errors) {
        EXPECT_TRUE(error.empty()) << error;
    }
    std::ifstream in(path("log.jsonl"), std::ios::binary);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "earlier");
    std::vector<int> counts(kWriters, 0);
    while (std::getline(in, line)) {
        int w = -1;
        int n = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "%d %d", &w, &n), 2) << line.substr(0, 40);
        ASSERT_TRUE(w >= 0 && w < kWriters) << line.substr(0, 40);
        // getline drops the newline, so it is added back before the comparison. Text from another
        // writer inside the line would break the match.
        ASSERT_EQ(line + "\n", lineOf(w, n)) << "a line arrived split";
        ++counts[static_cast<size_t>(w)];
    }
    for (int count : counts) {
        // The order between writers is left open; what counts is that each of the four contributed
        // 200 lines, 800 after the first.
        EXPECT_EQ(count, kLines);
    }
}

}  // namespace
