// The picture of a run (--plot): input and output peak envelopes and the gain reduction over
// time, on dB and time axes, with the settings and the output's true-peak overs marked,
// written as PNG.
//
// Contract: a PlotCollector observes one render on its thread and keeps a few floats per 256
// frames; writePlot draws the picture and writes it through the output guard (so no half
// picture is left) and returns false with a one-line reason. Nothing throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/host/process/render.h"

namespace qm::cli {

class PlotCollector : public RenderObserver {
  public:
    static constexpr int64_t kChunkFrames = 256;

    void input(const float* interleaved, int32_t channels, int64_t frames) override;
    void output(const float* interleaved, int32_t channels, int64_t frames) override;
    void gain(float lowest, int64_t frames) override;

    // Per chunk of kChunkFrames: the highest magnitude of any channel, the lowest gain.
    const std::vector<float>& inputPeaks() const { return inputPeaks_; }
    const std::vector<float>& outputPeaks() const { return outputPeaks_; }
    const std::vector<float>& gains() const { return gains_; }

  private:
    static void addPeaks(std::vector<float>& peaks, int64_t& frame, const float* interleaved,
                         int32_t channels, int64_t frames);
    std::vector<float> inputPeaks_;
    std::vector<float> outputPeaks_;
    std::vector<float> gains_;
    int64_t inputFrame_ = 0;
    int64_t outputFrame_ = 0;
    int64_t gainFrame_ = 0;
};

struct PlotLabels {
    int32_t sampleRate = 44100;
    double ceilingDb = 0.0;  // drawn as a line when hasCeiling
    bool hasCeiling = false;
    std::string title;     // e.g. the input's file name
    std::string settings;  // the plug-in's settings, one line: "Threshold -6.0 dB, ..."
    // The output's true peak per chunk (linear); the chunks over the limit are marked.
    std::vector<float> truePeaks;
    bool hasTruePeakLimit = false;
    double truePeakLimitDb = 0.0;
};

/// Width and height of the picture, in pixels.
constexpr int32_t kPlotWidth = 1000;
constexpr int32_t kPlotHeight = 560;

class OutputGuard;

/// Draws and writes the plot to path, which guard must have claimed.
bool writePlot(const OutputGuard& guard, const std::string& path, const PlotCollector& data,
               const PlotLabels& labels, std::string& error);

}  // namespace qm::cli
