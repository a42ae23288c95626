// Audio file backend built in, for builds without libsndfile (the Windows cross-build): reads
// RIFF WAV (8-bit unsigned, 16/24/32-bit signed PCM, 32/64-bit float, plain or extensible) and
// writes WAV only (32-bit float, 16/24-bit PCM; no RF64, so at most 4 GiB of audio).
//
// Samples convert exactly as libsndfile converts them, so that both builds of quarnel-host give
// the same samples for the same file: reads scale by 2^-(bits-1); PCM writes scale by 2^31,
// round to nearest, clip, and keep the top bits. Headers are untrusted: every size is checked
// against the file before use, and a data chunk longer than the file is cut to what is there.
//
// Sections: little-endian helpers · header parsing · reader · writer · entry points.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <vector>

#include "tools/host/files/audio_file.h"
#include "tools/host/files/output_guard.h"

namespace qm::cli {

namespace {

// ---- little-endian helpers ------------------------------------------------------------------

uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}
uint32_t le32(const uint8_t* p) {
    // Each byte is widened before its shift: as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    // Low half first, so 0x00010002 comes out as 02 00 01 00.
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
// Byte by byte: gcc 12 for mingw wrongly warns of an overflow on a range insert here.
void putTag(std::vector<uint8_t>& out, const char* tag) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(uint8_t(tag[i]));
    }
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
// Only says that the real tag stands further on, in the sub-format; parseFormat replaces it before
// sampleOf sees it.
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr int32_t kMaxChannels = 1024;  // libsndfile's limit too

enum class Sample { kUnsigned8, kPcm16, kPcm24, kPcm32, kFloat32, kFloat64 };

// What the header says about the samples and where they lie. parseFormat fills the format fields,
// parseHeader then adds the start and the frame counts, and WavReader keeps a copy. After a
// successful parse, channels and bytesPerSample are both at least 1, which the divisions by the
// frame size rely on.
struct WavLayout {
    Sample sample = Sample::kPcm16;
    int32_t bytesPerSample = 0;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    bool extensible = false;
    std::streamoff dataStart = 0;
    int64_t frames = 0;          // whole frames present
    int64_t promisedFrames = 0;  // what the data chunk's size claims, when it claims more
};

std::string sampleName(Sample sample) {
    switch (sample) {
        case Sample::kUnsigned8:
            return "Unsigned 8 bit PCM";
        case Sample::kPcm16:
            return "Signed 16 bit PCM";
        case Sample::kPcm24:
            return "Signed 24 bit PCM";
        case Sample::kPcm32:
            return "Signed 32 bit PCM";
        case Sample::kFloat32:
            return "32 bit float";
        case Sample::kFloat64:
            return "64 bit float";
    }
    return {};
}

// ---- header parsing -------------------------------------------------------------------------

// The sample kind of a format tag and container size, or false when this backend has none.
bool sampleOf(uint16_t tag, int32_t bits, Sample& sample) {
    if (tag == kFormatPcm) {
        switch (bits) {
            case 8:
                sample = Sample::kUnsigned8;
                return true;
            case 16:
                sample = Sample::kPcm16;
                return true;
            case 24:
                sample = Sample::kPcm24;
                return true;
            case 32:
                sample = Sample::kPcm32;
                return true;
            default:
                return false;
        }
    }
    if (tag == kFormatFloat) {
        // Any other float width falls through to false, as does any tag that is neither PCM nor
        // float.
        if (bits == 32 || bits == 64) {
            sample = bits == 32 ? Sample::kFloat32 : Sample::kFloat64;
            return true;
        }
    }
    return false;
}

bool parseFormat(const uint8_t* fmt, uint32_t size, WavLayout& layout, std::string& why) {
    // The fields read below end at byte 16, with the bits per sample at offset 14.
    if (size < 16) {
        why = "its format chunk is too short";
        return false;
    }
    uint16_t tag = le16(fmt);
    const int32_t channels = le16(fmt + 2);
    const uint32_t rate = le32(fmt + 4);
    const int32_t bits = le16(fmt + 14);
    if (tag == kFormatExtensible) {
        // The sub-format GUID takes bytes 24 to 39, so a shorter chunk cannot hold it whole.
        if (size < 40) {
            why = "its extensible format chunk is too short";
            return false;
        }
        layout.extensible = true;
        tag = le16(fmt + 24);  // the first two bytes of the sub-format GUID
    }
    // The lower limit also keeps the frame size in parseHeader from being 0, by which it divides.
    if (channels < 1 || channels > kMaxChannels) {
        why = "its header gives " + std::to_string(channels) + " channels";
        return false;
    }
    // The rate is unsigned in the file but kept as int32_t, so anything above 2147483647 is
    // refused before the cast.
    if (rate == 0 || rate > uint32_t(std::numeric_limits<int32_t>::max())) {
        why = "its header gives a sample rate of " + std::to_string(rate) + " Hz";
        return false;
    }
    // Only widths of 8, 16, 24, 32 and 64 bits get past this, so the division by 8 below is exact.
    if (!sampleOf(tag, bits, layout.sample)) {
        why = "its samples (format " + std::to_string(tag) + ", " + std::to_string(bits) +
              " bits) are not a kind this build reads";
        return false;
    }
    layout.channels = channels;
    layout.sampleRate = int32_t(rate);
    // The frame size follows from the samples: writers that get the block align wrong abound.
    layout.bytesPerSample = bits / 8;
    return true;
}

bool parseHeader(std::ifstream& in, std::streamoff fileSize, WavLayout& layout, std::string& why) {
    uint8_t riff[12];
    // The RIFF size at offset 4 is not used: the walk over the chunks is bounded by the real file
    // size.
    if (fileSize < 12 || !in.read(reinterpret_cast<char*>(riff), 12) ||
        std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) {
        why = "it is not a RIFF WAV file (this build reads WAV only)";
        return false;
    }
    bool haveFormat = false;
    std::streamoff position = 12;
    // Goes on while a whole 8-byte chunk header still fits, so available below cannot be negative.
    while (position + 8 <= fileSize) {
        uint8_t header[8];
        in.seekg(position);
        if (!in.read(reinterpret_cast<char*>(header), 8)) {
            break;
        }
        const uint32_t size = le32(header + 4);
        const std::streamoff body = position + 8;
        const std::streamoff available = fileSize - body;
        if (std::memcmp(header, "fmt ", 4) == 0) {
            // Compared as streamoff, because adding a 32-bit size near 4 GiB to the position in 32
            // bits could wrap.
            if (std::streamoff(size) > available) {
                why = "its format chunk runs past the end of the file";
                return false;
            }
            uint8_t fmt[40] = {};
            // At most 40 bytes are read, as nothing beyond them is used, but parseFormat gets the
            // chunk's full size. For a chunk of 18 bytes it sees 18 and does not look past them.
            const uint32_t wanted = size < 40 ? size : 40;
            if (!in.read(reinterpret_cast<char*>(fmt), wanted) ||
                !parseFormat(fmt, size, layout, why)) {
                // parseFormat gives a reason whenever it refuses, so an empty one means that the
                // read itself failed.
                if (why.empty()) {
                    why = "its format chunk cannot be read";
                }
                return false;
            }
            haveFormat = true;
        } else if (std::memcmp(header, "data", 4) == 0) {
            // Without the format the frame size is unknown, and the data could not be counted in
            // frames.
            if (!haveFormat) {
                why = "its data chunk comes before any format chunk";
                return false;
            }
            // Streaming writers leave the size 0 or all ones; truncated files claim more than
            // they hold. Either way the file's end is the data's end.
            const std::streamoff bytes =
                (size == 0 || size == 0xFFFFFFFFu || std::streamoff(size) > available)
                    ? available
                    : std::streamoff(size);
            const std::streamoff frameBytes =
                std::streamoff(layout.channels) * std::streamoff(layout.bytesPerSample);
            layout.dataStart = body;
            // The division drops a partial frame at the end: 10 bytes with 4-byte frames make 2
            // frames.
            layout.frames = int64_t(bytes / frameBytes);
            // All ones marks an unknown length and is no claim. With 4-byte frames, a size of 4000
            // and only 2000 bytes present, frames is 500 and promisedFrames 1000.
            if (size != 0xFFFFFFFFu && std::streamoff(size) > available) {
                layout.promisedFrames = int64_t(std::streamoff(size) / frameBytes);
            }
            // The first data chunk ends the walk; chunks behind it are not looked at.
            return true;
        }
        // An odd chunk is followed by one byte outside its size: for size 5 the next header is 6
        // bytes past body. Even an empty chunk moves the position on by 8, so the loop ends.
        position = body + std::streamoff(size) + std::streamoff(size & 1u);  // pad byte
    }
    why = haveFormat ? "it has no data chunk" : "it has no format chunk";
    return false;
}

// ---- reader ---------------------------------------------------------------------------------

class WavReader : public AudioReader {
  public:
    // Takes over the open stream together with a layout that parseHeader has filled, and leaves
    // the stream at the first sample.
    WavReader(std::ifstream in, const WavLayout& layout) : in_(std::move(in)), layout_(layout) {
        // The header's claim, so that a truncated file is flagged as with libsndfile.
        info_.frames = std::max(layout.frames, layout.promisedFrames);
        info_.sampleRate = layout.sampleRate;
        info_.channels = layout.channels;
        info_.format =
            std::string(layout.extensible ? "WAVEX (Microsoft), " : "WAV (Microsoft), ") +
            sampleName(layout.sample);
        info_.sampleFormat.knownContainer = true;
        info_.sampleFormat.container = Container::kWav;
        info_.sampleFormat.bits = layout.bytesPerSample * 8;
        info_.sampleFormat.isFloat =
            layout.sample == Sample::kFloat32 || layout.sample == Sample::kFloat64;
        // Counts the frames really present, not the header's claim in info_.frames, so read stops
        // where the data does.
        framesLeft_ = layout.frames;
        in_.seekg(layout.dataStart);
    }
    const AudioInfo& info() const override { return info_; }

