// Command-line parsing for quarnel-host.
#include "tools/host_options.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

#include "tools/parameter_units.h"

namespace qm::host {

namespace {

// Turns command-line words into a RunOptions, and NAME=VALUE texts into indexed parameter values.
// parseRunOptions checks the form and range of what it reads but keeps the --param texts raw,
// since matching them needs the plug-in's parameter names; resolveParameterSettings does that with
// the names and units its caller passes in. Both rely on the same strict number parsers, which
// accept a text only as a whole. The parsing functions return false on refusal and write their
// result only on success, so a caller's earlier value survives bad input.
std::string lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

std::string trim(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    const size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// An empty text is not a number, which is also how parseInteger comes to refuse a lone "-".
bool allDigits(const std::string& text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        // The cast matters: isdigit is undefined for a negative char, which a byte above 127 can
        // be.
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    return true;
}

}  // namespace

// Accepts an optional minus and decimal digits, with min and max inclusive. A leading plus, spaces
// and fractions are refused.
bool parseInteger(const std::string& text, int64_t min, int64_t max, int64_t& value) {
    std::string digits = text;
    bool negative = false;
    if (!digits.empty() && digits[0] == '-') {
        negative = true;
        digits.erase(0, 1);
    }
    // Eighteen digits stay below the int64_t limit of about 9.2e18, so the loop below cannot
    // overflow. Leading zeros count towards the 18.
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

// Reads a whole text as a finite decimal number within min and max, both inclusive. Exponents are
// allowed: "5e-1" gives 0.5.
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
    // strtod reports a range error only through errno and does not clear it on success, so a stale
    // ERANGE would refuse a good number.
    errno = 0;
    char* end = nullptr;
    const double parsed = std::strtod(text.c_str(), &end);
    // The character filter still lets malformed texts through: for "1-2" strtod stops at the
    // minus, so end is not at the terminator and the text is refused. ERANGE catches values such
    // as "1e999".
    if (end == text.c_str() || *end != '\0' || errno == ERANGE || !std::isfinite(parsed)) {
        return false;
    }
    if (!(parsed >= min && parsed <= max)) {
        return false;
    }
    value = parsed;
    return true;
}

bool parseNormalized(const std::string& text, float& value) {
    double parsed = 0.0;
    if (!parseNumber(text, 0.0, 1.0, parsed)) {
        return false;
    }
    value = static_cast<float>(parsed);
    return true;
}

// Walks the arguments once, filling a local RunOptions that replaces the caller's only when all
// were accepted. A repeated option overwrites its earlier value, while --param and positionals
// accumulate in order.
bool parseRunOptions(const std::vector<std::string>& args, RunOptions& options,
                     std::string& error) {
    RunOptions parsed;
    bool optionsEnded = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // An empty argument and a lone "-" count as positionals, as does everything after "--".
        // Before that, a single-dash word such as "-5" is refused unless an option takes it as its
        // value.
        if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            if (!optionsEnded && arg.size() > 1 && arg[0] == '-') {
                error = "unknown option '" + arg + "'";
                return false;
            }
            parsed.positionals.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg;
        std::string value;
        bool hasValue = false;
        // Splits at the first '=', so "--param=Gain=0.5" gives the name "--param" and the value
        // "Gain=0.5".
        const size_t equals = arg.find('=');
        if (equals != std::string::npos) {
            name = arg.substr(0, equals);
            value = arg.substr(equals + 1);
            hasValue = true;
        }
        // Yields the text after '=' or else consumes the next argument, whatever it looks like:
        // "--json --verbose" makes "--verbose" the path. It advances the loop's own index, so call
        // it once per option.
        auto takeValue = [&]() -> bool {
            if (hasValue) {
                return true;
            }
            if (i + 1 >= args.size()) {
                error = name + " needs a value";
                return false;
            }
            value = args[++i];
            return true;
        };
        if (name == "--metering" || name == "--verbose") {
            if (hasValue) {
                error = name + " takes no value";
                return false;
            }
            (name == "--metering" ? parsed.metering : parsed.verbose) = true;
        } else if (name == "--param") {
            if (!takeValue()) {
                return false;
            }
            if (value.find('=') == std::string::npos) {
                error = "--param needs NAME=VALUE, got '" + value + "'";
                return false;
            }
            parsed.params.push_back(value);
        } else if (name == "--program") {
            int64_t program = 0;
            if (!takeValue()) {
                return false;
            }
            // The INT32_MAX bound is what makes the narrowing cast below lossless.
            if (!parseInteger(value, 0, INT32_MAX, program)) {
                error = "--program needs a program number (0 or more), got '" + value + "'";
                return false;
            }
            parsed.program = static_cast<int32_t>(program);
        } else if (name == "--block") {
            int64_t block = 0;
            if (!takeValue()) {
                return false;
            }
            if (!parseInteger(value, kMinBlockSize, kMaxBlockSize, block)) {
                error =
                    "--block needs a whole number of frames from 1 to 65536, got '" + value + "'";
                return false;
            }
            parsed.blockSize = static_cast<int32_t>(block);
        } else if (name == "--bits") {
            int64_t bits = 0;
            if (!takeValue()) {
                return false;
            }
            // The range alone would let 20 through, so the three accepted depths are compared one
            // by one.
            if (!parseInteger(value, 16, 32, bits) || (bits != 16 && bits != 24 && bits != 32)) {
                error = "--bits must be 16, 24 or 32, got '" + value + "'";
                return false;
            }
            parsed.bits = static_cast<int32_t>(bits);
        } else if (name == "--format") {
            if (!takeValue()) {
                return false;
            }
            if (value != "wav" && value != "aiff" && value != "flac") {
                error = "--format must be wav, aiff or flac, got '" + value + "'";
                return false;
            }
            parsed.format = value;
        } else if (name == "--dither") {
            if (!takeValue()) {
                return false;
            }
            if (value != "tpdf" && value != "none") {
                error = "--dither must be tpdf or none, got '" + value + "'";
                return false;
            }
            parsed.dither = value == "tpdf";
        } else if (name == "--jobs") {
            int64_t jobs = 0;
            if (!takeValue()) {
                return false;
            }
            if (!parseInteger(value, 1, 1024, jobs)) {
                error =
                    "--jobs needs a number of files at once from 1 to 1024, got '" + value + "'";
                return false;
            }
            parsed.jobs = static_cast<int32_t>(jobs);
        } else if (name == "--json" || name == "--plot" || name == "--out-dir" ||
                   name == "--plugin") {
            if (!takeValue()) {
                return false;
            }
            // Reached by "--json=" as well as by an empty following argument.
            if (value.empty()) {
                error = name + " needs a path";
                return false;
            }
            (name == "--json"      ? parsed.json
             : name == "--plot"    ? parsed.plot
             : name == "--out-dir" ? parsed.outDir
                                   : parsed.plugin) = value;
        } else {
            error = "unknown option '" + name + "'";
            return false;
        }
    }
    options = std::move(parsed);
    return true;
}

// Without units there is no range hint in the errors, and a value that is not a plain number is
// parsed against a default ParameterUnit.
bool resolveParameterSettings(const std::vector<std::string>& assignments,
                              const std::vector<std::string>& names,
                              std::vector<ParameterSetting>& settings, std::string& error) {
    return resolveParameterSettings(assignments, names, {}, settings, error);
}

// Resolves each assignment to a parameter index and a normalized value, in the order given; a
// parameter set twice yields two entries. The first bad assignment ends the work and leaves
// settings untouched. units runs parallel to names, by index, but may be shorter.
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
        // Only the name is trimmed here, so "Gain =0.5" still finds "Gain".
        const std::string key = trim(assignment.substr(0, equals));
        const std::string valueText = assignment.substr(equals + 1);
        if (key.empty()) {
            error = "--param '" + assignment + "' names no parameter";
            return false;
        }

