// The record of facts in use: keying, branch ends and the bounds in the knee (see
// formula_facts.h).
#include "dsp/block/formula_facts.h"

#include <cmath>
#include <cstring>

namespace qm {
#if defined(QM_DSP_COUNT_MATH)
inline namespace counting {
#endif
namespace fastpath {

namespace {

// The branch ends and, from C = 10^(T * 0.05f), the product bounds above the knee.
void findBranchEnds(LimiterFacts& f, const LimiterState& s) {
    const formulas::BranchEnds ends = formulas::branchEnds(s);
    f.aboveKneeTop = ends.aboveKneeTop;
    f.kneeTop = ends.kneeTop;
    f.setProducts(formulas::levelScale(s));
    f.branchEnds = true;
}

// A floor of D(g) = 1 / (2 sqrt(k E(g))) for every gain g >= g0 (0 < g0 < 1): D rises with g,
// and E(g0) = (20 / ln 10) (-ln g0) <= (20 / ln 10) x (6 + x) / (6 + 4x), x = 1 / g0 - 1. Each
// double operation is rounded by at most 2^-53 of its result; the factors 1 + 2^-48 and
// 1 - 2^-46 make up for them, so the result lies below D(g0). Capped at 2^16 (a floor stays
// one when lowered), which also keeps it finite next to gain 1.
float slopeFloorFrom(const LimiterState& s, float g0) {
    const double x = (1.0 / double(g0) - 1.0) * (1.0 + 0x1p-48);
    const double minusLn = x * (6.0 + x) / (6.0 + 4.0 * x) * (1.0 + 0x1p-48);
    const double E = minusLn * 8.685889638065037 * (1.0 + 0x1p-48);  // 20 / ln 10, rounded up
    const double d = 0.5 / std::sqrt(double(s.kneeCoefficient) * E) * (1.0 - 0x1p-46);
    return d < 0x1p16 ? float(d) * (1.0f - 0x1p-20f) : 0x1p16f;  // float() may round up
}

// The slope floor of the bucket that holds the gain bits g (in the knee), computed on first
// use; `from` is set to the first gain it holds for.
float slopeFloorOf(LimiterFacts& f, const LimiterState& s, uint32_t g, uint32_t* from) {
    const uint32_t bucket = g >> LimiterFacts::kBucketShift;
    *from = std::max(bucket << LimiterFacts::kBucketShift, f.aboveKneeTop + 1u);
    float& d = f.slopeFloorIn(bucket);
    if (d == 0.0f) {
        d = slopeFloorFrom(s, floatOf(*from));
    }
    return d;
}

}  // namespace

void startFacts(LimiterFacts& f, const LimiterState& s) {
    const uint32_t key[5] = {bitsOf(s.thresholdDb), bitsOf(s.kneeStartDb), bitsOf(s.kneeStartLevel),
                             bitsOf(s.kneeCoefficient), bitsOf(s.kneeDepthDb)};
    f = LimiterFacts{};
    std::memcpy(f.key, key, sizeof key);
    findBranchEnds(f, s);
}

bool kneeBoundFor(LimiterFacts& f, const LimiterState& s, uint32_t low, uint32_t high) {
    // The farthest known level from high's bucket up to kReach buckets above it: the farther,
    // the longer the run it serves; the nearer, the tighter the bound. Without one, a level at
    // the end of the bucket after high's, where later bounds find it.
    constexpr uint32_t kReach = 3;
    KneeBound& bound = f.kneeBound;
    const uint32_t bucket = high >> LimiterFacts::kBucketShift;
    uint32_t top = bitsOf(bound.top);
    if (top < high || (top >> LimiterFacts::kBucketShift) > bucket + kReach) {
        LimiterFacts::Known* anchor = nullptr;
        for (uint32_t i = kReach + 1; i-- > 0;) {
            LimiterFacts::Known& m = f.knownIn(bucket + i);
            const uint32_t b = m.key - 1u;
            if (m.key != 0 && b >= high && b <= f.kneeTop &&
                (b >> LimiterFacts::kBucketShift) == bucket + i) {
                anchor = &m;
                break;
            }
        }
        if (anchor == nullptr) {
            const uint32_t end =
                std::min(((bucket + 2u) << LimiterFacts::kBucketShift) - 1u, f.kneeTop);
            keepKnown(f, end, levelBitsAt(f, s, floatOf(end)));
            anchor = &f.knownIn(end >> LimiterFacts::kBucketShift);
        }
        top = anchor->key - 1u;
        if (anchor->perGain == 0.0f) {
            anchor->perGain = float(double(anchor->base) * (1.0 - 0x1p-22) / double(floatOf(top)));
        }
        bound.top = floatOf(top);
        bound.base = anchor->base;
        bound.perGain = anchor->perGain;
    }
    if (low < (top - (1u << 23))) {
        bound = {};
        return false;  // below top / 2: top - g would round
    }
    // perGain d rounds up by at most 2^-24 of it: with the 2^-22, base's and perGain's own
    // roundings (2^-24 each, the double ones far less) the slope stays below T(b) d / b
    // (1 - 2^-18).
    bound.slope = bound.perGain * slopeFloorOf(f, s, low, &bound.from);
    return true;
}

}  // namespace fastpath
#if defined(QM_DSP_COUNT_MATH)
}  // namespace counting
#endif
}  // namespace qm
