// Pictures of pixel surfaces for tests and tools (never linked into the plug-in): writing a
// PixelBuffer to a PNG file, reading one back, and finding where two surfaces differ.
//
// Thread: any; nothing shared. Failure: false (nothing throws); a failed write may leave a
// partial file behind (quarnel-host writes encodePng's bytes through its output guard instead).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/pixel_buffer.h"

namespace qm {

/// `image` as the bytes of an 8-bit RGBA PNG (alpha kept). False for an empty or null image.
bool encodePng(const PixelBuffer& image, std::vector<uint8_t>& bytes);

/// Writes encodePng's bytes to path, making missing parent directories. False for an empty or
/// null image, or when any write or the close fails.
bool writePng(const std::string& path, const PixelBuffer& image);

/// Reads a PNG (any colour type) into 0xAARRGGBB pixels, rows top to bottom, stride = width.
bool readPng(const std::string& path, std::vector<uint32_t>& pixels, int32_t& width,
             int32_t& height);

struct PixelDifference {
    bool differs = false;
    bool sizeDiffers = false;  // then x, y, expected and actual are 0
    int32_t x = 0;             // the first differing pixel in row order
    int32_t y = 0;
    uint32_t expected = 0;
    uint32_t actual = 0;
    int64_t count = 0;  // differing pixels in all
};

/// Compares two surfaces of the same size pixel by pixel (padding beyond the width ignored).
PixelDifference firstDifference(const PixelBuffer& expected, const PixelBuffer& actual);
/// "identical", "sizes differ", or
/// "12 pixels differ, first at (3, 7): expected 0xFF102030, got 0xFF000000".
std::string describe(const PixelDifference& difference);

}  // namespace qm
