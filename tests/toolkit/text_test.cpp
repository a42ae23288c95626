// Text and the value display: placement of the one font's glyphs, clipping, blending, and the
// display's background, converter and default "%2.2f" text.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/toolkit/toolkit_fixtures.h"
#include "toolkit/bitmap.h"
#include "toolkit/font/font_atlas.h"
#include "toolkit/png_writer.h"
#include "toolkit/text.h"
#include "toolkit/value_display.h"

namespace qm::test {
namespace {

constexpr int32_t kW = 80;
constexpr int32_t kH = 30;
constexpr uint32_t kGround = 0xFF000000u;

// A small surface with its own draw context. The pixels are declared before the context because
// members are initialised in that order and the context keeps a pointer to them.
struct Canvas {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(kW * kH, kGround);
    DrawContext context{PixelBuffer{pixels.data(), kW, kH, kW}, nullptr};
    // No bounds check: x must stay below kW and y below kH.
    uint32_t at(int32_t x, int32_t y) const { return pixels[size_t(y) * kW + size_t(x)]; }
    PixelBuffer buffer() { return {pixels.data(), kW, kH, kW}; }
};

// The box of pixels that changed; empty when none did.
Rect inkBox(const Canvas& c) {
    // Starts inside out, so the first changed pixel sets all four sides. The right and bottom
    // sides are exclusive: a single pixel at (3, 4) gives {3, 4, 4, 5}.
    Rect box{kW, kH, 0, 0};
    for (int32_t y = 0; y < kH; ++y) {
        for (int32_t x = 0; x < kW; ++x) {
            if (c.at(x, y) == kGround)
                continue;
            box.left = std::min(box.left, x);
            box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1);
            box.bottom = std::max(box.bottom, y + 1);
        }
    }
    // Without ink the box is still inside out, so callers get a plain zero rectangle instead.
    return box.isEmpty() ? Rect{} : box;
}

// H is flat at top and bottom, so its ink runs from the baseline up to the cap height with no
// overshoot to allow for.
TEST(Text, CapitalsAreCentredInTheRectangle) {
    const Rect rect{10, 5, 50, 15};  // 40 x 10, as the editor's displays
    Canvas c;
    c.context.drawCenteredText("HH", rect, kWhite);
    const Rect ink = inkBox(c);
    ASSERT_FALSE(ink.isEmpty());
    // Vertically: the cap height's middle at the rectangle's middle (rounded down).
    EXPECT_EQ(ink.bottom, text::centredBaseline(rect));
    EXPECT_EQ(ink.height(), text::capHeight());
    // The spare rows may be odd in number, so one side can have one more. Seven rows of ink in ten
    // leave three, split as one and two.
    EXPECT_LE(std::abs((ink.top - rect.top) - (rect.bottom - ink.bottom)), 1);
    // Across: the ink as far from either side as the glyphs' bearings allow.
    EXPECT_LE(std::abs((ink.left - rect.left) - (rect.right - ink.right)), 2);
}

TEST(Text, UsesTheColourAndStaysInsideTheRectangleAndSurface) {
    const Color orange{250, 120, 10, 255};
    // In turn: a rectangle narrower than the text, one hanging off the top left, one off the
    // bottom right, and one of zero width where no ink may appear.
    for (const Rect rect :
         {Rect{30, 10, 42, 20}, Rect{-20, -4, 12, 6}, Rect{70, 25, 100, 40}, Rect{5, 5, 5, 20}}) {
        Canvas c;
        c.context.drawCenteredText("0.25dB wide text", rect, orange);
        bool full = false;
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                if (c.at(x, y) == kGround)
                    continue;
                ASSERT_TRUE(x >= rect.left && x < rect.right && y >= rect.top && y < rect.bottom)
                    << "ink at " << x << ", " << y;
                full = full || c.at(x, y) == orange.toPixel();
            }
        }
        // Of the four, only the first passes this test. The others are cut by the surface or have
        // no width, so a fully covered pixel is not certain to show.
        if (rect.width() > 10 && rect.left >= 0 && rect.top >= 0 && rect.bottom <= kH) {
            EXPECT_TRUE(full) << "a stem on the pixel grid shows the colour itself";
        }
    }
}

