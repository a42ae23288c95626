// Fuzzes the editor's bitmap decoder on arbitrary bytes: a whole BMP file or a bare DIB. The
// decoder must either refuse (a 0 x 0 bitmap) or give exactly width x height pixels, and read
// nothing outside the input, which AddressSanitizer checks.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "toolkit/bitmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // An exact copy, so that a read past the end is a read outside an allocation.
    std::vector<uint8_t> bytes(data, data + size);
    qm::Bitmap* bitmap = qm::Bitmap::decode(bytes.data(), bytes.size());
    if (bitmap == nullptr) {
        std::fprintf(stderr, "bitmap fuzzer: decode answered null\n");
        std::abort();
    }
    const int32_t width = bitmap->width();
    const int32_t height = bitmap->height();
    if (width < 0 || height < 0 || (width == 0) != (height == 0)) {
        std::fprintf(stderr, "bitmap fuzzer: a %d x %d bitmap\n", width, height);
        std::abort();
    }
    // Every pixel is read, so a pixel store smaller than width x height is caught.
    uint32_t sum = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            sum += bitmap->pixel(x, y);
        }
    }
    volatile uint32_t keep = sum;
    (void)keep;
    bitmap->forget();
    return 0;
}
