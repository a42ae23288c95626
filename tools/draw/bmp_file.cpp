// 8-bit BMP encoder.
#include "tools/draw/bmp_file.h"

#include <cstdio>

namespace qm::draw {

namespace {
// Writes the low byte first, as BMP fields require, using shifts so that the host's own byte order
// does not matter. Bits above the low 16 are dropped: 0x0436 becomes the bytes 36 04.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFFu);
    put16(out, v >> 16);
}
}  // namespace

std::vector<uint8_t> encodeBmp(const IndexedImage& image) {
    constexpr uint32_t kFileHeader = 14;
    constexpr uint32_t kInfoHeader = 40;
    constexpr uint32_t kPalette = 256 * 4;
    // Rounds the width up to a multiple of 4, the row alignment BMP requires: 15 becomes 18 & ~3 =
    // 16, while 180 stays 180.
    const uint32_t stride = (uint32_t(image.width) + 3u) & ~3u;
    const uint32_t pixelBytes = stride * uint32_t(image.height);
    // 14 + 40 + 1024 = 1078 bytes come before the pixels. The value is right only while the
    // palette loop below writes exactly 256 entries.
    const uint32_t offset = kFileHeader + kInfoHeader + kPalette;

    std::vector<uint8_t> out;
    out.reserve(offset + pixelBytes);
    out.push_back('B');
    out.push_back('M');
    put32(out, offset + pixelBytes);  // file size
    put32(out, 0);                    // reserved
    put32(out, offset);               // pixels start

    put32(out, kInfoHeader);
    put32(out, uint32_t(image.width));
    put32(out, uint32_t(image.height));  // positive: bottom-up rows
    put16(out, 1);                       // planes
    put16(out, 8);                       // bits per pixel
    put32(out, 0);                       // BI_RGB, uncompressed
    put32(out, pixelBytes);
    put32(out, 2835);  // 72 dpi
    put32(out, 2835);
    put32(out, 256);  // colours used
    put32(out, 0);    // all important

    for (const Rgb8& c : image.palette) {
        out.push_back(c.b);
        out.push_back(c.g);
        out.push_back(c.r);
        // Each entry is blue, green, red and a zero reserved byte, so it fills 4 bytes.
        out.push_back(0);
    }
    for (int32_t y = image.height - 1; y >= 0; --y) {
        const size_t row = size_t(y) * size_t(image.width);
        for (uint32_t x = 0; x < stride; ++x) {
            out.push_back(x < uint32_t(image.width) ? image.indices[row + x] : 0);
        }
    }
    return out;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
        return false;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression so that the file is closed even after a short write.
    // Its result counts too, because buffered data may fail only when it is flushed here.
    return std::fclose(f) == 0 && ok;
}

}  // namespace qm::draw
