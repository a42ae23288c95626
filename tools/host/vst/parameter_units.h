// Parameter values in the units a plug-in shows (dB, ms, on/off), for the plug-ins whose
// mappings from normalized values are known: Quarnel Maximizer's, taken from its own texts.
//
// Contract: plain functions, any thread, no I/O, nothing throws. Parsers either succeed or
// return false with a one-line reason that names the valid range.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm::cli {

/// How one parameter's normalized value maps to what the plug-in shows:
/// shown = value * scale + offset, for a value from 0 to 1; a switch shows Off / On.
struct ParameterUnit {
    std::string unit;  // "dB", "ms"; empty for a switch
    double scale = 1.0;
    double offset = 0.0;
    bool isSwitch = false;
    bool known = false;  // false: the host knows no units for this parameter
};

/// True for the plug-in this project builds, told apart by its ID and name.
bool isQuarnelMaximizer(int32_t uniqueID, const std::string& effectName);

/// The units of each of numParams parameters; all unknown for other plug-ins.
std::vector<ParameterUnit> parameterUnits(int32_t uniqueID, const std::string& effectName,
                                          int32_t numParams);

/// The shown value of a normalized one, e.g. -6 for Threshold at 0.2.
double shownValue(const ParameterUnit& unit, double normalized);

/// The normalized value that shows shown (clamped into 0..1), e.g. 0.2 for -6 dB of Threshold.
float normalizedValue(const ParameterUnit& unit, double shown);

/// What the host knows of how Quarnel Maximizer's settings shape its output, for loudness
/// targets and for the notes on settings that do nothing. MaxOutput only scales the output:
/// a change of it moves the output's level, loudness and true peak by the same dB. Threshold
/// decides how hard it limits: the knee starts at twice the threshold in dB, and an input
/// whose peaks stay under it is only scaled. ReleaseTime counts only while ARC is off.
struct OurLimiterFacts {
    int32_t outputGain = 0;  // the parameter that is a pure gain on the output, in dB
    int32_t drive = 0;       // the parameter that sets the limiting, in dB
    int32_t release = 0;
    int32_t arc = 0;
    ParameterUnit decibels;  // the unit of both dB parameters
    double lowestDb = 0.0;   // and their range
    double highestDb = 0.0;
};
OurLimiterFacts ourLimiterFacts();

/// Where the knee starts for a threshold, in dBFS: twice the threshold.
double kneeStartDb(double thresholdDb);

/// What a run of Quarnel Maximizer's settings did not use, one sentence each: ReleaseTime set
/// on the command line (releaseGiven) while ARC is on, and a Threshold whose knee the input's
/// peaks never reached, so that the output is the input scaled by gainDb. values holds the
/// normalized value of each public parameter.
std::vector<std::string> unusedSettingNotes(const std::vector<float>& values, bool releaseGiven,
                                            double inputPeakDb, double gainDb);

/// "-30 to 0 dB", "10 to 1000 ms", "off or on"; empty when unknown.
std::string describeRange(const ParameterUnit& unit);

/// Parses a value written with its unit ("-6dB", "-6 dB", "300ms", "on", "off"; unit and
/// switch words in any case) into a normalized value. False with error naming the range when
/// the text has another unit, is no number, or lies outside the range. name is for messages.
bool parseUnitValue(const std::string& text, const ParameterUnit& unit, const std::string& name,
                    float& normalized, std::string& error);

}  // namespace qm::cli
