// The WAV and AIFF chunk walks behind promisedFrames.
#include "tools/host/audio_header.h"

#include <cstring>

namespace qm::cli {

namespace {

// The bytes are combined by shifts, so the result depends neither on the machine's byte order nor
// on p being aligned. Each byte is widened to uint32_t first; otherwise a top byte of 0x80 or more
// would be shifted into the sign bit of an int.
uint32_t little32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

uint16_t little16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t big32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

int64_t walkWave(const ReadAt& readAt, uint64_t fileSize) {
    // Chunks start after the 12 bytes of RIFF id, size and WAVE tag that promisedFrames has
    // already matched.
    uint64_t position = 12;
    uint32_t blockAlign = 0;
    int64_t dataBytes = -1;
    for (int chunk = 0; chunk < kMaxChunks && position + 8 <= fileSize; ++chunk) {
        uint8_t head[8];
        if (!readAt(position, head, sizeof(head))) {
            break;
        }
        const uint32_t size = little32(head + 4);
        const uint64_t body = position + 8;
        if (std::memcmp(head, "fmt ", 4) == 0 && size >= 14 && body + 14 <= fileSize) {
            uint8_t format[14];
            if (readAt(body, format, sizeof(format))) {
                blockAlign = little16(format + 12);
            }
        } else if (std::memcmp(head, "data", 4) == 0) {
            // An all-ones size becomes 0, which is below any nonzero block align, so the check
            // after the loop turns it into -1.
            dataBytes = size == 0xFFFFFFFFu ? 0 : size;
            break;  // what follows the audio does not matter here
        }
        // The sum is 64-bit, so a size near 4 GiB cannot wrap position back to an earlier chunk. A
        // size of 5 advances 8 + 5 + 1 = 14 bytes.
        position = body + uint64_t(size) + (size & 1u);  // chunks are padded to even sizes
    }
    // Less than one whole frame promises nothing.
    if (blockAlign == 0 || dataBytes < blockAlign) {
        return -1;
    }
    // Integer division drops a partial last frame: 1002 data bytes at a block align of 4 give 250
    // frames.
    return dataBytes / blockAlign;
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
            // Only the first six bytes are needed, so a longer chunk, as in AIFF-C, passes; a
            // shorter one ends the walk with no promise.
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

}  // namespace

int64_t promisedFrames(const ReadAt& readAt, uint64_t fileSize) {
    uint8_t head[12];
    if (fileSize < sizeof(head) || !readAt(0, head, sizeof(head))) {
        return -1;
    }
    if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) {
        return walkWave(readAt, fileSize);
    }
    if (std::memcmp(head, "FORM", 4) == 0 &&
        (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0)) {
        return walkAiff(readAt, fileSize);
    }
    return -1;
}

}  // namespace qm::cli
