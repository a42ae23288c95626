// Vector runs of release steps: ReleaseRunner::run (see release_runner.h).
//
// A run is a stretch of release steps that all end as processSample ends a step that neither
// attacks nor ends the release: every sample lies below the knee start, or provably below the
// trigger level of its gain, and none equals the knee start. Above the knee a sample passes if
// its product with the gain is below the binade's float bound (LimiterFacts::setProducts). In
// the knee it passes below a bound from a known level above the run's gains (KneeBound,
// formula_facts.h): one bound for the whole run when it changes little over the run's gains,
// else the bound at each step's gain. With no reduction it passes below the knee start. Then
// only the gain moves, by float(g + releaseStep) a step, and each output is
// (x * gain) * makeupGain.
//
// Within one binade of the gain that sum adds the same multiple d of the binade's unit to every
// g (see constantIncrement), so there the gains are g0 + i * d exactly, and four frames at a time
// run as independent vector products. In a group with a frame that does not pass, the frames
// before it are blended into the outputs and the run ends there. The frames the vectors leave
// (past the binade, or when the increment is not constant) go one at a time, the gain summed as
// a step sums it.
//
//   passes, constantIncrement        a sample's pass (one at a time), the halfway test
//   vectorFrames (SSE2)              four frames at a time
//   scalarFrames                     one frame at a time
//   ReleaseRunner::boundsForRun      a run's bounds from the current gain (RunBounds, in
//                                    release_runner.h)
//   ReleaseRunner::segment           one run: the two loops, the trigger level owed
//   ReleaseRunner::run               a release's runs, and the frames stepped between them
#include <algorithm>
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dsp/block/release_runner.h"

