// Command-line parsing for quarnel-host: numbers, the one option parser every verb uses, the
// options of process and demo, and the resolution of --param NAME=VALUE against a plug-in's
// parameter names.
//
// Contract: plain functions, main thread, no I/O. Every parser either succeeds completely or
// returns false with a one-line reason in error; nothing is half-applied.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm::cli {

/// A whole decimal integer in [min, max]; no sign tricks, blanks or trailing characters.
bool parseInteger(const std::string& text, int64_t min, int64_t max, int64_t& value);

/// A finite decimal number in [min, max], written in full (e.g. "0.25", "1", "5e-1"); no
/// blanks, "nan", "inf" or hexadecimal.
bool parseNumber(const std::string& text, double min, double max, double& value);

/// parseNumber in [0, 1], as a float.
bool parseNormalized(const std::string& text, float& value);

/// The options one verb accepts, each bound to where its value goes. parse() takes the words
/// after the verb: "--opt VALUE" and "--opt=VALUE" alike, "--" ends the options, "-" alone is a
/// positional. A value option refuses an empty value; a flag refuses any value. Bind the
/// options to a scratch record and keep it only when parse() succeeds: the targets are written
/// as the words are read.
class OptionTable {
  public:
    /// Stores one occurrence's value; false with the reason in error for a value of the wrong
    /// form.
    using Store = std::function<bool(const std::string& value, std::string& error)>;

    OptionTable& flag(const std::string& name, bool& target);
    /// The value as given; a repeated option keeps the last.
    OptionTable& text(const std::string& name, std::string& target);
    /// Every occurrence's value, in order.
    OptionTable& texts(const std::string& name, std::vector<std::string>& target);
    /// parseInteger in [min, max]; else "NAME needs WHAT, got 'VALUE'".
    OptionTable& integer(const std::string& name, int64_t min, int64_t max, int32_t& target,
                         const std::string& what);
    /// parseNumber in [min, max]; else "NAME needs WHAT, got 'VALUE'".
    OptionTable& number(const std::string& name, double min, double max, double& target,
                        const std::string& what);
    /// A value option with its own check.
    OptionTable& value(const std::string& name, Store store);

    /// --param NAME=VALUE (repeated) and --program N: the plug-in settings every verb that
    /// runs a plug-in takes.
    OptionTable& pluginSettings(std::vector<std::string>& params, int32_t& program);

    bool parse(const std::vector<std::string>& args, std::vector<std::string>& positionals,
               std::string& error) const;

  private:
    struct Option {
        std::string name;
        bool takesValue = true;
        Store store;
    };
    std::vector<Option> options_;
};

/// Options shared by process and demo.
struct RunOptions {
    std::vector<std::string> params;  // "NAME=VALUE" as given
    int32_t program = -1;             // -1: keep the plug-in's
    int32_t blockSize = 512;
    int32_t bits = 0;    // 0: follow the input (demo: the container's default)
    std::string format;  // "": from the output's name or the input; else wav, aiff, flac
    bool dither = true;  // TPDF dither when integer samples are written (--dither none: off)
    std::string json;    // write the summary as JSON here ("-": stdout instead of the text)
    std::string plot;    // write a PNG of the run here
    std::string outDir;  // process many inputs into this folder
    std::string plugin;  // --plugin PATH, else a positional or the default
    int32_t jobs = 0;    // files at once in a batch; 0: one per core
    bool metering = false;
    bool noMeters = false;  // --no-meters: no loudness nor true peak in the summary
    bool verbose = false;
    // Targets: --target-loudness, --max-true-peak (dBTP), --per-track.
    bool hasTargetLoudness = false;
    double targetLoudnessLufs = 0.0;
    bool hasMaxTruePeak = false;
    double maxTruePeakDb = -1.0;
    bool perTrack = false;
    // Catalogs: skip outputs a matching earlier run completed; append a JSON line a file.
    bool skipComplete = false;
    std::string jsonl;
    std::vector<std::string> positionals;
};

constexpr int32_t kMinBlockSize = 1;
constexpr int32_t kMaxBlockSize = 65536;

/// Parses args (the words after the verb) with the options of process and demo. Checks the
/// form of each value, not what the plug-in will accept.
bool parseRunOptions(const std::vector<std::string>& args, RunOptions& options, std::string& error);

/// How a --param value says it is normalized, whatever the parameter's unit: norm:0.2.
inline const std::string kNormalizedPrefix = "norm:";

struct ParameterSetting {
    int32_t index = 0;
    float value = 0.0f;
};

/// Resolves "NAME=VALUE" assignments against the plug-in's parameter names (names compared
/// case-insensitively, ignoring surrounding blanks; a key of digits only is an index). The
/// value is normalized, 0 to 1, or written norm:VALUE. Fails on an unknown, ambiguous or
/// out-of-range key and on a value that is not a number in range.
bool resolveParameterSettings(const std::vector<std::string>& assignments,
                              const std::vector<std::string>& names,
                              std::vector<ParameterSetting>& settings, std::string& error);

struct ParameterUnit;

/// The same, where a value may also be written in its parameter's unit ("-6dB", "300ms",
/// "on"); units[i] belongs to parameter i (see tools/host/vst/parameter_units.h). For a
/// parameter with a known unit a bare number is in that unit ("-6" is -6 dB), and a
/// normalized value must say so (norm:0.2); a switch takes 0 to 1 as well as off and on.
bool resolveParameterSettings(const std::vector<std::string>& assignments,
                              const std::vector<std::string>& names,
                              const std::vector<ParameterUnit>& units,
                              std::vector<ParameterSetting>& settings, std::string& error);

}  // namespace qm::cli
