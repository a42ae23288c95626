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
    // applyStraightforward's bits, faster: the generator's state in a register, the division
    // by a power of two as the exact product by its inverse, and nearbyint as the sum and
    // difference with 1.5 * 2^52, which rounds to the nearest, ties to even, as it does below
    // 2^51 (a zero keeps its sign).
    uint64_t state = state_;
    auto uniform = [&state] {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        const uint64_t value = state * 0x2545F4914F6CDD1Dull;
        return static_cast<double>(value >> 32) * 0x1p-32;
    };
    const double steps = steps_;
    const double inverse = 1.0 / steps_;
    const bool tpdf = mode_ == DitherMode::kTpdf;
    for (int64_t i = 0; i < count; ++i) {
        double triangular = 0.0;
        if (tpdf) {
            const double first = uniform();
            triangular = first - uniform();
        }
        const float x = samples[i];
        if (!std::isfinite(x)) {
            continue;
        }
        const double v = static_cast<double>(x) * steps + triangular;
        const double step =
            std::fabs(v) < 0x1p51 ? std::copysign((v + 0x1.8p52) - 0x1.8p52, v) : std::nearbyint(v);
        samples[i] = static_cast<float>(std::clamp(step, -steps, steps - 1.0) * inverse);
    }
    state_ = state;
}

void Quantizer::applyStraightforward(float* samples, int64_t count) {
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
