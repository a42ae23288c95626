// Parameter units: the normalized value's mapping to what the plug-in shows, and back.
#include "tools/host/vst/parameter_units.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "core/parameters.h"
#include "tools/host/cli/lower_case.h"
#include "tools/host/cli/options.h"
#include "tools/host/vst/our_plugin.h"

namespace qm::cli {

namespace {

// Translates between the normalized 0 to 1 value of a parameter and the units a user reads, and
// words ranges, errors and notes in those units. Everything rests on one linear rule, shown =
// normalized * scale + offset, with the factors taken from param::facts by parameterUnits. Those
// factors are filled in for Quarnel Maximizer alone; for other plug-ins the entries stay at their
// defaults, and describeRange and parseUnitValue turn away a unit that is not known.
std::string numberText(double value) {
    char text[32];
    // Negative zero compares equal to 0.0, so it prints as "0" and not "-0". %g keeps six
    // significant digits and drops trailing zeros.
    std::snprintf(text, sizeof(text), "%g", value == 0.0 ? 0.0 : value);
    return text;
}

}  // namespace

// Both must match, so a plug-in that merely shares the id is not given our units.
bool isQuarnelMaximizer(int32_t uniqueID, const std::string& effectName) {
    return uniqueID == kOurUniqueId && effectName == kOurEffectName;
}

std::vector<ParameterUnit> parameterUnits(int32_t uniqueID, const std::string& effectName,
                                          int32_t numParams) {
    // The result has one entry per parameter even when no units are known, so callers can index it
    // by parameter number. A negative count is treated as zero, and entries from kNumPublic on
    // keep their defaults.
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

float normalizedValue(const ParameterUnit& unit, double shown) {
    // The inverse of shownValue; scale must not be zero. With scale -30 and offset 0, -6 dB gives
    // 0.2. Values outside the range are clamped here, whereas parseUnitValue rejects them.
    const double value = (shown - unit.offset) / unit.scale;
    // + 0.0 turns the -0 of 0 dB into 0.
    return static_cast<float>(std::clamp(value, 0.0, 1.0) + 0.0);
}

OurLimiterFacts ourLimiterFacts() {
    OurLimiterFacts facts;
    facts.outputGain = param::kMaxOutput;
    facts.drive = param::kThreshold;
    facts.release = param::kReleaseTime;
    facts.arc = param::kArc;
    facts.decibels =
        parameterUnits(kOurUniqueId, kOurEffectName, param::kNumPublic)[param::kMaxOutput];
    // The decibel scale is negative, so normalized 0 is the loudest end (0 dB) and 1 the quietest
    // (-30 dB); min and max put them in order whatever the sign.
    facts.lowestDb = std::min(shownValue(facts.decibels, 0.0), shownValue(facts.decibels, 1.0));
    facts.highestDb = std::max(shownValue(facts.decibels, 0.0), shownValue(facts.decibels, 1.0));
    return facts;
}

double kneeStartDb(double thresholdDb) {
    // The knee begins as far below the threshold as the threshold lies below 0 dBFS: -6 dB gives
    // -12 dBFS.
    return thresholdDb + thresholdDb;
}

std::vector<std::string> unusedSettingNotes(const std::vector<float>& values, bool releaseGiven,
                                            double inputPeakDb, double gainDb) {
    std::vector<std::string> notes;
    // The values are indexed by our parameter numbers below, so a shorter list yields no notes.
    if (values.size() < static_cast<size_t>(param::kNumPublic)) {
        return notes;
    }
    const std::vector<ParameterUnit> units =
        parameterUnits(kOurUniqueId, kOurEffectName, param::kNumPublic);
    char text[256];
    // Noted only if the caller says the release was given; a default that ARC overrides is not
    // worth a message.
    if (releaseGiven && values[param::kArc] > 0.5f) {
        // Rounding to a tenth hides the steps of the normalized value: 0.33333 maps to 339.9967 ms
        // and is shown as 340.
        std::snprintf(text, sizeof(text),
                      "ReleaseTime %s ms has no effect while ARC is on: every release lasts "
                      "1500 ms (--param ARC=off to use it)",
                      numberText(std::round(shownValue(units[param::kReleaseTime],
                                                       values[param::kReleaseTime]) *
                                            10.0) /
                                 10.0)
                          .c_str());
        notes.push_back(text);
    }
    const double threshold = shownValue(units[param::kThreshold], values[param::kThreshold]);
    // Silence has a peak of minus infinity in dB and gets no note. At Threshold -6 dB a peak of
    // -13 dBFS is noted and one of -11 is not.
    if (std::isfinite(inputPeakDb) && inputPeakDb < kneeStartDb(threshold)) {
        char scaled[64] = "unchanged";
        // 0.005 is half the last digit printed: a smaller gain would read "by 0.00 dB", so it
        // counts as unchanged.
        if (std::fabs(gainDb) >= 0.005) {
            std::snprintf(scaled, sizeof(scaled), "%s by %.2f dB",
                          gainDb > 0.0 ? "raised" : "lowered", std::fabs(gainDb));
        }
        std::snprintf(text, sizeof(text),
                      "nothing was limited: the input's peaks (%+.2f dBFS) stay under the knee, "
                      "which starts at %+.2f dBFS at Threshold %.1f dB; the output is the input "
                      "%s",
                      inputPeakDb, kneeStartDb(threshold), threshold, scaled);
        notes.push_back(text);
    }
    return notes;
}

std::string describeRange(const ParameterUnit& unit) {
    if (!unit.known) {
        return {};
    }
    if (unit.isSwitch) {
        return "off or on";
    }
    // A negative scale makes the value at 0 the larger one; sorting gives "-30 to 0" rather than
    // "0 to -30".
    const double a = shownValue(unit, 0.0);
    const double b = shownValue(unit, 1.0);
    return numberText(std::min(a, b)) + " to " + numberText(std::max(a, b)) + " " + unit.unit;
}

// Sets normalized only on success and error only on failure. The unit is required: a bare number
// such as 0.2 is refused here, so a caller that accepts normalized values has to handle them
// itself.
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
    // Splits from the end, so "-6 dB" becomes the suffix "dB" and the number "-6" once its blank
    // is dropped. In "1e3ms" the scan stops at the 3 and leaves the exponent intact.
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
    // Written as a negation so that NaN, which fails every comparison, is refused too. For +3 dB
    // the value is 3 / -30 = -0.1, hence out of range.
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
