// Bitmap copies, surface-to-surface copies and fills, each against a per-pixel oracle: the
// copied part is exactly the part inside the destination, the source and the surface.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "tests/toolkit/toolkit_fixtures.h"
#include "toolkit/bitmap.h"
#include "toolkit/draw_context.h"
#include "toolkit/png_writer.h"

namespace qm::test {
namespace {

// The surface is larger than the 4 x 3 source in both directions, so even a full copy leaves old
// pixels around it that must survive. The coordinates in kCopyCases are chosen for this size.
constexpr int32_t kSurfaceW = 10;
constexpr int32_t kSurfaceH = 8;

struct Surface {
    // A known old colour in all 80 pixels, so that a pixel written by mistake stands out.
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kSurfaceW * kSurfaceH, 0xFF0000EEu);
    // Points into the vector, so it is valid only while this Surface lives and the vector is not
    // resized. The stride equals the width.
    PixelBuffer buffer() { return {pixels.data(), kSurfaceW, kSurfaceH, kSurfaceW}; }
};

// dest is half-open: its right column and bottom row are not part of it. offset names the source
// pixel that lands on dest's top-left corner, and it may be negative or past the source.
struct CopyCase {
    const char* what;
    Rect dest;
    Point offset;
};

// Within a 10 x 8 surface, from a 4 x 3 source.
const CopyCase kCopyCases[] = {
    {"inside both", {2, 1, 6, 4}, {0, 0}},
    {"part of the source", {5, 5, 7, 7}, {1, 1}},
    {"destination larger than the source", {0, 0, 10, 8}, {0, 0}},
    {"source offset past the right and bottom", {3, 3, 8, 7}, {2, 1}},
    {"negative source offset", {3, 2, 8, 6}, {-2, -1}},
    {"source offset wholly outside", {0, 0, 4, 3}, {4, 0}},
    {"destination off the left and top", {-3, -2, 2, 2}, {0, 0}},
    {"destination off the right and bottom", {8, 6, 14, 11}, {0, 0}},
    {"destination wholly outside", {20, 20, 24, 23}, {0, 0}},
    {"empty destination", {4, 4, 4, 7}, {0, 0}},
    {"inverted destination", {6, 5, 2, 1}, {0, 0}},
    {"far coordinates", {-2147483647, -2147483647, 2147483647, 2147483647}, {2147483647, 0}},
};

// Expected surface: pixel (x, y) inside dest shows source (x - left + ox, y - top + oy) when
// that lies inside the source; everything else keeps the old pixel.
std::vector<uint32_t> oracle(const std::vector<uint32_t>& before, const CopyCase& c, int32_t srcW,
                             int32_t srcH, uint32_t (*source)(int32_t, int32_t)) {
    // Starts from the old pixels, so whatever the loop skips is expected to be unchanged.
    std::vector<uint32_t> expected = before;
    for (int32_t y = 0; y < kSurfaceH; ++y) {
        for (int32_t x = 0; x < kSurfaceW; ++x) {
            // An empty or inverted rectangle needs no case of its own: for left 6 and right 2, no
            // x is both at least 6 and below 2.
            if (x < c.dest.left || x >= c.dest.right || y < c.dest.top || y >= c.dest.bottom)
                continue;
            // Computed in 64 bits because of the far coordinates. At x = 0, 0 + 2147483647 +
            // 2147483647 gives 4294967294, which is past the source, whereas 32-bit arithmetic
            // would overflow. An ordinary case: with left 3 and offset -2, x = 3 gives -2 and is
            // skipped, and x = 5 gives source column 0.
            const int64_t sx = int64_t(x) - c.dest.left + c.offset.x;
            const int64_t sy = int64_t(y) - c.dest.top + c.offset.y;
            if (sx >= 0 && sx < srcW && sy >= 0 && sy < srcH)
                expected[size_t(y) * kSurfaceW + size_t(x)] = source(int32_t(sx), int32_t(sy));
        }
    }
    return expected;
}

// The oracle takes a plain function pointer, so the bitmap's first argument is fixed here. The 3
// must match the codedBitmap call in the test below.
uint32_t bitmapSource(int32_t x, int32_t y) {
    return codedPixel(3, x, y);
}

TEST(BitmapDraw, CopiesOnlyWhatLiesInsideTheBitmapAndTheSurface) {
    Bitmap* bitmap = codedBitmap(3, 4, 3);
    for (const CopyCase& c : kCopyCases) {
        SCOPED_TRACE(c.what);
        // A fresh surface for each case, so no case sees pixels left by an earlier one.
        Surface s;
        const std::vector<uint32_t> before = s.pixels;
        DrawContext context(s.buffer(), nullptr);
        bitmap->draw(context, c.dest, c.offset);
        EXPECT_EQ(s.pixels, oracle(before, c, 4, 3, bitmapSource));
    }
    bitmap->forget();
}

TEST(BitmapDraw, AnEmptyBitmapOrSurfaceDrawsNothing) {
    // Decoding no bytes still gives an object that can be drawn and has to be forgotten like any
    // other.
    Bitmap* empty = Bitmap::decode(nullptr, 0);
    Surface s;
    const std::vector<uint32_t> before = s.pixels;
    DrawContext context(s.buffer(), nullptr);
    empty->draw(context, Rect{0, 0, 10, 8});
    EXPECT_EQ(s.pixels, before);
    empty->forget();

    Bitmap* bitmap = codedBitmap(1, 4, 3);
    DrawContext nowhere(PixelBuffer{}, nullptr);
    bitmap->draw(nowhere, Rect{0, 0, 4, 3});  // must not write through a null surface
    bitmap->forget();
}

TEST(BitmapDraw, HonoursTheDestinationStride) {
    // A 3 x 2 surface inside rows of 5: the two padding columns stay untouched.
    std::vector<uint32_t> pixels(5 * 2, 0xFF0000EEu);
    // Width 3, height 2, stride 5: row 1 starts at index 5, not 3.
    DrawContext context(PixelBuffer{pixels.data(), 3, 2, 5}, nullptr);
    // Larger than the surface both ways, so the copy has to be cut at the width. Cutting it at the
    // stride instead would fill columns 3 and 4, which the loop below expects to be untouched.
    Bitmap* bitmap = codedBitmap(2, 8, 8);
    bitmap->draw(context, Rect{0, 0, 8, 8});
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 5; ++x)
            EXPECT_EQ(pixels[size_t(y) * 5 + x], x < 3 ? codedPixel(2, x, y) : 0xFF0000EEu);
    }
    bitmap->forget();
}

