// MaximizerEffect: construction, the parameter index map, programs, lifecycle calls and the
// hand-over of every limiter change to the audio thread.
#include "plugin/maximizer_effect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "host/editor_base.h"

namespace qm {

namespace {

constexpr int32_t kUniqueId = vst::fourCharCode('Q', 'z', '4', 'k');
constexpr float kDefaultProgram[param::kNumPublic] = {0.0f, 0.0f, 0.01f, 1.0f};

// Pending-change bits. A threshold change, a sample-rate change and mainsOff each reset the
// limiter, and a reset copies the release length in force into the running count; so besides
// what changed, the mask keeps which length the window's last reset counted from.
constexpr uint32_t kPendingThreshold = 1u << param::kThreshold;
constexpr uint32_t kPendingMaxOutput = 1u << param::kMaxOutput;
constexpr uint32_t kPendingRelease = 1u << param::kReleaseTime;
constexpr uint32_t kPendingArc = 1u << param::kArc;
constexpr uint32_t kPendingReset = 1u << 4;
constexpr uint32_t kPendingSampleRate = 1u << 5;
constexpr uint32_t kResetting = kPendingThreshold | kPendingReset | kPendingSampleRate;
// A ReleaseTime came after the window's last reset (or the window has no reset yet).
constexpr uint32_t kReleaseSinceReset = 1u << 6;
// The last reset counted from releaseAtReset_, a ReleaseTime of this window. Without it, from
// the length the limiter had before the window, or from the new sample rate's 10 ms.
constexpr uint32_t kReleaseAtReset = 1u << 7;

// The mask after one more change, posted after those already in it.
constexpr uint32_t withChange(uint32_t mask, uint32_t change) {
    if (change == kPendingSampleRate) {
        // setSampleRate sets its own 10 ms length and resets: earlier ReleaseTimes are gone.
        return (mask & ~(kPendingRelease | kReleaseSinceReset | kReleaseAtReset)) | change;
    }
    if (change == kPendingRelease) {
        return mask | change | kReleaseSinceReset;
    }
    if ((change & kResetting) != 0) {
        // With no ReleaseTime since the previous reset, this one counts from the same length.
        if ((mask & kReleaseSinceReset) != 0) {
            mask |= kReleaseAtReset;
        }
        return (mask & ~kReleaseSinceReset) | change;
    }
    return mask | change;
}

constexpr float kMeterRest[param::kNumMeters] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f};

constexpr auto kRelaxed = std::memory_order_relaxed;

}  // namespace

MaximizerEffect::MaximizerEffect(vst::HostCallback callback)
    : PluginBase(callback, param::kNumPrograms, param::kNumPublic) {
    for (auto& slot : meterSlots) {
        slot.store(0.0f, kRelaxed);
    }
    for (auto& v : paramValues_) {
        v.store(0.0f, kRelaxed);
    }
    const float rate = sampleRate.load(kRelaxed);
    pendingSampleRate_.store(rate, kRelaxed);
    limiter_.setSampleRate(rate);
    limiter_.setThreshold(0.0f);

    for (Program& p : programs_) {
        for (int32_t i = 0; i < param::kNumPublic; ++i) {
            p.values[i].store(kDefaultProgram[i], kRelaxed);
        }
        std::memset(p.name, 0, sizeof p.name);
        std::strcpy(p.name, "Default");
    }
    meteringEnabled.store(0, kRelaxed);
    selectProgram(0);

    hostRecord.numInputs = 2;
    hostRecord.numOutputs = 2;
    hostRecord.uniqueID = kUniqueId;
    hostRecord.flags |= vst::effFlagsHasVu | vst::effFlagsCanMono | vst::effFlagsCanReplacing;
    mainsOff();

    // No other thread knows this effect yet: settle the limiter now, so that a new effect's
    // state is complete before its first block.
    replayPendingChanges(pending_.exchange(0, std::memory_order_acquire));
}

MaximizerEffect::~MaximizerEffect() = default;

void MaximizerEffect::setParameter(int32_t index, float value) {
    applyParameter(index, value);
    // The base idle clears the mark and runs the editor's update, which does nothing in this
    // plug-in: no visible effect. The editor learns of the change through its setParameter
    // (MaximizerEditEffect), the one path from effect to editor.
    if (editor != nullptr) {
        editor->markUpdatePending();
    }
}

void MaximizerEffect::applyParameter(int32_t index, float value) {
    switch (index) {
        case param::kThreshold:
        case param::kMaxOutput:
        case param::kReleaseTime:
        case param::kArc: {
            float applied;
            if (index == param::kArc) {
                applied = value > 0.5f ? 1.0f : 0.0f;  // NaN too: not above 0.5, so off
            } else if (std::isnan(value)) {
                return;  // keep what was applied: a NaN has no position on any control
            } else {
                // Below 0 (and -inf) gives +0.0; -0.0 stays as given, as the limiter takes it.
                applied = value >= 0.0f ? std::min(value, 1.0f) : 0.0f;
            }
            paramValues_[index].store(applied, kRelaxed);
            programs_[currentProgram.load(kRelaxed)].values[index].store(applied, kRelaxed);
            postChange(1u << index);
            return;
        }
        case param::kInputPeakLeft:
        case param::kInputPeakRight:
        case param::kOutputPeakLeft:
        case param::kOutputPeakRight:
        case param::kGainLeft:
        case param::kGainRight:
            meterSlots[index - param::kFirstMeter].store(value, kRelaxed);
            return;
        case param::kMetering:
            meteringEnabled.store(value != 0.0f ? 1 : 0, kRelaxed);
            return;
        default:
            return;  // 4, 11 and every index outside the map
    }
}

