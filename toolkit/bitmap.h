// Reference-counted bitmap decoded from an 8-bit, uncompressed, palettized BMP resource into
// 32-bit pixels. A missing or malformed resource gives a 0 x 0 bitmap, never null, never a
// read outside the input. UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "toolkit/geometry.h"
#include "toolkit/ref_counted.h"

namespace qm {

class DrawContext;

class Bitmap : public RefCounted {
  public:
    /// The module's bitmap resource with this id (platform::bitmapResource). Count 1.
    static Bitmap* load(int32_t resourceId);
    /// Decodes a DIB (info header first) or a whole BMP file ("BM" first). Count 1.
    static Bitmap* decode(const uint8_t* data, size_t size);
    /// A bitmap of the given pixels (tests and generated images). Count 1.
    static Bitmap* fromPixels(int32_t width, int32_t height, std::vector<uint32_t> pixels);

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    uint32_t pixel(int32_t x, int32_t y) const { return pixels_[size_t(y) * width_ + x]; }

    /// Copies `dest` of the context from this bitmap, starting at `sourceOffset` in the bitmap;
    /// clipped to the bitmap and to the context's surface.
    void draw(DrawContext& context, const Rect& dest, Point sourceOffset = {}) const;

  private:
    Bitmap() = default;
    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint32_t> pixels_;  // rows top to bottom
};

}  // namespace qm
