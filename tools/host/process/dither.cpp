// Quantization with TPDF dither from a small fixed-seed generator (xorshift64*), the same on
// every system.
#include "tools/host/process/dither.h"

#include <algorithm>
#include <cmath>

namespace qm::cli {

Quantizer::Quantizer(int32_t bits, DitherMode mode, uint64_t seed)
    : steps_(std::ldexp(1.0, bits - 1)), mode_(mode), state_(seed != 0 ? seed : kSeed) {}

double Quantizer::uniform() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    const uint64_t value = state_ * 0x2545F4914F6CDD1Dull;
    return static_cast<double>(value >> 32) * 0x1p-32;
}

void Quantizer::apply(float* samples, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        // Drawn for every sample, so the noise does not depend on which samples are finite.
        const double triangular = mode_ == DitherMode::kTpdf ? uniform() - uniform() : 0.0;
        const float x = samples[i];
        if (!std::isfinite(x)) {
            continue;
        }
        const double step = std::nearbyint(static_cast<double>(x) * steps_ + triangular);
        samples[i] = static_cast<float>(std::clamp(step, -steps_, steps_ - 1.0) / steps_);
    }
}

}  // namespace qm::cli
