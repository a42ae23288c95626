// The toolkit's one font: a sans face at 10 pixels per em, pre-rendered as 8-bit coverage for
// ASCII 32 to 126, with advances and kerning in 1/64 pixel. The tables live in font_atlas.cpp,
// which make_font_atlas generates and which is committed, so every build draws the same pixels
// without the font or a rasteriser at build time. Read-only data, any thread.
#pragma once

#include <cstdint>

namespace qm::font {

constexpr int32_t kFirstChar = 32;
constexpr int32_t kLastChar = 126;
constexpr int32_t kGlyphCount = kLastChar - kFirstChar + 1;
constexpr int32_t kSubpixel = 64;  // advances and kerning are in 1/kSubpixel pixel

struct Glyph {
    uint32_t offset;  // first coverage byte in kCoverage, rows top to bottom
    uint8_t width;    // pixels
    uint8_t height;   // pixels
    int8_t left;      // ink's left edge from the pen, pixels
    int8_t top;       // ink's top row above the baseline, pixels (rows top .. top - height + 1)
    int16_t advance;  // 1/kSubpixel pixel
};

/// Adjustment of the advance between two characters; sorted by (left, right).
struct KernPair {
    uint8_t left;
    uint8_t right;
    int16_t adjust;  // 1/kSubpixel pixel
};

struct Metrics {
    int32_t emPixels;   // the size the atlas was rendered at
    int32_t capHeight;  // ink rows of 'H' above the baseline
    int32_t ascent;     // pixels above the baseline, rounded
    int32_t descent;    // pixels below the baseline, rounded, positive
};

extern const uint8_t kCoverage[];
extern const uint32_t kCoverageSize;
extern const Glyph kGlyphs[kGlyphCount];
extern const KernPair kKernPairs[];
extern const int32_t kKernPairCount;
extern const Metrics kMetrics;

}  // namespace qm::font
