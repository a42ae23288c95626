// Integer output's quantization, with TPDF dither by default: before samples are rounded to
// an integer format, each gets the sum of two independent uniform values of one step each (a
// triangular value in -1..+1 steps), so that the rounding error becomes a flat,
// signal-independent noise instead of distortion that follows the signal.
//
// The rounding is done here, to the nearest step, and clipped to the format's range, so the
// writer receives exact step values and stores them unchanged (its own conversion would round
// down, a bias of half a step).
//
// Contract: one Quantizer per output stream, on the thread that writes it; allocates nothing.
// The generator is seeded with a fixed value, so a run gives the same bits every time and on
// every system. Non-finite samples pass unchanged.
#pragma once

#include <cstdint>

namespace qm::cli {

enum class DitherMode { kTpdf, kNone };

class Quantizer {
  public:
    static constexpr uint64_t kSeed = 0x51A7E11D17E5EEDull;

    /// bits: the integer format's width (16 or 24): one step is 2^-(bits-1) of full scale.
    Quantizer(int32_t bits, DitherMode mode, uint64_t seed = kSeed);

    /// Dithers (unless kNone), rounds and clips count interleaved samples in place.
    void apply(float* samples, int64_t count);
    /// The same, step by step as written down: the reference apply is held to, bit for bit.
    void applyStraightforward(float* samples, int64_t count);

    bool dithers() const { return mode_ == DitherMode::kTpdf; }

  private:
    /// A uniform value in [0, 1) with 32 random bits.
    double uniform();

    double steps_;  // 2^(bits-1): steps per full scale
    DitherMode mode_;
    uint64_t state_;
};

}  // namespace qm::cli
