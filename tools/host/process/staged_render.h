// The render in stages: decoding, the plug-in, the dither, the encoder and the meters each on
// threads of their own, with bounded queues (PacketStream) between them, so that a run takes
// as long as its slowest stage rather than all of them together. The plug-in and the dither
// stay on one thread each, in order, and the encoder writes what they made in order, so the
// output has renderAudio's bits; the meters read the same samples renderAudio's observer gets.
// The true peak of each side is measured in stretches, a resampler for each stretch and
// channel, on as many threads as given, with one pass's bits (TruePeakStretches).
//
// Contract: as renderAudio (render.h), called on one thread, which waits for the stages; the
// plug-in runs on a stage thread of its own, one thread throughout the run. The meters must be
// started, for a given true peak, and are finished when it returns true; with false, the
// output is incomplete and the meters are not to be read. When the stage threads cannot all be
// started, the run goes through renderAudio on the calling thread. Nothing throws.
#pragma once

#include <cstdint>
#include <string>

#include "tools/host/files/audio_file.h"
#include "tools/host/measure/loudness.h"
#include "tools/host/measure/true_peak.h"
#include "tools/host/process/render.h"
#include "tools/host/vst/plugin_host.h"

namespace qm::cli {

class PlotCollector;

struct StagedMeters {
    /// Started with LoudnessMeter::TruePeak::kGiven; null for none.
    LoudnessMeter* input = nullptr;
    LoudnessMeter* output = nullptr;
    PlotCollector* plot = nullptr;
    /// Threads for each side's true-peak stretches.
    int32_t truePeakThreads = 2;
    TruePeakStretches stretches;
};

/// Frames a queue's packet holds, and packets in the queues the meters read (about 6 MB of
/// stereo each, a sixth of a true-peak stretch at 44.1 kHz: room for the stretches' threads to
/// work side by side) and in the one only the dither reads.
constexpr int32_t kStagePacketFrames = 8192;
constexpr int32_t kStageSlots = 96;
constexpr int32_t kStageSlotsBetween = 8;

/// renderAudio through stages; options.observer is not used (the meters are given apart).
bool renderStaged(PluginHost& host, AudioReader& reader, AudioWriter& writer,
                  const RenderOptions& options, const StagedMeters& meters, RenderResult& result,
                  std::string& error);

/// How many threads each side's true peak gets on this machine, beside the other stages, when
/// `sessions` runs share it.
int32_t truePeakThreadsFor(int32_t sessions);

}  // namespace qm::cli
