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
#include "tools/host/process/catalog_run.h"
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

// Draws a one-line bar on stderr that is redrawn in place. The destructor erases it too, so an
// early return leaves no half-drawn line behind.
class ProgressBar {
  public:
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}
    ~ProgressBar() { clear(); }
    void update(int64_t done, int64_t total) {
        // A total of zero or less is an unknown or empty length, and would make the division below
        // fail.
        if (!enabled_ || total <= 0) {
            return;
        }
        // Integer arithmetic rounds down: 333 of 1000 gives 33 percent, and 33 * 40 / 100 fills 13
        // of the 40 cells. The terminal is written to when the percentage changes, not at each
        // call.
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
        // shown_ is -1 while nothing is on the line, so a second clear, such as the destructor's
        // after an explicit one, prints nothing.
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
    // An empty path means no JSON was asked for, and "-" was served above. The path written here
    // is one that claimSummaryFiles claimed before the run.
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
    // "-" stands for stdout and is not a path, so there is nothing to claim. Each later claim runs
    // when those before it succeeded, so the first failure decides the exit code.
    if (!options.json.empty() && options.json != "-") {
        code = claimTarget(guard, options.json, "JSON summary");
    }
    // An album's pictures are its files' own (claimBatch).
    if (code == kExitOk && !options.plot.empty() && options.outDir.empty()) {
        code = claimTarget(guard, options.plot, "plot");
    }
    if (code == kExitOk && !options.jsonl.empty()) {
        code = claimTarget(guard, options.jsonl, "results log");
    }
    return code;
}

/// With --skip-complete, claims the run record beside each output, which must be a file.
int claimRunRecords(const RunOptions& options, const std::vector<std::string>& outputs,
                    OutputGuard& guard) {
    if (!options.skipComplete) {
        return kExitOk;
    }
    for (const std::string& output : outputs) {
        std::error_code ec;
        const fs::file_status status = fs::status(output, ec);
        // An output that does not exist yet passes, as the usual case of a first run. The
        // error_code overload reports a failed lookup through the status instead of throwing.
        if (fs::exists(status) && !fs::is_regular_file(status)) {
            return reportError(
                "--skip-complete keeps a record beside each output, so the output '" + output +
                    "' must be a file, not a device or a FIFO",
                kExitUsage);
        }
        const int code = claimTarget(guard, recordPath(output), "run record");
        if (code != kExitOk) {
            return code;
        }
    }
    return kExitOk;
}

/// What --skip-complete and --jsonl add to a command: the plug-in's fingerprint for the run
/// keys, the results log, and what is done as each file ends. finish() may run on several
/// threads at once.
struct Catalog {
    // Both pointers are null until openCatalog sets them, and finish reads options without a
    // check, so openCatalog comes first. They refer to the caller's objects, which must outlive
    // the catalog. log stays null without --jsonl.
    const RunOptions* options = nullptr;
    const OutputGuard* guard = nullptr;
    std::string pluginPrint;
    std::unique_ptr<AppendFile> log;

    /// After a file's session or its skip: its run record, when it succeeded, and its line in
    /// the log. A record or a line that cannot be written fails the file.
    void finish(const RunKey& key, SessionSummary& summary, const std::string& redone) const {
        std::string error;
        // A record vouches for a completed output, so it is written after success alone; a skipped
        // file already has the record that let it be skipped.
        if (options->skipComplete && !summary.skipped && summary.ok && summary.exitCode == 0 &&
            !writeRunRecord(*guard, key, summary, error)) {
            summary.exitCode = kExitFailure;
            summary.error = error + " (the output is complete; a rerun makes it again)";
        }
        // The line comes after the record, so that it also tells of a record that could not be
        // written. Skipped and failed files get a line as well.
        if (log && !log->append(resultLine(summary, redone), error)) {
            summary.error += (summary.error.empty() ? "" : "; ") + error;
            // The larger code is kept, so a failed log line does not hide a worse result. ok is
            // left as it was: the audio itself may be finished, and the callers look at exitCode
            // separately.
            summary.exitCode = std::max(summary.exitCode, int(kExitFailure));
        }
    }
};

