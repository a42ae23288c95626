// Control images: the knob film strip (130), the slider handle (129), the switch frames (137)
// and the LED columns (131 to 135).
//
// LED columns: the meters quantise to one pixel row per LED, which is too fine to see, so the
// images group rows into visible segments of one dB each (4 rows on the 120-row input meters,
// 3 on the 90-row meters) with a dark gap row at the top of each segment. The meters light
// whole rows, so a level that falls on a segment boundary lights whole segments; lit and unlit
// images have their gaps on the same rows.
#include <algorithm>
#include <cmath>

#include "tools/draw/artwork.h"
#include "tools/draw/placement.h"

namespace qm::draw {

namespace {

constexpr float kPi = 3.14159265358979f;

// Light comes from the upper left.
constexpr float kLightX = -0.6f;
constexpr float kLightY = -0.8f;

float smoothstep(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// ---- knob -----------------------------------------------------------------------------------

constexpr float kKnobCentre = float(kKnobSize) * 0.5f;
constexpr float kSkirtRadius = 9.2f;
constexpr float kCapRadius = 5.9f;

// The knob body without its pointer; `px`, `py` relative to the centre.
void knobBody(Canvas& c, int32_t x, int32_t y, float px, float py) {
    const float d = std::hypot(px, py);
    const float nx = d > 0.0f ? px / d : 0.0f;
    const float ny = d > 0.0f ? py / d : 0.0f;
    const float facing = nx * kLightX + ny * kLightY;  // 1 where the edge faces the light

    // Soft shadow cast down and to the right.
    const float shadow =
        1.0f - smoothstep(-1.2f, 1.4f, std::hypot(px - 0.5f, py - 1.0f) - kSkirtRadius);
    c.blend(x, y, gray(0), 0.65f * shadow);

    const float skirt = coverageFromDistance(d - kSkirtRadius);
    if (skirt > 0.0f) {
        // Skirt: dark, with a rim catching the light near its outer edge.
        const float rim = smoothstep(kSkirtRadius - 2.6f, kSkirtRadius - 0.4f, d);
        float v = 42.0f + 8.0f * facing;
        v += rim * (facing > 0.0f ? 95.0f * facing : 22.0f * facing);
        c.blend(x, y, Rgb{v, v * 1.01f, v * 1.05f}, skirt);
    }
    // Bevel between skirt and cap: a dark step, lit on the far side.
    const float step = coverageFromDistance(d - (kCapRadius + 0.9f));
    if (step > 0.0f) {
        const float v = 14.0f - 8.0f * facing;
        c.blend(x, y, gray(std::max(v, 6.0f)), step);
    }
    const float cap = coverageFromDistance(d - kCapRadius);
    if (cap > 0.0f) {
        // Cap: spun dark metal, lighter toward the light, with the spinning's twin highlights.
        const float along = (px * kLightX + py * kLightY) / kCapRadius;
        const float angle = std::atan2(py, px) - std::atan2(kLightY, kLightX);
        const float spin = std::pow(std::fabs(std::cos(angle)), 6.0f) * smoothstep(0.5f, 4.0f, d);
        float v = 80.0f + 30.0f * along + 40.0f * spin;
        const float edge = smoothstep(kCapRadius - 1.3f, kCapRadius - 0.2f, d);
        v += edge * 38.0f * std::max(facing, 0.0f) - edge * 14.0f * std::max(-facing, 0.0f);
        c.blend(x, y, Rgb{v, v * 1.01f, v * 1.04f}, cap);
    }
}

void knobPointer(Canvas& c, int32_t x, int32_t y, float px, float py, float degrees) {
    const float a = degrees * kPi / 180.0f;
    const float sx = std::sin(a);
    const float sy = -std::cos(a);
    const float r0 = 2.5f;
    const float r1 = kSkirtRadius - 0.7f;
    const float dist = segmentDistance(px, py, sx * r0, sy * r0, sx * r1, sy * r1, 0.85f);
    // A faint dark halo keeps the pointer readable where it crosses the lit rim.
    c.blend(x, y, gray(0), 0.35f * coverageFromDistance(dist - 0.8f));
    c.blend(x, y, Rgb{248, 246, 238}, coverageFromDistance(dist));
}

// ---- LEDs -----------------------------------------------------------------------------------

Rgb levelColor(float db) {
    // Piecewise from the bottom of the scale (-30 dB) to full scale.
    struct Stop {
        float db;
        Rgb color;
    };
    static const Stop kStops[] = {
        {-30.0f, {34, 196, 72}}, {-12.0f, {96, 226, 56}}, {-6.0f, {255, 206, 40}},
        {-3.0f, {255, 128, 24}}, {-1.5f, {255, 52, 36}},  {0.0f, {255, 40, 40}},
    };
    if (db <= kStops[0].db) {
        return kStops[0].color;
    }
    for (size_t i = 1; i < std::size(kStops); ++i) {
        if (db <= kStops[i].db) {
            const float t = (db - kStops[i - 1].db) / (kStops[i].db - kStops[i - 1].db);
            return mix(kStops[i - 1].color, kStops[i].color, t);
        }
    }
    return kStops[std::size(kStops) - 1].color;
}

Rgb gainColor(float reductionDb) {
    // Bright amber where reduction starts (the top), deepening toward heavy reduction.
    return mix(Rgb{255, 204, 70}, Rgb{255, 122, 18}, std::clamp(reductionDb / 30.0f, 0.0f, 1.0f));
}

// `colorOf(segment)` gives segment `segment`'s colour, counted from the top.
template <typename ColorOf>
Canvas ledColumn(int32_t width, int32_t height, int32_t rowsPerSegment, bool lit, ColorOf colorOf) {
    Canvas c(width, height, Rgb{8, 8, 10});
    for (int32_t y = 0; y < height; ++y) {
        const int32_t segment = y / rowsPerSegment;
        const int32_t row = y % rowsPerSegment;  // 0 is the gap
        if (row == 0) {
            continue;
        }
        const Rgb base = colorOf(segment);
        const float vertical = rowsPerSegment == 4 ? (row == 1   ? 1.12f
                                                      : row == 2 ? 1.0f
                                                                 : 0.86f)
                                                   : (row == 1 ? 1.08f : 0.88f);
        for (int32_t x = 1; x < width - 1; ++x) {
            // Rounder towards the middle of the LED.
            const float u = (float(x) + 0.5f - float(width) * 0.5f) / (float(width) * 0.5f - 1.0f);
            const float across = 1.0f - 0.28f * u * u;
            Rgb led;
            if (lit) {
                led = scale(base, vertical * across);
                // A little white in the hot centre, as a real LED blooms.
                led = mix(led, gray(255), 0.18f * (1.0f - u * u) * (row == 1 ? 1.0f : 0.5f));
            } else {
                // Unlit LEDs are neutral: one unlit image serves both level and
                // gain-reduction columns.
                led = scale(Rgb{27, 28, 31}, vertical * across);
            }
            c.at(x, y) = {std::min(led.r, 255.0f), std::min(led.g, 255.0f),
                          std::min(led.b, 255.0f)};
        }
    }
    return c;
}

}  // namespace

float knobAngleDegrees(int frame) {
    return -135.0f + 270.0f * float(frame) / float(kKnobFrames - 1);
}

Canvas drawKnobStrip(const Canvas& backdrop) {
    Canvas body = backdrop;
    for (int32_t y = 0; y < kKnobSize; ++y) {
        for (int32_t x = 0; x < kKnobSize; ++x) {
            knobBody(body, x, y, float(x) + 0.5f - kKnobCentre, float(y) + 0.5f - kKnobCentre);
        }
    }
    Canvas strip(kKnobSize, kKnobStripHeight);
    const int32_t frames = kKnobStripHeight / kKnobSize;  // 55: the last one is never shown
    for (int32_t f = 0; f < frames; ++f) {
        Canvas frame = body;
        const float degrees = knobAngleDegrees(std::min(f, kKnobFrames - 1));
        for (int32_t y = 0; y < kKnobSize; ++y) {
            for (int32_t x = 0; x < kKnobSize; ++x) {
                knobPointer(frame, x, y, float(x) + 0.5f - kKnobCentre,
                            float(y) + 0.5f - kKnobCentre, degrees);
            }
        }
        strip.paste(frame, 0, f * kKnobSize);
    }
    return strip;
}

Canvas drawSliderHandle() {
    Canvas c(kHandleWidth, kHandleHeight);
    const int32_t mid = kHandleHeight / 2;  // the centre line's row
    for (int32_t y = 0; y < kHandleHeight; ++y) {
        // Metal cap, lit from above, with a grip ridge in each half.
        const float t = float(y) / float(kHandleHeight - 1);
        float v = 150.0f - 78.0f * t;
        if (y == 2 || y == 9) {
            v += 22.0f;
        } else if (y == 3 || y == 10) {
            v -= 30.0f;
        }
        for (int32_t x = 0; x < kHandleWidth; ++x) {
            const float u = (float(x) + 0.5f) / float(kHandleWidth) - 0.5f;
            const float w = v * (1.0f - 0.45f * u * u);
            c.at(x, y) = Rgb{w, w * 1.01f, w * 1.05f};
        }
    }
    // The centre line, set off by dark rows on both sides.
    for (int32_t x = 1; x < kHandleWidth - 1; ++x) {
        c.at(x, mid - 1) = scale(c.at(x, mid - 1), 0.35f);
        c.at(x, mid) = Rgb{252, 252, 248};
        c.at(x, mid + 1) = scale(c.at(x, mid + 1), 0.35f);
        c.at(x, 1) = mix(c.at(x, 1), gray(225), 0.7f);
    }
    // Outline: lit top edge, dark sides and bottom, softened corners.
    for (int32_t x = 0; x < kHandleWidth; ++x) {
        c.at(x, 0) = gray(120);
        c.at(x, kHandleHeight - 1) = gray(10);
    }
    for (int32_t y = 0; y < kHandleHeight; ++y) {
        c.at(0, y) = mix(c.at(0, y), gray(10), 0.7f);
        c.at(kHandleWidth - 1, y) = mix(c.at(kHandleWidth - 1, y), gray(4), 0.85f);
    }
    c.at(0, 0) = gray(30);
    c.at(kHandleWidth - 1, 0) = gray(30);
    c.at(0, kHandleHeight - 1) = gray(14);
    c.at(kHandleWidth - 1, kHandleHeight - 1) = gray(14);
    return c;
}

Canvas drawSwitchStrip(const Canvas& backdrop) {
    Canvas strip(kSwitchSize, kSwitchSize * kSwitchFrames);
    enum { kOn, kPressed, kOff };
    for (int frameKind = kOn; frameKind <= kOff; ++frameKind) {
        Canvas c = backdrop;
        const bool pressed = frameKind == kPressed;
        const float shift = pressed ? 1.0f : 0.0f;
        // Raised, the button and its shadow stay off the frame's outer ring, which shows the
        // background unchanged.
        const float l = 2.0f + shift, t = 1.5f + shift, r = 14.0f + shift, b = 13.5f + shift;
        const float ledX = (l + r) * 0.5f, ledY = (t + b) * 0.5f;
        for (int32_t y = 0; y < kSwitchSize; ++y) {
            for (int32_t x = 0; x < kSwitchSize; ++x) {
                const float px = float(x) + 0.5f;
                const float py = float(y) + 0.5f;
                // Shadow: long when raised, almost gone when pressed in.
                const float so = pressed ? 0.3f : 1.0f;
                const float shadow = 1.0f - smoothstep(-1.0f, 1.0f,
                                                       roundedRectDistance(px - so * 0.6f, py - so,
                                                                           l, t, r, b, 2.6f));
                c.blend(x, y, gray(0), (pressed ? 0.4f : 0.65f) * shadow);
                const float d = roundedRectDistance(px, py, l, t, r, b, 2.6f);
                const float face = coverageFromDistance(d);
                if (face <= 0.0f) {
                    continue;
                }
                const float down = (py - t) / (b - t);
                float v = (pressed ? 62.0f : 92.0f) - (pressed ? 26.0f : 40.0f) * down;
                // Bevel: light upper-left edge, dark lower-right edge.
                const float edge = smoothstep(-1.6f, -0.2f, d);
                const float side = ((px - ledX) * kLightX + (py - ledY) * kLightY) / 6.0f;
                v += edge * (side > 0.0f ? 60.0f * side : 40.0f * side) * (pressed ? 0.5f : 1.0f);
                Rgb col{v, v * 1.01f, v * 1.05f};
                // LED in the middle of the button, glowing onto the face when on.
                const float ledD = circleDistance(px, py, ledX, ledY, 2.4f);
                if (frameKind == kOn) {
                    const float glow = std::exp(-std::max(ledD, 0.0f) * 0.9f);
                    col = mix(col, Rgb{255, 170, 50}, 0.45f * glow);
                    const float core = coverageFromDistance(ledD);
                    const float hot =
                        1.0f -
                        smoothstep(0.0f, 2.4f, std::hypot(px - ledX + 0.5f, py - ledY + 0.5f));
                    col = mix(col, mix(Rgb{255, 168, 40}, Rgb{255, 246, 210}, hot), core);
                } else {
                    const float ring = coverageFromDistance(ledD - 0.6f);
                    col = mix(col, gray(14), ring);
                    const float core = coverageFromDistance(ledD);
                    col = mix(col, pressed ? Rgb{70, 44, 16} : Rgb{84, 52, 18}, core);
                }
                c.blend(x, y, col, face);
            }
        }
        strip.paste(c, 0, frameKind * kSwitchSize);
    }
    return strip;
}

Canvas drawInputMeter(bool lit) {
    // 120 rows over 30 dB: 4 rows and one segment per dB.
    return ledColumn(kInputMeterLeft.width(), kInputMeterLeft.height(), 4, lit,
                     [](int32_t segment) { return levelColor(-float(segment) - 0.5f); });
}

Canvas drawOutputMeter(bool lit) {
    return ledColumn(kOutputMeterLeft.width(), kOutputMeterLeft.height(), 3, lit,
                     [](int32_t segment) { return levelColor(-float(segment) - 0.5f); });
}

Canvas drawGainMeter() {
    return ledColumn(kGainMeterLeft.width(), kGainMeterLeft.height(), 3, true,
                     [](int32_t segment) { return gainColor(float(segment) + 0.5f); });
}

}  // namespace qm::draw
