// Streams an audio file through a loaded plug-in into another file, measuring peaks on the way.
//
// Contract: the calling thread is the plug-in's audio thread for the run (one thread per
// PluginHost). The host must be loaded, set up and resumed by the caller. Input files have one
// or two channels (mono is fed to both inputs); the output has outputChannels. A plug-in with
// one input gets the mean of both channels, one with more than two gets silence on the rest;
// one output is written to both channels; a mono output gets the plug-in's left output (a
// limiter that steps its gain per sample gives its right a hair different). A plug-in that reports
// an initial delay has that many leading output frames dropped and its tail flushed with silence,
// so the output lines up with the input and is as long. Nothing throws: failures return false with
// a one-line reason; a file shorter than its header says is processed as far as it goes and
// flagged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tools/host/files/audio_file.h"
#include "tools/host/vst/plugin_host.h"

namespace qm::cli {

class Quantizer;

/// Sees the samples of a run as they pass: the input as read, the output as written (after
/// quantization, lined up with the input), and the gain meter after each block.
class RenderObserver {
  public:
    virtual ~RenderObserver() = default;
    virtual void input(const float* interleaved, int32_t channels, int64_t frames) = 0;
    virtual void output(const float* interleaved, int32_t channels, int64_t frames) = 0;
    /// The plug-in's lowest gain of the block just processed (linear), when it is read.
    virtual void gain(float lowest, int64_t frames) = 0;
};

struct RenderOptions {
    int32_t blockSize = 512;
    /// Read the lowest-gain meter (parameter 9) after each block; the caller has switched
    /// metering on and knows the plug-in has that meter.
    bool readGainMeter = false;
    /// Called after each block with the frames done and the total (0 when unknown).
    std::function<void(int64_t done, int64_t total)> progress;
    int32_t outputChannels = 2;      // 1 or 2
    Quantizer* quantizer = nullptr;  // rounds (and dithers) integer output when set
    RenderObserver* observer = nullptr;
};

/// The longest initial delay compensated, in frames (about six minutes at 48 kHz); a longer
/// one is taken as broken.
constexpr int32_t kMaxLatency = 1 << 24;

struct RenderResult {
    int64_t frames = 0;
    float inputPeak[2] = {0.0f, 0.0f};   // linear magnitudes
    float outputPeak[2] = {0.0f, 0.0f};  // of finite output samples
    bool gainMeasured = false;
    float lowestGain = 1.0f;       // linear, from the plug-in's meter
    int64_t nonFiniteOutput = 0;   // NaN or infinite output samples
    bool inputEndedEarly = false;  // fewer frames than the file's header promised
    int32_t latency = 0;           // the plug-in's initial delay, compensated
    float monoDifference = 0.0f;   // mono output: the largest |left - right| of the plug-in
};

bool renderAudio(PluginHost& host, AudioReader& reader, AudioWriter& writer,
                 const RenderOptions& options, RenderResult& result, std::string& error);

/// 20 log10(magnitude); -infinity for 0.
double toDecibels(double magnitude);

}  // namespace qm::cli
