// `analyze` end to end: the real host measures music-like files (16-bit WAV, 24-bit FLAC, a
// mono file, one with clipped samples) and agrees with the tests' own meter; the album's row,
// the JSON with process's keys, a file that cannot be read among good ones.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <regex>

#include "tests/tools/reference_meter.h"
#include "tests/tools/test_support.h"

namespace qm::test {
namespace {

double jsonValue(const std::string& json, const std::string& key, size_t from = 0) {
    const size_t at = json.find("\"" + key + "\": ", from);
    if (at == std::string::npos) {
        return NAN;
    }
    return std::stod(json.substr(at + key.size() + 4));
}

TEST(Analyze, MeasuresEachFileAndTheAlbumAsAnIndependentMeterDoes) {
    ScratchDir dir;
    AudioData clipped = makeMusic(44100, 6.0, 4, -0.5);
    // 50 samples at full scale: a 16-bit file holds them at its largest codes.
    for (size_t i = 0; i < 50; ++i) {
        clipped.samples[1000 + i * 977] = i % 2 == 0 ? 1.0f : -1.0f;
    }
    AudioData mono = makeMusic(48000, 5.0, 9, -6.0);
    AudioData monoData;
    monoData.sampleRate = 48000;
    monoData.channels = 1;
    for (int64_t i = 0; i < mono.frames(); ++i) {
        monoData.samples.push_back(mono.sample(i, 0));
    }
    struct File {
        std::string name;
        AudioData data;
        int format;
        int64_t clipped;
    };
    std::vector<File> files = {
        {"a.wav", makeMusic(44100, 6.0, 1, -1.0), SF_FORMAT_WAV | SF_FORMAT_PCM_16, 0},
        {"b.flac", makeMusic(44100, 7.0, 2, -6.0, true), SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 0},
        {"c.wav", clipped, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 50},
    };
    std::vector<std::string> args = {"analyze", "--json", "-"};
    std::vector<std::vector<float>> written;
    for (File& f : files) {
        ASSERT_TRUE(writeAudio(dir.path(f.name), f.data, f.format));
        AudioData back;
        ASSERT_TRUE(readAudio(dir.path(f.name), back));
        f.data = back;  // as the file holds it: quantized, clipped
        written.push_back(back.samples);
        args.push_back(dir.path(f.name));
    }
    const RunResult run = runHost(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    size_t at = 0;
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        at = run.out.find("\"file\": \"" + dir.path(f.name) + "\"", at);
        ASSERT_NE(at, std::string::npos) << run.out;
        const ReferenceFigures r = referenceMeasure(f.data.samples, 2, f.data.sampleRate);
        EXPECT_NEAR(jsonValue(run.out, "integratedLufs", at), r.integratedLufs, 0.05);
        EXPECT_NEAR(jsonValue(run.out, "samplePeakDbfs", at), r.samplePeakDb, 0.001);
        EXPECT_NEAR(jsonValue(run.out, "truePeakDbtp", at), r.truePeakDb, 0.1);
        EXPECT_NEAR(
            jsonValue(run.out, "plrDb", at),
            jsonValue(run.out, "truePeakDbtp", at) - jsonValue(run.out, "integratedLufs", at),
            1e-9);
        EXPECT_EQ(jsonValue(run.out, "clippedSamples", at), double(f.clipped));
        EXPECT_GT(jsonValue(run.out, "rangeLu", at), 0.0);
    }
    const size_t album = run.out.find("\"album\": ");
    ASSERT_NE(album, std::string::npos);
    EXPECT_NEAR(jsonValue(run.out, "integratedLufs", album),
                referenceAlbumLoudness(written, 2, 44100), 0.05);
    EXPECT_EQ(jsonValue(run.out, "clippedSamples", album), 50.0);

    // The table: a row a file, the album's, and a mono file measured as dual mono, said so.
    ASSERT_TRUE(writeAudio(dir.path("mono.wav"), monoData, SF_FORMAT_WAV | SF_FORMAT_PCM_24));
    const RunResult table = runHost({"analyze", dir.path("a.wav"), dir.path("mono.wav"),
                                     dir.path("missing.wav"), dir.path("b.flac")});
    EXPECT_EQ(table.exitCode, 1) << table.err;
    EXPECT_TRUE(std::regex_search(table.out, std::regex("\na\\.wav +[-+0-9.]+ LUFS"))) << table.out;
    EXPECT_TRUE(std::regex_search(table.out, std::regex("\nAlbum +[-+0-9.]+ LUFS"))) << table.out;
    EXPECT_TRUE(contains(table.out, "missing.wav  FAILED: cannot open")) << table.out;
    EXPECT_TRUE(contains(table.out, "dual mono")) << table.out;
    const ReferenceFigures m = referenceMeasure(monoData.samples, 1, 48000);
    std::smatch row;
    ASSERT_TRUE(std::regex_search(table.out, row, std::regex("\nmono\\.wav +([-+0-9.]+) LUFS")));
    EXPECT_NEAR(std::stod(row[1]), m.integratedLufs, 0.05);
}

}  // namespace
}  // namespace qm::test
