// LedMeter and InvertedLedMeter: decay, quantisation to LEDs and the two image copies.
#include "controls/led_meter.h"

#include <algorithm>
#include <cmath>

#include "controls/truncate_clamped.h"
#include "toolkit/bitmap.h"
#include "toolkit/draw_context.h"

namespace qm {

namespace {

Rect ascending(const Rect& r) {
    return {std::min(r.left, r.right), std::min(r.top, r.bottom), std::max(r.left, r.right),
            std::max(r.top, r.bottom)};
}

}  // namespace

LedMeter::LedMeter(const Rect& size, Bitmap* lit, Bitmap* unlit, int32_t ledCount)
    : Control(size, nullptr, 0, nullptr),
      litBitmap_(lit),
      unlitBitmap_(unlit),
      ledCount_(ledCount),
      lowerRect_(ascending(size)),
      upperRect_(ascending(size)) {
    if (litBitmap_)
        litBitmap_->remember();
    if (unlitBitmap_)
        unlitBitmap_->remember();
}

LedMeter::~LedMeter() {
    if (litBitmap_)
        litBitmap_->forget();
    if (unlitBitmap_)
        unlitBitmap_->forget();
}

void LedMeter::setDirty(bool dirty) {
    dirtyFlag_ = dirty;
}

void LedMeter::copyPart(DrawContext& context, const Bitmap* image, const Rect& dest,
                        int32_t sourceRow) const {
    const Rect kept = dest.intersect(ascending(size()));
    if (kept.isEmpty())
        return;
    image->draw(context, kept, Point{kept.left - dest.left, sourceRow + (kept.top - dest.top)});
}

// The split is bounded to the image (0 to h): a shown level a step below 0 then shows the meter
// fully unlit, exactly what the image copies keep inside both the image and the control.
void LedMeter::drawLevel(DrawContext* context, bool litFromTop) {
    // Also takes a NaN level (a NaN sample upstream) to min_: silence.
    clampValue();

    // A rise shows at once, a fall one step per redraw. Written so that a NaN shown level
    // (from a NaN decay step) is replaced by the value instead of sticking.
    float shown = lastValue_;
    if (!(shown >= value_)) {
        shown = value_;
    } else {
        shown -= decayStep_;
        if (std::isnan(shown))
            shown = value_;
    }
    lastValue_ = shown;

    if (!context || !litBitmap_ || litBitmap_->height() <= 0)
        return;
    const int32_t h = litBitmap_->height();
    // Without a usable LED count, one LED per pixel row (what the editor passes anyway).
    const int32_t ledCount = ledCount_ > 0 ? ledCount_ : h;
    const float n = float(ledCount);

    // The share of the height above the split: unlit when lit from the bottom, lit when lit
    // from the top.
    const float upperLevel = litFromTop ? lastValue_ : max_ - lastValue_;
    const int32_t upperLeds = detail::truncateClamped(upperLevel * n + 0.5f, 0, ledCount);
    const int32_t split = detail::truncateClamped(float(upperLeds) / n * float(h), 0, h);
    upperRect_.bottom = upperRect_.top + split;
    lowerRect_.top = upperRect_.top + split;

    const Bitmap* upper = litFromTop ? litBitmap_ : unlitBitmap_;
    const Bitmap* lower = litFromTop ? unlitBitmap_ : litBitmap_;
    if (upper)
        copyPart(*context, upper, upperRect_, 0);
    if (lower)
        copyPart(*context, lower, lowerRect_, split);
}

void LedMeter::draw(DrawContext* context) {
    drawLevel(context, false);
}

InvertedLedMeter::InvertedLedMeter(const Rect& size, Bitmap* lit, Bitmap* unlit, int32_t ledCount)
    : LedMeter(size, lit, unlit, ledCount) {}

void InvertedLedMeter::draw(DrawContext* context) {
    drawLevel(context, true);
}

}  // namespace qm
