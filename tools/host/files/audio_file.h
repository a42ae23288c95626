// Audio files for quarnel-host: reading any file the backend knows, writing WAV (RF64 past its
// 4 GiB), AIFF or FLAC into a file the output guard opened (output_guard.h).
//
// Contract: main thread. Samples are interleaved 32-bit floats at full scale 1.0; float files
// keep values beyond full scale, integer files are written clipped to it, NaN as 0. Nothing throws:
// open functions return null and writes return false with a one-line reason in error. The
// backend (libsndfile, or a built-in WAV codec where it is missing) is chosen by the build;
// this header and audio_file.cpp are the same for all.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qm::cli {

/// AudioInfo::frames of a file whose header gives no length (a FLAC stream may not).
constexpr int64_t kUnknownLength = -1;

// RF64 is WAV with 64-bit sizes, for audio past the 4 GiB that WAV's 32-bit sizes hold.
enum class Container { kWav, kRf64, kAiff, kFlac };
enum class Encoding { kFloat32, kPcm16, kPcm24 };

/// How a file stores its samples, so an output can follow it.
struct SampleFormat {
    bool knownContainer = false;  // false: a container the host does not write
    Container container = Container::kWav;
    int32_t bits = 0;  // 8, 16, 24, 32 or 64; 0 for compressed or unusual encodings
    bool isFloat = false;
};

/// What a file holds besides its samples, for an output to keep where its container can:
/// tags (FLAC Vorbis comments, WAV LIST/INFO, AIFF's texts), the broadcast extension (bext),
/// a WAVE_FORMAT_EXTENSIBLE header and its channel map. The libsndfile backend reads and writes
/// it; the built-in WAV codec keeps none.
struct AudioMetadata {
    std::vector<std::pair<int, std::string>> strings;  // libsndfile's SF_STR_* kind, text
    std::vector<uint8_t> broadcast;   // the bext record as libsndfile gives it; empty: none
    bool extensible = false;          // a WAVE_FORMAT_EXTENSIBLE header
    std::vector<int32_t> channelMap;  // libsndfile's SF_CHANNEL_MAP_* per channel; empty: none
    bool empty() const { return strings.empty() && broadcast.empty() && !extensible; }
};

/// The output's measured loudness, for a bext record's loudness fields.
struct BroadcastLoudness {
    double integratedLufs = 0.0;
    double rangeLu = 0.0;
    double truePeakDb = 0.0;
};

struct AudioInfo {
    int64_t frames = 0;  // as the header promises, which a truncated file does not hold
    int32_t sampleRate = 0;
    int32_t channels = 0;
    std::string format;  // e.g. "WAV, Signed 16 bit PCM"
    SampleFormat sampleFormat;
    AudioMetadata metadata;
};

class AudioReader {
  public:
    virtual ~AudioReader() = default;
    virtual const AudioInfo& info() const = 0;
    /// Reads up to frames frames; returns how many were read, 0 at the end or on error.
    virtual int64_t read(float* interleaved, int64_t frames) = 0;
};

/// Opens path for reading; null with error set when it is missing or not a known format.
std::unique_ptr<AudioReader> openAudioReader(const std::string& path, std::string& error);

/// The most audio bytes a WAV or AIFF file holds, with room for its header.
constexpr uint64_t kMaxPlainDataBytes = 0xFFFFFFFFull - 64 - 8 * 1024;

struct OutputFormat {
    Container container = Container::kWav;
    Encoding encoding = Encoding::kFloat32;
};

/// Picks the container from path's extension (.wav, .aif, .aiff, .flac, any case) and the
/// encoding from bits: 0 is the container's default (32-bit float, 24-bit for FLAC, which has
/// no float), 16 and 24 are PCM, 32 is float. False with error set for anything else.
bool chooseOutputFormat(const std::string& path, int bits, OutputFormat& format,
                        std::string& error);

/// E.g. "32-bit float WAV".
std::string describeOutputFormat(const OutputFormat& format);

class AudioWriter {
  public:
    virtual ~AudioWriter() = default;
    virtual bool write(const float* interleaved, int64_t frames, std::string& error) = 0;
    /// Completes the file and makes sure it holds every frame written: false with the reason
    /// when a write failed on the way (a full disk) or the file came out short. A writer
    /// destroyed without finish() leaves an incomplete file.
    virtual bool finish(std::string& error) = 0;
    /// NaN samples written as 0 so far: integer encodings hold no NaN.
    virtual int64_t nanSamplesZeroed() const { return 0; }
    /// The output's loudness, for the bext record it keeps (if any); before finish().
    virtual void setLoudness(const BroadcastLoudness&) {}
    /// What of the input's metadata the output could not keep, in words; empty when all.
    virtual std::string metadataNote() const { return {}; }
};

class OutputFile;

/// Writes audio into file, which must outlive the writer; the caller commits the file after
/// finish(). Null with error set when the format cannot be written. metadata, when given, is
/// kept as far as the container holds it.
std::unique_ptr<AudioWriter> openAudioWriter(OutputFile& file, const OutputFormat& format,
                                             int32_t sampleRate, int32_t channels,
                                             std::string& error,
                                             const AudioMetadata* metadata = nullptr);

/// True when this backend writes RF64.
bool writesRf64();

}  // namespace qm::cli
