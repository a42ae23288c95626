// Loudness and peaks of a stream (ITU-R BS.1770 / EBU R 128): integrated loudness and loudness
// range by libebur128, the sample peak, and the true peak by TruePeakMeter (true_peak.h).
//
// Contract: one LoudnessMeter per stream, on one thread: start, add blocks, finish, then read
// figures(); album figures combine finished meters. A meter started for a given true peak
// leaves it to stretches on other threads (TruePeakStretch), whose scans are given to it
// before figures() are read. Nothing throws. A build without the
// libraries measures nothing and says so through available(). A mono stream is measured as
// dual mono: the one channel counts for both speakers it plays on, 3 dB above what it would
// count alone. Non-finite samples count as silence.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/measure/true_peak.h"

namespace qm::cli {

struct LoudnessFigures {
    bool measured = false;
    double integratedLufs = 0.0;  // -infinity for silence
    double rangeLu = 0.0;
    double samplePeakDb = 0.0;  // dBFS of the highest sample; -infinity for silence
    double truePeakDb = 0.0;    // dBTP, of the 8x oversampled signal; -infinity for silence
};

/// The figures as a JSON object (integratedLufs, rangeLu, samplePeakDbfs, truePeakDbtp), or
/// null when not measured.
std::string loudnessJson(const LoudnessFigures& figures);

class LoudnessMeter {
  public:
    /// What a stream is measured for: everything, or what a loudness target needs.
    enum class Scope { kFull, kIntegratedAndTruePeak };

    /// False when this build measures no loudness.
    static bool available();

    LoudnessMeter();
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    /// Where the true peak comes from: the meter's own resampler, or stretches measured apart.
    enum class TruePeak { kOwn, kGiven };

    /// Starts a measurement of channels (1 or 2) at sampleRate; chunkFrames > 0 keeps the true
    /// peak of each chunk of that many frames too. False with error when a library refuses or
    /// is absent.
    /// rangeApart: the loudness range in a state of its own, fed by addRange on another thread
    /// than addIntegrated (the figures are the same bits: both states filter alike, and the
    /// integrated one keeps the same window).
    bool start(int32_t channels, int32_t sampleRate, std::string& error, Scope scope = Scope::kFull,
               int64_t chunkFrames = 0, TruePeak truePeak = TruePeak::kOwn,
               bool rangeApart = false);
    /// The two halves of add, when the range is apart: each on one thread.
    void addIntegrated(const float* interleaved, int64_t frames);
    void addRange(const float* interleaved, int64_t frames);
    bool rangeApart() const;
    bool started() const;
    int32_t channels() const;
    int32_t sampleRate() const;
    int64_t chunkFrames() const;
    /// Under TruePeak::kGiven: the stretches' scans, merged.
    void giveTruePeak(const PeakScan& peaks);
    /// Adds interleaved frames; ignored unless started.
    void add(const float* interleaved, int64_t frames);
    /// Ends the stream: the true peak's resampler gives its tail. Then figures() are final.
    void finish();
    /// The figures; measured is false unless started and finished. Under
    /// kIntegratedAndTruePeak the range is 0.
    LoudnessFigures figures() const;
    /// The true peak of each chunk (linear), when start asked for chunks.
    const std::vector<float>& truePeakChunks() const;

    /// The figures of finished meters taken as one programme, an album: integrated loudness
    /// and range over all their blocks together, the highest peaks. measured is false unless
    /// all were measured and their channel counts and rates allow it.
    static LoudnessFigures together(const std::vector<const LoudnessMeter*>& meters);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qm::cli
