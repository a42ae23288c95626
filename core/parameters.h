// The parameter index map and the one table of the facts of each public parameter (name, unit,
// range, normalized curve, display, default), with the mapping between values in units, as a
// port or a command line gives them, and the normalized values the effect stores.
//
// Read by the effect core, the VST 2 texts, the editor's displays, quarnel-host's units and the
// generator of the LV2 metadata. The limiter's setters (dsp/) keep their own exact formulas;
// the table's curves are the same formulas, and the tests hold them to the setters bit for bit.
//
// Header only, constexpr and inline; includes only the standard library. Any thread; nothing
// allocates, locks or throws.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>

namespace qm::param {

// ---- the index map ----------------------------------------------------------------------------
// Indices 0 to 3 are public (normalized 0 to 1); 5 to 10 carry meter values (linear peaks and
// gains, not dB); 12 switches metering; 4 and 11 are ignored by the effect. The editor's
// control tags are the same indices.

constexpr int32_t kThreshold = 0;    // dB = value * -30
constexpr int32_t kMaxOutput = 1;    // dB = value * -30
constexpr int32_t kReleaseTime = 2;  // ms = value * 990 + 10
constexpr int32_t kArc = 3;          // on above 0.5; stored as 0.0 or 1.0
constexpr int32_t kNumPublic = 4;

constexpr int32_t kInputPeakLeft = 5;
constexpr int32_t kInputPeakRight = 6;
constexpr int32_t kOutputPeakLeft = 7;
constexpr int32_t kOutputPeakRight = 8;
constexpr int32_t kGainLeft = 9;    // lowest limiter gain of the block
constexpr int32_t kGainRight = 10;  // the same value as kGainLeft
constexpr int32_t kFirstMeter = kInputPeakLeft;
constexpr int32_t kNumMeters = 6;

constexpr int32_t kAboutSplash = 11;  // the splash's tag; ignored by the effect
constexpr int32_t kMetering = 12;     // 1 for any value other than 0.0

static_assert(kNumPublic <= kFirstMeter, "public parameters and meter slots overlap");

// ---- programs ---------------------------------------------------------------------------------

constexpr int32_t kNumPrograms = 5;
constexpr int32_t kProgramNameSize = 24;  // bytes with the terminator: 23 characters
constexpr const char* kDefaultProgramName = "Default";

// ---- the facts of each public parameter -------------------------------------------------------

/// How a normalized value becomes what the parameter shows.
enum class Curve : uint8_t {
    kLinear,  // shown = value * scale + offset, in double
    kSwitch,  // on above 0.5, stored as 0.0 or 1.0; shown as kSwitchWords
};

/// How the editor's value display writes the shown value, followed by the unit.
enum class EditorText : uint8_t {
    kTenths,  // "%.1f": -15.0dB
    kWhole,   // truncated toward zero, "%d": 257ms
    kNone,    // the switch has no value display
};

struct Facts {
    const char* name;    // as hosts show it
    const char* symbol;  // a lower-case identifier, for formats that name values (LV2 ports)
    const char* unit;    // "dB", "ms"; empty for the switch, which has none
    Curve curve;
    double scale;        // kLinear: units per normalized unit
    double offset;       // kLinear: units at 0. -0.0 adds nothing, so a -0 product stays -0
    float defaultValue;  // normalized: what every program starts with
    EditorText editorText;
    int32_t textDecimals;  // digits after the point of the VST 2 display text
};

/// The switch's words, off and on, in the VST 2 display and on the command line.
constexpr const char* kSwitchWords[2] = {"Off", "On"};

constexpr Facts kFacts[kNumPublic] = {
    {"Threshold", "threshold", "dB", Curve::kLinear, -30.0, -0.0, 0.0f, EditorText::kTenths, 1},
    {"MaxOutput", "max_output", "dB", Curve::kLinear, -30.0, -0.0, 0.0f, EditorText::kTenths, 1},
    {"ReleaseTime", "release_time", "ms", Curve::kLinear, 990.0, 10.0, 0.01f, EditorText::kWhole,
     1},
    {"ARC", "arc", "", Curve::kSwitch, 1.0, 0.0, 1.0f, EditorText::kNone, 0},
};

constexpr const Facts& facts(int32_t index) {
    return kFacts[index];
}

constexpr bool isPublic(int32_t index) {
    return index >= 0 && index < kNumPublic;
}

/// What a normalized value shows, in units (double, as the displays compute it). The switch
/// shows 0 or 1.
constexpr double shownValue(const Facts& f, double normalized) {
    if (f.curve == Curve::kSwitch) {
        return normalized > 0.5 ? 1.0 : 0.0;
    }
    return normalized * f.scale + f.offset;
}

/// The ends of the range in units: what 0 and 1 show, the smaller first.
constexpr double lowestShown(const Facts& f) {
    return shownValue(f, 0.0) < shownValue(f, 1.0) ? shownValue(f, 0.0) : shownValue(f, 1.0);
}
constexpr double highestShown(const Facts& f) {
    return shownValue(f, 0.0) < shownValue(f, 1.0) ? shownValue(f, 1.0) : shownValue(f, 0.0);
}

/// The value the effect stores for a normalized value given for a public parameter: the switch
/// 1.0 above 0.5 and 0.0 otherwise (NaN too); others clamped into 0..1, -0.0 kept, below 0 and
/// -inf giving +0.0. False for a NaN on the others, which the effect ignores: a NaN has no
/// position on any control.
inline bool storedValue(int32_t index, float value, float& stored) {
    if (facts(index).curve == Curve::kSwitch) {
        stored = value > 0.5f ? 1.0f : 0.0f;
        return true;
    }
    if (std::isnan(value)) {
        return false;
    }
    stored = value >= 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    return true;
}

// ---- values in units ----------------------------------------------------------------------------
// A setting in units is what a person writes: "-0.3" dB. quarnel-host reads the text in double
// and maps it as (units - offset) / scale, rounded once to float; that is the VST 2 value of the
// setting. A port carries the setting as the nearest float, which is not the same number
// (-0.3f is -0.30000001...), and mapped directly it would round to another normalized float
// for some settings (-0.3 dB does). So a float in units is read back as the shortest decimal
// that gives that float, which for every setting of up to six significant digits is the text
// as written, and that decimal is mapped as the text would be. Both paths call
// normalizedFromUnits below, so every setting maps to the same value in both formats.

/// The shortest decimal that reads back as `units`, as a double (what the decimal's text reads
/// as in double). Infinities and NaN come back as they are. No allocation, no locale.
inline double decimalOfFloat(float units) {
    if (!std::isfinite(units)) {
        return double(units);
    }
    char text[32];
    const std::to_chars_result written = std::to_chars(text, text + sizeof text, units);
    double value = double(units);
    if (written.ec == std::errc()) {
        std::from_chars(text, written.ptr, value);
    }
    return value;
}

/// The normalized value of a linear parameter's setting in units as a float (a port's value,
/// or a command line's number rounded to float): (decimal - offset) / scale in double, rounded
/// to float, +0.0 for -0; neither clamped nor checked (storedValue clamps).
inline float normalizedFromLinearUnits(double scale, double offset, float units) {
    return float((decimalOfFloat(units) - offset) / scale + 0.0);
}

/// normalizedFromLinearUnits for the linear parameters; the switch 1.0 above 0 (a toggle's
/// "on") and 0.0 otherwise.
inline float normalizedFromUnits(const Facts& f, float units) {
    if (f.curve == Curve::kSwitch) {
        return units > 0.0f ? 1.0f : 0.0f;
    }
    return normalizedFromLinearUnits(f.scale, f.offset, units);
}

/// The setting in units, as a float, of a normalized value: what a port shows for it. For the
/// values the programs start with, normalizedFromUnits gives the value back.
inline float unitsFromNormalized(const Facts& f, float normalized) {
    return float(shownValue(f, double(normalized)));
}

}  // namespace qm::param
