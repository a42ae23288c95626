// Command-line parsing for quarnel-host.
#include "tools/host/cli/options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "tools/host/cli/lower_case.h"
#include "tools/host/vst/parameter_units.h"

namespace qm::cli {

namespace {

// Turns command-line words into typed values in two stages. An OptionTable is filled with named
// options, each holding a store function that checks a value and writes it to the caller's
// variable; parse then walks the words and calls them. parameter assignments are only collected at
// that stage, because their names and units are known only once a plug-in is loaded;
// resolveParameterSettings turns them into indexes and normalized values later. Failure is
// reported throughout by returning false, with the text in error where the function takes one.
std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// False for empty text, which lets parseInteger reject "" and a lone "-" without a test of its
// own.
bool allDigits(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Accepts an optional minus and decimal digits, nothing else: "+5", " 5" and "5.0" fail. The range
// includes both ends, and value is written only on success, so a caller's default survives a
// failure.
bool parseInteger(const std::string& text, int64_t min, int64_t max, int64_t& value) {
    std::string digits = text;
    bool negative = false;
    if (!digits.empty() && digits[0] == '-') {
        negative = true;
        digits.erase(0, 1);
    }
    // The limit of 18 digits keeps the loop below from overflowing: the largest such number, just
    // under 10^18, fits int64_t, which reaches about 9.2 * 10^18. Leading zeros count towards the
    // limit.
    if (!allDigits(digits) || digits.size() > 18) {
        return false;
    }
    int64_t parsed = 0;
    for (char c : digits) {
        parsed = parsed * 10 + (c - '0');
    }
    if (negative) {
        parsed = -parsed;
    }
    if (parsed < min || parsed > max) {
        return false;
    }
    value = parsed;
    return true;
}

// Takes forms such as "-6", "+0.5" and "1e-3" within min and max, both included. As in
// parseInteger, value stays untouched on failure.
bool parseNumber(const std::string& text, double min, double max, double& value) {
    if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) {
        return false;
    }
    // Only plain decimal forms: strtod would also take "nan", "inf" and hexadecimal.
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '+' &&
            c != 'e' && c != 'E') {
            return false;
        }
    }
    // strtod sets errno on a range error but never clears it, so an old ERANGE would make a good
    // number fail.
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // The character test above allows "1-2" or "e5", so strtod must also have used the whole text.
    // "1-2" stops at the second sign, "e5" converts nothing, and "1e999" overflows with ERANGE.
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(parsed)) {
        return false;
    }
    if (!(parsed >= min && parsed <= max)) {
        return false;
    }
    value = parsed;
    return true;
}

// Parses as double and narrows only after the range check, so the limits 0 and 1 are compared
// exactly.
bool parseNormalized(const std::string& text, float& value) {
    double parsed = 0.0;
    if (!parseNumber(text, 0.0, 1.0, parsed)) {
        return false;
    }
    value = static_cast<float>(parsed);
    return true;
}

// Reads a level with or without its unit. "-14 lufs" with unit LUFS loses its last four
// characters, then the space, and "-14" goes to parseNumber. The option name is needed only for
// the error text, which quotes the text as the user typed it.
bool parseLevel(const std::string& text, const std::string& unit, double low, double high,
                double& value, std::string& error, const std::string& option) {
    std::string number = text;
    // The size test must come first: the subtraction is unsigned and would wrap for text shorter
    // than the unit.
    if (number.size() >= unit.size() &&
        lowerCase(number.substr(number.size() - unit.size())) == lowerCase(unit)) {
        number.erase(number.size() - unit.size());
    }
    while (!number.empty() && number.back() == ' ') {
        number.pop_back();
    }
    char range[96];
    std::snprintf(range, sizeof(range), "a level from %g to %g %s", low, high, unit.c_str());
    if (!parseNumber(number, low, high, value)) {
        // The example follows the unit: LUFS gets its own, any other unit the dBTP one, so a third
        // unit would need a case here.
        error = option + " needs " + range + " (e.g. " + option + " " +
                (unit == "LUFS" ? "-14LUFS" : "-1dBTP") + "), got '" + text + "'";
        return false;
    }
    return true;
}

// Registers an option that takes no value. Its store can only set target to true, so the caller
// must start it at false. The table keeps a reference, so target must outlive every call of parse;
// the same holds for the other registration methods that take a target.
OptionTable& OptionTable::flag(const std::string& name, bool& target) {
    Option option;
    option.name = name;
    option.takesValue = false;
    option.store = [&target](const std::string&, std::string&) {
        target = true;
        return true;
    };
    options_.push_back(std::move(option));
    return *this;
}

