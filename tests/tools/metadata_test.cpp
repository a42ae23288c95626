// What process keeps of an input besides its samples, end to end: FLAC Vorbis comments, WAV
// LIST/INFO, the bext record (its loudness fields set to the output's measured figures), the
// WAVE_FORMAT_EXTENSIBLE header with its channel map; what a container cannot hold is said,
// and an input with none of it gives an output with none.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstring>

#include "tests/tools/test_support.h"

namespace qm::test {
namespace {

struct Tags {
    std::string title, artist, album;
};

using Bext = SF_BROADCAST_INFO_VAR(16384);

/// Writes music with tags, and with a bext record and a channel map where asked.
void writeTagged(const std::string& path, int format, bool bext) {
    const AudioData music = makeMusic(44100, 4.0, 21, -1.0);
    SF_INFO info = {};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // With no handle to ask, sf_strerror(nullptr) gives the reason for the failed open. The
    // assertion leaves only this helper; the calling test goes on.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // Tags and the bext record are set before the first samples, while libsndfile can still place
    // them in the header.
    sf_set_string(file, SF_STR_TITLE, "Slow Air");
    // UTF-8 for a letter outside ASCII, so a change of encoding on the way would show. The second
    // escape ends at "s", which is no hex digit.
    sf_set_string(file, SF_STR_ARTIST, "Quartet \xC3\x98st");
    sf_set_string(file, SF_STR_ALBUM, "Evenings");
    if (bext) {
        SF_BROADCAST_INFO b = {};
        std::strcpy(b.description, "take 3");
        std::strcpy(b.originator, "Studio B");
        std::strcpy(b.origination_date, "2026-05-01");
        // Version 1 of the record has no loudness fields, so an output of version 2 or later shows
        // that the host raised it.
        b.version = 1;
        ASSERT_EQ(sf_command(file, SFC_SET_BROADCAST_INFO, &b, sizeof(b)), SF_TRUE);
    }
    sf_writef_float(file, music.samples.data(), music.frames());
    sf_close(file);
}

struct ReadBack {
    int format = 0;
    Tags tags;
    bool hasBext = false;
    // Room for a coding history of 16384 bytes, where the plain SF_BROADCAST_INFO has 256.
    Bext bext = {};
    // One entry a channel: libsndfile fills the map only when the size passed matches the channel
    // count, so this suits stereo files alone.
    int map[2] = {0, 0};
    bool hasMap = false;
};

ReadBack readBackFile(const std::string& path) {
    ReadBack r;
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    // An ASSERT cannot be used in a function that returns a value, so the failure is recorded here
    // and the defaults are returned below.
    EXPECT_NE(file, nullptr) << path;
    if (file == nullptr) {
        return r;
    }
    r.format = info.format;
    // A missing tag comes back as null and is turned into an empty string. The copy is needed
    // because libsndfile owns the text, which goes when the file is closed.
    auto text = [file](int kind) {
        const char* t = sf_get_string(file, kind);
        return std::string(t != nullptr ? t : "");
    };
    r.tags = {text(SF_STR_TITLE), text(SF_STR_ARTIST), text(SF_STR_ALBUM)};
    r.hasBext = sf_command(file, SFC_GET_BROADCAST_INFO, &r.bext, sizeof(r.bext)) == SF_TRUE;
    r.hasMap = sf_command(file, SFC_GET_CHANNEL_MAP_INFO, r.map, sizeof(r.map)) == SF_TRUE;
    sf_close(file);
    return r;
}

// A plain text search, not a parser: it takes the first such key after the object's name, so the
// key has to be present in that object. An object that is not found leaves the second search
// starting at npos, which finds nothing and gives NAN.
double jsonAfter(const std::string& json, const std::string& object, const std::string& key) {
    const size_t at = json.find("\"" + object + "\"");
    const size_t k = json.find("\"" + key + "\": ", at);
    // The 4 skips two quotes, the colon and the space: for "rangeLu" the number starts 11
    // characters after the opening quote. std::stod then stops at the first character that is not
    // part of the number.
    return k == std::string::npos ? NAN : std::stod(json.substr(k + key.size() + 4));
}

TEST(Metadata, TagsInfoBextAndTheExtensibleHeaderAreKept) {
    REQUIRE_OUR_PLUGIN();
    ScratchDir dir;
    const std::string flac = dir.path("tagged.flac");
    const std::string wav = dir.path("broadcast.wav");
    const std::string wavex = dir.path("extensible.wav");
    writeTagged(flac, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false);
    writeTagged(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_16, true);
    writeTagged(wavex, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, true);
    const Tags tags = {"Slow Air", "Quartet \xC3\x98st", "Evenings"};
    struct Case {
        std::string in, out;
        int format;  // the output's libsndfile format
        bool bext;
    };
    // The name's ending alone does not settle the output format: a .wav is plain WAV for the FLAC
    // input and WAVEX for the extensible one, and the sample size follows the input in each case.
    const Case cases[] = {
        {flac, "tagged-out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, false},
        {flac, "tagged-out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, false},  // as LIST/INFO
        {wav, "broadcast-out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
        {wavex, "extensible-out.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        const std::string out = dir.path(c.out);
        // "--json -" sends the report to standard output, where jsonAfter looks up the figures
        // that the bext fields are compared with.
        const RunResult run = runHost(
            {"process", "--json", "-", "--param", "Threshold=-6dB", c.in, out, ourPlugin()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const ReadBack r = readBackFile(out);
        EXPECT_EQ(r.format, c.format);
        EXPECT_EQ(r.tags.title, tags.title);
        EXPECT_EQ(r.tags.artist, tags.artist);
        EXPECT_EQ(r.tags.album, tags.album);
        // Checked both ways: a bext record that turns up in an output whose input had none fails
        // too.
        ASSERT_EQ(r.hasBext, c.bext);
        if (c.bext) {
            EXPECT_STREQ(r.bext.description, "take 3");
            EXPECT_STREQ(r.bext.originator, "Studio B");
            // The date fills its 10 characters with no terminator of its own, so the length is
            // given instead of comparing it as a C string.
            EXPECT_EQ(std::string(r.bext.origination_date, 10), "2026-05-01");
            EXPECT_GE(r.bext.version, 2);
            // The loudness fields hold the output's own figures, in hundredths.
            EXPECT_EQ(r.bext.loudness_value,
                      std::lround(jsonAfter(run.out, "outputLoudness", "integratedLufs") * 100));
            // A range of 6.5 LU, for example, is stored as 650.
            EXPECT_EQ(r.bext.loudness_range,
                      std::lround(jsonAfter(run.out, "outputLoudness", "rangeLu") * 100));
            EXPECT_EQ(r.bext.max_true_peak_level,
                      std::lround(jsonAfter(run.out, "outputLoudness", "truePeakDbtp") * 100));
            EXPECT_EQ(r.bext.max_momentary_loudness, 0x7FFF) << "not measured";
            // Only the part shared by the 16-bit and 24-bit cases is matched.
            EXPECT_TRUE(contains(r.bext.coding_history, "A=PCM,F=44100")) << r.bext.coding_history;
        }
        // The mask drops the sample format bits, leaving the container to compare.
        if ((c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX) {
            ASSERT_TRUE(r.hasMap);
            EXPECT_EQ(r.map[0], SF_CHANNEL_MAP_LEFT);
            EXPECT_EQ(r.map[1], SF_CHANNEL_MAP_RIGHT);
        }
    }
}

TEST(Metadata, UnmeasuredLoudnessFieldsAreMarkedUnknown) {
    REQUIRE_OUR_PLUGIN();
    ScratchDir dir;
    const std::string wav = dir.path("broadcast.wav");
    writeTagged(wav, SF_FORMAT_WAV | SF_FORMAT_PCM_24, true);
    const std::string out = dir.path("out.wav");
    // Without meters there are no output figures to store, yet the rest of the record must still
    // come through.
    const RunResult run = runHost({"process", "--no-meters", wav, out, ourPlugin()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const ReadBack r = readBackFile(out);
    ASSERT_TRUE(r.hasBext);
    EXPECT_STREQ(r.bext.description, "take 3");
    // Zero would be a valid reading, so a field without a measurement needs the marker 0x7FFF; as
    // hundredths that would be 327.67.
    EXPECT_EQ(r.bext.loudness_value, 0x7FFF) << "the input's 0.00 LUFS is not the output's";
    EXPECT_EQ(r.bext.loudness_range, 0x7FFF);
    EXPECT_EQ(r.bext.max_true_peak_level, 0x7FFF);
}

TEST(Metadata, WhatAContainerCannotHoldIsSaidAndAPlainInputStaysPlain) {
    REQUIRE_OUR_PLUGIN();
    ScratchDir dir;
    const std::string wavex = dir.path("extensible.wav");
    writeTagged(wavex, SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, true);
    // Losing the chunk and the header is not an error: the run still ends with 0 and reports the
    // loss on standard output.
    const RunResult run = runHost({"process", wavex, dir.path("out.flac"), ourPlugin()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out,
                         "the input's bext chunk and extensible header cannot be kept in "
                         "24-bit FLAC"))
        << run.out;
    // The tags survive the same run, since FLAC has its own place for them.
    EXPECT_EQ(readBackFile(dir.path("out.flac")).tags.title, "Slow Air");

    // No tags, no bext, no extensible header in: none out, a plain format-1 WAV.
    ASSERT_TRUE(writeAudio(dir.path("plain.wav"), makeMusic(44100, 2.0, 1, -1.0),
                           SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    ASSERT_EQ(runHost({"process", dir.path("plain.wav"), dir.path("plain-out.wav"), ourPlugin()})
                  .exitCode,
              0);
    // The raw bytes are examined because readBackFile gives an empty string both for a missing tag
    // and for an empty one.
    const std::string bytes = slurpFile(dir.path("plain-out.wav"));
    // A plain PCM WAV header takes 44 bytes (12 for RIFF, 24 for fmt, 8 for the data chunk's
    // header), so more than that means there are samples. It also makes the access to byte 20
    // valid.
    ASSERT_GT(bytes.size(), 44u);
    EXPECT_EQ(bytes.find("LIST"), std::string::npos);
    EXPECT_EQ(bytes.find("bext"), std::string::npos);
    // The format tag's low byte, after 12 bytes of RIFF header and 8 of fmt chunk header. An
    // extensible header would have 0xFE here.
    EXPECT_EQ(bytes[20], 1) << "WAVE_FORMAT_PCM";
    EXPECT_FALSE(readBackFile(dir.path("plain-out.wav")).hasBext);
}

}  // namespace
}  // namespace qm::test