/// Opens what catalog needs after every claim; kExitOk, or the exit code after the reason
/// was printed.
int openCatalog(const RunOptions& options, const std::string& plugin, const OutputGuard& guard,
                Catalog& catalog) {
    catalog.options = &options;
    catalog.guard = &guard;
    if (options.skipComplete) {
        // Computed once here and reused for the key of each file in the run, instead of reading
        // the plug-in again for every file.
        catalog.pluginPrint = pluginFingerprint(plugin);
    }
    if (!options.jsonl.empty()) {
        std::string error;
        catalog.log = guard.openAppend(options.jsonl, error);
        if (!catalog.log) {
            return reportError(error);
        }
    }
    return kExitOk;
}

/// A file's line when it failed before its session began (a target not reached).
void logFailure(const Catalog& catalog, const std::string& input, const std::string& output,
                const std::string& reason) {
    if (!catalog.log) {
        return;
    }
    SessionSummary summary;
    summary.input = input;
    summary.output = output;
    summary.error = reason;
    catalog.finish(RunKey(), summary, {});
}

std::string skippedText(const SessionSummary& s) {
    return "Skipped         " + displayText(s.input) + ": " + displayText(s.output) +
           " is complete (an earlier run with the same settings made it)\n";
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
                    const TargetRequest& request, std::vector<BatchFile>& files,
                    std::string* reason = nullptr) {
    // Prints the message and returns its code in one step. It also leaves the message in reason,
    // when the caller gave one, so that the caller can put it in the results log.
    auto refuse = [reason](const std::string& message, int code) {
        if (reason != nullptr) {
            *reason = message;
        }
        return reportError(message, code);
    };
    if (!LoudnessMeter::available()) {
        return refuse("targets need loudness and true peak, which this build does not measure",
                      kExitFailure);
    }
    std::vector<TargetFile> inputs;
    for (const BatchFile& file : files) {
        // The audio starts as null. Whatever planTargets leaves in it is handed on to the files
        // below, where a session takes it as its cachedInput.
        inputs.push_back({file.input, nullptr});
    }
    const TargetPlan plan = planTargets(request, options, plugin, inputs, processorCount());
    if (!plan.error.empty()) {
        return refuse(plan.error, plan.exitCode);
    }
    int code = kExitOk;
    for (size_t i = 0; i < plan.solutions.size(); ++i) {
        const TargetSolution& s = plan.solutions[i];
        // The loop goes on after a failure, so one run names every target that was missed. Only
        // afterwards does the function return, with the code of the last one.
        if (!s.reached) {
            const std::string whose = plan.album         ? "the album: "
                                      : files.size() > 1 ? "'" + files[i].input + "': "
                                                         : std::string();
            // A solution without a code of its own still counts as a failure; otherwise a zero
            // here would let the run go on with a target that was not reached.
            code = refuse(whose + s.reason + " (" + std::to_string(s.passes) +
                              (s.passes == 1 ? " pass" : " passes") + "); nothing was written",
                          s.exitCode != 0 ? s.exitCode : kExitFailure);
        }
    }
    if (code != kExitOk) {
        return code;
    }
    // files is changed only once all targets are reached, so a refused plan leaves the caller's
    // list as it was.
    for (size_t i = 0; i < files.size(); ++i) {
        files[i].overrides = planSettings(plan, i);
        files[i].audio = inputs[i].audio;
        // An album has one shared solution at index 0. Otherwise the solutions run parallel to
        // files: file 2 takes solutions[2].
        files[i].solution = plan.solutions[plan.album ? 0 : i];
    }
    return kExitOk;
}

/// What a file's session does for --skip-complete and --jsonl: the catalog, its key, and why
/// the output is made again.
struct CatalogFile {
    // Points at the command's Catalog, which must outlive the session. key and redone stay empty
    // without --skip-complete, and redone is also empty when the output did not exist before.
    const Catalog* catalog = nullptr;
    RunKey key;
    std::string redone;
};

