// The benchmark's signals for quarnel-host bench (local generators until bench/ has its own).
#include "tools/bench_signal_source.h"

#include <cmath>
#include <cstdint>

namespace qm::host {

namespace {

// Synthesises the benchmark's stereo test signals as 32-bit float samples at 44100 Hz.
// makeBenchSignal passes its arguments to generate, which resizes both vectors, then fills them
// frame by frame from sines, decaying hits and noise. The noise generator starts from the same
// constant on each call, so one kind and length gives the same noise sequence in each run.
// benchSignalName gives the label for a kind separately.
constexpr double kPi = 3.14159265358979323846;

// Quiet never reaches a knee; music peaks near full scale now and then; hot is dense with
// peaks up to +6 dBFS.
void generate(BenchSignal kind, size_t frames, std::vector<float>& left,
              std::vector<float>& right) {
    left.assign(frames, 0.0f);
    right.assign(frames, 0.0f);
    // Must not be 0: the xorshift below maps 0 to 0, so the noise would stick at -1.
    uint32_t state = 0x2545F491u;
    auto noise = [&state]() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // Maps 1..2^32-1 onto just above -1 to just below 1; a state of 2^31 gives 0.
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    };
    const double rate = 44100.0;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        double l = 0.0;
        double r = 0.0;
        switch (kind) {
            case BenchSignal::kQuiet:
                l = 0.05 * std::sin(2.0 * kPi * 220.0 * t) + 0.01 * noise();
                r = 0.05 * std::sin(2.0 * kPi * 330.0 * t) + 0.01 * noise();
                break;
            case BenchSignal::kMusic: {
                const double beat = std::fmod(t, 0.5);
                // Seconds since the last hit, one each 0.5 s (22050 frames). The sine runs on this
                // too, so a hit starts at 0 without a click, and after 0.08 s its envelope is down
                // to 0.9/e, about 0.33.
                const double hit = 0.9 * std::exp(-beat / 0.08) * std::sin(2.0 * kPi * 60.0 * beat);
                l = hit + 0.25 * std::sin(2.0 * kPi * 220.0 * t) + 0.05 * noise();
                r = hit + 0.25 * std::sin(2.0 * kPi * 277.2 * t) + 0.05 * noise();
                break;
            }
            case BenchSignal::kHot: {
                const double beat = std::fmod(t, 0.125);
                const double hit = 1.6 * std::exp(-beat / 0.03) * std::sin(2.0 * kPi * 80.0 * beat);
                l = hit + 0.6 * std::sin(2.0 * kPi * 110.0 * t) + 0.3 * noise();
                r = hit + 0.6 * std::sin(2.0 * kPi * 146.8 * t) + 0.3 * noise();
                break;
            }
        }
        left[i] = static_cast<float>(l);
        right[i] = static_cast<float>(r);
    }
}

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
    return "?";
}

void makeBenchSignal(BenchSignal kind, size_t frames, std::vector<float>& left,
                     std::vector<float>& right) {
    generate(kind, frames, left, right);
}

}  // namespace qm::host
