// Screenshot files of quarnel-host: the pixels of a window as PNG or BMP. Any thread; false
// when the file cannot be written (a failed BMP is removed).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm::cli {

/// A 24-bit uncompressed BMP of width x height 0xAARRGGBB pixels (alpha dropped).
bool writeBmp(const std::string& path, const std::vector<uint32_t>& pixels, int32_t width,
              int32_t height);

/// A screenshot file: BMP when path ends in ".bmp" (any case), else PNG.
bool writeScreenshot(const std::string& path, std::vector<uint32_t>& pixels, int32_t width,
                     int32_t height, std::string& error);

}  // namespace qm::cli
