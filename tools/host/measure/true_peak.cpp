// TruePeakMeter on libsoxr, or a stand-in that measures nothing where the build lacks it.
#include "tools/host/measure/true_peak.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#ifdef QM_HOST_HAVE_SOXR
#include <soxr.h>
#endif

#include "signals/signals.h"

namespace qm::cli {

#ifdef QM_HOST_HAVE_SOXR

namespace {

// Feeds a stream in blocks to a libsoxr resampler and lets a PeakScan read each oversampled piece
// as it comes, so measuring never holds the whole signal. One path takes all channels in a single
// pass; the other takes one channel of one stretch, with lead and tail frames that are resampled
// but lie outside the range its scan notes. Both run start, add, finish, and share one filter
// setup. Before a stream is cut, a noise test compares cut with uncut output, and one stretch is
// used if they differ. Without libsoxr, start fails and the readings stay empty.
constexpr size_t kBlockFrames = 4096;

/// The 8x resampler of the true peak, or null with error.
soxr_t makeResampler(int32_t channels, int32_t sampleRate, std::string& error) {
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, SOXR_LINEAR_PHASE);
    quality.passband_end = 0.99;
    // One thread inside the resampler; stretches run in parallel by each having a resampler of its
    // own.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    soxr_error_t failure = nullptr;
    soxr_t resampler =
        soxr_create(sampleRate, double(sampleRate) * TruePeakMeter::kOversampling,
                    static_cast<unsigned>(channels), &failure, &io, &quality, &runtime);
    // Either sign of failure counts, and a handle that came along with an error is deleted here,
    // so the caller gets a working resampler that it must delete, or null with error set.
    if (resampler == nullptr || failure != nullptr) {
        error = std::string("true peak: the resampler cannot start: ") + soxr_strerror(failure);
        if (resampler != nullptr) {
            soxr_delete(resampler);
        }
        return nullptr;
    }
    return resampler;
}

/// Runs frames (null: the end) through resampler, handing each piece of output to made(values,
/// frames).
template <typename Made>
void resample(soxr_t resampler, int32_t channels, const float* in, size_t frames,
              std::vector<float>& out, Made&& made) {
    // Eight times a full block plus 64 frames: 4096 * 8 + 64 = 32832. This does not limit the
    // input, since the loop calls again while the buffer comes back full.
    const size_t room = kBlockFrames * TruePeakMeter::kOversampling + 64;
    out.resize(room * static_cast<size_t>(channels));
    size_t used = 0;
    for (;;) {
        size_t taken = 0;
        size_t count = 0;
        // soxr takes a null input as the end of the stream, so a turn that has merely used up its
        // frames passes a non-null pointer with length 0. Null there would end the stream between
        // two blocks.
        const float* from = in != nullptr ? in + used * static_cast<size_t>(channels) : nullptr;
        soxr_process(resampler, from, in != nullptr ? frames - used : 0, &taken, out.data(), room,
                     &count);
        used += taken;
        // The next turn overwrites out, so made must use or copy the values at once. It may be
        // handed 0 frames.
        made(out.data(), static_cast<int64_t>(count));
        // With input, the loop ends once all frames are taken and the buffer did not fill, as a
        // full one may mean that more is waiting. While draining, a short piece proves nothing and
        // only an empty one ends it.
        if (in != nullptr ? used >= frames && count < room : count == 0) {
            return;
        }
    }
}

}  // namespace

// Owns the raw resampler handle, so it must not be copied: two destructors would delete the same
// handle. The scan covers an empty range until start replaces it.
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
        resample(resampler, channels, in, frames, out, [&](const float* values, int64_t made) {
            // The scan is told the index at which the piece begins, so produced may grow only
            // afterwards. After pieces of 32768 and 100 frames the next begins at 32868.
            scan.scanFast(values, made, produced);
            produced += made;
        });
    }
};

bool TruePeakMeter::available() {
    return true;
}

