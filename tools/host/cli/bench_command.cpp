// `quarnel-host bench PLUGIN...`: times plug-ins on the benchmark's three signals side by side,
// against a loop that only multiplies by a constant.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "tools/host/cli/bench_signal_source.h"
#include "tools/host/cli/commands.h"
#include "tools/host/cli/options.h"
#include "tools/host/vst/our_plugin.h"
#include "tools/host/vst/plugin_host.h"

namespace qm::cli {

namespace {

// makeBenchSignal generates at the same rate and the heading in runBench spells out 44100 Hz, so
// all three have to change together.
constexpr float kSampleRate = 44100.0f;
constexpr int32_t kDefaultBlock = 512;

// Both channels have the same length; the timing loops take the frame count from left and use it
// for right as well.
struct Signal {
    signals::Kind kind;
    std::vector<float> left;
    std::vector<float> right;
};

using Clock = std::chrono::steady_clock;

// Reading the gain through a volatile once per block keeps the compiler from treating it as a
// known constant, and writing gSink makes the results count as used. Without them the optimiser
// could simplify or drop the loop being timed.
volatile float gBaselineGain = 0.5f;
volatile float gSink = 0.0f;

// Nanoseconds per stereo frame of the constant-gain loop, best of passes.
double timeBaseline(const Signal& signal, int32_t block, int passes) {
    std::vector<float> outLeft(block);
    std::vector<float> outRight(block);
    const size_t frames = signal.left.size();
    double best = 0.0;
    for (int pass = 0; pass < passes; ++pass) {
        const auto start = Clock::now();
        float sink = 0.0f;
        for (size_t offset = 0; offset < frames; offset += block) {
            // The last block may be short: 220500 frames in blocks of 512 make 430 full blocks and
            // one of 340.
            const size_t n = std::min(frames - offset, static_cast<size_t>(block));
            const float gain = gBaselineGain;
            const float* inLeft = signal.left.data() + offset;
            const float* inRight = signal.right.data() + offset;
            for (size_t i = 0; i < n; ++i) {
                outLeft[i] = inLeft[i] * gain;
                outRight[i] = inRight[i] * gain;
            }
            sink += outLeft[0] + outRight[n - 1];
        }
        gSink = sink;
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        // Interruptions from the rest of the system add time, so the shortest pass is the closest
        // to the real cost. The first pass sets the value because best starts at 0.
        best = pass == 0 ? ns : std::min(best, ns);
    }
    return frames > 0 ? best / static_cast<double>(frames) : 0.0;
}

// Nanoseconds per stereo frame of the plug-in, best of passes, each pass from a fresh start
// (mains off and on) over the whole signal, with the inputs taken in place like a DAW does.
double timePlugin(PluginHost& host, const Signal& signal, int32_t block, int passes) {
    // At least two slots on each side, so that inputs[0] and inputs[1] below exist even for a
    // plug-in with one input or none.
    const int32_t inChannels = std::max(host.numInputs(), 2);
    const int32_t outChannels = std::max(host.numOutputs(), 2);
    std::vector<float> silence(block, 0.0f);
    std::vector<std::vector<float>> outBuffers(outChannels, std::vector<float>(block, 0.0f));
    // Every input starts on one shared silent block. The loop redirects the first two to the
    // signal, so further inputs, such as a side chain, stay silent.
    std::vector<float*> inputs(inChannels, silence.data());
    std::vector<float*> outputs(outChannels);
    for (int32_t c = 0; c < outChannels; ++c) {
        outputs[c] = outBuffers[c].data();
    }
    const size_t frames = signal.left.size();
    double best = 0.0;
    for (int pass = 0; pass < passes; ++pass) {
        // Restarting happens before the clock is read, so its cost stays out of the result while
        // each pass begins from a restarted plug-in.
        host.suspend();
        host.resume();
        const auto start = Clock::now();
        for (size_t offset = 0; offset < frames; offset += block) {
            const size_t n = std::min(frames - offset, static_cast<size_t>(block));
            // The signal's own memory is read, never written: inputs are const to plug-ins.
            inputs[0] = const_cast<float*>(signal.left.data() + offset);
            // A plug-in with a single input gets the left channel alone.
            if (host.numInputs() != 1) {
                inputs[1] = const_cast<float*>(signal.right.data() + offset);
            }
            host.processBlock(inputs.data(), outputs.data(), static_cast<int32_t>(n), false);
        }
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
        best = pass == 0 ? ns : std::min(best, ns);
    }
    host.suspend();
    return frames > 0 ? best / static_cast<double>(frames) : 0.0;
}

std::string label(const std::string& name, const std::string& path) {
    // When the path has no separator, find_last_of gives npos and npos + 1 wraps to 0, so the
    // whole path is kept.
    std::string text = name.empty() ? path.substr(path.find_last_of("/\\") + 1) : name;
    if (text.size() > 24) {
        // 23 characters plus the mark make 24, which leaves two blanks in the 26-character label
        // column of printRow.
        text = text.substr(0, 23) + "~";
    }
    return text;
}

// One table row: the label column, then the cells, without trailing blanks.
void printRow(const std::string& name, const std::vector<std::string>& cells) {
    char line[256];
    int length = std::snprintf(line, sizeof(line), "%-26s", name.c_str());
    // snprintf returns the length it wanted to write, not what fitted, so length can pass the
    // buffer size. The test stops the loop then, before the remaining size would wrap around.
    for (size_t i = 0; i < cells.size() && length > 0 && length < static_cast<int>(sizeof(line));
         ++i) {
        length += std::snprintf(line + length, sizeof(line) - static_cast<size_t>(length),
                                i + 1 < cells.size() ? "%-20s" : "%s", cells[i].c_str());
    }
    std::string text(line);
    // For a row of blanks alone find_last_not_of gives npos, npos + 1 is 0 and the whole text
    // goes.
    text.erase(text.find_last_not_of(' ') + 1);
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

}  // namespace

bool applyBenchSettings(PluginHost& host, int32_t program, const std::vector<std::string>& params,
                        std::string& error) {
    // Limiting is what costs: unless a program is chosen, ours starts from a threshold that
    // limits the music and hot signals, which --param may still change.
    if (program < 0 && isOurPlugin(host)) {
        host.setParameter(param::kThreshold, kOurBenchThreshold);
    }
    return applyProgramAndParameters(host, program, params, error);
}

// Measures the baseline once, then each plug-in in turn on the same signals. A bad command line
// ends the run before anything is timed, whereas a plug-in that fails is reported and skipped; the
// exit code then stays kExitFailure even if later ones succeed.
int runBench(const std::vector<std::string>& args) {
    double seconds = 5.0;
    int32_t passes = 3;
    int32_t block = kDefaultBlock;
    std::vector<std::string> params;
    // Negative means that no program was chosen, which is what applyBenchSettings tests.
    int32_t program = -1;
    bool verbose = false;
    std::vector<std::string> plugins;
    std::string error;
    OptionTable table;
    table.number("--seconds", 0.01, 600.0, seconds, "a number from 0.01 to 600")
        .integer("--passes", 1, 1000, passes, "a whole number from 1 to 1000")
        .integer("--block", kMinBlockSize, kMaxBlockSize, block,
                 "a whole number of frames from 1 to 65536")
        .pluginSettings(params, program)
        .flag("--verbose", verbose);
    if (!table.parse(args, plugins, error)) {
        return reportError(error, kExitUsage);
    }
    if (plugins.empty()) {
        // plugins is empty here, so index 0 leads to the default plug-in. On an empty result the
        // error has already been printed and just the exit code is left to return.
        const std::string found = pluginPathOrDefault(plugins, 0);
        if (found.empty()) {
            return kExitUsage;
        }
        plugins.push_back(found);
    }

    // The limits of --seconds keep this between about 441 and 26460000 frames, so it is not empty
    // and fits the int32_t that makeBenchSignal casts it to.
    const size_t frames = static_cast<size_t>(seconds * kSampleRate);
    std::vector<Signal> signals;
    for (auto kind : {qm::signals::Kind::Quiet, qm::signals::Kind::Music, qm::signals::Kind::Hot}) {
        Signal signal;
        signal.kind = kind;
        makeBenchSignal(kind, frames, signal.left, signal.right);
        signals.push_back(std::move(signal));
    }

    std::printf(
        "44100 Hz, block %d, %.2f s of each signal, best of %lld passes; ns per stereo "
        "frame (ratio to the baseline)\n",
        block, seconds, static_cast<long long>(passes));
    std::vector<std::string> header;
    for (const Signal& signal : signals) {
        header.push_back(qm::signals::kindName(signal.kind));
    }
    printRow("", header);
    // Holds one entry per signal in the order of signals; the plug-in loop relies on that to find
    // the matching baseline by index.
    std::vector<double> baseline;
    std::vector<std::string> cells;
    for (const Signal& signal : signals) {
        baseline.push_back(timeBaseline(signal, block, static_cast<int>(passes)));
        char cell[32];
        std::snprintf(cell, sizeof(cell), "%.3f", baseline.back());
        cells.push_back(cell);
    }
    printRow("baseline (x constant)", cells);

    int status = kExitOk;
    for (const std::string& path : plugins) {
        PluginHost host;
        if (verbose) {
            // Installed before load, so that callbacks made while the plug-in is loading are
            // printed too.
            printHostCallbacks(host);
        }
        if (!host.load(path, kSampleRate, block)) {
            reportError(host.error());
            status = kExitFailure;
            continue;
        }
        // timePlugin sizes its buffers from these counts, so they are checked first. Having no
        // inputs is accepted, but at least one output is required.
        if (!host.canProcess() || host.numOutputs() < 1 || host.numOutputs() > kMaxChannels ||
            host.numInputs() < 0 || host.numInputs() > kMaxChannels) {
            reportError("'" + path + "' cannot process audio");
            status = kExitFailure;
            continue;
        }
        if (!applyBenchSettings(host, program, params, error)) {
            reportError(path + ": " + error);
            status = kExitFailure;
            continue;
        }
        const std::string name = label(host.effectName(), path);
        cells.clear();
        for (size_t s = 0; s < signals.size(); ++s) {
            const double ns = timePlugin(host, signals[s], block, static_cast<int>(passes));
            char cell[40];
            // 12 ns against a baseline of 0.5 ns prints as "12.000 (24.0x)". A baseline of 0
            // prints a ratio of 0.0 instead of dividing by it.
            std::snprintf(cell, sizeof(cell), "%.3f (%.1fx)", ns,
                          baseline[s] > 0.0 ? ns / baseline[s] : 0.0);
            cells.push_back(cell);
        }
        printRow(name, cells);
        host.close();
    }
    return status;
}

}  // namespace qm::cli
