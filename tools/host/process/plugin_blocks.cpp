/*
 * Feeds a plug-in blocks of samples and gathers its output as interleaved frames shifted by the
 * latency. The caller fills the input buffers with put, or clears them with silence, then calls
 * run, which leaves its result in output() until the next run. The frames still to be dropped
 * carry over from run to run, so blocks must go through in stream order. readGain queries the same
 * plug-in after a run.
 */
#include "tools/host/process/plugin_blocks.h"

#include <algorithm>
#include <cmath>

#include "core/parameters.h"

namespace qm::cli {

PluginBlocks::PluginBlocks(PluginHost& host, int32_t blockSize, int32_t outputChannels,
                           int32_t latency)
    : host_(host),
      numInputs_(host.numInputs()),
      numOutputs_(host.numOutputs()),
      outChannelsWritten_(outputChannels == 1 ? 1 : 2),
      toSkip_(latency) {
    // Also the largest n that put and run can take, since no buffer grows later.
    const size_t frames = static_cast<size_t>(std::max(1, blockSize));
    inBuffers_.assign(static_cast<size_t>(std::max(numInputs_, 2)),
                      std::vector<float>(frames, 0.0f));
    outBuffers_.assign(static_cast<size_t>(std::max(numOutputs_, 2)),
                       std::vector<float>(frames, 0.0f));
    for (std::vector<float>& channel : inBuffers_) {
        inputs_.push_back(channel.data());
    }
    for (std::vector<float>& channel : outBuffers_) {
        outputs_.push_back(channel.data());
    }
    fileOut_.assign(frames * static_cast<size_t>(outChannelsWritten_), 0.0f);
}

void PluginBlocks::silence() {
    for (std::vector<float>& channel : inBuffers_) {
        std::fill(channel.begin(), channel.end(), 0.0f);
    }
}

size_t PluginBlocks::run(size_t n, int64_t limit, float& monoDifference) {
    host_.processBlock(inputs_.data(), outputs_.data(), static_cast<int32_t>(n));
    // The latency may span blocks: with 700 frames and blocks of 512, the first run drops 512 and
    // returns 0, the second drops 188 and returns up to 324.
    const size_t skip = static_cast<size_t>(std::min<int64_t>(toSkip_, static_cast<int64_t>(n)));
    toSkip_ -= static_cast<int64_t>(skip);
    const size_t count =
        static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n - skip), limit));
    const float* outLeft = outputs_[0] + skip;
    const float* outRight = (numOutputs_ >= 2 ? outputs_[1] : outputs_[0]) + skip;
    if (outChannelsWritten_ == 2) {
        for (size_t i = 0; i < count; ++i) {
            fileOut_[i * 2] = outLeft[i];
            fileOut_[i * 2 + 1] = outRight[i];
        }
    } else {
        for (size_t i = 0; i < count; ++i) {
            fileOut_[i] = outLeft[i];
            monoDifference = std::max(monoDifference, std::fabs(outLeft[i] - outRight[i]));
        }
    }
    return count;
}

bool PluginBlocks::readGain(RenderResult& result, float& gain) {
    gain = host_.getParameter(param::kGainLeft);
    // Checked before the minimum is taken, so that a NaN or an infinity neither changes lowestGain
    // nor sets gainMeasured.
    if (!std::isfinite(gain)) {
        return false;
    }
    result.lowestGain = std::min(result.lowestGain, gain);
    result.gainMeasured = true;
    return true;
}

}  // namespace qm::cli
