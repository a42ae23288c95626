// The benchmark's signals for quarnel-host bench, from the shared signal library.
#include "tools/host/cli/bench_signal_source.h"

#include <cstdint>

namespace qm::cli {

namespace {

// The seed the benchmark passes for every signal.
constexpr uint64_t kBenchSeed = 1;

}  // namespace

void makeBenchSignal(signals::Kind kind, size_t frames, std::vector<float>& left,
                     std::vector<float>& right) {
    left.assign(frames, 0.0f);
    right.assign(frames, 0.0f);
    signals::fill(kind, left.data(), right.data(), static_cast<int32_t>(frames), kBenchSeed,
                  44100.0);
}

}  // namespace qm::cli
