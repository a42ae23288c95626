// Streams an audio file through a loaded plug-in into another file, measuring peaks on the way.
//
// Contract: main thread, which is also the audio thread here. The host must be loaded, set
// up and resumed by the caller. Input files have one or two channels (mono is fed to both
// inputs); the output always has two. A plug-in with one input gets the mean of both
// channels, one with more than two gets silence on the rest; one output is written to both
// channels. Nothing throws: failures return false with a one-line reason; a
// file shorter than its header says is processed as far as it goes and flagged.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "tools/host/audio_file.h"
#include "tools/host/plugin_host.h"

namespace qm::cli {

struct RenderOptions {
    int32_t blockSize = 512;
    /// Read the lowest-gain meter (parameter 9) after each block; the caller has switched
    /// metering on and knows the plug-in has that meter.
    bool readGainMeter = false;
    /// Called after each block with the frames done and the total (0 when unknown).
    std::function<void(int64_t done, int64_t total)> progress;
};

struct RenderResult {
    int64_t frames = 0;
    float inputPeak[2] = {0.0f, 0.0f};   // linear magnitudes
    float outputPeak[2] = {0.0f, 0.0f};  // of finite output samples
    bool gainMeasured = false;
    float lowestGain = 1.0f;       // linear, from the plug-in's meter
    int64_t nonFiniteOutput = 0;   // NaN or infinite output samples
    bool inputEndedEarly = false;  // fewer frames than the file's header promised
};

bool renderAudio(PluginHost& host, AudioReader& reader, AudioWriter& writer,
                 const RenderOptions& options, RenderResult& result, std::string& error);

/// 20 log10(magnitude); -infinity for 0.
double toDecibels(double magnitude);

}  // namespace qm::cli
