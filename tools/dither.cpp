// TPDF dither with a small fixed-seed generator (xorshift64*), the same on every system.
#include "tools/dither.h"

#include <cmath>

namespace qm::host {

Dither::Dither(int32_t bits, uint64_t seed)
    : step_(std::ldexp(1.0, -(bits - 1))), state_(seed != 0 ? seed : kSeed) {}

double Dither::uniform() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    const uint64_t value = state_ * 0x2545F4914F6CDD1Dull;
    return static_cast<double>(value >> 32) * 0x1p-32;
}

void Dither::apply(float* samples, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
        const double triangular = (uniform() - uniform()) * step_;
        if (std::isfinite(samples[i])) {
            samples[i] = static_cast<float>(static_cast<double>(samples[i]) + triangular);
        }
    }
}

}  // namespace qm::host
