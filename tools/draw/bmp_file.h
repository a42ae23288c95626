// Writes an indexed image as an 8-bit, uncompressed, palettized BMP file (file header,
// BITMAPINFOHEADER, 256 palette entries, bottom-up rows padded to 4 bytes). Generation time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/draw/quantize.h"

namespace qm::draw {

std::vector<uint8_t> encodeBmp(const IndexedImage& image);
/// False when the file cannot be written completely.
bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace qm::draw
