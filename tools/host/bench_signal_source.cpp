// The benchmark's signals for quarnel-host bench, from bench/signals.h.
#include "tools/host/bench_signal_source.h"

#include <cstdint>

#if __has_include("bench/signals.h")
#include "bench/signals.h"
// Selects which pair of haveBenchSignals and makeBenchSignal is compiled below, so the program
// builds with or without the benchmark's header.
#define QM_HAVE_BENCH_SIGNALS 1
#endif

namespace qm::cli {

namespace {

// The seed the benchmark passes for every signal.
constexpr uint64_t kBenchSeed = 1;

}  // namespace

const char* benchSignalName(BenchSignal kind) {
    switch (kind) {
        case BenchSignal::kQuiet:
            return "quiet";
        case BenchSignal::kMusic:
            return "music";
        case BenchSignal::kHot:
            return "hot";
    }
    // Reached just for a value outside the enumerators, since each case above returns.
    return "?";
}

#ifdef QM_HAVE_BENCH_SIGNALS

bool haveBenchSignals() {
    return true;
}

void makeBenchSignal(BenchSignal kind, size_t frames, std::vector<float>& left,
                     std::vector<float>& right) {
    // Sized before the fill, which writes through raw pointers and cannot grow the vectors. frames
    // must also fit the int32_t it is cast to.
    left.assign(frames, 0.0f);
    right.assign(frames, 0.0f);
    signals::Kind signalKind = signals::Kind::Quiet;
    switch (kind) {
        case BenchSignal::kQuiet:
            signalKind = signals::Kind::Quiet;
            break;
        case BenchSignal::kMusic:
            signalKind = signals::Kind::Music;
            break;
        case BenchSignal::kHot:
            signalKind = signals::Kind::Hot;
            break;
    }
    signals::fill(signalKind, left.data(), right.data(), static_cast<int32_t>(frames), kBenchSeed,
                  44100.0);
}

#else

bool haveBenchSignals() {
    return false;
}

// Without the generators the vectors still get the requested length, but hold silence;
// haveBenchSignals tells the two builds apart.
void makeBenchSignal(BenchSignal, size_t frames, std::vector<float>& left,
                     std::vector<float>& right) {
    left.assign(frames, 0.0f);
    right.assign(frames, 0.0f);
}

#endif

}  // namespace qm::cli
