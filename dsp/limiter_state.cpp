// LimiterState setters and rare step paths, and the block functions (see limiter_state.h).
#include "dsp/limiter_state.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/fast_math.h"

namespace qm {
#if defined(QM_DSP_COUNT_MATH)
inline namespace counting {
#endif
using namespace limiter_bits;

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

}  // namespace

// T threshold dB, K knee start dB, k knee coefficient, L input level dB, d = L - K,
// h target gain, e current reduction dB. Each is a float computed in double.

namespace {

// The branches of the trigger-level formula, by the reduction e of the gain: none (e <= 0),
// in the knee, above the knee. e never rises with the gain, so each branch is one interval of
// gains, and inside one the trigger level never rises with the gain either. Across the junction
// of the knee and the part above it the formula is not monotone.
enum Branch : int32_t { kNoReduction, kInKnee, kAboveKnee };

struct TriggerAt {
    float level;
    int32_t branch;
};

float reductionDbAt(float g) {
    return reductionDbOfGain(g);
}

Branch branchOf(const LimiterState& s, float e) {
    if (e <= 0.0f) {
        return kNoReduction;
    }
    return e < s.kneeDepthDb ? kInKnee : kAboveKnee;
}

TriggerAt triggerAt(const LimiterState& s, float g) {
    const float e = reductionDbAt(g);
    const Branch branch = branchOf(s, e);
    if (branch == kNoReduction) {
        return {s.kneeStartLevel, branch};
    }
    if (branch == kInKnee) {
        const double kneeDb =
            exactSqrt(double(e) / double(s.kneeCoefficient)) + double(s.kneeStartDb);
        return {pow10ToFloat(kneeDb * double(0.05f)), branch};
    }
    return {pow10ToFloat((double(e) + double(s.thresholdDb)) * double(0.05f)), branch};
}

}  // namespace

float LimiterState::triggerLevelForGain() const {
    return triggerAt(*this, gain).level;
}

namespace {

// The gain an attack of a finite magnitude aims at.
float attackGain(const LimiterState& s, float magnitude) {
    const float L = dbOfMagnitude(magnitude);
    if (bitsOf(magnitude) >= kOne) {
        return pow10ToFloat((double(s.thresholdDb) - double(L)) * double(0.05f));
    }
    if (L < s.kneeStartDb) {
        return 1.0f;
    }
    const float d = float(double(L) - double(s.kneeStartDb));
    return pow10ToFloat(((double(d) * double(s.kneeCoefficient)) * double(d)) * -double(0.05f));
}

// LimiterState::attack, with the gain for a magnitude from gainOf.
template <class GainOf>
bool attackWith(LimiterState& s, float& x, float& y, GainOf gainOf) {
    uint32_t a = bitsOf(x) & kMagnitudeMask;
    if (a == kInfinity) {
        // Limited as the largest finite sample: h stays positive and the output finite,
        // instead of inf * 0 = NaN and a gain of 0.
        a = kLargestFinite;
        x = x < 0.0f ? -floatOf(a) : floatOf(a);
    }
    const float magnitude = floatOf(a);
    const float h = gainOf(magnitude);
    if (!(h < s.gain)) {
        return false;
    }
    s.gain = h;
    s.triggerLevel = magnitude;
    s.releaseStep = 0.0f;
    s.stepsLeft = 0;
    s.releasing = 0;
    y = x * h;
    return true;
}

}  // namespace

bool LimiterState::attack(float& x, float& y) {
    return attackWith(*this, x, y, [this](float m) { return attackGain(*this, m); });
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

namespace {
void deriveMakeup(LimiterState& s) {
    const double T = s.thresholdDb;
    const double M = s.maxOutputDb;
    const float makeupDb =
        s.thresholdDb == 0.0f ? s.maxOutputDb : float(((-T) - (T * kC1) * kC2) + M);
    s.makeupGain = float(exactPow10(double(makeupDb) * 0.05));
}
}  // namespace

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

// Block processing ---------------------------------------------------------------------------

namespace {

// Frames per look-ahead chunk of the idle fast path.
constexpr int32_t kChunk = 64;

// The steps of a running release, as processSample takes them, with fewer transcendentals.
//
// While a release runs, every sample above the knee start stores the trigger level T(gain) of
// the new gain, and the sample attacks if it reaches that level. Above the knee T(g) is C / g
// to within a few float units, so the product of the magnitude and the gain decides almost
// every step there without T. Elsewhere, gains of one branch of the formula, from low to high,
// have trigger levels between T(high) and T(low), so a sample below T(high) needs no T(gain) at
// all; one at or above T(low) reaches it for sure. Only a sample the products or the window
// leave undecided computes T(gain). Which gain's T the state holds is remembered, and T is
// computed when a step needs its value or when settle() writes it back at the end of a block,
// so the state equals processSample's after every block.
class ReleaseRunner {
  public:
    ReleaseRunner(LimiterState& s, LimiterFacts& facts) : s_(s), facts_(facts) {}

    // processSample(x) for a state with releasing == 1.
    inline float step(float x);
    // Up to n frames of a release while no sample needs a step of its own (see ramp's
    // definition); returns how many frames it did, 0 if none. Buffers are disjoint or
    // coincide exactly. With kMeter the lowest gain after a frame goes into *lowest.
    template <bool kAccumulate, bool kMeter>
    int32_t ramp(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                 uint32_t* lowest);
    // The last run ended before a frame that needs steps: a new run cannot start there.
    bool blocked() const { return blocked_; }
    // Stores the trigger level processSample would hold now.
    void settle() {
        if (!pending_) {
            return;
        }
        pending_ = false;
        const uint32_t t = triggerBitsAt(pendingGain_);
        const uint32_t knee = bitsOf(s_.kneeStartLevel);
        s_.triggerLevel = clampDue_ && t < knee ? s_.kneeStartLevel : floatOf(t);
    }

  private:
    // The limiter's record, used in place: its facts if they hold for these threshold fields,
    // else none under the new key. Looked up when a release step first needs it, so blocks
    // without one never touch it.
    void loadFacts() {
        LimiterFacts& f = facts_;
        const uint32_t key[5] = {bitsOf(s_.thresholdDb), bitsOf(s_.kneeStartDb),
                                 bitsOf(s_.kneeStartLevel), bitsOf(s_.kneeCoefficient),
                                 bitsOf(s_.kneeDepthDb)};
        f_ = &f;
        if (!f.branchEnds || std::memcmp(key, f.key, sizeof key) != 0) {
            f = LimiterFacts{};
            std::memcpy(f.key, key, sizeof key);
            findBranchEnds();
        }
    }

    // Widest window, relative to its gain: the wider it is, the more samples fall between its
    // trigger levels and need the exact one.
    static constexpr float kMaxWidth = 0x1p-3f;
    // The window also spans this many release steps, so that fast releases move it rarely.
    static constexpr float kWindowSteps = 512.0f;

    // bitsOf(triggerAt(s_, g).level) and attackGain(s_, m), through the memo.
    uint32_t levelBitsAt(float g) const {
        const uint32_t b = bitsOf(g);
        LimiterFacts::Memo& m = f_->levels[LimiterFacts::slot(b)];
        if (m.key != b + 1u) {
            m = {b + 1u, bitsOf(triggerAt(s_, g).level)};
            f_->knownIn(b >> LimiterFacts::kBucketShift) = m;
        }
        return m.value;
    }
    float attackGainAt(float magnitude) const {
        const uint32_t b = bitsOf(magnitude);
        LimiterFacts::Memo& m = f_->attackGains[LimiterFacts::slot(b)];
        if (m.key != b + 1u) {
            m = {b + 1u, bitsOf(b >= kOne ? gainDownTo(magnitude, s_.thresholdDb, f_->levelScale)
                                          : attackGain(s_, magnitude))};
        }
        return floatOf(m.value);
    }
    uint32_t triggerBitsAt(float g) const {
        if (f_->window && bitsOf(g) == bitsOf(f_->low) && f_->highBits != LimiterFacts::kUnknown) {
            return f_->highBits;
        }
        if (f_->window && bitsOf(g) == bitsOf(f_->high)) {
            return f_->lowBits;
        }
        return levelBitsAt(g);
    }
    float widthAt(float g) const {
        const float steps = s_.releaseStep * kWindowSteps;
        const float least = g * 0x1p-12f;
        const float most = g * kMaxWidth;
        return std::min(most, std::max(least, steps));
    }
    // A window that holds the gain g (the current gain, after its release step).
    void moveWindowTo(float g);
    // A fast release, whose gains sweep a range soon met again: then known levels of nearby
    // gains are worth looking up. Slow ones, with their narrow windows, seldom find one.
    bool sweeps(float g) const { return s_.releaseStep * kWindowSteps >= g * 0x1p-6f; }
    // The last gain of the branch that holds the gain bits b (branch ends known).
    uint32_t branchTopOf(uint32_t b) const {
        return b <= f_->aboveKneeTop ? f_->aboveKneeTop
               : b <= f_->kneeTop    ? f_->kneeTop
                                     : kLargestFinite;
    }
    // Whether the magnitude bits a reach the trigger level of the gain bits gb (inside the
    // window), from known levels of gains next to it: 1 or 0, or -1 if they do not tell.
    int32_t decideFromKnown(uint32_t gb, uint32_t a) const {
        const uint32_t base = gb >> LimiterFacts::kBucketShift;
        for (uint32_t i = 0; i < 2; ++i) {
            const LimiterFacts::Memo& m = f_->knownIn(base + i);
            const uint32_t b = m.key - 1u;
            if (m.key != 0 && b >= gb && b <= f_->branchTop && a < m.value) {
                return 0;  // below the level of a higher gain of the branch
            }
        }
        for (uint32_t i = 0; i < 2; ++i) {
            const LimiterFacts::Memo& m = f_->knownIn(base - i);
            const uint32_t b = m.key - 1u;
            if (m.key != 0 && b <= gb && b >= bitsOf(f_->first) && a >= m.value) {
                return 1;  // at or above the level of a lower gain of the branch
            }
        }
        return -1;
    }
    // Whether the magnitude bits a (above the knee start, not NaN) reach the trigger level of
    // the gain g, which the step stores unless it is computed here: for g above the knee from
    // the product a * g, else from the window that holds g.
    inline bool reachesAboveKnee(float g, uint32_t a);
    inline bool reachesInWindow(float g, uint32_t a);
    // A window for g between known levels of its branch, the upper end no further than to;
    // false if none lies close enough above g.
    bool windowFromKnown(uint32_t gb, uint32_t top, uint32_t to);
    // The last gains of the branches above the knee and in the knee.
    void findBranchEnds();

    LimiterState& s_;
    LimiterFacts& facts_;
    bool pending_ = false;   // s_.triggerLevel is stale: processSample would hold T(pendingGain_)
    bool clampDue_ = false;  // a step started since: the level held is at least the knee start
    float pendingGain_ = 0.0f;
    bool blocked_ = false;
    LimiterFacts* f_ = nullptr;  // facts_, once loadFacts has checked its key
};

// The largest gain (as bits) whose reduction is at least D dB, 0 if none: e falls as the gain
// rises, so it is found by a short walk from an estimate, or by bisection if that is far off.
uint32_t lastGainReducingBy(float D) {
    const auto reaches = [D](uint32_t b) { return reductionDbAt(floatOf(b)) >= D; };
    uint32_t b = bitsOf(pow10ToFloat(double(D) * -0.05));
    b = std::min(std::max(b, 1u), kLargestFinite);
    for (int32_t i = 0; i < 4; ++i) {
        if (!reaches(b)) {
            if (b == 1u) {
                break;
            }
            --b;
        } else if (b == kLargestFinite || !reaches(b + 1u)) {
            return b;
        } else {
            ++b;
        }
    }
    uint32_t lo = 0;  // reaches, or no gain at all
    uint32_t hi = kInfinity;
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        (reaches(mid) ? lo : hi) = mid;
    }
    return lo;
}

void ReleaseRunner::findBranchEnds() {
    f_->aboveKneeTop = lastGainReducingBy(s_.kneeDepthDb);
    const float leastPositive = std::numeric_limits<float>::denorm_min();
    f_->kneeTop = std::max(f_->aboveKneeTop, lastGainReducingBy(leastPositive));
    f_->setProducts(exactPow10(double(s_.thresholdDb) * double(0.05f)));
    f_->branchEnds = true;
}

bool ReleaseRunner::windowFromKnown(uint32_t gb, uint32_t top, uint32_t to) {
    constexpr uint32_t kAbove = 8;  // buckets searched down from to's
    constexpr uint32_t kBelow = 2;  // buckets searched down from g's
    const uint32_t base = gb >> LimiterFacts::kBucketShift;
    const uint32_t last = to >> LimiterFacts::kBucketShift;
    uint32_t up = 0;
    uint32_t upLevel = 0;
    // The farthest known gain up to to: from g to it the branch is g's, as to <= top.
    for (uint32_t i = 0; i < kAbove && i <= last - base; ++i) {
        const LimiterFacts::Memo& m = f_->knownIn(last - i);
        const uint32_t b = m.key - 1u;
        if (m.key != 0 && b >= gb && b <= to) {
            up = m.key;
            upLevel = m.value;
            break;
        }
    }
    if (up == 0) {
        return false;
    }
    uint32_t low = gb;
    uint32_t lowLevel = LimiterFacts::kUnknown;
    for (uint32_t i = 0; i < kBelow && i <= base; ++i) {
        const LimiterFacts::Memo& m = f_->knownIn(base - i);
        const uint32_t b = m.key - 1u;
        if (m.key != 0 && (b >> LimiterFacts::kBucketShift) == base - i && b <= gb) {
            if (branchTopOf(b) == top) {
                low = b;
                lowLevel = m.value;
            }
            break;
        }
    }
    f_->window = true;
    f_->branchTop = top;
    f_->first = floatOf(low);
    f_->low = floatOf(low);
    f_->highBits = lowLevel;
    f_->high = floatOf(up - 1u);
    f_->lowBits = upLevel;
    return true;
}

void ReleaseRunner::moveWindowTo(float g) {
    if (!f_->branchEnds) {
        findBranchEnds();
    }
    const uint32_t gb = bitsOf(g);
    const uint32_t top = branchTopOf(gb);
    const float width = widthAt(g);
    if (sweeps(g) && windowFromKnown(gb, top, std::min(bitsOf(g + width), top))) {
        return;
    }
    if (f_->window && gb > bitsOf(f_->high) && bitsOf(f_->high) < top && f_->branchTop == top) {
        // Chain on in the same branch: the old end's level is the new window's greatest.
        const float to = floatOf(std::min(bitsOf(f_->high + width), top));
        if (bitsOf(to) >= gb) {
            f_->low = f_->high;
            f_->highBits = f_->lowBits;
            f_->high = to;
            f_->lowBits = levelBitsAt(to);
            return;
        }
    }
    f_->window = true;
    f_->branchTop = top;
    f_->first = g;
    f_->low = g;
    f_->highBits = LimiterFacts::kUnknown;  // until a sample needs it
    f_->high = floatOf(std::min(bitsOf(g + width), top));
    f_->lowBits = levelBitsAt(f_->high);
}

inline bool ReleaseRunner::reachesAboveKnee(float g, uint32_t a) {
    const double p = double(floatOf(a)) * double(g);
    const LimiterFacts::Products& bounds = f_->products[bitsOf(g) >> 23];
    if (p < bounds.below) {
        return false;
    }
    if (p >= bounds.from) {
        return true;
    }
    const uint32_t t = levelBitsAt(g);
    s_.triggerLevel = floatOf(t);
    pending_ = false;
    return a >= t;
}

inline bool ReleaseRunner::reachesInWindow(float g, uint32_t a) {
    if (!f_->window || bitsOf(g) > bitsOf(f_->high) || bitsOf(g) < bitsOf(f_->first)) {
        moveWindowTo(g);
    }
    if (a < f_->lowBits) {
        return false;
    }
    if (a >= f_->highBits && bitsOf(g) >= bitsOf(f_->low)) {
        return true;
    }
    // Between the window's levels: known levels of gains next to g may decide, else the exact
    // one does, and narrows the window.
    const int32_t known = sweeps(g) ? decideFromKnown(bitsOf(g), a) : -1;
    if (known >= 0) {
        return known != 0;
    }
    const uint32_t t = triggerBitsAt(g);
    s_.triggerLevel = floatOf(t);
    pending_ = false;
    f_->low = g;
    f_->highBits = t;
    return a >= t;
}

inline float ReleaseRunner::step(float x) {
    if (f_ == nullptr) {
        loadFacts();
    }
    LimiterState& s = s_;
    const uint32_t a = bitsOf(x) & kMagnitudeMask;
    const uint32_t knee = bitsOf(s.kneeStartLevel);
    if (pending_) {
        clampDue_ = true;
    } else if (bitsOf(s.triggerLevel) < knee) {
        s.triggerLevel = s.kneeStartLevel;
    }
    float y = x * s.gain;
    s.gain = s.gain + s.releaseStep;
    bool attacks = false;
    if (a > knee && a <= kInfinity) {
        const float g = s.gain;
        pending_ = true;
        pendingGain_ = g;
        clampDue_ = false;
        attacks = bitsOf(g) <= f_->aboveKneeTop ? reachesAboveKnee(g, a) : reachesInWindow(g, a);
    } else if (a == knee) {
        // No new level; the one held, after this step's clamp, decides.
        settle();
        attacks = a >= bitsOf(s.triggerLevel);
    }
    if (attacks) {
        const bool wasPending = pending_;
        pending_ = false;  // an attack stores its own level
        if (attackWith(s, x, y, [this](float m) { return attackGainAt(m); })) {
            f_->window = false;  // the gain fell: a window starts at it
            s.startRelease();
            return y * s.makeupGain;
        }
        pending_ = wasPending;
    }
    const int32_t c = s.stepsLeft;
    if (c > 0) {
        s.stepsLeft = c - 1;
    } else if (c == 0) {
        s.releaseStep = 0.0f;
        s.gain = 1.0f;
        s.stepsLeft = -1;
        s.triggerLevel = s.kneeStartLevel;
        s.releasing = 0;
        pending_ = false;
    }
    return y * s.makeupGain;
}

// Idle (gain exactly 1) with the trigger level in place: a sample below the trigger level then
// changes nothing and comes out as (x * 1) * makeupGain = x * makeupGain, exactly as
// processSample would put it out.
bool idleAndSettled(const LimiterState& s) {
    return s.releasing == 0 && s.stepsLeft < 0 && bitsOf(s.releaseStep) == 0 &&
           bitsOf(s.gain) == kOne && bitsOf(s.triggerLevel) >= bitsOf(s.kneeStartLevel);
}

// Magnitude patterns are below 2^31, so signed maxima work and vectorize with plain SSE2.
inline int32_t magnitudeBits(float f) {
    return int32_t(bitsOf(f) & kMagnitudeMask);
}
inline int32_t maxBits(int32_t a, int32_t b) {
    return a > b ? a : b;
}

// Largest magnitude pattern of n samples; NaN patterns lie above infinity.
int32_t peakBits(const float* p, int32_t n) {
    int32_t m = 0;
    for (int32_t i = 0; i < n; ++i) {
        m = maxBits(m, magnitudeBits(p[i]));
    }
    return m;
}

float meterValue(uint32_t peak) {
    return floatOf(std::min(peak, kLargestFinite));
}

// The meter values of two channels' n samples: their largest magnitudes, where a NaN or an
// infinity counts as the largest finite float.
void meterPeaks(const float* left, const float* right, int32_t n, float* peaks) {
    int32_t i = 0;
    float peakL = 0.0f;
    float peakR = 0.0f;
#if defined(__SSE2__)
    // min(m, largest) gives largest for a NaN (its second operand), so the maxima see no NaN.
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(int32_t(kMagnitudeMask)));
    const __m128 largest = _mm_set1_ps(std::numeric_limits<float>::max());
    const auto meter = [&](const float* p) {
        return _mm_min_ps(_mm_and_ps(_mm_loadu_ps(p), magnitude), largest);
    };
    __m128 l0 = _mm_setzero_ps(), l1 = l0, r0 = l0, r1 = l0;
    for (; i + 8 <= n; i += 8) {
        l0 = _mm_max_ps(l0, meter(left + i));
        l1 = _mm_max_ps(l1, meter(left + i + 4));
        r0 = _mm_max_ps(r0, meter(right + i));
        r1 = _mm_max_ps(r1, meter(right + i + 4));
    }
    alignas(16) float lanes[2][4];
    _mm_store_ps(lanes[0], _mm_max_ps(l0, l1));
    _mm_store_ps(lanes[1], _mm_max_ps(r0, r1));
    for (int32_t lane = 0; lane < 4; ++lane) {
        peakL = std::max(peakL, lanes[0][lane]);
        peakR = std::max(peakR, lanes[1][lane]);
    }
#endif
    for (; i < n; ++i) {
        peakL = std::max(peakL, meterValue(bitsOf(left[i]) & kMagnitudeMask));
        peakR = std::max(peakR, meterValue(bitsOf(right[i]) & kMagnitudeMask));
    }
    peaks[0] = peakL;
    peaks[1] = peakR;
}

bool overlaps(const float* a, const float* b, int32_t frames) {
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    const uintptr_t bytes = uintptr_t(frames) * sizeof(float);
    // x - y lies in (-bytes, bytes), counted modulo the address space; frames > 0.
    return x - y + (bytes - 1) < 2 * bytes - 1;
}

bool aligned(const float* a, const float* b, int32_t frames) {
    return a == b || !overlaps(a, b, frames);
}

// Stores y, or adds it to what the buffer holds.
template <bool kAccumulate>
inline void store(float* out, int32_t i, float y) {
    out[i] = kAccumulate ? out[i] + y : y;
}

// quietStretch's frames from i on without vectors, a chunk at a time; out of line, so that the
// vector loop keeps its registers.
[[gnu::noinline]] int32_t quietTail(float* outL, float* outR, const float* inL, const float* inR,
                                    int32_t i, int32_t frames, float makeup, int32_t bound) {
    while (i < frames) {
        const int32_t stop = std::min(frames, i + kChunk);
        int32_t reached = 0;
        for (int32_t j = i; j < stop; ++j) {
            const float xl = inL[j];
            const float xr = inR[j];
            outL[j] = xl * makeup;
            outR[j] = xr * makeup;
            reached |= int32_t(magnitudeBits(xl) >= bound) | int32_t(magnitudeBits(xr) >= bound);
        }
        if (reached != 0) {
            return i;
        }
        i = stop;
    }
    return frames;
}

// Speculative quiet stretches of both channels straight from the input (replacing, no meters,
// no buffer overlaps) for an idle state: writes y = x * makeup and tests every input magnitude
// pattern against the trigger level's (NaN and infinity lie above it), kChunk frames at a time.
// Returns the frames before the first chunk that reaches the trigger level, or the frames done
// in vectors (at most all); the caller goes on from there, a chunk that reached the level
// step by step from the intact input.
[[gnu::always_inline]] inline int32_t quietVectors(float* outL, float* outR, const float* inL,
                                                   const float* inR, int32_t frames, float makeup,
                                                   float trigger) {
    const auto bound = int32_t(bitsOf(trigger));
    int32_t i = 0;
#if defined(__SSE2__)
    // The outputs are tested instead of the inputs, which saves a register copy per vector.
    // Rounding is monotone, so in any rounding mode |x| >= trigger gives |y| >= fl(trigger *
    // |makeup|) - 1 unit, called level: every |y| below level proves every |x| below the
    // trigger. Plain SSE2 has no 32-bit integer maximum, but a 16-bit one: the maximum of the
    // |y| patterns' upper halves decides unless it equals level's, when a second pass compares
    // the inputs.
    const float scaled = trigger * floatOf(bitsOf(makeup) & kMagnitudeMask);
    if (scaled > 0.0f) {
        const __m128 mk = _mm_set1_ps(makeup);
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(int32_t(kMagnitudeMask)));
        const __m128i level = _mm_set1_epi32(int32_t((bitsOf(scaled) - 1u) >> 16));
        const int32_t whole = frames & ~7;
        while (i < whole) {
            const int32_t stop = std::min(whole, i + kChunk);
            __m128i most = _mm_setzero_si128();
            // Eight frames a group, vectors of four samples: y = x * makeup, stored, and the
            // 16-bit maximum of the magnitude patterns of y.
            const auto group = [&](int32_t j) {
                const __m128 l0 = _mm_mul_ps(_mm_loadu_ps(inL + j), mk);
                const __m128 l1 = _mm_mul_ps(_mm_loadu_ps(inL + j + 4), mk);
                const __m128 r0 = _mm_mul_ps(_mm_loadu_ps(inR + j), mk);
                const __m128 r1 = _mm_mul_ps(_mm_loadu_ps(inR + j + 4), mk);
                _mm_storeu_ps(outL + j, l0);
                _mm_storeu_ps(outL + j + 4, l1);
                _mm_storeu_ps(outR + j, r0);
                _mm_storeu_ps(outR + j + 4, r1);
                const __m128i left = _mm_max_epi16(_mm_castps_si128(_mm_and_ps(l0, magnitude)),
                                                   _mm_castps_si128(_mm_and_ps(l1, magnitude)));
                const __m128i right = _mm_max_epi16(_mm_castps_si128(_mm_and_ps(r0, magnitude)),
                                                    _mm_castps_si128(_mm_and_ps(r1, magnitude)));
                return _mm_max_epi16(left, right);
            };
            for (int32_t j = i; j < stop; j += 8) {
                most = _mm_max_epi16(most, group(j));
            }
            // The upper halves, below 2^15, as 32-bit lanes: signed comparisons hold.
            const __m128i upper = _mm_srli_epi32(most, 16);
            if (_mm_movemask_epi8(_mm_cmpgt_epi32(upper, level)) != 0) {
                return i;
            }
            if (_mm_movemask_epi8(_mm_cmpeq_epi32(upper, level)) != 0) {
                int32_t reached = 0;
                for (int32_t k = i; k < stop; ++k) {
                    reached |= int32_t(magnitudeBits(inL[k]) >= bound) |
                               int32_t(magnitudeBits(inR[k]) >= bound);
                }
                if (reached != 0) {
                    return i;
                }
            }
            i = stop;
        }
    }
#endif
    return i;
}

