// Screenshot files of quarnel-host: the pixels of a window as the bytes of a PNG or a BMP,
// which the edit verb writes through its output guard. Any thread; false when the pixels do
// not match the size.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm::cli {

/// A 24-bit uncompressed BMP of width x height 0xAARRGGBB pixels (alpha dropped).
bool encodeBmp(const std::vector<uint32_t>& pixels, int32_t width, int32_t height,
               std::vector<uint8_t>& bytes);

/// A screenshot file's bytes: BMP when path ends in ".bmp" (any case), else PNG.
bool encodeScreenshot(const std::string& path, std::vector<uint32_t>& pixels, int32_t width,
                      int32_t height, std::vector<uint8_t>& bytes);

}  // namespace qm::cli
