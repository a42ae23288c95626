// Benchmarks of Quarnel Maximizer through its VST 2 entry side by side with x42-dpl, a digital
// peak limiter, through lilv (its run() over the same blocks of the same float stereo signals),
// at blocks of 512 and 64 frames, 44100 Hz. Cases: music and hot material at our default
// program with Threshold -6 dB and MaxOutput -0.3 dB (the peer at +6 dB input gain into
// -0.3 dB, release 20 ms); the same at attack-heavy settings (ReleaseTime 0, ARC off); music
// at Threshold -12 dB attack-heavy (the peer at +12 dB); and quiet material, with a loop that
// only multiplies by a gain beside it. Prints ns per stereo frame and how many times faster we
// are. Built only with QM_BUILD_PEER_BENCH (bench/peer_bench.sh installs the peer and lilv).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/lilv_plugin.h"
#include "bench/vst_plugin.h"
#include "signals/signals.h"

namespace {

using qm::bench::kSignalFrames;
using qm::bench::Signal;
using qm::bench::signalFor;
using qm::bench::timeBlocks;
constexpr const char* kPeerUri = "http://gareus.org/oss/lv2/dpl#stereo";

std::string gPluginPath = QM_PLUGIN_PATH;

// One case: our normalized Threshold, ReleaseTime and ARC, and the peer's input gain in dB.
struct Case {
    const char* name;
    qm::signals::Kind kind;
    float threshold;
    float releaseTime;
    bool arc;
    float peerGainDb;
};
const Case kCases[] = {
    {"music/default", qm::signals::Kind::Music, 0.2f, 0.01f, true, 6.0f},
    {"hot/default", qm::signals::Kind::Hot, 0.2f, 0.01f, true, 6.0f},
    {"quiet/default", qm::signals::Kind::Quiet, 0.2f, 0.01f, true, 6.0f},
    {"music/attack", qm::signals::Kind::Music, 0.2f, 0.0f, false, 6.0f},
    {"hot/attack", qm::signals::Kind::Hot, 0.2f, 0.0f, false, 6.0f},
    {"music/attack-12dB", qm::signals::Kind::Music, 0.4f, 0.0f, false, 12.0f},
};
constexpr float kMaxOutput = 0.01f;  // -0.3 dB, the peer's threshold too
constexpr float kPeerRelease = 0.02f;

void ours(benchmark::State& state, const Case& c, int32_t block) {
    qm::bench::VstLibrary library(gPluginPath);
    qm::vst::AEffect* e =
        library.makeEffect({c.threshold, kMaxOutput, c.releaseTime, c.arc ? 1.0f : 0.0f});
    if (e == nullptr) {
        state.SkipWithError(("cannot load " + gPluginPath).c_str());
        return;
    }
    timeBlocks(state, signalFor(c.kind), block,
               [e](const float* inL, const float* inR, float* outL, float* outR, int32_t n) {
                   qm::bench::VstLibrary::processReplacing(e, inL, inR, outL, outR, n);
               });
}

void peer(benchmark::State& state, const Case& c, int32_t block) {
    qm::bench::Lv2Plugin plugin(kPeerUri, {{"enable", 1.0f},
                                           {"gain", c.peerGainDb},
                                           {"threshold", -0.3f},
                                           {"release", kPeerRelease},
                                           {"truepeak", 0.0f}});
    if (!plugin.error().empty()) {
        state.SkipWithError(plugin.error().c_str());
        return;
    }
    timeBlocks(state, signalFor(c.kind), block,
               [&plugin](const float* inL, const float* inR, float* outL, float* outR, int32_t n) {
                   plugin.run(inL, inR, outL, outR, n);
               });
}

volatile float gGain = 0.5f;

void gainLoop(benchmark::State& state, const Case& c, int32_t block) {
    timeBlocks(state, signalFor(c.kind), block,
               [](const float* inL, const float* inR, float* outL, float* outR, int32_t n) {
                   const float g = gGain;
                   for (int32_t i = 0; i < n; ++i) {
                       outL[i] = inL[i] * g;
                       outR[i] = inR[i] * g;
                   }
               });
}

// The table of both plug-ins side by side, from the medians.
class SummaryReporter : public qm::bench::MedianReporter {
  public:
    void printSummary(const std::vector<std::string>& rows) const {
        std::printf("\n%-28s %10s %10s %10s %10s\n", "ns/frame", "x42-dpl", "ours", "x faster",
                    "ours/gain");
        for (const std::string& row : rows) {
            const double them = nsPerFrame(row + "/x42-dpl");
            const double us = nsPerFrame(row + "/ours");
            const double loop = nsPerFrame(row + "/gain-loop");
            if (them == 0.0 && us == 0.0) {
                continue;  // filtered out
            }
            std::printf("%-28s %10.3f %10.3f %10.1f", row.c_str(), them, us,
                        us > 0.0 ? them / us : 0.0);
            if (loop > 0.0) {
                std::printf(" %10.2f", us / loop);
            }
            std::printf("\n");
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    qm::bench::takePluginFlag(argc, argv, gPluginPath);
    std::vector<std::string> rows;
    for (const int32_t block : {512, 64}) {
        for (const Case& c : kCases) {
            const std::string row = std::string(c.name) + "/" + std::to_string(block);
            rows.push_back(row);
            const Case* p = &c;
            benchmark::RegisterBenchmark((row + "/x42-dpl").c_str(),
                                         [p, block](benchmark::State& st) { peer(st, *p, block); });
            benchmark::RegisterBenchmark((row + "/ours").c_str(),
                                         [p, block](benchmark::State& st) { ours(st, *p, block); });
            if (c.kind == qm::signals::Kind::Quiet) {
                benchmark::RegisterBenchmark(
                    (row + "/gain-loop").c_str(),
                    [p, block](benchmark::State& st) { gainLoop(st, *p, block); });
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary(rows);
    benchmark::Shutdown();
    return 0;
}
