// MaximizerEffect: the VST 2 adapter over the effect core: construction, the index map, program
// selection and the lifecycle calls in the order hosts and the editor expect them.
#include "plugin/maximizer_effect.h"

#include "core/identity.h"
#include "host/editor_base.h"

namespace qm {

namespace {

static_assert(identity::kUniqueId == vst::fourCharCode('Q', 'z', '4', 'k'));
static_assert(param::kProgramNameSize == vst::kMaxProgNameLen);

constexpr float kMeterRest[param::kNumMeters] = {0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f};

constexpr auto kRelaxed = std::memory_order_relaxed;

}  // namespace

MaximizerEffect::MaximizerEffect(vst::HostCallback callback)
    : PluginBase(callback, param::kNumPrograms, param::kNumPublic) {
    // The core is a new effect already: its limiter set up for 44100 Hz, program 0 applied
    // (through the core, as no editor exists yet), settled.
    for (auto& slot : meterSlots) {
        slot.store(0.0f, kRelaxed);
    }
    meteringEnabled.store(0, kRelaxed);
    currentProgram.store(core_.currentProgram(), kRelaxed);

    hostRecord.numInputs = 2;
    hostRecord.numOutputs = 2;
    hostRecord.uniqueID = identity::kUniqueId;
    hostRecord.flags |= vst::effFlagsHasVu | vst::effFlagsCanMono | vst::effFlagsCanReplacing;
    mainsOff();
    // No other thread knows this effect yet: the reset lands before the first block.
    core_.settle();
}

MaximizerEffect::~MaximizerEffect() = default;

void MaximizerEffect::setParameter(int32_t index, float value) {
    if (param::isPublic(index)) {
        core_.setParameter(index, value);
    } else if (index >= param::kFirstMeter && index < param::kFirstMeter + param::kNumMeters) {
        meterSlots[index - param::kFirstMeter].store(value, kRelaxed);
    } else if (index == param::kMetering) {
        meteringEnabled.store(value != 0.0f ? 1 : 0, kRelaxed);
    }
    // 4, 11 and every index outside the map: nothing.

    // The base idle clears the mark and runs the editor's update, which does nothing in this
    // plug-in: no visible effect. The editor learns of the change through its setParameter
    // (MaximizerEditEffect), the one path from effect to editor.
    if (editor != nullptr) {
        editor->markUpdatePending();
    }
}

float MaximizerEffect::getParameter(int32_t index) {
    if (param::isPublic(index)) {
        return core_.parameter(index);
    }
    if (index >= param::kFirstMeter && index < param::kFirstMeter + param::kNumMeters) {
        return meterSlots[index - param::kFirstMeter].load(kRelaxed);
    }
    return 0.0f;
}

template <bool kAccumulate>
void MaximizerEffect::runBlock(float** inputs, float** outputs, int32_t sampleFrames) {
    const bool metering = meteringEnabled.load(kRelaxed) != 0;
    BlockMeters meters{{0.0f, 0.0f}, {0.0f, 0.0f}, 1.0f};
    BlockMeters* m = metering ? &meters : nullptr;
    if (kAccumulate) {
        core_.processAccumulating(inputs, outputs, sampleFrames, m);
    } else {
        core_.processReplacing(inputs, outputs, sampleFrames, m);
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
    if (applyProgram(program)) {
        // Every parameter may have moved, and hosts keep what they last read (automation
        // lanes, generic controls) unless asked to read again.
        updateDisplay();
    }
}

bool MaximizerEffect::applyProgram(int32_t program) {
    if (!core_.setCurrentProgram(program)) {
        return false;
    }
    currentProgram.store(program, kRelaxed);
    // Through the virtual setParameter, so that an editor-owning effect shows each value.
    for (int32_t i = 0; i < param::kNumPublic; ++i) {
        setParameter(i, core_.programValue(program, i));
    }
    return true;
}

void MaximizerEffect::changeSampleRate(float rate) {
    if (!core_.changeSampleRate(rate)) {
        return;
    }
    sampleRate.store(rate, kRelaxed);
    // Derives threshold, output gain and release length again for the new rate; the values
    // stay what hosts know.
    applyProgram(currentProgram.load(kRelaxed));
}

void MaximizerEffect::mainsOff() {
    for (int32_t i = 0; i < param::kNumMeters; ++i) {
        setParameter(param::kFirstMeter + i, kMeterRest[i]);
    }
    core_.postReset();
}

void MaximizerEffect::mainsOn() {}

}  // namespace qm
