// Text for the artwork: TrueType glyphs rasterised at generation time and blended into a
// canvas. Used only by the bitmap-drawing program; single-threaded.
#pragma once

#include <string>
#include <vector>

#include "tools/draw/canvas.h"

namespace qm::draw {

enum class Align { kLeft, kCenter, kRight };

struct TextStyle {
    float capHeight = 7.0f;  // pixels from baseline to the top of a capital
    float tracking = 0.0f;   // extra pixels after each glyph
    Rgb color{255, 255, 255};
    float opacity = 1.0f;
    float gamma = 1.0f;  // below 1 thickens thin strokes at small sizes
    Align align = Align::kLeft;
};

class Font {
  public:
    /// False when the file cannot be read or is not a font.
    bool load(const std::string& path);

    /// Width in pixels of `text` in `style`, as draw lays it out.
    float width(const std::string& text, const TextStyle& style) const;
    /// Draws `text` with its baseline at row `baseline` (the row under the capitals) and its
    /// anchor (left edge, centre or right edge by `style.align`) at `x`.
    void draw(Canvas& canvas, const std::string& text, float x, int baseline,
              const TextStyle& style) const;

  private:
    float scaleFor(const TextStyle& style) const;
    std::vector<unsigned char> data_;
    std::vector<unsigned char> info_;  // stbtt_fontinfo, kept opaque here
    float capUnits_ = 0.0f;
};

}  // namespace qm::draw
