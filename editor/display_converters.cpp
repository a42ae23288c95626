// Converters of the editor's value displays, from the parameter table's curves and units.
#include "editor/display_converters.h"

#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/parameters.h"

namespace qm {

namespace {

// One converter serves both decibel displays.
constexpr const param::Facts& kDecibels = param::facts(param::kThreshold);
constexpr const param::Facts& kMilliseconds = param::facts(param::kReleaseTime);
static_assert(kDecibels.scale == param::facts(param::kMaxOutput).scale &&
              kDecibels.offset == param::facts(param::kMaxOutput).offset &&
              kDecibels.editorText == param::facts(param::kMaxOutput).editorText);
static_assert(kDecibels.editorText == param::EditorText::kTenths);
static_assert(kMilliseconds.editorText == param::EditorText::kWhole);

}  // namespace

void formatDecibels(float value, char* text) {
    std::snprintf(text, kDisplayTextSize, "%.1f%s", param::shownValue(kDecibels, double(value)),
                  kDecibels.unit);
}

void formatMilliseconds(float value, char* text) {
    const double t = param::shownValue(kMilliseconds, double(value));
    if (t >= 1.0) {
        // Converting a double beyond int32 to int is undefined; a host may send any float.
        // Past the int range the truncated value is printed as an integral double instead,
        // which reads the same as %d would.
        if (t < 2147483648.0)
            std::snprintf(text, kDisplayTextSize, "%d%s", int32_t(t), kMilliseconds.unit);
        else
            std::snprintf(text, kDisplayTextSize, "%.0f%s", std::trunc(t), kMilliseconds.unit);
    } else {
        std::snprintf(text, kDisplayTextSize, "%.1f%s", t, kMilliseconds.unit);  // also NaN
    }
}

void formatArcLabel(float /*value*/, char* text) {
    std::snprintf(text, kDisplayTextSize, "ARC");
}

}  // namespace qm