// quietVectors, then the frames it leaves without vectors: the frames before the first chunk
// that reaches the trigger level (all if none).
inline int32_t quietStretch(float* outL, float* outR, const float* inL, const float* inR,
                            int32_t frames, float makeup, float trigger) {
    const int32_t i = quietVectors(outL, outR, inL, inR, frames, makeup, trigger);
    return i == frames
               ? frames
               : quietTail(outL, outR, inL, inR, i, frames, makeup, int32_t(bitsOf(trigger)));
}

// The quiet chunk from a local copy of the input (accumulating, or buffers that overlap).
template <bool kAccumulate>
inline void scaleChunk(float* out, const float* x, float makeup) {
    for (int32_t j = 0; j < kChunk; ++j) {
        store<kAccumulate>(out, j, x[j] * makeup);
    }
}

// Frames per release run.
constexpr int32_t kRun = 64;

#if defined(__SSE2__)
// For a 4-bit mask of lanes, how many lanes from lane 0 on are set.
constexpr int8_t kLeadingLanes[16] = {0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0, 4};
#endif

// A run is a stretch of release steps that all end as processSample ends a step that neither
// attacks nor ends the release: every sample lies below the knee start, or provably below the
// trigger level of its gain, and none equals the knee start. Above the knee a sample passes if
// its product with the gain is below the binade's float bound (see LimiterFacts::setProducts).
// Elsewhere it passes below the window's least level, for gains up to the window's end. Then only
// the gain moves, by float(g + releaseStep) a step.
//
// Within one binade of the gain that sum adds the same multiple d of the unit in the last place
// to every g, unless releaseStep sits exactly halfway between two multiples (then the result
// rounds to even and alternates). So there the gains are g0 + i * d exactly (i * d is a
// multiple of the unit below the binade's top), and four frames at a time run as independent
// vector products. In a group with a frame that does not pass, the frames before it are blended
// into the outputs and the run ends there. The frames the vectors leave (past the binade or in
// the halfway case) go one at a time, the gain summed as a step sums it.
template <bool kAccumulate, bool kMeter>
int32_t ReleaseRunner::ramp(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                            uint32_t* lowest) {
    if (f_ == nullptr) {
        loadFacts();
    }
    LimiterState& s = s_;
    const float first = s.gain;
    const uint32_t gb = bitsOf(first);
    const int32_t knee = int32_t(bitsOf(s.kneeStartLevel));
    const bool aboveKnee = gb <= f_->aboveKneeTop;
    // The bounds of the first gain's binade hold for the later ones too: they rise with it.
    const LimiterFacts::Products& products = f_->products[aboveKnee ? gb >> 23 : 0];
    {
        // A first frame that would end the run at once goes step by step anyway; so no set-up
        // is spent on a run that would end before it began. Its gains exceed s.gain, so a
        // product with s.gain at the least product already fails.
        const int32_t al = magnitudeBits(inL[0]);
        const int32_t ar = magnitudeBits(inR[0]);
        if ((int32_t(al == knee) | int32_t(ar == knee)) != 0) {
            return 0;
        }
        if (aboveKnee) {
            const double most = double(floatOf(uint32_t(maxBits(al, ar))));
            if (most * double(s.gain) >= products.below) {
                return 0;
            }
        } else if (f_->window) {
            const int32_t bound = std::max(int32_t(f_->lowBits), knee + 1);
            if ((int32_t(al >= bound) | int32_t(ar >= bound)) != 0) {
                return 0;
            }
        }
    }
    if (s.stepsLeft < 2) {
        return 0;
    }
    const float r = s.releaseStep;
    uint32_t limit;  // the run's gains stay at or below it
    int32_t bound;   // magnitudes below it pass
    float leastF;    // magnitudes whose product with the gain is below it pass
    if (aboveKnee) {
        limit = f_->aboveKneeTop;
        bound = knee + 1;
        leastF = products.floatBelow;
    } else {
        const float g1 = s.gain + r;
        if (!f_->window || gb < bitsOf(f_->first)) {
            moveWindowTo(s.gain);
        } else if (bitsOf(g1 + r) > bitsOf(f_->high) && bitsOf(f_->high) < f_->branchTop) {
            // Not one frame fits: on to the next window of the branch, from this one's end.
            moveWindowTo(std::max(s.gain, floatOf(bitsOf(f_->high) + 1u)));
        }
        if (gb < bitsOf(f_->first)) {
            return 0;
        }
        limit = bitsOf(f_->high);
        bound = std::max(int32_t(f_->lowBits), knee + 1);
        leastF = 0.0f;  // no product passes
    }
    const int32_t frames = std::min({n, kRun, s.stepsLeft / 2});
    const float makeup = s.makeupGain;
    // The gains rise, so the last step above the knee start has the greatest of their gains;
    // found without branches, which these samples would mispredict.
    uint32_t aboveBits = 0;  // its gain's pattern, 0 if none
    bool lastAbove = false;  // the last step done was one
    bool stopped = false;    // at a frame that does not pass
    int32_t k = 0;
#if defined(__SSE2__)
    const uint32_t exponent = gb & kInfinity;
    const float g0 = first;
    const float d = (g0 + r) - g0;
    if (exponent != 0 && exponent != kInfinity &&
        (floatOf(gb ^ 1u) + r) - floatOf(gb ^ 1u) == d) {  // not the halfway case
        // The frames whose gains stay at or below the limit and below the binade's top. Within
        // the binade the patterns count units, and d is a whole number of them when g0 + r lies
        // in the binade or at its top: then g0 + i * d <= top exactly when i units of d fit
        // between the patterns of g0 and top. Beyond the top the pattern difference exceeds
        // the units, so too few fit: none, as the sum itself lies beyond. The product in 64
        // bits: the step may lie many binades above a tiny gain; the quotient in 32, as the
        // span lies within one binade (below 2^23).
        const uint32_t top = std::min(limit, (exponent + 0x00800000u) - 1u);
        int32_t closed = top >= gb ? frames : 0;
        const uint32_t unitsOfD = bitsOf(g0 + r) - gb;
        const uint32_t span = top - gb;
        if (unitsOfD != 0 && uint64_t(2 * closed) * unitsOfD > span) {
            closed = unitsOfD > span ? 0 : int32_t(span / (2 * unitsOfD));
        }
        // Per lane: the gains of a frame's left output, its right output (the left step's
        // gain) and its right step, advancing by 8 * d, a multiple of the unit whose sums with
        // them stay exact below the binade's top: the same gains as g0 + i * d.
        const __m128 mk = _mm_set1_ps(makeup);
        const __m128 advance = _mm_set1_ps(8.0f * d);
        const __m128 start = _mm_set1_ps(g0);
        const __m128 unit = _mm_set1_ps(d);
        __m128 gl = _mm_add_ps(start, _mm_mul_ps(unit, _mm_setr_ps(0.0f, 2.0f, 4.0f, 6.0f)));
        __m128 gr = _mm_add_ps(start, _mm_mul_ps(unit, _mm_setr_ps(1.0f, 3.0f, 5.0f, 7.0f)));
        __m128 gn = _mm_add_ps(start, _mm_mul_ps(unit, _mm_setr_ps(2.0f, 4.0f, 6.0f, 8.0f)));
        const __m128i mask = _mm_set1_epi32(int32_t(kMagnitudeMask));
        const __m128i boundBits = _mm_set1_epi32(bound);
        const __m128i kneeBits = _mm_set1_epi32(knee);
        const __m128 leastProduct = _mm_set1_ps(leastF);
        __m128 aboveGains = _mm_setzero_ps();  // positive floats: their maximum is the pattern's
        int32_t rightAbove = 0;  // the last group's right samples above the knee start, by lane
        int32_t lastLane = 3;    // the last group's last lane done
        // The lanes in take (all unless partial) of the group at k; the other lanes' outputs
        // keep what they hold.
        const auto group = [&](auto partial, __m128 x0, __m128 x1, __m128i m0, __m128i m1,
                               __m128i take) {
            constexpr bool kPartial = decltype(partial)::value;
            const auto taken = [take](__m128i v) { return kPartial ? _mm_and_si128(v, take) : v; };
            const __m128i above0 = taken(_mm_cmpgt_epi32(m0, kneeBits));
            const __m128i above1 = taken(_mm_cmpgt_epi32(m1, kneeBits));
            rightAbove = _mm_movemask_ps(_mm_castsi128_ps(above1));
            aboveGains = _mm_max_ps(aboveGains, _mm_and_ps(_mm_castsi128_ps(above0), gr));
            aboveGains = _mm_max_ps(aboveGains, _mm_and_ps(_mm_castsi128_ps(above1), gn));
            // Left stored before right is read: the two outputs may be one buffer.
            const auto out = [&](float* o, __m128 x, __m128 gain) {
                __m128 y = _mm_mul_ps(_mm_mul_ps(x, gain), mk);
                const __m128 held = kAccumulate || kPartial ? _mm_loadu_ps(o) : y;
                if (kAccumulate) {
                    y = _mm_add_ps(held, y);
                }
                if (kPartial) {
                    const __m128 use = _mm_castsi128_ps(take);
                    y = _mm_or_ps(_mm_and_ps(use, y), _mm_andnot_ps(use, held));
                }
                _mm_storeu_ps(o, y);
            };
            out(outL + k, x0, gl);
            out(outR + k, x1, gr);
        };
        // Above the knee a sample also passes by its product with its step's gain.
        const auto groups = [&](auto products) {
            const auto passes = [&](__m128i m, __m128 gain) {
                __m128i below = _mm_cmplt_epi32(m, boundBits);
                if (decltype(products)::value) {
                    const __m128 product = _mm_mul_ps(_mm_castsi128_ps(m), gain);
                    below =
                        _mm_or_si128(below, _mm_castps_si128(_mm_cmplt_ps(product, leastProduct)));
                }
                return _mm_andnot_si128(_mm_cmpeq_epi32(m, kneeBits), below);
            };
            for (; k + 4 <= closed; k += 4) {
                const __m128 x0 = _mm_loadu_ps(inL + k);
                const __m128 x1 = _mm_loadu_ps(inR + k);
                const __m128i m0 = _mm_and_si128(_mm_castps_si128(x0), mask);
                const __m128i m1 = _mm_and_si128(_mm_castps_si128(x1), mask);
                const int32_t fit = _mm_movemask_ps(
                    _mm_castsi128_ps(_mm_and_si128(passes(m0, gr), passes(m1, gn))));
                if (fit != 0xf) {
                    // The run ends at the group's first frame that does not pass; the frames
                    // before it are done here, without branches.
                    const int32_t done = kLeadingLanes[fit];
                    const __m128i take =
                        _mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(done));
                    const int32_t before = rightAbove;
                    group(std::true_type{}, x0, x1, m0, m1, take);
                    // With none done, the last frame done is the last group's last.
                    rightAbove = done > 0 ? rightAbove : before;
                    lastLane = done > 0 ? done - 1 : 3;
                    k += done;
                    stopped = true;
                    return;
                }
                group(std::false_type{}, x0, x1, m0, m1, _mm_set1_epi32(-1));
                gl = _mm_add_ps(gl, advance);
                gr = _mm_add_ps(gr, advance);
                gn = _mm_add_ps(gn, advance);
            }
        };
        if (aboveKnee) {
            groups(std::true_type{});
        } else {
            groups(std::false_type{});
        }
        if (k > 0) {
            __m128 most = _mm_max_ps(aboveGains, _mm_movehl_ps(aboveGains, aboveGains));
            most = _mm_max_ss(most, _mm_shuffle_ps(most, most, _MM_SHUFFLE(1, 1, 1, 1)));
            aboveBits = bitsOf(_mm_cvtss_f32(most));
            lastAbove = ((rightAbove >> lastLane) & 1) != 0;
            s.gain = g0 + float(2 * k) * d;
        }
    }
