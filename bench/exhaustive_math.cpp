// qm_exhaustive_math: checks the fast float log10/pow10 against the exact composites over every
// input the limiter can give them. Not a CI step: a full run takes minutes on 8 threads.
//
//   qm_exhaustive_math [--threads N] [--stride S] [--part log|attack|trigger|all]
//
// log:     every positive finite float through dbOfMagnitude and reductionDbOfGain.
// attack:  the attack's level and static gain over every positive finite magnitude, and for
//          magnitudes from 1 on also gainDownTo, the runner's one-step form of that gain.
// trigger: the trigger level over every gain in (0, 2), and above the knee the product bounds
//          the block loop decides steps with.
// The last two run for several thresholds and mirror limiter_state.cpp's formulas twice, once
// with the exact routines and once with the fast ones. --stride S checks every S-th pattern only
// (a quick run). Exits 1 on any difference.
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

#include "dsp/exact_math.h"
#include "dsp/fast_math.h"
#include "dsp/float_bits.h"
#include "dsp/limiter_state.h"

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
        for (uint32_t x : t.mismatchInputs)
            keep(mismatchInputs, x);
        for (uint32_t x : t.fallbackInputs)
            keep(fallbackInputs, x);
        for (uint32_t x : t.misroundInputs)
            keep(misroundInputs, x);
    }
};

// pow10ToFloat, with its fallbacks counted.
float countedPow10(double x, Tally& t) {
    float unused;
    ++t.pow10Calls;
    if (!detail::tryPow10ToFloat(x, &unused)) {
        ++t.pow10Fallbacks;
    }
    return pow10ToFloat(x);
}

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

// The attack's level L and static gain h for a magnitude, as LimiterState::attack forms them.
struct Attack {
    float L;
    float h;
};
template <class Db, class Pow10>
Attack staticGain(const LimiterState& s, float magnitude, Db db, Pow10 pow10) {
    const float L = db(magnitude);
    if (bitsOf(magnitude) >= kOne) {
        return {L, pow10((double(s.thresholdDb) - double(L)) * double(0.05f))};
    }
    if (L < s.kneeStartDb) {
        return {L, 1.0f};
    }
    const float d = float(double(L) - double(s.kneeStartDb));
    return {L, pow10(((double(d) * double(s.kneeCoefficient)) * double(d)) * -double(0.05f))};
}

void checkAttack(const LimiterState& s, uint32_t pattern, Tally& t) {
    const float m = floatOf(pattern);
    const Attack exact = staticGain(
        s, m, [](float v) { return float(20.0 * exactLog10(double(v))); },
        [](double x) { return float(exactPow10(x)); });
    const Attack fast = staticGain(
        s, m, [](float v) { return dbOfMagnitude(v); },
        [&t](double x) { return countedPow10(x, t); });
    ++t.checked;
    bool same = bitsOf(exact.L) == bitsOf(fast.L) && bitsOf(exact.h) == bitsOf(fast.h);
    if (pattern >= kOne) {
        // The runner's attack gain: the same h in one step, from 1 / m.
        const double scale = exactPow10(double(s.thresholdDb) * double(0.05f));
        float unused;
        ++t.gainCalls;
        if (!detail::tryGainDownTo(m, scale, &unused)) {
            ++t.gainFallbacks;
        }
        same = same && bitsOf(gainDownTo(m, s.thresholdDb, scale)) == bitsOf(exact.h);
        const double x = (double(s.thresholdDb) - double(exact.L)) * double(0.05f);
        const double want = exactPow10(x);
        const double error = std::fabs(detail::gainEstimate(m, scale) - want) / want * 0x1p53;
        t.worstGainError = std::max(t.worstGainError, error);
    }
    if (!same) {
        ++t.mismatches;
        Tally::keep(t.mismatchInputs, pattern);
    }
}

// LimiterState::triggerLevelForGain for a gain.
template <class Reduction, class Pow10>
float triggerLevel(const LimiterState& s, float gain, Reduction reduction, Pow10 pow10) {
    const float e = reduction(gain);
    if (e <= 0.0f) {
        return s.kneeStartLevel;
    }
    if (e < s.kneeDepthDb) {
        const double kneeDb =
            exactSqrt(double(e) / double(s.kneeCoefficient)) + double(s.kneeStartDb);
        return pow10(kneeDb * double(0.05f));
    }
    return pow10((double(e) + double(s.thresholdDb)) * double(0.05f));
}

// Above the knee the block loop decides a step from the product p = a * g of the magnitude and
// the gain (limiter_facts.h, LimiterFacts::setProducts): no attack for p below `below`, or for
// a float product below `floatBelow`; an attack for p at or above `from`. The decisions are
// monotone in a, so they hold for every magnitude when they hold next to the level T: T itself
// must not count as below, and the float below it must not count as reaching it.
bool productBoundsHold(const LimiterState& s, float g, float level) {
    const float e = float(-20.0 * exactLog10(double(g)));
    if (!(e >= s.kneeDepthDb) || !(g < 1.0f)) {
        return true;  // not above the knee
    }
    const double C = exactPow10(double(s.thresholdDb) * double(0.05f));
    const int32_t b = int32_t(bitsOf(g) >> 23);
    const double below = C * (1.0 - double(130 - b) * 0x1p-23);
    const double from = C * (1.0 + double(128 - b) * 0x1p-23);
    const float floatBelow = float(below * (1.0 - 0x1p-22));
    const float under = std::nextafter(level, 0.0f);  // the largest magnitude that does not attack
    return double(level) * double(g) >= below && level * g >= floatBelow &&
           double(under) * double(g) < from;
}

void checkTrigger(const LimiterState& s, uint32_t pattern, Tally& t) {
    const float g = floatOf(pattern);
    const float exact = triggerLevel(
        s, g, [](float v) { return float(-20.0 * exactLog10(double(v))); },
        [](double x) { return float(exactPow10(x)); });
    const float fast = triggerLevel(
        s, g, [](float v) { return reductionDbOfGain(v); },
        [&t](double x) { return countedPow10(x, t); });
    ++t.checked;
    if (bitsOf(exact) != bitsOf(fast) || !productBoundsHold(s, g, exact)) {
        ++t.mismatches;
        Tally::keep(t.mismatchInputs, pattern);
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

// Normalized thresholds: 0 and 1, the default program's 0.2, and the two values closest to the
// -0.01 dB switch between the fixed and the derived knee (just above it and just below it).
std::vector<float> thresholdsToCheck() {
    std::vector<float> v = {0.0f, 1.0f, 0.2f};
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
                         "[--part log|attack|trigger|all]\n");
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
        LimiterState s;
        s.setSampleRate(44100.0f);
        s.setThreshold(v);
        // One part for this threshold: check over the patterns 1 to last.
        const auto runPart = [&](const char* what, uint32_t last, auto check) {
            if (part != what && part != "all") {
                return;
            }
            const auto t0 = std::chrono::steady_clock::now();
            const Tally t = runAll(1u, last, stride, threads,
                                   [&s, check](uint32_t p, Tally& tally) { check(s, p, tally); });
            char name[96];
            std::snprintf(name, sizeof name, "%s, threshold %a (T %a dB)", what, double(v),
                          double(s.thresholdDb));
            ok = report(name, t, secondsSince(t0)) && ok;
        };
        runPart("attack", 0x7f7fffffu, checkAttack);
        runPart("trigger", 0x3fffffffu, checkTrigger);
    }
    std::printf("%s in %.1f s\n", ok ? "no differences" : "DIFFERENCES FOUND", secondsSince(start));
    return ok ? 0 : 1;
}
