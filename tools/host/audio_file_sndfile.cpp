// Audio file backend on libsndfile.
#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "tools/host/audio_file_sndfile.h"
#include "tools/host/audio_header.h"

namespace qm::cli {

namespace {

// Reads and writes audio files through libsndfile, with extra checks on lengths and write errors.
// Opening a reader combines the library's frame count with the one promisedFrames finds in the
// header. Opening a writer puts a FileSink between the library and the descriptor;
// SndfileWriter::write feeds it, and finish closes both, looks at the sink's first error and then
// reopens the file to count its frames. A caller must therefore call finish after the last write
// to learn whether the output is whole.
std::string formatName(int format) {
    SF_FORMAT_INFO major = {};
    major.format = format & SF_FORMAT_TYPEMASK;
    SF_FORMAT_INFO subtype = {};
    subtype.format = format & SF_FORMAT_SUBMASK;
    std::string text;
    // The query needs no open file, hence the null handle, and answers 0 on success. A part that
    // cannot be named is left out, so the text may be one name or empty.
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

// Container and encoding sit in separate bit fields of the format and are decoded independently.
// What neither switch knows keeps the defaults: a container not listed still gets its bit depth,
// and an encoding not listed leaves bits at 0.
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

// Owns the libsndfile handle from construction and closes it on destruction.
class SndfileReader : public AudioReader {
  public:
    // The larger count wins, so info() reports what the header promised even when the data is cut
    // short: 600 frames found and 1000 promised give 1000. With promised at -1 the library's count
    // stands.
    SndfileReader(SNDFILE* file, const SF_INFO& sfInfo, int64_t promised) : file_(file) {
        // libsndfile answers the largest count for a FLAC stream that does not give its length.
        info_.frames = sfInfo.frames == SF_COUNT_MAX ? kUnknownLength
                                                     : std::max<int64_t>(sfInfo.frames, promised);
        info_.sampleRate = sfInfo.samplerate;
        info_.channels = sfInfo.channels;
        info_.format = formatName(sfInfo.format);
        info_.sampleFormat = sampleFormatOf(sfInfo.format);
    }
    ~SndfileReader() override { sf_close(file_); }
    const AudioInfo& info() const override { return info_; }
    int64_t read(float* interleaved, int64_t frames) override {
        const sf_count_t got = sf_readf_float(file_, interleaved, frames);
        // A negative count would break callers that add up the result, so it becomes 0, the same
        // as the end of the file.
        return got > 0 ? got : 0;
    }

  private:
    SNDFILE* file_;
    AudioInfo info_;
};

// The output's own descriptor under libsndfile's virtual I/O, so that every failed write is
// seen: the FLAC encoder drops the error of its last flush and sf_close then answers 0.
struct FileSink {
    // -1 while no file is open; closing code puts it back so that a descriptor is not closed
    // twice.
    int fd = -1;
    int firstError = 0;  // errno of the first failed write or seek

    // user is the pointer given to sf_open_virtual, so it must point to a FileSink that outlives
    // the handle.
    static FileSink& of(void* user) { return *static_cast<FileSink*>(user); }
    // Later failures often just follow from the first, so the first errno is kept. EIO stands in
    // when errno is 0, because 0 here means no error.
    void failed() {
        if (firstError == 0) {
            firstError = errno != 0 ? errno : EIO;
        }
    }
    static sf_count_t length(void* user) {
        struct stat st;
        return fstat(of(user).fd, &st) == 0 ? static_cast<sf_count_t>(st.st_size) : -1;
    }
    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        const off_t at = lseek(of(user).fd, static_cast<off_t>(offset), whence);
        if (at < 0) {
            of(user).failed();
        }
        return at;
    }
    // Loops because read may return fewer bytes than asked for. An end of file or an error ends
    // the loop, and libsndfile sees either as a short count.
    static sf_count_t read(void* out, sf_count_t count, void* user) {
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t n = ::read(of(user).fd, static_cast<char*>(out) + done,
                                     static_cast<size_t>(count - done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            done += n;
        }
        return done;
    }
    // Continues after partial writes: if 1000 of 4096 bytes are taken, the next call offers the
    // remaining 3096 from offset 1000. A signal that interrupts the call is retried rather than
    // recorded as a failure.
    static sf_count_t write(const void* in, sf_count_t count, void* user) {
        sf_count_t done = 0;
        while (done < count) {
            const ssize_t n = ::write(of(user).fd, static_cast<const char*>(in) + done,
                                      static_cast<size_t>(count - done));
            if (n < 0 && errno == EINTR) {
                continue;
            }
            // A result of 0 also stops the loop, which could otherwise spin without progress.
            if (n <= 0) {
                of(user).failed();
                break;
            }
            done += n;
        }
        return done;
    }
    static sf_count_t tell(void* user) { return lseek(of(user).fd, 0, SEEK_CUR); }
};

// Frames a finished file holds, read back as a reader would: the header's count, which
// libsndfile trims to the bytes present, and for FLAC every frame decoded.
int64_t framesInFile(const std::string& path, bool decode) {
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return -1;
    }
    int64_t frames = info.frames;
    // Decoding replaces the header's count by what can really be read, since a FLAC header may
    // promise frames that the stream lacks. A decoding error ends the loop and leaves a smaller
    // count.
    if (decode) {
        std::vector<float> scratch(static_cast<size_t>(4096 * std::max(info.channels, 1)));
        frames = 0;
        sf_count_t got = 0;
        while ((got = sf_readf_float(file, scratch.data(), 4096)) > 0) {
            frames += got;
        }
    }
    sf_close(file);
    return frames;
}

// Owns the sink and the handle. A null file_ marks the writer as closed, after which write and
// finish fail with a message and destruction has nothing left to close.
class SndfileWriter : public AudioWriter {
  public:
    SndfileWriter(std::unique_ptr<FileSink> sink, SNDFILE* file, std::string path,
                  const OutputFormat& format, int32_t channels)
        : sink_(std::move(sink)),
          file_(file),
          path_(std::move(path)),
          format_(format),
          channels_(channels) {}
    ~SndfileWriter() override { closeAll(); }
    bool write(const float* interleaved, int64_t frames, std::string& error) override {
        if (file_ == nullptr) {
            error = "the output file is already closed";
            return false;
        }
        const float* samples = interleaved;
        // Float files can store NaN, so their samples go to the library unchanged and uncounted.
        if (format_.encoding != Encoding::kFloat32) {
            samples = withoutNaN(interleaved, frames);
        }
        if (sf_writef_float(file_, samples, frames) != frames) {
            error = "cannot write the output: " + reason();
            return false;
        }
        // Grows after a complete write only; finish compares this total with the file.
        framesWritten_ += frames;
        return true;
    }
    bool finish(std::string& error) override {
        if (file_ == nullptr) {
            error = "the output file is already closed";
            return false;
        }
        // The handle goes first: sf_close still flushes data and updates the header through the
        // sink, which needs the descriptor open. Both are marked closed before any return, so the
        // destructor does not close them again.
        const int result = sf_close(file_);
        file_ = nullptr;
        const int closed = close(sink_->fd);
        sink_->fd = -1;
        if (closed != 0) {
            sink_->failed();
        }
        // Checked before the library's result because it holds the system's own reason, such as a
        // full disk, and because sf_close can answer 0 despite it.
        if (sink_->firstError != 0) {
            error = "cannot complete the output: " + std::string(std::strerror(sink_->firstError));
            return false;
        }
        if (result != 0) {
            error = std::string("cannot complete the output: ") + sf_error_number(result);
            return false;
        }
        // What no error reported is still counted: a short file never passes as complete.
        const int64_t present = framesInFile(path_, format_.container == Container::kFlac);
        // Any difference fails, including the -1 for a file that cannot be reopened. Writing no
        // frames passes if the file opens and holds 0.
        if (present != framesWritten_) {
            error = "cannot complete the output: it holds " +
                    (present < 0 ? std::string("no readable audio")
                                 : std::to_string(present) + " frames") +
                    " of the " + std::to_string(framesWritten_) + " written";
            return false;
        }
        return true;
    }
    int64_t nanSamplesZeroed() const override { return nanZeroed_; }

