// Converters of the editor's value displays.
#include "editor/display_converters.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace qm {

void formatDecibels(float value, char* text) {
    std::snprintf(text, kDisplayTextSize, "%.1fdB", double(value) * -30.0);
}

void formatMilliseconds(float value, char* text) {
    const double t = double(value) * 990.0 + 10.0;
    if (t >= 1.0) {
        // Converting a double beyond int32 to int is undefined; a host may send any float.
        // Past the int range the truncated value is printed as an integral double instead,
        // which reads the same as %d would.
        if (t < 2147483648.0)
            std::snprintf(text, kDisplayTextSize, "%dms", int32_t(t));
        else
            std::snprintf(text, kDisplayTextSize, "%.0fms", std::trunc(t));
    } else {
        std::snprintf(text, kDisplayTextSize, "%.1fms", t);  // also NaN
    }
}

void formatArcLabel(float /*value*/, char* text) {
    std::snprintf(text, kDisplayTextSize, "ARC");
}

}  // namespace qm
