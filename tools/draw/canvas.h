// Floating-point RGB canvas and the few anti-aliased shapes the artwork is drawn from. Used
// only by the bitmap-drawing program, at generation time, single-threaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qm::draw {

struct Rgb {
    float r = 0.0f;  // 0..255
    float g = 0.0f;
    float b = 0.0f;
};

Rgb mix(Rgb a, Rgb b, float t);
Rgb scale(Rgb c, float k);
Rgb add(Rgb c, float d);
Rgb gray(float v);
/// 0..255 luminance (Rec. 601 weights), for tests of contrast and for shading.
float luma(Rgb c);

class Canvas {
  public:
    Canvas(int32_t width, int32_t height, Rgb fill = {});

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    bool inside(int32_t x, int32_t y) const {
        return x >= 0 && y >= 0 && x < width_ && y < height_;
    }
    Rgb& at(int32_t x, int32_t y) { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }
    Rgb at(int32_t x, int32_t y) const { return pixels_[size_t(y) * size_t(width_) + size_t(x)]; }

    /// Blends `c` over the pixel with opacity `alpha` (0..1); outside pixels are ignored.
    void blend(int32_t x, int32_t y, Rgb c, float alpha);
    void set(int32_t x, int32_t y, Rgb c);
    void fillRect(int32_t left, int32_t top, int32_t right, int32_t bottom, Rgb c);
    /// Copies `source` into this canvas with its top-left at (x, y).
    void paste(const Canvas& source, int32_t x, int32_t y);
    Canvas crop(int32_t left, int32_t top, int32_t width, int32_t height) const;

  private:
    int32_t width_;
    int32_t height_;
    std::vector<Rgb> pixels_;
};

// Coverage of a pixel (its centre at x + 0.5, y + 0.5) by a shape, from a signed distance in
// pixels (negative inside): a one-pixel ramp gives crisp anti-aliased edges.
float coverageFromDistance(float signedDistance);
float circleDistance(float px, float py, float cx, float cy, float radius);
/// Distance to the segment (ax, ay)-(bx, by), minus half the stroke width.
float segmentDistance(float px, float py, float ax, float ay, float bx, float by, float halfWidth);
/// Rounded rectangle given by its edges in pixel coordinates and a corner radius.
float roundedRectDistance(float px, float py, float left, float top, float right, float bottom,
                          float radius);

/// Deterministic value in [-1, 1] for an integer lattice point and a seed.
float hashNoise(int32_t x, int32_t y, uint32_t seed);

}  // namespace qm::draw