    // Gives the number of whole frames delivered, which may be less than asked for, and 0 at the
    // end or on a failed stream. interleaved must have room for frames times channels samples.
    int64_t read(float* interleaved, int64_t frames) override {
        if (frames <= 0 || framesLeft_ <= 0 || !in_) {
            return 0;
        }
        const int64_t wanted = frames < framesLeft_ ? frames : framesLeft_;
        const size_t frameBytes = size_t(layout_.channels) * size_t(layout_.bytesPerSample);
        int64_t done = 0;
        while (done < wanted) {
            const int64_t chunk = wanted - done < kChunkFrames ? wanted - done : kChunkFrames;
            // Working in pieces bounds the buffer whatever the caller asks for: at 1024 channels
            // of 64-bit samples, 4096 frames take 32 MiB.
            bytes_.resize(size_t(chunk) * frameBytes);
            in_.read(reinterpret_cast<char*>(bytes_.data()), std::streamsize(bytes_.size()));
            // gcount tells how much a short read brought; bytes of a frame cut off in the middle
            // are left out.
            const int64_t got = int64_t(size_t(in_.gcount()) / frameBytes);
            convert(bytes_.data(), interleaved + done * layout_.channels,
                    size_t(got) * size_t(layout_.channels));
            done += got;
            if (got < chunk) {
                // Makes every later call return 0 at once.
                framesLeft_ = 0;  // the file ended early after all
                return done;
            }
        }
        framesLeft_ -= done;
        return done;
    }

