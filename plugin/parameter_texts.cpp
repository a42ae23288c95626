// MaximizerEffect's texts: parameter names, labels and displays, program names, identity, from
// the parameter table and the identity. User-interface thread. Derived values are computed
// from the applied normalized values by the limiter's own setters on a scratch state, so they
// match the audio thread's limiter to the bit and never read it.
#include <cstdio>
#include <cstring>
#include <string>

#include "core/identity.h"
#include "plugin/maximizer_effect.h"

namespace qm {

namespace {

// The longest name, "ReleaseTime", with its terminator. Hosts give name buffers larger than
// the interface's nominal 8 bytes; the full name is what they show.
constexpr size_t kParamNameBytes = 12;

constexpr bool namesFit() {
    for (const param::Facts& f : param::kFacts) {
        if (std::char_traits<char>::length(f.name) >= kParamNameBytes ||
            std::char_traits<char>::length(f.unit) >= size_t(vst::kMaxParamStrLen)) {
            return false;
        }
    }
    return true;
}
static_assert(namesFit(), "a parameter's name or unit is longer than hosts are told to expect");

}  // namespace

void MaximizerEffect::renameProgram(const char* name) {
    core_.renameCurrentProgram(name);
}

void MaximizerEffect::copyProgramName(char* text) {
    if (text != nullptr) {
        std::snprintf(text, vst::kMaxProgNameLen, "%s", core_.programName(core_.currentProgram()));
    }
}

bool MaximizerEffect::copyProgramNameAt(int32_t, int32_t index, char* text) {
    const char* name = core_.programName(index);
    if (text == nullptr || name == nullptr) {
        return false;
    }
    std::snprintf(text, vst::kMaxProgNameLen, "%s", name);
    return true;
}

void MaximizerEffect::copyParameterName(int32_t index, char* text) {
    if (text != nullptr && param::isPublic(index)) {
        std::snprintf(text, kParamNameBytes, "%s", param::facts(index).name);
    }
}

void MaximizerEffect::copyParameterLabel(int32_t index, char* text) {
    // The switch has no unit: its label is left as the host had it.
    if (text != nullptr && param::isPublic(index) && param::facts(index).unit[0] != '\0') {
        std::snprintf(text, vst::kMaxParamStrLen, "%s", param::facts(index).unit);
    }
}

void MaximizerEffect::copyParameterDisplay(int32_t index, char* text) {
    if (text == nullptr || !param::isPublic(index)) {
        return;
    }
    const param::Facts& facts = param::facts(index);
    const float value = core_.parameter(index);
    if (facts.curve == param::Curve::kSwitch) {
        std::snprintf(text, vst::kMaxParamStrLen, "%s", param::kSwitchWords[value != 0.0f]);
        return;
    }
    // The limiter's own derived value where it keeps one; the table's curve, which gives the
    // same bits (tests/core), for any other.
    LimiterState derived;
    float shown = float(param::shownValue(facts, double(value)));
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
            break;
    }
    // Applied values lie in 0..1, so the widest text is "1000.0".
    std::snprintf(text, vst::kMaxParamStrLen, "%.*f", int(facts.textDecimals), double(shown));
}

bool MaximizerEffect::copyEffectName(char* text) {
    if (text == nullptr) {
        return false;
    }
    std::snprintf(text, vst::kMaxEffectNameLen, "%s", identity::kEffectName);
    return true;
}

bool MaximizerEffect::copyVendorString(char* text) {
    if (text == nullptr) {
        return false;
    }
    std::snprintf(text, vst::kMaxVendorStrLen, "%s", identity::kVendor);
    return true;
}

bool MaximizerEffect::copyProductString(char* text) {
    if (text == nullptr) {
        return false;
    }
    std::snprintf(text, vst::kMaxProductStrLen, "%s", identity::kProductName);
    return true;
}

}  // namespace qm
