// Tests of quarnel-host's built-in WAV codec (tools/host/files/wav_io_builtin.cpp), the audio file
// backend of the Windows build, run under Wine. The expected PCM values were taken from libsndfile
// 1.2.0, the native build's backend, so that both builds write the same samples.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tools/host/files/audio_file.h"
#include "tools/host/files/output_guard.h"

namespace {

namespace fs = std::filesystem;
using qm::cli::AudioReader;
using qm::cli::AudioWriter;
using qm::cli::Container;
using qm::cli::Encoding;
using qm::cli::OutputFormat;

// Gives each test a directory of its own and the helpers to fill it. writeAndRead takes samples
// through the real writer and reader, while writeBytes with WavBuilder puts down hand-made files
// for the reader alone.
class WavFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory carries the running test's name, so two tests of this fixture don't meet
        // in the same files. create_directories accepts one left over from an aborted run.
        dir_ = fs::temp_directory_path() /
               ("qm_wav_" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // With an error_code remove_all reports failure instead of throwing, so a file that cannot
        // be deleted does not turn a passed test into a failed one.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string path(const char* name) const { return (dir_ / name).string(); }

    // Binary mode matters on Windows, where text mode would turn CR LF pairs into LF and stop at a
    // 0x1A byte. A file that cannot be opened gives an empty vector, which the callers' size
    // checks then catch.
    static std::vector<uint8_t> bytesOf(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces what the file held. An empty vector leaves a file of zero bytes, which the "empty"
    // case of the malformed headers relies on.
    static void writeBytes(const std::string& file, const std::vector<uint8_t>& bytes) {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // Writes the interleaved samples as 48 kHz WAV, commits the file and reads it back; if file is
    // given, it also receives the raw bytes. samples.size() must be a multiple of channels. When
    // an output, writer or reader cannot be had, the result is empty, so callers compare its size
    // before they index it.
    std::vector<float> writeAndRead(Encoding encoding, const std::vector<float>& samples,
                                    int32_t channels, std::vector<uint8_t>* file = nullptr) {
        const std::string name = path("out.wav");
        std::string error;
        qm::cli::OutputGuard guard;
        // The path is claimed before it is opened: the guard's open below is given the same name
        // that was claimed here.
        EXPECT_EQ(guard.claim(name, "output", qm::cli::OutputGuard::Content::kAudio, error),
                  qm::cli::OutputGuard::Claim::kClaimed)
            << error;
        std::unique_ptr<qm::cli::OutputFile> out = guard.open(name, error);
        EXPECT_NE(out, nullptr) << error;
        if (out == nullptr) {
            return {};
        }
        auto writer = qm::cli::openAudioWriter(*out, OutputFormat{Container::kWav, encoding}, 48000,
                                               channels, error);
        EXPECT_NE(writer, nullptr) << error;
        if (writer == nullptr) {
            return {};
        }
        // Lengths are passed in frames, not samples: 12 samples on 2 channels are 6 frames.
        EXPECT_TRUE(writer->write(samples.data(), int64_t(samples.size()) / channels, error))
            << error;
        // The order counts: finish completes the audio data, the writer lets go of the output, and
        // then commit puts the file under its name. Reading the bytes or opening a reader has to
        // wait until after that.
        EXPECT_TRUE(writer->finish(error)) << error;
        writer.reset();
        EXPECT_TRUE(out->commit(error)) << error;
        if (file != nullptr) {
            *file = bytesOf(name);
        }
        auto reader = qm::cli::openAudioReader(name, error);
        EXPECT_NE(reader, nullptr) << error;
        if (reader == nullptr) {
            return {};
        }
        EXPECT_EQ(reader->info().channels, channels);
        EXPECT_EQ(reader->info().sampleRate, 48000);
        EXPECT_EQ(reader->info().frames, int64_t(samples.size()) / channels);
        // Eight floats more than were written, so the read below asks for too much and has to stop
        // by itself. With 12 stereo samples there is room for 20 floats: 10 frames are requested
        // and 6 must be returned.
        std::vector<float> back(samples.size() + 8, -7.0f);
        EXPECT_EQ(reader->read(back.data(), int64_t(back.size()) / channels),
                  int64_t(samples.size()) / channels);
        // Drops the spare floats, so that the result has the same length as the input.
        back.resize(samples.size());
        return back;
    }

    fs::path dir_;
};

// Compares floats by their bits, since == takes -0.0f and 0.0f for equal and would miss a lost
// sign.
uint32_t bitsOf(float x) {
    uint32_t b;
    std::memcpy(&b, &x, 4);
    return b;
}
// Puts a little-endian number together from four readable bytes at p, at any alignment. The casts
// come before the shifts because a byte of 0x80 or more shifted by 24 does not fit in an int.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A WAV file of hand-made chunks after "RIFF" size "WAVE".
struct WavBuilder {
    // What follows "WAVE", in the order of the add calls; file() puts the 12-byte head in front.
    std::vector<uint8_t> chunks;
    // Writes sizeField as the chunk's length whatever the body holds, and adds no pad byte. This
    // is the form for headers that lie about their length.
    void add(const char* id, const std::vector<uint8_t>& body, uint32_t sizeField) {
        chunks.insert(chunks.end(), id, id + 4);
        for (int i = 0; i < 4; ++i) {
            chunks.push_back(uint8_t(sizeField >> (8 * i)));
        }
        chunks.insert(chunks.end(), body.begin(), body.end());
    }
    // The well-formed chunk: the true size, then a zero byte if that size is odd. The pad is not
    // counted in the size field, so a body of 5 bytes is stored as 6 with a size of 5.
    void add(const char* id, const std::vector<uint8_t>& body) {
        add(id, body, uint32_t(body.size()));
        if (body.size() & 1) {
            chunks.push_back(0);
        }
    }
    // Builds the body of a fmt chunk: 16 bytes for a plain tag, 40 for the extensible tag 0xFFFE.
    // Nothing is validated, so the tests can ask for zero channels or a 12-bit depth.
    static std::vector<uint8_t> fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                    uint16_t subTag = 0) {
        std::vector<uint8_t> f;
        auto put = [&f](uint32_t v, int n) {
            for (int i = 0; i < n; ++i) {
                f.push_back(uint8_t(v >> (8 * i)));
            }
        };
        // Bytes per frame, for example 2 channels * 16 bits / 8 = 4.
        const uint16_t align = uint16_t(channels * bits / 8);
        put(tag, 2);
        put(channels, 2);
        put(rate, 4);
        // Bytes per second, in unsigned arithmetic that may wrap: the rate 0x80000000 with 2 bytes
        // per frame gives 0 here.
        put(rate * align, 4);
        put(align, 2);
        put(bits, 2);
        if (tag == 0xFFFE) {
            // The number of extension bytes that follow this field: 2 for the valid bits, 4 for
            // the channel mask and 16 for the GUID.
            put(22, 2);
            put(bits, 2);
            put(3, 4);  // channel mask
            // The real format is the first two bytes of the sub-format GUID; the 14 bytes of
            // guidTail complete it.
            put(subTag, 2);
            const uint8_t guidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                          0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
            f.insert(f.end(), guidTail, guidTail + 14);
        }
        return f;
    }
    std::vector<uint8_t> file() const {
        std::vector<uint8_t> f = {'R', 'I', 'F', 'F'};
        // The RIFF size leaves out its own 8-byte head but counts the four letters "WAVE", so a
        // file without chunks says 4.
        const uint32_t size = uint32_t(4 + chunks.size());
        for (int i = 0; i < 4; ++i) {
            f.push_back(uint8_t(size >> (8 * i)));
        }
        f.insert(f.end(), {'W', 'A', 'V', 'E'});
        f.insert(f.end(), chunks.begin(), chunks.end());
        return f;
    }
};

TEST_F(WavFiles, FloatRoundTripKeepsEveryBitAndWritesAPlainFloatHeader) {
    // Besides plain values these are a negative zero, two denormals (1e-39 and -1e-41), values far
    // beyond full scale and one near the largest float. Clipping, or flushing small numbers to
    // zero, would change their bits.
    const std::vector<float> samples = {0.0f,   -0.0f,   1.0f,       -1.0f,   4.0f, -12.5f,
                                        1e-39f, -1e-41f, 0.1234567f, 3.4e38f, 0.5f, -0.25f};
    std::vector<uint8_t> file;
    const std::vector<float> back = writeAndRead(Encoding::kFloat32, samples, 2, &file);
    ASSERT_EQ(back.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(bitsOf(back[i]), bitsOf(samples[i])) << "sample " << i;
    }
    // As libsndfile lays it out: fmt (16 bytes, format 3), fact with the frame count, PAD of
    // 8 + 8 per channel, data: 12 + 24 + 12 + 32 + 8 + 48 bytes.
    ASSERT_EQ(file.size(), 136u);
    // The RIFF size is 136 - 8. The checks below follow from the chunk positions: the fmt body
    // starts at 20 and fact at 36, PAD comes at 48 after fact's 8 + 4 bytes, and data at 48 + 8 +
    // 24 = 80.
    EXPECT_EQ(le32(&file[4]), 128u);
    EXPECT_EQ(file[20], 3);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "fact");
    // 12 samples on 2 channels are 6 frames; the data size further down is in bytes, 12 * 4 = 48.
    EXPECT_EQ(le32(&file[44]), 6u);
    EXPECT_EQ(std::string(file.begin() + 48, file.begin() + 52), "PAD ");
    EXPECT_EQ(le32(&file[52]), 24u);
    EXPECT_EQ(std::string(file.begin() + 80, file.begin() + 84), "data");
    EXPECT_EQ(le32(&file[84]), 48u);
}

TEST_F(WavFiles, PcmWritesRoundAndClipAsLibsndfileDoes) {
    struct Case {
        float in;
        int32_t pcm16, pcm24;
    };
    // Inputs are scaled by 32768 or 8388608, taken down to the next whole step and clipped. So 1.5
    // steps are stored as 1 and 2.5 as 2, but -2.5 as -3, not -2. 1.0 would be 32768, one more
    // than 16 bits hold, and becomes 32767; -1.0 fits exactly.
    const Case cases[] = {
        {1.0f, 32767, 8388607},      {-1.0f, -32768, -8388608},
        {0.5f, 16384, 4194304},      {-0.5f, -16384, -4194304},
        {1.5f, 32767, 8388607},      {-1.5f, -32768, -8388608},
        {0.99999f, 32767, 8388524},  {1.0f / 32768, 1, 256},
        {0.7f / 32768, 0, 179},      {1.5f / 32768, 1, 384},
        {2.5f / 32768, 2, 640},      {-2.5f / 32768, -3, -640},
        {1.0f / 8388608, 0, 1},      {2.5f / 8388608, 0, 2},
        {0.999999f, 32767, 8388599}, {0.0f, 0, 0},
    };
    std::vector<float> samples;
    for (const Case& c : cases) {
        samples.push_back(c.in);
    }
    for (Encoding encoding : {Encoding::kPcm16, Encoding::kPcm24}) {
        const bool is16 = encoding == Encoding::kPcm16;
        SCOPED_TRACE(is16 ? "16 bit" : "24 bit");
        std::vector<uint8_t> file;
        const std::vector<float> back = writeAndRead(encoding, samples, 1, &file);
        ASSERT_EQ(back.size(), samples.size());
        // PCM files have no fact or PAD chunk, so the samples start at 12 + 24 + 8 = 44. The 16
        // mono samples take 32 or 48 bytes, both even, so no pad byte is added to the size.
        ASSERT_EQ(file.size(), 44 + samples.size() * (is16 ? 2 : 3));
        for (size_t i = 0; i < samples.size(); ++i) {
            const uint8_t* p = &file[44 + i * (is16 ? 2 : 3)];
            // Both forms restore the sign. The 24-bit one puts its three bytes at the top of a
            // 32-bit word and shifts back down: 00 00 80 becomes 0x80000000 and then -8388608.
            const int32_t stored =
                is16 ? int16_t(p[0] | p[1] << 8)
                     : int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 24) >>
                           8;
            const int32_t expected = is16 ? cases[i].pcm16 : cases[i].pcm24;
            EXPECT_EQ(stored, expected) << "input " << cases[i].in;
            // An exact comparison works here, as dividing these integers by a power of two loses
            // nothing in a float. The reader must divide by 32768 and not 32767, so a clipped 1.0
            // comes back slightly below 1.
            EXPECT_EQ(back[i], float(expected) / (is16 ? 32768.0f : 8388608.0f));
        }
    }
}

