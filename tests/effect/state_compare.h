// Field-by-field, bit-exact comparison of two limiter states, naming the field that differs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "dsp/limiter_state.h"

namespace qm::test {

// Compares two limiter states field by field: float fields by the bit patterns that bitsOf copies
// out with memcpy, the others with plain ==. The checks are non-fatal, so one call reports each
// listed field that differs.
inline uint32_t bitsOf(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

inline void expectSameState(const LimiterState& actual, const LimiterState& expected) {
// Comparing bits keeps 0.0f and -0.0f apart, which == would call equal, and lets a NaN match a NaN
// of the same bits, which == never does.
#define QM_EXPECT_FLOAT_FIELD(f) \
    EXPECT_EQ(bitsOf(actual.f), bitsOf(expected.f)) << #f ": " << actual.f << " vs " << expected.f
#define QM_EXPECT_INT_FIELD(f) EXPECT_EQ(actual.f, expected.f) << #f
    QM_EXPECT_FLOAT_FIELD(gain);
    QM_EXPECT_FLOAT_FIELD(thresholdDb);
    QM_EXPECT_FLOAT_FIELD(kneeStartDb);
    QM_EXPECT_FLOAT_FIELD(kneeStartLevel);
    QM_EXPECT_FLOAT_FIELD(kneeCoefficient);
    QM_EXPECT_FLOAT_FIELD(kneeDepthDb);
    QM_EXPECT_FLOAT_FIELD(releaseStep);
    QM_EXPECT_FLOAT_FIELD(triggerLevel);
    QM_EXPECT_FLOAT_FIELD(makeupGain);
    QM_EXPECT_FLOAT_FIELD(maxOutputDb);
    QM_EXPECT_FLOAT_FIELD(releaseMs);
    QM_EXPECT_INT_FIELD(releaseSteps);
    QM_EXPECT_INT_FIELD(arcReleaseSteps);
    QM_EXPECT_INT_FIELD(arcEnabled);
    QM_EXPECT_INT_FIELD(stepsLeft);
    QM_EXPECT_INT_FIELD(releasing);
    QM_EXPECT_FLOAT_FIELD(samplesPerMs);
#undef QM_EXPECT_FLOAT_FIELD
#undef QM_EXPECT_INT_FIELD
}

}  // namespace qm::test
