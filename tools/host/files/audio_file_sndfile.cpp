// Audio file backend on libsndfile.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "tools/host/files/audio_file_sndfile.h"
#include "tools/host/files/audio_header.h"
#include "tools/host/files/output_guard.h"

namespace qm::cli {

namespace {

std::string formatName(int format) {
    SF_FORMAT_INFO major = {};
    major.format = format & SF_FORMAT_TYPEMASK;
    SF_FORMAT_INFO subtype = {};
    subtype.format = format & SF_FORMAT_SUBMASK;
    std::string text;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &major, sizeof(major)) == 0 &&
        major.name != nullptr) {
        text = major.name;
    }
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &subtype, sizeof(subtype)) == 0 &&
        subtype.name != nullptr) {
        text += text.empty() ? "" : ", ";
        text += subtype.name;
    }
    return text;
}

// libsndfile words some of its reasons "Error : ..."; the line already says it failed.
std::string withoutErrorPrefix(const char* reason) {
    const std::string text = reason != nullptr ? reason : "";
    const std::string prefix = "Error : ";
    return text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text;
}

SampleFormat sampleFormatOf(int format) {
    SampleFormat result;
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
            result.knownContainer = true;
            result.container = Container::kWav;
            break;
        case SF_FORMAT_RF64:
            result.knownContainer = true;
            result.container = Container::kRf64;
            break;
        case SF_FORMAT_AIFF:
            result.knownContainer = true;
            result.container = Container::kAiff;
            break;
        case SF_FORMAT_FLAC:
            result.knownContainer = true;
            result.container = Container::kFlac;
            break;
        default:
            break;
    }
    switch (format & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_S8:
        case SF_FORMAT_PCM_U8:
            result.bits = 8;
            break;
        case SF_FORMAT_PCM_16:
            result.bits = 16;
            break;
        case SF_FORMAT_PCM_24:
            result.bits = 24;
            break;
        case SF_FORMAT_PCM_32:
            result.bits = 32;
            break;
        case SF_FORMAT_FLOAT:
            result.bits = 32;
            result.isFloat = true;
            break;
        case SF_FORMAT_DOUBLE:
            result.bits = 64;
            result.isFloat = true;
            break;
        default:
            break;
    }
    return result;
}

// A bext record with room for a long coding history.
using BroadcastRecord = SF_BROADCAST_INFO_VAR(16384);

AudioMetadata readMetadata(SNDFILE* file, const SF_INFO& info) {
    AudioMetadata metadata;
    for (int kind = SF_STR_FIRST; kind <= SF_STR_LAST; ++kind) {
        const char* text = sf_get_string(file, kind);
        if (text != nullptr && *text != '\0') {
            metadata.strings.emplace_back(kind, text);
        }
    }
    BroadcastRecord bext = {};
    if (sf_command(file, SFC_GET_BROADCAST_INFO, &bext, sizeof(bext)) == SF_TRUE) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(&bext);
        metadata.broadcast.assign(bytes, bytes + sizeof(bext));
    }
    metadata.extensible = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX;
    std::vector<int> map(static_cast<size_t>(std::max(info.channels, 0)));
    if (metadata.extensible && !map.empty() &&
        sf_command(file, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                   static_cast<int>(map.size() * sizeof(int))) == SF_TRUE) {
        metadata.channelMap.assign(map.begin(), map.end());
    }
    return metadata;
}