bool TruePeakMeter::start(int32_t channels, int32_t sampleRate, std::string& error,
                          int64_t chunkFrames) {
    // Dropped first, so a start that fails leaves an unstarted meter and not the figures of the
    // stream before.
    state_.reset();
    if (channels < 1 || channels > 2 || sampleRate <= 0) {
        error = "true peak: only mono and stereo at a positive rate";
        return false;
    }
    auto state = std::make_unique<State>();
    state->resampler = makeResampler(channels, sampleRate, error);
    if (state->resampler == nullptr) {
        return false;
    }
    state->channels = channels;
    // The scan counts in oversampled frames, so chunks of 256 input frames become 2048.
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
    // 10000 frames go in as 4096, 4096 and 1808, which bounds the copy in finite. The copy is
    // needed because the caller's samples are const, and a single NaN or infinity would spread
    // through the filter into many output values.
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
    // The filter still holds back output for the last frames, and a peak there would be missed
    // without this. Its input is then over, so the flag bars later adds and a second drain.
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
    // The function returns a reference, so an unstarted meter needs an empty vector that outlives
    // the call.
    static const std::vector<float> none;
    return state_ ? state_->scan.chunks() : none;
}

// ---- stretches ------------------------------------------------------------------------------

int64_t TruePeakStretches::resamplerPeriod() {
    // The 8x resampler runs a 2x stage whose blocks advance 13954 input frames and a 4x stage
    // whose blocks advance 230 of its input's, 115 of ours: both begin anew every least common
    // multiple of the two. (stretchesAgree checks it against this build's resampler.)
    return 13954 * 115;
}

int64_t TruePeakStretches::ownedEnd(int64_t k) const {
    // A stretch ends where the next one's own frames begin, so no frame is noted twice or left
    // out. With a period of 1604710, stretch 0 owns up to 1604710 + 8192 = 1612902.
    return period > 0 ? ownedStart(k + 1) : std::numeric_limits<int64_t>::max();
}

int64_t TruePeakStretches::fedEnd(int64_t k) const {
    // The tail gives the filter real signal beyond the last owned frame. With a period of 1604710,
    // stretch 0 is fed up to 1621094 and stretch 1 from 1604710, so the two overlap by 16384
    // frames.
    return period > 0 ? ownedStart(k + 1) + kTail : std::numeric_limits<int64_t>::max();
}

namespace {

// The oversampled values of frames [from, to) of signal, drained at the end; only those whose
// index in the whole lies in [keepFrom, keepTo).
std::vector<float> oversampled(const std::vector<float>& signal, size_t from, size_t to,
                               size_t keepFrom, size_t keepTo) {
    std::string error;
    soxr_t resampler = makeResampler(1, 44100, error);
    std::vector<float> values;
    // The empty result fails the size check in stretchesAgree, so a resampler that cannot start
    // counts as disagreement.
    if (resampler == nullptr) {
        return values;
    }
    std::vector<float> out;
    // Counted from the start of the whole signal, not of the part fed, so that the results of
    // different parts can be compared index by index.
    size_t index = from * TruePeakMeter::kOversampling;
    auto keep = [&](const float* v, int64_t n) {
        for (int64_t i = 0; i < n; ++i, ++index) {
            if (index >= keepFrom && index < keepTo) {
                values.push_back(v[i]);
            }
        }
    };
    for (size_t at = from; at < to; at += kBlockFrames) {
        resample(resampler, 1, signal.data() + at, std::min(kBlockFrames, to - at), out, keep);
    }
    resample(resampler, 1, nullptr, 0, out, keep);
    soxr_delete(resampler);
    return values;
}

}  // namespace

