// The BMP decoder on good inputs of every supported shape, and on truncated and malformed
// inputs, which must all give 0 x 0 without reading outside the input (run under ASan).
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/toolkit/toolkit_fixtures.h"
#include "toolkit/bitmap.h"

namespace qm::test {
namespace {

// Index (x, y) = a pattern that differs in every column and row and uses the whole palette.
std::vector<uint8_t> patternIndices(int32_t w, int32_t h, uint32_t paletteCount) {
    // Indices run row by row from the top, without padding. Decoded pixels are compared in this
    // same order, whichever way the file stores its rows.
    std::vector<uint8_t> indices;
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x)
            indices.push_back(uint8_t((x * 7 + y * 3 + 1) % paletteCount));
    }
    return indices;
}

// The step 0x010203 is odd, so its multiples stay distinct modulo 2^24 and no two of up to 256
// entries are equal. Entry 0 is 0x405060, with three different channels, so a swapped channel
// order shows.
std::vector<uint32_t> distinctPalette(uint32_t count) {
    std::vector<uint32_t> palette;
    for (uint32_t i = 0; i < count; ++i)
        palette.push_back((i * 0x010203u + 0x405060u) & 0xFFFFFFu);
    return palette;
}

std::string describe(const BmpLayout& s) {
    return std::to_string(s.width) + "x" + std::to_string(s.height) +
           (s.topDown ? " top-down" : " bottom-up") + (s.wholeFile ? " file" : " DIB") +
           " header " + std::to_string(s.headerSize) + " colours " + std::to_string(s.colorsUsed) +
           " gap " + std::to_string(s.gap) + (s.lastRowPadding ? "" : " no last padding");
}

TEST(BitmapDecode, GoodFilesOfEveryShapeGiveTheirPixels) {
    std::vector<BmpLayout> layouts;
    for (bool topDown : {false, true}) {
        for (bool wholeFile : {true, false}) {
            // The widths cover each possible row padding: 1 and 5 need three bytes, 2 needs two, 3
            // needs one, and 4 and 8 need none.
            for (int32_t width : {1, 2, 3, 4, 5, 8}) {
                for (uint32_t colours : {0u, 2u, 16u, 256u}) {
                    // These are the sizes of BITMAPINFOHEADER and its V4 and V5 successors. The
                    // palette follows the header, so a decoder that assumed 40 bytes would read
                    // colours from the middle of the longer ones.
                    for (uint32_t header : {40u, 108u, 124u}) {
                        BmpLayout s;
                        s.width = width;
                        s.height = 3;
                        s.topDown = topDown;
                        s.wholeFile = wholeFile;
                        s.colorsUsed = colours;
                        s.headerSize = header;
                        layouts.push_back(s);
                    }
                }
            }
        }
    }
    BmpLayout gap;  // the rows where the file header's offset says, not right after the palette
    gap.width = 5;
    gap.gap = 12;
    gap.colorsUsed = 4;
    layouts.push_back(gap);
    BmpLayout unpadded;  // a writer that leaves out the last row's padding
    unpadded.width = 5;
    unpadded.lastRowPadding = false;
    layouts.push_back(unpadded);
    unpadded.wholeFile = false;
    layouts.push_back(unpadded);

    for (const BmpLayout& s : layouts) {
        SCOPED_TRACE(describe(s));
        // A stored count of 0 stands for 256 colours, so the palette and indices are built for the
        // full size.
        const uint32_t count = s.colorsUsed == 0 ? 256 : s.colorsUsed;
        const std::vector<uint32_t> palette = distinctPalette(count);
        const std::vector<uint8_t> indices = patternIndices(s.width, s.height, count);
        const DecodeResult r = decodeExactly(makeBmp(s, indices, palette));
        ASSERT_EQ(r.width, s.width);
        ASSERT_EQ(r.height, s.height);
        // The palette holds 24-bit colours, and the decoder is expected to add full alpha to each.
        for (size_t i = 0; i < indices.size(); ++i)
            ASSERT_EQ(r.pixels[i], 0xFF000000u | palette[indices[i]]) << "pixel " << i;
    }
}

