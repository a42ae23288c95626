// qm_trigger_monotone: checks what the block loop's trigger-level windows and branch ends rely
// on, over every gain from the least positive float up to 2, for several thresholds: the
// reduction e(g) never rises with the gain; inside each branch of the trigger-level formula (no
// reduction, in the knee, above the knee) the level T(g) never rises either; and the branches
// end where formulas::branchEnds finds them. It walks the shipped formulas
// (dsp/limiter_formulas.h) on records set up by the real setters. Run by hand (ctest -C
// Exhaustive -L exhaustive, see the README), not in CI; a run takes about a minute on 8 threads.
//
//   qm_trigger_monotone [--threads N]
//
// Exits 1 on any rise or a branch end found elsewhere.
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "dsp/fast_math.h"
#include "dsp/float_bits.h"
#include "dsp/limiter_formulas.h"
#include "dsp/limiter_state.h"

namespace {

namespace formulas = qm::formulas;

struct Point {
    float e;
    float level;
    int32_t branch;
};

Point pointAt(const qm::LimiterState& s, float g) {
    const float e = qm::reductionDbOfGain(g);  // the reduction triggerAt branches on
    const formulas::TriggerAt t = formulas::triggerAt(s, g);
    return {e, t.level, t.branch};
}

struct Result {
    uint64_t rises = 0;
    uint64_t branchChanges = 0;
    uint32_t firstRise = 0;
    uint32_t lastAboveKnee = 0;  // the largest gain (bits) above the knee, 0 if none
    uint32_t lastReducing = 0;   // the largest gain (bits) with a reduction, 0 if none
};

// Gains [from, to) as bit patterns; each part also looks at the gain just before it.
Result check(const qm::LimiterState& s, uint32_t from, uint32_t to) {
    Result r;
    Point prev = pointAt(s, qm::floatOf(from - 1));
    for (uint32_t b = from; b < to; ++b) {
        const Point p = pointAt(s, qm::floatOf(b));
        const bool eRises = p.e > prev.e;
        const bool levelRises =
            p.branch == prev.branch && qm::bitsOf(p.level) > qm::bitsOf(prev.level);
        if (p.branch != prev.branch) {
            ++r.branchChanges;
        }
        if (eRises || levelRises || p.branch > prev.branch) {
            if (r.rises++ == 0) {
                r.firstRise = b;
            }
        }
        if (p.branch == formulas::kAboveKnee) {
            r.lastAboveKnee = b;
        }
        if (p.branch != formulas::kNoReduction) {
            r.lastReducing = b;
        }
        prev = p;
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 8;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--threads") {
            threads = std::max(1, std::atoi(argv[i + 1]));
        }
    }
    // 0 and 1 (the ends), the default 0.2, 0.4 (-12 dB), and values on both sides of the point
    // where the knee takes its limit form (Threshold -0.01 dB).
    const float thresholds[] = {0.0f, 1.0f, 0.2f, 0.4f, 0.000333f, 0.000334f, 0.5f};
    const uint32_t end = qm::bitsOf(2.0f);
    int status = 0;
    for (float t : thresholds) {
        qm::LimiterState s;
        s.setSampleRate(44100.0f);
        s.setThreshold(t);
        std::vector<Result> parts(static_cast<size_t>(threads));
        std::vector<std::thread> pool;
        const uint32_t span = (end - 2u) / uint32_t(threads) + 1u;
        for (int k = 0; k < threads; ++k) {
            const uint32_t from = 2u + uint32_t(k) * span;
            const uint32_t to = std::min(end, from + span);
            pool.emplace_back([&s, &parts, k, from, to] {
                if (from < to) {
                    parts[size_t(k)] = check(s, from, to);
                }
            });
        }
        Result all;
        for (int k = 0; k < threads; ++k) {
            pool[size_t(k)].join();
            const Result& p = parts[size_t(k)];
            if (p.rises != 0 && all.rises == 0) {
                all.firstRise = p.firstRise;
            }
            all.rises += p.rises;
            all.branchChanges += p.branchChanges;
            all.lastAboveKnee = std::max(all.lastAboveKnee, p.lastAboveKnee);
            all.lastReducing = std::max(all.lastReducing, p.lastReducing);
        }
        // An empty knee ends where the part above it ends (formulas::BranchEnds).
        const formulas::BranchEnds ends = formulas::branchEnds(s);
        const bool endsHold = ends.aboveKneeTop == all.lastAboveKnee &&
                              ends.kneeTop == std::max(all.lastAboveKnee, all.lastReducing);
        std::printf("Threshold %-9g every gain below 2: %" PRIu64 " rises, %" PRIu64
                    " branch changes, branch ends %a and %a%s%s\n",
                    double(t), all.rises, all.branchChanges, double(qm::floatOf(ends.aboveKneeTop)),
                    double(qm::floatOf(ends.kneeTop)),
                    endsHold ? "" : " (NOT WHERE THE WALK FOUND THEM)", all.rises ? " FAIL" : "");
        if (all.rises != 0) {
            std::printf("  first at gain %a\n", double(qm::floatOf(all.firstRise)));
            status = 1;
        }
        if (!endsHold) {
            std::printf("  walk: last above the knee %a, last with a reduction %a\n",
                        double(qm::floatOf(all.lastAboveKnee)),
                        double(qm::floatOf(all.lastReducing)));
            status = 1;
        }
    }
    return status;
}