#endif
    // One frame at a time, its inputs read before its outputs are written.
    const auto passes = [bound, knee, leastF](int32_t m, float x, float gain) {
        return (int32_t(m < bound) | int32_t(std::fabs(x) * gain < leastF)) & int32_t(m != knee);
    };
    float g = s.gain;
    for (; k < frames && !stopped; ++k) {
        const float xl = inL[k];
        const float xr = inR[k];
        const int32_t al = magnitudeBits(xl);
        const int32_t ar = magnitudeBits(xr);
        const float gl = g + r;
        const float gr = gl + r;
        // One branch: the samples decide the parts, so they are joined without branches.
        if ((passes(al, xl, gl) & passes(ar, xr, gr) & int32_t(bitsOf(gr) <= limit)) == 0) {
            break;
        }
        const uint32_t left = bitsOf(gl) & (0u - uint32_t(al > knee));
        const uint32_t right = bitsOf(gr) & (0u - uint32_t(ar > knee));
        aboveBits = std::max(aboveBits, std::max(left, right));
        lastAbove = ar > knee;
        store<kAccumulate>(outL, k, (xl * g) * makeup);
        store<kAccumulate>(outR, k, (xr * gl) * makeup);
        g = gr;
    }
    if (k == 0) {
        return 0;
    }
    blocked_ = stopped || k < frames;
    if (kMeter) {
        *lowest = std::min(*lowest, bitsOf((first + r) + r));  // r >= 0: the first frame's
    }
    if (aboveBits != 0) {
        pending_ = true;
        pendingGain_ = floatOf(aboveBits);
        clampDue_ = !lastAbove;
    } else if (pending_) {
        clampDue_ = true;
    } else if (bitsOf(s.triggerLevel) < uint32_t(knee)) {
        s.triggerLevel = s.kneeStartLevel;
    }
    s.gain = g;
    s.stepsLeft -= 2 * k;
    return k;
}