class SndfileReader : public AudioReader {
  public:
    SndfileReader(SNDFILE* file, const SF_INFO& sfInfo, int64_t promised, int fd)
        : file_(file), fd_(fd) {
        // libsndfile answers the largest count for a FLAC stream that does not give its length.
        info_.frames = sfInfo.frames == SF_COUNT_MAX ? kUnknownLength
                                                     : std::max<int64_t>(sfInfo.frames, promised);
        info_.sampleRate = sfInfo.samplerate;
        info_.channels = sfInfo.channels;
        info_.format = formatName(sfInfo.format);
        info_.sampleFormat = sampleFormatOf(sfInfo.format);
        info_.metadata = readMetadata(file, sfInfo);
    }
    ~SndfileReader() override {
        sf_close(file_);
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    const AudioInfo& info() const override { return info_; }
    /// Closes fd after the sound file.
    void ownDescriptor(int fd) { fd_ = fd; }
    int64_t read(float* interleaved, int64_t frames) override {
        const sf_count_t got = sf_readf_float(file_, interleaved, frames);
        return got > 0 ? got : 0;
    }

  private:
    SNDFILE* file_;
    int fd_;  // the input's descriptor when this reader owns it; -1 otherwise
    AudioInfo info_;
};

// The output file under libsndfile's virtual I/O, so that every failed write is seen (the
// FLAC encoder drops the error of its last flush and sf_close then answers 0) and so that
// the file is read back through the descriptor it was written on.
struct FileSink {
    static OutputFile& of(void* user) { return *static_cast<OutputFile*>(user); }
    static sf_count_t length(void* user) { return of(user).size(); }
    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        return of(user).seek(offset, whence);
    }
    static sf_count_t read(void* out, sf_count_t count, void* user) {
        const int64_t got = of(user).read(out, static_cast<size_t>(count));
        return got > 0 ? got : 0;
    }
    static sf_count_t write(const void* in, sf_count_t count, void* user) {
        return of(user).write(in, static_cast<size_t>(count)) ? count : 0;
    }
    static sf_count_t tell(void* user) { return of(user).seek(0, SEEK_CUR); }
    static SF_VIRTUAL_IO io() { return {length, seek, read, write, tell}; }
};

// Frames a finished file holds, read back as a reader would: the header's count, which
// libsndfile trims to the bytes present for WAV and AIFF; for FLAC the stream header's count,
// with the last of those frames sought and decoded, so that a file cut short never passes
// (decoding it all would double the time a long FLAC output takes, on one thread).
int64_t framesInFile(OutputFile& file, bool flac) {
    if (file.seek(0, SEEK_SET) != 0) {
        return -1;
    }
    SF_VIRTUAL_IO io = FileSink::io();
    SF_INFO info = {};
    SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &file);
    if (sound == nullptr) {
        return -1;
    }
    int64_t frames = info.frames;
    std::vector<float> scratch(static_cast<size_t>(4096 * std::max(info.channels, 1)));
    if (flac && frames == SF_COUNT_MAX) {
        // A stream header without a count (an empty stream's): every frame decoded.
        frames = 0;
        sf_count_t got = 0;
        while ((got = sf_readf_float(sound, scratch.data(), 4096)) > 0) {
            frames += got;
        }
    } else if (flac && frames > 0 &&
               (sf_seek(sound, frames - 1, SEEK_SET) != frames - 1 ||
                sf_readf_float(sound, scratch.data(), 1) != 1)) {
        frames = -1;
    }
    sf_close(sound);
    return frames;
}

