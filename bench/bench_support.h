// What the benchmarks share: ten seconds of each test signal, the ns-per-frame counter, a
// console reporter that keeps each benchmark's median over its repetitions
// (--benchmark_repetitions) for a summary table, and the --plugin=PATH flag. Benchmark support,
// header only; one thread.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "signals/signals.h"

namespace qm::bench {

constexpr int32_t kSignalFrames = 44100 * 10;

struct Signal {
    std::vector<float> left;
    std::vector<float> right;
};

/// kSignalFrames of the signal (seed 1), made on first use.
inline const Signal& signalFor(signals::Kind kind) {
    static std::map<signals::Kind, Signal> cache;
    auto it = cache.find(kind);
    if (it == cache.end()) {
        Signal s{std::vector<float>(kSignalFrames), std::vector<float>(kSignalFrames)};
        signals::fill(kind, s.left.data(), s.right.data(), kSignalFrames, 1);
        it = cache.emplace(kind, std::move(s)).first;
    }
    return it->second;
}

/// Reports seconds per stereo frame, which the console shows in ns, as "per_frame".
inline void perFrameCounter(benchmark::State& state, int64_t frames) {
    state.counters["per_frame"] = benchmark::Counter(
        double(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

/// Runs process(inL, inR, outL, outR, block) over the signal, block by block, and reports ns
/// per stereo frame.
template <class Process>
inline void timeBlocks(benchmark::State& state, const Signal& sig, int32_t block, Process process) {
    std::vector<float> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    const int32_t span = kSignalFrames - block;
    int32_t pos = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        process(&sig.left[size_t(pos)], &sig.right[size_t(pos)], outL.data(), outR.data(), block);
        benchmark::DoNotOptimize(outL.data());
        benchmark::DoNotOptimize(outR.data());
        benchmark::ClobberMemory();
        pos = (pos + block) % span;
        frames += block;
    }
    perFrameCounter(state, frames);
}

class MedianReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const auto it = run.counters.find("per_frame");
            if (it != run.counters.end() && run.run_type == Run::RT_Iteration &&
                !run.error_occurred) {
                ns_[run.benchmark_name()].push_back(it->second.value * 1e9);
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    /// The median ns per frame of a benchmark, 0 if it did not run.
    double nsPerFrame(const std::string& name) const {
        const auto it = ns_.find(name);
        if (it == ns_.end()) {
            return 0.0;
        }
        std::vector<double> v = it->second;
        std::sort(v.begin(), v.end());
        const size_t m = v.size() / 2;
        return v.size() % 2 != 0 ? v[m] : 0.5 * (v[m - 1] + v[m]);
    }

  private:
    std::map<std::string, std::vector<double>> ns_;
};

/// Takes --plugin=PATH out of the arguments (before benchmark reads its own) into path.
inline void takePluginFlag(int& argc, char** argv, std::string& path) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--plugin=", 9) == 0) {
            path = argv[i] + 9;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

}  // namespace qm::bench