  private:
    // Integer files hold no NaN: libsndfile writes it to WAV and AIFF as full scale negative
    // and refuses it in FLAC. It is written as silence instead, and counted.
    const float* withoutNaN(const float* interleaved, int64_t frames) {
        const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
        // Looks for the first NaN before copying anything, so the usual block without one goes
        // straight from the caller's buffer.
        size_t i = 0;
        while (i < count && !std::isnan(interleaved[i])) {
            ++i;
        }
        if (i == count) {
            return interleaved;
        }
        // The caller's samples are const, so the repair is made in a copy. The returned pointer
        // lasts until the next call that refills cleaned_; write uses it at once.
        cleaned_.assign(interleaved, interleaved + count);
        // i still stands at the first NaN, so the samples already checked are not tested again.
        for (; i < count; ++i) {
            if (std::isnan(cleaned_[i])) {
                cleaned_[i] = 0.0f;
                ++nanZeroed_;
            }
        }
        return cleaned_.data();
    }
    // Prefers the sink's errno text to the library's. It must run while file_ is open, as it may
    // ask that handle for its error.
    std::string reason() const {
        if (sink_->firstError != 0) {
            return std::strerror(sink_->firstError);
        }
        return sf_strerror(file_);
    }
    // Same order as finish, handle before descriptor, but errors go unreported. Does nothing for
    // whatever is already closed.
    void closeAll() {
        if (file_ != nullptr) {
            sf_close(file_);
            file_ = nullptr;
        }
        if (sink_->fd >= 0) {
            close(sink_->fd);
            sink_->fd = -1;
        }
    }