class SndfileWriter : public AudioWriter {
  public:
    SndfileWriter(OutputFile& output, SNDFILE* file, const OutputFormat& format, int32_t channels,
                  std::vector<uint8_t> broadcast, std::string note)
        : output_(output),
          file_(file),
          format_(format),
          channels_(channels),
          broadcast_(std::move(broadcast)),
          note_(std::move(note)) {
        bytesPerFrame_ =
            static_cast<uint64_t>(channels) * (format.encoding == Encoding::kPcm16   ? 2u
                                               : format.encoding == Encoding::kPcm24 ? 3u
                                                                                     : 4u);
    }
    ~SndfileWriter() override {
        if (file_ != nullptr) {
            sf_close(file_);
        }
    }
    bool write(const float* interleaved, int64_t frames, std::string& error) override {
        if (file_ == nullptr) {
            error = "the output file is already closed";
            return false;
        }
        // WAV and AIFF count their bytes in 32 bits: past that a file would lie about its length.
        const bool limited =
            format_.container == Container::kWav || format_.container == Container::kAiff;
        if (limited && (static_cast<uint64_t>(framesWritten_ + frames) * bytesPerFrame_ >
                        kMaxPlainDataBytes)) {
            error = "cannot write the output: it would exceed the 4 GiB " +
                    std::string(format_.container == Container::kWav ? "a WAV" : "an AIFF") +
                    " file holds";
            return false;
        }
        const float* samples = interleaved;
        if (format_.encoding != Encoding::kFloat32) {
            samples = withoutNaN(interleaved, frames);
        }
        if (sf_writef_float(file_, samples, frames) != frames) {
            error = "cannot write the output: " + reason();
            return false;
        }
        framesWritten_ += frames;
        return true;
    }
    bool finish(std::string& error) override {
        if (file_ == nullptr) {
            error = "the output file is already closed";
            return false;
        }
        if (!broadcast_.empty()) {
            // The loudness fields, now that the output is measured: set before the header is
            // written for the last time, at the close.
            sf_command(file_, SFC_SET_BROADCAST_INFO, broadcast_.data(),
                       static_cast<int>(broadcast_.size()));
        }
        if (framesWritten_ == 0 && format_.container == Container::kFlac) {
            // The FLAC encoder writes nothing until the first samples: a stream header alone.
            sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
        }
        const int result = sf_close(file_);
        file_ = nullptr;
        if (!output_.failure().empty()) {
            error = "cannot complete the output: " + output_.failure();
            return false;
        }
        if (result != 0) {
            error = std::string("cannot complete the output: ") + sf_error_number(result);
            return false;
        }
        if (!output_.readable()) {
            return true;  // a device: nothing to read back
        }
        // What no error reported is still counted: a short file never passes as complete.
        // (libsndfile reads a few frames more from an empty float AIFF than it holds.)
        const int64_t present = framesInFile(output_, format_.container == Container::kFlac);
        if (present < framesWritten_ || present < 0) {
            error = "cannot complete the output: it holds " +
                    (present < 0 ? std::string("no readable audio")
                                 : std::to_string(present) + " frames") +
                    " of the " + std::to_string(framesWritten_) + " written";
            return false;
        }
        return true;
    }
    int64_t nanSamplesZeroed() const override { return nanZeroed_; }
    void setLoudness(const BroadcastLoudness& loudness) override {
        if (broadcast_.size() != sizeof(SF_BROADCAST_INFO)) {
            return;
        }
        SF_BROADCAST_INFO bext;
        std::memcpy(&bext, broadcast_.data(), sizeof(bext));
        // Hundredths of the unit, as the record holds them; 0x7FFF for what is unknown.
        auto field = [](double value) -> int16_t {
            if (!std::isfinite(value)) {
                return 0x7FFF;
            }
            return static_cast<int16_t>(std::lround(std::clamp(value, -327.67, 327.66) * 100.0));
        };
        bext.version = std::max<short>(bext.version, 2);
        bext.loudness_value = field(loudness.integratedLufs);
        bext.loudness_range = field(loudness.rangeLu);
        bext.max_true_peak_level = field(loudness.truePeakDb);
        bext.max_momentary_loudness = 0x7FFF;
        bext.max_shortterm_loudness = 0x7FFF;
        std::memcpy(broadcast_.data(), &bext, sizeof(bext));
    }
    std::string metadataNote() const override { return note_; }

  private:
    // Integer files hold no NaN: libsndfile writes it to WAV and AIFF as full scale negative
    // and refuses it in FLAC. It is written as silence instead, and counted.
    const float* withoutNaN(const float* interleaved, int64_t frames) {
        const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
        size_t i = 0;
        while (i < count && !std::isnan(interleaved[i])) {
            ++i;
        }
        if (i == count) {
            return interleaved;
        }
        cleaned_.assign(interleaved, interleaved + count);
        for (; i < count; ++i) {
            if (std::isnan(cleaned_[i])) {
                cleaned_[i] = 0.0f;
                ++nanZeroed_;
            }
        }
        return cleaned_.data();
    }
    std::string reason() const {
        return !output_.failure().empty() ? output_.failure() : std::string(sf_strerror(file_));
    }