// Stands for the pixels the next test paints one by one. It agrees with them only while
// codedPixel(5, x, y) equals the packed Color{5, y, x, 255}, so the two must change together.
uint32_t offscreenSource(int32_t x, int32_t y) {
    return codedPixel(5, x, y);
}

TEST(CopyFrom, CopiesOnlyWhatLiesInsideBothSurfaces) {
    OffscreenContext source(nullptr, 4, 3);
    // Each source pixel gets a colour made from its own position, so a copy that is shifted, or
    // has x and y swapped, does not match.
    for (int32_t y = 0; y < 3; ++y) {
        for (int32_t x = 0; x < 4; ++x)
            source.fillRect(Rect::atSize(x, y, 1, 1), Color{5, uint8_t(y), uint8_t(x), 255});
    }
    for (const CopyCase& c : kCopyCases) {
        SCOPED_TRACE(c.what);
        Surface s;
        const std::vector<uint32_t> before = s.pixels;
        DrawContext context(s.buffer(), nullptr);
        context.copyFrom(source, c.dest, c.offset);
        EXPECT_EQ(s.pixels, oracle(before, c, 4, 3, offscreenSource));
    }
}

TEST(CopyFrom, AnOverlappingCopyWithinOneSurfaceReadsTheOldPixels) {
    // The cases move pixels in different directions, because one fixed copying order cannot serve
    // them all. Moving down from the top row would overwrite row 1 before it is read as the source
    // of row 2.
    for (const CopyCase& c : {CopyCase{"down and right", {2, 2, 9, 8}, {0, 0}},
                              CopyCase{"up and left", {0, 0, 8, 6}, {2, 2}},
                              CopyCase{"down only", {0, 1, 10, 8}, {0, 0}},
                              CopyCase{"right only", {1, 0, 10, 8}, {0, 0}}}) {
        SCOPED_TRACE(c.what);
        Surface s;
        // Gives each pixel its own index as its colour, so every one of the 80 differs and any
        // pixel read after being overwritten shows up.
        for (size_t i = 0; i < s.pixels.size(); ++i)
            s.pixels[i] = 0xFF000000u | uint32_t(i);
        const std::vector<uint32_t> before = s.pixels;
        DrawContext context(s.buffer(), nullptr);
        // The context is source and destination at once, which is what makes the two areas
        // overlap.
        context.copyFrom(context, c.dest, c.offset);
        std::vector<uint32_t> expected = before;
        // Reads from the saved copy, so the expectation does not depend on any order. No lower
        // bounds are checked because these offsets are not negative and the destinations lie
        // inside the surface.
        for (int32_t y = c.dest.top; y < c.dest.bottom; ++y) {
            for (int32_t x = c.dest.left; x < c.dest.right; ++x) {
                const int32_t sx = x - c.dest.left + c.offset.x;
                const int32_t sy = y - c.dest.top + c.offset.y;
                if (sx < kSurfaceW && sy < kSurfaceH)
                    expected[size_t(y) * kSurfaceW + x] = before[size_t(sy) * kSurfaceW + sx];
            }
        }
        EXPECT_EQ(s.pixels, expected);
    }
}

