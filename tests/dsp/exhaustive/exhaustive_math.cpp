// qm_exhaustive_math: the fast float log10/pow10 against the exact composites over every input
// the limiter can give them, and the shipped formulas (dsp/limiter_formulas.h) against the plain
// ones of tests/dsp/reference_limiter.h. Run by hand (ctest -C Exhaustive -L exhaustive, see
// the README), not in CI: a full run takes minutes on 8 threads.
//
//   qm_exhaustive_math [--threads N] [--stride S] [--part log|attack|trigger|knee|all]
//
// log:     every positive finite float through dbOfMagnitude and reductionDbOfGain.
// attack:  the static curve's gain over every positive finite magnitude, and from magnitude 1
//          on also the release runner's one-step form of it (gainDownTo).
// trigger: the trigger level over every gain in (0, 2), above the knee the product bounds
//          (LimiterFacts::setProducts) the block loop decides steps with, and in the knee how
//          far the level lies from 10^((sqrt(E / k) + K) / 20) with E = -20 log10 g exact
//          (within 2^-20, which the knee bounds of dsp/block/formula_facts.h rest on).
// knee:    every gain of the knee against the knee bounds (KneeBound) from known levels at
//          four distances above it, from 2^-10 to 2^-6 of the gain.
// The last two run for several thresholds. --stride S checks every S-th pattern only (a quick
// run). Exits 1 on any difference.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dsp/block/formula_facts.h"
#include "dsp/exact_math.h"
#include "dsp/fast_math.h"
#include "dsp/float_bits.h"
#include "dsp/limiter_facts.h"
#include "dsp/limiter_formulas.h"
#include "dsp/limiter_state.h"
#include "tests/dsp/reference_limiter.h"

namespace {

using namespace qm;
namespace detail = qm::fast_math_detail;

constexpr uint32_t kOne = 0x3f800000u;
constexpr size_t kKeptCases = 40;

struct Tally {
    uint64_t checked = 0;
    uint64_t mismatches = 0;
    uint64_t log10Fallbacks = 0;
    uint64_t pow10Calls = 0;
    uint64_t pow10Fallbacks = 0;
    uint64_t estimateMisrounds = 0;  // log inputs the estimate alone would round wrongly
    uint64_t gainCalls = 0;          // gainDownTo, the attack gain from magnitudes >= 1
    uint64_t gainFallbacks = 0;      // of them, the ones its own bracket left undecided
    double worstGainError = 0.0;     // |gain estimate - exact 10^x| / that, in units of 2^-53
    double worstLogError = 0.0;      // |dB estimate - 20.0 * exact| / that, in units of 2^-53
    double worstKneeError = 0.0;     // |T / T* - 1| in the knee, in units of 2^-20
    std::vector<uint32_t> mismatchInputs;
    std::vector<uint32_t> fallbackInputs;
    std::vector<uint32_t> misroundInputs;