    OutputFile& output_;
    SNDFILE* file_;
    OutputFormat format_;
    int32_t channels_;
    uint64_t bytesPerFrame_ = 4;
    int64_t framesWritten_ = 0;
    int64_t nanZeroed_ = 0;
    std::vector<float> cleaned_;
    std::vector<uint8_t> broadcast_;  // the bext record to write at the close; empty: none
    std::string note_;
};

/// Keeps metadata in a file just opened for writing: its tags where the container holds them,
/// the channel map; the bext record (for WAV alone) is returned to be written at the close.
/// note says what was left out.
std::vector<uint8_t> keepMetadata(SNDFILE* file, const AudioMetadata& metadata,
                                  const OutputFormat& format, int32_t channels, std::string& note) {
    std::vector<std::string> dropped;
    for (const auto& [kind, text] : metadata.strings) {
        if (sf_set_string(file, kind, text.c_str()) != 0) {
            dropped.push_back("tags");
        }
    }
    const bool riff = format.container == Container::kWav || format.container == Container::kRf64;
    if (!metadata.channelMap.empty() &&
        static_cast<int32_t>(metadata.channelMap.size()) == channels) {
        std::vector<int> map(metadata.channelMap.begin(), metadata.channelMap.end());
        sf_command(file, SFC_SET_CHANNEL_MAP_INFO, map.data(),
                   static_cast<int>(map.size() * sizeof(int)));
    }
    std::vector<uint8_t> broadcast;
    if (metadata.broadcast.size() == sizeof(BroadcastRecord)) {
        if (riff) {
            // libsndfile takes a record with 256 bytes of coding history, to which it adds a
            // line of its own for this file.
            SF_BROADCAST_INFO bext;
            std::memcpy(&bext, metadata.broadcast.data(), sizeof(bext));
            bext.coding_history_size = static_cast<uint32_t>(strnlen(
                bext.coding_history,
                std::min<size_t>(bext.coding_history_size, sizeof(bext.coding_history) - 1)));
            bext.coding_history[bext.coding_history_size] = '\0';
            const auto* bytes = reinterpret_cast<const uint8_t*>(&bext);
            broadcast.assign(bytes, bytes + sizeof(bext));
            sf_command(file, SFC_SET_BROADCAST_INFO, broadcast.data(),
                       static_cast<int>(broadcast.size()));
        } else {
            dropped.push_back("bext chunk");
        }
    }
    if (metadata.extensible && format.container != Container::kWav) {
        dropped.push_back("extensible header");
    }
    std::sort(dropped.begin(), dropped.end());
    dropped.erase(std::unique(dropped.begin(), dropped.end()), dropped.end());
    for (size_t i = 0; i < dropped.size(); ++i) {
        note += (i == 0 ? "" : i + 1 == dropped.size() ? " and " : ", ") + dropped[i];
    }
    if (!note.empty()) {
        note = "the input's " + note + " cannot be kept in " + describeOutputFormat(format);
    }
    return broadcast;
}

}  // namespace