// Runs one file and turns its summary into printed text and an exit code. planned and target
// belong together: unless both are given, the session runs without overrides or a target check.
// catalog may be null, as it is for the demo.
int runSession(const RunOptions& options, const SessionPaths& paths, OutputGuard& guard,
               bool metering, const BatchFile* planned = nullptr,
               const TargetRequest* target = nullptr, const CatalogFile* catalog = nullptr) {
    // Declared before request, whose progress callback refers to it, so the bar is still alive for
    // as long as the callback exists.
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
    // The argument is the number of sessions running at once, here one.
    request.truePeakThreads = truePeakThreadsFor(1);
    request.progress = [&bar](int64_t done, int64_t total) { bar.update(done, total); };
    if (options.verbose) {
        request.prepare = [](PluginHost& host) { printHostCallbacks(host); };
    }
    SessionSummary summary = runFileSession(request);
    // The bar goes before anything is printed, so that a summary or an error starts on an empty
    // line.
    bar.clear();
    if (catalog != nullptr) {
        // Comes before the test of ok, so that a failed session is logged too, and before the
        // summary, so that a record or log failure shows in the exit code.
        catalog->catalog->finish(catalog->key, summary, catalog->redone);
    }
    if (!summary.ok) {
        return reportError(summary.error, summary.exitCode);
    }
    // A session can be ok and still have a nonzero exit code, for example when its run record
    // could not be written. Then the summary is printed first and the error after it, and the
    // session's code wins over that of the summary.
    const int reported =
        reportSummary(options, guard, summaryText(summary), summaryJson(summary) + "\n");
    if (summary.exitCode != kExitOk) {
        return reportError(summary.error, summary.exitCode);
    }
    return reported;
}

// Plans the outputs, claims every file, sets aside those already complete, plans targets for the
// rest, runs them as a batch and reports all in input order. Claims come before any processing, so
// a refused path stops the album before audio is written.
int runAlbum(const RunOptions& options) {
    if (options.positionals.empty()) {
        return reportError("process --out-dir DIR needs at least one input file", kExitUsage);
    }
    std::string plugin = options.plugin;
    if (plugin.empty()) {
        // An empty list is passed because in an album every positional is an input, so none of
        // them can name the plug-in.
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
        // Checked besides ec, which may be clear although the path is no folder; the message then
        // carries no system reason.
        if (ec || !fs::is_directory(folder)) {
            return reportError("cannot make the folder '" + folder + "'" +
                               (ec ? ": " + ec.message() : std::string()));
        }
    }
    if (!options.plot.empty()) {
        for (BatchFile& file : files) {
            // With --plot pics, the output out/song.wav gets the picture pics/song.png. stem()
            // removes the last extension only, so song.v2.wav becomes song.v2.png.
            file.plot = (fs::path(options.plot) / fs::path(file.output).stem()).string() + ".png";
        }
    }
    OutputGuard guard;
    std::vector<std::string> outputs;
    for (const BatchFile& file : files) {
        outputs.push_back(file.output);
    }
    int claimed = claimBatch(files, guard);
    if (claimed == kExitOk) {
        claimed = claimRunRecords(options, outputs, guard);
    }
    if (claimed == kExitOk) {
        claimed = claimSummaryFiles(options, plugin, guard);
    }
    Catalog catalog;
    if (claimed == kExitOk) {
        claimed = openCatalog(options, plugin, guard, catalog);
    }
    if (claimed != kExitOk) {
        return claimed;
    }
    const TargetRequest target = targetRequest(options);
    const bool targets = wantsTargets(options);
    // An album of one file takes the per-file route, since a shared setting and its own are then
    // the same thing.
    const bool albumTarget = targets && !options.perTrack && files.size() > 1;

    // Each file's key, and those a matching earlier run completed; one setting for the album
    // depends on all its inputs.
    std::vector<std::string> albumPrints;
    // Fingerprints of all inputs go into each file's key, so changing one input makes the whole
    // album again. Without a shared setting the list stays empty and a file's key does not depend
    // on the others.
    if (albumTarget && options.skipComplete) {
        for (const BatchFile& file : files) {
            albumPrints.push_back(fileFingerprint(file.input));
        }
    }
    std::vector<SessionSummary> summaries(files.size());
    std::vector<CatalogFile> keys(files.size());
    std::vector<size_t> todo;
    for (size_t i = 0; i < files.size(); ++i) {
        keys[i].catalog = &catalog;
        if (!options.skipComplete) {
            todo.push_back(i);
            continue;
        }
        keys[i].key = runKey(options, catalog.pluginPrint, files[i].input, albumPrints);
        const Completion completion = checkCompletion(keys[i].key, files[i].output, files[i].plot);
        if (completion.complete) {
            summaries[i] = skippedSummary(files[i].input, files[i].output, completion);
            catalog.finish(keys[i].key, summaries[i], {});
            continue;
        }
        // A reason is kept only when an output is being replaced; a file made for the first time
        // is not one made again.
        keys[i].redone = completion.outputExists ? completion.reason : std::string();
        todo.push_back(i);
    }

    // When every file is complete, neither the target passes nor the batch is started, and the
    // summary consists of skipped files.
    if (!todo.empty()) {
        // The album's one setting comes from every file; a file's own from itself alone.
        std::vector<BatchFile> planned;
        for (size_t i = 0; i < files.size(); ++i) {
            if (albumTarget || std::find(todo.begin(), todo.end(), i) != todo.end()) {
                planned.push_back(files[i]);
            }
        }
        if (targets) {
            std::string reason;
            const int code = planFileTargets(options, plugin, target, planned, &reason);
            if (code != kExitOk) {
                // Nothing has been run at this point, so each file that was due gets a line with
                // the reason. Skipped files were logged when they were found complete.
                for (size_t i : todo) {
                    logFailure(catalog, files[i].input, files[i].output, reason);
                }
                return code;
            }
        }
        // planned holds every file for the album's setting, else only those to run.
        std::vector<BatchFile> running;
        for (size_t k = 0; k < todo.size(); ++k) {
            running.push_back(std::move(planned[albumTarget ? todo[k] : k]));
        }
        // Counts the files that really run, so skipped ones do not claim threads.
        const int32_t threads = batchThreads(options.jobs, running.size());
        const std::vector<SessionSummary> ran =
            runBatch(running, options, plugin, guard, threads, stderrIsTerminal(),
                     targets ? &target : nullptr, albumTarget,
                     [&catalog, &keys, &todo](size_t i, SessionSummary& summary) {
                         catalog.finish(keys[todo[i]].key, summary, keys[todo[i]].redone);
                     });
        for (size_t i = 0; i < todo.size(); ++i) {
            summaries[todo[i]] = ran[i];
        }
    }
    // The worst file decides: a command line that no file accepts is still a usage error.
    int worst = kExitOk;
    std::string json = "[";
    for (size_t i = 0; i < summaries.size(); ++i) {
        // The largest code wins, whatever the order of the files, and skipped files count too,
        // because their log line may have failed.
        worst = std::max(worst, summaries[i].exitCode);
        json += (i == 0 ? "" : ",\n ") + reportedJson(summaries[i]);
    }
    json += "]\n";
    const int reported = reportSummary(options, guard, batchTable(summaries), json);
    // A failure to write the JSON file decides the exit code only when all files succeeded.
    return worst != kExitOk ? worst : reported;
}

}  // namespace

