// `quarnel-host process` and `quarnel-host demo`: audio files through a plug-in, with a
// progress bar on a terminal and a one-screen summary.
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "tools/host/audio_file.h"
#include "tools/host/commands.h"
#include "tools/host/demo_signal.h"
#include "tools/host/host_system.h"
#include "tools/host/options.h"
#include "tools/host/our_plugin.h"
#include "tools/host/plugin_host.h"
#include "tools/host/render.h"

namespace qm::cli {

namespace {

namespace fs = std::filesystem;

// A magnitude of 0 gives minus infinity, which gets its own text rather than the C library's
// spelling of it. 0.5 becomes "-6.02 dBFS" and 1.0 "+0.00 dBFS".
std::string decibelText(double magnitude) {
    const double db = toDecibels(magnitude);
    if (std::isinf(db)) {
        return "-inf dBFS";
    }
    char text[32];
    std::snprintf(text, sizeof(text), "%+.2f dBFS", db);
    return text;
}

// Redraws one line of stderr in place, so stdout holds only the summary. shown_ is the percentage
// on screen, or -1 when no bar is drawn; the destructor clears the line if the session is left
// early.
class ProgressBar {
  public:
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}
    ~ProgressBar() { clear(); }
    void update(int64_t done, int64_t total) {
        if (!enabled_ || total <= 0) {
            return;
        }
        // Multiplies before dividing, since done / total in integers would stay 0 until the end.
        // 300 of 1000 frames give 30 percent and 30 * 40 / 100 = 12 filled cells.
        const int percent = static_cast<int>(done * 100 / total);
        // The renderer reports after each block; drawing only when the whole percentage changes
        // keeps terminal output from slowing the render.
        if (percent == shown_) {
            return;
        }
        shown_ = percent;
        constexpr int kWidth = 40;
        char bar[kWidth + 1];
        const int filled = percent * kWidth / 100;
        // Bounded by kWidth, not by filled, so a percentage above 100 fills the bar without
        // writing past the array.
        for (int i = 0; i < kWidth; ++i) {
            bar[i] = i < filled ? '#' : '.';
        }
        bar[kWidth] = '\0';
        std::fprintf(stderr, "\r[%s] %3d%%", bar, percent);
        std::fflush(stderr);
    }
    // Does nothing unless a bar is on screen, so the explicit call after rendering and the
    // destructor's can both run. Resetting shown_ lets a later update draw again.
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

// The common path of both commands: check the files, load and set up the plug-in, render into a
// partial file, rename it, print the summary. What the summary says about the plug-in is copied
// out beforehand, because the host is closed before anything is printed.
int runSession(const RunOptions& options, const SessionPaths& paths, bool metering) {
    OutputFormat format;
    std::string error;
    if (!chooseOutputFormat(paths.output, options.bits, format, error)) {
        return reportError(error, kExitUsage);
    }
    std::unique_ptr<AudioReader> reader = openAudioReader(paths.input, error);
    if (!reader) {
        return reportError(error);
    }
    const AudioInfo info = reader->info();
    // renderAudio accepts one or two channels only, so wider files are turned away before a
    // plug-in is loaded.
    if (info.channels > 2) {
        return reportError("'" + paths.input + "' has " + std::to_string(info.channels) +
                           " channels; only mono and stereo files can be processed");
    }
    {
        // Writing would destroy the input before it was read.
        std::error_code ec;
        // Compares the files themselves, not their names, so "a.wav" and "./a.wav" or a link to it
        // are caught. An output that does not exist yet only sets ec and counts as different.
        if (fs::equivalent(paths.input, paths.output, ec)) {
            return reportError("the output '" + paths.output + "' is the input file", kExitUsage);
        }
    }

    PluginHost host;
    if (options.verbose) {
        printHostCallbacks(host);
    }
    // The plug-in runs at the input's own sample rate, and the writer gets the same one; nothing
    // is resampled.
    if (!host.load(paths.plugin, static_cast<float>(info.sampleRate), options.blockSize)) {
        return reportError(host.error());
    }
    if (host.numOutputs() < 1) {
        return reportError("the plug-in has no outputs");
    }
    if (!host.canProcess()) {
        return reportError("the plug-in offers no process entry");
    }

    // Must come before the settings are collected below, so that the summary shows the values the
    // render uses.
    if (!applyProgramAndParameters(host, options.program, options.params, error)) {
        return reportError(error, kExitUsage);
    }
    // The metering parameter's index has this meaning only in our plug-in. In another one it could
    // be any control, so it is neither set nor read there, even with metering requested.
    const bool ourMeters = isOurPlugin(host);
    const bool readGain = metering && ourMeters;

    // Settings as the plug-in shows them, read before processing starts.
    std::vector<std::string> settingLines;
    // Read before metering is switched on for the render, so the list shows the user's own
    // settings and not that temporary change.
    for (int32_t i = 0; i < host.numParams(); ++i) {
        const std::string label = host.parameterLabel(i);
        const std::string display = host.parameterDisplay(i);
        settingLines.push_back(host.parameterName(i) + " " + display +
                               (label.empty() ? "" : " " + label));
    }
    const int32_t numPrograms = host.numPrograms();
    const int32_t program = host.currentProgram();
    const std::string programName = host.currentProgramName();
    const std::string effectName = host.effectName();
    const std::string vendor = host.vendorString();

    // "song.wav" is rendered as "song.wav.part" beside it. An existing output stays untouched
    // until the render has succeeded, and the rename stays within one directory.
    const std::string partial = paths.output + ".part";
    // Two channels even for mono input, because renderAudio always delivers stereo.
    std::unique_ptr<AudioWriter> writer =
        openAudioWriter(partial, format, info.sampleRate, 2, error);
    if (!writer) {
        return reportError(error);
    }
    setCrashCleanupFile(partial);
    // The failure exit once the partial file exists. The writer is released before the removal,
    // since Windows does not delete a file that is still open. The removal's own error is ignored,
    // so the caller's message is the one reported.
    auto discard = [&](const std::string& message) {
        setCrashCleanupFile("");
        writer.reset();
        std::error_code ec;
        fs::remove(partial, ec);
        return reportError(message);
    };

    // renderAudio expects a host that is already resumed, and a gain meter that is already
    // switched on.
    host.resume();
    if (readGain) {
        host.setParameter(param::kMetering, 1.0f);
    }
    ProgressBar bar(stderrIsTerminal());
    RenderOptions renderOptions;
    renderOptions.blockSize = options.blockSize;
    renderOptions.readGainMeter = readGain;
    renderOptions.progress = [&bar](int64_t done, int64_t total) { bar.update(done, total); };
    RenderResult result;
    // The result is only kept here: the bar, the metering, the suspend and the close below are due
    // after a failed render too.
    const bool rendered = renderAudio(host, *reader, *writer, renderOptions, result, error);
    bar.clear();
    if (readGain) {
        host.setParameter(param::kMetering, 0.0f);
    }
    host.suspend();
    // Taken before close, as the summary needs both.
    const HostEventCounts counts = host.eventCounts();
    const bool replacing = host.replaces();
    host.close();
    if (!rendered) {
        return discard(error);
    }
    // Finishing can still fail after a good render, so it is checked before the file may take its
    // final name.
    if (!writer->finish(error)) {
        return discard(error);
    }
    // Closes the file before the rename, which Windows may refuse for an open one.
    writer.reset();
    setCrashCleanupFile("");
    {
        std::error_code ec;
        fs::rename(partial, paths.output, ec);
        if (ec) {
            fs::remove(partial, ec);
            return reportError("cannot write '" + paths.output + "': " + ec.message());
        }
    }

    // The summary: one screen, on stdout.
    std::printf("Plug-in         %s by %s (%s)\n", effectName.c_str(), vendor.c_str(),
                paths.plugin.c_str());
    std::printf("Input           %s: %lld frames, %d Hz, %s, %s\n", paths.input.c_str(),
                static_cast<long long>(result.frames), info.sampleRate,
                info.channels == 1 ? "mono (fed to both inputs)" : "stereo", info.format.c_str());
    std::printf("Output          %s: %s, block %d, %s\n", paths.output.c_str(),
                describeOutputFormat(format).c_str(), options.blockSize,
                replacing ? "processReplacing" : "process");
    if (numPrograms > 0) {
        std::printf("Program         %d \"%s\"\n", program, programName.c_str());
    }
    constexpr size_t kMaxSettingLines = 16;
    // The first 16 settings keep the summary to one screen; with 20, a last line says "... 4
    // more". Only the first row carries the heading, the others pad its column.
    for (size_t i = 0; i < settingLines.size() && i < kMaxSettingLines; ++i) {
        std::printf("%-16s%s\n", i == 0 ? "Settings" : "", settingLines[i].c_str());
    }
    if (settingLines.size() > kMaxSettingLines) {
        std::printf("%-16s... %zu more (see quarnel-host info)\n", "",
                    settingLines.size() - kMaxSettingLines);
    }
    std::printf("\n%-16s%-14s%s\n", "", "left", "right");
    std::printf("%-16s%-14s%s\n", "Input peak", decibelText(result.inputPeak[0]).c_str(),
                decibelText(result.inputPeak[1]).c_str());
    std::printf("%-16s%-14s%s\n", "Output peak", decibelText(result.outputPeak[0]).c_str(),
                decibelText(result.outputPeak[1]).c_str());
    if (result.gainMeasured) {
        // A lowest gain of 0.5 reads as 6.02 dB. Gain 1 would give minus zero and a gain above 1 a
        // negative reduction; both print as 0.00.
        const double reduction = -toDecibels(result.lowestGain);
        std::printf("%-16s%.2f dB deepest\n", "Gain reduction", reduction > 0.0 ? reduction : 0.0);
    } else if (result.frames == 0) {
        std::printf("%-16sn/a (no audio)\n", "Gain reduction");
    } else if (ourMeters) {
        std::printf("%-16sn/a (add --metering to measure it)\n", "Gain reduction");
    } else {
        std::printf("%-16sn/a (the plug-in reports none)\n", "Gain reduction");
    }
    // The output peaks cover finite samples only, so without this warning a broken output could
    // look normal.
    if (result.nonFiniteOutput > 0) {
        std::printf("Warning         %lld output samples were not finite (NaN or infinite)\n",
                    static_cast<long long>(result.nonFiniteOutput));
    }
    // Only a warning: the frames that were there have been processed and written, and the exit
    // code stays kExitOk.
    if (result.inputEndedEarly) {
        std::printf(
            "Warning         the input ended after %lld of the %lld frames its header "
            "promised\n",
            static_cast<long long>(result.frames), static_cast<long long>(info.frames));
    }
    if (counts.automate + counts.beginEdit + counts.endEdit + counts.idle > 0) {
        std::printf("Host callbacks  automate %lld, begin-edit %lld, end-edit %lld, idle %lld\n",
                    static_cast<long long>(counts.automate),
                    static_cast<long long>(counts.beginEdit),
                    static_cast<long long>(counts.endEdit), static_cast<long long>(counts.idle));
    }
    return kExitOk;
}

}  // namespace

int runProcess(const std::vector<std::string>& args) {
    RunOptions options;
    std::string error;
    if (!parseRunOptions(args, options, error)) {
        return reportError(error, kExitUsage);
    }
    if (options.positionals.size() < 2 || options.positionals.size() > 3) {
        return reportError("process needs IN OUT [PLUGIN] (see quarnel-host --help)", kExitUsage);
    }
    SessionPaths paths;
    paths.input = options.positionals[0];
    paths.output = options.positionals[1];
    paths.plugin = pluginPathOrDefault(options.positionals, 2);
    if (paths.plugin.empty()) {
        return kExitUsage;
    }
    return runSession(options, paths, options.metering);
}

// Writes a demo input beside the output, then runs the ordinary session on it. The output format,
// plug-in path and names are checked first, so a mistake in them leaves no input file behind.
int runDemo(const std::vector<std::string>& args) {
    RunOptions options;
    std::string error;
    if (!parseRunOptions(args, options, error)) {
        return reportError(error, kExitUsage);
    }
    if (options.positionals.size() > 2) {
        return reportError("demo takes [OUT.wav] [PLUGIN] (see quarnel-host --help)", kExitUsage);
    }
    SessionPaths paths;
    paths.output = options.positionals.empty() ? "demo-output.wav" : options.positionals[0];
    OutputFormat format;
    // Called for its check alone; runSession chooses the format again for the real output.
    if (!chooseOutputFormat(paths.output, options.bits, format, error)) {
        return reportError(error, kExitUsage);
    }
    paths.plugin = pluginPathOrDefault(options.positionals, 1);
    if (paths.plugin.empty()) {
        return kExitUsage;
    }
    // "out/a.wav" puts the input at "out/demo-input.wav"; a bare file name puts it in the current
    // directory.
    paths.input = (fs::path(paths.output).parent_path() / "demo-input.wav").string();
    // Both files share a directory, so comparing the file names is enough. runSession's own check
    // would come too late, after the input had been written.
    if (fs::path(paths.output).filename() == "demo-input.wav") {
        return reportError(
            "the demo writes its input to demo-input.wav: name the output "
            "differently",
            kExitUsage);
    }

    // The input is kept as 32-bit float: its peaks lie above full scale.
    const StereoSignal signal = makeDemoSignal();
    OutputFormat inputFormat;
    inputFormat.container = Container::kWav;
    inputFormat.encoding = Encoding::kFloat32;
    std::unique_ptr<AudioWriter> writer =
        openAudioWriter(paths.input, inputFormat, signal.sampleRate, 2, error);
    if (!writer) {
        return reportError(error);
    }
    // Left and right alternate: frame 3 lands at 6 and 7. The write below counts frames, not
    // samples, hence left.size().
    std::vector<float> interleaved(signal.left.size() * 2);
    for (size_t i = 0; i < signal.left.size(); ++i) {
        interleaved[i * 2] = signal.left[i];
        interleaved[i * 2 + 1] = signal.right[i];
    }
    if (!writer->write(interleaved.data(), static_cast<int64_t>(signal.left.size()), error) ||
        !writer->finish(error)) {
        return reportError(error);
    }
    // Releases the file before runSession opens it for reading.
    writer.reset();
    std::printf("Demo input      %s: %.1f s of drums, bass and chords peaking at %+.1f dBFS\n",
                paths.input.c_str(), static_cast<double>(signal.left.size()) / signal.sampleRate,
                kDemoPeakDb);
    // The demo asks for metering without the option.
    return runSession(options, paths, true);
}

}  // namespace qm::cli