TEST(BitmapDecode, IndexBeyondASmallPaletteShowsOpaqueBlack) {
    BmpLayout s;
    s.width = 4;
    s.height = 1;
    s.colorsUsed = 2;
    // With two palette entries, index 2 is the first one out of range and 255 the last; both must
    // give black while the valid pixels keep their colours.
    const DecodeResult r = decodeExactly(makeBmp(s, {0, 1, 2, 255}, {0x112233, 0x445566}));
    ASSERT_EQ(r.width, 4);
    EXPECT_EQ(r.pixels,
              (std::vector<uint32_t>{0xFF112233u, 0xFF445566u, 0xFF000000u, 0xFF000000u}));
}

TEST(BitmapDecode, EveryTruncationGivesAnEmptyBitmap) {
    for (bool wholeFile : {true, false}) {
        // Width 4 has no row padding and width 3 has one byte, so both sides of the padding rule
        // are tried.
        for (int32_t width : {4, 3}) {
            BmpLayout s;
            s.width = width;
            s.height = 3;
            s.colorsUsed = 5;
            s.wholeFile = wholeFile;
            const std::vector<uint8_t> bytes =
                makeBmp(s, patternIndices(s.width, s.height, 5), distinctPalette(5));
            // Only the last row's padding may be missing.
            const size_t needed = bytes.size() - size_t((4 - width % 4) % 4);
            for (size_t length = 0; length < bytes.size(); ++length) {
                SCOPED_TRACE(describe(s) + " cut to " + std::to_string(length));
                const DecodeResult r = decodeExactly(bytes, length);
                if (length >= needed) {
                    EXPECT_EQ(r.width, width);
                } else {
                    EXPECT_EQ(r.width, 0);
                    EXPECT_EQ(r.height, 0);
                }
            }
        }
    }
}

TEST(BitmapDecode, MalformedHeadersGiveAnEmptyBitmap) {
    struct Case {
        const char* what;
        size_t at;  // from the info header, or from the file start when `inFileHeader`
        uint32_t value;
        int32_t bytes;  // 2 or 4
        bool inFileHeader;
    };
    constexpr uint32_t kMaxInt = uint32_t(std::numeric_limits<int32_t>::max());
    // Negating this height does not fit in 32 signed bits, so a decoder cannot simply flip the
    // sign to get the row count.
    constexpr uint32_t kMinInt = 0x80000000u;
    // Each case overwrites one field of the same good file and leaves the rest valid, so the empty
    // result comes from that field.
    const Case cases[] = {
        {"1 bit per pixel", 14, 1, 2, false},
        {"4 bits per pixel", 14, 4, 2, false},
        {"16 bits per pixel", 14, 16, 2, false},
        {"24 bits per pixel", 14, 24, 2, false},
        {"32 bits per pixel", 14, 32, 2, false},
        {"RLE8", 16, 1, 4, false},
        {"RLE4", 16, 2, 4, false},
        {"bit fields", 16, 3, 4, false},
        {"no planes", 12, 0, 2, false},
        {"two planes", 12, 2, 2, false},
        {"width 0", 4, 0, 4, false},
        {"negative width", 4, uint32_t(-3), 4, false},
        {"huge width", 4, kMaxInt, 4, false},
        {"height 0", 8, 0, 4, false},
        {"huge height", 8, kMaxInt, 4, false},
        {"most negative height", 8, kMinInt, 4, false},
        {"huge top-down height", 8, uint32_t(-65536), 4, false},
        {"core header", 0, 12, 4, false},
        {"header of 39 bytes", 0, 39, 4, false},
        {"header past the end", 0, 100000, 4, false},
        {"header size near 2^32", 0, 0xFFFFFFF0u, 4, false},
        {"palette of 257", 32, 257, 4, false},
        {"palette count near 2^32", 32, 0xFFFFFFFFu, 4, false},
        {"palette of 256 not present", 32, 0, 4, false},  // the file holds 4 entries only
        {"pixel offset past the end", 10, 100000, 4, true},
        {"pixel offset near 2^32", 10, 0xFFFFFFFFu, 4, true},
        {"pixel offset inside the header", 10, 20, 4, true},
        {"pixel offset inside the palette", 10, 14 + 40 + 8, 4, true},
    };
    BmpLayout s;
    s.width = 3;
    s.height = 2;
    s.colorsUsed = 4;
    const std::vector<uint8_t> good =
        makeBmp(s, patternIndices(s.width, s.height, 4), distinctPalette(4));
    // The unchanged file has to decode; otherwise the cases below would pass without showing
    // anything about their fields.
    ASSERT_EQ(decodeExactly(good).width, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes = good;
        const size_t at = c.inFileHeader ? c.at : infoOffset(s) + c.at;
        // Planes and bits per pixel are adjacent 2-byte fields at 12 and 14. A 4-byte write to the
        // first would also clear the second, and the case would no longer test one field.
        if (c.bytes == 2)
            put16(bytes, at, uint16_t(c.value));
        else
            put32(bytes, at, c.value);
        const DecodeResult r = decodeExactly(bytes);
        EXPECT_EQ(r.width, 0);
        EXPECT_EQ(r.height, 0);
    }
}

