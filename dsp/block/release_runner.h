// The release runner: the steps of a running release as processSample takes them, with fewer
// transcendentals, one step at a time (step) or in vector runs of steps that provably neither
// attack nor end the release (run, in release_runs.cpp). Internal to dsp/; the block entry
// makes one per block over its local copy of the state. Thread: audio.
//
// While a release runs, every sample above the knee start stores the trigger level T(gain) of
// the new gain, and the sample attacks if it reaches that level. Above the knee T(g) is C / g
// to within a few float units, so the product of the magnitude and the gain decides almost
// every step there without T (LimiterFacts::setProducts). In the knee, a known level above the
// gain bounds T(g) from below and one below it bounds it from above (formula_facts.h), so a
// sample below the one needs no T(gain) at all and one at or above the other reaches it for
// sure. With no reduction T is the knee start's level. Only a sample the products or the bounds
// leave undecided computes T(gain). Which gain's T the state holds is remembered, and T is
// computed when a step needs its value or when settle() writes it back at the end of a block,
// so the state equals processSample's after every block.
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

// How a run's samples pass: by their product with the gain (above the knee), below one bound
// (in the knee when it changes little over the run, or with no reduction), or below the bound
// at their step's gain (in the knee).
enum class Pass { kProducts, kConstant, kLinear };

// What bounds a run: how high its gains may go, and which samples pass.
struct RunBounds {
    Pass pass;
    uint32_t gainLimit;  // the run's gains stay at or below this pattern
    int32_t passBelow;   // magnitude patterns below it pass
    int32_t knee;        // the knee start's pattern: a sample equal to it never passes
    float productBelow;  // kProducts: magnitudes whose float product with the gain is below it
                         // pass too; 0 otherwise (no product passes)
    KneeBound line;      // kLinear: magnitudes below line.at(gain) pass
    // A first frame surely fails: kProducts from a product with the first gain at or above
    // refuseFrom, otherwise from a magnitude above the knee start at or above refuseBits.
    double refuseFrom;
    int32_t refuseBits;
};

// How far a run got.
struct RunProgress {
    int32_t frames = 0;      // frames done
    bool stopped = false;    // at a frame that does not pass
    uint32_t aboveBits = 0;  // the greatest gain of a step above the knee start; 0 if none
    bool lastAbove = false;  // the last step done was above the knee start
};

class ReleaseRunner {
  public:
    ReleaseRunner(LimiterState& s, LimiterFacts& facts) : s_(s), facts_(facts) {}

    // processSample(x) for a state with releasing == 1.
    inline float step(float x);
    // Up to n frames while the release runs: vector runs of frames whose samples need no step
    // of their own, the others step by step. Returns the frames done: n, or fewer when the
    // release ended. Buffers are disjoint or coincide exactly. With kMeter the lowest gain
    // after a frame goes into *lowest.
    template <bool kAccumulate, bool kMeter>
    int32_t run(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                uint32_t* lowest);
    // Stores the trigger level processSample would hold now.
    void settle() {
        if (!pending_) {
            return;
        }
        pending_ = false;
        const uint32_t t = levelBitsAt(*f_, s_, pendingGain_);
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
    // the product a * g, else from the bounds of known levels (or, with no reduction, the knee
    // start's level).
    inline bool reachesAboveKnee(float g, uint32_t a);
    inline bool reachesElsewhere(float g, uint32_t a);
    // The bounds of a run from the current gain; false if none holds there.
    bool boundsForRun(RunBounds& bounds);
    // Up to `frames` frames of a run under the bounds (release_runs.cpp), the state moved on
    // past them; stops before a frame that does not pass.
    template <bool kAccumulate>
    RunProgress segment(const float* inL, const float* inR, float* outL, float* outR,
                        int32_t frames, const RunBounds& bounds);

    LimiterState& s_;
    LimiterFacts& facts_;
    bool pending_ = false;   // s_.triggerLevel is stale: processSample would hold T(pendingGain_)
    bool clampDue_ = false;  // a step started since: the level held is at least the knee start
    float pendingGain_ = 0.0f;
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

inline bool ReleaseRunner::reachesElsewhere(float g, uint32_t a) {
    LimiterFacts& f = *f_;
    const uint32_t gb = bitsOf(g);
    if (gb > f.kneeTop) {
        // No reduction: the level is the knee start's, which a (above it) reaches.
        s_.triggerLevel = s_.kneeStartLevel;
        pending_ = false;
        return true;
    }
    // A bound from below, unless none holds at g (its top too far above g).
    if ((f.kneeBound.holdsAt(gb) || kneeBoundFor(f, s_, gb, gb)) && a < bitsOf(f.kneeBound.at(g))) {
        return false;
    }
    if (a >= knownLevelAtOrBelow(f, gb)) {
        return true;
    }
    const uint32_t t = levelBitsAt(f, s_, g);
    s_.triggerLevel = floatOf(t);
    pending_ = false;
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
        attacks = bitsOf(g) <= f_->aboveKneeTop ? reachesAboveKnee(g, a) : reachesElsewhere(g, a);
    } else if (a == knee) {
        // No new level; the one held, after this step's clamp, decides.
        settle();
        attacks = a >= bitsOf(s.triggerLevel);
    }
    if (attacks) {
        const bool wasPending = pending_;
        pending_ = false;  // an attack stores its own level
        if (formulas::attackWith(s, x, y, [this](float m) { return attackGainAt(*f_, s_, m); })) {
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
