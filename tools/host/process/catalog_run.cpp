// Run records, the completeness check and the results log's lines.
#include "tools/host/process/catalog_run.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "tools/host/cli/json_text.h"
#include "tools/host/files/audio_file.h"

namespace qm::cli {

namespace {

namespace fs = std::filesystem;

// The whole first line of a record must equal this text or checkCompletion rejects the record.
// Change it whenever the meaning or layout of the lines below it changes, so that older records
// lead to a new run instead of being misread.
constexpr const char* kRecordHeader = "quarnel-host run record 1";
constexpr const char* kRecordExtension = ".qmrun";
// A record is a few kilobytes; anything far larger is not one.
constexpr long kMostRecordBytes = 1 << 22;

// The text becomes the key's "host" field, so a new QM_VERSION makes outputs recorded under the
// old one count as not complete.
std::string hostVersion() {
#ifdef QM_VERSION
    return std::string("quarnel-host ") + QM_VERSION;
#else
    return "quarnel-host";
#endif
}

// regular is the flag to test first: it is set only when size and time were both read, so the
// zeros elsewhere never pass for real facts.
struct FileFacts {
    bool regular = false;
    uint64_t size = 0;
    int64_t time = 0;  // the file system's modification time, in its clock's ticks
};

// Follows symbolic links, so a link to a regular file yields its target's facts. The error_code
// overloads keep a file that vanishes between the calls from throwing; it is then reported as not
// regular.
FileFacts factsOf(const std::string& path) {
    FileFacts facts;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        return facts;
    }
    const uint64_t size = fs::file_size(path, ec);
    if (ec) {
        return facts;
    }
    const fs::file_time_type time = fs::last_write_time(path, ec);
    if (ec) {
        return facts;
    }
    facts.regular = true;
    facts.size = size;
    facts.time = static_cast<int64_t>(time.time_since_epoch().count());
    return facts;
}

// Reads through a fixed buffer and gives up once the text passes 4,194,304 bytes, so a huge file
// under a record's name is never loaded whole. After false, text may hold a partial read and must
// not be used.
bool readWhole(const std::string& path, std::string& text) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) {
        return false;
    }
    text.clear();
    char buffer[8192];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file.get())) > 0) {
        text.append(buffer, n);
        if (text.size() > static_cast<size_t>(kMostRecordBytes)) {
            return false;
        }
    }
    return std::ferror(file.get()) == 0;
}

// Seventeen significant digits are enough for a double to survive the trip through text, so
// checkCompletion gets back the value writeRunRecord had. An infinity becomes "inf" or "-inf",
// which strtod also reads.
std::string numberText(double value) {
    char text[40];
    std::snprintf(text, sizeof(text), "%.17g", value);
    return text;
}

// Why a key's field differs, in words.
std::string differenceText(const std::string& field) {
    if (field == "host") {
        return "it was made by another version of quarnel-host";
    }
    if (field == "plugin") {
        return "it was made with another plug-in, or the plug-in changed since";
    }
    if (field == "input") {
        return "the input changed since it was made";
    }
    if (field == "album") {
        return "the album's inputs changed since it was made";
    }
    return "it was made with other settings";
}

// Takes completion by value and changes just these two members, so outputExists, found before the
// first possible failure, reaches the caller with every reason.
Completion notComplete(Completion completion, const std::string& reason) {
    completion.complete = false;
    completion.reason = reason;
    return completion;
}

struct OutputShape {
    int64_t frames = 0;
    int32_t sampleRate = 0;
    int32_t channels = 0;
};

// Opening the output with the audio reader also proves that its header can be parsed, which size
// and time alone would not show.
bool readShape(const std::string& output, OutputShape& shape, std::string& error) {
    std::unique_ptr<AudioReader> reader = openAudioReader(output, error);
    if (!reader) {
        return false;
    }
    shape.frames = reader->info().frames;
    shape.sampleRate = reader->info().sampleRate;
    shape.channels = reader->info().channels;
    return true;
}

// The one formatter for both writing and checking: the two texts are compared as strings, so
// changing a field or its order here makes existing records mismatch.
std::string shapeLine(const FileFacts& facts, const OutputShape& shape) {
    char text[160];
    std::snprintf(text, sizeof(text), "%" PRIu64 " %" PRId64 " %" PRId64 " %d %d", facts.size,
                  facts.time, shape.frames, shape.sampleRate, shape.channels);
    return text;
}

