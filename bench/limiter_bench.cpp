// Benchmarks of processBlockReplacing (44100 Hz, 512-frame blocks, metering off and on) for the
// quiet, music and hot signals, against a loop that only multiplies a stereo block by a gain.
// Prints ns per stereo frame, the ratio to that baseline, and log10/pow10/sqrt calls per step.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/math_counts.h"
#include "dsp/limiter_state.h"
#include "signals/signals.h"

namespace {

constexpr int32_t kBlock = 512;
constexpr int32_t kSignalFrames = 44100 * 10;
// The default program with Threshold 0.2 (-6 dB, knee from -12 dBFS): ARC on, so releases last
// 1500 ms and every sample above the knee refreshes the trigger level while one runs.
constexpr float kThreshold = 0.2f;
constexpr float kMaxOutput = 0.0f;
constexpr float kReleaseTime = 0.01f;
constexpr bool kArc = true;

struct Signal {
    std::vector<float> left;
    std::vector<float> right;
};

const Signal& signalFor(qm::signals::Kind kind) {
    static std::map<qm::signals::Kind, Signal> cache;
    auto it = cache.find(kind);
    if (it == cache.end()) {
        Signal s{std::vector<float>(kSignalFrames), std::vector<float>(kSignalFrames)};
        qm::signals::fill(kind, s.left.data(), s.right.data(), kSignalFrames, 1);
        it = cache.emplace(kind, std::move(s)).first;
    }
    return it->second;
}

void perFrameCounter(benchmark::State& state, int64_t framesDone) {
    // Seconds per stereo frame; the console shows it with its SI prefix (ns).
    state.counters["per_frame"] = benchmark::Counter(
        double(framesDone), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.SetItemsProcessed(framesDone);
}

void baseline(benchmark::State& state) {
    const Signal& sig = signalFor(qm::signals::Kind::Music);
    std::vector<float> outL(kBlock), outR(kBlock);
    const float gain = 0.5f;
    int32_t pos = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const float* inL = &sig.left[size_t(pos)];
        const float* inR = &sig.right[size_t(pos)];
        for (int32_t i = 0; i < kBlock; ++i) {
            outL[size_t(i)] = inL[i] * gain;
            outR[size_t(i)] = inR[i] * gain;
        }
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
        pos = (pos + kBlock) % (kSignalFrames - kBlock);
        frames += kBlock;
    }
    perFrameCounter(state, frames);
}

void limiter(benchmark::State& state, qm::signals::Kind kind, bool metering) {
    const Signal& sig = signalFor(kind);
    qm::LimiterState s;
    s.setSampleRate(44100.0f);
    s.setThreshold(kThreshold);
    s.setMaxOutput(kMaxOutput);
    s.setReleaseTime(kReleaseTime);
    s.setArc(kArc);
    std::vector<float> outL(kBlock), outR(kBlock);
    qm::BlockMeters meters{};
    int32_t pos = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        qm::processBlockReplacing(s, &sig.left[size_t(pos)], &sig.right[size_t(pos)], outL.data(),
                                  outR.data(), kBlock, metering ? &meters : nullptr);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(meters);
        benchmark::ClobberMemory();
        pos = (pos + kBlock) % (kSignalFrames - kBlock);
        frames += kBlock;
    }
    perFrameCounter(state, frames);
    const qm::bench::MathPerStep m =
        qm::bench::countMathPerStep(sig.left.data(), sig.right.data(), kSignalFrames, kBlock,
                                    kThreshold, kMaxOutput, kReleaseTime, kArc);
    state.counters["log10_per_step"] = m.log10;
    state.counters["pow10_per_step"] = m.pow10;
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
                row.log10 = get("log10_per_step");
                row.pow10 = get("pow10_per_step");
                row.sqrt = get("sqrt_per_step");
                rows_.emplace_back(run.benchmark_name(), row);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void printSummary() const {
        double base = 0.0;
        for (const auto& r : rows_) {
            if (r.first.rfind("baseline", 0) == 0) {
                base = r.second.nsPerFrame;
            }
        }
        std::printf("\n%-28s %12s %10s %10s %10s %10s\n", "benchmark", "ns/frame", "x baseline",
                    "log10/step", "pow10/step", "sqrt/step");
        for (const auto& r : rows_) {
            std::printf("%-28s %12.3f %10.2f", r.first.c_str(), r.second.nsPerFrame,
                        base > 0.0 ? r.second.nsPerFrame / base : 0.0);
            if (r.second.log10 >= 0.0) {
                std::printf(" %10.4f %10.4f %10.4f", r.second.log10, r.second.pow10, r.second.sqrt);
            }
            std::printf("\n");
        }
    }

  private:
    struct Row {
        double nsPerFrame = 0.0;
        double log10 = -1.0;
        double pow10 = -1.0;
        double sqrt = -1.0;
    };
    std::vector<std::pair<std::string, Row>> rows_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::RegisterBenchmark("baseline/gain", baseline);
    for (qm::signals::Kind kind :
         {qm::signals::Kind::Quiet, qm::signals::Kind::Music, qm::signals::Kind::Hot}) {
        for (bool metering : {false, true}) {
            const std::string name = std::string("limiter/") + qm::signals::kindName(kind) +
                                     (metering ? "/meters_on" : "/meters_off");
            benchmark::RegisterBenchmark(name.c_str(), [kind, metering](benchmark::State& st) {
                limiter(st, kind, metering);
            });
        }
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
