// Audio file backend on libsndfile.
#include <sndfile.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "tools/host/audio_file.h"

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

SampleFormat sampleFormatOf(int format) {
    SampleFormat result;
    switch (format & SF_FORMAT_TYPEMASK) {
        case SF_FORMAT_WAV:
        case SF_FORMAT_WAVEX:
            result.knownContainer = true;
            result.container = Container::kWav;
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

class SndfileReader : public AudioReader {
  public:
    SndfileReader(SNDFILE* file, const SF_INFO& sfInfo) : file_(file) {
        info_.frames = sfInfo.frames;
        info_.sampleRate = sfInfo.samplerate;
        info_.channels = sfInfo.channels;
        info_.format = formatName(sfInfo.format);
        info_.sampleFormat = sampleFormatOf(sfInfo.format);
    }
    ~SndfileReader() override { sf_close(file_); }
    const AudioInfo& info() const override { return info_; }
    int64_t read(float* interleaved, int64_t frames) override {
        const sf_count_t got = sf_readf_float(file_, interleaved, frames);
        return got > 0 ? got : 0;
    }

  private:
    SNDFILE* file_;
    AudioInfo info_;
};

class SndfileWriter : public AudioWriter {
  public:
    explicit SndfileWriter(SNDFILE* file) : file_(file) {}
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
        if (sf_writef_float(file_, interleaved, frames) != frames) {
            error = std::string("cannot write the output: ") + sf_strerror(file_);
            return false;
        }
        return true;
    }
    bool finish(std::string& error) override {
        if (file_ == nullptr) {
            return true;
        }
        const int result = sf_close(file_);
        file_ = nullptr;
        if (result != 0) {
            error = std::string("cannot complete the output: ") + sf_error_number(result);
            return false;
        }
        return true;
    }

  private:
    SNDFILE* file_;
};

}  // namespace

std::unique_ptr<AudioReader> openAudioReader(const std::string& path, std::string& error) {
    // libsndfile's own message for a missing file is vague; ask the system first.
    {
        std::ifstream probe(path, std::ios::binary);
        if (!probe) {
            error = "cannot open '" + path + "': " + std::strerror(errno);
            return nullptr;
        }
    }
    SF_INFO sfInfo = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sfInfo);
    if (file == nullptr) {
        error = "cannot read '" + path + "': " + sf_strerror(nullptr);
        return nullptr;
    }
    if (sfInfo.frames < 0 || sfInfo.samplerate <= 0 || sfInfo.channels <= 0) {
        sf_close(file);
        error = "cannot read '" + path + "': its header gives no usable length, rate or channels";
        return nullptr;
    }
    return std::make_unique<SndfileReader>(file, sfInfo);
}

std::unique_ptr<AudioWriter> openAudioWriter(const std::string& path, const OutputFormat& format,
                                             int32_t sampleRate, int32_t channels,
                                             std::string& error) {
    SF_INFO sfInfo = {};
    sfInfo.samplerate = sampleRate;
    sfInfo.channels = channels;
    switch (format.container) {
        case Container::kWav:
            sfInfo.format = SF_FORMAT_WAV;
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
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &sfInfo);
    if (file == nullptr) {
        error = "cannot create '" + path + "': " + sf_strerror(nullptr);
        return nullptr;
    }
    // The peak chunk carries a time stamp: without it the same run writes the same bytes.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    if (format.encoding != Encoding::kFloat32) {
        // Overs clip at full scale instead of wrapping round to the opposite sign.
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    return std::make_unique<SndfileWriter>(file);
}

}  // namespace qm::cli