// Checks the options against each other before any file is touched, then hands an album to
// runAlbum or carries a single file through claims, completion check, targets and session.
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
    // The plug-in may come as a third positional or through --plugin, but not both: with --plugin,
    // a third positional is refused.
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
        code = claimRunRecords(options, {paths.output}, guard);
    }
    if (code == kExitOk) {
        code = claimSummaryFiles(options, paths.plugin, guard);
    }
    Catalog catalog;
    if (code == kExitOk) {
        code = openCatalog(options, paths.plugin, guard, catalog);
    }
    if (code != kExitOk) {
        return code;
    }
    CatalogFile file;
    file.catalog = &catalog;
    if (options.skipComplete) {
        file.key = runKey(options, catalog.pluginPrint, paths.input);
        const Completion completion = checkCompletion(file.key, paths.output, options.plot);
        if (completion.complete) {
            SessionSummary summary = skippedSummary(paths.input, paths.output, completion);
            // A skipped file still goes through finish for its log line. That can fail and raise
            // the exit code, which is why the code is tested after the summary is printed.
            catalog.finish(file.key, summary, {});
            const int reported =
                reportSummary(options, guard, skippedText(summary), reportedJson(summary) + "\n");
            return summary.exitCode != kExitOk ? reportError(summary.error, summary.exitCode)
                                               : reported;
        }
        file.redone = completion.outputExists ? completion.reason : std::string();
        if (!file.redone.empty()) {
            // Goes to stderr, so it does not mix with a summary or JSON on stdout.
            std::fprintf(stderr, "quarnel-host: making %s again: %s\n",
                         displayText(paths.output).c_str(), file.redone.c_str());
        }
    }
    if (wantsTargets(options)) {
        const TargetRequest target = targetRequest(options);
        // A list of one lets the single file share the album's planning. files[0] then holds the
        // settings and audio for the session, and lives until runSession returns.
        std::vector<BatchFile> files(1);
        files[0].input = paths.input;
        files[0].output = paths.output;
        std::string reason;
        code = planFileTargets(options, paths.plugin, target, files, &reason);
        if (code != kExitOk) {
            logFailure(catalog, paths.input, paths.output, reason);
            return code;
        }
        return runSession(options, paths, guard, options.metering, &files[0], &target, &file);
    }
    return runSession(options, paths, guard, options.metering, nullptr, nullptr, &file);
}

