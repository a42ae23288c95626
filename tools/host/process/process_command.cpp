// `quarnel-host process` and `quarnel-host demo`: audio files through a plug-in, one or an
// album at once, with a progress bar on a terminal and a summary as text or JSON.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "tools/host/cli/commands.h"
#include "tools/host/cli/options.h"
#include "tools/host/files/audio_file.h"
#include "tools/host/files/output_guard.h"
#include "tools/host/measure/loudness.h"
#include "tools/host/process/batch_runner.h"
#include "tools/host/process/demo_signal.h"
#include "tools/host/process/process_session.h"
#include "tools/host/process/staged_render.h"
#include "tools/host/process/targets.h"
#include "tools/host/system/host_system.h"
#include "tools/host/system/worker_threads.h"
#include "tools/host/vst/plugin_host.h"

namespace qm::cli {

namespace {

namespace fs = std::filesystem;

class ProgressBar {
  public:
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}
    ~ProgressBar() { clear(); }
    void update(int64_t done, int64_t total) {
        if (!enabled_ || total <= 0) {
            return;
        }
        const int percent = static_cast<int>(done * 100 / total);
        if (percent == shown_) {
            return;
        }
        shown_ = percent;
        constexpr int kWidth = 40;
        char bar[kWidth + 1];
        const int filled = percent * kWidth / 100;
        for (int i = 0; i < kWidth; ++i) {
            bar[i] = i < filled ? '#' : '.';
        }
        bar[kWidth] = '\0';
        std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
        std::fflush(stderr);
    }
    void clear() {
        if (enabled_ && shown_ >= 0) {
            std::fprintf(stderr, "\r\033[K");
            std::fflush(stderr);
            shown_ = -1;
        }
    }

