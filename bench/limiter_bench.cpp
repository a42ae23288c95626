// Benchmarks of processBlockReplacing (44100 Hz, blocks of 512 and 64 frames, metering off and
// on) for the quiet, music and hot signals at the default program with Threshold 0.2, and for
// hot material at attack-heavy settings (ReleaseTime 0, ARC off), against a loop that only
// multiplies a stereo block by a gain. Prints ns per stereo frame, the ratio to that baseline
// at the same block size, and per step: log10 and pow10 calls (fast ones, whether or not they fell
// back), calls of the exact double-double routines (fallbacks included), the fallbacks alone,
// and square roots.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/math_counts.h"
#include "dsp/limiter_state.h"
#include "signals/signals.h"

namespace {

using qm::bench::kSignalFrames;
using qm::bench::Signal;
using qm::bench::signalFor;
constexpr float kThreshold = 0.2f;
constexpr float kMaxOutput = 0.0f;

// The default program with Threshold 0.2 (-6 dB, knee from -12 dBFS): ARC on, so releases last
// 1500 ms and every sample above the knee refreshes the trigger level while one runs. The
// attack-heavy settings release in 10 ms, so that hot material attacks every few steps.
struct Settings {
    const char* name;
    float releaseTime;
    bool arc;
};
constexpr Settings kDefault = {"limiter", 0.01f, true};
constexpr Settings kAttackHeavy = {"attack", 0.0f, false};

void perFrameCounter(benchmark::State& state, int64_t framesDone) {
    // Seconds per stereo frame; the console shows it with its SI prefix (ns).
    state.counters["per_frame"] = benchmark::Counter(
        double(framesDone), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(framesDone);
}

void baseline(benchmark::State& state, int32_t block) {
    const Signal& sig = signalFor(qm::signals::Kind::Music);
    std::vector<float> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    const float gain = 0.5f;
    int32_t pos = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const float* inL = &sig.left[size_t(pos)];
        const float* inR = &sig.right[size_t(pos)];
        for (int32_t i = 0; i < block; ++i) {
            outL[size_t(i)] = inL[i] * gain;
            outR[size_t(i)] = inR[i] * gain;
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
        pos = (pos + block) % (kSignalFrames - block);
        frames += block;
    }
    perFrameCounter(state, frames);
}

void limiter(benchmark::State& state, qm::signals::Kind kind, const Settings& settings,
             int32_t block, bool metering) {
    const Signal& sig = signalFor(kind);
    qm::LimiterState s;
    s.setSampleRate(44100.0f);
    s.setThreshold(kThreshold);
    s.setMaxOutput(kMaxOutput);
    s.setReleaseTime(settings.releaseTime);
    s.setArc(settings.arc);
    qm::LimiterFacts facts;
    std::vector<float> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    qm::BlockMeters meters{};
    int32_t pos = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        qm::processBlockReplacing(s, facts, &sig.left[size_t(pos)], &sig.right[size_t(pos)],
                                  outL.data(), outR.data(), block, metering ? &meters : nullptr);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(meters);
        benchmark::ClobberMemory();
        pos = (pos + block) % (kSignalFrames - block);
        frames += block;
    }
    perFrameCounter(state, frames);
    const qm::bench::MathPerStep m =
        qm::bench::countMathPerStep(sig.left.data(), sig.right.data(), kSignalFrames, block,
                                    kThreshold, kMaxOutput, settings.releaseTime, settings.arc);
    state.counters["transcendental_per_step"] = m.fastLog10 + m.fastPow10;
    state.counters["exact_per_step"] = m.log10 + m.pow10;
    state.counters["fallback_per_step"] = m.exactFallbacks;
    state.counters["sqrt_per_step"] = m.sqrt;
}

// Collects each run's ns per frame so that the summary can relate them to the baseline.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto it = run.counters.find("per_frame");
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration) {
                Row row;
                row.nsPerFrame = it->second.value * 1e9;
                const auto get = [&run](const char* name) {
                    const auto c = run.counters.find(name);
                    return c == run.counters.end() ? -1.0 : c->second.value;
                };
                row.transcendental = get("transcendental_per_step");
                row.exact = get("exact_per_step");
                row.fallback = get("fallback_per_step");
                row.sqrt = get("sqrt_per_step");
                rows_.emplace_back(run.benchmark_name(), row);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printSummary() const {
        // The baseline of a row's block size: names end in ".../<block>[/meters_...]".
        const auto blockOf = [](const std::string& name) {
            const size_t meters = name.find("/meters_");
            const std::string head = name.substr(0, meters);
            return head.substr(head.find_last_of('/') + 1);
        };
        std::map<std::string, double> base;
        for (const auto& r : rows_) {
            if (r.first.rfind("baseline", 0) == 0) {
                base[blockOf(r.first)] = r.second.nsPerFrame;
            }
        }
        std::printf("\n%-34s %12s %10s %10s %10s %13s %10s\n", "benchmark", "ns/frame",
                    "x baseline", "calls/step", "exact/step", "fallback/step", "sqrt/step");
        for (const auto& r : rows_) {
            const auto b = base.find(blockOf(r.first));
            const double ratio =
                b != base.end() && b->second > 0.0 ? r.second.nsPerFrame / b->second : 0.0;
            std::printf("%-34s %12.3f %10.2f", r.first.c_str(), r.second.nsPerFrame, ratio);
            if (r.second.transcendental >= 0.0) {
                std::printf(" %10.4f %10.2e %13.2e %10.4f", r.second.transcendental, r.second.exact,
                            r.second.fallback, r.second.sqrt);
            }
            std::printf("\n");
        }
    }

  private:
    struct Row {
        double nsPerFrame = 0.0;
        double transcendental = -1.0;
        double exact = -1.0;
        double fallback = -1.0;
        double sqrt = -1.0;
    };
    std::vector<std::pair<std::string, Row>> rows_;
};

}  // namespace

int main(int argc, char** argv) {
    for (int32_t block : {512, 64}) {
        const std::string size = std::to_string(block);
        benchmark::RegisterBenchmark(("baseline/gain/" + size).c_str(),
                                     [block](benchmark::State& st) { baseline(st, block); });
        for (qm::signals::Kind kind :
             {qm::signals::Kind::Quiet, qm::signals::Kind::Music, qm::signals::Kind::Hot}) {
            for (bool metering : {false, true}) {
                const std::string name = std::string(kDefault.name) + "/" +
                                         qm::signals::kindName(kind) + "/" + size +
                                         (metering ? "/meters_on" : "/meters_off");
                benchmark::RegisterBenchmark(name.c_str(),
                                             [kind, block, metering](benchmark::State& st) {
                                                 limiter(st, kind, kDefault, block, metering);
                                             });
            }
        }
        const std::string name = std::string(kAttackHeavy.name) + "/hot/" + size + "/meters_off";
        benchmark::RegisterBenchmark(name.c_str(), [block](benchmark::State& st) {
            limiter(st, qm::signals::Kind::Hot, kAttackHeavy, block, false);
        });
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary();
    benchmark::Shutdown();
    return 0;
}
