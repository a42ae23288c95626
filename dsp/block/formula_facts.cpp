// The record of facts in use: keying, branch ends and windows (see formula_facts.h).
#include "dsp/block/formula_facts.h"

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

float widthAt(const LimiterState& s, float g) {
    const float steps = s.releaseStep * kWindowSteps;
    const float least = g * 0x1p-12f;
    const float most = g * kMaxWidth;
    return std::min(most, std::max(least, steps));
}

// A window for g between known levels of its branch, the upper end no further than to;
// false if none lies close enough above g.
bool windowFromKnown(LimiterFacts& f, uint32_t gb, uint32_t top, uint32_t to) {
    constexpr uint32_t kAbove = 8;  // buckets searched down from to's
    constexpr uint32_t kBelow = 2;  // buckets searched down from g's
    const uint32_t base = gb >> LimiterFacts::kBucketShift;
    const uint32_t last = to >> LimiterFacts::kBucketShift;
    uint32_t up = 0;
    uint32_t upLevel = 0;
    // The farthest known gain up to to: from g to it the branch is g's, as to <= top.
    for (uint32_t i = 0; i < kAbove && i <= last - base; ++i) {
        const LimiterFacts::Memo& m = f.knownIn(last - i);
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
        const LimiterFacts::Memo& m = f.knownIn(base - i);
        const uint32_t b = m.key - 1u;
        if (m.key != 0 && (b >> LimiterFacts::kBucketShift) == base - i && b <= gb) {
            if (branchTopOf(f, b) == top) {
                low = b;
                lowLevel = m.value;
            }
            break;
        }
    }
    f.window = true;
    f.branchTop = top;
    f.first = floatOf(low);
    f.low = floatOf(low);
    f.highBits = lowLevel;
    f.high = floatOf(up - 1u);
    f.lowBits = upLevel;
    return true;
}

}  // namespace

void prepareFacts(LimiterFacts& f, const LimiterState& s) {
    const uint32_t key[5] = {bitsOf(s.thresholdDb), bitsOf(s.kneeStartDb), bitsOf(s.kneeStartLevel),
                             bitsOf(s.kneeCoefficient), bitsOf(s.kneeDepthDb)};
    if (!f.branchEnds || std::memcmp(key, f.key, sizeof key) != 0) {
        f = LimiterFacts{};
        std::memcpy(f.key, key, sizeof key);
        findBranchEnds(f, s);
    }
}

void moveWindowTo(LimiterFacts& f, const LimiterState& s, float g) {
    if (!f.branchEnds) {
        findBranchEnds(f, s);
    }
    const uint32_t gb = bitsOf(g);
    const uint32_t top = branchTopOf(f, gb);
    const float width = widthAt(s, g);
    if (sweeps(s, g) && windowFromKnown(f, gb, top, std::min(bitsOf(g + width), top))) {
        return;
    }
    if (f.window && gb > bitsOf(f.high) && bitsOf(f.high) < top && f.branchTop == top) {
        // Chain on in the same branch: the old end's level is the new window's greatest.
        const float to = floatOf(std::min(bitsOf(f.high + width), top));
        if (bitsOf(to) >= gb) {
            f.low = f.high;
            f.highBits = f.lowBits;
            f.high = to;
            f.lowBits = levelBitsAt(f, s, to);
            return;
        }
    }
    f.window = true;
    f.branchTop = top;
    f.first = g;
    f.low = g;
    f.highBits = LimiterFacts::kUnknown;  // until a sample needs it
    f.high = floatOf(std::min(bitsOf(g + width), top));
    f.lowBits = levelBitsAt(f, s, f.high);
}

}  // namespace fastpath
#if defined(QM_DSP_COUNT_MATH)
}  // namespace counting
#endif
}  // namespace qm
