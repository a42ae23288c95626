// LoudnessMeter on libebur128 and TruePeakMeter, or a stand-in that measures nothing where the
// build lacks them.
#include "tools/host/measure/loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#ifdef QM_HOST_HAVE_EBUR128
#include <ebur128.h>
#endif

#include "tools/host/cli/json_text.h"

namespace qm::cli {

#ifdef QM_HOST_HAVE_EBUR128

namespace {

// Measures loudness and peaks over audio that arrives in blocks, for one file or for several as
// one programme. The order is start, then add (or addIntegrated and addRange) for each block, then
// finish, then figures or together; blocks after finish are ignored and figures before it are
// unmeasured. All data of a run lives in State, which start replaces. The true peak comes from the
// meter's own TruePeakMeter or from outside through giveTruePeak. Without libebur128 the same
// interface is built with a start that fails.
double decibels(double magnitude) {
    return magnitude > 0.0 ? 20.0 * std::log10(magnitude)
                           : -std::numeric_limits<double>::infinity();
}

// Audio with nothing above the loudness gate has no finite loudness; it is reported as minus
// infinity, like digital silence.
double finiteOrSilence(double lufs) {
    return std::isfinite(lufs) ? lufs : -std::numeric_limits<double>::infinity();
}

}  // namespace

// Owns both libebur128 states. range stays null unless the range is measured apart, and the other
// methods test it to tell the two layouts from each other.
struct LoudnessMeter::State {
    ebur128_state* meter = nullptr;
    ebur128_state* range = nullptr;  // the loudness range, when apart
    TruePeakMeter truePeak;
    Scope scope = Scope::kFull;
    TruePeak source = TruePeak::kOwn;
    int32_t channels = 0;
    int32_t sampleRate = 0;
    int64_t chunkFrames = 0;
    float samplePeak = 0.0f;
    double truePeakValue = 0.0;  // linear, once finished (or given)
    std::vector<float> truePeakChunks;
    bool finished = false;
    // Scratch copies of a block, kept between calls to reuse their memory. There are two so that
    // addIntegrated and addRange write no common member.
    std::vector<float> finite;
    std::vector<float> finiteRange;
    ~State() {
        if (meter != nullptr) {
            ebur128_destroy(&meter);
        }
        if (range != nullptr) {
            ebur128_destroy(&range);
        }
    }
};

bool LoudnessMeter::available() {
    return TruePeakMeter::available();
}

bool LoudnessMeter::start(int32_t channels, int32_t sampleRate, std::string& error, Scope scope,
                          int64_t chunkFrames, TruePeak truePeak, bool rangeApart) {
    // Dropped first, so a failed start leaves the meter not started rather than holding the
    // previous run.
    state_.reset();
    if (channels < 1 || channels > 2 || sampleRate <= 0) {
        error = "loudness: only mono and stereo at a positive rate";
        return false;
    }
    // Built aside and moved into state_ only when every part has started; an early return lets its
    // destructor free what was made.
    auto state = std::make_unique<State>();
    const bool full = scope == Scope::kFull;
    const bool apart = full && rangeApart;
    // Apart, the integrated state keeps the short-term window (EBUR128_MODE_S), so that its
    // blocks are summed over the same ring as with the range beside them.
    const int mode = !full   ? EBUR128_MODE_I
                     : apart ? EBUR128_MODE_I | EBUR128_MODE_S
                             : EBUR128_MODE_I | EBUR128_MODE_LRA;
    auto make = [&](int m) {
        ebur128_state* made = ebur128_init(static_cast<unsigned>(channels),
                                           static_cast<unsigned long>(sampleRate), m);
        if (made != nullptr && channels == 1) {
            // Counts the one channel twice, as if it played on both speakers: 10 * log10(2), about
            // 3.01 LU louder than counted once.
            ebur128_set_channel(made, 0, EBUR128_DUAL_MONO);
        }
        return made;
    };
    state->meter = make(mode);
    state->range = apart ? make(EBUR128_MODE_LRA) : nullptr;
    if (state->meter == nullptr || (apart && state->range == nullptr)) {
        error = "loudness: the meter cannot start at " + std::to_string(sampleRate) + " Hz";
        return false;
    }
    // With TruePeak::kGiven the own peak meter is never started, so addIntegrated and finish must
    // leave it alone.
    if (truePeak == TruePeak::kOwn &&
        !state->truePeak.start(channels, sampleRate, error, chunkFrames)) {
        return false;
    }
    state->scope = scope;
    state->source = truePeak;
    state->channels = channels;
    state->sampleRate = sampleRate;
    state->chunkFrames = chunkFrames;
    state_ = std::move(state);
    return true;
}

// Serves both layouts: without a separate range state addRange returns at once, and the integrated
// state gathers the range itself.
void LoudnessMeter::add(const float* interleaved, int64_t frames) {
    addIntegrated(interleaved, frames);
    addRange(interleaved, frames);
}

// Writes only range and finiteRange, none of which addIntegrated touches; both read finished, so
// finish has to wait for both.
void LoudnessMeter::addRange(const float* interleaved, int64_t frames) {
    if (!state_ || state_->finished || frames <= 0 || state_->range == nullptr) {
        return;
    }
    State& s = *state_;
    const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(s.channels);
    s.finiteRange.resize(count);
    for (size_t i = 0; i < count; ++i) {
        s.finiteRange[i] = std::isfinite(interleaved[i]) ? interleaved[i] : 0.0f;
    }
    ebur128_add_frames_float(s.range, s.finiteRange.data(), static_cast<size_t>(frames));
}

bool LoudnessMeter::rangeApart() const {
    return state_ && state_->range != nullptr;
}

// Updates the integrated loudness, the sample peak and, when it is the meter's own, the true peak.
void LoudnessMeter::addIntegrated(const float* interleaved, int64_t frames) {
    if (!state_ || state_->finished || frames <= 0) {
        return;
    }
    State& s = *state_;
    const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(s.channels);
    s.finite.resize(count);
    float peak = s.samplePeak;
    for (size_t i = 0; i < count; ++i) {
        // NaN and infinity become silence: the loudness filters feed back on themselves, so a
        // single NaN would spoil everything after it.
        const float v = std::isfinite(interleaved[i]) ? interleaved[i] : 0.0f;
        s.finite[i] = v;
        peak = std::max(peak, std::fabs(v));
    }
    s.samplePeak = peak;
    // Takes a count of frames, not samples: 512 for a stereo block of 1024 floats.
    ebur128_add_frames_float(s.meter, s.finite.data(), static_cast<size_t>(frames));
    if (s.source == TruePeak::kOwn) {
        s.truePeak.add(s.finite.data(), frames);
    }
}

// A second call does nothing. The peak is read after the peak meter's own finish, and a peak given
// from outside is left as it is.
void LoudnessMeter::finish() {
    if (state_ && !state_->finished) {
        if (state_->source == TruePeak::kOwn) {
            state_->truePeak.finish();
            state_->truePeakValue = state_->truePeak.peak();
            state_->truePeakChunks = state_->truePeak.chunkPeaks();
        }
        state_->finished = true;
    }
}

// Ignored when the meter finds its own true peak. It may come before or after finish, but must
// precede figures and together, which would otherwise fall back on the sample peak.
void LoudnessMeter::giveTruePeak(const PeakScan& peaks) {
    if (state_ && state_->source == TruePeak::kGiven) {
        state_->truePeakValue = peaks.peak();
        state_->truePeakChunks = peaks.chunks();
    }
}

bool LoudnessMeter::started() const {
    return state_ != nullptr;
}

int32_t LoudnessMeter::channels() const {
    return state_ ? state_->channels : 0;
}

int32_t LoudnessMeter::sampleRate() const {
    return state_ ? state_->sampleRate : 0;
}

int64_t LoudnessMeter::chunkFrames() const {
    return state_ ? state_->chunkFrames : 0;
}

LoudnessFigures LoudnessMeter::figures() const {
    LoudnessFigures result;
    if (!state_ || !state_->finished) {
        return result;
    }
    double integrated = 0.0;
    double range = 0.0;
    // The range comes from its own state when apart, otherwise from the integrated one, which
    // start then opened with EBUR128_MODE_LRA.
    ebur128_state* ranged = state_->range != nullptr ? state_->range : state_->meter;
    if (ebur128_loudness_global(state_->meter, &integrated) != EBUR128_SUCCESS ||
        (state_->scope == Scope::kFull &&
         ebur128_loudness_range(ranged, &range) != EBUR128_SUCCESS)) {
        return result;
    }
    result.measured = true;
    result.integratedLufs = finiteOrSilence(integrated);
    // A range of 0 also stands for one that was not measured, as in any scope other than kFull.
    result.rangeLu = std::isfinite(range) ? range : 0.0;
    result.samplePeakDb = decibels(state_->samplePeak);
    // The reported true peak is never below the sample peak: an estimate of 0.89 beside a sample
    // of 0.90 gives 20 * log10(0.90), about -0.92 dB.
    result.truePeakDb = decibels(std::max(state_->truePeakValue, double(state_->samplePeak)));
    return result;
}

// The reference points into the state, so it ends with the next start or with the meter. Before
// start it is a shared empty list.
const std::vector<float>& LoudnessMeter::truePeakChunks() const {
    static const std::vector<float> none;
    return state_ ? state_->truePeakChunks : none;
}

// Gates the blocks of all meters as one programme, which is not the average of their separate
// figures: a short loud file weighs less than a long quiet one. The peaks are simply the highest
// of all.
LoudnessFigures LoudnessMeter::together(const std::vector<const LoudnessMeter*>& meters) {
    LoudnessFigures result;
    std::vector<ebur128_state*> states;
    std::vector<ebur128_state*> ranges;
    bool full = true;
    double samplePeak = 0.0;
    double truePeak = 0.0;
    for (const LoudnessMeter* meter : meters) {
        // One missing or unfinished meter makes the whole result unmeasured, rather than leaving a
        // file out unnoticed.
        if (meter == nullptr || !meter->state_ || !meter->state_->finished) {
            return result;
        }
        const State& s = *meter->state_;
        states.push_back(s.meter);
        ranges.push_back(s.range != nullptr ? s.range : s.meter);
        // A single meter without the full scope drops the range for the whole set, as its state
        // holds no data for it.
        full = full && s.scope == Scope::kFull;
        samplePeak = std::max(samplePeak, double(s.samplePeak));
        truePeak = std::max({truePeak, s.truePeakValue, double(s.samplePeak)});
    }
    double integrated = 0.0;
    double range = 0.0;
    // The empty list is caught before libebur128 is called, and gives unmeasured figures.
    if (states.empty() ||
        ebur128_loudness_global_multiple(states.data(), states.size(), &integrated) !=
            EBUR128_SUCCESS ||
        (full && ebur128_loudness_range_multiple(ranges.data(), ranges.size(), &range) !=
                     EBUR128_SUCCESS)) {
        return result;
    }
    result.measured = true;
    result.integratedLufs = finiteOrSilence(integrated);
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

bool LoudnessMeter::start(int32_t, int32_t, std::string& error, Scope, int64_t, TruePeak, bool) {
    error = "this build of quarnel-host measures no loudness";
    return false;
}

bool LoudnessMeter::started() const {
    return false;
}
int32_t LoudnessMeter::channels() const {
    return 0;
}
int32_t LoudnessMeter::sampleRate() const {
    return 0;
}
int64_t LoudnessMeter::chunkFrames() const {
    return 0;
}
void LoudnessMeter::giveTruePeak(const PeakScan&) {}

void LoudnessMeter::add(const float*, int64_t) {}
void LoudnessMeter::addIntegrated(const float*, int64_t) {}
void LoudnessMeter::addRange(const float*, int64_t) {}
bool LoudnessMeter::rangeApart() const {
    return false;
}
void LoudnessMeter::finish() {}

// Default figures count as unmeasured, as from a real meter before finish.
LoudnessFigures LoudnessMeter::figures() const {
    return {};
}

const std::vector<float>& LoudnessMeter::truePeakChunks() const {
    static const std::vector<float> none;
    return none;
}

LoudnessFigures LoudnessMeter::together(const std::vector<const LoudnessMeter*>&) {
    return {};
}

#endif

// Shared by both builds. Measured figures must end in the closing brace, because figuresJson in
// analyze_command.cpp removes it to append more fields.
std::string loudnessJson(const LoudnessFigures& f) {
    if (!f.measured) {
        return "null";
    }
    return "{\"integratedLufs\": " + jsonNumber(f.integratedLufs) +
           ", \"rangeLu\": " + jsonNumber(f.rangeLu) +
           ", \"samplePeakDbfs\": " + jsonNumber(f.samplePeakDb) +
           ", \"truePeakDbtp\": " + jsonNumber(f.truePeakDb) + "}";
}

// Defined here, where State is complete in either build, so that state_ can destroy it.
LoudnessMeter::LoudnessMeter() = default;
LoudnessMeter::~LoudnessMeter() = default;

}  // namespace qm::cli