// Writes the synthetic signal to a WAV file beside the output, then runs that file through the
// plug-in as an ordinary session. The options of process that have no meaning here are refused
// before any file is claimed.
int runDemo(const std::vector<std::string>& args) {
    RunOptions options;
    std::string error;
    if (!parseRunOptions(args, options, error)) {
        return reportError(error, kExitUsage);
    }
    // OUT and PLUGIN make two positionals at most; with --plugin, only OUT is left.
    if (options.positionals.size() > (options.plugin.empty() ? 2u : 1u)) {
        return reportError("demo takes [OUT.wav] [PLUGIN] (see quarnel-host --help)", kExitUsage);
    }
    if (!options.outDir.empty()) {
        return reportError("demo makes one file: --out-dir belongs to process", kExitUsage);
    }
    if (wantsTargets(options) || options.perTrack) {
        return reportError("targets belong to process", kExitUsage);
    }
    if (options.skipComplete || !options.jsonl.empty()) {
        return reportError("--skip-complete and --jsonl belong to process", kExitUsage);
    }
    SessionPaths paths;
    paths.output = options.positionals.empty() ? "demo-output.wav" : options.positionals[0];
    OutputFormat format;
    // An unsuitable output name or bit depth is reported now, before the input file is made.
    if (!chooseOutputFormat(paths.output, options.bits, format, error)) {
        return reportError(error, kExitUsage);
    }
    paths.plugin =
        options.plugin.empty() ? pluginPathOrDefault(options.positionals, 1) : options.plugin;
    if (paths.plugin.empty()) {
        return kExitUsage;
    }
    // The output out/x.wav puts the input at out/demo-input.wav; a bare file name has an empty
    // parent path, which puts it in the current folder.
    paths.input = (fs::path(paths.output).parent_path() / "demo-input.wav").string();
    if (fs::path(paths.output).filename() == "demo-input.wav") {
        return reportError(
            "the demo writes its input to demo-input.wav: name the output "
            "differently",
            kExitUsage);
    }

    OutputGuard guard;
    // Claimed as a target, not protected as an input, because the demo writes this file itself
    // before reading it.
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
    // Two samples a frame, left first. The writer is given the number of frames, not of samples,
    // so the count passed below is signal.left.size().
    std::vector<float> interleaved(signal.left.size() * 2);
    for (size_t i = 0; i < signal.left.size(); ++i) {
        interleaved[i * 2] = signal.left[i];
        interleaved[i * 2 + 1] = signal.right[i];
    }
    // finish runs only after a successful write. An early return here skips commit.
    if (!writer->write(interleaved.data(), static_cast<int64_t>(signal.left.size()), error) ||
        !writer->finish(error)) {
        return reportError(error);
    }
    // The writer was opened on *file, so it is destroyed before the file is committed.
    writer.reset();
    if (!file->commit(error)) {
        return reportError(error);
    }
    std::printf("Demo input      %s: %.1f s of drums, bass and chords peaking at %+.1f dBFS\n",
                displayText(paths.input).c_str(),
                static_cast<double>(signal.left.size()) / signal.sampleRate, kDemoPeakDb);
    // The input must be committed by now, since the session opens it by its path. No target or
    // catalog is passed, as their options were refused above.
    return runSession(options, paths, guard, true);
}

}  // namespace qm::cli