  private:
    bool enabled_;
    int shown_ = -1;
};

struct SessionPaths {
    std::string input;
    std::string output;
    std::string plugin;
};

/// Prints the summary as text, JSON on stdout (--json -) or both (--json FILE).
int reportSummary(const RunOptions& options, const OutputGuard& guard, const std::string& text,
                  const std::string& json) {
    if (options.json == "-") {
        std::fputs(json.c_str(), stdout);
    } else {
        std::fputs(text.c_str(), stdout);
    }
    std::fflush(stdout);
    std::string error;
    if (!options.json.empty() && options.json != "-" &&
        !guard.writeFile(options.json, std::vector<uint8_t>(json.begin(), json.end()), error)) {
        return reportError(error);
    }
    return kExitOk;
}

/// Protects the plug-in and claims --json and --plot (the command claims its audio first);
/// kExitOk, or the exit code after the reason was printed.
int claimSummaryFiles(const RunOptions& options, const std::string& plugin, OutputGuard& guard) {
    guard.protect(plugin, "plug-in");
    int code = kExitOk;
    if (!options.json.empty() && options.json != "-") {
        code = claimTarget(guard, options.json, "JSON summary");
    }
    // An album's pictures are its files' own (claimBatch).
    if (code == kExitOk && !options.plot.empty() && options.outDir.empty()) {
        code = claimTarget(guard, options.plot, "plot");
    }
    return code;
}

bool wantsTargets(const RunOptions& options) {
    return options.hasTargetLoudness || options.hasMaxTruePeak;
}

TargetRequest targetRequest(const RunOptions& options) {
    TargetRequest request;
    request.hasLoudness = options.hasTargetLoudness;
    request.loudnessLufs = options.targetLoudnessLufs;
    request.hasTruePeak = options.hasMaxTruePeak;
    request.maxTruePeakDb = options.maxTruePeakDb;
    request.perTrack = options.perTrack;
    return request;
}

/// Plans the targets for files; kExitOk, or the exit code after the reason was printed.
int planFileTargets(const RunOptions& options, const std::string& plugin,
                    const TargetRequest& request, std::vector<BatchFile>& files) {
    if (!LoudnessMeter::available()) {
        return reportError(
            "targets need loudness and true peak, which this build does not "
            "measure");
    }
    std::vector<TargetFile> inputs;
    for (const BatchFile& file : files) {
        inputs.push_back({file.input, nullptr});
    }
    const TargetPlan plan = planTargets(request, options, plugin, inputs, processorCount());
    if (!plan.error.empty()) {
        return reportError(plan.error, plan.exitCode);
    }
    int code = kExitOk;
    for (size_t i = 0; i < plan.solutions.size(); ++i) {
        const TargetSolution& s = plan.solutions[i];
        if (!s.reached) {
            const std::string whose = plan.album         ? "the album: "
                                      : files.size() > 1 ? "'" + files[i].input + "': "
                                                         : std::string();
            code = reportError(whose + s.reason + " (" + std::to_string(s.passes) +
                                   (s.passes == 1 ? " pass" : " passes") + "); nothing was written",
                               s.exitCode != 0 ? s.exitCode : kExitFailure);
        }
    }
    if (code != kExitOk) {
        return code;
    }
    for (size_t i = 0; i < files.size(); ++i) {
        files[i].overrides = planSettings(plan, i);
        files[i].audio = inputs[i].audio;
        files[i].solution = plan.solutions[plan.album ? 0 : i];
    }
    return kExitOk;
}

int runSession(const RunOptions& options, const SessionPaths& paths, OutputGuard& guard,
               bool metering, const BatchFile* planned = nullptr,
               const TargetRequest* target = nullptr) {
    ProgressBar bar(stderrIsTerminal());
    SessionRequest request;
    if (planned != nullptr && target != nullptr) {
        request.overrides = planned->overrides;
        request.cachedInput = planned->audio;
        request.target = target;
        request.solution = planned->solution;
        request.check = targetCheck(*target, false);
    }
    request.input = paths.input;
    request.plot = options.plot;
    request.output = paths.output;
    request.plugin = paths.plugin;
    request.options = &options;
    request.guard = &guard;
    request.metering = metering;
    request.truePeakThreads = truePeakThreadsFor(1);
    request.progress = [&bar](int64_t done, int64_t total) { bar.update(done, total); };
    if (options.verbose) {
        request.prepare = [](PluginHost& host) { printHostCallbacks(host); };
    }
    const SessionSummary summary = runFileSession(request);
    bar.clear();
    if (!summary.ok) {
        return reportError(summary.error, summary.exitCode);
    }
    const int reported =
        reportSummary(options, guard, summaryText(summary), summaryJson(summary) + "\n");
    if (summary.exitCode != kExitOk) {
        return reportError(summary.error, summary.exitCode);
    }
    return reported;
}

int runAlbum(const RunOptions& options) {
    if (options.positionals.empty()) {
        return reportError("process --out-dir DIR needs at least one input file", kExitUsage);
    }
    std::string plugin = options.plugin;
    if (plugin.empty()) {
        plugin = pluginPathOrDefault({}, 0);
        if (plugin.empty()) {
            return kExitUsage;
        }
    }
    std::vector<BatchFile> files;
    std::string error;
    if (!planBatch(options.positionals, options.outDir, options.format, files, error)) {
        return reportError(error, kExitUsage);
    }
    // With --plot, a folder of pictures: one a file, named after its output.
    for (const std::string& folder : {options.outDir, options.plot}) {
        if (folder.empty()) {
            continue;
        }
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec || !fs::is_directory(folder)) {
            return reportError("cannot make the folder '" + folder + "'" +
                               (ec ? ": " + ec.message() : std::string()));
        }
    }
    if (!options.plot.empty()) {
        for (BatchFile& file : files) {
            file.plot = (fs::path(options.plot) / fs::path(file.output).stem()).string() + ".png";
        }
    }
    OutputGuard guard;
    int claimed = claimBatch(files, guard);
    if (claimed == kExitOk) {
        claimed = claimSummaryFiles(options, plugin, guard);
    }
    if (claimed != kExitOk) {
        return claimed;
    }
    const TargetRequest target = targetRequest(options);
    const bool targets = wantsTargets(options);
    if (targets) {
        const int planned = planFileTargets(options, plugin, target, files);
        if (planned != kExitOk) {
            return planned;
        }
    }
    const int32_t threads = batchThreads(options.jobs, files.size());
    const std::vector<SessionSummary> summaries =
        runBatch(files, options, plugin, guard, threads, stderrIsTerminal(),
                 targets ? &target : nullptr, targets && !options.perTrack && files.size() > 1);
    // The worst file decides: a command line that no file accepts is still a usage error.
    int worst = kExitOk;
    std::string json = "[";
    for (size_t i = 0; i < summaries.size(); ++i) {
        worst = std::max(worst, summaries[i].exitCode);
        json += (i == 0 ? "" : ",\n ") + summaryJson(summaries[i]);
    }
    json += "]\n";
    const int reported = reportSummary(options, guard, batchTable(summaries), json);
    return worst != kExitOk ? worst : reported;
}

}  // namespace

