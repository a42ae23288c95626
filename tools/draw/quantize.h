// Palette choice for the 8-bit BMP files: median cut refined by a few k-means passes, with
// optional reserved colours that keep their exact values (so that an image drawn over a piece
// of the background matches it pixel for pixel). Generation time only; single-threaded.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/draw/canvas.h"

namespace qm::draw {

struct Rgb8 {
    uint8_t r = 0;
    uint8_t g = 0;
    uint8_t b = 0;
    bool operator==(const Rgb8& o) const { return r == o.r && g == o.g && b == o.b; }
};

Rgb8 toRgb8(Rgb c);
Rgb fromRgb8(Rgb8 c);

struct IndexedImage {
    int32_t width = 0;
    int32_t height = 0;
    std::array<Rgb8, 256> palette{};
    std::vector<uint8_t> indices;  // rows top to bottom

    Rgb8 color(int32_t x, int32_t y) const {
        return palette[indices[size_t(y) * size_t(width) + size_t(x)]];
    }
    /// The image as a canvas of its palette colours (what the editor will show).
    Canvas toCanvas() const;
};

/// At most 256 colours; `reserved` (at most 256, duplicates allowed) keep their exact values.
IndexedImage quantize(const Canvas& image, const std::vector<Rgb8>& reserved = {});

/// The distinct colours of a canvas (rounded to 8 bits), in first-seen order.
std::vector<Rgb8> distinctColors(const Canvas& image);

}  // namespace qm::draw
