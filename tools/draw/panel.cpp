// The editor background (128) and the about image (136).
//
// The two knobs sit 86 pixels apart and share one film strip, whose frames are drawn over the
// background under the left knob. So everything under both knob rectangles must be the same
// picture: the brushed texture repeats every 86 pixels across, shading varies only down the
// panel, and the knob wells are drawn relative to each knob's centre.
#include <algorithm>
#include <cmath>
#include <string>

#include "tools/draw/artwork.h"
#include "tools/draw/placement.h"

namespace qm::draw {

namespace {

// Paints the editor panel and the about image pixel by pixel. drawBackground starts from the metal
// texture and adds layers in order: bevel, title, meter wells, centre bay, display plates, scales,
// knob wells and lettering. The order matters, because fills replace what lies beneath them and
// shading is blended over what is already there. Most positions come from the rectangles in
// placement.h, whose right and bottom edges are exclusive, so `right` is the first column outside.
// drawAbout works in the coordinates of its own image and, of the helpers here, calls just label.
constexpr int32_t kTexturePeriod = kReleaseKnob.left - kOutputKnob.left;  // 86
constexpr Rgb kAmber{255, 178, 52};
constexpr Rgb kLabel{226, 228, 232};
constexpr float kPi = 3.14159265358979f;

// Folds a column into 0 to 85. The extra addition is for negative input, where the C++ remainder
// is negative: -6 stays -6, then becomes 80, while 86 becomes 0.
int32_t wrap(int32_t x) {
    return ((x % kTexturePeriod) + kTexturePeriod) % kTexturePeriod;
}

// Dark brushed metal: row streaks, horizontally smeared grain, light falling off downwards.
Rgb metal(int32_t x, int32_t y) {
    // Goes from 0 at the top row to almost 1 at the bottom, so the base brightness falls from 50
    // to about 41, with a soft bump of 3 centred on 0.18, which is row 36.
    const float fy = float(y) / float(kEditorHeight);
    float v = 50.0f - 9.0f * fy + 3.0f * std::exp(-std::pow((fy - 0.18f) / 0.25f, 2.0f));
    // A fixed column of 0 gives the whole row one value, which makes the streaks; y / 2 lets two
    // rows share a value for a coarser second streak.
    v += 1.6f * hashNoise(0, y, 11) + 0.9f * hashNoise(0, y / 2, 12);
    float smear = 0.0f;
    float weights = 0.0f;
    // Triangle-weighted average over 13 columns, with weights from 1 up to 7 and back, 49 in
    // total. Wrapping happens after k is added, so column 85 averages in columns 0 to 5 and no
    // seam shows where the texture repeats.
    for (int32_t k = -6; k <= 6; ++k) {
        const float w = float(7 - std::abs(k));
        smear += w * hashNoise(wrap(x + k), y, 13);
        weights += w;
    }
    v += 10.0f * smear / weights;
    v += 1.0f * hashNoise(wrap(x), y, 14);
    // Less red and more blue than green gives a cool grey: v = 50 becomes 48.5, 50, 54.
    return {v * 0.97f, v, v * 1.06f + 1.0f};
}

// A recess around `b`, `margin` pixels wide: shadowed top-left walls inside, a lit lower-right
// lip outside.
void insetWell(Canvas& c, Rect b, int32_t margin, Rgb fill) {
    // The fill covers `b` grown by the margin, and the shading reaches one pixel further on every
    // side. An 11-pixel meter with margin 2 fills 15 columns and touches 17, so neighbouring
    // artwork has to leave room for that.
    const int32_t l = b.left - margin;
    const int32_t t = b.top - margin;
    const int32_t r = b.right + margin;  // exclusive
    const int32_t bt = b.bottom + margin;
    c.fillRect(l, t, r, bt, fill);
    // Edges are blended after the fill, which would otherwise erase the inner ones. Rows t - 1 and
    // bt, like columns l - 1 and r below, lie outside the fill and tint the surrounding metal.
    for (int32_t x = l; x < r; ++x) {
        c.blend(x, t, gray(0), 0.75f);
        c.blend(x, t + 1, gray(0), 0.3f);
        c.blend(x, bt - 1, gray(70), 0.25f);
        c.blend(x, t - 1, gray(0), 0.25f);
        c.blend(x, bt, gray(112), 0.55f);
    }
    for (int32_t y = t; y < bt; ++y) {
        c.blend(l, y, gray(0), 0.6f);
        c.blend(l + 1, y, gray(0), 0.2f);
        c.blend(r - 1, y, gray(70), 0.2f);
        c.blend(l - 1, y, gray(0), 0.2f);
        c.blend(r, y, gray(112), 0.45f);
    }
}

// Light text with a dark drop below it, the way paint sits on a dark panel.
void label(Canvas& c, const Font& f, const std::string& text, float x, int baseline,
           TextStyle style) {
    // The shadow copies the caller's whole style, so size, tracking and alignment match and the
    // two passes line up. It has to be drawn first, or it would cover the text.
    TextStyle shadow = style;
    shadow.color = gray(0);
    shadow.opacity = 0.85f;
    f.draw(c, text, x, baseline + 1, shadow);
    f.draw(c, text, x, baseline, style);
}

void screw(Canvas& c, float cx, float cy) {
    // A 13 by 13 pixel window is enough for the 3.2 radius head and its 3.6 radius shadow, which
    // is shifted towards the lower right.
    for (int32_t y = int32_t(cy) - 6; y <= int32_t(cy) + 6; ++y) {
        for (int32_t x = int32_t(cx) - 6; x <= int32_t(cx) + 6; ++x) {
            const float px = float(x) + 0.5f;
            const float py = float(y) + 0.5f;
            c.blend(
                x, y, gray(0),
                0.6f * coverageFromDistance(circleDistance(px, py, cx + 0.4f, cy + 0.7f, 3.6f)));
            const float head = coverageFromDistance(circleDistance(px, py, cx, cy, 3.2f));
            if (head > 0.0f) {
                // Brightness runs along the diagonal: 0.5 at the centre gives grey 97, a point 1.6
                // up and 1.6 left reaches 1 and grey 132, and the opposite side falls to 62.
                const float lit = std::clamp(((cx - px) + (cy - py)) / 6.4f + 0.5f, 0.0f, 1.0f);
                c.blend(x, y, gray(62.0f + 70.0f * lit), head);
                const float slot = coverageFromDistance(
                    segmentDistance(px, py, cx - 2.3f, cy + 2.3f, cx + 2.3f, cy - 2.3f, 0.55f));
                // Multiplying by the head's coverage trims the slot, whose ends lie about 3.25
                // from the centre and so would poke past the 3.2 radius rim.
                c.blend(x, y, gray(22), slot * head);
            }
        }
    }
}

// The recessed well a knob sits in, and its scale of eleven ticks over 270 degrees.
void knobWell(Canvas& c, const Rect& knob) {
    const float cx = float(knob.left) + float(knob.width()) * 0.5f;
    const float cy = float(knob.top) + float(knob.height()) * 0.5f;
    // Six pixels of border around the knob hold the lip and the ticks, which reach 15 from the
    // centre. Everything is measured from that centre, so two knobs of one size get matching
    // wells.
    for (int32_t y = knob.top - 6; y < knob.bottom + 6; ++y) {
        for (int32_t x = knob.left - 6; x < knob.right + 6; ++x) {
            const float px = float(x) + 0.5f - cx;
            const float py = float(y) + 0.5f - cy;
            const float d = std::hypot(px, py);
            // The test avoids dividing by zero when a pixel centre falls exactly on the knob's
            // centre, as it would with an odd knob size.
            const float nx = d > 0.0f ? px / d : 0.0f;
            const float ny = d > 0.0f ? py / d : 0.0f;
            const float towardLight = -(nx * 0.6f + ny * 0.8f);  // 1 at the upper left
            // Lit lower-right lip just outside the well.
            const float lip =
                coverageFromDistance(d - 12.2f) * (1.0f - coverageFromDistance(d - 11.2f));
            c.blend(x, y, gray(120), lip * std::clamp(-towardLight, 0.0f, 1.0f) * 0.6f);
            const float inside = coverageFromDistance(d - 11.2f);
            if (inside > 0.0f) {
                // The wall shade grows from 0 at radius 8 to 1 at the rim. On the side facing the
                // light the well darkens from 24 to 14; on the far side max() holds it at 24.
                const float wall = std::clamp((d - 8.0f) / 3.2f, 0.0f, 1.0f);
                Rgb well = gray(24.0f - 10.0f * wall * std::max(towardLight, 0.0f));
                c.blend(x, y, well, inside);
            }
        }
    }
    for (int k = 0; k <= 10; ++k) {
        // Angles are measured clockwise from straight up: k = 0 is -135 degrees, k = 5 is 0 and k
        // = 10 is +135. The cosine is negated because y grows downwards.
        const float a = (-135.0f + 27.0f * float(k)) * kPi / 180.0f;
        const float sx = std::sin(a);
        const float sy = -std::cos(a);
        const bool end = k == 0 || k == 10;
        // The two end ticks start slightly nearer the well and are brighter, which marks the
        // limits of the scale.
        const float r0 = end ? 12.6f : 13.0f;
        const float r1 = 15.0f;
        for (int32_t y = knob.top - 6; y < knob.bottom + 6; ++y) {
            for (int32_t x = knob.left - 6; x < knob.right + 6; ++x) {
                const float px = float(x) + 0.5f;
                const float py = float(y) + 0.5f;
                const float cov = coverageFromDistance(segmentDistance(
                    px, py, cx + sx * r0, cy + sy * r0, cx + sx * r1, cy + sy * r1, 0.5f));
                c.blend(x, y, gray(end ? 225.0f : 160.0f), cov);
            }
        }
    }
}

// A flat display plate: the value displays draw their text over exactly `b`.
void displayPlate(Canvas& c, Rect b, Rgb top, Rgb bottom) {
    for (int32_t y = b.top; y < b.bottom; ++y) {
        // Dividing by height - 1 puts exactly `top` on the first row and `bottom` on the last;
        // max() keeps a one-row plate from dividing by zero.
        const float t = float(y - b.top) / float(std::max(1, b.height() - 1));
        for (int32_t x = b.left; x < b.right; ++x) {
            c.set(x, y, mix(top, bottom, t));
        }
    }
}

}  // namespace

Canvas drawBackground(const Fonts& fonts) {
    Canvas c(kEditorWidth, kEditorHeight);
    for (int32_t y = 0; y < c.height(); ++y) {
        for (int32_t x = 0; x < c.width(); ++x) {
            c.at(x, y) = metal(x, y);
        }
    }

    // Outer bevel.
    for (int32_t x = 0; x < c.width(); ++x) {
        c.blend(x, 0, gray(125), 0.8f);
        c.blend(x, 1, gray(95), 0.35f);
        c.blend(x, c.height() - 1, gray(6), 0.9f);
        c.blend(x, c.height() - 2, gray(10), 0.35f);
    }
    for (int32_t y = 0; y < c.height(); ++y) {
        c.blend(0, y, gray(110), 0.7f);
        c.blend(1, y, gray(90), 0.3f);
        c.blend(c.width() - 1, y, gray(6), 0.9f);
        c.blend(c.width() - 2, y, gray(10), 0.35f);
    }

    // Title band, engraved line under it, and the two screws beside the title.
    for (int32_t x = 5; x < c.width() - 5; ++x) {
        c.blend(x, 18, gray(8), 0.75f);
        c.blend(x, 19, gray(105), 0.35f);
    }
    screw(c, 9.0f, 9.0f);
    screw(c, float(kEditorWidth) - 9.0f, 9.0f);
    {
        TextStyle title;
        title.capHeight = 9.0f;
        title.gamma = 0.9f;
        const std::string first = "Quarnel";
        const std::string second = "Maximizer";
        const float space = 3.0f;
        // Both words are measured with the size and gamma they are drawn with, then centred as one
        // line. Starts are rounded to whole pixels: widths of 40 and 52 make 95 with the space, so
        // the first word starts at 43 (from 42.5) and the second at 86.
        const float w1 = fonts.bold.width(first, title);
        const float w2 = fonts.bold.width(second, title);
        const float left = std::round(float(kEditorWidth) * 0.5f - (w1 + space + w2) * 0.5f);
        title.color = kLabel;
        label(c, fonts.bold, first, left, 14, title);
        title.color = kAmber;
        label(c, fonts.bold, second, left + std::round(w1 + space), 14, title);
    }

    // Meter wells.
    const Rgb wellFill{11, 11, 13};
    for (const Rect& m : {kOutputMeterLeft, kOutputMeterRight, kGainMeterLeft, kGainMeterRight}) {
        insetWell(c, m, 2, wellFill);
    }

    // Centre bay: input meters either side of the threshold slider's track, the threshold
    // plate at its foot.
    const Rect bay{70, 32, 110, 175};
    // The bay has to come before everything inside it, because its fill would wipe out the meter
    // wells, track and ticks drawn next.
    insetWell(c, bay, 1, Rgb{17, 18, 20});
    for (const Rect& m : {kInputMeterLeft, kInputMeterRight}) {
        // One extra row above and below each meter. The lower one matters for the scale, whose
        // last tick is level with it.
        c.fillRect(m.left, m.top - 1, m.right, m.bottom + 1, wellFill);
    }
    // Track: a slot down the middle of the slider and ticks every 3 dB of threshold at the
    // rows the handle's centre line takes for them.
    const int32_t slotX = kSlider.left + kHandleWidth / 2;  // 89
    // Three columns make the groove: two dark ones and a lighter right edge at slotX + 1.
    for (int32_t y = kSlider.top + 3; y < kSlider.bottom - 3; ++y) {
        c.set(slotX - 1, y, gray(2));
        c.set(slotX, y, gray(7));
        c.set(slotX + 1, y, gray(34));
    }
    const int32_t range = kSliderHandleTopMax - kSliderHandleTopMin;
    for (int k = 0; k <= 10; ++k) {
        // k / 10 of the handle's travel is added to its highest top position, then half its
        // height, 6, moves from the handle's top to its centre line. With a travel of 137, k = 3
        // adds 41. Changing the handle's height or travel moves these ticks along with it.
        const int32_t row =
            kSliderHandleTopMin + int32_t(float(range) * float(k) / 10.0f) + kHandleHeight / 2;
        const bool major = k % 2 == 0;
        const int32_t len = major ? 4 : 2;
        for (int32_t i = 0; i < len; ++i) {
            // Starting 3 columns from the slot's centre leaves one empty column between the
            // groove's edge and the tick on either side.
            c.set(slotX - 3 - i, row, gray(major ? 120 : 80));
            c.set(slotX + 3 + i, row, gray(major ? 120 : 80));
        }
    }
    // Input meter scale: 4 rows per dB, a tick every 3 dB on the gap rows.
    for (int k = 0; k <= 10; ++k) {
        // k = 10 lands 120 rows down, on the first row below the 120-row meter. Since `right` is
        // exclusive, the offsets -2 and +1 both leave one column free beside the meter.
        const int32_t row = kInputMeterLeft.top + 12 * k;
        const bool major = k % 2 == 0;
        for (int32_t i = 0; i < (major ? 2 : 1); ++i) {
            c.set(kInputMeterLeft.left - 2 - i, row, gray(major ? 130 : 90));
            c.set(kInputMeterRight.right + 1 + i, row, gray(major ? 130 : 90));
        }
    }

    // Threshold plate: light, for black text. Dark plates for the white-text displays.
    displayPlate(c, kThresholdDisplay, Rgb{204, 212, 186}, Rgb{178, 189, 160});
    // Dark edge on the left, right and bottom of the plate, just outside it so that the text area
    // keeps its full size. Both loops include the last position, which closes the lower corners.
    for (int32_t x = kThresholdDisplay.left - 1; x <= kThresholdDisplay.right; ++x) {
        c.set(x, kThresholdDisplay.bottom, gray(6));
    }
    for (int32_t y = kThresholdDisplay.top; y <= kThresholdDisplay.bottom; ++y) {
        c.set(kThresholdDisplay.left - 1, y, gray(6));
        c.set(kThresholdDisplay.right, y, gray(6));
    }
    for (const Rect& d : {kOutputDisplay, kReleaseDisplay}) {
        // The well's fill covers the display and one pixel around it, so it goes first. The plate
        // then repaints exactly `d`, and just the outer ring of the well's shading stays visible.
        insetWell(c, d, 1, Rgb{12, 13, 15});
        displayPlate(c, d, Rgb{20, 22, 25}, Rgb{13, 14, 16});
    }

    // Output meter scale, dB below full scale: 3 rows per dB.
    {
        TextStyle num;
        num.capHeight = 5.0f;
        num.color = gray(170);
        num.gamma = 0.8f;
        for (int k = 0; k <= 5; ++k) {
            // 18 rows for each 6 dB step, so the label 30 lies 90 rows down, level with the first
            // row below the meter. The baseline is 3 rows lower so that the 5-pixel digits
            // straddle their tick.
            const int32_t row = kOutputMeterLeft.top + 18 * k;
            const std::string text = std::to_string(6 * k);
            num.align = Align::kRight;
            fonts.bold.draw(c, text, float(kOutputMeterLeft.left - 5), row + 3, num);
            num.align = Align::kLeft;
            fonts.bold.draw(c, text, float(kOutputMeterRight.right + 5), row + 3, num);
            // The well's shading ends at left - 3 and right + 2, so these are the nearest columns
            // clear of it on each side.
            c.blend(kOutputMeterLeft.left - 4, row, gray(150), 0.9f);
            c.blend(kOutputMeterRight.right + 3, row, gray(150), 0.9f);
        }
    }

    // Meter legends: gain reduction above its amber columns, input inside the bay, output
    // under its columns.
    {
        TextStyle legend;
        legend.capHeight = 5.0f;
        legend.tracking = 0.4f;
        legend.gamma = 0.85f;
        legend.align = Align::kCenter;
        // With an exclusive right edge this is the true middle: columns 10 to 20 have right = 21
        // and give 15.5.
        auto centre = [](const Rect& b) { return float(b.left + b.right) * 0.5f; };
        legend.color = kAmber;
        label(c, fonts.bold, "GR", centre(kGainMeterLeft), kGainMeterLeft.top - 5, legend);
        label(c, fonts.bold, "GR", centre(kGainMeterRight), kGainMeterRight.top - 5, legend);
        legend.color = gray(175);
        label(c, fonts.bold, "IN", centre(kInputMeterLeft), kInputMeterLeft.top - 2, legend);
        label(c, fonts.bold, "IN", centre(kInputMeterRight), kInputMeterRight.top - 2, legend);
        label(c, fonts.bold, "OUT", centre(kOutputMeterLeft), kOutputMeterLeft.bottom + 8, legend);
        label(c, fonts.bold, "OUT", centre(kOutputMeterRight), kOutputMeterRight.bottom + 8,
              legend);
    }

    knobWell(c, kOutputKnob);
    knobWell(c, kReleaseKnob);

    TextStyle labels;
    labels.capHeight = 6.0f;
    labels.tracking = 0.6f;
    labels.color = kLabel;
    labels.align = Align::kCenter;
    const float outputCentre = float(kOutputKnob.left + kOutputKnob.right) * 0.5f;
    const float releaseCentre = float(kReleaseKnob.left + kReleaseKnob.right) * 0.5f;
    label(c, fonts.narrowBold, "OUTPUT", outputCentre, 138, labels);
    label(c, fonts.narrowBold, "RELEASE", releaseCentre, 138, labels);
    labels.tracking = 0.0f;  // keeps clear of the gain-reduction legends either side
    label(c, fonts.narrowBold, "THRESHOLD", float(kSlider.left + kSlider.right) * 0.5f, 29, labels);
    // This style is reused for every control label, so the tracking removed for THRESHOLD has to
    // be put back before ARC.
    labels.tracking = 0.6f;
    labels.align = Align::kLeft;
    label(c, fonts.narrowBold, "ARC", float(kArcSwitch.right + 4), 189, labels);

    // About strip: the vendor's name in the splash's hot area.
    {
        TextStyle vendor;
        vendor.capHeight = 6.0f;
        vendor.tracking = 0.7f;
        vendor.color = gray(158);
        vendor.align = Align::kCenter;
        const float mid = float(kAboutHotArea.left + kAboutHotArea.right) * 0.5f;
        const int32_t baseline = kAboutHotArea.top + 7;
        label(c, fonts.bold, "Tindervale", mid, baseline, vendor);
        // Measured with the same style, tracking included, so the engraved rules stop short of the
        // name. With mid 90 and half 30.5 the left rule ends at column 54 and the right one starts
        // at 125, both 4.5 pixels away. A name too wide for the area leaves the loops empty, and
        // no rule is drawn.
        const float half = fonts.bold.width("Tindervale", vendor) * 0.5f;
        for (int32_t x = kAboutHotArea.left + 4; x < int32_t(mid - half) - 4; ++x) {
            c.blend(x, baseline - 3, gray(8), 0.6f);
            c.blend(x, baseline - 2, gray(110), 0.3f);
        }
        for (int32_t x = int32_t(mid + half) + 5; x < kAboutHotArea.right - 4; ++x) {
            c.blend(x, baseline - 3, gray(8), 0.6f);
            c.blend(x, baseline - 2, gray(110), 0.3f);
        }
    }
    return c;
}

Canvas drawAbout(const Fonts& fonts) {
    const int32_t w = kAboutImage.width();
    const int32_t h = kAboutImage.height();
    Canvas c(w, h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const float t = float(y) / float(h);
            // The grain uses the plain column, without wrap: this image has no part that must
            // repeat.
            const float v = 30.0f - 10.0f * t + 0.8f * hashNoise(x, y, 21);
            c.at(x, y) = {v * 0.96f, v, v * 1.1f + 1.0f};
        }
    }
    // Border: a light outer line, a dark one, and a thin accent line inside.
    for (int32_t x = 0; x < w; ++x) {
        c.set(x, 0, gray(150));
        c.set(x, h - 1, gray(70));
        c.set(x, 1, gray(6));
        c.set(x, h - 2, gray(6));
    }
    for (int32_t y = 0; y < h; ++y) {
        c.set(0, y, gray(140));
        c.set(w - 1, y, gray(70));
        c.set(1, y, gray(6));
        c.set(w - 2, y, gray(6));
    }
    for (int32_t x = 5; x < w - 5; ++x) {
        c.blend(x, 5, kAmber, 0.55f);
        c.blend(x, h - 6, kAmber, 0.55f);
    }
    for (int32_t y = 5; y < h - 5; ++y) {
        c.blend(5, y, kAmber, 0.55f);
        c.blend(w - 6, y, kAmber, 0.55f);
    }