int runProcess(const std::vector<std::string>& args) {
    RunOptions options;
    std::string error;
    if (!parseRunOptions(args, options, error)) {
        return reportError(error, kExitUsage);
    }
    if (options.perTrack && options.outDir.empty()) {
        return reportError("--per-track belongs to an album (--out-dir)", kExitUsage);
    }
    if (options.perTrack && !wantsTargets(options)) {
        return reportError("--per-track goes with --target-loudness or --max-true-peak",
                           kExitUsage);
    }
    if (options.noMeters && wantsTargets(options)) {
        return reportError(
            "--no-meters leaves out the loudness and true peak that "
            "--target-loudness and --max-true-peak are checked with",
            kExitUsage);
    }
    if (!options.outDir.empty()) {
        return runAlbum(options);
    }
    const size_t most = options.plugin.empty() ? 3 : 2;
    if (options.positionals.size() < 2 || options.positionals.size() > most) {
        return reportError(
            "process needs IN OUT [PLUGIN], or IN... --out-dir DIR (see quarnel-host --help)",
            kExitUsage);
    }
    SessionPaths paths;
    paths.input = options.positionals[0];
    paths.output = options.positionals[1];
    paths.plugin =
        options.plugin.empty() ? pluginPathOrDefault(options.positionals, 2) : options.plugin;
    if (paths.plugin.empty()) {
        return kExitUsage;
    }
    OutputGuard guard;
    guard.protect(paths.input, "input file");
    int code = claimTarget(guard, paths.output, "output", OutputGuard::Content::kAudio);
    if (code == kExitOk) {
        code = claimSummaryFiles(options, paths.plugin, guard);
    }
    if (code != kExitOk) {
        return code;
    }
    if (wantsTargets(options)) {
        const TargetRequest target = targetRequest(options);
        std::vector<BatchFile> files(1);
        files[0].input = paths.input;
        files[0].output = paths.output;
        code = planFileTargets(options, paths.plugin, target, files);
        if (code != kExitOk) {
            return code;
        }
        return runSession(options, paths, guard, options.metering, &files[0], &target);
    }
    return runSession(options, paths, guard, options.metering);
}

int runDemo(const std::vector<std::string>& args) {
    RunOptions options;
    std::string error;
    if (!parseRunOptions(args, options, error)) {
        return reportError(error, kExitUsage);
    }
    if (options.positionals.size() > (options.plugin.empty() ? 2u : 1u)) {
        return reportError("demo takes [OUT.wav] [PLUGIN] (see quarnel-host --help)", kExitUsage);
    }
    if (!options.outDir.empty()) {
        return reportError("demo makes one file: --out-dir belongs to process", kExitUsage);
    }
    if (wantsTargets(options) || options.perTrack) {
        return reportError("targets belong to process", kExitUsage);
    }
    SessionPaths paths;
    paths.output = options.positionals.empty() ? "demo-output.wav" : options.positionals[0];
    OutputFormat format;
    if (!chooseOutputFormat(paths.output, options.bits, format, error)) {
        return reportError(error, kExitUsage);
    }
    paths.plugin =
        options.plugin.empty() ? pluginPathOrDefault(options.positionals, 1) : options.plugin;
    if (paths.plugin.empty()) {
        return kExitUsage;
    }
    paths.input = (fs::path(paths.output).parent_path() / "demo-input.wav").string();
    if (fs::path(paths.output).filename() == "demo-input.wav") {
        return reportError(
            "the demo writes its input to demo-input.wav: name the output "
            "differently",
            kExitUsage);
    }

    OutputGuard guard;
    int code = claimTarget(guard, paths.input, "demo's input", OutputGuard::Content::kAudio);
    if (code == kExitOk) {
        code = claimTarget(guard, paths.output, "output", OutputGuard::Content::kAudio);
    }
    if (code == kExitOk) {
        code = claimSummaryFiles(options, paths.plugin, guard);
    }
    if (code != kExitOk) {
        return code;
    }

    // The input is kept as 32-bit float: its peaks lie above full scale.
    const StereoSignal signal = makeDemoSignal();
    OutputFormat inputFormat;
    inputFormat.container = Container::kWav;
    inputFormat.encoding = Encoding::kFloat32;
    std::unique_ptr<OutputFile> file = guard.open(paths.input, error);
    if (!file) {
        return reportError(error);
    }
    std::unique_ptr<AudioWriter> writer =
        openAudioWriter(*file, inputFormat, signal.sampleRate, 2, error);
    if (!writer) {
        return reportError(error);
    }
    std::vector<float> interleaved(signal.left.size() * 2);
    for (size_t i = 0; i < signal.left.size(); ++i) {
        interleaved[i * 2] = signal.left[i];
        interleaved[i * 2 + 1] = signal.right[i];
    }
    if (!writer->write(interleaved.data(), static_cast<int64_t>(signal.left.size()), error) ||
        !writer->finish(error)) {
        return reportError(error);
    }
    writer.reset();
    if (!file->commit(error)) {
        return reportError(error);
    }
    std::printf("Demo input      %s: %.1f s of drums, bass and chords peaking at %+.1f dBFS\n",
                displayText(paths.input).c_str(),
                static_cast<double>(signal.left.size()) / signal.sampleRate, kDemoPeakDb);
    return runSession(options, paths, guard, true);
}

}  // namespace qm::cli
