// Block-wise file rendering through a plug-in, with the channel adaptation and the peaks.
#include "tools/host/process/render.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "tools/host/process/dither.h"
#include "tools/host/process/plugin_blocks.h"

namespace qm::cli {

// Feeds an audio file block by block through a plug-in, drops the delay the plug-in reports and
// writes as many frames as it read. renderAudio first refuses inputs and plug-ins it cannot
// handle, then alternates between reading, putting frames into PluginBlocks and writing what comes
// out, and at last pushes silence through until the delayed frames are out. Both loops share
// runBlock, and the two counts result.frames and written decide how much a call may write.
// toDecibels stands apart and turns linear magnitudes into levels.
double toDecibels(double magnitude) {
    // Negated so that NaN, like zero and negative values, gives -infinity instead of reaching
    // log10.
    if (!(magnitude > 0.0)) {
        return -std::numeric_limits<double>::infinity();
    }
    return 20.0 * std::log10(magnitude);
}

bool renderAudio(PluginHost& host, AudioReader& reader, AudioWriter& writer,
                 const RenderOptions& options, RenderResult& result, std::string& error) {
    result = RenderResult();
    const AudioInfo& info = reader.info();
    if (info.channels < 1 || info.channels > 2) {
        error = "the input has " + std::to_string(info.channels) +
                " channels; only mono and stereo files can be processed";
        return false;
    }
    if (!host.loaded() || !host.canProcess()) {
        error = "the plug-in offers no process entry";
        return false;
    }
    const int32_t numInputs = host.numInputs();
    const int32_t numOutputs = host.numOutputs();
    if (numOutputs < 1) {
        error = "the plug-in has no outputs";
        return false;
    }
    // The counts were checked at loading, but effOpen and mains on may change them.
    if (numInputs < 0 || numInputs > kMaxChannels || numOutputs > kMaxChannels) {
        error = "the plug-in now declares " + std::to_string(numInputs) + " inputs and " +
                std::to_string(numOutputs) + " outputs";
        return false;
    }
    const int32_t latency = host.effect()->initialDelay;
    if (latency < 0 || latency > kMaxLatency) {
        error = "the plug-in reports an initial delay of " + std::to_string(latency) + " frames";
        return false;
    }
    result.latency = latency;
    const int32_t block = std::max(1, options.blockSize);
    PluginBlocks plugin(host, block, options.outputChannels, latency);
    const int32_t outChannelsWritten = plugin.outputChannels();
    std::vector<float> fileIn(static_cast<size_t>(block) * static_cast<size_t>(info.channels));
    int64_t written = 0;

    // Runs the plug-in on n frames put in and writes what lines up with the input, at most
    // `limit` frames.
    auto runBlock = [&](size_t n, int64_t limit) -> bool {
        const size_t count = plugin.run(n, limit, result.monoDifference);
        float gain = 0.0f;
        // Comes before the return for an empty block, so a block whose output is wholly dropped as
        // latency still reports its gain. readGain gets result even when nobody observes.
        if (options.readGainMeter && plugin.readGain(result, gain) && options.observer != nullptr) {
            options.observer->gain(gain, static_cast<int64_t>(n));
        }
        if (count == 0) {
            return true;
        }
        float* fileOut = plugin.output();
        const size_t samples = count * static_cast<size_t>(outChannelsWritten);
        // Rounding comes before the peaks and the observer, so both see the samples as the writer
        // gets them.
        if (options.quantizer != nullptr) {
            options.quantizer->apply(fileOut, static_cast<int64_t>(samples));
        }
        for (size_t i = 0; i < samples; ++i) {
            const float v = fileOut[i];
            const size_t c = outChannelsWritten == 2 ? i % 2 : 0;
            // An infinity would stick as the peak, so non-finite samples are only counted.
            if (std::isfinite(v)) {
                result.outputPeak[c] = std::max(result.outputPeak[c], std::fabs(v));
            } else {
                ++result.nonFiniteOutput;
            }
        }
        if (outChannelsWritten == 1) {
            result.outputPeak[1] = result.outputPeak[0];
        }
        if (options.observer != nullptr) {
            options.observer->output(fileOut, outChannelsWritten, static_cast<int64_t>(count));
        }
        if (!writer.write(fileOut, static_cast<int64_t>(count), error)) {
            return false;
        }
        written += static_cast<int64_t>(count);
        return true;
    };

    for (;;) {
        const int64_t got = reader.read(fileIn.data(), block);
        if (got <= 0) {
            break;
        }
        const size_t n = static_cast<size_t>(got);
        for (size_t i = 0; i < n; ++i) {
            const float l = fileIn[i * static_cast<size_t>(info.channels)];
            const float r = info.channels == 2 ? fileIn[i * 2 + 1] : l;
            plugin.put(i, l, r);
            // std::max keeps its first argument when the second is NaN, so a NaN input sample
            // leaves the peak as it was.
            result.inputPeak[0] = std::max(result.inputPeak[0], std::fabs(l));
            result.inputPeak[1] = std::max(result.inputPeak[1], std::fabs(r));
        }
        if (options.observer != nullptr) {
            options.observer->input(fileIn.data(), info.channels, got);
        }
        // Counted before the block runs, so that the limit covers it. With a latency of 100 and
        // blocks of 512, the first limit is 512 and 412 frames come out; the second is 1024 - 412
        // = 612 and 512 come out.
        result.frames += got;
        if (!runBlock(n, result.frames - written)) {
            return false;
        }
        if (options.progress) {
            options.progress(result.frames, std::max<int64_t>(info.frames, 0));
        }
    }
    // The delayed tail: silence in until every input frame has come out.
    plugin.silence();
    while (written < result.frames) {
        // An input shorter than the latency still has leading frames to drop here. With 300 frames
        // in and a latency of 1000, 700 are left to skip, so 300 + 700 = 1000 frames of silence
        // are wanted, in runs of at most one block.
        const int64_t wanted = result.frames - written + plugin.pendingSkip();
        const size_t n = static_cast<size_t>(std::min<int64_t>(wanted, block));
        if (!runBlock(n, result.frames - written)) {
            return false;
        }
    }
    result.inputEndedEarly = info.frames != kUnknownLength && result.frames < info.frames;
    return true;
}

}  // namespace qm::cli
