// Benchmarks of N limiters with different settings processed on one thread, as a mix with a
// limiter on every track runs them: each block of the host goes through every instance in
// turn. Against the same N instances each processed alone for a long stretch before the next
// one, so that both sides do the same work on the same instances; the ratio is what taking
// turns costs. N = 1, 4 and 16, blocks of 512 and 64 frames, hot material (limited most of the
// time), 44100 Hz, Threshold -6 dB to -5.1 dB by instance, MaxOutput -0.3 dB; the default
// program's releases (19.9 ms, ARC on) and attack-heavy ones (ReleaseTime 0, ARC off). Twice:
// the block function with a LimiterState and LimiterFacts an instance, and the plug-in library
// through its VST 2 entry (the built QuarnelMaximizer.so, or --plugin=PATH).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_support.h"
#include "bench/vst_plugin.h"
#include "dsp/limiter_state.h"
#include "signals/signals.h"

namespace {

using qm::bench::kSignalFrames;
constexpr int32_t kMaxInstances = 16;
constexpr float kMaxOutput = 0.01f;      // -0.3 dB
constexpr int32_t kAloneFrames = 88200;  // frames an instance runs alone before the next

struct Settings {
    const char* name;
    float releaseTime;
    bool arc;
};
constexpr Settings kDefault = {"default", 0.01f, true};
constexpr Settings kAttackHeavy = {"attack", 0.0f, false};

// Threshold of instance k: -6 dB + k * 0.06 dB, so that instances cost about the same alone.
float thresholdOf(int32_t k) {
    return 0.2f - 0.002f * float(k);
}
// Instance k reads the signal from its own offset, so that the instances' gains differ.
int32_t offsetOf(int32_t k) {
    return (7919 * 13 * k) % kSignalFrames;
}

// N limiters as one kind of host holds them.
class Instances {
  public:
    virtual ~Instances() = default;
    virtual void process(int32_t k, const float* inL, const float* inR, float* outL, float* outR,
                         int32_t frames) = 0;
};

class BlockFunctionInstances : public Instances {
  public:
    BlockFunctionInstances(int32_t n, const Settings& settings) : limiters_(size_t(n)) {
        for (int32_t k = 0; k < n; ++k) {
            qm::LimiterState& s = limiters_[size_t(k)].state;
            s.setSampleRate(44100.0f);
            s.setThreshold(thresholdOf(k));
            s.setMaxOutput(kMaxOutput);
            s.setReleaseTime(settings.releaseTime);
            s.setArc(settings.arc);
        }
    }
    void process(int32_t k, const float* inL, const float* inR, float* outL, float* outR,
                 int32_t frames) override {
        Limiter& l = limiters_[size_t(k)];
        qm::processBlockReplacing(l.state, l.facts, inL, inR, outL, outR, frames, nullptr);
    }

  private:
    struct Limiter {
        qm::LimiterState state;
        qm::LimiterFacts facts;
    };
    std::vector<Limiter> limiters_;
};

std::string gPluginPath = QM_PLUGIN_PATH;

class EntryInstances : public Instances {
  public:
    EntryInstances(int32_t n, const Settings& settings) : library_(gPluginPath) {
        for (int32_t k = 0; k < n; ++k) {
            qm::vst::AEffect* e = library_.makeEffect(
                {thresholdOf(k), kMaxOutput, settings.releaseTime, settings.arc ? 1.0f : 0.0f});
            if (e == nullptr) {
                break;
            }
            effects_.push_back(e);
        }
    }
    bool ready(size_t n) const { return effects_.size() == n; }
    void process(int32_t k, const float* inL, const float* inR, float* outL, float* outR,
                 int32_t frames) override {
        qm::bench::VstLibrary::processReplacing(effects_[size_t(k)], inL, inR, outL, outR, frames);
    }

