// One file's session and its summary.
//
// Sections: the run · text summary · JSON.
#include "tools/host/process/process_session.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>

#include "core/parameters.h"
#include "tools/host/cli/commands.h"
#include "tools/host/cli/json_text.h"
#include "tools/host/cli/utf8.h"
#include "tools/host/files/output_format.h"
#include "tools/host/measure/run_plot.h"
#include "tools/host/process/dither.h"
#include "tools/host/process/staged_render.h"
#include "tools/host/system/host_system.h"
#include "tools/host/vst/our_plugin.h"
#include "tools/host/vst/parameter_units.h"

namespace qm::cli {

namespace {

namespace fs = std::filesystem;

// ---- the run --------------------------------------------------------------------------------

SessionSummary failed(SessionSummary summary, const std::string& error, int code = 1) {
    // The summary comes in by value, so everything gathered before the failure goes back to the
    // caller together with the error.
    summary.ok = false;
    summary.error = error;
    summary.exitCode = code;
    return summary;
}

}  // namespace

SessionSummary runFileSession(const SessionRequest& request) {
    // Exit code for a request that cannot be met as worded: a format that cannot be chosen, or a
    // program or parameter that cannot be applied. Other failures keep failed()'s default of 1.
    constexpr int kUsage = 2;
    const RunOptions& options = *request.options;
    SessionSummary summary;
    summary.input = request.input;
    summary.output = request.output;
    summary.plugin = request.plugin;
    summary.blockSize = options.blockSize;

    std::string error;
    // target.active decides later whether the summary prints a target and whether the plot takes
    // its true-peak limit from the target or from the ceiling.
    if (request.target != nullptr) {
        summary.target.active = true;
        summary.target.request = *request.target;
        summary.target.solution = request.solution;
        summary.target.album = request.albumTarget;
    }
    // Audio already in memory is read from there instead of from the path; only openAudioReader is
    // handed the error text.
    std::unique_ptr<AudioReader> reader = request.cachedInput
                                              ? memoryReader(*request.cachedInput)
                                              : openAudioReader(request.input, error);
    if (!reader) {
        return failed(summary, error);
    }
    const AudioInfo info = reader->info();
    summary.inputInfo = info;
    // The rest of the session relies on this limit: peaks are handled as a left and right pair,
    // and channelsText calls any count other than 1 stereo.
    if (info.channels > 2) {
        return failed(summary, "'" + request.input + "' has " + std::to_string(info.channels) +
                                   " channels; only mono and stereo files can be processed");
    }
    FormatRequest formatRequest;
    formatRequest.format = options.format;
    formatRequest.bits = options.bits;
    if (!chooseFollowingFormat(request.output, info.sampleFormat, formatRequest, summary.format,
                               summary.formatNote, error)) {
        return failed(summary, error, kUsage);
    }
    // The output keeps the input's channel count, so a mono file gives a mono file even though the
    // plug-in may have two outputs.
    summary.outputChannels = info.channels;
    // Refused now rather than after the run: audio a WAV or AIFF file cannot hold.
    if (!fitOutputSize(summary.format, info.frames, summary.outputChannels, writesRf64(),
                       summary.formatNote, error)) {
        return failed(summary, error);
    }

    PluginHost host;
    // Runs before load(), so the caller can set up the host before the plug-in is brought in.
    if (request.prepare) {
        request.prepare(host);
    }
    if (!host.load(request.plugin, static_cast<float>(info.sampleRate), options.blockSize)) {
        return failed(summary, host.error());
    }
    if (host.numOutputs() < 1) {
        return failed(summary, "the plug-in has no outputs");
    }
    if (!host.canProcess()) {
        return failed(summary, "the plug-in offers no process entry");
    }
    // Collects the settings that the options name explicitly. It is needed later to tell a release
    // time the user chose from one the plug-in merely started with.
    std::vector<ParameterSetting> given;
    if (!applyProgramAndParameters(host, options.program, options.params, error, &given)) {
        return failed(summary, error, kUsage);
    }
    // Overrides come after the program and the options, so they win where both set the same
    // parameter. They are not added to given, so a release set here does not count as chosen by
    // the user.
    for (const ParameterSetting& setting : request.overrides) {
        host.setParameter(setting.index, setting.value);
    }
    summary.ourMeters = isOurPlugin(host);
    // The picture wants the plug-in's own gain meter where there is one.
    const bool readGain = (request.metering || !request.plot.empty()) && summary.ourMeters;

    // Settings as the plug-in shows them, read before processing starts.
    const std::vector<ParameterUnit> units =
        parameterUnits(host.effect()->uniqueID, host.effectName(), host.numParams());
    // Normalized values in parameter order, so values[i] belongs to parameter i.
    // unusedSettingNotes gets them after the render, when the host is already closed.
    std::vector<float> values;
    for (int32_t i = 0; i < host.numParams(); ++i) {
        const std::string label = host.parameterLabel(i);
        SettingReport setting;
        setting.name = host.parameterName(i);
        // The label is joined with a space only when there is one: "-6.0" and "dB" become "-6.0
        // dB", while an empty label leaves no trailing space.
        setting.text = host.parameterDisplay(i) + (label.empty() ? "" : " " + label);
        setting.normalized = host.getParameter(i);
        const ParameterUnit& unit = units[static_cast<size_t>(i)];
        setting.known = unit.known;
        // In units as the limiter holds them, a float: -6 for Threshold 0.2.
        setting.value =
            unit.known ? (unit.isSwitch ? (setting.normalized > 0.5f ? 1.0 : 0.0)
                                        : double(float(shownValue(unit, setting.normalized))) + 0.0)
                       : setting.normalized;
        setting.unit = unit.known ? (unit.isSwitch ? "switch" : unit.unit) : "normalized";
        values.push_back(setting.normalized);
        summary.settings.push_back(std::move(setting));
    }
    // The index compared here belongs to our own limiter, so for another plug-in the flag means
    // nothing. It is used only inside the branch that tests ours.
    bool releaseGiven = false;
    for (const ParameterSetting& setting : given) {
        releaseGiven = releaseGiven || setting.index == ourLimiterFacts().release;
    }
    summary.numPrograms = host.numPrograms();
    summary.program = host.currentProgram();
    summary.programName = host.currentProgramName();
    summary.effectName = host.effectName();
    summary.vendor = host.vendorString();
    // A separate test from ourMeters above: this one goes by unique ID and name and governs the
    // ceiling and the notes, while ourMeters governs the gain meter.
    const bool ours = isQuarnelMaximizer(host.effect()->uniqueID, summary.effectName);
    if (ours) {
        // Only this plug-in gets a ceiling. It is read before processing and kept in the summary,
        // since the host is closed by the time the reports compare peaks with it.
        summary.hasCeiling = true;
        summary.ceilingDb =
            shownValue(units[param::kMaxOutput], host.getParameter(param::kMaxOutput));
    }

    // Stays null for float output, and the renderer is then handed a null quantizer. The session
    // owns the object, which must outlive renderStaged.
    std::unique_ptr<Quantizer> quantizer;
    if (!isBelowProcessingPrecision(summary.format.encoding)) {
        summary.ditherReason = "float output";
    } else {
        // Among the encodings that reach this branch, whatever is not 16-bit PCM is taken as
        // 24-bit. A new integer encoding would need its own case here and in the Dither line of
        // summaryText.
        const int32_t bits = summary.format.encoding == Encoding::kPcm16 ? 16 : 24;
        quantizer = std::make_unique<Quantizer>(
            bits, options.dither ? DitherMode::kTpdf : DitherMode::kNone);
        summary.dithered = options.dither;
        // Set even when dither is on; summaryText prints the reason only if dithered is false.
        summary.ditherReason = "--dither none";
    }

    // Both meters exist even when they are never started, because figures() is called on them
    // after the render in every case. The measured flag there tells whether the numbers count.
    LoudnessMeter inputMeter;
    LoudnessMeter outputMeter;
    PlotCollector plot;
    StagedMeters meters;
    if (!request.plot.empty()) {
        meters.plot = &plot;
    }
    if (options.noMeters) {
        summary.loudnessNote = "not measured (--no-meters)";
    } else if (LoudnessMeter::available()) {
        // The picture marks the output's true-peak overs chunk by chunk.
        const int64_t chunks = request.plot.empty() ? 0 : PlotCollector::kChunkFrames;
        // Inside this branch the name given means the true-peak mode and hides the list of given
        // parameters declared further up.
        const auto given = LoudnessMeter::TruePeak::kGiven;
        // The meters are attached only if both start. When the input meter fails, the output meter
        // is not tried, error holds the reason, and the session carries on without loudness
        // figures instead of failing.
        if (!inputMeter.start(info.channels, info.sampleRate, error, LoudnessMeter::Scope::kFull, 0,
                              given, true) ||
            !outputMeter.start(summary.outputChannels, info.sampleRate, error,
                               LoudnessMeter::Scope::kFull, chunks, given, true)) {
            summary.loudnessNote = error;
        } else {
            meters.input = &inputMeter;
            meters.output = &outputMeter;
        }
    } else {
        summary.loudnessNote = "not measured (this build has no loudness library)";
    }
    // Stretches only pay when there is more than one of them.
    meters.stretches =
        info.frames == kUnknownLength || info.frames > TruePeakStretches::resamplerPeriod()
            ? TruePeakStretches::forThisBuild()
            : TruePeakStretches{};
    meters.truePeakThreads = request.truePeakThreads;

    // Declared before the writer, so that the writer is gone before the file is settled.
    std::unique_ptr<OutputFile> output = request.guard->open(request.output, error);
    // The output is opened only now, after the input, format, plug-in and parameters have passed
    // their checks, so a failure in any of those opens no output.
    if (!output) {
        return failed(summary, error);
    }
    // The writer is given a pointer to info's metadata. info is declared earlier in this function,
    // so it outlives the writer.
    std::unique_ptr<AudioWriter> writer = openAudioWriter(
        *output, summary.format, info.sampleRate, summary.outputChannels, error, &info.metadata);
    if (!writer) {
        return failed(summary, error);
    }

    host.resume();
    // Switched on after the settings were recorded, so the summary lists the metering value the
    // options left and not this temporary one.
    if (readGain) {
        host.setParameter(param::kMetering, 1.0f);
    }
    RenderOptions renderOptions;
    renderOptions.blockSize = options.blockSize;
    renderOptions.readGainMeter = readGain;
    renderOptions.progress = request.progress;
    renderOptions.outputChannels = summary.outputChannels;
    renderOptions.quantizer = quantizer.get();
    // The result is kept instead of acted on at once, so the plug-in is suspended and closed in
    // order, and its event counts are read, even when the render failed.
    const bool rendered =
        renderStaged(host, *reader, *writer, renderOptions, meters, summary.render, error);
    if (readGain) {
        host.setParameter(param::kMetering, 0.0f);
    }
    host.suspend();
    // These must be read before close(), while the plug-in is still loaded.
    summary.counts = host.eventCounts();
    summary.replacing = host.replaces();
    host.close();
    if (!rendered) {
        return failed(summary, error);
    }
    // Without this, a plot alone would make summaryText print a gain reduction that was not asked
    // for. With the flag cleared it prints the hint about --metering, and the JSON holds null.
    if (!request.metering) {
        // Read for the picture only; the summary shows it when asked for.
        summary.render.gainMeasured = false;
    }
    summary.inputLoudness = inputMeter.figures();
    summary.outputLoudness = outputMeter.figures();
    // The loudness goes to the writer before finish(), which completes the file. Values set later
    // would come too late to be part of it.
    if (summary.outputLoudness.measured) {
        const LoudnessFigures& o = summary.outputLoudness;
        writer->setLoudness({o.integratedLufs, o.rangeLu, o.truePeakDb});
    } else {
        // Unknown, rather than the input's figures, which the output no longer has.
        const double unknown = std::numeric_limits<double>::quiet_NaN();
        writer->setLoudness({unknown, unknown, unknown});
    }
    if (!writer->finish(error)) {
        return failed(summary, error);
    }
    // Both values come from the writer, so they have to be read after finish() and before the
    // reset below destroys it.
    summary.nanZeroed = writer->nanSamplesZeroed();
    summary.metadataNote = writer->metadataNote();
    // Closes the writer's hold on the output before the check and the commit, in keeping with the
    // order of declaration above.
    writer.reset();
    if (ours) {
        const RenderResult& r = summary.render;
        // The louder channel stands for each side, and the difference is the gain of the whole
        // run: an input peak of -6 dB and an output peak of -1 dB give 5 dB.
        const double in = toDecibels(std::max(r.inputPeak[0], r.inputPeak[1]));
        const double out = toDecibels(std::max(r.outputPeak[0], r.outputPeak[1]));
        summary.notes = unusedSettingNotes(values, releaseGiven, in, out - in);
    }
    // The caller judges the measured output here, at the last point where the file can still be
    // withheld. An empty string accepts it; any other text becomes the error and the commit is
    // skipped.
    if (request.check) {
        const std::string refused = request.check(summary.outputLoudness);
        if (!refused.empty()) {
            return failed(summary, refused + "; nothing was written");
        }
    }
    // From here on the audio stands. The plot comes afterwards so that a failed picture cannot
    // cost the user the processed file.
    if (!output->commit(error)) {
        return failed(summary, error);
    }

    if (!request.plot.empty()) {
        PlotLabels labels;
        labels.sampleRate = info.sampleRate;
        labels.hasCeiling = summary.hasCeiling;
        labels.ceilingDb = summary.ceilingDb;
        labels.title =
            fs::path(request.input).filename().string() + " through " + summary.effectName;
        // Builds one comma-separated line for the picture, such as "Threshold -6.0 dB, Release 50
        // ms", in parameter order.
        for (const SettingReport& setting : summary.settings) {
            labels.settings +=
                (labels.settings.empty() ? "" : ", ") + setting.name + " " + setting.text;
        }
        // Overs of the true-peak maximum when a target set one, else of the ceiling.
        labels.truePeaks = outputMeter.truePeakChunks();
        // With neither a target nor a ceiling there is no limit to mark, and truePeakLimitDb then
        // carries no meaning.
        labels.hasTruePeakLimit = summary.target.active || summary.hasCeiling;
        labels.truePeakLimitDb =
            summary.target.active ? summary.target.request.maxTruePeakDb : summary.ceilingDb;
        if (!writePlot(*request.guard, request.plot, plot, labels, error)) {
            // The audio is complete; only the picture is missing.
            summary.ok = true;
            // ok stays true while the exit code is 1. summaryJson asks for both ok and exit code
            // 0, so it reports false here together with the error text.
            summary.exitCode = 1;
            summary.error = error;
            return summary;
        }
        // Filled in only after the picture has been written, so the reports name a plot only when
        // there is one.
        summary.plot = request.plot;
    }
    summary.ok = true;
    summary.exitCode = 0;
    return summary;
}

// ---- text summary ---------------------------------------------------------------------------

std::string levelText(double db, const char* unit) {
    char text[48];
    // Digital silence has a level of minus infinity, which C libraries may spell differently; a
    // fixed text keeps the report the same everywhere. Other values carry a sign and two decimals:
    // 1.5 with "dBTP" gives "+1.50 dBTP".
    if (std::isinf(db) && db < 0) {
        std::snprintf(text, sizeof(text), "-inf %s", unit);
    } else {
        std::snprintf(text, sizeof(text), "%+.2f %s", db, unit);
    }
    return text;
}

namespace {

// The attribute lets the compiler check the arguments against the format: the format is parameter
// 2 and its values start at parameter 3.
void line(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void line(std::string& out, const char* format, ...) {
    char buffer[1024];
    va_list args;
    va_start(args, format);
    // The write is bounded by the buffer, so text past 1023 characters is cut. Keep each call to a
    // single short row.
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    out += buffer;
}

std::string channelsText(int32_t channels) {
    return channels == 1 ? "mono" : "stereo";
}

// How far the output's loudest sample lies above the plug-in's ceiling, in dB; 0 when it does
// not, or when the plug-in has no ceiling.
double samplePeakOverCeiling(const SessionSummary& s) {
    if (!s.hasCeiling) {
        return 0.0;
    }
    // With a ceiling of -0.30 dBFS, a louder channel at -0.25 gives 0.05, and one at exactly -0.30
    // gives 0. Callers therefore need only test for a value above 0.
    const double peak = toDecibels(std::max(s.render.outputPeak[0], s.render.outputPeak[1]));
    return peak > s.ceilingDb ? peak - s.ceilingDb : 0.0;
}

std::string samplePeakWarning(const SessionSummary& s, double over) {
    char text[160];
    // Limiters miss by hundredths of a dB or less: enough digits to see it.
    if (over >= 0.0001) {
        std::snprintf(text, sizeof(text),
                      "the output's sample peak exceeds the ceiling (%+.2f dBFS) by %.4f dB",
                      s.ceilingDb, over);
    } else {
        // An excess of 0.00004 dB would print as "0.0000 dB" with four decimals and contradict the
        // word "exceeds", so it gets its own wording.
        std::snprintf(text, sizeof(text),
                      "the output's sample peak exceeds the ceiling (%+.2f dBFS) by less "
                      "than 0.0001 dB",
                      s.ceilingDb);
    }
    return text;
}

// The warnings the text summary prints as "Warning" lines.
std::vector<std::string> otherWarnings(const SessionSummary& s) {
    // The sample peak over the ceiling is left out on purpose: summaryText shows it on its own
    // "Over ceiling" row, and summaryWarnings adds it for callers that want the full list.
    const RenderResult& r = s.render;
    std::vector<std::string> warnings;
    char text[256];
    if (r.nonFiniteOutput > 0) {
        std::snprintf(text, sizeof(text), "%lld output samples were not finite (NaN or infinite)",
                      static_cast<long long>(r.nonFiniteOutput));
        warnings.push_back(text);
    }
    // Below -60 dBFS it is a limiter's per-sample gain step, not a different channel.
    if (r.monoDifference > 0.001f) {
        // The limit of 0.001 is the -60 dBFS named above; a difference of 0.01 is reported as
        // -40.00 dBFS.
        warnings.push_back("the plug-in's outputs differed by up to " +
                           levelText(toDecibels(r.monoDifference), "dBFS") +
                           "; the mono output holds its left one");
    }
    if (s.nanZeroed > 0) {
        std::snprintf(text, sizeof(text), "%lld NaN samples were written as 0: %s holds no NaN",
                      static_cast<long long>(s.nanZeroed), describeOutputFormat(s.format).c_str());
        warnings.push_back(text);
    }
    // r.frames is what was actually read and rendered, inputInfo.frames what the header stated.
    if (r.inputEndedEarly) {
        std::snprintf(text, sizeof(text),
                      "the input ended after %lld of the %lld frames its header promised",
                      static_cast<long long>(r.frames), static_cast<long long>(s.inputInfo.frames));
        warnings.push_back(text);
    }
    return warnings;
}

// For -14 LUFS, a default true peak of -1 and three passes this gives "-14.00 LUFS, true peak at
// most -1.00 dBTP (the default): 3 measuring passes, then this one; settings found". Without a
// loudness aim the first part drops out and only MaxOutput is said to be found.
std::string targetText(const TargetReport& t) {
    char text[256];
    std::string aim;
    if (t.request.hasLoudness) {
        std::snprintf(text, sizeof(text), "%+.2f LUFS, ", t.request.loudnessLufs);
        // Copied into aim before text is used again for the next part.
        aim = text;
    }
    std::snprintf(text, sizeof(text), "true peak at most %+.2f dBTP%s", t.request.maxTruePeakDb,
                  t.request.hasTruePeak ? "" : " (the default)");
    aim += text;
    const TargetSolution& r = t.solution;
    std::snprintf(text, sizeof(text), "%s: %d measuring %s, then this one; %s",
                  t.album ? " for the album as one" : "", r.passes,
                  r.passes == 1 ? "pass" : "passes",
                  t.request.hasLoudness ? "settings found" : "MaxOutput found");
    return aim + text;
}

}  // namespace

// The sample-peak warning comes first when there is one, then the rest in the order otherWarnings
// found them. The JSON report uses this list.
std::vector<std::string> summaryWarnings(const SessionSummary& s) {
    std::vector<std::string> warnings;
    const double over = samplePeakOverCeiling(s);
    if (over > 0.0) {
        warnings.push_back(samplePeakWarning(s, over));
    }
    for (std::string& warning : otherWarnings(s)) {
        warnings.push_back(std::move(warning));
    }
    return warnings;
}

// Works from the summary alone, with no host or file open. Rows start with a label padded to 16
// columns, and an empty label continues the row above.
std::string summaryText(const SessionSummary& s) {
    std::string out;
    const RenderResult& r = s.render;
    line(out, "Plug-in         %s by %s (%s)\n", s.effectName.c_str(), s.vendor.c_str(),
         displayText(s.plugin).c_str());
    // The frame count is the number rendered, so it is right even when the header gave no length
    // or promised more than the file held.
    line(out, "Input           %s: %lld frames%s, %d Hz, %s, %s\n", displayText(s.input).c_str(),
         static_cast<long long>(r.frames),
         s.inputInfo.frames == kUnknownLength ? " (length unknown to its header)" : "",
         s.inputInfo.sampleRate, s.inputInfo.channels == 1 ? "mono (fed to both inputs)" : "stereo",
         s.inputInfo.format.c_str());
    line(out, "Output          %s: %s, %s, block %d, %s\n", displayText(s.output).c_str(),
         describeOutputFormat(s.format).c_str(), channelsText(s.outputChannels).c_str(),
         s.blockSize, s.replacing ? "processReplacing" : "process");
    if (!s.formatNote.empty()) {
        line(out, "%-16s%s\n", "", s.formatNote.c_str());
    }
    if (!s.metadataNote.empty()) {
        line(out, "%-16s%s\n", "", s.metadataNote.c_str());
    }
    if (s.dithered) {
        line(out, "Dither          TPDF, %d-bit, fixed seed\n",
             s.format.encoding == Encoding::kPcm16 ? 16 : 24);
    } else {
        line(out, "Dither          none (%s)\n", s.ditherReason.c_str());
    }
    if (r.latency > 0) {
        line(out, "Latency         %d frames, compensated (leading frames dropped, tail flushed)\n",
             r.latency);
    }
    if (s.numPrograms > 0) {
        line(out, "Program         %d \"%s\"\n", s.program, s.programName.c_str());
    }
    // Keeps plug-ins with many parameters from flooding the text: with 20 settings, 16 are printed
    // and the last row says 4 more. The JSON lists them all.
    constexpr size_t kMaxSettingLines = 16;
    for (size_t i = 0; i < s.settings.size() && i < kMaxSettingLines; ++i) {
        line(out, "%-16s%s %s\n", i == 0 ? "Settings" : "", s.settings[i].name.c_str(),
             s.settings[i].text.c_str());
    }
    if (s.settings.size() > kMaxSettingLines) {
        line(out, "%-16s... %llu more (see quarnel-host info)\n", "",
             static_cast<unsigned long long>(s.settings.size() - kMaxSettingLines));
    }
    if (s.target.active) {
        line(out, "%-16s%s\n", "Target", targetText(s.target).c_str());
    }
    const bool mono = s.inputInfo.channels == 1 && s.outputChannels == 1;
    if (mono) {
        // One channel in and out: one column.
        line(out, "\n%-16s%s\n", "", "mono");
        line(out, "%-16s%s\n", "Input peak", levelText(toDecibels(r.inputPeak[0]), "dBFS").c_str());
        line(out, "%-16s%s\n", "Output peak",
             levelText(toDecibels(r.outputPeak[0]), "dBFS").c_str());
    } else {
        line(out, "\n%-16s%-14s%s\n", "", "left", "right");
        line(out, "%-16s%-14s%s\n", "Input peak",
             levelText(toDecibels(r.inputPeak[0]), "dBFS").c_str(),
             levelText(toDecibels(r.inputPeak[1]), "dBFS").c_str());
        line(out, "%-16s%-14s%s\n", "Output peak",
             levelText(toDecibels(r.outputPeak[0]), "dBFS").c_str(),
             levelText(toDecibels(r.outputPeak[1]), "dBFS").c_str());
    }
    const double over = samplePeakOverCeiling(s);
    if (over > 0.0) {
        line(out, "%-16s%s\n", "Over ceiling", samplePeakWarning(s, over).c_str());
    }
    // The order of these cases matters: a run without audio is named before the --metering hint,
    // which would not help there.
    if (r.gainMeasured) {
        // The lowest gain is the deepest reduction: a gain of 0.5 gives about 6.02 dB. The test in
        // the next line also turns the negative zero of a gain of exactly 1 into 0.00.
        const double reduction = -toDecibels(r.lowestGain);
        line(out, "%-16s%.2f dB deepest\n", "Gain reduction", reduction > 0.0 ? reduction : 0.0);
    } else if (r.frames == 0) {
        line(out, "%-16sn/a (no audio)\n", "Gain reduction");
    } else if (s.ourMeters) {
        line(out, "%-16sn/a (add --metering to measure it)\n", "Gain reduction");
    } else {
        line(out, "%-16sn/a (the plug-in reports none)\n", "Gain reduction");
    }

    const LoudnessFigures& in = s.inputLoudness;
    const LoudnessFigures& o = s.outputLoudness;
    if (in.measured && o.measured) {
        // Formatted ahead of the row because the columns are padded as strings, and the unit has
        // to sit inside the padding.
        char range[2][32];
        std::snprintf(range[0], sizeof(range[0]), "%.1f LU", in.rangeLu);
        std::snprintf(range[1], sizeof(range[1]), "%.1f LU", o.rangeLu);
        line(out, "\n%-16s%-14s%s\n", "", "input", "output");
        line(out, "%-16s%-14s%s\n", "Loudness", levelText(in.integratedLufs, "LUFS").c_str(),
             levelText(o.integratedLufs, "LUFS").c_str());
        line(out, "%-16s%-14s%s\n", "Loudness range", range[0], range[1]);
        line(out, "%-16s%-14s%s\n", "Sample peak", levelText(in.samplePeakDb, "dBFS").c_str(),
             levelText(o.samplePeakDb, "dBFS").c_str());
        line(out, "%-16s%-14s%s\n", "True peak", levelText(in.truePeakDb, "dBTP").c_str(),
             levelText(o.truePeakDb, "dBTP").c_str());
        if (s.inputInfo.channels == 1 || s.outputChannels == 1) {
            line(out, "%-16s%s\n", "",
                 "mono is measured as dual mono: the one channel counts for both speakers it "
                 "plays on, 3 dB above one speaker alone");
        }
        // When a target is active its own true-peak maximum applies, so going over the ceiling is
        // not pointed out here. The JSON still gives the figure.
        if (s.hasCeiling && o.truePeakDb > s.ceilingDb && !s.target.active) {
            line(out, "%-16sthe output's true peak exceeds the ceiling (%+.2f dBFS) by %.2f dB\n",
                 "Over ceiling", s.ceilingDb, o.truePeakDb - s.ceilingDb);
        }
    } else {
        line(out, "\nLoudness        %s\n",
             s.loudnessNote.empty() ? "not measured" : s.loudnessNote.c_str());
    }

    // Uses otherWarnings rather than summaryWarnings, since the sample peak over the ceiling
    // already has its own row above and would appear twice.
    for (const std::string& warning : otherWarnings(s)) {
        line(out, "%-16s%s\n", "Warning", warning.c_str());
    }
    for (const std::string& note : s.notes) {
        line(out, "%-16s%s\n", "Note", note.c_str());
    }
    const HostEventCounts& c = s.counts;
    // The row appears only if the plug-in made at least one of these calls.
    if (c.automate + c.beginEdit + c.endEdit + c.idle > 0) {
        line(out, "Host callbacks  automate %lld, begin-edit %lld, end-edit %lld, idle %lld\n",
             static_cast<long long>(c.automate), static_cast<long long>(c.beginEdit),
             static_cast<long long>(c.endEdit), static_cast<long long>(c.idle));
    }
    if (!s.plot.empty()) {
        line(out, "Plot            %s\n", displayText(s.plot).c_str());
    }
    return out;
}

// ---- JSON -----------------------------------------------------------------------------------

namespace {

const char* encodingName(Encoding encoding) {
    // There is no default case, so compilers that check enum switches can point out a newly added
    // encoding. The empty string after the switch covers values outside the list.
    switch (encoding) {
        case Encoding::kFloat32:
            return "float32";
        case Encoding::kPcm16:
            return "pcm16";
        case Encoding::kPcm24:
            return "pcm24";
    }
    return "";
}

}  // namespace

// Also fits a failed session: the fields hold whatever was known when it stopped. Text passes
// through jsonString so that quotes and other special characters in paths and names keep the JSON
// valid.
std::string summaryJson(const SessionSummary& s) {
    const RenderResult& r = s.render;
    std::string out = "{";
    out += "\"ok\": " + std::string(s.ok && s.exitCode == 0 ? "true" : "false");
    // The key is present only when there is an error, unlike most fields, which are written even
    // when empty.
    if (!s.error.empty()) {
        out += ", \"error\": " + jsonString(s.error);
    }
    out += ", \"input\": " + jsonString(s.input);
    out += ", \"output\": " + jsonString(s.output);
    out += ", \"plugin\": {\"path\": " + jsonString(s.plugin) +
           ", \"name\": " + jsonString(s.effectName) + ", \"vendor\": " + jsonString(s.vendor) +
           "}";
    out += ", \"inputFormat\": {\"frames\": " + std::to_string(r.frames) +
           ", \"sampleRate\": " + std::to_string(s.inputInfo.sampleRate) +
           ", \"channels\": " + std::to_string(s.inputInfo.channels) +
           ", \"format\": " + jsonString(s.inputInfo.format) + "}";
    out += ", \"outputFormat\": {\"description\": " + jsonString(describeOutputFormat(s.format)) +
           ", \"container\": " + jsonString(containerName(s.format.container)) +
           ", \"encoding\": " + jsonString(encodingName(s.format.encoding)) +
           ", \"channels\": " + std::to_string(s.outputChannels) +
           ", \"note\": " + jsonString(s.formatNote) +
           ", \"metadataNote\": " + jsonString(s.metadataNote) + "}";
    out += ", \"dither\": " + jsonString(s.dithered ? "tpdf" : "none");
    out += ", \"latencyFrames\": " + std::to_string(r.latency);
    out += ", \"blockSize\": " + std::to_string(s.blockSize);
    out += ", \"settings\": [";
    for (size_t i = 0; i < s.settings.size(); ++i) {
        const SettingReport& setting = s.settings[i];
        // The std::string in the middle is needed: the separator is a plain character pointer, and
        // two of those cannot be added.
        out += (i == 0 ? "" : ", ") + std::string("{\"name\": ") + jsonString(setting.name) +
               ", \"value\": " + jsonNumber(setting.value) +
               ", \"unit\": " + jsonString(setting.unit) +
               ", \"normalized\": " + jsonNumber(setting.normalized) +
               ", \"text\": " + jsonString(setting.text) + "}";
    }
    out += "]";
    out += ", \"inputPeakDbfs\": [" + jsonNumber(toDecibels(r.inputPeak[0])) + ", " +
           jsonNumber(toDecibels(r.inputPeak[1])) + "]";
    out += ", \"outputPeakDbfs\": [" + jsonNumber(toDecibels(r.outputPeak[0])) + ", " +
           jsonNumber(toDecibels(r.outputPeak[1])) + "]";
    // null means the gain was not measured, while 0 means it was measured and nothing was reduced.
    out += ", \"deepestGainReductionDb\": " +
           (r.gainMeasured ? jsonNumber(std::max(0.0, -toDecibels(r.lowestGain)))
                           : std::string("null"));
    out += ", \"inputLoudness\": " + loudnessJson(s.inputLoudness);
    out += ", \"outputLoudness\": " + loudnessJson(s.outputLoudness);
    out += ", \"ceilingDbfs\": " + (s.hasCeiling ? jsonNumber(s.ceilingDb) : "null");
    out += ", \"samplePeakOverCeilingDb\": " +
           (s.hasCeiling ? jsonNumber(samplePeakOverCeiling(s)) : std::string("null"));
    // Needs both a ceiling and a loudness measurement, otherwise null. A true peak of 0.1 over a
    // ceiling of -0.3 gives 0.4, and one below the ceiling gives 0.
    out += ", \"truePeakOverCeilingDb\": " +
           (s.hasCeiling && s.outputLoudness.measured
                ? jsonNumber(std::max(0.0, s.outputLoudness.truePeakDb - s.ceilingDb))
                : std::string("null"));
    out += ", \"nonFiniteOutputSamples\": " + std::to_string(r.nonFiniteOutput);
    out += ", \"nanSamplesWrittenAsZero\": " + std::to_string(s.nanZeroed);
    out += ", \"inputEndedEarly\": " + std::string(r.inputEndedEarly ? "true" : "false");
    out += ", \"inputLengthKnown\": " +
           std::string(s.inputInfo.frames != kUnknownLength ? "true" : "false");
    out += ", \"plot\": " + (s.plot.empty() ? std::string("null") : jsonString(s.plot));
    // The key is left out entirely when no target was set, so readers must not expect it.
    if (s.target.active) {
        const TargetReport& t = s.target;
        // null when the target limits only the true peak.
        out += ", \"target\": {\"loudnessLufs\": " +
               (t.request.hasLoudness ? jsonNumber(t.request.loudnessLufs) : "null") +
               ", \"maxTruePeakDbtp\": " + jsonNumber(t.request.maxTruePeakDb) +
               ", \"scope\": " + jsonString(t.album ? "album" : "file") +
               ", \"passes\": " + std::to_string(t.solution.passes) +
               ", \"thresholdDb\": " + jsonNumber(t.solution.thresholdDb) +
               ", \"maxOutputDb\": " + jsonNumber(t.solution.maxOutputDb) + "}";
    }
    out += ", \"notes\": [";
    for (size_t i = 0; i < s.notes.size(); ++i) {
        out += (i == 0 ? "" : ", ") + jsonString(s.notes[i]);
    }
    out += "]";
    out += ", \"warnings\": [";
    // This list includes the sample-peak warning, which the text report prints outside its
    // "Warning" rows.
    const std::vector<std::string> warnings = summaryWarnings(s);
    for (size_t i = 0; i < warnings.size(); ++i) {
        out += (i == 0 ? "" : ", ") + jsonString(warnings[i]);
    }
    out += "]";
    out += "}";
    return out;
}

}  // namespace qm::cli
