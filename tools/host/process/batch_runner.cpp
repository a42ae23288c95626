// The album batch: a pool of sessions, the combined progress line and the results table.
#include "tools/host/process/batch_runner.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <set>

#include "tools/host/cli/commands.h"
#include "tools/host/files/output_format.h"
#include "tools/host/process/staged_render.h"
#include "tools/host/system/worker_threads.h"

namespace qm::cli {

namespace {

namespace fs = std::filesystem;

// Beside the batch's own, the cleanup table keeps room for other partial outputs.
constexpr int32_t kMaxThreads = 32;

// Frames of one file, written by the worker that has the file and read by the progress line.
// Atomics can be neither copied nor moved, so a vector of these must be made at its full size and
// not grown.
struct FileProgress {
    std::atomic<int64_t> done{0};
    std::atomic<int64_t> total{0};
};

}  // namespace

bool planBatch(const std::vector<std::string>& inputs, const std::string& dir,
               const std::string& format, std::vector<BatchFile>& files, std::string& error) {
    // Built aside and moved into files only at the end, so an error leaves the caller's list as it
    // was.
    std::vector<BatchFile> planned;
    std::set<std::string> seen;
    for (const std::string& input : inputs) {
        fs::path name = fs::path(input).filename();
        // A path that ends in a slash, such as "music/", has an empty file name.
        if (name.empty()) {
            error = "'" + input + "' names no file";
            return false;
        }
        if (!format.empty()) {
            // WAV is the fallback: a format other than "aiff" and "flac" ends up there, so the
            // name must have been checked before.
            Container container = Container::kWav;
            if (format == "aiff") {
                container = Container::kAiff;
            } else if (format == "flac") {
                container = Container::kFlac;
            }
            // Only the last extension is replaced: "mix.v2.wav" with "flac" keeps its "mix.v2".
            name.replace_extension(containerExtension(container));
        }
        const std::string output = (fs::path(dir) / name).string();
        // Inputs from different directories can meet here, as "a/x.wav" and "b/x.wav" do; with a
        // format given, so can "x.wav" and "x.aiff". Without this check one result would replace
        // the other.
        if (!seen.insert(output).second) {
            error = "two inputs would both be written to '" + output + "'";
            return false;
        }
        BatchFile file;
        file.input = input;
        file.output = output;
        planned.push_back(std::move(file));
    }
    files = std::move(planned);
    return true;
}

int claimBatch(const std::vector<BatchFile>& files, OutputGuard& guard) {
    // All inputs are protected before the first claim, so that an output is held against every
    // input and not only those earlier in the list.
    for (const BatchFile& file : files) {
        guard.protect(file.input, "input file");
    }
    for (const BatchFile& file : files) {
        const int code = claimTarget(guard, file.output, "output", OutputGuard::Content::kAudio);
        if (code != kExitOk) {
            return code;
        }
    }
    for (const BatchFile& file : files) {
        // Plots are optional, and an empty path claims nothing.
        const int code = file.plot.empty() ? kExitOk : claimTarget(guard, file.plot, "plot");
        if (code != kExitOk) {
            return code;
        }
    }
    return kExitOk;
}

int32_t batchThreads(int32_t jobs, size_t files) {
    // With jobs at 0 on 64 processors and 12 files, the count goes from 64 to 32 to 12. No more
    // threads than files are started, but at least one, even for an empty list.
    int32_t threads = jobs > 0 ? jobs : processorCount();
    threads = std::clamp(threads, 1, kMaxThreads);
    return std::max<int32_t>(1, std::min<int32_t>(threads, static_cast<int32_t>(files)));
}

std::string clockText(double seconds) {
    // Rounded to whole seconds before it is split, so 59.6 gives "1:00" and not "0:60". Negative
    // times count as 0.
    const long long s = static_cast<long long>(std::max(0.0, seconds) + 0.5);
    char text[32];
    if (s >= 3600) {
        // Minutes get a leading zero only after an hour: 3725 seconds give "1:02:05", 75 give
        // "1:15".
        std::snprintf(text, sizeof(text), "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    } else {
        std::snprintf(text, sizeof(text), "%lld:%02lld", s / 60, s % 60);
    }
    return text;
}

std::function<std::string(const LoudnessFigures&)> targetCheck(const TargetRequest& target,
                                                               bool albumTarget) {
    // Both arguments are captured by value, so the returned check may outlive them. An empty
    // string means that the output passes; otherwise the text is the reason.
    return [target, albumTarget](const LoudnessFigures& output) -> std::string {
        char text[200];
        if (!output.measured) {
            return "the output's loudness could not be measured";
        }
        // A loudness target brings the true-peak maximum with it, so either request has it
        // checked. A peak exactly at the maximum passes.
        if (target.hasTruePeak || target.hasLoudness) {
            if (output.truePeakDb > target.maxTruePeakDb) {
                std::snprintf(text, sizeof(text),
                              "the output's true peak came out at %+.3f dBTP, over the %+.2f "
                              "dBTP maximum",
                              output.truePeakDb, target.maxTruePeakDb);
                return text;
            }
        }
        // With an album target the loudness belongs to the album as a whole, and a single file may
        // well lie off it, so only its true peak is judged.
        if (target.hasLoudness && !albumTarget &&
            std::fabs(output.integratedLufs - target.loudnessLufs) > kLoudnessToleranceLu) {
            std::snprintf(text, sizeof(text),
                          "the output's loudness came out at %+.2f LUFS, off the %+.2f LUFS "
                          "target by more than %.1f LU",
                          output.integratedLufs, target.loudnessLufs, kLoudnessToleranceLu);
            return text;
        }
        return {};
    };
}

std::vector<SessionSummary> runBatch(const std::vector<BatchFile>& files, const RunOptions& options,
                                     const std::string& plugin, const OutputGuard& guard,
                                     int32_t threads, bool progress, const TargetRequest* target,
                                     bool albumTarget, const FileFinished& onFinished) {
    std::vector<SessionSummary> summaries(files.size());
    std::vector<FileProgress> fileProgress(files.size());
    // The index of the next file to take, shared by the workers; finished counts those completed.
    std::atomic<size_t> next{0};
    std::atomic<size_t> finished{0};

    // Totals up front from the headers, so the ETA counts files not yet started. Only of
    // regular files: a FIFO or a pipe gives its bytes once, to its session.
    for (size_t i = 0; i < files.size(); ++i) {
        std::error_code ec;
        if (!fs::is_regular_file(files[i].input, ec)) {
            continue;
        }
        std::string ignored;
        if (std::unique_ptr<AudioReader> reader = openAudioReader(files[i].input, ignored)) {
            // A header that gives a negative length counts as 0, and a file that cannot be opened
            // keeps 0. Neither is an error here, as the session opens the file again and reports
            // for itself.
            fileProgress[i].total.store(std::max<int64_t>(reader->info().frames, 0),
                                        std::memory_order_relaxed);
        }
    }

    auto work = [&]() {
        // fetch_add hands each index to one worker, so a file is rendered once and summaries[i]
        // has a single writer and needs no lock. A worker that gets an index past the end stops.
        for (size_t i = next.fetch_add(1); i < files.size(); i = next.fetch_add(1)) {
            SessionRequest request;
            request.input = files[i].input;
            request.plot = files[i].plot;
            request.output = files[i].output;
            request.plugin = plugin;
            // The options, the guard and the target are passed by pointer, so they must live until
            // runOnThreads has returned.
            request.options = &options;
            request.guard = &guard;
            request.metering = options.metering;
            // Receives the number of sessions running at once, so that the measuring threads can
            // be chosen with it in mind.
            request.truePeakThreads = truePeakThreadsFor(threads);
            request.overrides = files[i].overrides;
            request.cachedInput = files[i].audio;
            if (target != nullptr) {
                request.target = target;
                request.solution = files[i].solution;
                request.albumTarget = albumTarget;
                request.check = targetCheck(*target, albumTarget);
            }
            if (options.verbose) {
                request.prepare = [](PluginHost& host) { printHostCallbacks(host); };
            }
            FileProgress& mine = fileProgress[i];
            request.progress = [&mine](int64_t done, int64_t total) {
                mine.done.store(done, std::memory_order_relaxed);
                // A total of 0 does not overwrite the one found in the header, which would make
                // the ETA lose the file.
                if (total > 0) {
                    mine.total.store(total, std::memory_order_relaxed);
                }
            };
            summaries[i] = runFileSession(request);
            if (onFinished) {
                // Called on the worker's thread, so for different files it may run at the same
                // time; a callback that shares state must lock it itself.
                onFinished(i, summaries[i]);
            }
            // A failed file counts as done for the ETA.
            mine.done.store(mine.total.load(std::memory_order_relaxed), std::memory_order_relaxed);
            // Release pairs with the acquire in show. It comes last, after the callback, so a file
            // is not counted while its callback still runs.
            finished.fetch_add(1, std::memory_order_release);
        }
    };

    const auto start = std::chrono::steady_clock::now();
    // A plain bool, so show must not run on two threads at once, and it is read again only after
    // runOnThreads returns.
    bool shown = false;
    auto show = [&]() {
        const size_t done = finished.load(std::memory_order_acquire);
        // Nothing more is drawn once all files are done.
        if (!progress || done == files.size()) {
            return;
        }
        int64_t framesDone = 0;
        int64_t framesTotal = 0;
        for (const FileProgress& p : fileProgress) {
            // The counters are read one after the other while workers go on writing, so the sums
            // are only roughly of one moment, which is enough for an estimate.
            framesDone += p.done.load(std::memory_order_relaxed);
            framesTotal += p.total.load(std::memory_order_relaxed);
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Both divisions round down: 3 of 12 million frames give 25 percent, and 25 * 30 / 100
        // fills 7 of the 30 places. Without a known total it stays at 0.
        const int percent = framesTotal > 0 ? static_cast<int>(framesDone * 100 / framesTotal) : 0;
        constexpr int kWidth = 30;
        char bar[kWidth + 1];
        for (int i = 0; i < kWidth; ++i) {
            bar[i] = i < percent * kWidth / 100 ? '#' : '.';
        }
        bar[kWidth] = '\0';
        const std::string eta =
            framesDone > 0 && framesTotal > framesDone
                ? clockText(elapsed * static_cast<double>(framesTotal - framesDone) / framesDone)
                : std::string("--:--");
        // Returns to the start of the line and erases it first, so a shorter text leaves nothing
        // of the longer one before it.
        std::fprintf(stderr, "\r\033[K[%s] %3d%%  %zu of %zu files done, %d at once, ETA %s", bar,
                     percent, done, files.size(), threads, eta.c_str());
        std::fflush(stderr);
        shown = true;
    };
    runOnThreads(threads, work, show);
    // Erases the last progress line, and only if one was drawn, so a run without progress puts no
    // escape codes into stderr.
    if (shown) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
    }
    return summaries;
}

std::string batchTable(const std::vector<SessionSummary>& summaries) {
    std::vector<std::string> names;
    // Starts at 4, the length of the heading "File", so an empty list still lines up.
    size_t nameWidth = 4;
    for (const SessionSummary& s : summaries) {
        names.push_back(displayText(fs::path(s.input).filename().string()));
        nameWidth = std::max(nameWidth, names.back().size());
    }
    // The cap limits the padding and does not cut names: a name of 50 bytes is printed whole and
    // pushes its row's other columns to the right.
    nameWidth = std::min<size_t>(nameWidth, 40);
    const int width = static_cast<int>(nameWidth);
    std::string out;
    char row[1024];
    std::snprintf(row, sizeof(row), "%-*s  %-7s  %-14s  %-14s  %s\n", width, "File", "Result",
                  "Loudness out", "True peak out", "Gain reduction / reason");
    out += row;
    size_t failures = 0;
    size_t warned = 0;
    size_t skipped = 0;
    for (size_t i = 0; i < summaries.size(); ++i) {
        const SessionSummary& s = summaries[i];
        const char* name = names[i].c_str();
        // Tested before failure, so a skipped file needs no ok flag. With a nonzero exit code it
        // falls through and is listed as failed.
        if (s.skipped && s.exitCode == 0) {
            ++skipped;
            const LoudnessFigures& o = s.outputLoudness;
            std::snprintf(row, sizeof(row), "%-*s  %-7s  %-14s  %-14s  %s\n", width, name,
                          "skipped",
                          o.measured ? levelText(o.integratedLufs, "LUFS").c_str() : "n/a",
                          o.measured ? levelText(o.truePeakDb, "dBTP").c_str() : "n/a",
                          "complete from an earlier run");
            out += row;
            continue;
        }
        if (!(s.ok && s.exitCode == 0)) {
            ++failures;
            // The reason takes the place of the figures, and continue passes over the file's
            // warnings and notes.
            std::snprintf(row, sizeof(row), "%-*s  %-7s  %s\n", width, name, "FAILED",
                          displayText(s.error).c_str());
            out += row;
            continue;
        }
        const std::vector<std::string> warnings = summaryWarnings(s);
        // Counts files that have warnings, not the warnings themselves.
        warned += warnings.empty() ? 0 : 1;
        const LoudnessFigures& o = s.outputLoudness;
        std::string reduction = "n/a";
        if (s.render.gainMeasured) {
            char text[32];
            // A lowest gain of -6.02 dB is shown as "6.02 dB deepest". The maximum keeps a gain
            // above unity from appearing as a negative reduction, and unity from appearing as
            // "-0.00".
            std::snprintf(text, sizeof(text), "%.2f dB deepest",
                          std::max(0.0, -toDecibels(s.render.lowestGain)));
            reduction = text;
        }
        std::snprintf(row, sizeof(row), "%-*s  %-7s  %-14s  %-14s  %s\n", width, name,
                      warnings.empty() ? "ok" : "warned",
                      o.measured ? levelText(o.integratedLufs, "LUFS").c_str() : "n/a",
                      o.measured ? levelText(o.truePeakDb, "dBTP").c_str() : "n/a",
                      reduction.c_str());
        out += row;
        // Under the file's row, where the table shows no figure for them.
        for (const std::string& warning : warnings) {
            // The empty name is padded to the column's width, so the text begins under "Result".
            std::snprintf(row, sizeof(row), "%-*s  warning: %s\n", width, "", warning.c_str());
            out += row;
        }
        for (const std::string& note : s.notes) {
            std::snprintf(row, sizeof(row), "%-*s  note: %s\n", width, "", note.c_str());
            out += row;
        }
    }
    // One setting for the album: what it was and what the album as one comes to.
    if (!summaries.empty() && summaries[0].target.active && summaries[0].target.album) {
        // The first file's report stands for all, so this line relies on every session having been
        // given the same solution.
        const TargetReport& t = summaries[0].target;
        std::snprintf(row, sizeof(row),
                      "Album target: %s, one setting for all (Threshold %.2f dB, MaxOutput %.2f "
                      "dB) after %d measuring passes: album loudness %+.2f LUFS, true peak "
                      "%+.2f dBTP\n",
                      t.request.hasLoudness ? levelText(t.request.loudnessLufs, "LUFS").c_str()
                                            : "the true peak's maximum",
                      t.solution.thresholdDb, t.solution.maxOutputDb, t.solution.passes,
                      t.solution.expectedLufs, t.solution.expectedTruePeakDb);
        out += row;
    }
    // Skipped files count as done: 12 files with 2 failed and 3 skipped give "10 of 12 files done,
    // 2 failed, 3 skipped as complete". The line break comes only at the end, as the parts below
    // may follow.
    std::snprintf(row, sizeof(row), "%zu of %zu files done, %zu failed",
                  summaries.size() - failures, summaries.size(), failures);
    out += row;
    if (skipped > 0) {
        std::snprintf(row, sizeof(row), ", %zu skipped as complete", skipped);
        out += row;
    }
    if (warned > 0) {
        std::snprintf(row, sizeof(row), ", %zu with warnings", warned);
        out += row;
    }
    return out + "\n";
}

}  // namespace qm::cli