TEST(Text, EveryPixelIsTheGlyphsCoverageBlendedOverTheSurface) {
    // 'R' with the pen on column 10 and the baseline on row 20 covers columns 11 to 17 and rows
    // 13 to 19. Each channel is (colour x a + ground x (255 - a) + 127) / 255 with a the
    // glyph's coverage times the colour's alpha / 255, rounded; the alpha adds a's share of
    // what the ground lacks. The expected pixels were worked out by hand from the coverage.
    const Color opaque{200, 100, 250, 255};
    // Alpha 128 scales the coverage first: 251 x 128 / 255 rounds to 126, the a used in the blend.
    const Color half{200, 100, 250, 128};
    // Example for coverage 163, red channel: (200 x 163 + 32 x 92 + 127) / 255 is 139, or 0x8B.
    // Over a ground alpha of 128, the alpha becomes 128 + 163 x 127 / 255, rounded to 209, or
    // 0xD1.
    const struct {
        const char* what;
        Color color;
        uint32_t ground;
        int32_t x, y;
        uint32_t expected;
    } cases[] = {
        {"coverage 255 shows the colour itself", opaque, 0xFF204060u, 11, 14, 0xFFC864FAu},
        {"coverage 251", opaque, 0xFF204060u, 11, 13, 0xFFC563F8u},
        {"coverage 163", opaque, 0xFF204060u, 15, 13, 0xFF8B57C2u},
        {"coverage 20", opaque, 0xFF204060u, 16, 13, 0xFF2D436Cu},
        {"coverage 1 rounds to the ground plus one", opaque, 0xFF204060u, 12, 14, 0xFF214061u},
        {"coverage 0 inside the glyph's box", opaque, 0xFF204060u, 17, 13, 0xFF204060u},
        {"half alpha, coverage 251 (a = 126)", half, 0xFF204060u, 11, 13, 0xFF7352ACu},
        {"half alpha, coverage 4 (a = 2)", half, 0xFF204060u, 14, 14, 0xFF214061u},
        {"a transparent ground takes a as its alpha", opaque, 0x00204060u, 15, 13, 0xA38B57C2u},
        {"a half transparent ground, coverage 163", opaque, 0x80204060u, 15, 13, 0xD18B57C2u},
        {"a half transparent ground, coverage 20 (alpha rounded)", opaque, 0x80204060u, 16, 13,
         0x8A2D436Cu},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Canvas c;
        std::fill(c.pixels.begin(), c.pixels.end(), k.ground);
        // The pen's x is in 64ths of a pixel, while the baseline is a whole row. Drawing directly
        // with a fixed pen keeps the centring out of these numbers.
        text::draw(c.buffer(), "R", 10 * 64, 20, Rect{0, 0, kW, kH}, k.color);
        EXPECT_EQ(c.at(k.x, k.y), k.expected);
        for (int32_t y = 0; y < kH; ++y) {
            for (int32_t x = 0; x < kW; ++x) {
                // Outside the glyph's box the ground must be left exactly as it was, including a
                // ground that is partly transparent.
                if (x < 11 || x >= 18 || y < 13 || y >= 20) {
                    ASSERT_EQ(c.at(x, y), k.ground) << "outside the glyph at " << x << ", " << y;
                }
            }
        }
    }
}

TEST(Text, BlendsCoverageOverTheSurface) {
    Canvas c;
    std::fill(c.pixels.begin(), c.pixels.end(), 0xFF204060u);
    c.context.drawCenteredText("W", Rect{0, 0, kW, kH}, kWhite);
    // A partly covered pixel lies between the ground and the colour in every channel.
    bool partial = false;
    // The comparisons can be strict because even coverage 1 lifts each channel: blue goes from 96
    // to 97.
    for (uint32_t p : c.pixels) {
        if (p == 0xFF204060u || p == kWhite.toPixel())
            continue;
        partial = true;
        EXPECT_EQ(p >> 24, 0xFFu);
        EXPECT_GT((p >> 16) & 0xFF, 0x20u);
        EXPECT_GT((p >> 8) & 0xFF, 0x40u);
        EXPECT_GT(p & 0xFF, 0x60u);
    }
    // Without a partly covered pixel the loop above would check nothing and still pass.
    EXPECT_TRUE(partial);

    Canvas clear;
    clear.context.drawCenteredText("W", Rect{0, 0, kW, kH}, Color{255, 255, 255, 0});
    EXPECT_TRUE(inkBox(clear).isEmpty()) << "a transparent colour draws nothing";
}

