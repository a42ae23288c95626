// TruePeakMeter on libsoxr, or a stand-in that measures nothing where the build lacks it.
#include "tools/host/measure/true_peak.h"

#include <algorithm>
#include <cmath>

#ifdef QM_HOST_HAVE_SOXR
#include <soxr.h>
#endif

namespace qm::cli {

#ifdef QM_HOST_HAVE_SOXR

namespace {

constexpr size_t kBlockFrames = 4096;

/// The top of the parabola through three neighbouring values whose middle one is the largest
/// in magnitude; never below that middle value's magnitude.
double refinedPeak(double a, double b, double c) {
    const double s = b < 0.0 ? -1.0 : 1.0;
    a *= s;
    b *= s;
    c *= s;
    const double curvature = a - 2.0 * b + c;
    if (!(curvature < 0.0)) {
        return b;
    }
    const double offset = 0.5 * (a - c) / curvature;
    return std::max(b, b - 0.25 * (a - c) * offset);
}

}  // namespace

struct TruePeakMeter::State {
    soxr_t resampler = nullptr;
    int32_t channels = 0;
    int64_t chunkFrames = 0;
    bool finished = false;
    double peak = 0.0;
    std::vector<float> finite;
    std::vector<float> out;
    // Per channel: the two oversampled values before the next one, and how many came.
    double before[2][2] = {{0.0, 0.0}, {0.0, 0.0}};
    int64_t produced = 0;  // oversampled values per channel so far
    std::vector<float> chunks;
    ~State() {
        if (resampler != nullptr) {
            soxr_delete(resampler);
        }
    }

    void note(int64_t index, double value) {
        if (value > peak) {
            peak = value;
        }
        if (chunkFrames > 0) {
            const size_t chunk =
                static_cast<size_t>(index / (chunkFrames * TruePeakMeter::kOversampling));
            if (chunk >= chunks.size()) {
                chunks.resize(chunk + 1, 0.0f);
            }
            chunks[chunk] = std::max(chunks[chunk], static_cast<float>(value));
        }
    }

    // Scans count oversampled frames just made.
    void scan(size_t count) {
        for (size_t i = 0; i < count; ++i) {
            const int64_t index = produced + static_cast<int64_t>(i);
            for (int32_t c = 0; c < channels; ++c) {
                const double y = out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)];
                double& a = before[c][0];
                double& b = before[c][1];
                const double mb = std::fabs(b);
                // b is a peak of the oversampled signal: the parabola finds the top near it.
                if (index >= 2 && mb >= std::fabs(a) && mb >= std::fabs(y) && mb > 0.0) {
                    note(index - 1, refinedPeak(a, b, y));
                }
                note(index, std::fabs(y));
                a = b;
                b = y;
            }
        }
        produced += static_cast<int64_t>(count);
    }

    void run(const float* in, size_t frames) {
        const size_t room = kBlockFrames * TruePeakMeter::kOversampling + 64;
        out.resize(room * static_cast<size_t>(channels));
        size_t used = 0;
        for (;;) {
            size_t taken = 0;
            size_t made = 0;
            const float* from = in != nullptr ? in + used * static_cast<size_t>(channels) : nullptr;
            soxr_process(resampler, from, in != nullptr ? frames - used : 0, &taken, out.data(),
                         room, &made);
            used += taken;
            scan(made);
            if (in != nullptr ? used >= frames && made < room : made == 0) {
                return;
            }
        }
    }
};

bool TruePeakMeter::available() {
    return true;
}

bool TruePeakMeter::start(int32_t channels, int32_t sampleRate, std::string& error,
                          int64_t chunkFrames) {
    state_.reset();
    if (channels < 1 || channels > 2 || sampleRate <= 0) {
        error = "true peak: only mono and stereo at a positive rate";
        return false;
    }
    auto state = std::make_unique<State>();
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
    quality.passband_end = 0.99;
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t failure = nullptr;
    state->resampler =
        soxr_create(sampleRate, double(sampleRate) * kOversampling, static_cast<unsigned>(channels),
                    &failure, &io, &quality, &runtime);
    if (state->resampler == nullptr || failure != nullptr) {
        error = std::string("true peak: the resampler cannot start: ") + soxr_strerror(failure);
        return false;
    }
    state->channels = channels;
    state->chunkFrames = chunkFrames;
    state_ = std::move(state);
    return true;
}

void TruePeakMeter::add(const float* interleaved, int64_t frames) {
    if (!state_ || state_->finished || frames <= 0) {
        return;
    }
    State& s = *state_;
    for (int64_t done = 0; done < frames;) {
        const size_t n = static_cast<size_t>(std::min<int64_t>(frames - done, kBlockFrames));
        const size_t count = n * static_cast<size_t>(s.channels);
        s.finite.resize(count);
        const float* from = interleaved + done * s.channels;
        for (size_t i = 0; i < count; ++i) {
            s.finite[i] = std::isfinite(from[i]) ? from[i] : 0.0f;
        }
        s.run(s.finite.data(), n);
        done += static_cast<int64_t>(n);
    }
}

void TruePeakMeter::finish() {
    if (!state_ || state_->finished) {
        return;
    }
    state_->run(nullptr, 0);
    state_->finished = true;
}

bool TruePeakMeter::measured() const {
    return state_ != nullptr && state_->finished;
}

double TruePeakMeter::peak() const {
    return state_ ? state_->peak : 0.0;
}

const std::vector<float>& TruePeakMeter::chunkPeaks() const {
    static const std::vector<float> none;
    return state_ ? state_->chunks : none;
}

#else

struct TruePeakMeter::State {};

bool TruePeakMeter::available() {
    return false;
}

bool TruePeakMeter::start(int32_t, int32_t, std::string& error, int64_t) {
    error = "this build of quarnel-host measures no true peak";
    return false;
}

void TruePeakMeter::add(const float*, int64_t) {}
void TruePeakMeter::finish() {}
bool TruePeakMeter::measured() const {
    return false;
}
double TruePeakMeter::peak() const {
    return 0.0;
}
const std::vector<float>& TruePeakMeter::chunkPeaks() const {
    static const std::vector<float> none;
    return none;
}

#endif

TruePeakMeter::TruePeakMeter() = default;
TruePeakMeter::~TruePeakMeter() = default;

}  // namespace qm::cli