// The days since 1970-01-01 as a civil date (proleptic Gregorian).
void civilDate(int64_t days, int64_t& year, int& month, int& day) {
    // Moves day 0 to 0000-03-01. Years then start in March and a leap day falls at the very end of
    // its year, which keeps the month arithmetic regular.
    days += 719468;
    // An era is 400 years, or 146097 days. The adjustment for negative days turns C++'s rounding
    // toward zero into rounding down, so dayOfEra stays within 0 to 146096.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // Takes out the leap days before dividing by 365. For 1970-01-01, days is 719468, era 4 and
    // dayOfEra 135080, so this is (135080 - 92 + 3 - 0) / 365 = 369.
    const int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Counts months from March as 0, using the 153 days of each five-month run from March.
    // Continuing the example, dayOfYear is 306 and mp is 1532 / 153 = 10, which gives day 1 and
    // month 1.
    const int64_t mp = (5 * dayOfYear + 2) / 153;
    day = static_cast<int>(dayOfYear - (153 * mp + 2) / 5 + 1);
    month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close the March-based year, so they belong to the next civil year: 369
    // + 1600 + 1 = 1970.
    year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

std::string utcNow() {
    const int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                std::chrono::system_clock::now().time_since_epoch())
                                .count();
    // Rounds down for times before 1970 too, so inDay stays within 0 to 86399. Second -1 gives day
    // -1 and inDay 86399, which is 23:59:59 on 1969-12-31.
    const int64_t days = (seconds >= 0 ? seconds : seconds - 86399) / 86400;
    const int64_t inDay = seconds - days * 86400;
    int64_t year = 0;
    int month = 0;
    int day = 0;
    civilDate(days, year, month, day);
    char text[48];
    std::snprintf(text, sizeof(text), "%04" PRId64 "-%02d-%02dT%02d:%02d:%02dZ", year, month, day,
                  static_cast<int>(inDay / 3600), static_cast<int>(inDay / 60 % 60),
                  static_cast<int>(inDay % 60));
    return text;
}

}  // namespace

// Reads the plug-in in chunks, counting and hashing as it goes. A read error partway returns empty
// instead of the hash of a prefix, and checkCompletion treats an empty field as unidentifiable, so
// such a run never counts as complete.
std::string pluginFingerprint(const std::string& plugin) {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(plugin.c_str(), "rb"),
                                                         &std::fclose);
    if (!file) {
        return {};
    }
    // FNV-1a: a changed byte anywhere changes it; collisions need intent, not an update.
    uint64_t hash = 0xCBF29CE484222325ull;
    uint64_t size = 0;
    unsigned char buffer[65536];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file.get())) > 0) {
        for (size_t i = 0; i < n; ++i) {
            // The buffer is unsigned so that bytes above 127 are not sign-extended into the hash's
            // upper bits. The product wraps modulo 2^64, as FNV-1a requires.
            hash = (hash ^ buffer[i]) * 0x100000001B3ull;
        }
        size += n;
    }
    if (std::ferror(file.get()) != 0) {
        return {};
    }
    char text[64];
    std::snprintf(text, sizeof(text), "%" PRIu64 " bytes, fnv1a %016" PRIx64, size, hash);
    return text;
}

// Uses the file name without its directory and does not read the contents. The same file reached
// by another path still matches if its name, size and modification time are the same.
std::string fileFingerprint(const std::string& path) {
    const FileFacts facts = factsOf(path);
    if (!facts.regular) {
        return {};
    }
    return fs::path(path).filename().string() + " " + std::to_string(facts.size) + " bytes, time " +
           std::to_string(facts.time);
}

// Builds the fields in the order checkCompletion compares them, so the first one that differs
// supplies the reason. An option added later that changes the output's bytes must be added to
// settings, or old outputs will be taken as complete.
RunKey runKey(const RunOptions& options, const std::string& pluginPrint, const std::string& input,
              const std::vector<std::string>& albumInputs) {
    RunKey key;
    key.fields.emplace_back("host", hostVersion());
    key.fields.emplace_back("plugin", pluginPrint);
    key.fields.emplace_back("input", fileFingerprint(input));
    // Every option that reaches the output's bytes; none that only reports.
    std::string settings = "program " + std::to_string(options.program) + ", block " +
                           std::to_string(options.blockSize) + ", bits " +
                           std::to_string(options.bits) + ", format " + jsonString(options.format) +
                           ", dither " + (options.dither ? "tpdf" : "none") + ", metering " +
                           (options.metering ? "on" : "off") + ", params [";
    // Each parameter is quoted as a JSON string, so one that contains ", " cannot read the same as
    // two separate ones. Their order counts as well.
    for (size_t i = 0; i < options.params.size(); ++i) {
        settings += (i == 0 ? "" : ", ") + jsonString(options.params[i]);
    }
    settings += "]";
    if (options.hasTargetLoudness) {
        settings += ", target loudness " + numberText(options.targetLoudnessLufs);
    }
    // A loudness target brings the peak ceiling into the key even when no ceiling was asked for,
    // so a different maxTruePeakDb then makes a different key.
    if (options.hasMaxTruePeak || options.hasTargetLoudness) {
        settings += ", max true peak " + numberText(options.maxTruePeakDb);
    }
    if (options.perTrack) {
        settings += ", per track";
    }
    // Without meters the summary and a broadcast WAV's loudness fields say "unknown".
    if (options.noMeters) {
        settings += ", no meters";
    }
    key.fields.emplace_back("settings", settings);
    // The field is left out when there is no album, and checkCompletion notices a field present on
    // just one side. The inputs are joined in the order given, so reordering the album also
    // changes the key.
    if (!albumInputs.empty()) {
        std::string album;
        for (size_t i = 0; i < albumInputs.size(); ++i) {
            album += (i == 0 ? "" : "; ") + albumInputs[i];
        }
        key.fields.emplace_back("album", album);
    }
    return key;
}