TEST(Text, WidthFollowsTheAdvancesAndOddBytesShowAsQuestionMarks) {
    EXPECT_EQ(text::width(nullptr), 0);
    EXPECT_EQ(text::width(""), 0);
    EXPECT_GT(text::width("10ms"), text::width("1ms"));
    // Text is handled byte by byte: a control byte and a byte beyond ASCII each take the advance
    // of one question mark.
    EXPECT_EQ(text::advance64("a\x01\xE9"), text::advance64("a??"));
    Canvas odd, question;
    // These two bytes are a single accented letter in UTF-8, yet they show as two question marks,
    // since no decoding takes place.
    odd.context.drawCenteredText("\xC3\xA9", Rect{0, 0, kW, kH}, kWhite);
    question.context.drawCenteredText("??", Rect{0, 0, kW, kH}, kWhite);
    EXPECT_EQ(odd.pixels, question.pixels);
    // Null and empty text share one canvas, as neither may leave ink.
    Canvas none;
    none.context.drawCenteredText(nullptr, Rect{0, 0, kW, kH}, kWhite);
    none.context.drawCenteredText("", Rect{0, 0, kW, kH}, kWhite);
    EXPECT_TRUE(inkBox(none).isEmpty());
}

// ---- the value display ----------------------------------------------------------------------

constexpr Rect kDisplay{20, 10, 60, 20};

// What a display at kDisplay with the coded background (tag 3) should look like for `text`.
std::vector<uint32_t> expectedDisplay(const char* textToShow, Color color) {
    Canvas c;
    Bitmap* background = codedBitmap(3, kW, kH);
    // The source offset equals the rectangle's corner, so each background pixel lands on its own
    // coordinates: (20, 10) shows the bitmap's (20, 10).
    background->draw(c.context, kDisplay, Point{kDisplay.left, kDisplay.top});
    background->forget();
    c.context.drawCenteredText(textToShow, kDisplay, color);
    return c.pixels;
}

// Draws one display once on a fresh canvas and returns the pixels, for comparison with
// expectedDisplay. The caller keeps its own reference to the background.
std::vector<uint32_t> drawDisplay(float value, ValueConverter converter, Color color,
                                  Bitmap* background) {
    auto* display = new ValueDisplay(kDisplay, background);
    display->setBackOffset(Point{kDisplay.left, kDisplay.top});
    display->setTextColor(color);
    // Magenta appears nowhere in the expected picture, so a back colour showing in spite of the
    // bitmap would fail the comparison.
    display->setBackColor(kMagenta);
    display->setConverter(converter);
    display->setValue(value);
    display->setDirty(true);  // drawn whatever the value
    Canvas c;
    display->update(&c.context);
    EXPECT_FALSE(display->isDirty());
    display->forget();
    return c.pixels;
}

void arcLabel(float, char* text) {
    std::strcpy(text, "ARC");
}

// Checks the buffer it is given: 256 bytes (ASan), first byte 0; fills it to the last byte.
bool gFreshBuffer = false;
// The result goes into a global because a converter is a plain function with no place for state.
// The first byte is read before the fill overwrites it, and the fill leaves no terminator in the
// 256 bytes.
void fillingConverter(float, char* text) {
    gFreshBuffer = text[0] == 0;
    std::memset(text, 'W', 256);
}

TEST(ValueDisplay, DrawsTheBackgroundUnderItThenTheConvertersText) {
    Bitmap* background = codedBitmap(3, kW, kH);
    const std::vector<uint32_t> shown = drawDisplay(0.3f, arcLabel, kWhite, background);
    // The temporary vector lives to the end of this statement, long enough for the comparison. The
    // casts are needed because PixelBuffer takes a writable pointer.
    const PixelDifference d = firstDifference(
        PixelBuffer{const_cast<uint32_t*>(expectedDisplay("ARC", kWhite).data()), kW, kH, kW},
        PixelBuffer{const_cast<uint32_t*>(shown.data()), kW, kH, kW});
    EXPECT_FALSE(d.differs) << describe(d);
    // Guards against two pictures that agree only because both lack the text.
    EXPECT_GT(std::count(shown.begin(), shown.end(), kWhite.toPixel()), 5);
    EXPECT_EQ(shown[size_t(kDisplay.top) * kW + kDisplay.left],
              codedPixel(3, kDisplay.left, kDisplay.top));
    EXPECT_EQ(shown[size_t(kDisplay.top - 1) * kW + kDisplay.left], kGround)
        << "only its rectangle";
    // One changed letter must alter the picture, which shows that the comparison above depends on
    // the text.
    EXPECT_NE(shown, expectedDisplay("ARO", kWhite));
    background->forget();
}