bool TruePeakStretches::stretchesAgree() {
    // 0: not checked yet, 1: they agree, 2: they do not. Two threads may both check; both
    // find the same.
    static std::atomic<int> known{0};
    if (const int k = known.load(std::memory_order_acquire); k != 0) {
        return k == 1;
    }
    // Two stretches of noise against one pass over both: the first drained past its own end,
    // the second fed from one period on; around where one's frames end and the other's begin,
    // and to the end, each must give one pass's values.
    const size_t period = static_cast<size_t>(resamplerPeriod());
    // The first stretch's own frames end at 1604710 + 8192 = 1612902, and the signal runs on for
    // another 65536.
    const size_t owned = period + kLead;
    const size_t length = owned + 8 * kTail;
    std::vector<float> signal(length);
    signals::Random random(0x7E57);
    for (float& v : signal) {
        v = static_cast<float>(random.bipolar());
    }
    // From here on positions are oversampled values: edge is 1612902 * 8 = 12903216, and from lies
    // 65536 values, or 8192 input frames, before it.
    const size_t edge = owned * TruePeakMeter::kOversampling;
    const size_t from = edge - 8 * kTail;
    const size_t to = length * TruePeakMeter::kOversampling;
    const std::vector<float> whole = oversampled(signal, 0, length, from, to);
    // Kept up to edge + 1, while the second is kept from edge - 1. The overlap covers the
    // neighbours that a scan needs to refine a peak right at the seam.
    const std::vector<float> first = oversampled(signal, 0, owned + kTail, from, edge + 2);
    const std::vector<float> second = oversampled(signal, period, length, edge - 1, to);
    // Sizes come first, as the loops below index whole without a bound of their own.
    bool agree = whole.size() == to - from && first.size() == edge + 2 - from &&
                 second.size() == to - (edge - 1);
    for (size_t i = 0; agree && i < first.size(); ++i) {
        // Exact equality with no tolerance, since the figures must not depend on how the stream
        // was cut.
        agree = first[i] == whole[i];
    }
    for (size_t i = 0; agree && i < second.size(); ++i) {
        // The second's value 0 has index edge - 1, which is whole's value 65535.
        agree = second[i] == whole[i + (edge - 1 - from)];
    }
    known.store(agree ? 1 : 2, std::memory_order_release);
    return agree;
}

TruePeakStretches TruePeakStretches::forThisBuild(int64_t multiple) {
    TruePeakStretches stretches;
    if (stretchesAgree()) {
        // Only whole multiples of the resampler's period keep each start on a block boundary. A
        // multiple below 1 is raised to 1; on disagreement period stays 0, meaning one stretch.
        stretches.period = resamplerPeriod() * std::max<int64_t>(1, multiple);
    }
    return stretches;
}

struct TruePeakStretch::State {
    soxr_t resampler = nullptr;
    int64_t fedStart = 0;
    int64_t fedEnd = 0;
    int64_t next = 0;      // the next input frame it takes
    int64_t produced = 0;  // the next oversampled frame's index
    bool finished = false;
    PeakScan scan{1, 0, 0, 0};
    std::vector<float> in;
    std::vector<float> out;
    ~State() {
        if (resampler != nullptr) {
            soxr_delete(resampler);
        }
    }
    void run(const float* values, size_t frames) {
        resample(resampler, 1, values, frames, out, [&](const float* v, int64_t made) {
            scan.scanFast(v, made, produced);
            produced += made;
        });
    }
};

TruePeakStretch::TruePeakStretch() = default;
TruePeakStretch::~TruePeakStretch() = default;

