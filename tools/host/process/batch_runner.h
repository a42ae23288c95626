// Many files at once (process IN... --out-dir DIR): each file through its own plug-in
// instance on a pool of threads, one combined progress line with an ETA, a results table.
//
// Contract: runBatch is called on the main thread and returns when every file is done; a
// file that fails is reported in its summary and does not stop the others. Each session
// registers its partial output, so an interruption or a crash leaves no partial file (the
// signal handlers delete them). An input that is not a regular file (a FIFO, /dev/stdin) is
// read once, when its turn comes: its length counts for the ETA from then on. Nothing throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/host/process/process_session.h"

namespace qm::cli {

struct BatchFile {
    std::string input;
    std::string output;
    std::string plot;  // its picture, with --plot
    // With targets: the settings found for this file, and its input held in memory.
    std::vector<ParameterSetting> overrides;
    std::shared_ptr<const MemoryAudio> audio;
    TargetSolution solution;
};

/// The output of each input in dir: its file name, with the extension of --format when that
/// is given. False with error when two inputs would write the same output.
bool planBatch(const std::vector<std::string>& inputs, const std::string& dir,
               const std::string& format, std::vector<BatchFile>& files, std::string& error);

/// Protects every input and claims every output from guard; kExitOk, or the exit code after
/// the reason was printed (an output that is another file's input, say).
int claimBatch(const std::vector<BatchFile>& files, OutputGuard& guard);

/// Files at once: jobs when given, else one per core, never more than the files or than the
/// partial outputs the cleanup table holds.
int32_t batchThreads(int32_t jobs, size_t files);

/// Called on the worker thread as each file's session ends, with its index in files; it may
/// change the summary (a run record that could not be written fails the file).
using FileFinished = std::function<void(size_t index, SessionSummary& summary)>;

/// Runs every file, whose outputs guard has claimed; progress shows a combined line on stderr
/// when it is a terminal. With target, each file's output is checked against it before it is
/// written (the true peak; and the loudness unless albumTarget, where the album's counts).
std::vector<SessionSummary> runBatch(const std::vector<BatchFile>& files, const RunOptions& options,
                                     const std::string& plugin, const OutputGuard& guard,
                                     int32_t threads, bool progress,
                                     const TargetRequest* target = nullptr,
                                     bool albumTarget = false, const FileFinished& onFinished = {});

/// The check a target's output passes before it is written (SessionRequest::check).
std::function<std::string(const LoudnessFigures&)> targetCheck(const TargetRequest& target,
                                                               bool albumTarget);

/// One line a file: name, result (ok, warned, skipped or FAILED), output loudness and true peak,
/// deepest reduction or the reason it failed, with a line under it for each of its warnings; and a
/// last line counting the failures and the files with warnings.
std::string batchTable(const std::vector<SessionSummary>& summaries);

/// "m:ss" or "h:mm:ss".
std::string clockText(double seconds);

}  // namespace qm::cli
