// True peak of a stream: the highest magnitude of the waveform between the samples, as a
// converter rebuilds it, read from the signal oversampled 8 times by libsoxr (very high
// quality, linear phase, passband to 99 % of the input's Nyquist frequency), each peak of the
// oversampled signal refined by the parabola through it and its two neighbours. A 4x meter
// misses up to a few tenths of a dB on hot material; this reading lies within a few
// thousandths of a dB of the waveform's own peak, and errs upwards.
//
// Contract: one TruePeakMeter per stream, on one thread: start, add blocks, finish, then read.
// Nothing throws; a build without the resampler measures nothing (available() is false).
// Non-finite samples count as silence. Per-chunk peaks (for a picture) are kept only when
// asked for: one float per chunk of input frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qm::cli {

class TruePeakMeter {
  public:
    static constexpr int32_t kOversampling = 8;

    /// False when this build has no resampler.
    static bool available();

    TruePeakMeter();
    ~TruePeakMeter();
    TruePeakMeter(const TruePeakMeter&) = delete;
    TruePeakMeter& operator=(const TruePeakMeter&) = delete;

    /// Starts measuring channels (1 or 2) at sampleRate; chunkFrames > 0 also keeps the peak of
    /// every chunkFrames input frames. False with error when the resampler refuses or is absent.
    bool start(int32_t channels, int32_t sampleRate, std::string& error, int64_t chunkFrames = 0);
    /// Adds interleaved frames; ignored unless started.
    void add(const float* interleaved, int64_t frames);
    /// Drains the resampler's tail; later adds are ignored.
    void finish();

    bool measured() const;
    /// The highest true peak of any channel, linear (0 for silence); valid after finish().
    double peak() const;
    /// Per chunk of input frames, the highest true peak of any channel (linear).
    const std::vector<float>& chunkPeaks() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qm::cli
