// Parameter units: the normalized value's mapping to what the plug-in shows, and back.
#include "tools/host/parameter_units.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "core/parameters.h"
#include "tools/host/lower_case.h"
#include "tools/host/options.h"
#include "tools/host/our_plugin.h"

namespace qm::cli {

namespace {

// %g keeps six significant digits and drops trailing zeros, so -30.0 gives "-30". Negative zero
// compares equal to 0.0 and is replaced, so a range never reads "-0".
std::string numberText(double value) {
    char text[32];
    std::snprintf(text, sizeof(text), "%g", value == 0.0 ? 0.0 : value);
    return text;
}

}  // namespace

bool isQuarnelMaximizer(int32_t uniqueID, const std::string& effectName) {
    return uniqueID == kOurUniqueId && effectName == kOurEffectName;
}

std::vector<ParameterUnit> parameterUnits(int32_t uniqueID, const std::string& effectName,
                                          int32_t numParams) {
    std::vector<ParameterUnit> units(static_cast<size_t>(std::max(numParams, 0)));
    if (!isQuarnelMaximizer(uniqueID, effectName) || numParams < param::kNumPublic) {
        return units;
    }
    // The effect's own table: dB = value * -30, ms = value * 990 + 10, the switch Off/On.
    for (int32_t i = 0; i < param::kNumPublic; ++i) {
        const param::Facts& f = param::facts(i);
        // + 0.0: the host's texts show no negative zero.
        units[size_t(i)] = {f.unit, f.scale, f.offset + 0.0, f.curve == param::Curve::kSwitch,
                            true};
    }
    return units;
}

double shownValue(const ParameterUnit& unit, double normalized) {
    return normalized * unit.scale + unit.offset;
}

std::string describeRange(const ParameterUnit& unit) {
    if (!unit.known) {
        return {};
    }
    if (unit.isSwitch) {
        return "off or on";
    }
    // A negative scale reverses the ends: Threshold shows 0 at normalized 0 and -30 at 1. Sorting
    // them gives "-30 to 0 dB".
    const double a = shownValue(unit, 0.0);
    const double b = shownValue(unit, 1.0);
    return numberText(std::min(a, b)) + " to " + numberText(std::max(a, b)) + " " + unit.unit;
}

bool parseUnitValue(const std::string& text, const ParameterUnit& unit, const std::string& name,
                    float& normalized, std::string& error) {
    const std::string prefix = "--param " + name + ": '" + text + "' ";
    if (!unit.known) {
        error = prefix + "is not a normalized value from 0 to 1 (the host knows no units for " +
                "this plug-in's parameters)";
        return false;
    }
    const std::string range = describeRange(unit);
    if (unit.isSwitch) {
        const std::string word = lowerCase(text);
        if (word == "on" || word == "off") {
            normalized = word == "on" ? 1.0f : 0.0f;
            return true;
        }
        error = prefix + "is neither on nor off (nor a normalized value from 0 to 1)";
        return false;
    }
    // A number, optional blanks, the unit.
    size_t end = text.size();
    while (end > 0 && std::isalpha(static_cast<unsigned char>(text[end - 1]))) {
        --end;
    }
    const std::string suffix = text.substr(end);
    std::string number = text.substr(0, end);
    while (!number.empty() && number.back() == ' ') {
        number.pop_back();
    }
    double shown = 0.0;
    if (suffix.empty() || lowerCase(suffix) != lowerCase(unit.unit) ||
        !parseNumber(number, -1e300, 1e300, shown)) {
        error = prefix + "is not a value in " + unit.unit + " (" + range +
                ") nor a normalized value from 0 to 1";
        return false;
    }
    const double value = (shown - unit.offset) / unit.scale;
    if (!(value >= 0.0 && value <= 1.0)) {
        error =
            "--param " + name + "=" + text + " is out of range: " + name + " runs from " + range;
        return false;
    }
    // The setting as a port would carry it, mapped as the plug-in's table maps a port: the
    // same value through either format, and for up to six significant digits the text's own.
    normalized =
        param::normalizedFromLinearUnits(unit.scale, unit.offset, static_cast<float>(shown));
    return true;
}

}  // namespace qm::cli