// The block from frame i on; frames before i were an idle quiet stretch, which changed nothing.
template <bool kAccumulate, bool kMeter>
void runBlock(LimiterState& state, LimiterFacts& facts, const float* inL, const float* inR,
              float* outL, float* outR, int32_t frames, BlockMeters* meters, int32_t i) {
    const bool disjoint = !overlaps(outL, outR, frames) && !overlaps(inL, outL, frames) &&
                          !overlaps(inL, outR, frames) && !overlaps(inR, outL, frames) &&
                          !overlaps(inR, outR, frames);
    // Chunks equal the frame loop when buffers are disjoint or coincide exactly (in place,
    // swapped, shared): a write at frame i then only meets reads of frame i, made before it.
    // Buffers that overlap at an offset go step by step.
    const bool chunksAllowed =
        disjoint ||
        (aligned(outL, outR, frames) && aligned(inL, outL, frames) && aligned(inL, outR, frames) &&
         aligned(inR, outL, frames) && aligned(inR, outR, frames));
    // Meters: the input peaks before anything is written (the inputs may be the outputs, and
    // with chunks no frame's write meets a later frame's read), the output peaks read back
    // afterwards; the block itself follows only the lowest gain. Buffers that overlap at an
    // offset go frame by frame, the input peaks taken as the frames read them.
    float stepPeaks[2] = {0.0f, 0.0f};
    if (kMeter && chunksAllowed) {
        meterPeaks(inL, inR, frames, meters->inputPeak);
    }
    LimiterState s = state;
    ReleaseRunner release(s, facts);
    uint32_t lowest = kOne;
    while (i < frames) {
        const int32_t end = std::min(frames, i + kChunk);
        if (chunksAllowed && end - i == kChunk && idleAndSettled(s)) {
            const float makeup = s.makeupGain;
            bool quiet;
            if (!kAccumulate && disjoint) {
                quiet = quietStretch(outL + i, outR + i, inL + i, inR + i, kChunk, makeup,
                                     s.triggerLevel) == kChunk;
            } else {
                // Local copies keep in-place and overlapping buffers safe.
                float chunkL[kChunk];
                float chunkR[kChunk];
                std::memcpy(chunkL, inL + i, sizeof chunkL);
                std::memcpy(chunkR, inR + i, sizeof chunkR);
                const auto trigger = int32_t(bitsOf(s.triggerLevel));
                quiet = peakBits(chunkL, kChunk) < trigger && peakBits(chunkR, kChunk) < trigger;
                if (quiet) {
                    scaleChunk<kAccumulate>(outL + i, chunkL, makeup);
                    scaleChunk<kAccumulate>(outR + i, chunkR, makeup);
                }
            }
            if (quiet) {
                i = end;
                continue;
            }
        }
        if (chunksAllowed && s.releasing != 0) {
            const int32_t done = release.ramp<kAccumulate, kMeter>(inL + i, inR + i, outL + i,
                                                                   outR + i, end - i, &lowest);
            if (done > 0) {
                i += done;
                if (!release.blocked()) {
                    continue;
                }
            }
        }
        // One frame step by step, then the fast paths are tried again.
        for (const int32_t stop = std::min(end, i + 1); i < stop; ++i) {
            const float xl = inL[i];
            const float xr = inR[i];
            const float yl = s.releasing != 0 ? release.step(xl) : s.processSample(xl);
            const float yr = s.releasing != 0 ? release.step(xr) : s.processSample(xr);
            store<kAccumulate>(outL, i, yl);
            store<kAccumulate>(outR, i, yr);
            if (kMeter) {
                lowest = std::min(lowest, bitsOf(s.gain));
                if (!chunksAllowed) {
                    stepPeaks[0] = std::max(stepPeaks[0], meterValue(bitsOf(xl) & kMagnitudeMask));
                    stepPeaks[1] = std::max(stepPeaks[1], meterValue(bitsOf(xr) & kMagnitudeMask));
                }
            }
        }
    }
    release.settle();
    // Field by field, the ones a block changes: a wide copy would read the fields just stored.
    state.gain = s.gain;
    state.releaseStep = s.releaseStep;
    state.triggerLevel = s.triggerLevel;
    state.arcReleaseSteps = s.arcReleaseSteps;
    state.stepsLeft = s.stepsLeft;
    state.releasing = s.releasing;
    if (kMeter) {
        if (!chunksAllowed) {
            meters->inputPeak[0] = stepPeaks[0];
            meters->inputPeak[1] = stepPeaks[1];
        }
        meterPeaks(outL, outR, frames, meters->outputPeak);
        meters->lowestGain = meterValue(lowest);
    }
}

