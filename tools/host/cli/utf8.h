// UTF-8 for quarnel-host's texts: how long a well-formed sequence is. Header-only, plain
// functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::cli {

/// The bytes of the well-formed UTF-8 sequence at p (at most left bytes there); 0 when the
/// byte at p starts none (a stray continuation byte, an overlong form, a surrogate, past
/// U+10FFFF, or cut short).
inline size_t utf8SequenceLength(const unsigned char* p, size_t left) {
    if (left == 0) {
        return 0;
    }
    const unsigned char c = p[0];
    if (c < 0x80) {
        return 1;
    }
    size_t length = 0;
    unsigned char low = 0x80;  // the second byte's range, narrower after some leads
    unsigned char high = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;   // no overlong forms
        high = c == 0xED ? 0x9F : 0xBF;  // no surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (left < length || p[1] < low || p[1] > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) {
            return 0;
        }
    }
    return length;
}

}  // namespace qm::cli
