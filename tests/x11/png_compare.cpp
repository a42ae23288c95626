// qm_png_compare: compares two PNG pictures pixel by pixel in their colour (a window has no
// alpha), over the whole picture or one rectangle, for scripts/test-x11.sh.
//   qm_png_compare A.png B.png [LEFT TOP RIGHT BOTTOM]
// Prints "identical" or "N pixels differ, first at (x, y): 0xRRGGBB vs 0xRRGGBB"; exits 0 when
// identical, 1 when they differ (or differ in size), 2 on a bad command line or unreadable file.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "toolkit/png_writer.h"

namespace {

bool parseSide(const char* text, int32_t& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < 0 || v > 1000000)
        return false;
    value = int32_t(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && argc != 7) {
        std::fprintf(stderr, "usage: qm_png_compare A.png B.png [LEFT TOP RIGHT BOTTOM]\n");
        return 2;
    }
    std::vector<uint32_t> a, b;
    int32_t aw = 0, ah = 0, bw = 0, bh = 0;
    if (!qm::readPng(argv[1], a, aw, ah) || !qm::readPng(argv[2], b, bw, bh)) {
        std::fprintf(stderr, "qm_png_compare: cannot read %s or %s\n", argv[1], argv[2]);
        return 2;
    }
    if (aw != bw || ah != bh) {
        std::printf("sizes differ: %d x %d vs %d x %d\n", aw, ah, bw, bh);
        return 1;
    }
    int32_t left = 0, top = 0, right = aw, bottom = ah;
    if (argc == 7 && (!parseSide(argv[3], left) || !parseSide(argv[4], top) ||
                      !parseSide(argv[5], right) || !parseSide(argv[6], bottom) || left >= right ||
                      top >= bottom || right > aw || bottom > ah)) {
        std::fprintf(stderr, "qm_png_compare: the rectangle must lie inside %d x %d\n", aw, ah);
        return 2;
    }
    int64_t count = 0;
    int32_t fx = 0, fy = 0;
    uint32_t fa = 0, fb = 0;
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x) {
            const size_t i = size_t(y) * size_t(aw) + size_t(x);
            const uint32_t pa = a[i] & 0xFFFFFFu, pb = b[i] & 0xFFFFFFu;
            if (pa != pb && count++ == 0) {
                fx = x;
                fy = y;
                fa = pa;
                fb = pb;
            }
        }
    if (count == 0) {
        std::printf("identical\n");
        return 0;
    }
    std::printf("%lld pixels differ, first at (%d, %d): 0x%06X vs 0x%06X\n",
                static_cast<long long>(count), fx, fy, fa, fb);
    return 1;
}
