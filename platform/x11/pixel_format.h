// How an 8-bit colour channel maps to and from a TrueColor visual's pixel value, given the
// visual's channel mask. Header only and free of Xlib types, for the X11 platform, quarnel-host's
// screenshots and the X11 tests alike. Thread: any.
#pragma once

#include <cstdint>

namespace qm::x11 {

/// One channel of a visual: its mask, the mask's lowest bit and the channel's largest value.
struct PixelChannel {
    unsigned long mask = 0;
    int shift = 0;          // of the lowest bit of mask
    unsigned long max = 0;  // mask >> shift; 0 for an empty mask
};

inline PixelChannel pixelChannel(unsigned long mask) {
    PixelChannel c;
    c.mask = mask;
    if (mask == 0)
        return c;
    while (((mask >> c.shift) & 1ul) == 0)
        ++c.shift;
    c.max = mask >> c.shift;
    return c;
}

/// Bits in the channel's mask.
inline int channelWidth(const PixelChannel& c) {
    int bits = 0;
    for (unsigned long m = c.max; m != 0; m >>= 1)
        bits += int(m & 1ul);
    return bits;
}

/// An 8-bit value placed in the channel, rounded to its width; exact for 8-bit channels.
inline unsigned long toChannel(uint32_t byte, const PixelChannel& c) {
    return ((byte * c.max + 127u) / 255u) << c.shift;
}

/// The channel of a pixel value as an 8-bit value, rounded; 0 for an empty mask.
inline uint32_t fromChannel(unsigned long pixel, const PixelChannel& c) {
    if (c.max == 0)
        return 0;
    return uint32_t((((pixel & c.mask) >> c.shift) * 255ul + c.max / 2) / c.max);
}

}  // namespace qm::x11
