// Value display: the background bitmap from its offset, then one line of text centred in the
// rectangle, from a converter (or "%2.2f"). UI thread only.
#pragma once

#include "toolkit/control.h"

namespace qm {

/// Writes the text of `value` into `text`, a 256-byte buffer whose first byte is 0.
using ValueConverter = void (*)(float value, char* text);

/// Draws only its background and its text, in the toolkit's one font (sans, 10 pixels): there
/// is no style, font or frame to choose.
class ValueDisplay : public Control {
  public:
    ValueDisplay(const Rect& size, Bitmap* background);

    void draw(DrawContext* context) override;
    void mouse(DrawContext* context, Point& where) override;  // takes the press, does nothing

    void setTextColor(Color color) { textColor_ = color; }
    void setBackColor(Color color) { backColor_ = color; }
    void setConverter(ValueConverter converter) { converter_ = converter; }
    ValueConverter converter() const { return converter_; }
    Color textColor() const { return textColor_; }

  private:
    Color textColor_ = kWhite;
    Color backColor_ = kBlack;  // only where the background does not cover the rectangle
    ValueConverter converter_ = nullptr;
};

}  // namespace qm
