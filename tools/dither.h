// TPDF dither for integer output: before samples are rounded to an integer format, each gets
// the sum of two independent uniform values of one step each (a triangular value in -1..+1
// steps), so that the rounding error becomes a flat, signal-independent noise instead of
// distortion that follows the signal.
//
// Contract: one Dither per output stream, on the thread that writes it; allocates nothing.
// The generator is seeded with a fixed value, so a run gives the same bits every time and on
// every system. Non-finite samples pass unchanged.
#pragma once

#include <cstdint>

namespace qm::host {

enum class DitherMode { kTpdf, kNone };

class Dither {
  public:
    static constexpr uint64_t kSeed = 0x51A7E11D17E5EEDull;

    /// bits: the integer format's width (16 or 24): one step is 2^-(bits-1) of full scale.
    explicit Dither(int32_t bits, uint64_t seed = kSeed);

    /// Adds dither to count interleaved samples in place.
    void apply(float* samples, int64_t count);

    double step() const { return step_; }

  private:
    /// A uniform value in [0, 1) with 32 random bits.
    double uniform();

    double step_;
    uint64_t state_;
};

}  // namespace qm::host