std::string recordPath(const std::string& output) {
    return output + kRecordExtension;
}

// Goes from the file itself to its record, the key, the audio header, the plot and last the stored
// results, and stops at the first mismatch. complete turns true only on the final lines, so each
// early return means the output is made again.
Completion checkCompletion(const RunKey& key, const std::string& output, const std::string& plot) {
    Completion completion;
    const FileFacts facts = factsOf(output);
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link counts as an existing output
    // although factsOf found no regular file. The reason then says it is not a regular file
    // instead of not there yet.
    completion.outputExists = fs::exists(fs::symlink_status(output, ec));
    if (!facts.regular) {
        return notComplete(completion, completion.outputExists ? "it is not a regular file"
                                                               : "it is not there yet");
    }
    std::string text;
    if (!readWhole(recordPath(output), text)) {
        return notComplete(completion, "no record of a finished run lies beside it");
    }
    // The record, line by line: its header, the key's fields, the output, the figures, the
    // summary.
    std::vector<std::pair<std::string, std::string>> lines;
    size_t at = 0;
    bool first = true;
    bool headed = false;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) {
            // A record always ends its last line: a cut one is no record.
            return notComplete(completion, "its run record is incomplete");
        }
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        if (first) {
            headed = line == kRecordHeader;
            first = false;
            continue;
        }
        // Splits at the first space only, since values contain spaces themselves: "output 900 5 44
        // 2 1" becomes "output" and "900 5 44 2 1". A line without a space becomes a name with an
        // empty value.
        const size_t space = line.find(' ');
        lines.emplace_back(line.substr(0, space),
                           space == std::string::npos ? std::string() : line.substr(space + 1));
    }
    if (!headed) {
        return notComplete(completion, "its run record is not one this version reads");
    }
    // Returns the first line of that name. Every call overwrites found, so it has to be tested
    // before the next lookup.
    auto value = [&lines](const std::string& name, bool& found) -> std::string {
        found = false;
        for (const auto& line : lines) {
            if (line.first == name) {
                found = true;
                return line.second;
            }
        }
        return {};
    };
    bool found = false;
    for (const auto& field : key.fields) {
        // Without this test, an empty fingerprint now would match an empty one in the record, and
        // two unreadable files would pass as the same.
        if (field.second.empty()) {
            return notComplete(completion, "its " + field.first + " cannot be identified");
        }
        const std::string recorded = value("key." + field.first, found);
        // Compares the quoted forms, so the record's text never has to be unescaped.
        if (!found || recorded != jsonString(field.second)) {
            return notComplete(completion, differenceText(field.first));
        }
    }
    // A field the record has and this run lacks (the album's) is a difference too.
    for (const auto& line : lines) {
        if (line.first.compare(0, 4, "key.") != 0) {
            continue;
        }
        bool known = false;
        for (const auto& field : key.fields) {
            known = known || line.first == "key." + field.first;
        }
        if (!known) {
            return notComplete(completion, differenceText(line.first.substr(4)));
        }
    }
    const std::string recordedShape = value("output", found);
    OutputShape shape;
    std::string error;
    if (!readShape(output, shape, error)) {
        return notComplete(completion, "it cannot be read (" + error + ")");
    }
    if (!found || recordedShape != shapeLine(facts, shape)) {
        return notComplete(completion, "it changed since its run (its size, time or header)");
    }
    // The plot only has to exist as a regular file; the record holds nothing about its contents,
    // so an edited plot still passes.
    if (!plot.empty() && !factsOf(plot).regular) {
        return notComplete(completion, "its plot is not there");
    }
    completion.summaryJson = value("summary", found);
    // reportedJson and resultLine drop the first character of this text to put their own members
    // in front, so it must start with a brace.
    if (!found || completion.summaryJson.size() < 2 || completion.summaryJson[0] != '{') {
        return notComplete(completion, "its run record holds no summary");
    }
    const std::string figures = value("loudness", found);
    double n[4] = {0.0, 0.0, 0.0, 0.0};
    int measured = 0;
    char a[40], b[40], c[40], d[40];
    // The figures are optional: if the line is absent or malformed, outputLoudness keeps its
    // defaults and the output still counts as complete. The width of 39 leaves room for the
    // terminator in each 40-character buffer.
    if (found &&
        std::sscanf(figures.c_str(), "%d %39s %39s %39s %39s", &measured, a, b, c, d) == 5) {
        const char* parts[4] = {a, b, c, d};
        for (int i = 0; i < 4; ++i) {
            n[i] = std::strtod(parts[i], nullptr);
        }
        completion.outputLoudness.measured = measured != 0;
        completion.outputLoudness.integratedLufs = n[0];
        completion.outputLoudness.rangeLu = n[1];
        completion.outputLoudness.samplePeakDb = n[2];
        completion.outputLoudness.truePeakDb = n[3];
    }
    completion.complete = true;
    return completion;
}