    // Emblem: a burst of waveform whose peaks are held under a ceiling.
    const float left = 19.0f, right = float(w) - 19.0f, mid = 34.0f, ceiling = 11.0f;
    // For every pixel, finds the nearest of 200 short segments approximating the curve and draws
    // once from that distance. Blending each segment separately would darken or thicken the joints
    // where they overlap.
    for (int32_t y = 14; y < 56; ++y) {
        for (int32_t x = int32_t(left) - 2; x < int32_t(right) + 2; ++x) {
            const float px = float(x) + 0.5f;
            const float py = float(y) + 0.5f;
            float best = 1e9f;
            for (int s = 0; s < 200; ++s) {
                const float u0 = float(s) / 200.0f, u1 = float(s + 1) / 200.0f;
                auto wave = [&](float u) {
                    // The envelope is 0 at both ends and 1 in the middle, over 6.5 cycles. At u =
                    // 0.5 raw is 19, the clamp cuts it to 11 and the result is row 23, which gives
                    // the flat tops. Subtracting from mid makes positive values go up.
                    const float env = std::sin(kPi * u);
                    const float raw = 19.0f * env * std::sin(2.0f * kPi * 6.5f * u);
                    return mid - std::clamp(raw, -ceiling, ceiling);
                };
                const float ax = left + (right - left) * u0, bx = left + (right - left) * u1;
                best = std::min(best, segmentDistance(px, py, ax, wave(u0), bx, wave(u1), 0.7f));
            }
            c.blend(x, y, Rgb{232, 236, 240}, coverageFromDistance(best));
        }
    }
    for (int32_t x = int32_t(left) - 4; x < int32_t(right) + 4; ++x) {
        // Rows 22 and 45 each lie 11 to 12 pixels from the middle at 34; the -1 is needed because
        // a row extends downwards from its number.
        c.blend(x, int32_t(mid - ceiling) - 1, kAmber, 0.9f);
        c.blend(x, int32_t(mid + ceiling), kAmber, 0.9f);
    }

