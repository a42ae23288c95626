// LimiterFacts: what the block functions learn about one limiter's formulas and keep from
// block to block, so that recurring peaks and releases cost no transcendental twice.
//
// Contract. A plain record of about 24 KB with no pointers, owned by whoever owns the
// LimiterState it serves and passed beside it to processBlockReplacing and
// processBlockAccumulating (limiter_state.h), which read and write it; nothing else touches it.
// It allocates nothing: its owner holds it inline (MaximizerEffect holds one, so it is allocated
// with the effect, on the thread that makes the effect, never on the audio thread). Every entry
// is a fact about the formulas alone for the threshold fields the key holds, so the record is
// never stale: a state with other threshold fields (after setThreshold, or another limiter's)
// clears it and starts afresh, which keeps the results exact but costs the facts. Hence one
// record per limiter. Thread: the one running that limiter's blocks; one thread at a time.
#pragma once

#include <cstdint>
#include <type_traits>

#include "dsp/float_bits.h"

namespace qm {
#if defined(QM_DSP_COUNT_MATH)
inline namespace counting {
#endif

// The trigger-level formula for one set of threshold fields: the last gains of its branches,
// the product bounds above the knee, the exact levels met so far by bucket of gains with, in
// the knee, a floor of the rate at which the level falls; the attack gains and trigger levels
// met lately. dsp/block/formula_facts.h reads and writes it.
struct LimiterFacts {
    static constexpr uint32_t kUnknown = 0xffffffffu;  // no level: above every magnitude
    // The threshold fields' bits: thresholdDb, kneeStartDb, kneeStartLevel, kneeCoefficient,
    // kneeDepthDb. Only a record with its branch ends known holds facts for them.
    uint32_t key[5] = {};
    bool branchEnds = false;    // the two below are known
    uint32_t aboveKneeTop = 0;  // the largest gain above the knee (reduction >= kneeDepthDb)
    uint32_t kneeTop = 0;       // the largest gain with a reduction above 0
    // Above the knee the trigger level is C / g, C = 10^(thresholdDb * 0.05f), to within a
    // relative error that grows with the gain's binade; so the product p = a * g of a magnitude
    // and a gain, exact in double, decides most steps alone. For each binade b of gains below 1,
    // set with the branch ends:
    struct Products {
        double below;      // p below it: no attack
        double from;       // p at or above it: an attack
        float floatBelow;  // a float product below it: no attack
    };
    Products products[127] = {};
    double levelScale = 0.0;  // C, also the attack gains' scale (see gainDownTo)
    // Recent values of the formulas, each in the slot its argument hashes to: attack gains by
    // magnitude and trigger levels by gain. Clipped material attacks from the same magnitude
    // again and again, so its gains and the levels its releases meet come back.
    struct Memo {
        uint32_t key;  // the argument's bits + 1; 0 while empty
        uint32_t value;
    };
    static constexpr int32_t kMemoBits = 6;
    Memo attackGains[1 << kMemoBits] = {};
    Memo levels[1 << kMemoBits] = {};
    // Multiplicative hashing: the top kMemoBits bits of the argument's bits times the prime
    // 0x9e3779b1, close to 2^32 / phi, which spreads arguments that differ only in their low
    // bits, as neighbouring floats do, over all slots.
    static uint32_t slot(uint32_t bits) { return (bits * 0x9e3779b1u) >> (32 - kMemoBits); }
    // Exact trigger levels met so far, one a bucket of gains (128 buckets a binade): a known
    // level above a release's gains bounds theirs from below (formula_facts.h, kneeBoundFor),
    // one below them from above. Under attack-heavy settings the gain sweeps the same range
    // again and again, so the buckets it meets soon all hold one. With each, the two terms of
    // the bounds it gives (set by keepKnown in formula_facts.h).
    struct Known {
        uint32_t key;    // the gain's bits + 1; 0 while empty
        uint32_t value;  // the level's bits
        float base;      // T (1 - 2^-17), as a float
        float perGain;   // base (1 - 2^-22) / g, as a float; 0 until a bound needs it
    };
    static constexpr int32_t kBucketShift = 16;
    static constexpr int32_t kBucketBits = 10;
    Known known[1 << kBucketBits] = {};
    Known& knownIn(uint32_t bucket) { return known[bucket & ((1u << kBucketBits) - 1u)]; }
    // A lower bound of the trigger level over the gains of the knee from `from` to `top`
    // (patterns): T(g) >= base + slope * (top - g) in float arithmetic as written (top - g is
    // exact, as g >= top / 2). The last one taken from a known level (formula_facts.h).
    struct KneeBound {
        float top = 0.0f;      // b, a gain whose level is known
        float base = 0.0f;     // T(b) (1 - 2^-17), as a float
        float slope = 0.0f;    // T(b) d / b shrunk a little, as a float, d the slope floor
        uint32_t from = 0;     // the first gain of the bucket whose slope floor d is used
        float perGain = 0.0f;  // the known level's perGain: slope = perGain d
        bool holdsAt(uint32_t g) const { return g >= from && g <= bitsOf(top); }
        float at(float g) const { return base + slope * (top - g); }
    };
    KneeBound kneeBound = {};
    // In the knee, for each bucket: a floor of the rate D(g) = -d ln T / d ln g at which the
    // trigger level falls, for every gain from the bucket's first on; 0 until a bound needs it.
    // The knee spans less than 7 binades (kneeCoefficient >= 1/120), so its buckets do not share
    // slots.
    float slopeFloor[1 << kBucketBits] = {};
    float& slopeFloorIn(uint32_t bucket) { return slopeFloor[bucket & ((1u << kBucketBits) - 1u)]; }

    // With the biased exponent b of a gain g <= aboveKneeTop (below 1), |ln g| < 128 - b. The
    // reduction e = float(-20 log10 g) errs by at most 2^-24 e, which moves 10^(e * 0.05f) by a
    // factor within 2^-24 |ln g| of 1; and 10^(-20 log10(g) * 0.05f) = (1 / g) g^-delta,
    // delta = 20 * 0.05f - 1 = 2^-26, moves it by at most 2^-26 |ln g| more. The double
    // roundings on the way add below 2^-40. So the level before its float rounding lies within
    // (128 - b) 2^-23 of C / g, relative: p at or above C (1 + (128 - b) 2^-23) reaches it, so
    // it reaches its float too; p below C (1 - (130 - b) 2^-23) keeps a magnitude one float
    // unit (2^-23 of it) below it, so below its float too. Both products are exact in double but
    // for one rounding. A float product lies within 2^-24 of the exact one (a subnormal one far
    // below every bound), and the float bound is rounded down by far more than that.
    void setProducts(double C) {
        levelScale = C;
        for (int32_t b = 0; b < 127; ++b) {
            const double below = C * (1.0 - double(130 - b) * 0x1p-23);
            products[b] = {below, C * (1.0 + double(128 - b) * 0x1p-23),
                           float(below * (1.0 - 0x1p-22))};
        }
    }
};

static_assert(std::is_trivially_copyable_v<LimiterFacts>);

#if defined(QM_DSP_COUNT_MATH)
}  // namespace counting
#endif
}  // namespace qm
