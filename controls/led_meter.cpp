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

bool LedMeter::prepare(DrawContext* context, float& ledCountF, int32_t& imageHeight) {
    // Also takes a NaN level (a NaN sample upstream) to min_: silence.
    bounceValue();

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
        return false;
    imageHeight = litBitmap_->height();
    // Without a usable LED count, one LED per pixel row (what the editor passes anyway).
    ledCountF = float(ledCount_ > 0 ? ledCount_ : imageHeight);
    return true;
}

void LedMeter::setSplit(int32_t split) {
    upperRect_.bottom = upperRect_.top + split;
    lowerRect_.top = upperRect_.top + split;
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
void LedMeter::draw(DrawContext* context) {
    float n = 0.0f;
    int32_t h = 0;
    if (!prepare(context, n, h))
        return;

    const int32_t ledCount = int32_t(n);
    const int32_t unlitLeds = detail::truncateClamped((max_ - lastValue_) * n + 0.5f, 0, ledCount);
    const int32_t split = detail::truncateClamped(float(unlitLeds) / n * float(h), 0, h);
    setSplit(split);

    if (unlitBitmap_)
        copyPart(*context, unlitBitmap_, upperRect_, 0);
    copyPart(*context, litBitmap_, lowerRect_, split);
}

InvertedLedMeter::InvertedLedMeter(const Rect& size, Bitmap* lit, Bitmap* unlit, int32_t ledCount)
    : LedMeter(size, lit, unlit, ledCount) {}

void InvertedLedMeter::draw(DrawContext* context) {
    float n = 0.0f;
    int32_t h = 0;
    if (!prepare(context, n, h))
        return;

    const int32_t ledCount = int32_t(n);
    const int32_t litLeds = detail::truncateClamped(lastValue_ * n + 0.5f, 0, ledCount);
    const int32_t split = detail::truncateClamped(float(litLeds) / n * float(h), 0, h);
    setSplit(split);

    copyPart(*context, litBitmap_, upperRect_, 0);
    if (unlitBitmap_)
        copyPart(*context, unlitBitmap_, lowerRect_, split);
}

}  // namespace qm