bool TruePeakStretch::start(const TruePeakStretches& stretches, int64_t index, int32_t sampleRate,
                            int64_t chunkFrames, std::string& error) {
    state_.reset();
    auto state = std::make_unique<State>();
    state->resampler = makeResampler(1, sampleRate, error);
    if (state->resampler == nullptr) {
        return false;
    }
    state->fedStart = stretches.fedStart(index);
    state->fedEnd = stretches.fedEnd(index);
    state->next = state->fedStart;
    // Positions are those of the whole stream, so stretches can be scanned apart. Stretch 1 of a
    // 1604710 period starts at 12837680, while its scan notes from 12903216: the 65536 values
    // between only settle the filter.
    state->produced = state->fedStart * TruePeakMeter::kOversampling;
    const int64_t ownedEnd = stretches.ownedEnd(index);
    state->scan =
        PeakScan(1, stretches.ownedStart(index) * TruePeakMeter::kOversampling,
                 ownedEnd < std::numeric_limits<int64_t>::max() / TruePeakMeter::kOversampling
                     ? ownedEnd * TruePeakMeter::kOversampling
                     : std::numeric_limits<int64_t>::max(),
                 chunkFrames > 0 ? chunkFrames * TruePeakMeter::kOversampling : 0);
    state_ = std::move(state);
    return true;
}

void TruePeakStretch::add(const float* interleaved, int32_t channels, int32_t channel, int64_t at,
                          int64_t frames) {
    if (!state_ || state_->finished) {
        return;
    }
    State& s = *state_;
    // Blocks may overlap the stretch or each other, but must come in order and without gaps, as
    // produced counts only what was fed. For a stretch fed from 1604710, a block of 1000 frames at
    // 1604000 gives its last 290.
    const int64_t from = std::max(at, s.next);
    const int64_t to = std::min(at + frames, s.fedEnd);
    if (from >= to) {
        return;
    }
    s.in.resize(static_cast<size_t>(to - from));
    for (int64_t f = from; f < to; ++f) {
        const float v = interleaved[(f - at) * channels + channel];
        s.in[static_cast<size_t>(f - from)] = std::isfinite(v) ? v : 0.0f;
    }
    s.run(s.in.data(), s.in.size());
    s.next = to;
}

bool TruePeakStretch::fed() const {
    // An unstarted stretch wants nothing and reports true. One with an open end does not become
    // true here, so the caller must call finish at the stream's end.
    return !state_ || state_->next >= state_->fedEnd;
}

void TruePeakStretch::finish() {
    if (state_ && !state_->finished) {
        state_->run(nullptr, 0);
        state_->finished = true;
    }
}

const PeakScan& TruePeakStretch::scan() const {
    static const PeakScan none(1, 0, 0, 0);
    return state_ ? state_->scan : none;
}

#else

struct TruePeakMeter::State {};

bool TruePeakMeter::available() {
    return false;
}

// Fails whatever the arguments, so the functions below only have to give harmless answers to a
// caller that goes on.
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

int64_t TruePeakStretches::resamplerPeriod() {
    return 0;
}
int64_t TruePeakStretches::ownedEnd(int64_t) const {
    return std::numeric_limits<int64_t>::max();
}
int64_t TruePeakStretches::fedEnd(int64_t) const {
    return std::numeric_limits<int64_t>::max();
}
bool TruePeakStretches::stretchesAgree() {
    return false;
}
TruePeakStretches TruePeakStretches::forThisBuild(int64_t) {
    // The default period of 0 means a single stretch.
    return {};
}

struct TruePeakStretch::State {};
TruePeakStretch::TruePeakStretch() = default;
TruePeakStretch::~TruePeakStretch() = default;
bool TruePeakStretch::start(const TruePeakStretches&, int64_t, int32_t, int64_t,
                            std::string& error) {
    error = "this build of quarnel-host measures no true peak";
    return false;
}
void TruePeakStretch::add(const float*, int32_t, int32_t, int64_t, int64_t) {}
bool TruePeakStretch::fed() const {
    return true;
}
void TruePeakStretch::finish() {}
const PeakScan& TruePeakStretch::scan() const {
    static const PeakScan none(1, 0, 0, 0);
    return none;
}

#endif

// Defined here because unique_ptr needs the complete State to delete it, and both branches above
// define one.
TruePeakMeter::TruePeakMeter() = default;
TruePeakMeter::~TruePeakMeter() = default;

}  // namespace qm::cli