// Takes the size, time and shape from the file on disk, so call it only once the output has its
// final name and contents; any later touch makes checkCompletion reject it.
bool writeRunRecord(const OutputGuard& guard, const RunKey& key, const SessionSummary& summary,
                    std::string& error) {
    const FileFacts facts = factsOf(summary.output);
    OutputShape shape;
    if (!facts.regular || !readShape(summary.output, shape, error)) {
        error = "cannot record the run of '" + summary.output +
                "': " + (facts.regular ? error : std::string("it is not a regular file"));
        return false;
    }
    std::string text = std::string(kRecordHeader) + "\n";
    for (const auto& field : key.fields) {
        text += "key." + field.first + " " + jsonString(field.second) + "\n";
    }
    text += "output " + shapeLine(facts, shape) + "\n";
    const LoudnessFigures& o = summary.outputLoudness;
    text += "loudness " + std::string(o.measured ? "1 " : "0 ") + numberText(o.integratedLufs) +
            " " + numberText(o.rangeLu) + " " + numberText(o.samplePeakDb) + " " +
            numberText(o.truePeakDb) + "\n";
    // The parser takes one line per entry, so the summary's JSON must hold no raw line break.
    text += "summary " + summaryJson(summary) + "\n";
    return guard.writeFile(recordPath(summary.output),
                           std::vector<uint8_t>(text.begin(), text.end()), error);
}

// The earlier run's JSON is carried over as text in recordedJson, while the loudness figures are
// also copied as numbers for code that reads the summary's members.
SessionSummary skippedSummary(const std::string& input, const std::string& output,
                              const Completion& completion) {
    SessionSummary summary;
    summary.ok = true;
    summary.exitCode = 0;
    summary.input = input;
    summary.output = output;
    summary.skipped = true;
    summary.recordedJson = completion.summaryJson;
    summary.outputLoudness = completion.outputLoudness;
    return summary;
}

std::string reportedJson(const SessionSummary& summary) {
    if (!summary.skipped) {
        return summaryJson(summary);
    }
    // Swaps the opening brace for a new first member: {"a": 1} becomes {"skipped": true, "a": 1}.
    // recordedJson must not be empty, since substr(1) would then throw; a completion that passed
    // checkCompletion meets this.
    return "{\"skipped\": true, " + summary.recordedJson.substr(1);
}

std::string resultLine(const SessionSummary& summary, const std::string& redone) {
    // Skipped is tested first because skippedSummary also sets ok and exit code 0. A session that
    // is ok but has a nonzero exit code is logged as failed.
    const char* status = summary.skipped                       ? "skipped"
                         : summary.ok && summary.exitCode == 0 ? "processed"
                                                               : "failed";
    std::string line = "{\"status\": " + jsonString(status);
    if (!redone.empty()) {
        line += ", \"redone\": " + jsonString(redone);
    }
    // This is the moment the line is built, so for a skipped file it is the time of this check and
    // not of the run that made the output.
    line += ", \"finished\": " + jsonString(utcNow());
    // Uses the recorded JSON directly instead of reportedJson, since status already says the file
    // was skipped. Dropping the brace joins its members to the object opened above.
    const std::string json = summary.skipped ? summary.recordedJson : summaryJson(summary);
    return line + ", " + json.substr(1) + "\n";
}

}  // namespace qm::cli
