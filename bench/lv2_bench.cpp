// Quarnel Maximizer's LV2 plug-in (through lilv, as LV2 hosts and lv2bench run it) against its
// VST 2 entry, and against the LV2 peers x42-dpl and LSP's stereo limiter in the same run, on
// the same blocks of the same float stereo signals at 44100 Hz: silence (what lv2bench feeds),
// quiet, music and hot material, blocks of 512 and 64 frames. Ours at Threshold -6 dB and
// MaxOutput -0.3 dB, the rest of the default program; the peers at +6 dB input gain into a
// -0.3 dB ceiling. Prints ns per stereo frame, the LV2 build's cost over the VST 2 entry's, and
// how many times faster than each peer both builds are. Built with QM_BUILD_PEER_BENCH
// (bench/lv2_bench.sh installs the peers and lilv, and runs lv2bench beside it).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/lilv_plugin.h"
#include "bench/vst_plugin.h"
#include "signals/signals.h"

namespace {

using qm::bench::Signal;
using qm::bench::timeBlocks;

std::string gPluginPath = QM_PLUGIN_PATH;

constexpr const char* kOursUri = "urn:tindervale:quarnel-maximizer";
constexpr const char* kDplUri = "http://gareus.org/oss/lv2/dpl#stereo";
constexpr const char* kLspUri = "http://lsp-plug.in/plugins/lv2/limiter_stereo";

struct Case {
    const char* name;
    bool silent;
    qm::signals::Kind kind;
};
const Case kCases[] = {
    {"silence", true, qm::signals::Kind::Quiet},
    {"quiet", false, qm::signals::Kind::Quiet},
    {"music", false, qm::signals::Kind::Music},
    {"hot", false, qm::signals::Kind::Hot},
};

const Signal& signalOf(const Case& c) {
    static const Signal silence{std::vector<float>(qm::bench::kSignalFrames, 0.0f),
                                std::vector<float>(qm::bench::kSignalFrames, 0.0f)};
    return c.silent ? silence : qm::bench::signalFor(c.kind);
}

struct Subject {
    const char* name;
    const char* uri;  // null: ours through the VST 2 entry
    std::map<std::string, float> controls;
};
const Subject kSubjects[] = {
    {"vst2", nullptr, {}},
    {"lv2", kOursUri, {{"threshold", -6.0f}, {"max_output", -0.3f}}},
    {"x42-dpl",
     kDplUri,
     {{"enable", 1.0f},
      {"gain", 6.0f},
      {"threshold", -0.3f},
      {"release", 0.02f},
      {"truepeak", 0.0f}}},
    {"lsp-limiter",
     kLspUri,
     {{"enabled", 1.0f}, {"g_in", 2.0f}, {"th", float(std::pow(10.0, -0.015))}}},
};

void run(benchmark::State& state, const Case& c, const Subject& s, int32_t block) {
    auto process = [&](auto&& blockFunction) {
        timeBlocks(state, signalOf(c), block, blockFunction);
    };
    if (s.uri == nullptr) {
        qm::bench::VstLibrary library(gPluginPath);
        qm::vst::AEffect* e = library.makeEffect({0.2f, 0.01f});  // -6 dB, -0.3 dB
        if (e == nullptr) {
            state.SkipWithError(("cannot load " + gPluginPath).c_str());
            return;
        }
        process([e](const float* inL, const float* inR, float* outL, float* outR, int32_t n) {
            qm::bench::VstLibrary::processReplacing(e, inL, inR, outL, outR, n);
        });
        return;
    }
    qm::bench::Lv2Plugin plugin(s.uri, s.controls);
    if (!plugin.error().empty()) {
        state.SkipWithError(plugin.error().c_str());
        return;
    }
    process([&plugin](const float* inL, const float* inR, float* outL, float* outR, int32_t n) {
        plugin.run(inL, inR, outL, outR, n);
    });
}

class SummaryReporter : public qm::bench::MedianReporter {
  public:
    void printSummary(const std::vector<std::string>& rows) const {
        std::printf("\n%-12s %8s %8s %8s %9s %9s %10s %10s %10s %10s\n", "ns/frame", "vst2", "lv2",
                    "lv2/vst2", "x42-dpl", "lsp", "dpl/vst2", "dpl/lv2", "lsp/vst2", "lsp/lv2");
        for (const std::string& row : rows) {
            const double vst = nsPerFrame(row + "/vst2");
            const double lv2 = nsPerFrame(row + "/lv2");
            const double dpl = nsPerFrame(row + "/x42-dpl");
            const double lsp = nsPerFrame(row + "/lsp-limiter");
            if (vst == 0.0 || lv2 == 0.0) {
                continue;  // filtered out
            }
            std::printf("%-12s %8.3f %8.3f %8.3f %9.3f %9.3f %10.1f %10.1f %10.1f %10.1f\n",
                        row.c_str(), vst, lv2, lv2 / vst, dpl, lsp, dpl / vst, dpl / lv2, lsp / vst,
                        lsp / lv2);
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
            for (const Subject& s : kSubjects) {
                const Case* pc = &c;
                const Subject* ps = &s;
                benchmark::RegisterBenchmark(
                    (row + "/" + s.name).c_str(),
                    [pc, ps, block](benchmark::State& st) { run(st, *pc, *ps, block); });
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