  private:
    static constexpr int64_t kChunkFrames = 4096;

    void convert(const uint8_t* p, float* out, size_t count) const {
        switch (layout_.sample) {
            case Sample::kUnsigned8:
                for (size_t i = 0; i < count; ++i) {
                    // 8-bit WAV samples are unsigned with silence at 128: 0 becomes -1.0, 128
                    // becomes 0 and 255 becomes 0.9921875.
                    out[i] = float(int32_t(p[i]) - 128) * (1.0f / 128.0f);
                }
                break;
            case Sample::kPcm16:
                for (size_t i = 0; i < count; ++i, p += 2) {
                    // The cast to int16_t brings back the sign: 0x8000 is -32768 and so -1.0.
                    out[i] = float(int16_t(le16(p))) * (1.0f / 32768.0f);
                }
                break;
            case Sample::kPcm24:
                for (size_t i = 0; i < count; ++i, p += 3) {
                    // The three bytes go into the top 24 bits, and the signed shift back down
                    // copies the sign: FF FF FF becomes 0xFFFFFF00, then -1.
                    const int32_t v = int32_t(uint32_t(p[0]) << 8 | uint32_t(p[1]) << 16 |
                                              uint32_t(p[2]) << 24) >>
                                      8;
                    out[i] = float(v) * (1.0f / 8388608.0f);
                }
                break;
            case Sample::kPcm32:
                for (size_t i = 0; i < count; ++i, p += 4) {
                    // A float holds 24 significant bits, so large values round: 2147483647 comes
                    // out as exactly 1.0.
                    out[i] = float(int32_t(le32(p))) * (1.0f / 2147483648.0f);
                }
                break;
            case Sample::kFloat32:
                for (size_t i = 0; i < count; ++i, p += 4) {
                    const uint32_t bits = le32(p);
                    // The bits are copied unchanged, so values beyond full scale and NaN reach the
                    // caller as stored.
                    std::memcpy(&out[i], &bits, 4);
                }
                break;
            case Sample::kFloat64:
                for (size_t i = 0; i < count; ++i, p += 8) {
                    const uint64_t bits = uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32;
                    double value;
                    std::memcpy(&value, &bits, 8);
                    out[i] = float(value);
                }
                break;
        }
    }

