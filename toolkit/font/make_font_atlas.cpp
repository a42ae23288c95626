// make_font_atlas: renders ASCII 32..126 of a TrueType font at 10 pixels per em into the
// coverage tables of font_atlas.cpp (see font_atlas.h), each glyph placed across where its
// stems are sharpest. A build-time tool of the developers,
// never part of the plug-in. Usage: make_font_atlas FONT.ttf OUTPUT.cpp
// Fails (exit 1, a line on stderr) when the font cannot be read or the output not written.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#define STB_TRUETYPE_IMPLEMENTATION
#include <stb_truetype.h>

#include "toolkit/font/font_atlas.h"

namespace {

constexpr float kEmPixels = 10.0f;

// Advances and kerning are rounded to whole pixels, as hinted text at this size has them:
// with the glyphs moved to their sharpest place (below), fractional pens would add a second
// rounding and make the gaps between letters uneven.
int32_t toSubpixel(float fontUnits, float scale) {
    return int32_t(std::lround(double(fontUnits) * double(scale))) * qm::font::kSubpixel;
}

struct Rendered {
    int w = 0, h = 0, xoff = 0, yoff = 0;
    std::vector<uint8_t> bits;
    int64_t sharpness = 0;
    int32_t moved = 0;
};

Rendered render(const stbtt_fontinfo& info, float scale, int32_t c, float shiftX) {
    Rendered r;
    unsigned char* bits = stbtt_GetCodepointBitmapSubpixel(&info, scale, scale, shiftX, 0.0f, c,
                                                           &r.w, &r.h, &r.xoff, &r.yoff);
    if (bits) {
        r.bits.assign(bits, bits + size_t(r.w) * size_t(r.h));
        for (uint8_t v : r.bits)
            r.sharpness += int64_t(v) * v;
    } else {
        r.w = r.h = 0;
    }
    stbtt_FreeBitmap(bits, nullptr);
    return r;
}

std::string baseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qm::font;
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_font_atlas FONT.ttf OUTPUT.cpp\n");
        return 1;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<unsigned char> ttf{std::istreambuf_iterator<char>(in),
                                         std::istreambuf_iterator<char>()};
    stbtt_fontinfo info;
    if (ttf.empty() ||
        !stbtt_InitFont(&info, ttf.data(), stbtt_GetFontOffsetForIndex(ttf.data(), 0))) {
        std::fprintf(stderr, "make_font_atlas: cannot read font %s\n", argv[1]);
        return 1;
    }
    const float scale = stbtt_ScaleForMappingEmToPixels(&info, kEmPixels);

    std::vector<uint8_t> coverage;
    std::vector<Glyph> glyphs;
    for (int32_t c = kFirstChar; c <= kLastChar; ++c) {
        int advance = 0, bearing = 0;
        stbtt_GetCodepointHMetrics(&info, c, &advance, &bearing);
        // Unhinted outlines at 10 pixels put one-pixel stems across two columns, half grey
        // each. Each glyph is moved across by at most half a pixel to where its ink is
        // sharpest (the largest sum of squared coverage), which lines the stems up with the
        // pixel grid as hinting would; the advance is kept, so the text's width is too.
        Rendered best;
        for (int32_t eighth = 0; eighth < 8; ++eighth) {
            Rendered r = render(info, scale, c, float(eighth) / 8.0f);
            if (eighth > 4)
                r.xoff -= 1;  // right by more than half a pixel is left by less than half
            const int32_t moved = eighth > 4 ? 8 - eighth : eighth;  // eighths, either way
            if (eighth == 0 || r.sharpness > best.sharpness ||
                (r.sharpness == best.sharpness && moved < best.moved)) {
                best = std::move(r);
                best.moved = moved;
            }
        }
        Glyph g{};
        g.offset = uint32_t(coverage.size());
        g.width = uint8_t(best.w);
        g.height = uint8_t(best.h);
        g.left = int8_t(best.xoff);
        g.top = int8_t(-best.yoff);
        g.advance = int16_t(toSubpixel(float(advance), scale));
        // Stems of this face are a little thinner than a pixel at 10 pixels, so even one on
        // the grid never shows the full colour; coverage is raised by a fifth (and capped), so
        // that white text is white and small text keeps its contrast.
        for (uint8_t v : best.bits)
            coverage.push_back(uint8_t(std::min(255, (int(v) * 6 + 2) / 5)));
        glyphs.push_back(g);
    }

    struct Pair {
        int32_t left, right, adjust;
    };
    std::vector<Pair> kerns;
    for (int32_t a = kFirstChar; a <= kLastChar; ++a) {
        for (int32_t b = kFirstChar; b <= kLastChar; ++b) {
            const int32_t k = toSubpixel(float(stbtt_GetCodepointKernAdvance(&info, a, b)), scale);
            if (k != 0)
                kerns.push_back({a, b, k});
        }
    }

    int ascent = 0, descent = 0, lineGap = 0;
    stbtt_GetFontVMetrics(&info, &ascent, &descent, &lineGap);
    const Glyph& capital = glyphs[size_t('H' - kFirstChar)];

    std::ostringstream out;
    out << "// Coverage tables of the toolkit's font, generated by toolkit/font/make_font_atlas\n"
        << "// from " << baseName(argv[1]) << " at " << int(kEmPixels)
        << " pixels per em. Do not edit; regenerate with the\n"
        << "// qm_font_atlas target. The font's licence is in toolkit/font/OFL.txt.\n"
        << "// clang-format off\n"
        << "#include \"toolkit/font/font_atlas.h\"\n\n"
        << "namespace qm::font {\n\n"
        << "const Metrics kMetrics = {" << int(kEmPixels) << ", " << int(capital.top) << ", "
        << std::lround(ascent * scale) << ", " << std::lround(-descent * scale) << "};\n\n"
        << "const uint32_t kCoverageSize = " << coverage.size() << ";\n"
        << "const uint8_t kCoverage[] = {\n";
    for (size_t i = 0; i < coverage.size(); ++i) {
        out << (i % 16 == 0 ? "    " : " ") << int(coverage[i]) << ",";
        if (i % 16 == 15 || i + 1 == coverage.size())
            out << "\n";
    }
    if (coverage.empty())
        out << "    0,\n";
    out << "};\n\n"
        << "// offset, width, height, left, top, advance\n"
        << "const Glyph kGlyphs[kGlyphCount] = {\n";
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = glyphs[i];
        const int32_t c = kFirstChar + int32_t(i);
        out << "    {" << g.offset << ", " << int(g.width) << ", " << int(g.height) << ", "
            << int(g.left) << ", " << int(g.top) << ", " << g.advance << "},  // " << c;
        if (c != '\\')
            out << " '" << char(c) << "'";
        out << "\n";
    }
    out << "};\n\n"
        << "const int32_t kKernPairCount = " << kerns.size() << ";\n"
        << "const KernPair kKernPairs[] = {\n";
    for (size_t i = 0; i < kerns.size(); ++i) {
        out << (i % 6 == 0 ? "    " : " ") << "{" << kerns[i].left << ", " << kerns[i].right << ", "
            << kerns[i].adjust << "},";
        if (i % 6 == 5 || i + 1 == kerns.size())
            out << "\n";
    }
    if (kerns.empty())
        out << "    {0, 0, 0},\n";
    out << "};\n\n}  // namespace qm::font\n";

    std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
    file << out.str();
    file.close();
    if (!file) {
        std::fprintf(stderr, "make_font_atlas: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
