// Tests of the editor's bitmap resources: the embedded table holds the committed BMP files,
// each an 8-bit uncompressed BMP of exactly the size the editor's layout takes from it; the
// resource script binds all ten ids; and the artwork fits the layout (knob and switch frames
// continue the background under them, display plates suit their text colour, lit and unlit
// LED columns line up, the knob's pointer sweeps from 7:30 to 4:30).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/bitmap_resource.h"
#include "resources/bitmap_ids.h"

namespace {

using qm::resources::ResourceBytes;
namespace ids = qm::resources;

// Each use adds its own leading slash, so the macro must expand to a string literal naming the
// directory.
const std::string kResourcesDir = QM_RESOURCES_DIR;

struct Rgb {
    int r = 0, g = 0, b = 0;
};

// The weights add up to 1, so the result stays on the 0 to 255 scale that the brightness limits in
// the artwork tests use. Pure green gives about 149.7.
double luma(Rgb c) {
    return 0.299 * c.r + 0.587 * c.g + 0.114 * c.b;
}

// Puts the bytes together low first, so the result depends on neither the host's byte order nor
// alignment. The caller must have checked that four bytes are there.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// An 8-bit BMP file, read with every size checked against the bytes there are. `error` says
// what is wrong; empty when the file is sound.
struct Bmp {
    // Callers must test this before using the rest: after a header error the pixels are empty, but
    // after a bad pixel index the size is set and the pixels are partly filled.
    std::string error;
    int32_t width = 0;
    int32_t height = 0;
    std::vector<Rgb> pixels;  // rows top to bottom

