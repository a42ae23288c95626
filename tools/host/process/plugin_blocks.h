// The plug-in's side of a render, shared by the straightforward loop and the staged one: its
// buffers, a block through it, and its output lined up with the input, interleaved as written.
//
// Buffers are made for every channel the plug-in declares and at least a stereo pair each way,
// for plug-ins that read or write a pair whatever they declare. A plug-in with one input gets
// the mean of both channels; one output is written to both channels; a mono output is the
// plug-in's left. The first `latency` output frames are dropped, so that what comes out lines
// up with the input. Contract: used on the plug-in's audio thread only; nothing throws.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/host/process/render.h"
#include "tools/host/vst/plugin_host.h"

namespace qm::cli {

class PluginBlocks {
  public:
    PluginBlocks(PluginHost& host, int32_t blockSize, int32_t outputChannels, int32_t latency);

    /// Frame i of the next block, as read from the file (mono files give l == r).
    void put(size_t i, float l, float r) {
        if (numInputs_ == 1) {
            inputs_[0][i] = (l + r) * 0.5f;
        } else if (numInputs_ >= 2) {
            inputs_[0][i] = l;
            inputs_[1][i] = r;
        }
    }
    /// Silence in from now on: the delayed tail.
    void silence();

    /// Runs n frames through the plug-in and interleaves, into output(), those that line up with
    /// the input, at most limit; returns their count. A mono output keeps the largest difference
    /// between the plug-in's two outputs in monoDifference.
    size_t run(size_t n, int64_t limit, float& monoDifference);
    /// After run(): reads the plug-in's lowest-gain meter into gain and, when it is finite,
    /// into result's lowest gain; false for a meter that gave no number.
    bool readGain(RenderResult& result, float& gain);
    const float* output() const { return fileOut_.data(); }
    float* output() { return fileOut_.data(); }
    int32_t outputChannels() const { return outChannelsWritten_; }
    /// Leading output frames still to drop.
    int64_t pendingSkip() const { return toSkip_; }

  private:
    PluginHost& host_;
    int32_t numInputs_;
    int32_t numOutputs_;
    int32_t outChannelsWritten_;
    int64_t toSkip_;
    std::vector<std::vector<float>> inBuffers_;
    std::vector<std::vector<float>> outBuffers_;
    std::vector<float*> inputs_;
    std::vector<float*> outputs_;
    std::vector<float> fileOut_;
};

}  // namespace qm::cli
