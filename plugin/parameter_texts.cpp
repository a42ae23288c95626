// MaximizerEffect's texts: parameter names, labels and displays, program names, identity.
// User-interface thread. Derived values are computed from the applied normalized values by the
// limiter's own setters on a scratch state, so they match the audio thread's limiter to the
// bit and never read it.
#include <cstdio>
#include <cstring>

#include "plugin/maximizer_effect.h"

namespace qm {

namespace {

// The longest name, "ReleaseTime", with its terminator. Hosts give name buffers larger than
// the interface's nominal 8 bytes; the full name is what they show.
constexpr size_t kParamNameBytes = 12;
constexpr size_t kProgramNameChars = vst::kMaxProgNameLen - 1;

const char* const kNames[param::kNumPublic] = {"Threshold", "MaxOutput", "ReleaseTime", "ARC"};

}  // namespace

void MaximizerEffect::renameProgram(const char* name) {
    if (name == nullptr) {
        return;
    }
    // Longer names are cut to what the record holds; reading stops there too.
    char* target = programs_[currentProgram.load(std::memory_order_relaxed)].name;
    const size_t length = strnlen(name, kProgramNameChars);
    std::memcpy(target, name, length);
    target[length] = '\0';
}

void MaximizerEffect::copyProgramName(char* text) {
    if (text != nullptr) {
        std::snprintf(text, vst::kMaxProgNameLen, "%s",
                      programs_[currentProgram.load(std::memory_order_relaxed)].name);
    }
}

bool MaximizerEffect::copyProgramNameAt(int32_t, int32_t index, char* text) {
    if (text == nullptr || index < 0 || index >= param::kNumPrograms) {
        return false;
    }
    std::snprintf(text, vst::kMaxProgNameLen, "%s", programs_[index].name);
    return true;
}

void MaximizerEffect::copyParameterName(int32_t index, char* text) {
    if (text != nullptr && index >= 0 && index < param::kNumPublic) {
        std::snprintf(text, kParamNameBytes, "%s", kNames[index]);
    }
}

void MaximizerEffect::copyParameterLabel(int32_t index, char* text) {
    if (text == nullptr) {
        return;
    }
    switch (index) {
        case param::kThreshold:
        case param::kMaxOutput:
            std::snprintf(text, vst::kMaxParamStrLen, "dB");
            return;
        case param::kReleaseTime:
            std::snprintf(text, vst::kMaxParamStrLen, "ms");
            return;
        default:
            return;  // the switch has no unit
    }
}

void MaximizerEffect::copyParameterDisplay(int32_t index, char* text) {
    if (text == nullptr || index < 0 || index >= param::kNumPublic) {
        return;
    }
    const float value = paramValues_[index].load(std::memory_order_relaxed);
    LimiterState derived;
    float shown = 0.0f;
    switch (index) {
        case param::kThreshold:
            derived.setThreshold(value);
            shown = derived.thresholdDb;
            break;
        case param::kMaxOutput:
            derived.setMaxOutput(value);
            shown = derived.maxOutputDb;
            break;
        case param::kReleaseTime:
            derived.setReleaseTime(value);
            shown = derived.releaseMs;
            break;
        default:
            std::snprintf(text, vst::kMaxParamStrLen, "%s", value != 0.0f ? "On" : "Off");
            return;
    }
    // Applied values lie in 0..1, so the widest text is "1000.0".
    std::snprintf(text, vst::kMaxParamStrLen, "%.1f", static_cast<double>(shown));
}

bool MaximizerEffect::copyEffectName(char* text) {
    if (text == nullptr) {
        return false;
    }
    std::snprintf(text, vst::kMaxEffectNameLen, "Quarnel Maximizer");
    return true;
}

bool MaximizerEffect::copyVendorString(char* text) {
    if (text == nullptr) {
        return false;
    }
    std::snprintf(text, vst::kMaxVendorStrLen, "Tindervale");
    return true;
}

bool MaximizerEffect::copyProductString(char* text) {
    if (text == nullptr) {
        return false;
    }
    std::snprintf(text, vst::kMaxProductStrLen, "Quarnel Maximizer");
    return true;
}

}  // namespace qm
