// Text of the toolkit: measuring and blending glyphs of the generated font tables.
#include "toolkit/text.h"

#include <algorithm>

#include "toolkit/font/font_atlas.h"

namespace qm::text {

namespace {

constexpr int32_t kReplacement = '?';

int32_t glyphIndex(char c) {
    // Through unsigned char, so that bytes from 128 up do not turn negative where char is signed.
    // Text is taken byte by byte: a two-byte UTF-8 character gives two question marks.
    const int32_t code = int32_t(static_cast<unsigned char>(c));
    if (code < font::kFirstChar || code > font::kLastChar)
        return kReplacement - font::kFirstChar;
    return code - font::kFirstChar;
}

// The pair table holds character codes, so the glyph indices are turned back into codes first. The
// binary search needs the table sorted by left, then right, which is the order make_font_atlas
// writes; a pair not listed has no kerning.
int32_t kerning(int32_t leftIndex, int32_t rightIndex) {
    const int32_t left = leftIndex + font::kFirstChar;
    const int32_t right = rightIndex + font::kFirstChar;
    const font::KernPair* begin = font::kKernPairs;
    const font::KernPair* end = font::kKernPairs + font::kKernPairCount;
    const font::KernPair* it = std::lower_bound(
        begin, end, std::make_pair(left, right),
        [](const font::KernPair& p, const std::pair<int32_t, int32_t>& key) {
            return p.left < key.first || (p.left == key.first && p.right < key.second);
        });
    if (it != end && it->left == left && it->right == right)
        return it->adjust;
    return 0;
}

// Plain division rounds towards zero, which would shift positions left of the origin: -1 / 2 is 0,
// while this gives -1.
int64_t floorDiv(int64_t a, int64_t b) {
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// d + (s - d) * a / 255 with rounding, for a in 0..255: exact at both ends.
uint32_t mix(uint32_t d, uint32_t s, uint32_t a) {
    return (s * a + d * (255u - a) + 127u) / 255u;
}

}  // namespace

// The pen's travel in subpixels, with kerning added between neighbours only (previous is -1 before
// the first character). draw() moves its pen by the same steps, so a change here belongs there
// too.
int64_t advance64(const char* text) {
    if (!text)
        return 0;
    int64_t pen = 0;
    int32_t previous = -1;
    for (const char* p = text; *p; ++p) {
        const int32_t index = glyphIndex(*p);
        if (previous >= 0)
            pen += kerning(previous, index);
        pen += font::kGlyphs[index].advance;
        previous = index;
    }
    return pen;
}

int32_t width(const char* text) {
    // Half a pixel added before the floor rounds to the nearest whole pixel.
    return int32_t(floorDiv(advance64(text) + font::kSubpixel / 2, font::kSubpixel));
}

int32_t capHeight() {
    return font::kMetrics.capHeight;
}

int32_t centredBaseline(const Rect& rect) {
    // Centres the capitals, not the descenders. With top 10, height 20 and capitals 7 high: 10 +
    // 27 / 2 = 23, so they fill rows 16 to 22, with 6 rows above and 7 below.
    return int32_t(rect.top + floorDiv(int64_t(rect.height()) + capHeight(), 2));
}

void draw(const PixelBuffer& target, const char* text, int64_t penX64, int32_t baseline,
          const Rect& clip, Color color) {
    if (!text || !target.pixels || color.alpha == 0)
        return;
    // Cutting the clip to the surface keeps each write below inside the pixels; right and bottom
    // are exclusive here.
    const Rect bounds = clip.intersect(Rect{0, 0, target.width, target.height});
    if (bounds.isEmpty())
        return;
    const uint32_t red = color.red, green = color.green, blue = color.blue;

    int64_t pen = penX64;
    int32_t previous = -1;
    for (const char* p = text; *p; ++p) {
        const int32_t index = glyphIndex(*p);
        if (previous >= 0)
            pen += kerning(previous, index);
        previous = index;
        const font::Glyph& g = font::kGlyphs[index];
        // Only the glyph's place is rounded; the pen keeps its fraction, so rounding errors do not
        // add up along the text.
        const int64_t x0 = floorDiv(pen + font::kSubpixel / 2, font::kSubpixel) + g.left;
        const int64_t y0 = int64_t(baseline) - g.top;
        // Moved before the blending, so a glyph that is clipped away still takes its space.
        pen += g.advance;

        const int64_t left = std::max<int64_t>(x0, bounds.left);
        const int64_t right = std::min<int64_t>(x0 + g.width, bounds.right);
        const int64_t top = std::max<int64_t>(y0, bounds.top);
        const int64_t bottom = std::min<int64_t>(y0 + g.height, bounds.bottom);
        for (int64_t y = top; y < bottom; ++y) {
            // Indexed from the glyph's own origin, not the clipped one, so a cut glyph starts
            // partway into its table.
            const uint8_t* row = font::kCoverage + g.offset + size_t(y - y0) * g.width;
            uint32_t* out = target.pixels + size_t(y) * size_t(target.stride);
            for (int64_t x = left; x < right; ++x) {
                // Coverage scaled by the colour's alpha, rounded: 128 and 128 give 16511 / 255 =
                // 64.
                const uint32_t a = (uint32_t(row[x - x0]) * color.alpha + 127u) / 255u;
                if (a == 0)
                    continue;
                const uint32_t d = out[x];
                const uint32_t da = d >> 24;
                // The coverage fills part of what the surface's alpha leaves open: 128 under 128
                // gives 192, and an opaque pixel stays at 255.
                const uint32_t oa = da + ((255u - da) * a + 127u) / 255u;
                out[x] = (oa << 24) | (mix((d >> 16) & 0xFF, red, a) << 16) |
                         (mix((d >> 8) & 0xFF, green, a) << 8) | mix(d & 0xFF, blue, a);
            }
        }
    }
}

}  // namespace qm::text
