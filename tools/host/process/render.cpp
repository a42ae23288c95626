// Block-wise file rendering through a plug-in, with the channel adaptation and the peaks.
#include "tools/host/process/render.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "core/parameters.h"
#include "tools/host/process/dither.h"

namespace qm::cli {

double toDecibels(double magnitude) {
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
    const size_t frames = static_cast<size_t>(block);
    const int32_t outChannelsWritten = options.outputChannels == 1 ? 1 : 2;

    // Buffers for every channel the plug-in declares, and at least two on each side for
    // plug-ins that read or write a stereo pair whatever they declare.
    const int32_t inChannels = std::max(numInputs, 2);
    const int32_t outChannels = std::max(numOutputs, 2);
    std::vector<std::vector<float>> inBuffers(inChannels, std::vector<float>(frames, 0.0f));
    std::vector<std::vector<float>> outBuffers(outChannels, std::vector<float>(frames, 0.0f));
    std::vector<float*> inputs(inChannels);
    std::vector<float*> outputs(outChannels);
    for (int32_t c = 0; c < inChannels; ++c) {
        inputs[c] = inBuffers[c].data();
    }
    for (int32_t c = 0; c < outChannels; ++c) {
        outputs[c] = outBuffers[c].data();
    }
    std::vector<float> fileIn(frames * static_cast<size_t>(info.channels));
    std::vector<float> fileOut(frames * static_cast<size_t>(outChannelsWritten));
    std::vector<float> left(frames);
    std::vector<float> right(frames);

    int64_t toSkip = latency;  // leading output frames that come before the input's first
    int64_t written = 0;

    // Runs the plug-in on n frames in its input buffers and writes what lines up with the
    // input, at most `limit` frames.
    auto runBlock = [&](size_t n, int64_t limit) -> bool {
        host.processBlock(inputs.data(), outputs.data(), static_cast<int32_t>(n));
        if (options.readGainMeter) {
            const float gain = host.getParameter(param::kGainLeft);
            if (std::isfinite(gain)) {
                result.lowestGain = std::min(result.lowestGain, gain);
                result.gainMeasured = true;
                if (options.observer != nullptr) {
                    options.observer->gain(gain, static_cast<int64_t>(n));
                }
            }
        }
        const size_t skip = static_cast<size_t>(std::min<int64_t>(toSkip, static_cast<int64_t>(n)));
        toSkip -= static_cast<int64_t>(skip);
        const size_t count =
            static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n - skip), limit));
        if (count == 0) {
            return true;
        }
        const float* outLeft = outputs[0] + skip;
        const float* outRight = (numOutputs >= 2 ? outputs[1] : outputs[0]) + skip;
        if (outChannelsWritten == 2) {
            for (size_t i = 0; i < count; ++i) {
                fileOut[i * 2] = outLeft[i];
                fileOut[i * 2 + 1] = outRight[i];
            }
        } else {
            for (size_t i = 0; i < count; ++i) {
                fileOut[i] = outLeft[i];
                const float difference = std::fabs(outLeft[i] - outRight[i]);
                if (difference > result.monoDifference) {
                    result.monoDifference = difference;
                }
            }
        }
        const size_t samples = count * static_cast<size_t>(outChannelsWritten);
        if (options.quantizer != nullptr) {
            options.quantizer->apply(fileOut.data(), static_cast<int64_t>(samples));
        }
        for (size_t i = 0; i < samples; ++i) {
            const float v = fileOut[i];
            const size_t c = outChannelsWritten == 2 ? i % 2 : 0;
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
            options.observer->output(fileOut.data(), outChannelsWritten,
                                     static_cast<int64_t>(count));
        }
        if (!writer.write(fileOut.data(), static_cast<int64_t>(count), error)) {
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
            left[i] = l;
            right[i] = r;
            result.inputPeak[0] = std::max(result.inputPeak[0], std::fabs(l));
            result.inputPeak[1] = std::max(result.inputPeak[1], std::fabs(r));
        }
        if (options.observer != nullptr) {
            options.observer->input(fileIn.data(), info.channels, got);
        }
        if (numInputs == 1) {
            for (size_t i = 0; i < n; ++i) {
                inputs[0][i] = (left[i] + right[i]) * 0.5f;
            }
        } else if (numInputs >= 2) {
            std::copy(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(n), inputs[0]);
            std::copy(right.begin(), right.begin() + static_cast<std::ptrdiff_t>(n), inputs[1]);
        }
        result.frames += got;
        if (!runBlock(n, result.frames - written)) {
            return false;
        }
        if (options.progress) {
            options.progress(result.frames, std::max<int64_t>(info.frames, 0));
        }
    }
    // The delayed tail: silence in until every input frame has come out.
    for (std::vector<float>& channel : inBuffers) {
        std::fill(channel.begin(), channel.end(), 0.0f);
    }
    while (written < result.frames) {
        const int64_t wanted = result.frames - written + toSkip;
        const size_t n = static_cast<size_t>(std::min<int64_t>(wanted, block));
        if (!runBlock(n, result.frames - written)) {
            return false;
        }
    }
    result.inputEndedEarly = info.frames != kUnknownLength && result.frames < info.frames;
    return true;
}

}  // namespace qm::cli