TEST_F(WavFiles, ReadsEveryPcmAndFloatKindAsLibsndfileDoes) {
    struct Case {
        const char* name;
        uint16_t tag, bits, subTag;
        std::vector<uint8_t> data;
        std::vector<float> expected;
        const char* format;
    };
    // 0.1 is exact in neither double nor float, so the f64 case also shows that the reader rounds
    // to the nearest float.
    const double tenth = 0.1;
    uint64_t tenthBits;
    std::memcpy(&tenthBits, &tenth, 8);
    std::vector<uint8_t> doubles;
    for (int i = 0; i < 8; ++i) {
        doubles.push_back(uint8_t(tenthBits >> (8 * i)));
    }
    // 8-bit samples are unsigned around 0x80, so 0xFF is 127 / 128; the wider ones are signed, low
    // byte first. In the s32 case 0x7FFFFFFF / 2^31 has more digits than a float can hold and
    // rounds to exactly 1.0.
    const std::vector<Case> cases = {
        {"u8",
         1,
         8,
         0,
         {0x00, 0x80, 0xFF},
         {-1.0f, 0.0f, 127.0f / 128},
         "WAV (Microsoft), Unsigned 8 bit PCM"},
        {"s16",
         1,
         16,
         0,
         {0x00, 0x80, 0x00, 0x40, 0xFF, 0x7F},
         {-1.0f, 0.5f, 32767.0f / 32768},
         "WAV (Microsoft), Signed 16 bit PCM"},
        {"s24",
         1,
         24,
         0,
         {0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00},
         {8388607.0f / 8388608, -1.0f, 1.0f / 8388608},
         "WAV (Microsoft), Signed 24 bit PCM"},
        {"s32",
         1,
         32,
         0,
         {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x80, 0x80, 0x00, 0x00, 0x00},
         {1.0f, -1.0f, 128.0f / 2147483648.0f},
         "WAV (Microsoft), Signed 32 bit PCM"},
        {"f64", 3, 64, 0, doubles, {float(tenth)}, "WAV (Microsoft), 64 bit float"},
        {"extensible s16",
         0xFFFE,
         16,
         1,
         {0x00, 0xC0},
         {-0.5f},
         "WAVEX (Microsoft), Signed 16 bit PCM"},
        {"extensible f32",
         0xFFFE,
         32,
         3,
         {0x00, 0x00, 0x40, 0x40},
         {3.0f},
         "WAVEX (Microsoft), 32 bit float"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WavBuilder wav;
        // Its 5 bytes take 6 in the file, so a reader that steps on by the bare size would look
        // for "fmt " one byte too early. It also shows that fmt need not be the first chunk.
        wav.add("LIST", {'I', 'N', 'F', 'O', 'x'});  // odd size, padded: must be skipped
        wav.add("fmt ", WavBuilder::fmt(c.tag, 1, 22050, c.bits, c.subTag));
        // The data of u8 (3 bytes) and s24 (9 bytes) is odd and gets a pad byte, which must not be
        // counted or returned as a sample.
        wav.add("data", c.data);
        const std::string name = path("in.wav");
        writeBytes(name, wav.file());
        std::string error;
        auto reader = qm::cli::openAudioReader(name, error);
        ASSERT_NE(reader, nullptr) << error;
        EXPECT_EQ(reader->info().format, c.format);
        EXPECT_EQ(reader->info().frames, int64_t(c.expected.size()));
        EXPECT_EQ(reader->info().sampleRate, 22050);
        // Room for 4 more samples than the file has, so the count that read returns has to come
        // from the file and not from the request.
        std::vector<float> got(c.expected.size() + 4, -7.0f);
        ASSERT_EQ(reader->read(got.data(), int64_t(got.size())), int64_t(c.expected.size()));
        for (size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(got[i], c.expected[i]) << "sample " << i;
        }
        // Reading on at the end gives 0 frames, which is how a caller's loop knows that it is
        // done.
        EXPECT_EQ(reader->read(got.data(), 4), 0);
    }
}

TEST_F(WavFiles, DataLongerThanTheFileIsCutToTheWholeFramesThere) {
    // 16-bit stereo: the header claims 1000 bytes, the file holds 2 frames and half of one more.
    // The length reported is the claim (250 frames), so that the run says it ended early;
    // streaming writers' 0 and all ones claim nothing.
    for (uint32_t claimed : {1000u, 0u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(claimed);
        WavBuilder wav;
        wav.add("fmt ", WavBuilder::fmt(1, 2, 44100, 16));
        // Ten bytes of 4-byte frames: two whole frames and the two bytes 11 22 of a third, which
        // must not be returned. The explicit size replaces the true one.
        wav.add("data", {0x00, 0x40, 0x00, 0xC0, 0x00, 0x20, 0x00, 0xE0, 0x11, 0x22}, claimed);
        const std::string name = path("cut.wav");
        writeBytes(name, wav.file());
        std::string error;
        auto reader = qm::cli::openAudioReader(name, error);
        ASSERT_NE(reader, nullptr) << error;
        // 1000 / 4 = 250 frames as claimed. For the other two sizes the length comes from the
        // bytes present: 10 / 4 = 2 whole frames.
        EXPECT_EQ(reader->info().frames, claimed == 1000u ? 250 : 2);
        float got[8] = {};
        ASSERT_EQ(reader->read(got, 4), 2);
        // 00 40 is 0x4000, and 16384 / 32768 = 0.5; left and right alternate.
        EXPECT_EQ(got[0], 0.5f);
        EXPECT_EQ(got[1], -0.5f);
        EXPECT_EQ(got[2], 0.25f);
        EXPECT_EQ(got[3], -0.25f);
    }
}

TEST_F(WavFiles, MalformedHeadersAreRefusedWithAReason) {
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    // Wraps a fmt body in an otherwise valid file, so that the fmt chunk is the only thing to
    // refuse. With data false the data chunk is left out instead.
    auto withFmt = [](std::vector<uint8_t> fmt, bool data = true) {
        WavBuilder wav;
        wav.add("fmt ", fmt);
        if (data) {
            wav.add("data", {0, 0, 0, 0});
        }
        return wav.file();
    };
    std::vector<uint8_t> shortFmt = WavBuilder::fmt(1, 1, 44100, 16);
    // 14 bytes end just before the bit depth. The chunk's size field says 14 too, so the chunk is
    // consistent but too short.
    shortFmt.resize(14);
    std::vector<uint8_t> shortExtensible = WavBuilder::fmt(0xFFFE, 1, 44100, 16, 1);
    // Of the 40 bytes of an extensible fmt, 30 keep the sub-format tag but cut the GUID off after
    // its first 4 bytes.
    shortExtensible.resize(30);
    WavBuilder dataFirst;
    dataFirst.add("data", {0, 0});
    dataFirst.add("fmt ", WavBuilder::fmt(1, 1, 44100, 16));
    WavBuilder runaway;  // a chunk size that points far past the end
    runaway.add("junk", {1, 2}, 0x7FFFFFF0u);
    WavBuilder fmtPastEnd;
    // All 16 bytes of a good fmt are there, but the size claims 400. The reader must refuse it and
    // not use what it found.
    fmtPastEnd.add("fmt ", WavBuilder::fmt(1, 1, 44100, 16), 400);
    std::vector<uint8_t> truncatedRiff = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A'};
    // From damage to the RIFF head, through fmt fields that are cut short or unsupported, to
    // chunks that are missing, out of order or longer than the file. The rate 0x80000000 is one
    // more than an int32_t can hold.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"not riff", {'R', 'I', 'F', 'X', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
        {"aiff", {'F', 'O', 'R', 'M', 4, 0, 0, 0, 'A', 'I', 'F', 'F'}},
        {"truncated riff", truncatedRiff},
        {"no chunks", WavBuilder{}.file()},
        {"fmt too short", withFmt(shortFmt)},
        {"extensible too short", withFmt(shortExtensible)},
        {"zero channels", withFmt(WavBuilder::fmt(1, 0, 44100, 16))},
        {"zero rate", withFmt(WavBuilder::fmt(1, 1, 0, 16))},
        {"rate beyond int32", withFmt(WavBuilder::fmt(1, 1, 0x80000000u, 16))},
        {"12-bit pcm", withFmt(WavBuilder::fmt(1, 1, 44100, 12))},
        {"16-bit float", withFmt(WavBuilder::fmt(3, 1, 44100, 16))},
        {"a-law", withFmt(WavBuilder::fmt(6, 1, 44100, 8))},
        {"no data", withFmt(WavBuilder::fmt(1, 1, 44100, 16), false)},
        {"data before fmt", dataFirst.file()},
        {"runaway chunk", runaway.file()},
        {"fmt past the end", fmtPastEnd.file()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = path("bad.wav");
        writeBytes(name, c.file);
        std::string error;
        EXPECT_EQ(qm::cli::openAudioReader(name, error), nullptr);
        // The message has to name the file. error is new in each pass, so the text cannot stem
        // from an earlier case.
        EXPECT_NE(error.find("bad.wav"), std::string::npos) << error;
    }
    std::string error;
    EXPECT_EQ(qm::cli::openAudioReader(path("missing.wav"), error), nullptr);
    EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST_F(WavFiles, WritesOnlyWavAndLeavesNothingWhenItCannot) {
    std::string error;
    qm::cli::OutputGuard guard;
    // One claim serves the three opens below, each of which comes after the previous output has
    // been destroyed without a commit.
    ASSERT_EQ(guard.claim(path("x.out"), "output", qm::cli::OutputGuard::Content::kAudio, error),
              qm::cli::OutputGuard::Claim::kClaimed)
        << error;
    for (Container container : {Container::kAiff, Container::kFlac}) {
        // Clears the text of the previous container, or its "WAV only" would satisfy the check
        // below.
        error.clear();
        std::unique_ptr<qm::cli::OutputFile> out = guard.open(path("x.out"), error);
        ASSERT_NE(out, nullptr) << error;
        EXPECT_EQ(qm::cli::openAudioWriter(*out, OutputFormat{container, Encoding::kPcm24}, 44100,
                                           2, error),
                  nullptr);
        EXPECT_NE(error.find("WAV only"), std::string::npos) << error;
    }
    std::unique_ptr<qm::cli::OutputFile> out = guard.open(path("x.out"), error);
    ASSERT_NE(out, nullptr) << error;
    // Now with the default format: a sample rate of 0 is refused, and so is a channel count of 0
    // on the next line.
    EXPECT_EQ(qm::cli::openAudioWriter(*out, OutputFormat{}, 0, 2, error), nullptr);
    EXPECT_EQ(qm::cli::openAudioWriter(*out, OutputFormat{}, 44100, 0, error), nullptr);
    // The output is dropped uncommitted before the directory is counted, since a temporary file
    // may exist as long as it is open.
    out.reset();
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 0)
        << "no output and no temporary file";
}

TEST_F(WavFiles, OddPcmDataIsPaddedAndLongRunsStream) {
    // 24-bit mono with an odd number of frames: the data chunk gets its pad byte, and the RIFF
    // size counts it. Many blocks in a row come back in order.
    std::vector<float> samples(9001);
    for (size_t i = 0; i < samples.size(); ++i) {
        // Steps of 1/1024 from -1000/1024 to 1000/1024, inside full scale so that nothing clips.
        // The pattern repeats after 2001 samples, so a block that is lost or swapped at a
        // power-of-two size shows up as wrong values.
        samples[i] = float(int32_t(i % 2001) - 1000) / 1024.0f;
    }
    std::vector<uint8_t> file;
    const std::vector<float> back = writeAndRead(Encoding::kPcm24, samples, 1, &file);
    // 9001 * 3 = 27003 bytes of data is odd, so the file is 44 + 27003 + 1 = 27048 bytes long.
    ASSERT_EQ(file.size(), 44 + 9001 * 3 + 1);
    EXPECT_EQ(le32(&file[4]), uint32_t(file.size() - 8));
    // The data chunk's own size leaves the pad byte out: 27003, while the RIFF size above counts
    // it and is 27040.
    EXPECT_EQ(le32(&file[40]), 9001u * 3);
    ASSERT_EQ(back.size(), samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        ASSERT_EQ(back[i], samples[i]) << "sample " << i;  // k / 1024 is exact in 24 bits
    }
}

}  // namespace
