// The pixel surface the toolkit draws into and the platform presents: the bottom of the
// editor's stack, so that the platform seam can take it without reaching into the toolkit.
// A plain view; whoever makes one owns the pixels. Any thread.
#pragma once

#include <cstdint>

namespace qm {

/// 32-bit pixels 0xAARRGGBB, rows top to bottom, stride in pixels. The caller owns them.
struct PixelBuffer {
    uint32_t* pixels = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    int32_t stride = 0;
};

}  // namespace qm