        int32_t index = -1;
        // A key made of digits is an index, even if some parameter bears that number as its name.
        // With 4 names, "3" is the last one accepted.
        if (allDigits(key)) {
            int64_t number = 0;
            if (!parseInteger(key, 0, static_cast<int64_t>(names.size()) - 1, number)) {
                error = "--param " + key + ": the plug-in has " + std::to_string(names.size()) +
                        " parameters, numbered 0 to " +
                        std::to_string(static_cast<int64_t>(names.size()) - 1);
                // With no names the upper bound was -1, which refused every number; the message
                // above would then read "0 to -1", so it is replaced.
                if (names.empty()) {
                    error = "--param " + key + ": the plug-in has no parameters";
                }
                return false;
            }
            index = static_cast<int32_t>(number);
        } else {
            const std::string wanted = lower(key);
            // Goes on after a match, because a second parameter with the same name, ignoring case
            // and outer blanks, must be reported instead of silently losing to the first.
            for (size_t i = 0; i < names.size(); ++i) {
                if (lower(trim(names[i])) != wanted) {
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
                // Lists at most 16 names to keep the error short.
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

        float value = 0.0f;
        double plain = 0.0;
        // A bare number is taken as normalized, never as units. The very wide range only tells
        // number from text: "-6" gets the 0 to 1 error here, while "-6 dB" is not a plain number
        // and goes to parseUnitValue.
        if (parseNumber(valueText, -1e300, 1e300, plain)) {
            if (!parseNormalized(valueText, value)) {
                error = "--param " + key + ": '" + valueText +
                        "' is not a normalized value from 0 to 1";
                const size_t i = static_cast<size_t>(index);
                if (i < units.size() && units[i].known) {
                    error += " (or give it in units: " + describeRange(units[i]) + ")";
                }
                return false;
            }
        } else {
            // Stands in for a parameter that has no entry in units, and must outlive the reference
            // bound to it below.
            const ParameterUnit unknown;
            const ParameterUnit& unit = static_cast<size_t>(index) < units.size()
                                            ? units[static_cast<size_t>(index)]
                                            : unknown;
            if (!parseUnitValue(trim(valueText), unit, key, value, error)) {
                return false;
            }
        }
        ParameterSetting setting;
        setting.index = index;
        setting.value = value;
        resolved.push_back(setting);
    }
    settings = std::move(resolved);
    return true;
}

}  // namespace qm::host