// Any text that is not empty is accepted; parse refuses an empty value before store runs. A
// repeated option keeps its last value.
OptionTable& OptionTable::text(const std::string& name, std::string& target) {
    return value(name, [&target](const std::string& value, std::string&) {
        target = value;
        return true;
    });
}

// Appends instead of replacing, so a repeated option gives its values in command-line order.
OptionTable& OptionTable::texts(const std::string& name, std::vector<std::string>& target) {
    return value(name, [&target](const std::string& value, std::string&) {
        target.push_back(value);
        return true;
    });
}

// name, limits and what are copied into the function because it runs later, in parse; only target
// is held by reference.
OptionTable& OptionTable::integer(const std::string& name, int64_t min, int64_t max,
                                  int32_t& target, const std::string& what) {
    return value(name,
                 [name, min, max, what, &target](const std::string& value, std::string& error) {
                     int64_t parsed = 0;
                     if (!parseInteger(value, min, max, parsed)) {
                         error = name + " needs " + what + ", got '" + value + "'";
                         return false;
                     }
                     // The cast loses nothing as long as min and max lie within int32_t, which the
                     // caller must see to.
                     target = static_cast<int32_t>(parsed);
                     return true;
                 });
}

OptionTable& OptionTable::number(const std::string& name, double min, double max, double& target,
                                 const std::string& what) {
    return value(name,
                 [name, min, max, what, &target](const std::string& value, std::string& error) {
                     // Writes straight into target, which is sound because parseNumber leaves it
                     // alone on failure.
                     if (!parseNumber(value, min, max, target)) {
                         error = name + " needs " + what + ", got '" + value + "'";
                         return false;
                     }
                     return true;
                 });
}

// The registration that the other value-taking methods build on. It leaves takesValue at its
// default, where flag sets it to false. Returning the table lets calls be chained.
OptionTable& OptionTable::value(const std::string& name, Store store) {
    Option option;
    option.name = name;
    option.store = std::move(store);
    options_.push_back(std::move(option));
    return *this;
}

// Adds the two settings options together, so that verbs using this method treat them alike. Only
// the presence of '=' is checked here; names and values wait for resolveParameterSettings.
OptionTable& OptionTable::pluginSettings(std::vector<std::string>& params, int32_t& program) {
    value("--param", [&params](const std::string& value, std::string& error) {
        if (value.find('=') == std::string::npos) {
            error = "--param needs NAME=VALUE, got '" + value + "'";
            return false;
        }
        params.push_back(value);
        return true;
    });
    return integer("--program", 0, INT32_MAX, program, "a program number (0 or more)");
}

// Handles the words from left to right and stops at the first error. Targets already stored and
// positionals already added are kept then, so a caller that needs all or nothing must parse into
// temporary objects, as parseRunOptions does.
bool OptionTable::parse(const std::vector<std::string>& args, std::vector<std::string>& positionals,
                        std::string& error) const {
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is shorter than two characters and so counts as a positional. After "--"
        // every word does, even a second "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positionals.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Splits at the first '=', so --param=Threshold=-6dB gives the name --param and the value
        // Threshold=-6dB. Without one, equals is npos and substr returns the whole word.
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const Option* option = nullptr;
        // The loop runs to the end, so if a name was registered twice the later entry is used.
        for (const Option& candidate : options_) {
            if (candidate.name == name) {
                option = &candidate;
            }
        }
        if (option == nullptr || name.compare(0, 2, "--") != 0) {
            error = "unknown option '" + name + "'";
            return false;
        }
        std::string value;
        if (!option->takesValue) {
            if (equals != std::string::npos) {
                error = name + " takes no value";
                return false;
            }
        } else if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // Takes the next word whatever it starts with, which is what lets `--target-loudness
            // -14` and `--json -` work. The increment keeps the loop from reading that word again.
            value = args[++i];
        } else {
            error = name + " needs a value";
            return false;
        }
        // Covers both `--json=` and an empty word after the option.
        if (option->takesValue && value.empty()) {
            error = name + " needs a value";
            return false;
        }
        if (!option->store(value, error)) {
            return false;
        }
    }
    return true;
}

