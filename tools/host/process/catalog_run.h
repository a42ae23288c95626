// What makes a catalog's runs resumable and their results collectable (process
// --skip-complete, --jsonl): the run record beside each finished output, the check that an
// output is complete and was made as this run would make it, and the results log's lines.
//
// A run record (OUT.qmrun) is written after its output was renamed into place, so it exists
// only for an output a run finished. It holds what made the output (the host's version, the
// plug-in's bytes, the input's name, size and time, every setting that reaches the audio and,
// for an album's one setting, every album input) and what the output then was (its size,
// time, frames, rate and channels), with the run's JSON summary. An output counts as complete
// only when all of it still holds; anything else (no record, another setting, an input changed
// or newer, an output truncated, replaced or touched) has it made again.
//
// Contract: plain functions on any thread, one file each; records are written through the
// output guard, which must have claimed them. Nothing throws.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/host/cli/options.h"
#include "tools/host/files/output_guard.h"
#include "tools/host/process/process_session.h"

namespace qm::cli {

/// What a run is made of, field by field ("host", "plugin", "input", "settings", "album").
struct RunKey {
    std::vector<std::pair<std::string, std::string>> fields;
};

/// The plug-in's size and a hash of its bytes; empty when it cannot be read.
std::string pluginFingerprint(const std::string& plugin);

/// A regular file's name, size and modification time; empty for anything else (a FIFO, a
/// file that is not there), which no record can vouch for.
std::string fileFingerprint(const std::string& path);

/// The key of the run that makes input's output with options. albumInputs: the fingerprints
/// of all the album's inputs when one setting is found for the album as a whole, else empty.
RunKey runKey(const RunOptions& options, const std::string& pluginPrint, const std::string& input,
              const std::vector<std::string>& albumInputs = {});

/// Where output's run record lives.
std::string recordPath(const std::string& output);

struct Completion {
    bool complete = false;
    bool outputExists = false;
    std::string reason;              // why the output is made again, when it is
    std::string summaryJson;         // complete: the summary of the run that made it
    LoudnessFigures outputLoudness;  // complete: as that run measured them
};

/// Whether output is complete as key would make it, and its plot too when plot is not empty.
Completion checkCompletion(const RunKey& key, const std::string& output, const std::string& plot);

/// Writes output's run record after its run succeeded; false with the reason in error.
bool writeRunRecord(const OutputGuard& guard, const RunKey& key, const SessionSummary& summary,
                    std::string& error);

/// The summary of a file skipped as complete: its run's, marked so.
SessionSummary skippedSummary(const std::string& input, const std::string& output,
                              const Completion& completion);

/// The summary's JSON object: the session's own, or the earlier run's for a skipped file.
std::string reportedJson(const SessionSummary& summary);

/// A results log's line for a file: {"status": "processed", "skipped" or "failed",
/// "redone": why it was made again (when it was), "finished": UTC time, then the summary's
/// fields}, with its newline.
std::string resultLine(const SessionSummary& summary, const std::string& redone);

}  // namespace qm::cli
