// Floating-point RGB canvas and anti-aliased shape distances for the bitmap-drawing program.
#include "tools/draw/canvas.h"

#include <algorithm>
#include <cmath>

namespace qm::draw {

Rgb mix(Rgb a, Rgb b, float t) {
    // t = 0 gives a and t = 1 gives b; t is not clamped here, so callers keep it in range. From 0
    // to 200 with t = 0.25 the result is 50.
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb scale(Rgb c, float k) {
    return {c.r * k, c.g * k, c.b * k};
}

Rgb add(Rgb c, float d) {
    return {c.r + d, c.g + d, c.b + d};
}

Rgb gray(float v) {
    return {v, v, v};
}

float luma(Rgb c) {
    // The weights add up to 1, so a gray keeps its own value.
    return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b;
}

Canvas::Canvas(int32_t width, int32_t height, Rgb fill)
    : width_(width), height_(height), pixels_(size_t(width) * size_t(height), fill) {}

void Canvas::blend(int32_t x, int32_t y, Rgb c, float alpha) {
    // Shape code can pass every pixel it visits: positions off the canvas and zero coverage end
    // here, before at(), which does no bounds check of its own.
    if (!inside(x, y) || alpha <= 0.0f) {
        return;
    }
    alpha = std::min(alpha, 1.0f);
    Rgb& p = at(x, y);
    p = mix(p, c, alpha);
}

void Canvas::set(int32_t x, int32_t y, Rgb c) {
    if (inside(x, y)) {
        at(x, y) = c;
    }
}

void Canvas::fillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, Rgb c) {
    // right and bottom are exclusive, so equal edges fill nothing. set() clips whatever lies
    // outside the canvas.
    for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = left; x < right; ++x) {
            set(x, y, c);
        }
    }
}

void Canvas::paste(const Canvas& source, int32_t x, int32_t y) {
    for (int32_t sy = 0; sy < source.height(); ++sy) {
        for (int32_t sx = 0; sx < source.width(); ++sx) {
            set(x + sx, y + sy, source.at(sx, sy));
        }
    }
}

Canvas Canvas::crop(int32_t left, int32_t top, int32_t width, int32_t height) const {
    // Starts out black, and pixels whose source lies outside this canvas stay that way; the result
    // has the requested size in either case.
    Canvas out(width, height);
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (inside(left + x, top + y)) {
                out.at(x, y) = at(left + x, top + y);
            }
        }
    }
    return out;
}

float coverageFromDistance(float signedDistance) {
    // The ramp is centred on the edge: a distance of -0.5 or less gives 1, 0 gives 0.5, and 0.5 or
    // more gives 0.
    return std::clamp(0.5f - signedDistance, 0.0f, 1.0f);
}

float circleDistance(float px, float py, float cx, float cy, float radius) {
    return std::hypot(px - cx, py - cy) - radius;
}

float segmentDistance(float px, float py, float ax, float ay, float bx, float by, float halfWidth) {
    const float vx = bx - ax;
    const float vy = by - ay;
    const float lengthSq = vx * vx + vy * vy;
    // t is the position along the segment of the point nearest to p, 0 at a and 1 at b. A segment
    // of zero length uses a, which avoids dividing by zero. Clamping t afterwards makes the
    // stroke's ends round.
    float t = lengthSq > 0.0f ? ((px - ax) * vx + (py - ay) * vy) / lengthSq : 0.0f;
    t = std::clamp(t, 0.0f, 1.0f);
    return std::hypot(px - (ax + t * vx), py - (ay + t * vy)) - halfWidth;
}

float roundedRectDistance(float px, float py, float left, float top, float right, float bottom,
                          float radius) {
    const float cx = (left + right) * 0.5f;
    const float cy = (top + bottom) * 0.5f;
    // hx and hy are the half extents of the rectangle shrunk by the radius; subtracting the radius
    // at the end grows it back with round corners. For a 0..10 square with radius 2 both are 3, so
    // at the centre qx = qy = -3 and the result is 0 - 3 - 2 = -5, the distance to the nearest
    // edge.
    const float hx = (right - left) * 0.5f - radius;
    const float hy = (bottom - top) * 0.5f - radius;
    const float qx = std::fabs(px - cx) - hx;
    const float qy = std::fabs(py - cy) - hy;
    const float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
    return outside + std::min(std::max(qx, qy), 0.0f) - radius;
}

float hashNoise(int32_t x, int32_t y, uint32_t seed) {
    // A 32-bit integer hash: the same numbers on every machine, unlike library distributions.
    uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    h *= 0x846ca68bu;
    h ^= h >> 16;
    // Only the low 24 bits are used because a float holds each such integer exactly. 0 maps to -1
    // and 0xFFFFFF to 1.
    return float(h & 0xFFFFFFu) / float(0xFFFFFF) * 2.0f - 1.0f;
}

}  // namespace qm::draw