TEST(BitmapDecode, DimensionsWhosePixelCountOverflowGiveAnEmptyBitmap) {
    // 65536 x 65536 rows of one byte each would be 2^32 bytes: 32-bit arithmetic wraps to 0.
    BmpLayout s;
    s.width = 4;
    s.height = 1;
    s.colorsUsed = 1;
    std::vector<uint8_t> bytes = makeBmp(s, {0, 0, 0, 0}, {0});
    // The file really holds a single row of four pixels. A size that wrapped to 0 would seem to
    // fit in it, so only a check without wrapping rejects these dimensions.
    put32(bytes, 14 + 4, 65536);
    put32(bytes, 14 + 8, 65536);
    EXPECT_EQ(decodeExactly(bytes).width, 0);
}

TEST(BitmapDecode, NothingOrTooLittleGivesAnEmptyBitmap) {
    // The last two inputs stop one byte short: 13 bytes of a 14-byte file header, and three bytes
    // of a DIB's 4-byte header size.
    for (const std::vector<uint8_t>& bytes : std::vector<std::vector<uint8_t>>{
             {}, {'B'}, {'B', 'M'}, {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {40, 0, 0}}) {
        const DecodeResult r = decodeExactly(bytes);
        EXPECT_EQ(r.width, 0);
        EXPECT_EQ(r.height, 0);
    }
    // A null pointer must win over the claimed length of 100. The result is still a real object
    // with one reference, which the caller gives back through forget.
    Bitmap* none = Bitmap::decode(nullptr, 100);
    EXPECT_EQ(none->width(), 0);
    EXPECT_EQ(none->references(), 1);
    none->forget();
}

TEST(BitmapDecode, AMissingResourceLoadsAsEmptyWithCountOne) {
    Bitmap* missing = Bitmap::load(4242);
    // Loading reports a missing resource by an empty size and not by a null pointer, so the result
    // has to be released like any other.
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->width(), 0);
    EXPECT_EQ(missing->height(), 0);
    EXPECT_EQ(missing->references(), 1);
    missing->forget();
}

TEST(BitmapFromPixels, KeepsPixelsOnlyWhenTheyMatchTheSize) {
    Bitmap* good = Bitmap::fromPixels(2, 1, {0xFF010203u, 0xFF040506u});
    EXPECT_EQ(good->width(), 2);
    EXPECT_EQ(good->pixel(1, 0), 0xFF040506u);
    good->forget();
    // The first two cases have a wrong pixel count or a negative width. In the last two the count
    // of 0 does match the product, yet both dimensions must read 0, not the 2 or 5 passed in.
    for (auto [w, h, n] : {std::tuple{2, 2, 3}, {-1, 2, 2}, {2, 0, 0}, {0, 5, 0}}) {
        Bitmap* bad = Bitmap::fromPixels(w, h, std::vector<uint32_t>(size_t(n), 1u));
        EXPECT_EQ(bad->width(), 0);
        EXPECT_EQ(bad->height(), 0);
        bad->forget();
    }
}

}  // namespace
}  // namespace qm::test