namespace qm {
#if defined(QM_DSP_COUNT_MATH)
inline namespace counting {
#endif
namespace fastpath {

namespace {

// Whether a sample with magnitude pattern m (magnitude |x|) passes at the gain of its step.
// The parts are joined without branches: the samples decide them, unpredictably.
inline int32_t passes(const RunBounds& b, int32_t m, float x, float gain) {
    const int32_t below =
        b.pass == Pass::kLinear ? int32_t(m < int32_t(bitsOf(b.line.at(gain)))) : 0;
    return (int32_t(m < b.passBelow) | int32_t(std::fabs(x) * gain < b.productBelow) | below) &
           int32_t(m != b.knee);
}

// Whether float(g + r) - g is one constant d for every gain g of g0's binade whose sum stays in
// the binade. With u the binade's unit, g a multiple of u and r = q u + f (0 <= f < u), the sum
// rounds to g + q u or g + (q + 1) u by f alone, unless f = u / 2 exactly: that tie goes to the
// even multiple, so the increment alternates with the last bit of g. Flipping that bit (gb ^ 1u)
// gives a neighbour of the other parity in the same binade; the two increments agree exactly
// when r is no tie. (A neighbour whose sum leaves the binade may disagree without a tie, which
// only costs the vectors.) Normal gains only: zero and subnormal gains, and infinity, fail.
inline bool constantIncrement(uint32_t gb, float r, float d) {
    const uint32_t exponent = gb & kInfinity;
    const float neighbour = floatOf(gb ^ 1u);
    return exponent != 0 && exponent != kInfinity && (neighbour + r) - neighbour == d;
}

#if defined(__SSE2__)
// For a 4-bit mask of lanes, how many lanes from lane 0 on are set.
constexpr int8_t kLeadingLanes[16] = {0, 1, 0, 2, 0, 1, 0, 3, 0, 1, 0, 2, 0, 1, 0, 4};

// Four outputs (x * gain) * makeup, stored or added to what out holds.
template <bool kAccumulate>
inline void storeLanes(float* out, __m128 x, __m128 gain, __m128 makeup) {
    __m128 y = _mm_mul_ps(_mm_mul_ps(x, gain), makeup);
    if (kAccumulate) {
        y = _mm_add_ps(_mm_loadu_ps(out), y);
    }
    _mm_storeu_ps(out, y);
}

// As storeLanes, but only in the lanes of take; the others keep what out holds.
template <bool kAccumulate>
inline void blendLanes(float* out, __m128 x, __m128 gain, __m128 makeup, __m128 take) {
    const __m128 held = _mm_loadu_ps(out);
    __m128 y = _mm_mul_ps(_mm_mul_ps(x, gain), makeup);
    if (kAccumulate) {
        y = _mm_add_ps(held, y);
    }
    _mm_storeu_ps(out, _mm_or_ps(_mm_and_ps(take, y), _mm_andnot_ps(take, held)));
}

// The bounds of a run in vector form.
struct LaneBounds {
    __m128i passBelow;
    __m128i knee;
    __m128 productBelow;
    __m128 top;  // kLinear: line.top, line.base and line.slope
    __m128 base;
    __m128 slope;
};

// Which lanes pass (all bits set), as passes() decides one sample.
template <Pass kPass>
inline __m128i passingLanes(__m128i m, __m128 gain, const LaneBounds& b) {
    __m128i below = _mm_cmplt_epi32(m, b.passBelow);
    if (kPass == Pass::kProducts) {
        const __m128 product = _mm_mul_ps(_mm_castsi128_ps(m), gain);
        below = _mm_or_si128(below, _mm_castps_si128(_mm_cmplt_ps(product, b.productBelow)));
    } else if (kPass == Pass::kLinear) {
        const __m128 line = _mm_add_ps(b.base, _mm_mul_ps(b.slope, _mm_sub_ps(b.top, gain)));
        below = _mm_or_si128(below, _mm_cmplt_epi32(m, _mm_castps_si128(line)));
    }
    return _mm_andnot_si128(_mm_cmpeq_epi32(m, b.knee), below);
}

// Keeps, in the lanes of aboveLeft and aboveRight (samples above the knee start), the greater
// of what aboveGains holds and the gains of those samples' steps.
inline __m128 withAboveGains(__m128 aboveGains, __m128i aboveLeft, __m128i aboveRight,
                             __m128 gainRight, __m128 gainNext) {
    aboveGains = _mm_max_ps(aboveGains, _mm_and_ps(_mm_castsi128_ps(aboveLeft), gainRight));
    return _mm_max_ps(aboveGains, _mm_and_ps(_mm_castsi128_ps(aboveRight), gainNext));
}

// The first `closed` frames (whole groups of four) of a run whose gains are g0 + i * d exactly,
// four frames a group; stops at the first frame that does not pass, the frames before it done.
template <bool kAccumulate, Pass kPass>
void vectorFrames(const float* inL, const float* inR, float* outL, float* outR, int32_t closed,
                  float g0, float d, float makeup, const RunBounds& bounds, RunProgress& p) {
    // Per lane, the gains of a frame's left output, its right output (the left step's gain)
    // and its right step: g0 + (2i, 2i + 1, 2i + 2) d for frame i of the group, advancing by
    // 8 d a group, a multiple of the unit whose sums with them stay exact below the binade's top.
    const __m128 start = _mm_set1_ps(g0);
    const __m128 unit = _mm_set1_ps(d);
    __m128 gainLeft = _mm_add_ps(start, _mm_mul_ps(unit, _mm_setr_ps(0.0f, 2.0f, 4.0f, 6.0f)));
    __m128 gainRight = _mm_add_ps(start, _mm_mul_ps(unit, _mm_setr_ps(1.0f, 3.0f, 5.0f, 7.0f)));
    __m128 gainNext = _mm_add_ps(start, _mm_mul_ps(unit, _mm_setr_ps(2.0f, 4.0f, 6.0f, 8.0f)));
    const __m128 advance = _mm_set1_ps(8.0f * d);
    const __m128 mk = _mm_set1_ps(makeup);
    const __m128i mask = _mm_set1_epi32(int32_t(kMagnitudeMask));
    // Only the vectors a kind of pass reads, so that the others take no registers.
    const __m128 zero = _mm_setzero_ps();
    const bool linear = kPass == Pass::kLinear;
    const LaneBounds lanes = {_mm_set1_epi32(bounds.passBelow),
                              _mm_set1_epi32(bounds.knee),
                              kPass == Pass::kProducts ? _mm_set1_ps(bounds.productBelow) : zero,
                              linear ? _mm_set1_ps(bounds.line.top) : zero,
                              linear ? _mm_set1_ps(bounds.line.base) : zero,
                              linear ? _mm_set1_ps(bounds.line.slope) : zero};
    const __m128i knee = lanes.knee;
    // Gains of steps above the knee start; positive floats, so their maximum is the patterns'.
    __m128 aboveGains = _mm_setzero_ps();
    int32_t rightAbove = 0;  // the last group's right samples above the knee start, by lane
    int32_t lastLane = 3;    // the last group's last lane done
    bool stopped = false;
    int32_t k = 0;
    for (; k + 4 <= closed; k += 4) {
        const __m128 xl = _mm_loadu_ps(inL + k);
        const __m128 xr = _mm_loadu_ps(inR + k);
        const __m128i ml = _mm_and_si128(_mm_castps_si128(xl), mask);
        const __m128i mr = _mm_and_si128(_mm_castps_si128(xr), mask);
        const __m128i fit = _mm_and_si128(passingLanes<kPass>(ml, gainRight, lanes),
                                          passingLanes<kPass>(mr, gainNext, lanes));
        const int32_t fitLanes = _mm_movemask_ps(_mm_castsi128_ps(fit));
        if (fitLanes != 0xf) {
            // The run ends at the group's first frame that does not pass; the frames before it
            // are done here, without branches.
            const int32_t done = kLeadingLanes[fitLanes];
            const __m128i take = _mm_cmplt_epi32(_mm_setr_epi32(0, 1, 2, 3), _mm_set1_epi32(done));
            const __m128i aboveL = _mm_and_si128(_mm_cmpgt_epi32(ml, knee), take);
            const __m128i aboveR = _mm_and_si128(_mm_cmpgt_epi32(mr, knee), take);
            aboveGains = withAboveGains(aboveGains, aboveL, aboveR, gainRight, gainNext);
            if (done > 0) {  // else the last frame done is the last group's last
                rightAbove = _mm_movemask_ps(_mm_castsi128_ps(aboveR));
                lastLane = done - 1;
            }
            // Left stored before right is read: the two outputs may be one buffer.
            blendLanes<kAccumulate>(outL + k, xl, gainLeft, mk, _mm_castsi128_ps(take));
            blendLanes<kAccumulate>(outR + k, xr, gainRight, mk, _mm_castsi128_ps(take));
            k += done;
            stopped = true;
            break;
        }
        const __m128i aboveL = _mm_cmpgt_epi32(ml, knee);
        const __m128i aboveR = _mm_cmpgt_epi32(mr, knee);
        aboveGains = withAboveGains(aboveGains, aboveL, aboveR, gainRight, gainNext);
        rightAbove = _mm_movemask_ps(_mm_castsi128_ps(aboveR));
        storeLanes<kAccumulate>(outL + k, xl, gainLeft, mk);
        storeLanes<kAccumulate>(outR + k, xr, gainRight, mk);
        gainLeft = _mm_add_ps(gainLeft, advance);
        gainRight = _mm_add_ps(gainRight, advance);
        gainNext = _mm_add_ps(gainNext, advance);
    }
    p.frames = k;
    p.stopped = stopped;
    if (k > 0) {
        __m128 most = _mm_max_ps(aboveGains, _mm_movehl_ps(aboveGains, aboveGains));
        most = _mm_max_ss(most, _mm_shuffle_ps(most, most, _MM_SHUFFLE(1, 1, 1, 1)));
        p.aboveBits = bitsOf(_mm_cvtss_f32(most));
        p.lastAbove = ((rightAbove >> lastLane) & 1) != 0;
    }
}
#endif

// Frames from p.frames on, one at a time at gain g, up to `frames` or the first frame that does
// not pass; its inputs are read before its outputs are written. Returns the gain reached.
template <bool kAccumulate>
float scalarFrames(const float* inL, const float* inR, float* outL, float* outR, int32_t frames,
                   float g, float r, float makeup, const RunBounds& bounds, RunProgress& p) {
    int32_t k = p.frames;
    for (; k < frames; ++k) {
        const float xl = inL[k];
        const float xr = inR[k];
        const int32_t al = magnitudeBits(xl);
        const int32_t ar = magnitudeBits(xr);
        const float gl = g + r;
        const float gr = gl + r;
        if (bitsOf(gr) > bounds.gainLimit) {
            break;  // past the bounds' gains: the next run takes new ones
        }
        if ((passes(bounds, al, xl, gl) & passes(bounds, ar, xr, gr)) == 0) {
            p.stopped = true;
            break;
        }
        // The gains rise, so the last step above the knee start has the greatest of their
        // gains; found without branches, which these samples would mispredict.
        const uint32_t left = bitsOf(gl) & (0u - uint32_t(al > bounds.knee));
        const uint32_t right = bitsOf(gr) & (0u - uint32_t(ar > bounds.knee));
        p.aboveBits = std::max(p.aboveBits, std::max(left, right));
        p.lastAbove = ar > bounds.knee;
        store<kAccumulate>(outL, k, (xl * g) * makeup);
        store<kAccumulate>(outR, k, (xr * gl) * makeup);
        g = gr;
    }
    p.frames = k;
    return g;
}

}  // namespace

[[gnu::always_inline]] inline bool ReleaseRunner::boundsForRun(RunBounds& bounds) {
    LimiterFacts& f = *f_;
    const LimiterState& s = s_;
    const float first = s.gain;
    const uint32_t gb = bitsOf(first);
    const int32_t knee = int32_t(bitsOf(s.kneeStartLevel));
    bounds.knee = knee;
    bounds.passBelow = knee + 1;
    bounds.productBelow = 0.0f;
    if (gb <= f.aboveKneeTop) {
        // The bounds of the first gain's binade hold for the later ones too: they rise with it.
        bounds.pass = Pass::kProducts;
        bounds.gainLimit = f.aboveKneeTop;
        bounds.productBelow = f.products[gb >> 23].floatBelow;
        bounds.refuseFrom = f.products[gb >> 23].below;
        return true;
    }
    bounds.refuseFrom = 0.0;
    if (gb > f.kneeTop) {
        bounds.pass = Pass::kConstant;  // no reduction: below the knee start
        bounds.gainLimit = kLargestFinite;
        bounds.refuseBits = knee + 1;
        return true;
    }
    // In the knee: a bound from a known level above the first frames' gains, unless the one
    // held reaches that far. The run ends where its gains pass the bound's top; the next run
    // takes a bound from the next known level.
    const uint32_t high = std::min(std::max(bitsOf(first + 8.0f * s.releaseStep), gb), f.kneeTop);
    if (!f.kneeBound.holdsAt(gb) || bitsOf(f.kneeBound.top) < high) {
        if (!kneeBoundFor(f, s, gb, high)) {
            return false;
        }
    }
    bounds.gainLimit = bitsOf(f.kneeBound.top);
    // The bound at the first gain is at least the bound at any gain of the run.
    const float atFirst = f.kneeBound.at(first);
    bounds.refuseBits = std::max(int32_t(bitsOf(atFirst)), knee + 1);
    if (atFirst - f.kneeBound.base <= f.kneeBound.base * 0x1p-10f) {
        // Little change over the run's gains: the least of the bounds, at the top, for all.
        bounds.pass = Pass::kConstant;
        bounds.passBelow = std::max(int32_t(bitsOf(f.kneeBound.base)), knee + 1);
    } else {
        bounds.pass = Pass::kLinear;
        bounds.line = f.kneeBound;
    }
    return true;
}

template <bool kAccumulate>
[[gnu::always_inline]] inline RunProgress ReleaseRunner::segment(const float* inL, const float* inR,
                                                                 float* outL, float* outR,
                                                                 int32_t frames,
                                                                 const RunBounds& bounds) {
    LimiterState& s = s_;
    const float first = s.gain;
    const uint32_t gb = bitsOf(first);
    const float r = s.releaseStep;
    const float makeup = s.makeupGain;
    RunProgress p;
    float g = first;
#if defined(__SSE2__)
    const float d = (first + r) - first;
    if (constantIncrement(gb, r, d)) {
        // The frames whose gains stay at or below the limit and below the binade's top. Within
        // the binade the patterns count units, and d is a whole number of them when g0 + r lies
        // in the binade or at its top: then g0 + i * d <= top exactly when i units of d fit
        // between the patterns of g0 and top. Beyond the top the pattern difference exceeds
        // the units, so too few fit: none, as the sum itself lies beyond. The product in 64
        // bits: the step may lie many binades above a tiny gain; the quotient in 32, as the
        // span lies within one binade (below 2^23).
        const uint32_t top = std::min(bounds.gainLimit, ((gb & kInfinity) + 0x00800000u) - 1u);
        int32_t closed = top >= gb ? frames : 0;
        const uint32_t unitsOfD = bitsOf(first + r) - gb;
        const uint32_t span = top - gb;
        if (unitsOfD != 0 && uint64_t(2 * closed) * unitsOfD > span) {
            closed = unitsOfD > span ? 0 : int32_t(span / (2 * unitsOfD));
        }
        switch (bounds.pass) {
            case Pass::kProducts:
                vectorFrames<kAccumulate, Pass::kProducts>(inL, inR, outL, outR, closed, first, d,
                                                           makeup, bounds, p);
                break;
            case Pass::kConstant:
                vectorFrames<kAccumulate, Pass::kConstant>(inL, inR, outL, outR, closed, first, d,
                                                           makeup, bounds, p);
                break;
            case Pass::kLinear:
                vectorFrames<kAccumulate, Pass::kLinear>(inL, inR, outL, outR, closed, first, d,
                                                         makeup, bounds, p);
                break;
        }
        if (p.frames > 0) {
            g = first + float(2 * p.frames) * d;
        }
    }
#endif
    if (!p.stopped) {
        g = scalarFrames<kAccumulate>(inL, inR, outL, outR, frames, g, r, makeup, bounds, p);
    }
    const int32_t k = p.frames;
    if (k > 0) {
        // The trigger level the steps owe: the one of the last step above the knee start,
        // clamped if a step began after it; or, with none, the clamp of the level held.
        if (p.aboveBits != 0) {
            pending_ = true;
            pendingGain_ = floatOf(p.aboveBits);
            clampDue_ = !p.lastAbove;
        } else if (pending_) {
            clampDue_ = true;
        } else if (bitsOf(s.triggerLevel) < uint32_t(bounds.knee)) {
            s.triggerLevel = s.kneeStartLevel;
        }
        s.gain = g;
        s.stepsLeft -= 2 * k;
    }
    return p;
}

template <bool kAccumulate, bool kMeter>
int32_t ReleaseRunner::run(const float* inL, const float* inR, float* outL, float* outR, int32_t n,
                           uint32_t* lowest) {
    useFacts();
    LimiterState& s = s_;
    int32_t k = 0;
    // A frame that needs its steps: the release's last ones, or one that does not pass. Both
    // inputs are read before either output is written.
    const auto stepFrame = [&] {
        const float xl = inL[k];
        const float xr = inR[k];
        const float yl = step(xl);
        const float yr = step(xr);
        store<kAccumulate>(outL, k, yl);
        store<kAccumulate>(outR, k, yr);
        if (kMeter) {
            *lowest = std::min(*lowest, bitsOf(s.gain));
        }
        ++k;
    };
    while (k < n && s.releasing != 0) {
        RunBounds bounds;
        if (s.stepsLeft < 2 || !boundsForRun(bounds)) {
            stepFrame();
            continue;
        }
        {
            // A first frame that would end the run at once goes step by step anyway; so no
            // set-up is spent on a run that would end before it began. Its gains exceed s.gain,
            // so a product with s.gain at the least product already fails, and so does a
            // magnitude at the bound at s.gain, which is at least the bound at its gains.
            const int32_t al = magnitudeBits(inL[k]);
            const int32_t ar = magnitudeBits(inR[k]);
            const int32_t most = maxBits(al, ar);
            const bool refused =
                bounds.pass == Pass::kProducts
                    ? double(floatOf(uint32_t(most))) * double(s.gain) >= bounds.refuseFrom
                    : (most > bounds.knee && most >= bounds.refuseBits);
            if (refused || al == bounds.knee || ar == bounds.knee) {
                stepFrame();
                continue;
            }
        }
        // Whole groups of four frames while more than one group is left, so that the vectors
        // do them all and the next segment starts on a group; frames that no group holds go
        // one at a time.
        int32_t frames = std::min({n - k, kRun, s.stepsLeft / 2});
        if (frames >= 8) {
            frames &= ~3;
        }
        const float r = s.releaseStep;
        const float firstGain = s.gain;
        const RunProgress p =
            segment<kAccumulate>(inL + k, inR + k, outL + k, outR + k, frames, bounds);
        if (kMeter && p.frames > 0) {
            // r >= 0: the gains rise, so the first frame's is the segment's lowest.
            *lowest = std::min(*lowest, bitsOf((firstGain + r) + r));
        }
        k += p.frames;
        if (p.stopped) {
            stepFrame();
        } else if (p.frames == 0) {
            stepFrame();  // not one frame below the bounds' gain limit
        }
    }
    return k;
}

template int32_t ReleaseRunner::run<false, false>(const float*, const float*, float*, float*,
                                                  int32_t, uint32_t*);
template int32_t ReleaseRunner::run<false, true>(const float*, const float*, float*, float*,
                                                 int32_t, uint32_t*);
template int32_t ReleaseRunner::run<true, false>(const float*, const float*, float*, float*,
                                                 int32_t, uint32_t*);
template int32_t ReleaseRunner::run<true, true>(const float*, const float*, float*, float*, int32_t,
                                                uint32_t*);

}  // namespace fastpath
#if defined(QM_DSP_COUNT_MATH)
}  // namespace counting
#endif
}  // namespace qm
