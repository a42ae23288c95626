// `quarnel-host analyze FILE...`: measures files without processing them: integrated loudness,
// loudness range, sample and true peak, peak-to-loudness ratio and clipped samples, one row a
// file and the album's totals, the files on worker threads.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>

#include "tools/host/cli/commands.h"
#include "tools/host/cli/json_text.h"
#include "tools/host/cli/options.h"
#include "tools/host/files/audio_file.h"
#include "tools/host/files/output_guard.h"
#include "tools/host/measure/loudness.h"
#include "tools/host/system/worker_threads.h"

namespace qm::cli {

namespace {

// Measures the given files in parallel and reports them as a table or a JSON document. runAnalyze
// makes one Analysis a file, worker threads fill them through analyze, and the main thread then
// formats them in the order of the arguments. Each Analysis keeps its meter alive after its own
// figures are taken, because the album figures are computed from the meters together. A file that
// fails keeps its error in its own entry and does not stop the others.
struct Analysis {
    bool ok = false;
    std::string error;
    std::string file;
    AudioInfo info;
    int64_t frames = 0;
    int64_t clipped = 0;
    bool inputEndedEarly = false;
    std::unique_ptr<LoudnessMeter> meter;
    LoudnessFigures figures;
};

/// The magnitude from which a sample counts as clipped: the format's largest positive code
/// (a negative sample may reach one step further), or full scale for float and unknown ones.
float clipLevel(const SampleFormat& format) {
    if (format.isFloat || format.bits <= 0 || format.bits > 32) {
        return 1.0f;
    }
    // For 16 bits this is 1 - 2^-15 = 32767/32768, about 0.99997; for 32 bits the float rounds to
    // 1.0.
    return static_cast<float>(1.0 - std::ldexp(1.0, -(format.bits - 1)));
}

// Fills one entry and touches nothing else, so workers can run it on different entries at once. On
// an early return ok stays false and error says why.
void analyze(Analysis& a) {
    std::unique_ptr<AudioReader> reader = openAudioReader(a.file, a.error);
    if (!reader) {
        return;
    }
    a.info = reader->info();
    if (a.info.channels > 2) {
        a.error = "it has " + std::to_string(a.info.channels) +
                  " channels; mono and stereo files can be measured";
        return;
    }
    a.meter = std::make_unique<LoudnessMeter>();
    if (!a.meter->start(a.info.channels, a.info.sampleRate, a.error)) {
        return;
    }
    const float clip = clipLevel(a.info.sampleFormat);
    constexpr int64_t kBlock = 16384;
    // Sized in samples, while reader and meter count in frames: a stereo block holds 32768 floats
    // for 16384 frames.
    std::vector<float> block(static_cast<size_t>(kBlock * a.info.channels));
    for (;;) {
        const int64_t got = reader->read(block.data(), kBlock);
        // Zero and negative results both end the loop; what was read until then is still measured,
        // and a shortfall shows in inputEndedEarly.
        if (got <= 0) {
            break;
        }
        const size_t samples = static_cast<size_t>(got * a.info.channels);
        for (size_t i = 0; i < samples; ++i) {
            // Counts samples, not frames: a stereo frame at full scale in both channels adds two.
            // NaN compares false and is not counted.
            a.clipped += std::fabs(block[i]) >= clip ? 1 : 0;
        }
        a.meter->add(block.data(), got);
        a.frames += got;
    }
    // The meter gives no figures until it is finished.
    a.meter->finish();
    a.figures = a.meter->figures();
    // Can be told only when the header states a length: 900 frames read of 1000 promised sets it.
    a.inputEndedEarly = a.info.frames != kUnknownLength && a.frames < a.info.frames;
    a.ok = a.figures.measured;
    if (!a.ok) {
        a.error = "its loudness cannot be measured";
    }
}

std::string number(double value, const char* format) {
    if (!std::isfinite(value)) {
        return "-inf";  // silence
    }
    char text[32];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

/// Peak-to-loudness ratio: the true peak above the integrated loudness.
double ratio(const LoudnessFigures& f) {
    return f.truePeakDb - f.integratedLufs;
}

// The column widths must match those of the header in runAnalyze. A name longer than width is not
// cut; it pushes its row to the right.
std::string row(int width, const std::string& name, const LoudnessFigures& f, int64_t clipped) {
    char text[512];
    // The ratio is tested here because number would print any non-finite value as "-inf". For
    // digital silence it is -inf minus -inf, which is NaN, and the column shows "n/a".
    std::snprintf(
        text, sizeof(text), "%-*s  %11s  %7s  %11s  %11s  %8s  %7lld\n", width, name.c_str(),
        number(f.integratedLufs, "%+.2f LUFS").c_str(), number(f.rangeLu, "%.1f LU").c_str(),
        number(f.samplePeakDb, "%+.2f dBFS").c_str(), number(f.truePeakDb, "%+.2f dBTP").c_str(),
        std::isfinite(ratio(f)) ? number(ratio(f), "%.2f dB").c_str() : "n/a",
        static_cast<long long>(clipped));
    return text;
}

std::string figuresJson(const LoudnessFigures& f, int64_t clipped) {
    std::string object = loudnessJson(f);
    // Relies on loudnessJson ending in a brace. Unmeasured figures give "null" instead, so callers
    // pass only measured ones.
    object.pop_back();  // the closing brace
    return object + ", \"plrDb\": " + jsonNumber(ratio(f)) +
           ", \"clippedSamples\": " + std::to_string(clipped) + "}";
}

}  // namespace

int runAnalyze(const std::vector<std::string>& args) {
    std::string json;
    // Zero means that the option was not given, as its accepted range starts at 1.
    int32_t jobs = 0;
    std::vector<std::string> files;
    std::string error;
    if (!OptionTable()
             .text("--json", json)
             .integer("--jobs", 1, 1024, jobs, "a number of files at once from 1 to 1024")
             .parse(args, files, error)) {
        return reportError(error, kExitUsage);
    }
    if (files.empty()) {
        return reportError(
            "analyze needs at least one audio file (see quarnel-host analyze --help)", kExitUsage);
    }
    if (!LoudnessMeter::available()) {
        return reportError("this build of quarnel-host measures no loudness");
    }
    // The inputs are registered before the JSON target is claimed, so the guard already knows them
    // by then. Claiming before measuring also lets a refused target end the run before the long
    // work.
    OutputGuard guard;
    for (const std::string& file : files) {
        guard.protect(file, "input file");
    }
    if (!json.empty() && json != "-") {
        const int code = claimTarget(guard, json, "JSON summary");
        if (code != kExitOk) {
            return code;
        }
    }

    // Given its full size before the threads start and never resized, so the workers' references
    // and the meter pointers taken later stay valid.
    std::vector<Analysis> results(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        results[i].file = files[i];
    }
    std::atomic<size_t> next{0};
    // No more threads than files, and at least one: 3 files with --jobs 8 use 3 threads.
    const int32_t threads = std::max<int32_t>(
        1,
        std::min<int32_t>(jobs > 0 ? jobs : processorCount(), static_cast<int32_t>(files.size())));
    runOnThreads(
        threads,
        [&]() {
            // fetch_add hands out each index once, so no two threads share an entry. Each thread
            // stops at its first index past the end: with 3 files and 2 threads, next finishes at
            // 5.
            for (size_t i = next.fetch_add(1); i < results.size(); i = next.fetch_add(1)) {
                analyze(results[i]);
            }
        },
        [] {});

    std::vector<const LoudnessMeter*> meters;
    int64_t clipped = 0;
    int failures = 0;
    // The length of "Album", the longest fixed text in the first column.
    size_t width = 5;
    for (const Analysis& a : results) {
        width =
            std::max(width, displayText(std::filesystem::path(a.file).filename().string()).size());
        if (a.ok) {
            // Only measured files enter the album's loudness and its clipped count.
            meters.push_back(a.meter.get());
            clipped += a.clipped;
        } else {
            ++failures;
        }
    }
    // One very long name must not widen the whole table, so padding stops at 40.
    const int w = static_cast<int>(std::min<size_t>(width, 40));
    std::string text;
    char header[256];
    std::snprintf(header, sizeof(header), "%-*s  %11s  %7s  %11s  %11s  %8s  %7s\n", w, "File",
                  "Loudness", "Range", "Sample peak", "True peak", "PLR", "Clipped");
    text += header;
    std::string list;
    bool mono = false;
    for (const Analysis& a : results) {
        const std::string name = displayText(std::filesystem::path(a.file).filename().string());
        if (!a.ok) {
            text += name + "  FAILED: " + displayText(a.error) + "\n";
        } else {
            text += row(w, name, a.figures, a.clipped);
            mono = mono || a.info.channels == 1;
        }
        // Opens the file's object; the branches below add their fields and the brace after them
        // closes it.
        list += std::string(list.empty() ? "" : ",\n  ") + "{\"file\": " + jsonString(a.file) +
                ", \"ok\": " + (a.ok ? "true" : "false");
        if (a.ok) {
            list += ", \"frames\": " + std::to_string(a.frames) +
                    ", \"sampleRate\": " + std::to_string(a.info.sampleRate) +
                    ", \"channels\": " + std::to_string(a.info.channels) +
                    ", \"inputEndedEarly\": " + (a.inputEndedEarly ? "true" : "false") +
                    ", \"loudness\": " + figuresJson(a.figures, a.clipped);
        } else {
            list += ", \"error\": " + jsonString(a.error);
        }
        list += "}";
    }
    const LoudnessFigures album = LoudnessMeter::together(meters);
    // With a single file the row would only repeat it, but the JSON document carries the album
    // regardless.
    if (results.size() > 1 && album.measured) {
        text += row(w, "Album", album, clipped);
    }
    if (mono) {
        text +=
            "Mono files are measured as dual mono: the one channel counts for both speakers "
            "it plays on.\n";
    }
    for (const Analysis& a : results) {
        if (a.ok && a.inputEndedEarly) {
            text += "Warning: '" + displayText(a.file) + "' ended before its header's length\n";
        }
    }
    const std::string document = "{\"files\": [" + list + "],\n \"album\": " +
                                 (album.measured ? figuresJson(album, clipped) : "null") + "}\n";
    // Stdout gets either the document or the table, never both, so that "--json -" can be piped to
    // a parser.
    std::fputs(json == "-" ? document.c_str() : text.c_str(), stdout);
    std::fflush(stdout);
    if (!json.empty() && json != "-" &&
        !guard.writeFile(json, std::vector<uint8_t>(document.begin(), document.end()), error)) {
        return reportError(error);
    }
    // One failed file is enough for a failing exit code, even though the others were reported.
    return failures > 0 ? kExitFailure : kExitOk;
}

}  // namespace qm::cli
