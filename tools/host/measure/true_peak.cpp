// TruePeakMeter on libsoxr, or a stand-in that measures nothing where the build lacks it.
#include "tools/host/measure/true_peak.h"

#include "tools/host/measure/peak_scan.h"

#include <algorithm>
#include <cmath>
#include <limits>

#ifdef QM_HOST_HAVE_SOXR
#include <soxr.h>
#endif

namespace qm::cli {

#ifdef QM_HOST_HAVE_SOXR

namespace {

constexpr size_t kBlockFrames = 4096;

}  // namespace

struct TruePeakMeter::State {
    soxr_t resampler = nullptr;
    int32_t channels = 0;
    bool finished = false;
    std::vector<float> finite;
    std::vector<float> out;
    PeakScan scan{1, 0, 0, 0};
    int64_t produced = 0;  // oversampled frames so far
    ~State() {
        if (resampler != nullptr) {
            soxr_delete(resampler);
        }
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
            scan.scanFast(out.data(), static_cast<int64_t>(made), produced);
            produced += static_cast<int64_t>(made);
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
    const int64_t chunkValues = chunkFrames > 0 ? chunkFrames * kOversampling : 0;
    state->scan = PeakScan(channels, 0, std::numeric_limits<int64_t>::max(), chunkValues);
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
    return state_ ? state_->scan.peak() : 0.0;
}

const std::vector<float>& TruePeakMeter::chunkPeaks() const {
    static const std::vector<float> none;
    return state_ ? state_->scan.chunks() : none;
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
