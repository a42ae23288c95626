// Loudness and true-peak targets (process --target-loudness, --max-true-peak): the settings of
// Quarnel Maximizer that bring the output to an integrated loudness within 0.1 LU of the target
// with its true peak at or under the maximum, found by measuring passes over the input.
//
// How it keeps the passes few. MaxOutput only scales the output, so a pass at MaxOutput 0 dB
// tells the loudness and true peak at every MaxOutput: both move with it dB for dB. What is
// left is one number, the Threshold: how hard to limit so that the true peak's distance above
// the loudness fits under the maximum, and the MaxOutput it then needs is at most 0 dB. The
// search starts unlimited (Threshold 0 dB), guesses the depth from the first miss, and closes
// in by regula falsi; it stops at the first setting within 0.1 dB of the limit, or when the
// Threshold is pinned to a quarter of a dB. A pass runs the plug-in over the input held in memory
// and measures only the integrated loudness and the true peak.
//
// Contract: solveTarget is pure logic on a pass function (any thread). planTargets runs on the
// main thread, its passes on worker threads (one plug-in instance each); it writes nothing.
// Nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/cli/options.h"
#include "tools/host/files/memory_audio.h"

namespace qm::cli {

/// What the command line asked for.
struct TargetRequest {
    bool hasLoudness = false;
    double loudnessLufs = 0.0;
    bool hasTruePeak = false;
    double maxTruePeakDb = -1.0;  // also without --max-true-peak, when a loudness is given
    bool perTrack = false;        // albums: each file to the target, not the album as one
};

/// How far under the maximum the host aims the true peak. Meters rebuild the waveform between
/// the samples with different filters, and on heavily limited material, whose limiting puts
/// energy close to the Nyquist frequency, their readings spread by up to about a tenth of a
/// dB; so a maximum met with this margin is met by all of them.
constexpr double kTruePeakMarginDb = 0.1;
constexpr double kLoudnessToleranceLu = 0.1;
constexpr int kMaxTargetPasses = 16;
/// The search ends once the Threshold is known to this much.
constexpr double kThresholdResolutionDb = 0.25;

/// One pass: the output's integrated loudness and true peak at a Threshold, MaxOutput 0 dB.
struct TargetPass {
    bool ok = false;
    std::string error;
    double thresholdDb = 0.0;  // as the plug-in applied it
    double lufs = 0.0;
    double truePeakDb = 0.0;
};

struct TargetSolution {
    bool reached = false;
    std::string reason;  // why not, with the loudest loudness that can be reached
    int exitCode = 0;    // when not reached: 1, or the pass's failure
    double thresholdDb = 0.0;
    double maxOutputDb = 0.0;
    double expectedLufs = 0.0;  // what the output will measure, from the last pass
    double expectedTruePeakDb = 0.0;
    double loudestLufs = 0.0;  // when not reached: the loudest under the maximum
    int passes = 0;
};

/// Searches the Threshold (unless fixedThresholdDb is given, then only MaxOutput) for request,
/// calling pass for each Threshold it tries, in dB.
TargetSolution solveTarget(const TargetRequest& request, const double* fixedThresholdDb,
                           const std::function<TargetPass(double thresholdDb)>& pass);

/// One file of a command with targets.
struct TargetFile {
    std::string input;
    std::shared_ptr<const MemoryAudio> audio;
};

/// The outcome of planning: the settings for each file (or one for all), to be applied after
/// the command line's.
struct TargetPlan {
    bool ok = false;
    int exitCode = 1;
    std::string error;
    std::vector<TargetSolution> solutions;   // one a file; the same for all when for the album
    std::vector<ParameterSetting> settings;  // per file, flattened: threshold, max output
    bool album = false;
    int thresholdIndex = 0;
    int maxOutputIndex = 0;
    bool thresholdFixed = false;
};

/// Loads every input into memory and searches the settings for them with the plug-in at
/// plugin, threads passes at once.
TargetPlan planTargets(const TargetRequest& request, const RunOptions& options,
                       const std::string& plugin, std::vector<TargetFile>& files, int32_t threads);

/// The settings of one file of a plan.
std::vector<ParameterSetting> planSettings(const TargetPlan& plan, size_t file);

}  // namespace qm::cli