bool parseRunOptions(const std::vector<std::string>& args, RunOptions& options,
                     std::string& error) {
    // The table's functions hold references into this local object, so both must stay in scope
    // until parse returns. The caller's options are replaced only at the end, after everything has
    // parsed.
    RunOptions parsed;
    OptionTable table;
    table.pluginSettings(parsed.params, parsed.program)
        .integer("--block", kMinBlockSize, kMaxBlockSize, parsed.blockSize,
                 "a whole number of frames from 1 to 65536")
        .value("--bits",
               [&parsed](const std::string& value, std::string& error) {
                   int64_t bits = 0;
                   // The range call refuses text that is no number and values far off; the list
                   // then refuses those between, such as 20.
                   if (!parseInteger(value, 16, 32, bits) ||
                       (bits != 16 && bits != 24 && bits != 32)) {
                       error = "--bits must be 16, 24 or 32, got '" + value + "'";
                       return false;
                   }
                   parsed.bits = static_cast<int32_t>(bits);
                   return true;
               })
        .value("--format",
               [&parsed](const std::string& value, std::string& error) {
                   if (value != "wav" && value != "aiff" && value != "flac") {
                       error = "--format must be wav, aiff or flac, got '" + value + "'";
                       return false;
                   }
                   parsed.format = value;
                   return true;
               })
        .value("--dither",
               [&parsed](const std::string& value, std::string& error) {
                   if (value != "tpdf" && value != "none") {
                       error = "--dither must be tpdf or none, got '" + value + "'";
                       return false;
                   }
                   // Either word sets the field, so a later --dither tpdf undoes an earlier
                   // --dither none.
                   parsed.dither = value == "tpdf";
                   return true;
               })
        .integer("--jobs", 1, 1024, parsed.jobs, "a number of files at once from 1 to 1024")
        .text("--json", parsed.json)
        .text("--plot", parsed.plot)
        .text("--out-dir", parsed.outDir)
        .text("--jsonl", parsed.jsonl)
        .flag("--skip-complete", parsed.skipComplete)
        .text("--plugin", parsed.plugin)
        .value("--target-loudness",
               [&parsed](const std::string& value, std::string& error) {
                   // Set before the level is checked; harmless on failure, because parsed is then
                   // dropped as a whole.
                   parsed.hasTargetLoudness = true;
                   return parseLevel(value, "LUFS", -70.0, 0.0, parsed.targetLoudnessLufs, error,
                                     "--target-loudness");
               })
        .value("--max-true-peak",
               [&parsed](const std::string& value, std::string& error) {
                   parsed.hasMaxTruePeak = true;
                   return parseLevel(value, "dBTP", -30.0, 0.0, parsed.maxTruePeakDb, error,
                                     "--max-true-peak");
               })
        .flag("--per-track", parsed.perTrack)
        .flag("--metering", parsed.metering)
        .flag("--no-meters", parsed.noMeters)
        .flag("--verbose", parsed.verbose);
    if (!table.parse(args, parsed.positionals, error)) {
        return false;
    }
    options = std::move(parsed);
    return true;
}

// For callers without units: passes an empty list, and the lookup below then uses a default
// ParameterUnit for every parameter.
bool resolveParameterSettings(const std::vector<std::string>& assignments,
                              const std::vector<std::string>& names,
                              std::vector<ParameterSetting>& settings, std::string& error) {
    return resolveParameterSettings(assignments, names, {}, settings, error);
}