float MaximizerEffect::getParameter(int32_t index) {
    if (index >= 0 && index < param::kNumPublic) {
        return paramValues_[index].load(kRelaxed);
    }
    if (index >= param::kFirstMeter && index < param::kFirstMeter + param::kNumMeters) {
        return meterSlots[index - param::kFirstMeter].load(kRelaxed);
    }
    return 0.0f;
}

void MaximizerEffect::postChange(uint32_t change) {
    if ((change & kResetting) != 0) {
        // The ReleaseTime in force now. Unless one comes after the previous reset, it is also
        // the one that reset counted from, so overwriting it loses nothing.
        releaseAtReset_.store(paramValues_[param::kReleaseTime].load(kRelaxed), kRelaxed);
    }
    uint32_t mask = pending_.load(kRelaxed);
    while (!pending_.compare_exchange_weak(mask, withChange(mask, change),
                                           std::memory_order_release, kRelaxed)) {
    }
}

// Thread: audio (or the constructor). Gives the limiter the state that calling its setters in
// the order of the posted calls would have given it. Only the window's last reset shows in the
// state, and it counts from the release length set last before it: the new sample rate's
// 10 ms (set first; its program re-application is posted after it), or releaseAtReset_, set
// before the resets. Everything else lands on its newest value in any order.
void MaximizerEffect::replayPendingChanges(uint32_t bits) {
    if (bits == 0) {
        return;
    }
    if ((bits & kPendingSampleRate) != 0) {
        limiter_.setSampleRate(pendingSampleRate_.load(kRelaxed));
        limiter_.setThreshold(0.0f);
    }
    if ((bits & kReleaseAtReset) != 0) {
        limiter_.setReleaseTime(releaseAtReset_.load(kRelaxed));
    }
    if ((bits & kPendingThreshold) != 0) {
        limiter_.setThreshold(paramValues_[param::kThreshold].load(kRelaxed));
    }
    if ((bits & kPendingMaxOutput) != 0) {
        limiter_.setMaxOutput(paramValues_[param::kMaxOutput].load(kRelaxed));
    }
    if ((bits & kPendingArc) != 0) {
        limiter_.setArc(paramValues_[param::kArc].load(kRelaxed) != 0.0f);
    }
    if ((bits & kPendingReset) != 0) {
        limiter_.reset();
    }
    if ((bits & kPendingRelease) != 0) {
        // Leaves the running count alone: only the next release start uses the new length.
        limiter_.setReleaseTime(paramValues_[param::kReleaseTime].load(kRelaxed));
    }
}

template <bool kAccumulate>
void MaximizerEffect::runBlock(float** inputs, float** outputs, int32_t sampleFrames) {
    // A plain load first: the exchange, a locked instruction, costs more than a short block's
    // quiet path, and there is seldom anything to take.
    if (pending_.load(kRelaxed) != 0) {
        replayPendingChanges(pending_.exchange(0, std::memory_order_acquire));
    }
    const bool metering = meteringEnabled.load(kRelaxed) != 0;
    const bool readable = inputs != nullptr && outputs != nullptr && inputs[0] != nullptr &&
                          inputs[1] != nullptr && outputs[0] != nullptr && outputs[1] != nullptr;

    BlockMeters meters{{0.0f, 0.0f}, {0.0f, 0.0f}, 1.0f};
    if (readable && sampleFrames > 0) {
        BlockMeters* m = metering ? &meters : nullptr;
        if (kAccumulate) {
            processBlockAccumulating(limiter_, limiterFacts_, inputs[0], inputs[1], outputs[0],
                                     outputs[1], sampleFrames, m);
        } else {
            processBlockReplacing(limiter_, limiterFacts_, inputs[0], inputs[1], outputs[0],
                                  outputs[1], sampleFrames, m);
        }
    }
    if (metering) {
        // Through the virtual setParameter, so that an editor-owning effect sees them; not
        // through automateParameter: the host is not told.
        setParameter(param::kOutputPeakLeft, meters.outputPeak[0]);
        setParameter(param::kOutputPeakRight, meters.outputPeak[1]);
        setParameter(param::kInputPeakLeft, meters.inputPeak[0]);
        setParameter(param::kInputPeakRight, meters.inputPeak[1]);
        setParameter(param::kGainLeft, meters.lowestGain);
        setParameter(param::kGainRight, meters.lowestGain);
    }
}

void MaximizerEffect::process(float** inputs, float** outputs, int32_t sampleFrames) {
    runBlock<true>(inputs, outputs, sampleFrames);
}

void MaximizerEffect::processReplacing(float** inputs, float** outputs, int32_t sampleFrames) {
    runBlock<false>(inputs, outputs, sampleFrames);
}

void MaximizerEffect::selectProgram(int32_t program) {
    if (program < 0 || program >= param::kNumPrograms) {
        return;
    }
    currentProgram.store(program, kRelaxed);
    for (int32_t i = 0; i < param::kNumPublic; ++i) {
        setParameter(i, programs_[program].values[i].load(kRelaxed));
    }
}

void MaximizerEffect::changeSampleRate(float rate) {
    if (!isUsableSampleRate(rate)) {
        return;
    }
    sampleRate.store(rate, kRelaxed);
    pendingSampleRate_.store(rate, kRelaxed);
    postChange(kPendingSampleRate);
    // Derives threshold, output gain and release length again for the new rate.
    selectProgram(currentProgram.load(kRelaxed));
}

void MaximizerEffect::mainsOff() {
    for (int32_t i = 0; i < param::kNumMeters; ++i) {
        setParameter(param::kFirstMeter + i, kMeterRest[i]);
    }
    postChange(kPendingReset);
}

void MaximizerEffect::mainsOn() {}

}  // namespace qm