    std::ifstream in_;
    WavLayout layout_;
    AudioInfo info_;
    int64_t framesLeft_ = 0;
    // A member, so that its memory is reused from one read to the next.
    std::vector<uint8_t> bytes_;
};

// ---- writer ---------------------------------------------------------------------------------

// A float sample at 2^31 full scale, rounded to nearest (ties to even) and clipped.
int32_t scaledToInt32(float x) {
    const float scaled = x * 2147483648.0f;
    // Caught first, because NaN fails both comparisons below and would reach lrint, whose result
    // is then unspecified.
    if (std::isnan(scaled)) {
        return 0;
    }
    // 1.0 scales to 2147483648, one more than int32_t holds, and becomes 2147483647.
    if (scaled >= 2147483648.0f) {
        return std::numeric_limits<int32_t>::max();
    }
    // -1.0 fits exactly as the smallest int32_t; anything below it is clipped to that value.
    if (scaled <= -2147483648.0f) {
        return std::numeric_limits<int32_t>::min();
    }
    return int32_t(std::lrint(double(scaled)));  // |scaled| < 2^31: exact in double
}

// Writes a WAV file front to back into an OutputFile it does not own, which must outlive it.
// writeHeader comes first, with sizes of 0, then write for each block, and finish goes back to the
// start to put in the real sizes. open_ is cleared by finish and by a failure of the output, after
// which write refuses further samples.
class WavWriter : public AudioWriter {
  public:
    WavWriter(OutputFile& out, Encoding encoding, int32_t sampleRate, int32_t channels)
        : out_(out), encoding_(encoding), sampleRate_(sampleRate), channels_(channels) {
        bytesPerSample_ = encoding == Encoding::kPcm16 ? 2 : encoding == Encoding::kPcm24 ? 3 : 4;
    }

    // Reserves the header's place before the first sample. Its length depends only on the encoding
    // and the channels, so the header that finish writes covers exactly the same bytes.
    bool writeHeader(std::string& error) {
        const std::vector<uint8_t> header = makeHeader();
        out_.write(header.data(), header.size());
        return check(error, "cannot write the output");
    }

