// The chunk walks behind promisedFrames: RIFF WAV and its 64-bit forms RF64 and W64, AIFF and
// AIFF-C, and Sun/NeXT AU.
#include "tools/host/files/audio_header.h"

#include <cstdint>
#include <cstring>

namespace qm::cli {

namespace {

uint32_t little32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint64_t little64(const uint8_t* p) {
    return uint64_t(little32(p)) | (uint64_t(little32(p + 4)) << 32);
}

uint16_t little16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t big32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

constexpr uint16_t kTagPcm = 1;
constexpr uint16_t kTagMsAdpcm = 2;
constexpr uint16_t kTagFloat = 3;
constexpr uint16_t kTagAlaw = 6;
constexpr uint16_t kTagMulaw = 7;
constexpr uint16_t kTagImaAdpcm = 0x11;
constexpr uint16_t kTagGsm610 = 0x31;
constexpr uint16_t kTagExtensible = 0xFFFE;

// How a WAV format chunk lays out its frames: whole frames of frameBytes, or blocks of
// blockBytes that decode to framesPerBlock frames each.
struct WaveFrames {
    uint64_t frameBytes = 0;
    uint64_t blockBytes = 0;
    uint64_t framesPerBlock = 0;

    int64_t of(uint64_t dataBytes) const {
        uint64_t frames = 0;
        if (frameBytes > 0) {
            frames = dataBytes / frameBytes;
        } else if (blockBytes > 0) {
            // Only whole blocks: a complete file's last block may be short.
            frames = dataBytes / blockBytes * framesPerBlock;
        }
        // Less than one frame promises nothing; more than a signed count holds is no promise.
        return frames == 0 || frames > uint64_t(INT64_MAX) ? -1 : int64_t(frames);
    }
};

// The body of a format chunk (WAVEFORMATEX), size bytes of it at body.
WaveFrames readWaveFormat(const ReadAt& readAt, uint64_t body, uint64_t size) {
    WaveFrames frames;
    uint8_t f[26] = {};
    const size_t wanted = size < sizeof(f) ? size_t(size) : sizeof(f);
    if (size < 16 || !readAt(body, f, wanted)) {
        return frames;
    }
    uint16_t tag = little16(f);
    const uint16_t channels = little16(f + 2);
    const uint16_t blockAlign = little16(f + 12);
    const uint16_t bits = little16(f + 14);
    const uint16_t extra = wanted >= 18 ? little16(f + 16) : 0;
    if (tag == kTagExtensible && wanted >= 26 && extra >= 22) {
        tag = little16(f + 24);  // the first two bytes of the sub-format GUID
    }
    switch (tag) {
        case kTagPcm:
        case kTagFloat:
        case kTagAlaw:
        case kTagMulaw:
            // As readers count them, from the samples: writers that get the block align
            // wrong abound.
            frames.frameBytes = uint64_t(channels) * ((uint64_t(bits) + 7) / 8);
            break;
        case kTagMsAdpcm:
        case kTagImaAdpcm:
        case kTagGsm610:
            if (wanted >= 20 && extra >= 2) {
                frames.blockBytes = blockAlign;
                frames.framesPerBlock = little16(f + 18);
            }
            break;
        default:
            break;
    }
    return frames;
}

// RIFF WAVE, or RF64 / BW64 when wide: the same chunks, with the data's size in a ds64 chunk
// ahead of them when its own size field is all ones.
int64_t walkWave(const ReadAt& readAt, uint64_t fileSize, bool wide) {
    uint64_t position = 12;
    WaveFrames layout;
    uint64_t wideDataBytes = 0;
    for (int chunk = 0; chunk < kMaxChunks && position + 8 <= fileSize; ++chunk) {
        uint8_t head[8];
        if (!readAt(position, head, sizeof(head))) {
            break;
        }
        const uint32_t size = little32(head + 4);
        const uint64_t body = position + 8;
        if (std::memcmp(head, "fmt ", 4) == 0) {
            layout = readWaveFormat(readAt, body, size);
        } else if (wide && std::memcmp(head, "ds64", 4) == 0) {
            uint8_t sizes[16];  // the RIFF size, then the data's
            if (size >= sizeof(sizes) && readAt(body, sizes, sizeof(sizes))) {
                wideDataBytes = little64(sizes + 8);
            }
        } else if (std::memcmp(head, "data", 4) == 0) {
            if (size == 0xFFFFFFFFu) {
                return wide ? layout.of(wideDataBytes) : -1;  // a stream of unknown length
            }
            return size == 0 ? -1 : layout.of(size);
        }
        position = body + uint64_t(size) + (size & 1u);  // chunks are padded to even sizes
    }
    return -1;
}

// Sony Wave64: chunks named by 16-byte GUIDs whose 64-bit sizes count their own 24-byte header,
// each starting on 8 bytes.
int64_t walkWave64(const ReadAt& readAt, uint64_t fileSize) {
    static const uint8_t kFmt[16] = {'f',  'm',  't',  ' ',  0xF3, 0xAC, 0xD3, 0x11,
                                     0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    static const uint8_t kData[16] = {'d',  'a',  't',  'a',  0xF3, 0xAC, 0xD3, 0x11,
                                      0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
    uint64_t position = 40;  // after the riff GUID, the file's size and the wave GUID
    WaveFrames layout;
    for (int chunk = 0; chunk < kMaxChunks && position + 24 <= fileSize; ++chunk) {
        uint8_t head[24];
        if (!readAt(position, head, sizeof(head))) {
            break;
        }
        const uint64_t size = little64(head + 16);
        if (size < 24) {
            break;  // no chunk is smaller than its header
        }
        if (std::memcmp(head, kData, 16) == 0) {
            return layout.of(size - 24);  // what follows the audio does not matter here
        }
        if (size > fileSize - position) {
            break;
        }
        if (std::memcmp(head, kFmt, 16) == 0) {
            layout = readWaveFormat(readAt, position + 24, size - 24);
        }
        position += (size + 7) / 8 * 8;
    }
    return -1;
}

int64_t walkAiff(const ReadAt& readAt, uint64_t fileSize) {
    uint64_t position = 12;
    for (int chunk = 0; chunk < kMaxChunks && position + 8 <= fileSize; ++chunk) {
        uint8_t head[8];
        if (!readAt(position, head, sizeof(head))) {
            break;
        }
        const uint32_t size = big32(head + 4);
        const uint64_t body = position + 8;
        if (std::memcmp(head, "COMM", 4) == 0) {
            uint8_t common[6];  // channels (2 bytes), then the frame count
            if (size < sizeof(common) || !readAt(body, common, sizeof(common))) {
                return -1;
            }
            const uint32_t frames = big32(common + 2);
            return frames == 0 ? -1 : int64_t(frames);
        }
        position = body + uint64_t(size) + (size & 1u);
    }
    return -1;
}

// Sun/NeXT AU: a header of big-endian words (".snd"), or little-endian ones (".dns"): the
// data's offset, its size (all ones: unknown), the encoding, the rate and the channels.
int64_t readAu(const ReadAt& readAt, bool little) {
    uint8_t h[24];
    if (!readAt(0, h, sizeof(h))) {
        return -1;
    }
    const auto word = [&](int i) { return little ? little32(h + 4 * i) : big32(h + 4 * i); };
    const uint32_t dataBytes = word(2);
    const uint32_t channels = word(5);
    uint64_t sampleBytes = 0;
    switch (word(3)) {
        case 1:   // 8-bit mu-law
        case 2:   // 8-bit linear
        case 27:  // 8-bit A-law
            sampleBytes = 1;
            break;
        case 3:
            sampleBytes = 2;
            break;
        case 4:
            sampleBytes = 3;
            break;
        case 5:  // 32-bit linear
        case 6:  // float
            sampleBytes = 4;
            break;
        case 7:  // double
            sampleBytes = 8;
            break;
        default:
            return -1;  // the ADPCM kinds: no whole frames to count
    }
    if (dataBytes == 0xFFFFFFFFu || channels == 0) {
        return -1;
    }
    WaveFrames layout;
    layout.frameBytes = sampleBytes * channels;
    return layout.of(dataBytes);
}

}  // namespace

int64_t promisedFrames(const ReadAt& readAt, uint64_t fileSize) {
    uint8_t head[16];
    if (fileSize < 12 || !readAt(0, head, 12)) {
        return -1;
    }
    if (std::memcmp(head + 8, "WAVE", 4) == 0) {
        if (std::memcmp(head, "RIFF", 4) == 0) {
            return walkWave(readAt, fileSize, false);
        }
        if (std::memcmp(head, "RF64", 4) == 0 || std::memcmp(head, "BW64", 4) == 0) {
            return walkWave(readAt, fileSize, true);
        }
    }
    if (std::memcmp(head, "FORM", 4) == 0 &&
        (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0)) {
        return walkAiff(readAt, fileSize);
    }
    if (std::memcmp(head, "riff", 4) == 0 && fileSize >= 40) {
        static const uint8_t kRiffRest[12] = {0x2E, 0x91, 0xCF, 0x11, 0xA5, 0xD6,
                                              0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
        uint8_t riff[16];
        if (readAt(0, riff, sizeof(riff)) && std::memcmp(riff + 4, kRiffRest, 12) == 0) {
            return walkWave64(readAt, fileSize);
        }
    }
    if (fileSize >= 24 && std::memcmp(head, ".snd", 4) == 0) {
        return readAu(readAt, false);
    }
    if (fileSize >= 24 && std::memcmp(head, "dns.", 4) == 0) {
        return readAu(readAt, true);
    }
    return -1;
}

}  // namespace qm::cli
