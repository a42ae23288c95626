// The plain step's out-of-line parts: LimiterState's setters, its reset, and the step's rare
// paths (the trigger level for the gain, the attack, the start of a release). The block
// functions' fast paths are in dsp/block/; every one of them ends each block with the state
// these give.
#include "dsp/limiter_state.h"

#include "dsp/limiter_formulas.h"

namespace qm {
#if defined(QM_DSP_COUNT_MATH)
inline namespace counting {
#endif

namespace {

// Constants of the make-up formula, as single-precision values.
constexpr float kC1 = -0.033333335f;  // -1/30
constexpr float kC2 = 0.08f;

// Normalized parameter values outside [0, 1] are clamped; NaN counts as 0.
float clampUnit(float value) {
    if (!(value >= 0.0f)) {
        return 0.0f;
    }
    return value > 1.0f ? 1.0f : value;
}

// 2 * trunc(frames), for frames = ms * samples per ms formed in double; 0 for NaN or anything
// below one frame, kMaxReleaseSteps for anything at or beyond it (inf included).
int32_t stepsFor(double frames) {
    if (!(frames >= 1.0)) {
        return 0;
    }
    if (frames >= double(kMaxReleaseSteps / 2)) {
        return kMaxReleaseSteps;
    }
    return 2 * int32_t(frames);  // the conversion truncates toward zero
}

int32_t atLeastOne(int32_t steps) {
    return steps < 1 ? 1 : steps;
}

void deriveMakeup(LimiterState& s) {
    const double T = s.thresholdDb;
    const double M = s.maxOutputDb;
    const float makeupDb =
        s.thresholdDb == 0.0f ? s.maxOutputDb : float(((-T) - (T * kC1) * kC2) + M);
    s.makeupGain = float(exactPow10(double(makeupDb) * 0.05));
}

}  // namespace

float LimiterState::triggerLevelForGain() const {
    return formulas::triggerAt(*this, gain).level;
}

bool LimiterState::attack(float& x, float& y) {
    return formulas::attackWith(*this, x, y,
                                [this](float m) { return formulas::attackGain(*this, m); });
}

void LimiterState::startRelease() {
    releasing = 1;
    int32_t n = releaseSteps;
    if (arcEnabled != 0) {
        int32_t arc = stepsFor(1500.0 * double(samplesPerMs));
        if (arc <= 0) {
            arc = stepsFor(10.0 * double(samplesPerMs));
        }
        arcReleaseSteps = atLeastOne(arc);
        n = arcReleaseSteps;
    }
    n = atLeastOne(n);  // a record never given a rate has releaseSteps 0
    stepsLeft = n;
    releaseStep = float((1.0 - double(gain)) / double(n));
}

void LimiterState::reset() {
    gain = 1.0f;
    stepsLeft = releaseSteps;
    releasing = 1;
    releaseStep = 0.0f;
}

void LimiterState::setSampleRate(float rate) {
    const double hz = rate >= 0.0f ? double(rate) : 0.0;  // NaN and negative rates give 0
    const double perMs = hz * double(0.001f);
    samplesPerMs = float(perMs);
    releaseMs = 10.0f;
    releaseSteps = atLeastOne(stepsFor(perMs * 10.0));
    reset();
}

void LimiterState::setThreshold(float value) {
    reset();
    const float T = float(double(clampUnit(value)) * -30.0);
    const float K = float(double(T) + double(T));
    thresholdDb = T;
    kneeStartDb = K;
    kneeStartLevel = float(exactPow10(double(K) * 0.05));
    if (T < -0.01f) {
        kneeCoefficient = float(1.0 / ((-double(K)) + (-double(K))));
        kneeDepthDb = float((-double(K)) * 0.5);
    } else {
        // What the formulas give at T = -0.01, without dividing by a threshold of 0.
        kneeCoefficient = 25.0f;
        kneeDepthDb = 0.01f;
    }
    deriveMakeup(*this);
}

void LimiterState::setMaxOutput(float value) {
    maxOutputDb = float(double(clampUnit(value)) * -30.0);
    deriveMakeup(*this);
}

void LimiterState::setReleaseTime(float value) {
    const double ms = double(clampUnit(value)) * 990.0 + 10.0;
    releaseMs = float(ms);
    releaseSteps = atLeastOne(stepsFor(ms * double(samplesPerMs)));
}

void LimiterState::setArc(bool on) {
    arcEnabled = on ? 1 : 0;
}

#if defined(QM_DSP_COUNT_MATH)
}  // namespace counting
#endif
}  // namespace qm
