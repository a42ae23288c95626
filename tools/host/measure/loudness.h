// Loudness and peaks of a stream (ITU-R BS.1770 / EBU R 128): integrated loudness, loudness
// range, sample peak and true peak, measured by libebur128 where the build has it.
//
// Contract: one LoudnessMeter per stream, on one thread; nothing throws. A build without the
// library measures nothing and says so through available(). A mono stream is measured as
// dual mono, the way it plays on a pair of speakers. Non-finite samples count as silence.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qm::cli {

struct LoudnessFigures {
    bool measured = false;
    double integratedLufs = 0.0;  // -infinity for silence
    double rangeLu = 0.0;
    double samplePeakDb = 0.0;  // dBFS of the highest sample; -infinity for silence
    double truePeakDb = 0.0;    // dBTP, of the 4x (or more) oversampled signal
};

class LoudnessMeter {
  public:
    /// False when this build measures no loudness.
    static bool available();

    LoudnessMeter();
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    /// Starts a measurement of channels (1 or 2) at sampleRate; false with error when the
    /// library refuses or is absent.
    bool start(int32_t channels, int32_t sampleRate, std::string& error);
    /// Adds interleaved frames; ignored unless started.
    void add(const float* interleaved, int64_t frames);
    /// The figures so far; measured is false unless started.
    LoudnessFigures figures() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qm::cli
