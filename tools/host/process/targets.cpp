// Loudness and true-peak targets: the search and its measuring passes.
//
// Sections: the search · the passes.
#include "tools/host/process/targets.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>

#include "tools/host/measure/loudness.h"
#include "tools/host/process/render.h"
#include "tools/host/system/worker_threads.h"
#include "tools/host/vst/our_plugin.h"
#include "tools/host/vst/parameter_units.h"
#include "tools/host/vst/plugin_host.h"

namespace qm::cli {

// ---- the search -----------------------------------------------------------------------------

namespace {

struct Point {
    TargetPass pass;
    double excess = 0.0;  // > 0: the Threshold limits too little (or not at all)
};

std::string levelWords(double db, const char* unit) {
    char text[48];
    std::snprintf(text, sizeof(text), "%+.2f %s", db, unit);
    return text;
}

}  // namespace

TargetSolution solveTarget(const TargetRequest& request, const double* fixedThresholdDb,
                           const std::function<TargetPass(double thresholdDb)>& pass) {
    const OurLimiterFacts facts = ourLimiterFacts();
    const double aim = request.maxTruePeakDb - kTruePeakMarginDb;
    TargetSolution solution;
    std::vector<Point> points;

    // The MaxOutput a pass asks for, and by how far its Threshold misses: the true peak over
    // the aim at the target's loudness, or the gain beyond MaxOutput's top it would need.
    auto evaluate = [&](double thresholdDb) -> const Point* {
        ++solution.passes;
        Point point;
        point.pass = pass(thresholdDb);
        if (!point.pass.ok) {
            solution.reason = point.pass.error;
            return nullptr;
        }
        const TargetPass& p = point.pass;
        if (request.hasLoudness) {
            point.excess = std::max(p.truePeakDb - p.lufs - (aim - request.loudnessLufs),
                                    request.loudnessLufs - (p.lufs + facts.highestDb));
        } else {
            point.excess = 0.0;
        }
        if (!std::isfinite(p.lufs) && request.hasLoudness) {
            point.excess = std::numeric_limits<double>::infinity();
        }
        points.push_back(point);
        return &points.back();
    };
    auto settle = [&](const TargetPass& p) {
        solution.thresholdDb = p.thresholdDb;
        const double gain = request.hasLoudness ? request.loudnessLufs - p.lufs
                                                : std::min(facts.highestDb, aim - p.truePeakDb);
        solution.maxOutputDb = std::clamp(gain, facts.lowestDb, facts.highestDb);
        solution.expectedLufs = p.lufs + solution.maxOutputDb;
        solution.expectedTruePeakDb = p.truePeakDb + solution.maxOutputDb;
        solution.reached = true;
        if (request.hasLoudness && gain < facts.lowestDb) {
            solution.reached = false;
            solution.loudestLufs = p.lufs + facts.lowestDb;
            solution.reason = "the input is too loud for " +
                              levelWords(request.loudnessLufs, "LUFS") +
                              ": the quietest the limiter gives is " +
                              levelWords(solution.loudestLufs, "LUFS") + " (MaxOutput -30 dB)";
        }
        if (!std::isfinite(p.lufs) && request.hasLoudness) {
            solution.reached = false;
            solution.reason = "the input is silent: it has no loudness to bring to the target";
        }
    };
    // Fails with the loudest loudness any pass found under the maximum.
    auto unreachable = [&]() {
        double loudest = -std::numeric_limits<double>::infinity();
        double at = 0.0;
        for (const Point& point : points) {
            const TargetPass& p = point.pass;
            const double gain = std::min(facts.highestDb, aim - p.truePeakDb);
            if (p.lufs + gain > loudest) {
                loudest = p.lufs + gain;
                at = p.thresholdDb;
            }
        }
        solution.reached = false;
        solution.loudestLufs = loudest;
        char text[256];
        std::snprintf(text, sizeof(text),
                      "%s cannot be reached with the true peak at or under %+.2f dBTP: the "
                      "loudest is %+.2f LUFS (Threshold %.2f dB)",
                      levelWords(request.loudnessLufs, "LUFS").c_str(), request.maxTruePeakDb,
                      loudest, at);
        solution.reason = text;
        return solution;
    };

    if (fixedThresholdDb != nullptr || !request.hasLoudness) {
        const Point* point = evaluate(fixedThresholdDb != nullptr ? *fixedThresholdDb : 0.0);
        if (point == nullptr) {
            return solution;
        }
        if (point->excess > 0.0) {
            unreachable();
            solution.reason += "; leave Threshold to the search, or lower it";
            return solution;
        }
        settle(point->pass);
        return solution;
    }

    const Point* first = evaluate(facts.highestDb);
    if (first == nullptr) {
        return solution;
    }
    if (first->excess <= 0.0) {
        settle(first->pass);
        return solution;
    }
    // lo: the feasible pass with the highest Threshold; hi: the infeasible one with the lowest.
    int lo = -1;
    int hi = 0;
    int lastKept = -1;
    bool keptTwice = false;
    // How much a dB of Threshold takes off the true peak's distance above the loudness: nearly a
    // dB where the limiter only trims the peaks and the waveform between the samples follows,
    // as little as 0.05 dB where limiting raises inter-sample peaks as fast as it lowers the
    // samples (drum hits of noise, measured). The first guess takes 0.4.
    double next = std::max(facts.lowestDb, facts.highestDb - first->excess / 0.4);
    while (solution.passes < kMaxTargetPasses) {
        const Point* point = evaluate(next);
        if (point == nullptr) {
            return solution;
        }
        const int index = static_cast<int>(points.size()) - 1;
        if (point->excess <= 0.0) {
            if (lo < 0 || point->pass.thresholdDb > points[lo].pass.thresholdDb) {
                lo = index;
            }
            if (point->excess >= -kLoudnessToleranceLu) {
                break;
            }
        } else if (point->pass.thresholdDb < points[hi].pass.thresholdDb) {
            hi = index;
        }
        const Point& h = points[hi];
        if (lo < 0) {
            if (h.pass.thresholdDb <= facts.lowestDb + 1e-6) {
                return unreachable();
            }
            // Deeper still, by half as much again as the slope of the last two misses (or the
            // first guess's) asks: the distance shrinks ever more slowly as the limiting
            // deepens, so a step that aims short would take many passes to cross.
            double slope = 0.8;
            if (index > 0 && &points[index] == &h &&
                points[index - 1].pass.thresholdDb != h.pass.thresholdDb) {
                const Point& g = points[index - 1];
                slope = (g.excess - h.excess) / (g.pass.thresholdDb - h.pass.thresholdDb);
            }
            slope = std::clamp(slope, 0.05, 2.0);
            next = std::max(facts.lowestDb,
                            h.pass.thresholdDb - std::max(1.5 * h.excess / slope, 0.5));
            continue;
        }
        const Point& l = points[lo];
        const double width = h.pass.thresholdDb - l.pass.thresholdDb;
        if (width <= kThresholdResolutionDb) {
            break;
        }
        // Regula falsi between them, the Illinois way: an end kept twice in a row counts half,
        // so that a bent curve does not hold the steps to one side. A tenth of the way off
        // either end at least.
        const int kept = point->excess <= 0.0 ? hi : lo;
        keptTwice = kept == lastKept;
        lastKept = kept;
        double el = l.excess;
        double eh = h.excess;
        if (keptTwice) {
            (kept == lo ? el : eh) *= 0.5;
        }
        const double t = l.pass.thresholdDb + width * (-el) / (eh - el);
        next = std::clamp(t, l.pass.thresholdDb + 0.1 * width, h.pass.thresholdDb - 0.1 * width);
    }
    if (lo < 0) {
        return unreachable();
    }
    settle(points[lo].pass);
    return solution;
}

// ---- the passes -----------------------------------------------------------------------------

namespace {

class DiscardWriter : public AudioWriter {
  public:
    bool write(const float*, int64_t, std::string&) override { return true; }
    bool finish(std::string&) override { return true; }
};

class MeterObserver : public RenderObserver {
  public:
    LoudnessMeter meter;
    void input(const float*, int32_t, int64_t) override {}
    void output(const float* interleaved, int32_t, int64_t frames) override {
        meter.add(interleaved, frames);
    }
    void gain(float, int64_t) override {}
};

struct FilePass {
    bool ok = false;
    std::string error;
    double thresholdDb = 0.0;
    std::unique_ptr<MeterObserver> observer;
};

/// One file through the plug-in at the command line's settings with settings on top, measured.
FilePass runFilePass(const RunOptions& options, const std::string& plugin, const MemoryAudio& audio,
                     const std::vector<ParameterSetting>& settings, int32_t thresholdIndex) {
    FilePass result;
    PluginHost host;
    const AudioInfo& info = audio.info;
    if (!host.load(plugin, static_cast<float>(info.sampleRate), options.blockSize)) {
        result.error = host.error();
        return result;
    }
    if (!applyProgramAndParameters(host, options.program, options.params, result.error)) {
        return result;
    }
    for (const ParameterSetting& setting : settings) {
        host.setParameter(setting.index, setting.value);
    }
    const std::vector<ParameterUnit> units =
        parameterUnits(host.effect()->uniqueID, host.effectName(), host.numParams());
    result.thresholdDb =
        shownValue(units[static_cast<size_t>(thresholdIndex)], host.getParameter(thresholdIndex));
    result.observer = std::make_unique<MeterObserver>();
    if (!result.observer->meter.start(info.channels, info.sampleRate, result.error,
                                      LoudnessMeter::Scope::kIntegratedAndTruePeak)) {
        return result;
    }
    std::unique_ptr<AudioReader> reader = memoryReader(audio);
    DiscardWriter writer;
    RenderOptions render;
    render.blockSize = options.blockSize;
    render.outputChannels = info.channels;
    render.observer = result.observer.get();
    RenderResult rendered;
    host.resume();
    const bool ok = renderAudio(host, *reader, writer, render, rendered, result.error);
    host.suspend();
    host.close();
    if (!ok) {
        return result;
    }
    result.observer->meter.finish();
    result.ok = true;
    return result;
}

}  // namespace

std::vector<ParameterSetting> planSettings(const TargetPlan& plan, size_t file) {
    const TargetSolution& s = plan.solutions[plan.album ? 0 : file];
    const ParameterUnit dB = ourLimiterFacts().decibels;
    std::vector<ParameterSetting> settings;
    if (!plan.thresholdFixed) {
        settings.push_back({plan.thresholdIndex, normalizedValue(dB, s.thresholdDb)});
    }
    settings.push_back({plan.maxOutputIndex, normalizedValue(dB, s.maxOutputDb)});
    return settings;
}

TargetPlan planTargets(const TargetRequest& request, const RunOptions& options,
                       const std::string& plugin, std::vector<TargetFile>& files, int32_t threads) {
    TargetPlan plan;
    plan.album = files.size() > 1 && !request.perTrack;
    // Who the plug-in is and what the command line fixed, from one instance.
    {
        PluginHost host;
        if (!host.load(plugin)) {
            plan.error = host.error();
            return plan;
        }
        if (!isOurPlugin(host) || !isQuarnelMaximizer(host.effect()->uniqueID, host.effectName())) {
            plan.error =
                "--target-loudness and --max-true-peak set Quarnel Maximizer's "
                "Threshold and MaxOutput; '" +
                host.effectName() + "' is another plug-in";
            plan.exitCode = 2;
            return plan;
        }
        const OurLimiterFacts facts = ourLimiterFacts();
        plan.thresholdIndex = facts.drive;
        plan.maxOutputIndex = facts.outputGain;
        std::vector<std::string> names;
        for (int32_t i = 0; i < host.numParams(); ++i) {
            names.push_back(host.parameterName(i));
        }
        std::vector<ParameterSetting> given;
        if (!resolveParameterSettings(
                options.params, names,
                parameterUnits(host.effect()->uniqueID, host.effectName(), host.numParams()), given,
                plan.error)) {
            plan.exitCode = 2;
            return plan;
        }
        for (const ParameterSetting& setting : given) {
            if (setting.index == facts.outputGain) {
                plan.error = "the targets set MaxOutput themselves: leave out --param MaxOutput";
                plan.exitCode = 2;
                return plan;
            }
            plan.thresholdFixed = plan.thresholdFixed || setting.index == facts.drive;
        }
        // Without a loudness, the Threshold stays as the command line or the program has it.
        plan.thresholdFixed = plan.thresholdFixed || !request.hasLoudness;
    }
    for (TargetFile& file : files) {
        if (!file.audio) {
            // Held for every pass and for the written one: 2 GiB of samples at most a file.
            file.audio = loadAudio(file.input, uint64_t(2) << 30, plan.error);
            if (!file.audio) {
                return plan;
            }
        }
    }

    const ParameterUnit dB = ourLimiterFacts().decibels;
    // Each pass at the command line's Threshold (fixed) or the search's, MaxOutput 0 dB.
    auto settingsAt = [&](double thresholdDb) {
        std::vector<ParameterSetting> settings;
        if (!plan.thresholdFixed) {
            settings.push_back({plan.thresholdIndex, normalizedValue(dB, thresholdDb)});
        }
        settings.push_back({plan.maxOutputIndex, normalizedValue(dB, 0.0)});
        return settings;
    };
    const int32_t workers = std::max<int32_t>(1, threads);
    if (plan.album) {
        auto albumPass = [&](double thresholdDb) {
            std::vector<FilePass> passes(files.size());
            std::atomic<size_t> next{0};
            const std::vector<ParameterSetting> settings = settingsAt(thresholdDb);
            runOnThreads(
                std::min<int32_t>(workers, static_cast<int32_t>(files.size())),
                [&]() {
                    for (size_t i = next.fetch_add(1); i < files.size(); i = next.fetch_add(1)) {
                        passes[i] = runFilePass(options, plugin, *files[i].audio, settings,
                                                plan.thresholdIndex);
                    }
                },
                [] {});
            TargetPass result;
            std::vector<const LoudnessMeter*> meters;
            for (size_t i = 0; i < passes.size(); ++i) {
                if (!passes[i].ok) {
                    result.error = "'" + files[i].input + "': " + passes[i].error;
                    return result;
                }
                meters.push_back(&passes[i].observer->meter);
            }
            const LoudnessFigures album = LoudnessMeter::together(meters);
            result.ok = album.measured;
            result.error = album.measured ? "" : "the album's loudness cannot be measured";
            result.thresholdDb = passes[0].thresholdDb;
            result.lufs = album.integratedLufs;
            result.truePeakDb = album.truePeakDb;
            return result;
        };
        const double fixed = 0.0;  // the pass keeps the command line's, and says which it is
        plan.solutions.push_back(
            solveTarget(request, plan.thresholdFixed ? &fixed : nullptr, albumPass));
    } else {
        plan.solutions.resize(files.size());
        std::atomic<size_t> next{0};
        runOnThreads(
            std::min<int32_t>(workers, static_cast<int32_t>(files.size())),
            [&]() {
                for (size_t i = next.fetch_add(1); i < files.size(); i = next.fetch_add(1)) {
                    auto filePass = [&](double thresholdDb) {
                        FilePass pass = runFilePass(options, plugin, *files[i].audio,
                                                    settingsAt(thresholdDb), plan.thresholdIndex);
                        TargetPass result;
                        result.ok = pass.ok;
                        result.error = pass.error;
                        result.thresholdDb = pass.thresholdDb;
                        if (pass.ok) {
                            const LoudnessFigures f = pass.observer->meter.figures();
                            result.lufs = f.integratedLufs;
                            result.truePeakDb = f.truePeakDb;
                        }
                        return result;
                    };
                    const double fixed = 0.0;
                    plan.solutions[i] =
                        solveTarget(request, plan.thresholdFixed ? &fixed : nullptr, filePass);
                }
            },
            [] {});
    }
    plan.ok = true;
    plan.exitCode = 0;
    for (const TargetSolution& s : plan.solutions) {
        if (!s.reached) {
            plan.ok = false;
            plan.exitCode = 1;
        }
    }
    return plan;
}

}  // namespace qm::cli
