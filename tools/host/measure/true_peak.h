// True peak of a stream: the highest magnitude of the waveform between the samples, as a
// converter rebuilds it, read from the signal oversampled 8 times by libsoxr (very high
// quality, linear phase, passband to 99 % of the input's Nyquist frequency), each peak of the
// oversampled signal refined by the parabola through it and its two neighbours. A 4x meter
// misses up to a few tenths of a dB on hot material; this reading lies within a few
// thousandths of a dB of the waveform's own peak, and errs upwards.
//
// Over cores: the resampler's filter needs only a short history, so a stream cut into
// stretches, each fed to a resampler of its own from a little before its start to a little
// past its end, reads the same bits as one pass when the stretches begin where the
// resampler's blocks do (TruePeakStretch). Its channels are resampled apart, which gives the
// same bits again.
//
// Contract: one TruePeakMeter per stream, on one thread: start, add blocks, finish, then read.
// One TruePeakStretch per stretch and channel, on one thread; stretches of a stream on as many
// threads as like. Nothing throws; a build without the resampler measures nothing (available()
// is false). Non-finite samples count as silence. Per-chunk peaks (for a picture) are kept only
// when asked for: one float per chunk of input frames.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/host/measure/peak_scan.h"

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

/// Where stretch k of a stream lies: it is noted over frames [ownedStart(k), ownedStart(k +
/// 1)) and fed from fedStart(k) to fedEnd(k) (or the stream's end). The same for every run of
/// a stream whatever the threads, so the figures never depend on them.
struct TruePeakStretches {
    /// Frames fed before a stretch's own and after them: the filter's reach, with room.
    static constexpr int64_t kLead = 8192;
    static constexpr int64_t kTail = 8192;

    /// Frames a stretch: a multiple of the resampler's block period; 0 for one stretch only.
    int64_t period = 0;

    int64_t fedStart(int64_t k) const { return k * period; }
    int64_t ownedStart(int64_t k) const { return k == 0 ? 0 : k * period + kLead; }
    int64_t ownedEnd(int64_t k) const;
    int64_t fedEnd(int64_t k) const;

    /// Stretches of `multiple` resampler periods when this build's resampler is known to give
    /// the same bits stretch by stretch (checked once a process, on a test signal), else one.
    static TruePeakStretches forThisBuild(int64_t multiple = 1);
    /// The resampler's block period in frames, whatever the rate: where its blocks begin.
    static int64_t resamplerPeriod();
    /// Whether stretches of that period give one pass's bits here (cached after the first).
    static bool stretchesAgree();
};

/// One channel of one stretch: its resampler, fed the channel's samples of the stretch's
/// frames, and the scan of the frames it owns.
class TruePeakStretch {
  public:
    TruePeakStretch();
    ~TruePeakStretch();
    TruePeakStretch(const TruePeakStretch&) = delete;
    TruePeakStretch& operator=(const TruePeakStretch&) = delete;

    /// Stretch `index` of `stretches`; chunkFrames as TruePeakMeter::start.
    bool start(const TruePeakStretches& stretches, int64_t index, int32_t sampleRate,
               int64_t chunkFrames, std::string& error);
    /// Frames [at, at + frames) of the stream, channel `channel` of `channels` interleaved:
    /// takes those inside the stretch's fed frames.
    void add(const float* interleaved, int32_t channels, int32_t channel, int64_t at,
             int64_t frames);
    /// True once every frame the stretch is fed has come.
    bool fed() const;
    /// Drains the resampler (the stream's end, or the stretch's).
    void finish();
    /// What the stretch noted, at input-frame chunks; valid after finish().
    const PeakScan& scan() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qm::cli
