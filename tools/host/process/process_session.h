// One file through one plug-in instance: the output format that follows the input, dither,
// latency compensation, loudness and true peak of both sides, the optional picture, all
// written through the output guard; and the summary of it as text or JSON.
//
// Contract: runFileSession may run on several threads at once, one session each (each loads
// its own plug-in instance); it prints nothing and writes only what the request's guard has
// claimed (the output, and the plot when asked for), so that a crash, an interruption or a
// failure leaves no partial output and no target damaged. Nothing throws: a failure is
// ok == false with a one-line reason and the exit code to return.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/host/cli/json_text.h"
#include "tools/host/cli/options.h"
#include "tools/host/files/audio_file.h"
#include "tools/host/files/memory_audio.h"
#include "tools/host/files/output_guard.h"
#include "tools/host/measure/loudness.h"
#include "tools/host/process/render.h"
#include "tools/host/process/targets.h"
#include "tools/host/vst/plugin_host.h"

namespace qm::cli {

struct SessionRequest {
    std::string input;
    std::string output;
    std::string plugin;
    std::string plot;  // the picture to draw, when one is asked for
    const RunOptions* options = nullptr;
    /// Has claimed the output and the plot; shared by the sessions of an album.
    const OutputGuard* guard = nullptr;
    bool metering = false;
    /// Frames done and the total, after each block.
    std::function<void(int64_t done, int64_t total)> progress;
    /// Set before loading, e.g. to print the host callbacks (--verbose).
    std::function<void(PluginHost&)> prepare;
    /// Applied after the command line's program and parameters (a target's settings).
    std::vector<ParameterSetting> overrides;
    /// The input, already read: used instead of reading the file again.
    std::shared_ptr<const MemoryAudio> cachedInput;
    /// Before the output is committed: an error when its measured figures are not acceptable,
    /// and then no file is written.
    std::function<std::string(const LoudnessFigures& output)> check;
    /// What the targets asked for and what the search found, for the summary.
    const TargetRequest* target = nullptr;
    TargetSolution solution;
    bool albumTarget = false;
    /// Threads for each side's true peak (truePeakThreadsFor).
    int32_t truePeakThreads = 2;
};

/// A target's part of a summary.
struct TargetReport {
    bool active = false;
    TargetRequest request;
    TargetSolution solution;
    bool album = false;  // one setting for the whole album
};

/// One parameter as the run had it.
struct SettingReport {
    std::string name;
    std::string text;         // as the plug-in shows it, with its label: "-6.0 dB"
    float normalized = 0.0f;  // what the host passed
    bool known = false;       // the host knows its unit: value is in unit
    double value = 0.0;       // in unit; a switch 0 or 1
    std::string unit;         // "dB", "ms", "switch"; "normalized" when unknown
};

struct SessionSummary {
    bool ok = false;
    int exitCode = 1;
    std::string error;

    std::string input;
    std::string output;
    std::string plugin;
    std::string effectName;
    std::string vendor;
    AudioInfo inputInfo;
    OutputFormat format;
    std::string formatNote;    // how the output departs from the input's format, if it does
    std::string metadataNote;  // what of the input's metadata the output could not keep
    int32_t outputChannels = 2;
    int32_t blockSize = 0;
    bool replacing = false;
    bool dithered = false;
    std::string ditherReason;  // why not, when not
    int32_t numPrograms = 0;
    int32_t program = 0;
    std::string programName;
    std::vector<SettingReport> settings;
    std::vector<std::string> notes;  // settings that had no effect
    bool ourMeters = false;
    bool hasCeiling = false;
    double ceilingDb = 0.0;
    RenderResult render;
    int64_t nanZeroed = 0;  // NaN output samples an integer file got as 0
    LoudnessFigures inputLoudness;
    LoudnessFigures outputLoudness;
    std::string loudnessNote;  // why loudness is missing, when it is
    HostEventCounts counts;
    std::string plot;  // the picture written, if any
    TargetReport target;
    // Skipped as complete (--skip-complete): the JSON summary of the run that made the output.
    bool skipped = false;
    std::string recordedJson;
};

SessionSummary runFileSession(const SessionRequest& request);

/// What went wrong although the file was written, one line each: the output's sample peak over
/// the plug-in's ceiling, samples that were not finite or written as 0, a mono output from
/// outputs that differed, an input that ended before its header's length.
std::vector<std::string> summaryWarnings(const SessionSummary& summary);

/// The one-screen text summary, as process prints it (file names through displayText).
std::string summaryText(const SessionSummary& summary);

/// The whole summary as one JSON object; lists of summaries go in an array.
std::string summaryJson(const SessionSummary& summary);

/// "+1.23 dBFS"-style text of a level in dB with its unit; "-inf <unit>" for silence.
std::string levelText(double db, const char* unit);

}  // namespace qm::cli
