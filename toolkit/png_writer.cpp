// PNG pictures of pixel surfaces through stb_image_write and stb_image.
#include "toolkit/png_writer.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>

namespace qm {

// Converts pixel surfaces to and from PNG and compares two surfaces pixel by pixel. Surfaces hold
// one 0xAARRGGBB integer per pixel, with a stride counted in pixels, while the stb libraries take
// and return bytes in R, G, B, A order, so both directions repack by shifts. writePng gets its
// data from encodePng, and describe turns the result of firstDifference into text. The functions
// share no state and report failure through their return values.
bool encodePng(const PixelBuffer& image, std::vector<uint8_t>& bytes) {
    if (!image.pixels || image.width <= 0 || image.height <= 0 || image.stride < image.width)
        return false;
    std::vector<uint8_t> rgba(size_t(image.width) * size_t(image.height) * 4);
    for (int32_t y = 0; y < image.height; ++y) {
        const uint32_t* row = image.pixels + size_t(y) * size_t(image.stride);
        uint8_t* out = rgba.data() + size_t(y) * size_t(image.width) * 4;
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t p = row[x];
            // Shifts make the byte order independent of the machine's: 0x80102030 is stored as 10,
            // 20, 30, 80 (hex).
            out[x * 4 + 0] = uint8_t(p >> 16);
            out[x * 4 + 1] = uint8_t(p >> 8);
            out[x * 4 + 2] = uint8_t(p);
            out[x * 4 + 3] = uint8_t(p >> 24);
        }
    }
    // Cleared only after the checks above, because the callback appends and the encoder may call
    // it more than once.
    bytes.clear();
    const auto append = [](void* context, void* data, int size) {
        auto& out = *static_cast<std::vector<uint8_t>*>(context);
        out.insert(out.end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    return stbi_write_png_to_func(append, &bytes, image.width, image.height, 4, rgba.data(),
                                  image.width * 4) != 0;
}

bool writePng(const std::string& path, const PixelBuffer& image) {
    std::vector<uint8_t> bytes;
    // Encoding comes before fopen, so an image that cannot be encoded leaves an existing file at
    // path untouched.
    if (!encodePng(image, bytes))
        return false;
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty()) {
        // A failure here is not reported by itself: if the directory is still missing, fopen below
        // fails.
        std::error_code ignored;
        std::filesystem::create_directories(parent, ignored);
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose stands first so that the file is closed even after a short write; it also flushes
    // buffered data, so its result counts as well.
    return std::fclose(file) == 0 && written;
}

bool readPng(const std::string& path, std::vector<uint32_t>& pixels, int32_t& width,
             int32_t& height) {
    int w = 0, h = 0, channels = 0;
    // The last argument makes stb return four bytes per pixel whatever the file holds; channels
    // receives the file's own count and is not used.
    stbi_uc* data = stbi_load(path.c_str(), &w, &h, &channels, 4);
    if (!data)
        return false;
    pixels.resize(size_t(w) * size_t(h));
    for (size_t i = 0; i < pixels.size(); ++i) {
        const stbi_uc* p = data + i * 4;
        pixels[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    stbi_image_free(data);
    width = w;
    height = h;
    return true;
}

PixelDifference firstDifference(const PixelBuffer& expected, const PixelBuffer& actual) {
    PixelDifference d;
    if (expected.width != actual.width || expected.height != actual.height) {
        d.differs = true;
        d.sizeDiffers = true;
        return d;
    }
    if (!expected.pixels || !actual.pixels)
        return d;  // two empty surfaces of one size
    for (int32_t y = 0; y < expected.height; ++y) {
        const uint32_t* e = expected.pixels + size_t(y) * size_t(expected.stride);
        const uint32_t* a = actual.pixels + size_t(y) * size_t(actual.stride);
        for (int32_t x = 0; x < expected.width; ++x) {
            if (e[x] == a[x])
                continue;
            // Only the first mismatch is recorded, but the scan goes on so that count covers the
            // whole surface.
            if (!d.differs) {
                d.differs = true;
                d.x = x;
                d.y = y;
                d.expected = e[x];
                d.actual = a[x];
            }
            ++d.count;
        }
    }
    return d;
}

std::string describe(const PixelDifference& d) {
    char text[160];
    if (!d.differs)
        return "identical";
    if (d.sizeDiffers)
        return "sizes differ";
    std::snprintf(text, sizeof text,
                  "%lld pixels differ, first at (%d, %d): expected 0x%08X, got 0x%08X",
                  static_cast<long long>(d.count), int(d.x), int(d.y), unsigned(d.expected),
                  unsigned(d.actual));
    return text;
}

}  // namespace qm