    bool write(const float* interleaved, int64_t frames, std::string& error) override {
        if (!open_) {
            error = "the output file is already closed";
            return false;
        }
        if (frames <= 0) {
            return true;
        }
        const uint64_t bytes = uint64_t(frames) * uint64_t(channels_) * uint64_t(bytesPerSample_);
        // Tested before anything is converted or written, so a refused block leaves the file, the
        // counts and open_ as they were.
        if (dataBytes_ + bytes > kMaxPlainDataBytes) {
            error = "cannot write the output: it would exceed the 4 GiB a WAV file holds";
            return false;
        }
        buffer_.clear();
        const size_t count = size_t(frames) * size_t(channels_);
        for (size_t i = 0; i < count; ++i) {
            const float x = interleaved[i];
            // Counts single samples, not frames. Float output is left out because it stores NaN as
            // it is.
            if (encoding_ != Encoding::kFloat32 && std::isnan(x)) {
                ++nanZeroed_;  // scaledToInt32 writes it as 0
            }
            switch (encoding_) {
                case Encoding::kFloat32: {
                    uint32_t bits;
                    std::memcpy(&bits, &x, 4);
                    put32(buffer_, bits);
                    break;
                }
                case Encoding::kPcm16:
                    // Keeps the top 16 bits: 0.5 is 0x40000000 and gives 0x4000, 1.0 clips to
                    // 0x7FFFFFFF and gives 0x7FFF. The signed shift rounds down, so a tiny
                    // negative sample such as -0.00001 becomes -1, not 0.
                    put16(buffer_, uint32_t(scaledToInt32(x) >> 16) & 0xFFFF);
                    break;
                case Encoding::kPcm24: {
                    // The top 24 bits, lowest byte first: 0.5 gives 0x400000, stored as 00 00 40.
                    const uint32_t v = uint32_t(scaledToInt32(x) >> 8);
                    buffer_.push_back(uint8_t(v));
                    buffer_.push_back(uint8_t(v >> 8));
                    buffer_.push_back(uint8_t(v >> 16));
                    break;
                }
            }
        }
        out_.write(buffer_.data(), buffer_.size());
        if (!check(error, "cannot write the output")) {
            return false;
        }
        // The totals grow only once the output has taken the block, as the final header is made
        // from them.
        dataBytes_ += bytes;
        frames_ += uint64_t(frames);
        return true;
    }

    bool finish(std::string& error) override {
        if (!open_) {
            return true;
        }
        // Cleared before the last writes, so a second call returns at once and cannot add another
        // pad byte.
        open_ = false;
        // Odd only with 24-bit samples: one mono frame is 3 bytes and gets a pad. The pad is not
        // added to dataBytes_, so the data chunk's size stays 3, while makeHeader counts it in the
        // RIFF size.
        if (dataBytes_ & 1u) {
            const uint8_t pad = 0;  // chunks are padded to even sizes
            out_.write(&pad, 1);
        }
        const std::vector<uint8_t> header = makeHeader();
        // The header is written only if the seek reached the start; otherwise it would land behind
        // the audio.
        if (out_.seek(0, SEEK_SET) == 0) {
            out_.write(header.data(), header.size());
        }
        return check(error, "cannot complete the output");
    }

    int64_t nanSamplesZeroed() const override { return nanZeroed_; }

  private:
    bool check(std::string& error, const char* what) {
        // The output's failure text is the one sign of trouble looked at, so every write must be
        // followed by this check. It closes the writer and puts what in front of the reason.
        if (!out_.failure().empty()) {
            error = std::string(what) + ": " + out_.failure();
            open_ = false;
            return false;
        }
        return true;
    }