// An idle block, replacing, metering off, no buffer shares memory: quiet stretches leave the
// state as it is, so there is no copy of it and no release set-up unless a chunk is not quiet.
// Inline in the block entry, which then needs no frame of its own on the quiet path.
// What quietVectors leaves of such a block: a tail without vectors, or a chunk that reached the
// trigger level (quietTail finds it again) and all after it.
[[gnu::noinline]] void quietRest(LimiterState& s, LimiterFacts& facts, const float* inL,
                                 const float* inR, float* outL, float* outR, int32_t frames,
                                 int32_t i) {
    i = quietTail(outL, outR, inL, inR, i, frames, s.makeupGain, int32_t(bitsOf(s.triggerLevel)));
    if (i < frames) {
        runBlock<false, false>(s, facts, inL, inR, outL, outR, frames, nullptr, i);
    }
}

inline void quietBlock(LimiterState& s, LimiterFacts& facts, const float* inL, const float* inR,
                       float* outL, float* outR, int32_t frames) {
    const int32_t i = quietVectors(outL, outR, inL, inR, frames, s.makeupGain, s.triggerLevel);
    if (i < frames) {
        quietRest(s, facts, inL, inR, outL, outR, frames, i);
    }
}

template <bool kAccumulate>
void processBlock(LimiterState& s, LimiterFacts& facts, const float* inL, const float* inR,
                  float* outL, float* outR, int32_t frames, BlockMeters* meters) {
    if (frames <= 0 || !inL || !inR || !outL || !outR) {
        if (meters) {
            *meters = BlockMeters{{0.0f, 0.0f}, {0.0f, 0.0f}, 1.0f};
        }
        return;
    }
    if (meters) {
        runBlock<kAccumulate, true>(s, facts, inL, inR, outL, outR, frames, meters, 0);
        return;
    }
    if (!kAccumulate && idleAndSettled(s)) {
        const bool shared =
            int32_t(overlaps(outL, outR, frames)) | int32_t(overlaps(inL, outL, frames)) |
            int32_t(overlaps(inL, outR, frames)) | int32_t(overlaps(inR, outL, frames)) |
            int32_t(overlaps(inR, outR, frames));
        if (!shared) {
            quietBlock(s, facts, inL, inR, outL, outR, frames);
            return;
        }
    }
    runBlock<kAccumulate, false>(s, facts, inL, inR, outL, outR, frames, nullptr, 0);
}

}  // namespace

void processBlockReplacing(LimiterState& s, LimiterFacts& facts, const float* inL, const float* inR,
                           float* outL, float* outR, int32_t frames, BlockMeters* meters) {
    processBlock<false>(s, facts, inL, inR, outL, outR, frames, meters);
}

void processBlockAccumulating(LimiterState& s, LimiterFacts& facts, const float* inL,
                              const float* inR, float* outL, float* outR, int32_t frames,
                              BlockMeters* meters) {
    processBlock<true>(s, facts, inL, inR, outL, outR, frames, meters);
}

#if defined(QM_DSP_COUNT_MATH)
}  // namespace counting
#endif
}  // namespace qm