    TextStyle name;
    name.capHeight = 13.0f;
    name.align = Align::kCenter;
    name.color = gray(238);
    const float centre = float(w) * 0.5f;
    // From here on the baselines are fixed rows chosen for an image 182 high, so a change of
    // kAboutHeight or of a text size means moving them by hand. The lowest, 171, stays above the
    // accent line at h - 6, row 176.
    label(c, fonts.bold, "Quarnel", centre, 80, name);
    name.color = kAmber;
    label(c, fonts.bold, "Maximizer", centre, 98, name);

    TextStyle line;
    line.capHeight = 6.0f;
    line.align = Align::kCenter;
    line.color = gray(185);
    line.gamma = 0.85f;
    label(c, fonts.regular, "stereo peak limiter", centre, 114, line);
    label(c, fonts.regular, "version 1.0", centre, 127, line);

    for (int32_t x = 34; x < w - 34; ++x) {
        c.blend(x, 138, gray(5), 0.7f);
        c.blend(x, 139, gray(110), 0.35f);
    }

    TextStyle vendor;
    vendor.capHeight = 8.0f;
    vendor.tracking = 1.5f;
    vendor.align = Align::kCenter;
    vendor.color = gray(230);
    label(c, fonts.bold, "Tindervale", centre, 156, vendor);

    TextStyle hint;
    hint.capHeight = 5.0f;
    hint.align = Align::kCenter;
    hint.color = gray(120);
    hint.gamma = 0.85f;
    label(c, fonts.regular, "click to close", centre, 171, hint);
    return c;
}

}  // namespace qm::draw