    // The header libsndfile writes (without its time-stamped peak chunk), so that both builds
    // write the same bytes: fmt; for float also fact and a PAD chunk where the peak chunk
    // would be; then the data chunk's header, with the sizes known so far.
    std::vector<uint8_t> makeHeader() const {
        const bool isFloat = encoding_ == Encoding::kFloat32;
        const uint32_t blockAlign = uint32_t(channels_ * bytesPerSample_);
        const uint32_t data = uint32_t(dataBytes_);
        // Sized by the channels, with 8 bytes for each and 8 more: 24 for stereo.
        const uint32_t pad = 8 + 8 * uint32_t(channels_);
        // Everything behind the first 8 bytes of the file. PCM gives 36 plus data, for a header of
        // 44 bytes; stereo float gives 80 plus data, for a header of 88. Any change to the chunks
        // below must be made here as well.
        const uint32_t riffSize =
            4 + (8 + 16) + (isFloat ? 12 + 8 + pad : 0) + 8 + data + (data & 1u);
        std::vector<uint8_t> h;
        putTag(h, "RIFF");
        put32(h, riffSize);
        putTag(h, "WAVE");
        putTag(h, "fmt ");
        put32(h, 16);
        put16(h, isFloat ? kFormatFloat : kFormatPcm);
        put16(h, uint32_t(channels_));
        put32(h, uint32_t(sampleRate_));
        // Bytes per second: 48000 Hz in 16-bit stereo has a block align of 4 and gives 192000.
        put32(h, uint32_t(sampleRate_) * blockAlign);
        put16(h, blockAlign);
        put16(h, uint32_t(bytesPerSample_ * 8));
        if (isFloat) {
            putTag(h, "fact");
            put32(h, 4);
            // Counted in frames, not in single samples over all channels.
            put32(h, uint32_t(frames_));
            putTag(h, "PAD ");
            put32(h, pad);
            h.insert(h.end(), pad, uint8_t(0));
        }
        putTag(h, "data");
        put32(h, data);
        return h;
    }

    OutputFile& out_;
    Encoding encoding_;
    int32_t sampleRate_;
    int32_t channels_;
    int32_t bytesPerSample_ = 4;
    // Sample bytes accepted so far, without header or pad byte.
    uint64_t dataBytes_ = 0;
    uint64_t frames_ = 0;
    int64_t nanZeroed_ = 0;
    bool open_ = true;
    std::vector<uint8_t> buffer_;
};

}  // namespace

// ---- entry points ---------------------------------------------------------------------------

std::unique_ptr<AudioReader> openAudioReader(const std::string& path, std::string& error) {
    // Binary mode matters on Windows, where text mode would translate line endings inside the
    // samples.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot open '" + path + "': " + std::strerror(errno);
        return nullptr;
    }
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure, which the test below turns into an error before any parsing.
    const std::streamoff fileSize = in.tellg();
    in.seekg(0);
    WavLayout layout;
    std::string why;
    if (fileSize < 0 || !parseHeader(in, fileSize, layout, why)) {
        error = "cannot read '" + path + "': " + (why.empty() ? "it cannot be read" : why);
        return nullptr;
    }
    // A failbit left over from parsing would make the seek in WavReader's constructor do nothing.
    in.clear();
    return std::make_unique<WavReader>(std::move(in), layout);
}

std::unique_ptr<AudioWriter> openAudioWriter(OutputFile& file, const OutputFormat& format,
                                             int32_t sampleRate, int32_t channels,
                                             std::string& error, const AudioMetadata*) {
    // Refused before anything is written, so file is still untouched; the same goes for a bad rate
    // or channel count.
    if (format.container != Container::kWav) {
        error = "cannot write " + describeOutputFormat(format) +
                ": this build of quarnel-host writes WAV only";
        return nullptr;
    }
    if (sampleRate <= 0 || channels < 1 || channels > kMaxChannels) {
        error = "cannot write " + describeOutputFormat(format) + " at " +
                std::to_string(sampleRate) + " Hz with " + std::to_string(channels) + " channels";
        return nullptr;
    }
    auto writer = std::make_unique<WavWriter>(file, format.encoding, sampleRate, channels);
    // Writing the header at once brings out a failing output here, before the caller has converted
    // any audio. The writer is then dropped, while file stays with the caller.
    if (!writer->writeHeader(error)) {
        return nullptr;
    }
    return writer;
}

bool writesRf64() {
    // makeHeader knows only 32-bit sizes, which is why write enforces a limit.
    return false;
}

}  // namespace qm::cli