    std::unique_ptr<FileSink> sink_;  // libsndfile keeps its address
    SNDFILE* file_;
    std::string path_;
    OutputFormat format_;
    int32_t channels_;
    int64_t framesWritten_ = 0;
    int64_t nanZeroed_ = 0;
    std::vector<float> cleaned_;
};

}  // namespace

// Opens the file up to three times: to get the system's reason if it cannot be opened, to decode
// it, and to read the header's promised length.
std::unique_ptr<AudioReader> openAudioReader(const std::string& path, std::string& error) {
    // libsndfile's own message for a missing file is vague; ask the system first.
    {
        std::ifstream probe(path, std::ios::binary);
        if (!probe) {
            error = "cannot open '" + path + "': " + std::strerror(errno);
            return nullptr;
        }
    }
    // libsndfile expects format to be 0 when it opens a file for reading and fills in the rest.
    SF_INFO sfInfo = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &sfInfo);
    if (file == nullptr) {
        error = "cannot read '" + path + "': " + sf_strerror(nullptr);
        return nullptr;
    }
    // -1 means no promise is known. Failing to reopen or size the file is not an error: the reader
    // then relies on libsndfile's count alone.
    int64_t promised = -1;
    {
        std::ifstream in(path, std::ios::binary);
        std::error_code ec;
        const uintmax_t size = std::filesystem::file_size(path, ec);
        if (in && !ec) {
            promised = promisedFrames(
                [&in](uint64_t offset, uint8_t* out, size_t n) {
                    // An earlier read past the end leaves the stream in a failed state, in which
                    // the seek and this read would fail too.
                    in.clear();
                    in.seekg(static_cast<std::streamoff>(offset));
                    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
                    // A partial read counts as failure: asking for 12 bytes with 5 left gives
                    // false.
                    return in.gcount() == static_cast<std::streamsize>(n);
                },
                size);
        }
    }
    return adoptSndfileReader(file, sfInfo, promised, path, error);
}

// Takes over file in either case: closed here on failure, by the reader on success, so the caller
// must not close it. A length of 0 frames is accepted, but a rate or channel count of 0 is not.
std::unique_ptr<AudioReader> adoptSndfileReader(SNDFILE* file, const SF_INFO& info,
                                                int64_t promised, const std::string& name,
                                                std::string& error) {
    if (info.frames < 0 || info.samplerate <= 0 || info.channels <= 0) {
        sf_close(file);
        error = "cannot read '" + name + "': its header gives no usable length, rate or channels";
        return nullptr;
    }
    return std::make_unique<SndfileReader>(file, info, promised);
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
    // Comes before the open below, which truncates: a combination refused here leaves a file
    // already at path as it was.
    if (sf_format_check(&sfInfo) == 0) {
        error = "cannot write " + describeOutputFormat(format) + " at " +
                std::to_string(sampleRate) + " Hz with " + std::to_string(channels) + " channels";
        return nullptr;
    }
    auto sink = std::make_unique<FileSink>();
    sink->fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (sink->fd < 0) {
        error = "cannot create '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    // The callbacks are matched by position, so they must stay in the library's order: length,
    // seek, read, write, tell.
    SF_VIRTUAL_IO io = {FileSink::length, FileSink::seek, FileSink::read, FileSink::write,
                        FileSink::tell};
    // The library keeps this raw pointer. Moving the unique_ptr into the writer later leaves the
    // FileSink at the same address, so the pointer stays valid.
    SNDFILE* file = sf_open_virtual(&io, SFM_WRITE, &sfInfo, sink.get());
    if (file == nullptr) {
        // The writer refused after the file was made (a rate FLAC cannot hold, say).
        error = "cannot write " + describeOutputFormat(format) + " at " +
                std::to_string(sampleRate) + " Hz: " + withoutErrorPrefix(sf_strerror(nullptr));
        // Nothing else owns the descriptor on this path. The file is removed too, so a refused
        // format leaves no empty output behind.
        close(sink->fd);
        unlink(path.c_str());
        return nullptr;
    }
    // The peak chunk carries a time stamp: without it the same run writes the same bytes.
    sf_command(file, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    // Must be set before the first write to cover all samples. Float output skips it and keeps
    // values beyond full scale, such as 1.5.
    if (format.encoding != Encoding::kFloat32) {
        // Overs clip at full scale instead of wrapping round to the opposite sign.
        sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    }
    return std::make_unique<SndfileWriter>(std::move(sink), file, path, format, channels);
}

}  // namespace qm::cli
