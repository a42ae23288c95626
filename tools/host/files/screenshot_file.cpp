// Screenshot files of quarnel-host: PNG through qm_png, or a 24-bit BMP made here.
#include "tools/host/files/screenshot_file.h"

#include "toolkit/png_writer.h"
#include "tools/host/cli/lower_case.h"

namespace qm::cli {

namespace {

// bytes is 2 or 4.
void putLittleEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    // Lowest byte first: 0x1234 with bytes 2 gives 0x34, 0x12.
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

}  // namespace

bool encodeBmp(const std::vector<uint32_t>& pixels, int32_t width, int32_t height,
               std::vector<uint8_t>& file) {
    // The signs are tested before the casts, since a negative size would turn into a huge unsigned
    // one.
    if (width <= 0 || height <= 0 || pixels.size() != size_t(width) * size_t(height)) {
        return false;
    }
    constexpr uint32_t kHeaderBytes = 14 + 40;
    // Rows are padded to a multiple of 4 bytes: width 5 needs 15 and takes 16, width 4 needs 12
    // and takes 12.
    const uint32_t rowBytes = (uint32_t(width) * 3 + 3) / 4 * 4;
    const uint32_t imageBytes = rowBytes * uint32_t(height);
    file.clear();
    file.reserve(kHeaderBytes + imageBytes);
    // The file header, then a 40-byte info header: 24 bits, uncompressed, rows bottom-up.
    file.push_back('B');
    file.push_back('M');
    putLittleEndian(file, kHeaderBytes + imageBytes, 4);
    putLittleEndian(file, 0, 4);
    // Where the pixels start, 54 bytes in, right behind both headers.
    putLittleEndian(file, kHeaderBytes, 4);
    putLittleEndian(file, 40, 4);
    putLittleEndian(file, uint32_t(width), 4);
    putLittleEndian(file, uint32_t(height), 4);
    putLittleEndian(file, 1, 2);   // planes
    putLittleEndian(file, 24, 2);  // bits per pixel
    putLittleEndian(file, 0, 4);   // no compression
    putLittleEndian(file, imageBytes, 4);
    for (int field = 0; field < 4; ++field) {
        putLittleEndian(file, 0, 4);  // resolution and palette: none given
    }
    // A positive height in the header means bottom-up rows, so the last row goes first.
    for (int32_t y = height - 1; y >= 0; --y) {
        const size_t rowStart = file.size();
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(x)];
            // Blue, green, red: 0xFF112233 is stored as 33 22 11.
            file.push_back(uint8_t(p));
            file.push_back(uint8_t(p >> 8));
            file.push_back(uint8_t(p >> 16));
        }
        // Fills the row up with zeros to rowBytes, one byte for width 5.
        file.resize(rowStart + rowBytes, 0);
    }
    return true;
}

bool encodeScreenshot(const std::string& path, std::vector<uint32_t>& pixels, int32_t width,
                      int32_t height, std::vector<uint8_t>& bytes) {
    // path only chooses the format; nothing is opened or written here.
    return lowerExtension(path) == ".bmp"
               ? encodeBmp(pixels, width, height, bytes)
               : encodePng(PixelBuffer{pixels.data(), width, height, width}, bytes);
}

}  // namespace qm::cli
