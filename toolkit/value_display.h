// Value display: the background bitmap from its offset, then one line of text centred in the
// rectangle, from a converter (or "%2.2f"). UI thread only.
#pragma once

#include "toolkit/control.h"

namespace qm {

/// Writes the text of `value` into `text`, a 256-byte buffer whose first byte is 0.
using ValueConverter = void (*)(float value, char* text);

/// Font 5 of the toolkit: sans, 10 pixels, normal weight (the only font it has).
constexpr int32_t kNormalFontSmall = 5;

class ValueDisplay : public Control {
  public:
    ValueDisplay(const Rect& size, Bitmap* background, int32_t style);

    void draw(DrawContext* context) override;
    void mouse(DrawContext* context, Point& where) override;  // takes the press, does nothing

    void setFont(int32_t font) { font_ = font; }
    void setFontColor(Color color) { fontColor_ = color; }
    void setFrameColor(Color color) { frameColor_ = color; }
    void setBackColor(Color color) { backColor_ = color; }
    void setConverter(ValueConverter converter) { converter_ = converter; }
    ValueConverter converter() const { return converter_; }
    Color fontColor() const { return fontColor_; }

  private:
    int32_t style_;
    int32_t font_ = kNormalFontSmall;
    Color fontColor_ = kWhite;
    Color frameColor_ = kBlack;
    Color backColor_ = kBlack;
    ValueConverter converter_ = nullptr;
};

}  // namespace qm
