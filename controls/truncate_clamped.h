// Float-to-int truncation that stays defined for every float: the controls' one conversion rule.
#pragma once

#include <cstdint>

namespace qm::detail {

/// Truncates `x` toward zero after clamping it into [lo, hi]; a NaN gives `lo`. Converting a
/// float outside the int range is undefined behaviour, and meter levels, knob values and
/// slider values reach us from the host unchecked.
inline int32_t truncateClamped(float x, int32_t lo, int32_t hi) {
    if (!(x > float(lo)))
        return lo;  // also NaN
    if (x >= float(hi))
        return hi;
    return int32_t(x);
}

}  // namespace qm::detail