TEST(FillRect, FillsOnlyTheRectangleInsideTheSurface) {
    // In turn: wholly inside, off the top left, off the bottom right, empty, and inverted.
    for (const Rect r : {Rect{2, 1, 5, 3}, Rect{-4, -4, 3, 2}, Rect{7, 6, 30, 30}, Rect{5, 5, 5, 9},
                         Rect{6, 4, 2, 1}}) {
        Surface s;
        DrawContext context(s.buffer(), nullptr);
        // The colour is packed with alpha in the top byte, then red, green and blue: {1, 2, 3, 4}
        // becomes 0x04010203. The low alpha is stored as it is, not blended with the old pixel.
        context.fillRect(r, Color{1, 2, 3, 4});
        for (int32_t y = 0; y < kSurfaceH; ++y) {
            for (int32_t x = 0; x < kSurfaceW; ++x) {
                const bool inside = x >= r.left && x < r.right && y >= r.top && y < r.bottom;
                // ASSERT stops at the first wrong pixel, where EXPECT could report up to 80 for
                // each rectangle.
                ASSERT_EQ(s.pixels[size_t(y) * kSurfaceW + x], inside ? 0x04010203u : 0xFF0000EEu)
                    << x << ", " << y;
            }
        }
    }
}

TEST(OffscreenContext, OwnsASurfaceOfItsSizeFilledWithTheColour) {
    OffscreenContext offscreen(nullptr, 5, 3, Color{9, 8, 7, 255});
    const PixelBuffer& t = offscreen.target();
    // Must stop the test if it fails, since the loop below reads through this pointer.
    ASSERT_NE(t.pixels, nullptr);
    EXPECT_EQ(t.width, 5);
    EXPECT_EQ(t.height, 3);
    EXPECT_EQ(t.stride, 5);
    // 15 is 5 x 3. The pixels can be walked as one run because the stride equals the width.
    for (int32_t i = 0; i < 15; ++i)
        EXPECT_EQ(t.pixels[i], 0xFF090807u);

    OffscreenContext black(nullptr, 2, 2);
    // With no colour given, the surface is opaque black up to its last pixel.
    EXPECT_EQ(black.target().pixels[3], 0xFF000000u);

    // Negative sizes have to become an empty surface. A -5 x 3 one kept as given would have an
    // area of -15 and fail the check below.
    for (auto [w, h] : {std::pair{-5, 3}, {4, -1}, {0, 0}}) {
        OffscreenContext none(nullptr, w, h);
        EXPECT_EQ(none.target().width * none.target().height, 0);
        none.fillRect(Rect{0, 0, 10, 10}, kWhite);  // nothing to write into, nothing written
        Surface s;
        DrawContext context(s.buffer(), nullptr);
        const std::vector<uint32_t> before = s.pixels;
        context.copyFrom(none, Rect{0, 0, 10, 8}, Point{});
        EXPECT_EQ(s.pixels, before);
    }
}

TEST(RectIntersect, IsTheCommonPartOrNothing) {
    // The larger left and top with the smaller right and bottom: 5 and 0, then 10 and 3.
    EXPECT_EQ((Rect{0, 0, 10, 10}.intersect(Rect{5, -5, 20, 3})), (Rect{5, 0, 10, 3}));
    // An empty result is the default rectangle, not the leftover {10, 0, 10, 10}, so callers can
    // compare it with Rect{}.
    EXPECT_EQ((Rect{0, 0, 10, 10}.intersect(Rect{10, 0, 20, 10})), Rect{});  // touching only
    EXPECT_EQ((Rect{0, 0, 10, 10}.intersect(Rect{3, 3, 3, 8})), Rect{});     // empty one
    // contains() counts the right and bottom edges, whereas intersect() and the fills treat them
    // as outside. The two are not interchangeable at the border.
    EXPECT_TRUE((Rect{0, 0, 10, 10}.contains(Point{10, 10})));               // edges included
    EXPECT_FALSE((Rect{0, 0, 10, 10}.contains(Point{11, 5})));
}

}  // namespace
}  // namespace qm::test
