// Benchmarks of Quarnel Maximizer through its VST 2 entry side by side with x42-dpl, a digital
// peak limiter, through lilv (its run() over the same blocks of the same float stereo signals),
// at blocks of 512 and 64 frames, 44100 Hz. Cases: music and hot material at our default
// program with Threshold -6 dB and MaxOutput -0.3 dB (the peer at +6 dB input gain into
// -0.3 dB, release 20 ms); the same at attack-heavy settings (ReleaseTime 0, ARC off); music
// at Threshold -12 dB attack-heavy (the peer at +12 dB); and quiet material, with a loop that
// only multiplies by a gain beside it. Prints ns per stereo frame and how many times faster we
// are. Built only with QM_BUILD_PEER_BENCH (bench/peer_bench.sh installs the peer and lilv).
#include <benchmark/benchmark.h>
#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/vst_plugin.h"
#include "signals/signals.h"

namespace {

using qm::bench::kSignalFrames;
using qm::bench::Signal;
using qm::bench::signalFor;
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

// A stereo LV2 plug-in instantiated through lilv: control inputs set by symbol (others at their
// defaults), atom ports given empty sequences, audio ports connected block by block.
class Lv2Plugin {
  public:
    Lv2Plugin(const char* uri, const std::map<std::string, float>& controls) {
        world_ = lilv_world_new();
        lilv_world_load_all(world_);
        LilvNode* node = lilv_new_uri(world_, uri);
        const LilvPlugin* plugin =
            lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), node);
        lilv_node_free(node);
        if (plugin == nullptr) {
            error_ = std::string("no LV2 plug-in ") + uri;
            return;
        }
        map_ = {this, &Lv2Plugin::mapUri};
        const LV2_Feature mapFeature = {LV2_URID__map, &map_};
        const LV2_Feature* features[] = {&mapFeature, nullptr};
        instance_ = lilv_plugin_instantiate(plugin, 44100.0, features);
        if (instance_ == nullptr) {
            error_ = std::string("cannot instantiate ") + uri;
            return;
        }
        connectPorts(plugin, controls);
        lilv_instance_activate(instance_);
    }
    ~Lv2Plugin() {
        if (instance_ != nullptr) {
            lilv_instance_deactivate(instance_);
            lilv_instance_free(instance_);
        }
        lilv_world_free(world_);
    }
    Lv2Plugin(const Lv2Plugin&) = delete;
    Lv2Plugin& operator=(const Lv2Plugin&) = delete;

    const std::string& error() const { return error_; }

    void run(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
        const float* in[2] = {inL, inR};
        float* out[2] = {outL, outR};
        for (size_t c = 0; c < 2; ++c) {
            lilv_instance_connect_port(instance_, audioIn_[c], const_cast<float*>(in[c]));
            lilv_instance_connect_port(instance_, audioOut_[c], out[c]);
        }
        for (AtomBuffer* b : atomOutputs_) {
            b->sequence.atom.size = uint32_t(sizeof b->space);  // room for the plug-in to write
            b->sequence.atom.type = 0;
        }
        lilv_instance_run(instance_, uint32_t(frames));
    }

  private:
    struct AtomBuffer {
        LV2_Atom_Sequence sequence;
        uint8_t space[8192];
    };

    void connectPorts(const LilvPlugin* plugin, const std::map<std::string, float>& controls) {
        LilvNode* input = lilv_new_uri(world_, LV2_CORE__InputPort);
        LilvNode* audio = lilv_new_uri(world_, LV2_CORE__AudioPort);
        LilvNode* control = lilv_new_uri(world_, LV2_CORE__ControlPort);
        LilvNode* atom = lilv_new_uri(world_, LV2_ATOM__AtomPort);
        const uint32_t ports = lilv_plugin_get_num_ports(plugin);
        std::vector<float> defaults(ports, 0.0f);
        lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
        controls_.assign(ports, 0.0f);
        for (uint32_t i = 0; i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
            const bool isInput = lilv_port_is_a(plugin, port, input);
            if (lilv_port_is_a(plugin, port, audio)) {
                std::vector<uint32_t>& list = isInput ? audioIn_ : audioOut_;
                list.push_back(i);
            } else if (lilv_port_is_a(plugin, port, control)) {
                const char* symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
                const auto it = controls.find(symbol);
                controls_[i] = isInput && it != controls.end() ? it->second : defaults[i];
                lilv_instance_connect_port(instance_, i, &controls_[i]);
            } else if (lilv_port_is_a(plugin, port, atom)) {
                atoms_.push_back(std::make_unique<AtomBuffer>());
                AtomBuffer* b = atoms_.back().get();
                std::memset(b, 0, sizeof *b);
                b->sequence.atom.size = sizeof(LV2_Atom_Sequence_Body);
                b->sequence.atom.type = mapUri(this, LV2_ATOM__Sequence);
                if (!isInput) {
                    atomOutputs_.push_back(b);
                }
                lilv_instance_connect_port(instance_, i, &b->sequence);
            } else {
                error_ = "port " + std::to_string(i) + " of an unknown kind";
            }
        }
        if (audioIn_.size() != 2 || audioOut_.size() != 2) {
            error_ = "not a stereo plug-in";
        }
        for (LilvNode* n : {input, audio, control, atom}) {
            lilv_node_free(n);
        }
    }

    static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri) {
        auto* self = static_cast<Lv2Plugin*>(handle);
        const auto it = std::find(self->uris_.begin(), self->uris_.end(), uri);
        if (it != self->uris_.end()) {
            return LV2_URID(it - self->uris_.begin() + 1);
        }
        self->uris_.emplace_back(uri);
        return LV2_URID(self->uris_.size());
    }

    LilvWorld* world_ = nullptr;
    LilvInstance* instance_ = nullptr;
    LV2_URID_Map map_{};
    std::vector<std::string> uris_;
    std::vector<float> controls_;
    std::vector<uint32_t> audioIn_, audioOut_;
    std::vector<std::unique_ptr<AtomBuffer>> atoms_;
    std::vector<AtomBuffer*> atomOutputs_;
    std::string error_;
};

// Runs process(inL, inR, outL, outR, block) over the signal, block by block.
template <class Process>
void timeBlocks(benchmark::State& state, const Signal& sig, int32_t block, Process process) {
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
    qm::bench::perFrameCounter(state, frames);
}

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
    Lv2Plugin plugin(kPeerUri, {{"enable", 1.0f},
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