    // Does no range check. The row is scaled by the width: in a 22-wide image, (3, 2) is element 2
    // * 22 + 3 = 47.
    Rgb at(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// The checks run in an order that lets each read rely on the ones before it, and the first failure
// returns.
Bmp parseBmp(ResourceBytes bytes) {
    Bmp bmp;
    const uint8_t* d = bytes.data;
    const size_t n = bytes.size;
    // Once 54 bytes are known to exist, the fixed header fields below can be read without further
    // checks; the last one ends at offset 49. An unknown id, which comes as a null pointer, also
    // stops here.
    if (d == nullptr || n < 14 + 40) {
        bmp.error = "too short for the headers";
        return bmp;
    }
    if (d[0] != 'B' || d[1] != 'M') {
        bmp.error = "no BM signature";
        return bmp;
    }
    // Exact equality rejects both a truncated file and one with extra bytes at the end.
    if (le32(d + 2) != n) {
        bmp.error = "file size field differs from the size";
        return bmp;
    }
    const uint32_t pixelOffset = le32(d + 10);
    const uint8_t* info = d + 14;
    if (le32(info) != 40) {
        bmp.error = "info header is not BITMAPINFOHEADER";
        return bmp;
    }
    const int32_t width = int32_t(le32(info + 4));
    const int32_t height = int32_t(le32(info + 8));
    // A negative height marks rows stored top first. The row loop below handles bottom-up files,
    // so it is refused along with zero.
    if (width <= 0 || height <= 0) {
        bmp.error = "not a bottom-up image of positive size";
        return bmp;
    }
    if (le16(info + 12) != 1 || le16(info + 14) != 8) {
        bmp.error = "not one plane of 8 bits per pixel";
        return bmp;
    }
    if (le32(info + 16) != 0) {
        bmp.error = "compressed";
        return bmp;
    }
    // Zero stands for the full palette of 256 in an 8-bit BMP.
    uint32_t colors = le32(info + 32);
    if (colors == 0) {
        colors = 256;
    }
    if (colors > 256) {
        bmp.error = "more than 256 palette entries";
        return bmp;
    }
    // Worked out in 64 bits so that large header values cannot wrap round and pass the check. A
    // full palette ends at 14 + 40 + 1024 = 1078.
    const uint64_t paletteEnd = 14 + 40 + uint64_t(colors) * 4;
    // Stored rows are padded to a multiple of four bytes: a width of 15 takes 16, 22 takes 24, and
    // 180 stays 180.
    const uint64_t stride = (uint64_t(width) + 3) & ~uint64_t(3);
    if (pixelOffset < paletteEnd || uint64_t(pixelOffset) + stride * uint64_t(height) > n) {
        bmp.error = "palette or pixel rows outside the file";
        return bmp;
    }
    bmp.width = width;
    bmp.height = height;
    // The check above keeps stride times height within the file, so a damaged header cannot ask
    // for more pixels than the file has bytes.
    bmp.pixels.resize(size_t(width) * size_t(height));
    for (int32_t y = 0; y < height; ++y) {
        // The last stored row is the top one. With a height of 13, y = 0 reads stored row 12 and y
        // = 12 reads stored row 0.
        const uint8_t* row = d + pixelOffset + stride * uint64_t(height - 1 - y);
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t index = row[x];
            // The palette may hold fewer than 256 entries, so an index can point past it into
            // other bytes of the file.
            if (index >= colors) {
                bmp.error = "pixel index beyond the palette";
                return bmp;
            }
            // Palette entries are four bytes in the order blue, green, red, reserved, hence the
            // reversed indices in the next statement.
            const uint8_t* entry = d + 14 + 40 + size_t(index) * 4;
            bmp.pixels[size_t(y) * size_t(width) + size_t(x)] = {entry[2], entry[1], entry[0]};
        }
    }
    return bmp;
}

Bmp load(int32_t id) {
    return parseBmp(ids::bitmapResource(id));
}

// A file that cannot be opened gives an empty vector, just as an empty file does, so callers check
// for empty. Binary mode keeps line-end bytes unchanged.
std::vector<uint8_t> readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Right and bottom are exclusive: {70, 164, 110, 174} covers 40 by 10 pixels.
struct Box {
    int32_t left, top, right, bottom;
};

// ---- the table and the files ----------------------------------------------------------------

struct Size {
    int32_t id, width, height;
};
// The sizes the editor's layout is built from.
constexpr Size kSizes[] = {
    {ids::kBackgroundBitmap, 180, 200},    {ids::kSliderHandleBitmap, 15, 13},
    {ids::kKnobStripBitmap, 22, 1210},     {ids::kInputMeterLitBitmap, 9, 120},
    {ids::kInputMeterUnlitBitmap, 9, 120}, {ids::kOutputMeterLitBitmap, 11, 90},
    {ids::kMeterUnlitBitmap, 11, 90},      {ids::kGainMeterLitBitmap, 11, 90},
    {ids::kAboutBitmap, 138, 182},         {ids::kSwitchStripBitmap, 16, 48},
};

TEST(EmbeddedBitmaps, EachIdIsAnUncompressed8BitBmpOfItsLayoutSize) {
    for (const Size& s : kSizes) {
        SCOPED_TRACE("bitmap " + std::to_string(s.id));
        const Bmp bmp = load(s.id);
        ASSERT_EQ(bmp.error, "");
        EXPECT_EQ(bmp.width, s.width);
        EXPECT_EQ(bmp.height, s.height);
    }
}

TEST(EmbeddedBitmaps, HoldExactlyTheCommittedFiles) {
    for (int32_t id = ids::kFirstBitmap; id <= ids::kLastBitmap; ++id) {
        SCOPED_TRACE("bitmap " + std::to_string(id));
        const std::vector<uint8_t> file =
            readFile(kResourcesDir + "/bitmaps/bitmap_" + std::to_string(id) + ".bmp");
        const ResourceBytes embedded = ids::bitmapResource(id);
        ASSERT_FALSE(file.empty());
        // The sizes must agree before the comparison below, which reads as many embedded bytes as
        // the file has.
        ASSERT_EQ(embedded.size, file.size());
        EXPECT_TRUE(std::equal(file.begin(), file.end(), embedded.data));
    }
}

TEST(EmbeddedBitmaps, UnknownIdsGiveNothing) {
    // 127 and 138 lie just outside the run of ids. 0x10080 has 128 in its low 16 bits, so a lookup
    // that narrowed the id would wrongly find a bitmap.
    for (int32_t id : {0, -1, 1, 127, 138, 0x10080, std::numeric_limits<int32_t>::min(),
                       std::numeric_limits<int32_t>::max()}) {
        const ResourceBytes bytes = ids::bitmapResource(id);
        EXPECT_EQ(bytes.data, nullptr) << id;
        EXPECT_EQ(bytes.size, 0u) << id;
    }
}

TEST(EmbeddedBitmaps, ParserRejectsDamagedFiles) {
    // The checks above mean something only if the parser notices damage.
    const ResourceBytes good = ids::bitmapResource(ids::kSliderHandleBitmap);
    const std::vector<uint8_t> original(good.data, good.data + good.size);
    struct Damage {
        const char* what;
        size_t offset;
        uint8_t value;
    };
    // Offsets count from the start of the file, with the info header at 14. Byte 47 is the second
    // byte of the palette count, so a 2 there adds 512 and exceeds the limit of 256.
    const Damage damages[] = {
        {"signature", 0, 'X'},   {"bits per pixel", 28, 24}, {"compression", 30, 1},
        {"header size", 14, 12}, {"palette count", 47, 2},   {"pixel offset", 11, 0xFF},
    };
    for (const Damage& d : damages) {
        // A fresh copy each time keeps the damage to one byte, so one case cannot hide another.
        std::vector<uint8_t> bytes = original;
        bytes[d.offset] = d.value;
        EXPECT_NE(parseBmp({bytes.data(), bytes.size()}).error, "") << d.what;
    }
    EXPECT_NE(parseBmp({original.data(), original.size() - 1}).error, "") << "truncated";
}

TEST(ResourceScript, BindsEachIdOnceAsBitmapToAnExistingFile) {
    std::ifstream rc(kResourcesDir + "/maximizer.rc");
    ASSERT_TRUE(rc.good());
    // The raw string needs the delimiter "re" because the pattern itself contains a parenthesis
    // followed by a quote, which would end a plain one. Group 1 is the id, group 2 the path.
    const std::regex entry(R"re(^\s*(\d+)\s+BITMAP\s+"([^"]+)"\s*$)re");
    std::map<int32_t, std::string> bound;
    std::string line;
    while (std::getline(rc, line)) {
        // A comment counts as one when its slashes start the line; an indented comment goes on to
        // the pattern and fails the test.
        if (line.find_first_not_of(" \t\r") == std::string::npos || line.rfind("//", 0) == 0) {
            continue;
        }
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, entry)) << "unexpected line: " << line;
        const int32_t id = std::stoi(m[1]);
        EXPECT_TRUE(bound.emplace(id, m[2]).second) << "id bound twice: " << id;
    }
    ASSERT_EQ(bound.size(), 10u);
    for (int32_t id = ids::kFirstBitmap; id <= ids::kLastBitmap; ++id) {
        // Checked first because indexing the map with a missing id would insert an empty path.
        ASSERT_EQ(bound.count(id), 1u) << id;
        EXPECT_EQ(bound[id], "bitmaps/bitmap_" + std::to_string(id) + ".bmp");
        EXPECT_FALSE(readFile(kResourcesDir + "/" + bound[id]).empty()) << bound[id];
    }
}

// ---- the artwork fits the layout -----------------------------------------------------------

// Largest channel difference between the outer ring of a frame and the background under it.
int ringMismatch(const Bmp& strip, int32_t frameTop, int32_t size, const Bmp& bg, int32_t left,
                 int32_t top) {
    int worst = 0;
    for (int32_t y = 0; y < size; ++y) {
        for (int32_t x = 0; x < size; ++x) {
            // Skips the interior, where the frame's own artwork differs from the background. A
            // 22-pixel frame leaves a ring of 84 pixels.
            if (x != 0 && y != 0 && x != size - 1 && y != size - 1) {
                continue;
            }
            const Rgb a = strip.at(x, frameTop + y);
            const Rgb b = bg.at(left + x, top + y);
            worst =
                std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        }
    }
    return worst;
}

TEST(Artwork, KnobAndSwitchFramesContinueTheBackgroundAtTheirPlaces) {
    const Bmp bg = load(ids::kBackgroundBitmap);
    const Bmp knob = load(ids::kKnobStripBitmap);
    const Bmp sw = load(ids::kSwitchStripBitmap);
    // The joined text is empty when all three loads succeeded, which must hold before any pixel is
    // read.
    ASSERT_EQ(bg.error + knob.error + sw.error, "");
    // Both knobs use the one strip: (37, 144) and (123, 144).
    for (int32_t frame = 0; frame < 54; ++frame) {
        // Frames are stacked downwards, 22 rows each, so frame 53 starts at row 1166.
        SCOPED_TRACE("knob frame " + std::to_string(frame));
        EXPECT_LE(ringMismatch(knob, frame * 22, 22, bg, 37, 144), 6);
        EXPECT_LE(ringMismatch(knob, frame * 22, 22, bg, 123, 144), 6);
    }
    // The switch at (139, 178): on (top) and off (bottom); pressed is free to shift.
    EXPECT_LE(ringMismatch(sw, 0, 16, bg, 139, 178), 6);
    EXPECT_LE(ringMismatch(sw, 32, 16, bg, 139, 178), 6);
}

TEST(Artwork, DisplayPlatesSuitTheirTextColours) {
    const Bmp bg = load(ids::kBackgroundBitmap);
    ASSERT_EQ(bg.error, "");
    struct Plate {
        const char* name;
        Box box;
        bool blackText;
    };
    const Plate plates[] = {
        {"threshold", {70, 164, 110, 174}, true},
        {"output", {29, 168, 69, 178}, false},
        {"release", {117, 168, 157, 178}, false},
    };
    for (const Plate& p : plates) {
        // Starting from the opposite ends lets the pixels set both extremes. Judging by extremes
        // rather than an average means one unsuitable pixel fails the plate.
        double darkest = 255.0, lightest = 0.0;
        for (int32_t y = p.box.top; y < p.box.bottom; ++y) {
            for (int32_t x = p.box.left; x < p.box.right; ++x) {
                darkest = std::min(darkest, luma(bg.at(x, y)));
                lightest = std::max(lightest, luma(bg.at(x, y)));
            }
        }
        if (p.blackText) {
            EXPECT_GE(darkest, 140.0) << p.name;
        } else {
            EXPECT_LE(lightest, 60.0) << p.name;
        }
    }
}

TEST(Artwork, LitAndUnlitLedColumnsLineUpRowByRow) {
    struct Pair {
        int32_t lit, unlit;
    };
    for (const Pair& p : {Pair{ids::kInputMeterLitBitmap, ids::kInputMeterUnlitBitmap},
                          Pair{ids::kOutputMeterLitBitmap, ids::kMeterUnlitBitmap},
                          Pair{ids::kGainMeterLitBitmap, ids::kMeterUnlitBitmap}}) {
        SCOPED_TRACE("lit " + std::to_string(p.lit));
        const Bmp lit = load(p.lit);
        const Bmp unlit = load(p.unlit);
        ASSERT_EQ(lit.error + unlit.error, "");
        // One column through the middle stands for the whole row: column 4 of 9, or 5 of 11. The
        // unlit image is read at the lit one's coordinates, so their sizes must match.
        const int32_t mid = lit.width / 2;
        int ledRows = 0;
        for (int32_t y = 0; y < lit.height; ++y) {
            const double l = luma(lit.at(mid, y));
            const double u = luma(unlit.at(mid, y));
            const bool gap = u < 14.0;  // the dark rows between LEDs
            if (gap) {
                EXPECT_LT(l, 14.0) << "row " << y << " is a gap only in the unlit image";
            } else {
                ++ledRows;
                EXPECT_GT(l, u + 60.0) << "row " << y << " does not light up";
            }
        }
        // Without this, two entirely dark images would pass, since every row would count as a gap.
        EXPECT_GT(ledRows, lit.height / 2);
    }
}

TEST(Artwork, LevelColumnsRunFromGreenAtTheBottomToRedAtTheTop) {
    for (int32_t id : {ids::kInputMeterLitBitmap, ids::kOutputMeterLitBitmap}) {
        const Bmp m = load(id);
        ASSERT_EQ(m.error, "");
        const Rgb top = m.at(m.width / 2, 1);
        const Rgb bottom = m.at(m.width / 2, m.height - 1);
        EXPECT_GT(top.r, 2 * top.g) << id;
        EXPECT_GT(bottom.g, 2 * bottom.r) << id;
    }
}

TEST(Artwork, KnobPointerSweeps270DegreesFromSevenThirty) {
    const Bmp knob = load(ids::kKnobStripBitmap);
    ASSERT_EQ(knob.error, "");
    const double pi = std::acos(-1.0);
    for (int32_t frame = 0; frame < 54; ++frame) {
        // The pointer is the bright stroke on the body; the scale ticks lie outside it.
        double sx = 0, sy = 0, weight = 0;
        for (int32_t y = 0; y < 22; ++y) {
            for (int32_t x = 0; x < 22; ++x) {
                // Measures from pixel centres to the frame's centre at 11.0, so columns 10 and 11
                // lie evenly at -0.5 and +0.5.
                const double dx = x + 0.5 - 11.0, dy = y + 0.5 - 11.0;
                const double l = luma(knob.at(x, frame * 22 + y));
                if (std::hypot(dx, dy) < 9.0 && l > 200.0) {
                    sx += dx * l;
                    sy += dy * l;
                    weight += l;
                }
            }
        }
        // With no bright pixel both sums would be zero and the angle would read as 12 o'clock. The
        // sums need no division by the weight, since scaling both leaves the angle unchanged.
        ASSERT_GT(weight, 0.0) << "no pointer in frame " << frame;
        // Image y grows downwards, so it is negated to point up. A pointer to the lower left, such
        // as sx = -1 and sy = 1, gives -135 degrees, which is 7:30.
        const double degrees = std::atan2(sx, -sy) * 180.0 / pi;  // clockwise from 12 o'clock
        // Frame 0 expects -135 and frame 53 expects +135, about 5.1 degrees a step. The range
        // stays clear of 180, where the angle would jump in sign.
        const double expected = -135.0 + 270.0 * frame / 53.0;
        EXPECT_NEAR(degrees, expected, 6.0) << "frame " << frame;
    }
}

}  // namespace
