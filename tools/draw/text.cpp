// TrueType text for the artwork, rasterised with stb_truetype.
#include "tools/draw/text.h"

#include <stb/stb_truetype.h>

#include <cmath>
#include <fstream>
#include <iterator>

namespace qm::draw {

namespace {
// The bytes are the stbtt_fontinfo that load sizes and initialises, so the result means something
// only after load has returned true.
const stbtt_fontinfo* fontInfo(const std::vector<unsigned char>& storage) {
    return reinterpret_cast<const stbtt_fontinfo*>(storage.data());
}
}  // namespace

bool Font::load(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    // stb_truetype does not copy the file: the initialised stbtt_fontinfo keeps a pointer into
    // these bytes, so data_ must stay unchanged for as long as info_ is used.
    data_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    info_.assign(sizeof(stbtt_fontinfo), 0);
    auto* info = reinterpret_cast<stbtt_fontinfo*>(info_.data());
    // The empty check runs first, so the parser is not handed an empty buffer.
    if (data_.empty() || stbtt_InitFont(info, data_.data(), 0) == 0) {
        return false;
    }
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    if (stbtt_GetCodepointBox(info, 'H', &x0, &y0, &x1, &y1) == 0) {
        return false;
    }
    // H stands flat on the baseline, so the top of its box is the capital height in font units.
    // scaleFor divides by it, which is why load refuses zero or less.
    capUnits_ = float(y1);
    return capUnits_ > 0.0f;
}

float Font::scaleFor(const TextStyle& style) const {
    // Pixels per font unit: a 7-pixel capital from an H of 1400 units gives 0.005.
    return style.capHeight / capUnits_;
}

float Font::width(const std::string& text, const TextStyle& style) const {
    const stbtt_fontinfo* info = fontInfo(info_);
    const float s = scaleFor(style);
    float pen = 0.0f;
    for (size_t i = 0; i < text.size(); ++i) {
        // Each byte is looked up as one code point, so 0xE9 means U+00E9 and not part of a UTF-8
        // sequence. The cast keeps bytes from 0x80 up from turning negative.
        const int c = static_cast<unsigned char>(text[i]);
        int advance = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(info, c, &advance, &lsb);
        // Rounds the pen before each advance because draw puts every glyph origin on a whole
        // pixel. Two glyphs of 5.4 pixels without kerning or tracking measure 5.4, then 5 + 5.4 =
        // 10.4, not 10.8. A change here must be made in draw as well, or centred and right-aligned
        // text shifts.
        pen = std::round(pen) + float(advance) * s + style.tracking;
        if (i + 1 < text.size()) {
            pen += float(stbtt_GetCodepointKernAdvance(info, c,
                                                       static_cast<unsigned char>(text[i + 1]))) *
                   s;
        }
    }
    // The loop adds tracking after the last glyph too; taking it off leaves just the gaps between
    // glyphs.
    return pen - style.tracking;
}

void Font::draw(Canvas& canvas, const std::string& text, float x, int baseline,
                const TextStyle& style) const {
    const stbtt_fontinfo* info = fontInfo(info_);
    const float s = scaleFor(style);
    const float w = width(text, style);
    float pen = x;
    if (style.align == Align::kCenter) {
        pen = x - w * 0.5f;
    } else if (style.align == Align::kRight) {
        pen = x - w;
    }
    // Glyph origins on whole pixels keep vertical stems sharp at label sizes.
    pen = std::round(pen);
    for (size_t i = 0; i < text.size(); ++i) {
        const int c = static_cast<unsigned char>(text[i]);
        const float origin = std::round(pen);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        // The box is relative to the glyph origin with y growing downwards, so a 7-pixel capital
        // has y0 = -7 and fills the rows from baseline - 7 to baseline - 1.
        stbtt_GetCodepointBitmapBox(info, c, s, s, &x0, &y0, &x1, &y1);
        const int gw = x1 - x0;
        const int gh = y1 - y0;
        // A glyph without an outline, such as a space, has an empty box; it draws nothing but
        // still moves the pen below.
        if (gw > 0 && gh > 0) {
            std::vector<unsigned char> glyph(size_t(gw) * size_t(gh));
            stbtt_MakeCodepointBitmap(info, glyph.data(), gw, gh, gw, s, s, c);
            for (int gy = 0; gy < gh; ++gy) {
                for (int gx = 0; gx < gw; ++gx) {
                    float a = glyph[size_t(gy) * size_t(gw) + size_t(gx)] / 255.0f;
                    if (a <= 0.0f) {
                        continue;
                    }
                    // Coverage lies between 0 and 1, so an exponent below 1 raises it: 0.25 with
                    // gamma 0.5 becomes 0.5 before opacity scales it.
                    a = std::pow(a, style.gamma) * style.opacity;
                    canvas.blend(int(origin) + x0 + gx, baseline + y0 + gy, style.color, a);
                }
            }
        }
        int advance = 0, lsb = 0;
        stbtt_GetCodepointHMetrics(info, c, &advance, &lsb);
        pen = origin + float(advance) * s + style.tracking;
        if (i + 1 < text.size()) {
            pen += float(stbtt_GetCodepointKernAdvance(info, c,
                                                       static_cast<unsigned char>(text[i + 1]))) *
                   s;
        }
    }
}

}  // namespace qm::draw
