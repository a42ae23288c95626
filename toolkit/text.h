// Text of the toolkit: one line in its one font (sans, 10 pixels per em, ASCII; other bytes
// show as '?'), measured and blended into a pixel surface with integer arithmetic, so that every
// platform draws the same pixels. UI thread (the tables are read-only; any thread may measure).
#pragma once

#include <cstdint>

#include "toolkit/geometry.h"

namespace qm::text {

/// Sum of the advances and kerning of `text`, in 1/64 pixel; 0 for null or empty text.
int64_t advance64(const char* text);
/// Width of `text` in whole pixels (advance64 rounded to nearest).
int32_t width(const char* text);
/// Ink rows of a capital letter above the baseline.
int32_t capHeight();

/// The baseline row that centres the cap height in `rect`:
/// rect.top + floor((rect.height() + capHeight()) / 2).
int32_t centredBaseline(const Rect& rect);

/// Blends `text` in `color` (its alpha scales the coverage) into `target`, with the pen
/// starting at `penX64` (1/64 pixel, window columns) on row `baseline`. Nothing is written
/// outside `clip` or the surface.
void draw(const PixelBuffer& target, const char* text, int64_t penX64, int32_t baseline,
          const Rect& clip, Color color);

}  // namespace qm::text
