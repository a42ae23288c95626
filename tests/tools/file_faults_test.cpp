// quarnel-host's files when things go wrong: signals sent to a real running process, a full
// file system, a writer that refuses the format, a failed rename, NaN output in integer files,
// and inputs shorter than their headers promise or without a length.
// Every case checks what the user sees (the message and the exit code) and that no partial
// output is left behind or passed off as complete.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <thread>

#include "tests/tools/test_support.h"

namespace qm::test {
namespace {

namespace fs = std::filesystem;

// True once a temporary file in dir has some audio in it; false after ten seconds.
bool waitForData(const std::string& dir) {
    for (int i = 0; i < 1000; ++i) {
        for (const std::string& path : temporaryFiles(dir)) {
            std::error_code ec;
            if (fs::file_size(path, ec) > 4096 && !ec) {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class HostSignals : public ::testing::Test {
  protected:
    void SetUp() override {
        // The slow fake takes 20 ms per block: 156 blocks give the test several seconds to act.
        const AudioData tone = makeTone(8000, 2, 80000, 0.9f);
        ASSERT_TRUE(writeAudio(in_, tone));
    }
    ScratchDir dir_;
    std::string in_ = dir_.path("in.wav");
    std::string out_ = dir_.path("out.wav");
};

TEST_F(HostSignals, AStoppingSignalDeletesThePartialOutputAndExitsWith128PlusItsNumber) {
    const struct {
        int signalNumber;
        const char* name;
        int exitCode;
    } cases[] = {
        {SIGINT, "SIGINT", 130},
        {SIGTERM, "SIGTERM", 143},
        {SIGHUP, "SIGHUP", 129},
        {SIGQUIT, "SIGQUIT", 131},
    };
    for (const auto& c : cases) {
        ScratchDir capture;
        SpawnedHost host({"process", in_, out_, fakePlugin("slow")}, capture.path("stdout"),
                         capture.path("stderr"));
        ASSERT_TRUE(host.started());
        ASSERT_TRUE(waitForData(dir_.path(""))) << c.name;
        host.send(c.signalNumber);
        const RunResult r = host.wait();
        EXPECT_EQ(r.signal, 0) << c.name << ": the host handles the signal";
        EXPECT_EQ(r.exitCode, c.exitCode) << c.name;
        EXPECT_EQ(r.err, std::string("quarnel-host: stopped by ") + c.name +
                             "; the partial output was deleted\n");
        EXPECT_TRUE(temporaryFiles(dir_.path("")).empty()) << c.name;
        EXPECT_FALSE(fs::exists(out_)) << c.name;
    }
}

TEST_F(HostSignals, AHangupIgnoredAtStartStaysIgnored) {
    // As under nohup: the child inherits SIGHUP ignored.
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    struct sigaction previous = {};
    sigaction(SIGHUP, &ignore, &previous);
    ScratchDir capture;
    SpawnedHost host({"process", in_, out_, fakePlugin("slow")}, capture.path("stdout"),
                     capture.path("stderr"));
    sigaction(SIGHUP, &previous, nullptr);
    ASSERT_TRUE(host.started());
    ASSERT_TRUE(waitForData(dir_.path("")));
    host.send(SIGHUP);
    const RunResult r = host.wait();
    EXPECT_EQ(r.exitCode, 0) << r.err;
    AudioData output;
    ASSERT_TRUE(readAudio(out_, output));
    EXPECT_EQ(output.frames(), 80000);
}

TEST(HostFileFaults, AFullDiskNeverLeavesAShortFileUnderTheFinalName) {
    ScratchDir dir;
    const std::string in = dir.path("noise.wav");
    ASSERT_TRUE(writeAudio(in, makeNoise(11025)));
    // 11025 frames of 24-bit FLAC take 64 KB. At 52 KB the encoder's last flush failed while
    // finishing, and the run used to end with 0 and a file of 8192 frames and no length.
    const struct {
        const char* name;
        size_t diskBytes;
        bool fits;
    } cases[] = {
        {"out.flac", 52 * 1024, false}, {"out.flac", 20 * 1024, false},
        {"out.flac", 256 * 1024, true}, {"out.wav", 52 * 1024, false},
        {"out.aiff", 52 * 1024, false}, {"out.wav", 256 * 1024, true},
    };
    for (const auto& c : cases) {
        SmallDisk disk(c.diskBytes);
        const std::string out = disk.path(c.name);
        const RunResult r = disk.run({"process", in, out, fakePlugin("gain")});
        const std::string what = std::string(c.name) + " on " + std::to_string(c.diskBytes);
        if (c.fits) {
            EXPECT_EQ(r.exitCode, 0) << what << ": " << r.err;
            AudioData output;
            ASSERT_TRUE(readAudio(out, output)) << what;
            EXPECT_EQ(output.frames(), 11025) << what;
        } else {
            EXPECT_EQ(r.exitCode, 1) << what << ": " << r.out;
            EXPECT_TRUE(contains(r.err, disk.reason())) << what << ": " << r.err;
            EXPECT_FALSE(fs::exists(out)) << what;
        }
        EXPECT_TRUE(temporaryFiles(disk.path("")).empty()) << what;
    }
}

// A copy of a WAV file with another sample rate in its header.
void rewriteRate(const std::string& from, const std::string& to, uint32_t rate) {
    std::string bytes = slurpFile(from);
    const size_t fmt = bytes.find("fmt ");
    ASSERT_NE(fmt, std::string::npos);
    std::memcpy(&bytes[fmt + 12], &rate, 4);  // little-endian, as the file
    writeTextFile(to, bytes);
}

TEST(HostFileFaults, AFormatTheWriterRefusesLeavesNoPartFile) {
    ScratchDir dir;
    const std::string in = dir.path("in.wav");
    ASSERT_TRUE(writeAudio(in, makeTone(44100, 2, 500, 0.5f)));
    for (uint32_t rate : {700000u, 2147483647u}) {
        const std::string fast = dir.path("fast.wav");
        rewriteRate(in, fast, rate);
        const std::string out = dir.path("out.flac");
        const RunResult r = runHost({"process", fast, out, fakePlugin("gain")});
        EXPECT_EQ(r.exitCode, 1) << rate;
        // libsndfile's own reason follows, without its "Error : ".
        const std::string start =
            "quarnel-host: cannot write 24-bit FLAC at " + std::to_string(rate) + " Hz: ";
        EXPECT_EQ(r.err.compare(0, start.size(), start), 0) << r.err;
        EXPECT_FALSE(contains(r.err, "Error")) << r.err;
        EXPECT_FALSE(fs::exists(out)) << rate;
        EXPECT_TRUE(temporaryFiles(dir.path("")).empty()) << rate;
    }
}

TEST(HostFileFaults, AFolderAsTheOutputIsRefusedBeforeTheRun) {
    ScratchDir dir;
    const std::string in = dir.path("in.wav");
    ASSERT_TRUE(writeAudio(in, makeTone(44100, 2, 500, 0.5f)));
    const std::string out = dir.path("d.wav");
    fs::create_directory(out);
    const RunResult r = runHost({"process", in, out, fakePlugin("slow")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "quarnel-host: cannot write the output '" + out + "': it is a folder\n");
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_TRUE(fs::is_directory(out));
    EXPECT_TRUE(temporaryFiles(dir.path("")).empty());
}

TEST(HostFileFaults, NaNOutputIsWrittenAsZeroInIntegerFilesAndSaidSo) {
    ScratchDir dir;
    const std::string in = dir.path("in.wav");
    ASSERT_TRUE(writeAudio(in, makeTone(44100, 2, 2000, 0.5f)));
    // The rude fake puts NaN first in every block's left output: 4 blocks of 512.
    const struct {
        const char* name;
        const char* bits;
        const char* format;  // empty: a float file, which keeps NaN
    } cases[] = {
        {"out.flac", "24", "24-bit FLAC"},
        {"out.flac", "16", "16-bit FLAC"},
        {"out.wav", "16", "16-bit WAV"},
        {"out.aiff", "24", "24-bit AIFF"},
        {"out.wav", "32", ""},
    };
    for (const auto& c : cases) {
        const std::string out = dir.path(c.name);
        const RunResult r = runHost({"process", "--bits", c.bits, in, out, fakePlugin("rude")});
        const std::string what = std::string(c.name) + " " + c.bits;
        ASSERT_EQ(r.exitCode, 0) << what << ": " << r.err;
        EXPECT_TRUE(contains(r.out, "4 output samples were not finite")) << what << r.out;
        AudioData output;
        ASSERT_TRUE(readAudio(out, output)) << what;
        ASSERT_EQ(output.frames(), 2000) << what;
        const std::string zeroed =
            std::string("4 NaN samples were written as 0: ") + c.format + " holds no NaN";
        for (int64_t block = 0; block < 4; ++block) {
            const float first = output.sample(block * 512, 0);
            if (c.format[0] != '\0') {
                EXPECT_EQ(first, 0.0f) << what << " block " << block;
            } else {
                EXPECT_TRUE(std::isnan(first)) << what << " block " << block;
            }
        }
        EXPECT_EQ(contains(r.out, "NaN samples were written as 0"), c.format[0] != '\0')
            << what << r.out;
        if (c.format[0] != '\0') {
            EXPECT_TRUE(contains(r.out, zeroed)) << what << r.out;
        }
        fs::remove(out);
    }
}

// Formats whose headers state their length; a reader gives a truncated one's frames present.
// ADPCM and GSM hold whole blocks, so their lengths round up to a block.
struct StatedLength {
    const char* name;
    int format;
    int32_t channels;
};
const StatedLength kStatedLengths[] = {
    {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2},
    {"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 2},
    {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2},
    {"float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2},
    {"rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 2},
    {"in.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 2},
    {"in.au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 2},
    {"ima.wav", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2},
    {"msadpcm.wav", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 2},
    {"gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 1},
};

AudioData noiseIn(int32_t channels) {
    AudioData noise = makeNoise(20000);
    if (channels == 1) {
        noise.channels = 1;
        noise.samples.resize(20000);
    }
    return noise;
}

TEST(HostFileFaults, AnInputShorterThanItsHeaderIsFlaggedInEveryFormat) {
    ScratchDir dir;
    for (const StatedLength& c : kStatedLengths) {
        const std::string in = dir.path(c.name);
        ASSERT_TRUE(writeAudio(in, noiseIn(c.channels), c.format)) << c.name;
        fs::resize_file(in, fs::file_size(in) * 2 / 3);
        const std::string out = dir.path("out.wav");
        const RunResult r = runHost({"process", in, out, fakePlugin("gain")});
        ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
        AudioData output;
        ASSERT_TRUE(readAudio(out, output));
        EXPECT_GT(output.frames(), 0) << c.name;
        EXPECT_LT(output.frames(), 20000) << c.name;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(
            r.out, m,
            std::regex("Warning         the input ended after ([0-9]+) of the ([0-9]+) frames its "
                       "header promised\n")))
            << c.name << ":\n"
            << r.out;
        EXPECT_EQ(std::stoll(m[1]), output.frames()) << c.name;
        EXPECT_GE(std::stoll(m[2]), 20000) << c.name;
        EXPECT_LE(std::stoll(m[2]), 20480) << c.name << ": at most a block more";
        fs::remove(out);
    }
}

TEST(HostFileFaults, ACompleteInputIsNeverSaidToEndEarly) {
    ScratchDir dir;
    for (const StatedLength& c : kStatedLengths) {
        const std::string in = dir.path(c.name);
        ASSERT_TRUE(writeAudio(in, noiseIn(c.channels), c.format)) << c.name;
        const RunResult r = runHost({"process", in, dir.path("out.wav"), fakePlugin("gain")});
        ASSERT_EQ(r.exitCode, 0) << c.name << ": " << r.err;
        EXPECT_FALSE(contains(r.out, "ended")) << c.name << ":\n" << r.out;
    }
    // 16-bit stereo whose header gives a block align other than its 4 bytes a frame: readers
    // count frames from the samples, and so must the promise.
    for (uint16_t blockAlign : {2, 3, 6, 8}) {
        const AudioData tone = makeTone(44100, 2, 1000, 0.5f);
        const std::string in = dir.path("odd.wav");
        ASSERT_TRUE(writeAudio(in, tone, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
        std::string bytes = slurpFile(in);
        const size_t fmt = bytes.find("fmt ");
        ASSERT_NE(fmt, std::string::npos);
        std::memcpy(&bytes[fmt + 8 + 12], &blockAlign, 2);  // little-endian, as the file
        writeTextFile(in, bytes);
        const RunResult r = runHost({"process", in, dir.path("out.wav"), fakePlugin("gain")});
        ASSERT_EQ(r.exitCode, 0) << blockAlign << ": " << r.err;
        EXPECT_TRUE(contains(r.out, "1000 frames")) << r.out;
        EXPECT_FALSE(contains(r.out, "ended")) << "block align " << blockAlign << ":\n" << r.out;
    }
}

TEST(HostFileFaults, AFlacWithoutALengthIsReadToItsEndAndSaysLengthUnknown) {
    ScratchDir dir;
    const std::string in = dir.path("in.flac");
    ASSERT_TRUE(writeAudio(in, makeTone(44100, 2, 3000, 0.5f), SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    // The total sample count: the low 4 bits of byte 21 and bytes 22 to 25 (STREAMINFO
    // follows "fLaC" and a 4-byte block header; 18 is where its rate, channels, bits start).
    std::string bytes = slurpFile(in);
    bytes[21] = static_cast<char>(bytes[21] & 0xF0);
    std::memset(&bytes[22], 0, 4);
    writeTextFile(in, bytes);
    const std::string out = dir.path("out.wav");
    const RunResult r = runHost({"process", in, out, fakePlugin("gain")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    AudioData output;
    ASSERT_TRUE(readAudio(out, output));
    EXPECT_EQ(output.frames(), 3000);
    EXPECT_TRUE(contains(r.out, "3000 frames (length unknown to its header)")) << r.out;
    EXPECT_FALSE(contains(r.out, "ended")) << r.out;
    EXPECT_FALSE(contains(r.out, "9223372036854775807")) << r.out;
}

}  // namespace
}  // namespace qm::test