// Resolves each NAME=VALUE to a parameter index and a normalized value. names is in index order
// and units runs parallel to it, though it may be shorter. Settings keep the order of the
// assignments, and a parameter named twice gives two entries. The caller's settings change only
// when every assignment is good.
bool resolveParameterSettings(const std::vector<std::string>& assignments,
                              const std::vector<std::string>& names,
                              const std::vector<ParameterUnit>& units,
                              std::vector<ParameterSetting>& settings, std::string& error) {
    std::vector<ParameterSetting> resolved;
    for (const std::string& assignment : assignments) {
        // The value never holds '=', a plug-in's name might.
        const size_t equals = assignment.rfind('=');
        if (equals == std::string::npos) {
            error = "--param needs NAME=VALUE, got '" + assignment + "'";
            return false;
        }
        const std::string key = trim(assignment.substr(0, equals));
        const std::string valueText = assignment.substr(equals + 1);
        if (key.empty()) {
            error = "--param '" + assignment + "' names no parameter";
            return false;
        }

        int32_t index = -1;
        // Digits alone are taken as an index, so a parameter whose name is all digits can be
        // reached only by its number.
        if (allDigits(key)) {
            int64_t number = 0;
            // With no parameters the upper limit is -1, so every index fails and the message is
            // replaced by one without the range "0 to -1".
            if (!parseInteger(key, 0, static_cast<int64_t>(names.size()) - 1, number)) {
                error = "--param " + key + ": the plug-in has " + std::to_string(names.size()) +
                        " parameters, numbered 0 to " +
                        std::to_string(static_cast<int64_t>(names.size()) - 1);
                if (names.empty()) {
                    error = "--param " + key + ": the plug-in has no parameters";
                }
                return false;
            }
            index = static_cast<int32_t>(number);
        } else {
            const std::string wanted = lowerCase(key);
            // Continues after a match in order to find a second one. Names are compared trimmed
            // and in lower case, so two that differ only in case are ambiguous, and the error
            // gives both indexes.
            for (size_t i = 0; i < names.size(); ++i) {
                if (lowerCase(trim(names[i])) != wanted) {
                    continue;
                }
                if (index >= 0) {
                    error = "--param " + key + " is ambiguous: parameters " +
                            std::to_string(index) + " and " + std::to_string(i) +
                            " have that name; give the index instead";
                    return false;
                }
                index = static_cast<int32_t>(i);
            }
            if (index < 0) {
                std::string known;
                // Lists at most 16 names to keep the error readable.
                for (size_t i = 0; i < names.size() && i < 16; ++i) {
                    known += (i == 0 ? "" : ", ") + trim(names[i]);
                }
                if (names.size() > 16) {
                    known += ", ... (see quarnel-host info)";
                }
                error = "--param: the plug-in has no parameter named '" + key + "'" +
                        (names.empty() ? std::string(" (it has no parameters)")
                                       : " (it has: " + known + ")");
                return false;
            }
        }

        const size_t i = static_cast<size_t>(index);
        const ParameterUnit unknown;
        // Binds to the local default when units has no entry for this index, so unit is valid in
        // all the branches below.
        const ParameterUnit& unit = i < units.size() ? units[i] : unknown;
        const std::string written = trim(valueText);
        float value = 0.0f;
        double plain = 0.0;
        // The prefix is tested first, so it works for parameters with a known unit as well:
        // norm:0.2 gives 0.2 whatever the unit. Text shorter than the prefix simply does not
        // match.
        if (written.compare(0, kNormalizedPrefix.size(), kNormalizedPrefix) == 0) {
            if (!parseNormalized(written.substr(kNormalizedPrefix.size()), value)) {
                error = "--param " + key + ": '" + valueText +
                        "' needs a normalized value from 0 to 1 after " + kNormalizedPrefix;
                return false;
            }
        } else if (parseNumber(written, -1e300, 1e300, plain) && unit.known && !unit.isSwitch) {
            // A bare number is in the parameter's own unit, as the plug-in shows it.
            if (!parseUnitValue(written + unit.unit, unit, key, value, error)) {
                // The unit was added before parsing, so the error may quote text the user never
                // typed. For "-6" in dB this looks for "=-6dB " and puts back "=-6 "; if the
                // message has no such text, it stays as it is.
                const std::string shown = "=" + written + unit.unit + " ";
                const size_t at = error.find(shown);
                if (at != std::string::npos) {
                    error.replace(at, shown.size(), "=" + written + " ");
                }
                error += " (a bare number is in " + unit.unit + "; write " + kNormalizedPrefix +
                         written + " for a normalized value)";
                return false;
            }
        } else if (parseNumber(written, -1e300, 1e300, plain)) {
            // Reached by a bare number when the unit is unknown or is a switch, so 1 is a
            // normalized 1.0 here and 2 is refused. Text that is no bare number, such as "off" or
            // "300ms", goes to parseUnitValue instead.
            if (!parseNormalized(written, value)) {
                error = "--param " + key + ": '" + valueText +
                        "' is not a normalized value from 0 to 1";
                if (unit.known) {
                    error += " (or give it as " + describeRange(unit) + ")";
                }
                return false;
            }
        } else if (!parseUnitValue(written, unit, key, value, error)) {
            return false;
        }
        ParameterSetting setting;
        setting.index = index;
        setting.value = value;
        resolved.push_back(setting);
    }
    settings = std::move(resolved);
    return true;
}

}  // namespace qm::cli
