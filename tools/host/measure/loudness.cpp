// LoudnessMeter on libebur128, or a stand-in that measures nothing where the build lacks it.
#include "tools/host/measure/loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#ifdef QM_HOST_HAVE_EBUR128
#include <ebur128.h>
#endif

namespace qm::cli {

#ifdef QM_HOST_HAVE_EBUR128

namespace {

double decibels(double magnitude) {
    return magnitude > 0.0 ? 20.0 * std::log10(magnitude)
                           : -std::numeric_limits<double>::infinity();
}

}  // namespace

struct LoudnessMeter::State {
    ebur128_state* meter = nullptr;
    int32_t channels = 0;
    std::vector<float> finite;
    ~State() {
        if (meter != nullptr) {
            ebur128_destroy(&meter);
        }
    }
};

bool LoudnessMeter::available() {
    return true;
}

bool LoudnessMeter::start(int32_t channels, int32_t sampleRate, std::string& error) {
    state_.reset();
    if (channels < 1 || channels > 2 || sampleRate <= 0) {
        error = "loudness: only mono and stereo at a positive rate";
        return false;
    }
    auto state = std::make_unique<State>();
    state->meter =
        ebur128_init(static_cast<unsigned>(channels), static_cast<unsigned long>(sampleRate),
                     EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    if (state->meter == nullptr) {
        error = "loudness: the meter cannot start at " + std::to_string(sampleRate) + " Hz";
        return false;
    }
    if (channels == 1) {
        ebur128_set_channel(state->meter, 0, EBUR128_DUAL_MONO);
    }
    state->channels = channels;
    state_ = std::move(state);
    return true;
}

void LoudnessMeter::add(const float* interleaved, int64_t frames) {
    if (!state_ || frames <= 0) {
        return;
    }
    const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(state_->channels);
    state_->finite.resize(count);
    for (size_t i = 0; i < count; ++i) {
        state_->finite[i] = std::isfinite(interleaved[i]) ? interleaved[i] : 0.0f;
    }
    ebur128_add_frames_float(state_->meter, state_->finite.data(), static_cast<size_t>(frames));
}

LoudnessFigures LoudnessMeter::figures() const {
    LoudnessFigures result;
    if (!state_) {
        return result;
    }
    double integrated = 0.0;
    double range = 0.0;
    if (ebur128_loudness_global(state_->meter, &integrated) != EBUR128_SUCCESS ||
        ebur128_loudness_range(state_->meter, &range) != EBUR128_SUCCESS) {
        return result;
    }
    double samplePeak = 0.0;
    double truePeak = 0.0;
    for (int32_t c = 0; c < state_->channels; ++c) {
        double sample = 0.0;
        double trueValue = 0.0;
        ebur128_sample_peak(state_->meter, static_cast<unsigned>(c), &sample);
        ebur128_true_peak(state_->meter, static_cast<unsigned>(c), &trueValue);
        samplePeak = std::max(samplePeak, sample);
        truePeak = std::max(truePeak, trueValue);
    }
    result.measured = true;
    result.integratedLufs =
        std::isfinite(integrated) ? integrated : -std::numeric_limits<double>::infinity();
    result.rangeLu = std::isfinite(range) ? range : 0.0;
    result.samplePeakDb = decibels(samplePeak);
    result.truePeakDb = decibels(truePeak);
    return result;
}

#else

struct LoudnessMeter::State {};

bool LoudnessMeter::available() {
    return false;
}

bool LoudnessMeter::start(int32_t, int32_t, std::string& error) {
    error = "this build of quarnel-host measures no loudness";
    return false;
}

void LoudnessMeter::add(const float*, int64_t) {}

LoudnessFigures LoudnessMeter::figures() const {
    return {};
}

#endif

LoudnessMeter::LoudnessMeter() = default;
LoudnessMeter::~LoudnessMeter() = default;

}  // namespace qm::cli
