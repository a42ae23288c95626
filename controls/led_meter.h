// LedMeter and InvertedLedMeter: vertical LED level meters drawn from a lit and an unlit image
// of the same size, quantised to whole LEDs, falling by a decay step per redraw.
//
// Contract: created by the editor on the user-interface thread and handed to the frame, which
// owns them and calls draw() on that thread. The level arrives through the base's setValue
// (the editor moves the audio thread's numbers in on the UI thread). The level drawn last, the
// shown level, lives in the base's last-drawn value, and a meter stays dirty, so the frame
// redraws it on every idle step, until the shown level has reached the value. Nothing is
// reported. The lit image is required for drawing (its height is the scale): without it the
// level still decays but nothing is drawn. The unlit image may be missing: then the unlit part
// is not drawn. A NaN level shows as 0. Nothing is ever drawn outside the control's rectangle.
#pragma once

#include <cstdint>

#include "toolkit/control.h"

namespace qm {

class LedMeter : public Control {
  public:
    /// Remembers both bitmaps (`unlit` may be null). No listener, tag 0, shown level 0.
    LedMeter(const Rect& size, Bitmap* lit, Bitmap* unlit, int32_t ledCount);

    /// Thread: UI. Applies the decay, then copies the unlit part above the level and the lit
    /// part below it. Leaves the dirty state to the caller (the frame clears the flag).
    void draw(DrawContext* context) override;
    /// Thread: UI. Sets or clears only the flag; the shown level stays (the base's would
    /// overwrite it with the value).
    void setDirty(bool dirty) override;

    /// Thread: UI. Fall of the shown level per redraw; 0.1 at construction.
    virtual void setDecayStep(float step) { decayStep_ = step; }
    float decayStep() const { return decayStep_; }
    float shownLevel() const { return lastValue_; }
    int32_t ledCount() const { return ledCount_; }
    Bitmap* litBitmap() const { return litBitmap_; }
    Bitmap* unlitBitmap() const { return unlitBitmap_; }
    const Rect& lowerRect() const { return lowerRect_; }
    const Rect& upperRect() const { return upperRect_; }

  protected:
    ~LedMeter() override;  // forgets the lit, then the unlit image

    /// Both meters' drawing: clamps the value, applies the decay, and splits the control at
    /// the shown level, whole LEDs counted from the top: the unlit ones above the split (the
    /// lit ones when `litFromTop`), the other image below. Nothing without a lit image or a
    /// context.
    void drawLevel(DrawContext* context, bool litFromTop);
    /// Copies `dest` of the context from `image` at source row `sourceRow`, keeping only what
    /// lies inside the control.
    void copyPart(DrawContext& context, const Bitmap* image, const Rect& dest,
                  int32_t sourceRow) const;

    Bitmap* litBitmap_;
    Bitmap* unlitBitmap_;
    int32_t ledCount_;
    float decayStep_ = 0.1f;
    Rect lowerRect_;  // area of the lower image; drawing moves only its top
    Rect upperRect_;  // area of the upper image; drawing moves only its bottom
};

/// The same meter with the lit part hanging from the top edge (gain reduction).
class InvertedLedMeter : public LedMeter {
  public:
    InvertedLedMeter(const Rect& size, Bitmap* lit, Bitmap* unlit, int32_t ledCount);

    /// Thread: UI. As LedMeter's, with the lit image above the split and the unlit below.
    void draw(DrawContext* context) override;

  protected:
    ~InvertedLedMeter() override = default;
};

}  // namespace qm
