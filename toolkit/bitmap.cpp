// Bitmap: the 8-bit palettized BMP decoder (whole files and bare DIBs) and clipped copies.
//
// The input is untrusted (a resource, or any bytes a test hands in): every size, count and
// offset is checked in 64-bit arithmetic against the input before a byte is read, and any
// doubt gives a 0 x 0 bitmap.
#include "toolkit/bitmap.h"

#include "platform/bitmap_resource.h"
#include "toolkit/draw_context.h"

namespace qm {

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kInfoHeaderSize = 40;  // the smallest header with the fields we read
constexpr uint32_t kCompressionNone = 0;
constexpr int64_t kMaxSide = 16384;  // far beyond any editor image; bounds the allocation
constexpr uint32_t kOutsidePalette = 0xFF000000u;  // an index past the palette shows black

uint16_t read16(const uint8_t* p) {
    return uint16_t(p[0] | (p[1] << 8));
}

uint32_t read32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct Decoded {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
};

// `dib` .. `dib + dibSize` holds the info header; the pixel rows start `pixelOffset` bytes
// after `base` (the whole input) when given, else right after the palette.
bool decodeDib(const uint8_t* base, size_t size, size_t dibStart, bool hasPixelOffset,
               uint64_t pixelOffset, Decoded& out) {
    if (dibStart > size || size - dibStart < kInfoHeaderSize)
        return false;
    const uint8_t* h = base + dibStart;
    const uint64_t headerSize = read32(h);
    if (headerSize < kInfoHeaderSize || headerSize > size - dibStart)
        return false;
    const int64_t width = int32_t(read32(h + 4));
    const int64_t rawHeight = int32_t(read32(h + 8));
    const uint16_t planes = read16(h + 12);
    const uint16_t bitCount = read16(h + 14);
    const uint32_t compression = read32(h + 16);
    const uint32_t colorsUsed = read32(h + 32);
    if (planes != 1 || bitCount != 8 || compression != kCompressionNone)
        return false;
    const bool topDown = rawHeight < 0;
    const int64_t height = topDown ? -rawHeight : rawHeight;  // 64-bit: INT32_MIN is safe
    if (width <= 0 || height <= 0 || width > kMaxSide || height > kMaxSide)
        return false;
    if (colorsUsed > 256)
        return false;
    const uint64_t paletteCount = colorsUsed == 0 ? 256 : colorsUsed;

    const uint64_t paletteStart = dibStart + headerSize;
    const uint64_t paletteEnd = paletteStart + paletteCount * 4;
    if (paletteEnd > size)
        return false;
    const uint64_t pixelStart = hasPixelOffset ? pixelOffset : paletteEnd;
    if (pixelStart < paletteEnd)
        return false;  // rows may not overlap the headers or the palette
    const uint64_t stride = (uint64_t(width) + 3) & ~uint64_t(3);
    // The last row's padding may be missing; every pixel must be there.
    const uint64_t needed = stride * uint64_t(height - 1) + uint64_t(width);
    if (pixelStart > size || needed > size - pixelStart)
        return false;

    uint32_t palette[256];
    const uint8_t* pal = base + paletteStart;
    for (uint64_t i = 0; i < 256; ++i) {
        palette[i] = i < paletteCount ? 0xFF000000u | (uint32_t(pal[i * 4 + 2]) << 16) |
                                            (uint32_t(pal[i * 4 + 1]) << 8) | pal[i * 4]
                                      : kOutsidePalette;
    }

    out.width = int32_t(width);
    out.height = int32_t(height);
    out.pixels.resize(size_t(width) * size_t(height));
    for (int64_t y = 0; y < height; ++y) {
        const int64_t fileRow = topDown ? y : height - 1 - y;
        const uint8_t* row = base + pixelStart + uint64_t(fileRow) * stride;
        uint32_t* to = out.pixels.data() + size_t(y) * size_t(width);
        for (int64_t x = 0; x < width; ++x)
            to[x] = palette[row[x]];
    }
    return true;
}

}  // namespace

Bitmap* Bitmap::load(int32_t resourceId) {
    const resources::ResourceBytes bytes = resources::bitmapResource(resourceId);
    return decode(bytes.data, bytes.size);
}

Bitmap* Bitmap::decode(const uint8_t* data, size_t size) {
    Bitmap* bitmap = new Bitmap();
    if (!data || size == 0)
        return bitmap;
    Decoded d;
    bool ok = false;
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        if (size >= kFileHeaderSize)
            ok = decodeDib(data, size, kFileHeaderSize, true, read32(data + 10), d);
    } else {
        ok = decodeDib(data, size, 0, false, 0, d);
    }
    if (ok) {
        bitmap->width_ = d.width;
        bitmap->height_ = d.height;
        bitmap->pixels_ = std::move(d.pixels);
    }
    return bitmap;
}

Bitmap* Bitmap::fromPixels(int32_t width, int32_t height, std::vector<uint32_t> pixels) {
    Bitmap* bitmap = new Bitmap();
    if (width > 0 && height > 0 && pixels.size() == size_t(width) * size_t(height)) {
        bitmap->width_ = width;
        bitmap->height_ = height;
        bitmap->pixels_ = std::move(pixels);
    }
    return bitmap;
}

void Bitmap::draw(DrawContext& context, const Rect& dest, Point sourceOffset) const {
    if (!pixels_.empty())
        context.copyPixels(pixels_.data(), width_, height_, width_, dest, sourceOffset);
}

}  // namespace qm