TEST(ValueDisplay, WithoutConverterShowsTwoDecimals) {
    Bitmap* background = codedBitmap(3, kW, kH);
    // 12.345f is stored as slightly more than 12.345, so it rounds up to 12.35.
    for (auto [value, textShown] :
         {std::pair{0.25f, "0.25"}, {1.0f, "1.00"}, {-0.5f, "-0.50"}, {12.345f, "12.35"}}) {
        EXPECT_EQ(drawDisplay(value, nullptr, kBlack, background),
                  expectedDisplay(textShown, kBlack))
            << textShown;
    }
    background->forget();
}

TEST(ValueDisplay, GivesTheConverterAFreshBufferAndSurvivesOneThatFillsIt) {
    Bitmap* background = codedBitmap(3, kW, kH);
    // Cleared first, so a true value afterwards must come from this draw.
    gFreshBuffer = false;
    const std::vector<uint32_t> shown = drawDisplay(0.0f, fillingConverter, kWhite, background);
    EXPECT_TRUE(gFreshBuffer);
    // The last of the 256 bytes has to serve as the terminator, which leaves 255 letters. They are
    // far wider than the display and get clipped to it.
    EXPECT_EQ(shown, expectedDisplay(std::string(255, 'W').c_str(), kWhite));
    background->forget();
}

TEST(ValueDisplay, WithoutABackgroundTheBackColourKeepsOldTextAway) {
    // Decoding no data still yields an object to release, but one without a picture, so the
    // display falls back to its back colour.
    Bitmap* missing = Bitmap::decode(nullptr, 0);
    auto* display = new ValueDisplay(kDisplay, missing);
    display->setBackColor(Color{10, 20, 30, 255});
    Canvas c;
    display->setValue(0.88f);
    display->update(&c.context);
    const std::vector<uint32_t> first = c.pixels;
    // The corner shows the fill itself: 10, 20, 30 is 0A, 14, 1E in hexadecimal.
    EXPECT_EQ(c.at(kDisplay.left, kDisplay.top), 0xFF0A141Eu);
    display->setValue(0.11f);
    // Drawn on the same canvas as 0.88, without clearing it; the fill has to remove the older
    // digits.
    display->update(&c.context);
    Canvas fresh;
    display->setValue(0.11f);
    // The value is unchanged since the last update, so without this mark nothing might be drawn on
    // the fresh canvas.
    display->setDirty(true);
    display->update(&fresh.context);
    EXPECT_EQ(c.pixels, fresh.pixels) << "no trace of 0.88 under 0.11";
    // Shows that the two values really look different, without which the check above would prove
    // little.
    EXPECT_NE(c.pixels, first);
    display->forget();
    missing->forget();
}

TEST(ValueDisplay, TakesPressesAndDoesNothing) {
    headless::reset();
    RecordingOwner owner;
    Frame frame(Rect{0, 0, kW, kH}, nullptr, &owner);
    // Covers the whole frame and is added first, so it would get the press if the display let it
    // through.
    RecordingControl* under = new RecordingControl(Rect{0, 0, kW, kH}, kWhite);
    frame.addView(under);
    auto* display = new ValueDisplay(kDisplay, nullptr);
    frame.addView(display);
    headless::setMouse(platform::kLeftButton, 30, 15);
    frame.mouseDown(Point{30, 15});
    EXPECT_EQ(under->presses, 0);
    EXPECT_EQ(display->value(), 0.0f);
    // The press at (30, 15) falls on the display, which takes it without starting an edit or
    // changing its value.
    EXPECT_TRUE(owner.begins.empty());
}

}  // namespace
}  // namespace qm::test