std::unique_ptr<AudioReader> openAudioReader(const std::string& path, std::string& error) {
    // Opened once: a FIFO or a pipe gives its bytes to one reader only.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    struct stat st = {};
    const bool known = fstat(fd, &st) == 0;
    int64_t promised = -1;
    if (known && S_ISDIR(st.st_mode)) {
        close(fd);
        error = "cannot read '" + path + "': it is a folder";
        return nullptr;
    }
    if (known && S_ISREG(st.st_mode)) {
        promised = promisedFrames(
            [fd](uint64_t offset, uint8_t* out, size_t n) {
                size_t done = 0;
                while (done < n) {
                    const ssize_t got =
                        pread(fd, out + done, n - done, static_cast<off_t>(offset + done));
                    if (got < 0 && errno == EINTR) {
                        continue;
                    }
                    if (got <= 0) {
                        return false;
                    }
                    done += static_cast<size_t>(got);
                }
                return true;
            },
            static_cast<uint64_t>(st.st_size));
    }
    SF_INFO sfInfo = {};
    SNDFILE* file = sf_open_fd(fd, SFM_READ, &sfInfo, SF_FALSE);
    if (file == nullptr) {
        error = "cannot read '" + path + "': " + sf_strerror(nullptr);
        close(fd);
        return nullptr;
    }
    std::unique_ptr<AudioReader> reader = adoptSndfileReader(file, sfInfo, promised, path, error);
    if (!reader) {
        close(fd);
        return nullptr;
    }
    static_cast<SndfileReader&>(*reader).ownDescriptor(fd);
    return reader;
}

std::unique_ptr<AudioReader> adoptSndfileReader(SNDFILE* file, const SF_INFO& info,
                                                int64_t promised, const std::string& name,
                                                std::string& error) {
    if (info.frames < 0 || info.samplerate <= 0 || info.channels <= 0) {
        sf_close(file);
        error = "cannot read '" + name + "': its header gives no usable length, rate or channels";
        return nullptr;
    }
    return std::make_unique<SndfileReader>(file, info, promised, -1);
}

std::unique_ptr<AudioWriter> openAudioWriter(OutputFile& output, const OutputFormat& format,
                                             int32_t sampleRate, int32_t channels,
                                             std::string& error, const AudioMetadata* metadata) {
    SF_INFO sfInfo = {};
    sfInfo.samplerate = sampleRate;
    sfInfo.channels = channels;
    switch (format.container) {
        case Container::kWav:
            // A WAVE_FORMAT_EXTENSIBLE input gives the same header.
            sfInfo.format =
                metadata != nullptr && metadata->extensible ? SF_FORMAT_WAVEX : SF_FORMAT_WAV;
            break;
        case Container::kRf64:
            sfInfo.format = SF_FORMAT_RF64;
            break;
        case Container::kAiff:
            sfInfo.format = SF_FORMAT_AIFF;
            break;
        case Container::kFlac:
            sfInfo.format = SF_FORMAT_FLAC;
            break;
    }
    switch (format.encoding) {
        case Encoding::kFloat32:
            sfInfo.format |= SF_FORMAT_FLOAT;
            break;
        case Encoding::kPcm16:
            sfInfo.format |= SF_FORMAT_PCM_16;
            break;
        case Encoding::kPcm24:
            sfInfo.format |= SF_FORMAT_PCM_24;
            break;
    }
    if (sf_format_check(&sfInfo) == 0) {
        error = "cannot write " + describeOutputFormat(format) + " at " +
                std::to_string(sampleRate) + " Hz with " + std::to_string(channels) + " channels";
        return nullptr;
    }
    SF_VIRTUAL_IO io = FileSink::io();
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &sfInfo, &output);
    if (file == nullptr) {
        // The writer refused after the file was made (a rate FLAC cannot hold, say).
        error = "cannot write " + describeOutputFormat(format) + " at " +
                std::to_string(sampleRate) + " Hz: " + withoutErrorPrefix(sf_strerror(nullptr));
        return nullptr;
    }
    // The peak chunk carries a time stamp: without it the same run writes the same bytes.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (format.encoding != Encoding::kFloat32) {
        // Overs clip at full scale instead of wrapping round to the opposite sign.
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    std::vector<uint8_t> broadcast;
    std::string note;
    if (metadata != nullptr && !metadata->empty()) {
        broadcast = keepMetadata(file, *metadata, format, channels, note);
    }
    return std::make_unique<SndfileWriter>(output, file, format, channels, std::move(broadcast),
                                           std::move(note));
}

bool writesRf64() {
    return true;
}

}  // namespace qm::cli