  private:
    qm::bench::VstLibrary library_;
    std::vector<qm::vst::AEffect*> effects_;
};

enum class Turns { InTurn, Alone };

void instances(benchmark::State& state, bool entry, const Settings& settings, int32_t block,
               int32_t n, Turns turns) {
    const qm::bench::Signal& sig = qm::bench::signalFor(qm::signals::Kind::Hot);
    std::unique_ptr<Instances> limiters;
    if (entry) {
        auto e = std::make_unique<EntryInstances>(n, settings);
        if (!e->ready(size_t(n))) {
            state.SkipWithError(("cannot load " + gPluginPath).c_str());
            return;
        }
        limiters = std::move(e);
    } else {
        limiters = std::make_unique<BlockFunctionInstances>(n, settings);
    }
    std::vector<float> outL(static_cast<size_t>(block)), outR(static_cast<size_t>(block));
    const int32_t span = kSignalFrames - block;
    int32_t pos = 0;
    int32_t current = 0;  // Alone: the instance running now, and for how many frames more
    int32_t left = kAloneFrames;
    int64_t frames = 0;
    for (auto _ : state) {
        if (turns == Turns::InTurn) {
            for (int32_t k = 0; k < n; ++k) {
                const size_t from = size_t((pos + offsetOf(k)) % span);
                limiters->process(k, &sig.left[from], &sig.right[from], outL.data(), outR.data(),
                                  block);
                benchmark::DoNotOptimize(outL.data());
            }
            frames += int64_t(block) * n;
        } else {
            const size_t from = size_t((pos + offsetOf(current)) % span);
            limiters->process(current, &sig.left[from], &sig.right[from], outL.data(), outR.data(),
                              block);
            benchmark::DoNotOptimize(outL.data());
            frames += block;
            left -= block;
            if (left <= 0) {
                left = kAloneFrames;
                current = (current + 1) % n;
            }
        }
        benchmark::ClobberMemory();
        pos = (pos + block) % span;
    }
    qm::bench::perFrameCounter(state, frames);  // frames of all instances
}

std::string nameOf(bool entry, const Settings& settings, int32_t block, int32_t n) {
    return std::string(entry ? "entry/" : "dsp/") + settings.name + "/" + std::to_string(block) +
           "/N" + std::to_string(n);
}

// Per case, in turn against alone, from the medians.
class SummaryReporter : public qm::bench::MedianReporter {
  public:
    // Columns: in turn, alone, in turn / alone, in turn / one instance (N1) of the same case.
    void printSummary(const std::vector<std::string>& cases) const {
        std::printf("\n%-24s %10s %10s %10s %10s\n", "ns/frame per instance", "in turn", "alone",
                    "x alone", "x N1");
        for (const std::string& c : cases) {
            const double turn = nsPerFrame(c + "/in_turn");
            const double alone = nsPerFrame(c + "/alone");
            const double one = nsPerFrame(c.substr(0, c.rfind("/N")) + "/N1/in_turn");
            if (turn == 0.0 || alone == 0.0) {
                continue;  // filtered out
            }
            std::printf("%-24s %10.3f %10.3f %10.2f %10.2f\n", c.c_str(), turn, alone, turn / alone,
                        one > 0.0 ? turn / one : 0.0);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    qm::bench::takePluginFlag(argc, argv, gPluginPath);
    std::vector<std::string> cases;
    for (const bool entry : {false, true}) {
        for (const Settings* settings : {&kDefault, &kAttackHeavy}) {
            for (const int32_t block : {512, 64}) {
                for (const int32_t n : {1, 4, kMaxInstances}) {
                    const std::string name = nameOf(entry, *settings, block, n);
                    cases.push_back(name);
                    for (const Turns turns : {Turns::InTurn, Turns::Alone}) {
                        const std::string full =
                            name + (turns == Turns::InTurn ? "/in_turn" : "/alone");
                        benchmark::RegisterBenchmark(
                            full.c_str(), [entry, settings, block, n, turns](benchmark::State& st) {
                                instances(st, entry, *settings, block, n, turns);
                            });
                    }
                }
            }
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printSummary(cases);
    benchmark::Shutdown();
    return 0;
}
