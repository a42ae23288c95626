// The release runner: the steps of a running release as processSample takes them, with fewer
// transcendentals, one step at a time (step) or in vector runs of steps that provably neither
// attack nor end the release (run, in release_runs.cpp). Internal to dsp/; the block entry
// makes one per block over its local copy of the state. Thread: audio.
//
// While a release runs, every sample above the knee start stores the trigger level T(gain) of
// the new gain, and the sample attacks if it reaches that level. Above the knee T(g) is C / g
// to within a few float units, so the product of the magnitude and the gain decides almost
// every step there without T (LimiterFacts::setProducts). Elsewhere, gains of one branch of the
// formula, from low to high, have trigger levels between T(high) and T(low), so a sample below
// T(high) needs no T(gain) at all; one at or above T(low) reaches it for sure (formula_facts.h).
// Only a sample the products or the window leave undecided computes T(gain). Which gain's T the
// state holds is remembered, and T is computed when a step needs its value or when settle()
// writes it back at the end of a block, so the state equals processSample's after every block.
#pragma once

#include <cstdint>

#include "dsp/block/block_support.h"
#include "dsp/block/formula_facts.h"
#include "dsp/limiter_facts.h"
#include "dsp/limiter_formulas.h"
#include "dsp/limiter_state.h"

namespace qm {
#if defined(QM_DSP_COUNT_MATH)
inline namespace counting {
#endif
namespace fastpath {

// Frames per release run at most.
constexpr int32_t kRun = 256;

class ReleaseRunner {
  public:
    ReleaseRunner(LimiterState& s, LimiterFacts& facts) : s_(s), facts_(facts) {}

    // processSample(x) for a state with releasing == 1.
    inline float step(float x);
    // Up to n frames of a release while no sample needs a step of its own; returns how many
    // frames it did, 0 if none. Buffers are disjoint or coincide exactly. With kMeter the
    // lowest gain after a frame goes into *lowest.
    template <bool kAccumulate, bool kMeter>
    int32_t run(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                uint32_t* lowest);
    // The last run ended before a frame that needs steps: a new run cannot start there.
    bool blocked() const { return blocked_; }
    // Stores the trigger level processSample would hold now.
    void settle() {
        if (!pending_) {
            return;
        }
        pending_ = false;
        const uint32_t t = triggerBitsAt(*f_, s_, pendingGain_);
        const uint32_t knee = bitsOf(s_.kneeStartLevel);
        s_.triggerLevel = clampDue_ && t < knee ? s_.kneeStartLevel : floatOf(t);
    }

  private:
    // The limiter's record, used in place: its facts if they hold for these threshold fields,
    // else none under the new key. Looked up when a release step first needs it, so blocks
    // without one never touch it.
    void useFacts() {
        if (f_ == nullptr) {
            prepareFacts(facts_, s_);
            f_ = &facts_;
        }
    }
    // Whether the magnitude bits a (above the knee start, not NaN) reach the trigger level of
    // the gain g, which the step stores unless it is computed here: for g above the knee from
    // the product a * g, else from the window that holds g.
    inline bool reachesAboveKnee(float g, uint32_t a);
    inline bool reachesInWindow(float g, uint32_t a);

    LimiterState& s_;
    LimiterFacts& facts_;
    bool pending_ = false;   // s_.triggerLevel is stale: processSample would hold T(pendingGain_)
    bool clampDue_ = false;  // a step started since: the level held is at least the knee start
    float pendingGain_ = 0.0f;
    bool blocked_ = false;
    LimiterFacts* f_ = nullptr;  // facts_, once useFacts has checked its key
};

inline bool ReleaseRunner::reachesAboveKnee(float g, uint32_t a) {
    const double p = double(floatOf(a)) * double(g);
    const LimiterFacts::Products& bounds = f_->products[bitsOf(g) >> 23];
    if (p < bounds.below) {
        return false;
    }
    if (p >= bounds.from) {
        return true;
    }
    const uint32_t t = levelBitsAt(*f_, s_, g);
    s_.triggerLevel = floatOf(t);
    pending_ = false;
    return a >= t;
}

inline bool ReleaseRunner::reachesInWindow(float g, uint32_t a) {
    LimiterFacts& f = *f_;
    if (!f.window || bitsOf(g) > bitsOf(f.high) || bitsOf(g) < bitsOf(f.first)) {
        moveWindowTo(f, s_, g);
    }
    if (a < f.lowBits) {
        return false;
    }
    if (a >= f.highBits && bitsOf(g) >= bitsOf(f.low)) {
        return true;
    }
    // Between the window's levels: known levels of gains next to g may decide, else the exact
    // one does, and narrows the window.
    const int32_t known = sweeps(s_, g) ? decideFromKnown(f, bitsOf(g), a) : -1;
    if (known >= 0) {
        return known != 0;
    }
    const uint32_t t = triggerBitsAt(f, s_, g);
    s_.triggerLevel = floatOf(t);
    pending_ = false;
    f.low = g;
    f.highBits = t;
    return a >= t;
}

inline float ReleaseRunner::step(float x) {
    useFacts();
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
        if (formulas::attackWith(s, x, y, [this](float m) { return attackGainAt(*f_, s_, m); })) {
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

}  // namespace fastpath
#if defined(QM_DSP_COUNT_MATH)
}  // namespace counting
#endif
}  // namespace qm