    static void keep(std::vector<uint32_t>& v, uint32_t x) {
        if (v.size() < kKeptCases) {
            v.push_back(x);
        }
    }
    void merge(const Tally& t) {
        checked += t.checked;
        mismatches += t.mismatches;
        log10Fallbacks += t.log10Fallbacks;
        pow10Calls += t.pow10Calls;
        pow10Fallbacks += t.pow10Fallbacks;
        estimateMisrounds += t.estimateMisrounds;
        gainCalls += t.gainCalls;
        gainFallbacks += t.gainFallbacks;
        worstGainError = std::max(worstGainError, t.worstGainError);
        worstLogError = std::max(worstLogError, t.worstLogError);
        worstKneeError = std::max(worstKneeError, t.worstKneeError);
        for (uint32_t x : t.mismatchInputs)
            keep(mismatchInputs, x);
        for (uint32_t x : t.fallbackInputs)
            keep(fallbackInputs, x);
        for (uint32_t x : t.misroundInputs)
            keep(misroundInputs, x);
    }
};

// The fast routines as the shipped formulas call them, with the calls the exact routine
// decided counted.
struct CountingRoutines {
    Tally* t;
    float db(float m) const { return dbOfMagnitude(m); }
    float reductionDb(float g) const { return reductionDbOfGain(g); }
    float pow10(double x) const {
        float unused;
        ++t->pow10Calls;
        if (!detail::tryPow10ToFloat(x, &unused)) {
            ++t->pow10Fallbacks;
        }
        return pow10ToFloat(x);
    }
    float gainDown(float m, float threshold, double scale) const {
        float unused;
        ++t->gainCalls;
        if (!detail::tryGainDownTo(m, scale, &unused)) {
            ++t->gainFallbacks;
        }
        return gainDownTo(m, threshold, scale);
    }
};

void checkLog(uint32_t pattern, Tally& t) {
    const float m = floatOf(pattern);
    const double exact = exactLog10(double(m));
    const float db = float(20.0 * exact);
    const float reduction = float(-20.0 * exact);
    float unused;
    const bool decidedDb = detail::tryDbOfMagnitude(m, &unused);
    const bool decidedReduction = detail::tryReductionDbOfGain(m, &unused);
    if (!decidedDb || !decidedReduction) {
        ++t.log10Fallbacks;
        Tally::keep(t.fallbackInputs, pattern);
    }
    const double estimate = detail::dbEstimate(m);
    if (exact != 0.0) {
        const double exactDb = 20.0 * exact;
        t.worstLogError =
            std::max(t.worstLogError, std::fabs(estimate - exactDb) / std::fabs(exactDb) * 0x1p53);
    }
    if (bitsOf(float(estimate)) != bitsOf(db)) {
        ++t.estimateMisrounds;
        Tally::keep(t.misroundInputs, pattern);
    }
    ++t.checked;
    if (bitsOf(dbOfMagnitude(m)) != bitsOf(db) ||
        bitsOf(reductionDbOfGain(m)) != bitsOf(reduction)) {
        ++t.mismatches;
        Tally::keep(t.mismatchInputs, pattern);
    }
}

// What the checks of one threshold share: the state, C and the product bounds.
struct Setting {
    LimiterState s;
    double scale = 0.0;  // formulas::levelScale(s)
    LimiterFacts facts;  // only its product bounds are set
};

// The static curve's gain for a magnitude, the shipped formula against the reference; from
// magnitude 1 on also the runner's one-step form, and the error of its estimate.
void checkAttack(const Setting& set, uint32_t pattern, Tally& t) {
    const LimiterState& s = set.s;
    const float m = floatOf(pattern);
    const CountingRoutines counting{&t};
    const uint32_t want = bitsOf(test::referenceTargetGain(s, m));
    ++t.checked;
    bool same = bitsOf(formulas::attackGain(s, m, counting)) == want;
    if (pattern >= kOne) {
        same = same && bitsOf(formulas::attackGainFrom(s, set.scale, m, counting)) == want;
        const float L = float(20.0 * exactLog10(double(m)));
        const double exact = exactPow10((double(s.thresholdDb) - double(L)) * double(0.05f));
        const double error = std::fabs(detail::gainEstimate(m, set.scale) - exact) / exact * 0x1p53;
        t.worstGainError = std::max(t.worstGainError, error);
    }
    if (!same) {
        ++t.mismatches;
        Tally::keep(t.mismatchInputs, pattern);
    }
}

// Above the knee the block loop decides a step from the product p = a * g of the magnitude and
// the gain: no attack for p below `below`, or for a float product below `floatBelow`; an attack
// for p at or above `from`. The decisions are monotone in a, so they hold for every magnitude
// when they hold next to the level T: T itself must not count as below, and the float below it
// must not count as reaching it.
bool productBoundsHold(const Setting& set, float g, float level) {
    const LimiterFacts::Products& bounds = set.facts.products[bitsOf(g) >> 23];
    const float under = std::nextafter(level, 0.0f);  // the largest magnitude that does not attack
    return double(level) * double(g) >= bounds.below && level * g >= bounds.floatBelow &&
           double(under) * double(g) < bounds.from;
}

// In the knee, |T / T* - 1| in units of 2^-20 for the level T of the gain g, T* =
// 10^((sqrt(E / k) + K) / 20) with E = -20 log10 g exact, evaluated in double (far closer to
// it than 2^-40).
double kneeError(const LimiterState& s, float g, float level) {
    const double E = -20.0 * exactLog10(double(g));
    const double x = (std::sqrt(E / double(s.kneeCoefficient)) + double(s.kneeStartDb)) * 0.05;
    return std::fabs(double(level) / exactPow10(x) - 1.0) * 0x1p20;
}

// The trigger level for a gain, the shipped formula against the reference; above the knee
// (below gain 1) also the product bounds at that level, in the knee its distance from T*.
void checkTrigger(const Setting& set, uint32_t pattern, Tally& t) {
    const float g = floatOf(pattern);
    const formulas::TriggerAt fast = formulas::triggerAt(set.s, g, CountingRoutines{&t});
    const float want = test::referenceTriggerLevel(set.s, g);
    ++t.checked;
    const bool aboveKnee = fast.branch == formulas::kAboveKnee && g < 1.0f;
    bool same =
        bitsOf(fast.level) == bitsOf(want) && !(aboveKnee && !productBoundsHold(set, g, want));
    if (fast.branch == formulas::kInKnee) {
        const double error = kneeError(set.s, g, want);
        t.worstKneeError = std::max(t.worstKneeError, error);
        same = same && error < 1.0 - 0x1p-10;
    }
    if (!same) {
        ++t.mismatches;
        Tally::keep(t.mismatchInputs, pattern);
    }
}

// A gain of the knee against the bounds from known levels above it: a record holding only the
// level of b = g (1 + 2^-j), j = 10, 8, 7, 6 (in the knee and within the three buckets above
// g's that kneeBoundFor searches), gives a bound from b that holds at g and is no higher than
// g's level. Each thread keeps a record of its own; only the known level of b is set and
// cleared for each b (the slope floors the record keeps are facts of the formulas).
void checkKnee(const Setting& set, uint32_t pattern, Tally& t) {
    thread_local LimiterFacts facts;
    thread_local const LimiterState* preparedFor = nullptr;
    if (preparedFor != &set.s) {
        facts = LimiterFacts{};
        fastpath::prepareFacts(facts, set.s);
        preparedFor = &set.s;
    }
    const float g = floatOf(pattern);
    if (!fastpath::inKnee(facts, pattern)) {
        return;
    }
    const uint32_t level = bitsOf(formulas::triggerAt(set.s, g).level);
    const uint32_t bucket = pattern >> LimiterFacts::kBucketShift;
    for (const float away : {0x1p-10f, 0x1p-8f, 0x1p-7f, 0x1p-6f}) {
        const uint32_t b = bitsOf(g * (1.0f + away));
        if (b > facts.kneeTop || (b >> LimiterFacts::kBucketShift) > bucket + 3) {
            break;
        }
        fastpath::keepKnown(facts, b, bitsOf(formulas::triggerAt(set.s, floatOf(b)).level));
        facts.kneeBound = {};
        ++t.checked;
        const bool made = fastpath::kneeBoundFor(facts, set.s, pattern, pattern);
        const fastpath::KneeBound& bound = facts.kneeBound;
        if (!made || bitsOf(bound.top) != b || !bound.holdsAt(pattern) ||
            bitsOf(bound.at(g)) > level) {
            ++t.mismatches;
            Tally::keep(t.mismatchInputs, pattern);
        }
        facts.knownIn(b >> LimiterFacts::kBucketShift) = {};
    }
}

// Runs check over the patterns first..last (inclusive) with the given stride on n threads.
template <class Check>
Tally runAll(uint32_t first, uint32_t last, uint32_t stride, int threads, Check check) {
    constexpr uint64_t kBatch = 1u << 16;
    const uint64_t count = (uint64_t(last) - first) / stride + 1;
    std::atomic<uint64_t> next{0};
    std::mutex lock;
    Tally total;
    std::vector<std::thread> pool;
    for (int i = 0; i < threads; ++i) {
        pool.emplace_back([&] {
            Tally local;
            for (;;) {
                const uint64_t begin = next.fetch_add(kBatch);
                if (begin >= count) {
                    break;
                }
                const uint64_t end = std::min(count, begin + kBatch);
                for (uint64_t k = begin; k < end; ++k) {
                    check(uint32_t(first + k * stride), local);
                }
            }
            std::lock_guard<std::mutex> guard(lock);
            total.merge(local);
        });
    }
    for (std::thread& th : pool) {
        th.join();
    }
    return total;
}

void printCases(const char* what, const std::vector<uint32_t>& cases) {
    if (cases.empty()) {
        return;
    }
    std::printf("    %s:", what);
    for (size_t i = 0; i < cases.size(); ++i) {
        std::printf("%s0x%08" PRIx32, i % 8 == 0 ? "\n      " : " ", cases[i]);
    }
    std::printf("\n");
}

bool report(const char* name, const Tally& t, double seconds) {
    std::printf("%-34s checked %12" PRIu64 "  mismatches %" PRIu64, name, t.checked, t.mismatches);
    if (t.pow10Calls > 0) {
        std::printf("  pow10 fallbacks %" PRIu64 " of %" PRIu64, t.pow10Fallbacks, t.pow10Calls);
    }
    if (t.log10Fallbacks > 0 || t.worstLogError > 0.0) {
        std::printf("  log10 fallbacks %" PRIu64 "  estimate misrounds %" PRIu64
                    "  worst estimate error %.2f x 2^-53",
                    t.log10Fallbacks, t.estimateMisrounds, t.worstLogError);
    }
    if (t.worstKneeError > 0.0) {
        std::printf("  worst knee error %.3f x 2^-20", t.worstKneeError);
    }
    if (t.gainCalls > 0) {
        std::printf("  gain fallbacks %" PRIu64 " of %" PRIu64 "  worst gain error %.1f x 2^-53",
                    t.gainFallbacks, t.gainCalls, t.worstGainError);
    }
    std::printf("  (%.1f s)\n", seconds);
    printCases("mismatching inputs", t.mismatchInputs);
    printCases("log10 fallback inputs (first)", t.fallbackInputs);
    printCases("inputs the estimate alone misrounds (first)", t.misroundInputs);
    std::fflush(stdout);
    return t.mismatches == 0;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Normalized thresholds: 0 and 1, the default program's 0.2, 0.4 (-12 dB), and the two values
// closest to the -0.01 dB switch between the fixed and the derived knee (just above it and just
// below it).
std::vector<float> thresholdsToCheck() {
    std::vector<float> v = {0.0f, 1.0f, 0.2f, 0.4f};
    float above = 0.01f / 30.0f;
    while (float(double(above) * -30.0) < -0.01f) {
        above = std::nextafter(above, 0.0f);
    }
    while (!(float(double(std::nextafter(above, 1.0f)) * -30.0) < -0.01f)) {
        above = std::nextafter(above, 1.0f);
    }
    v.push_back(above);                        // T just above -0.01 dB: the fixed knee
    v.push_back(std::nextafter(above, 1.0f));  // T just below: the derived knee
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    int threads = 8;
    uint32_t stride = 1;
    std::string part = "all";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc) {
            threads = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--stride" && i + 1 < argc) {
            stride = uint32_t(std::max(1, std::atoi(argv[++i])));
        } else if (a == "--part" && i + 1 < argc) {
            part = argv[++i];
        } else {
            std::fprintf(stderr,
                         "usage: qm_exhaustive_math [--threads N] [--stride S] "
                         "[--part log|attack|trigger|knee|all]\n");
            return 2;
        }
    }
    std::printf("qm_exhaustive_math: %d threads, stride %" PRIu32 "\n", threads, stride);
    const auto start = std::chrono::steady_clock::now();
    bool ok = true;
    if (part == "log" || part == "all") {
        const auto t0 = std::chrono::steady_clock::now();
        const Tally t = runAll(1u, 0x7f7fffffu, stride, threads, checkLog);
        ok = report("log10: every positive finite float", t, secondsSince(t0)) && ok;
    }
    for (const float v : thresholdsToCheck()) {
        Setting set;
        set.s.setSampleRate(44100.0f);
        set.s.setThreshold(v);
        set.scale = formulas::levelScale(set.s);
        set.facts.setProducts(set.scale);
        const LimiterState& s = set.s;
        // One part for this threshold: check over the patterns 1 to last.
        const auto runPart = [&](const char* what, uint32_t last, auto check) {
            if (part != what && part != "all") {
                return;
            }
            const auto t0 = std::chrono::steady_clock::now();
            const Tally t =
                runAll(1u, last, stride, threads,
                       [&set, check](uint32_t p, Tally& tally) { check(set, p, tally); });
            char name[96];
            std::snprintf(name, sizeof name, "%s, threshold %a (T %a dB)", what, double(v),
                          double(s.thresholdDb));
            ok = report(name, t, secondsSince(t0)) && ok;
        };
        runPart("attack", 0x7f7fffffu, checkAttack);
        runPart("trigger", 0x3fffffffu, checkTrigger);
        runPart("knee", 0x3f7fffffu, checkKnee);
    }
    std::printf("%s in %.1f s\n", ok ? "no differences" : "DIFFERENCES FOUND", secondsSince(start));
    return ok ? 0 : 1;
}
