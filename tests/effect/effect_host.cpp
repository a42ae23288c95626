// Test host for the effect tests: recording callback and the record-driven effect wrapper.
#include "tests/effect/effect_host.h"

#include <cstring>

#include "plugin/maximizer_effect.h"

namespace qm::test {

// Keeps what effects tell their host in one static list, shared by all that use this callback, and
// drives an effect purely through the function pointers of its record. The list grows until a test
// clears it, so calls made while an effect is being created are in it too.
std::vector<HostCall> RecordingHost::calls;
intptr_t RecordingHost::versionAnswer = 2400;

intptr_t RecordingHost::callback(vst::AEffect* effect, int32_t opcode, int32_t index,
                                 intptr_t value, void*, float opt) {
    HostCall call{effect != nullptr, opcode, index, value, opt, 0.0f};
    // Reads the parameter back inside the callback, so a test sees the value in force at that
    // moment, not a later one. Without an effect the field stays 0.
    if ((opcode == vst::audioMasterAutomate || opcode == vst::audioMasterUpdateDisplay) &&
        effect != nullptr) {
        call.appliedAtCall = effect->getParameter(effect, index);
    }
    calls.push_back(call);
    return opcode == vst::audioMasterVersion ? versionAnswer : 0;
}

HostedEffect::HostedEffect() : record_(VSTPluginMain(&RecordingHost::callback)) {}

HostedEffect::~HostedEffect() {
    close();
}

// Clearing record_ makes a second call do nothing, so the destructor may follow an explicit
// close().
void HostedEffect::close() {
    if (record_ != nullptr) {
        record_->dispatcher(record_, vst::effClose, 0, 0, nullptr, 0.0f);
        record_ = nullptr;
    }
}

intptr_t HostedEffect::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt) {
    return record_->dispatcher(record_, opcode, index, value, ptr, opt);
}

std::string HostedEffect::text(int32_t opcode, int32_t index) {
    char buffer[256];
    std::memset(buffer, '#', sizeof buffer);
    // Ends the string even if the opcode writes nothing: the result is then 255 '#' characters.
    buffer[sizeof buffer - 1] = '\0';
    dispatch(opcode, index, 0, buffer);
    return std::string(buffer, strnlen(buffer, sizeof buffer));
}

std::vector<float> HostedEffect::replacing(const std::vector<float>& left,
                                           const std::vector<float>& right) {
    std::vector<float> inL = left;
    std::vector<float> inR = right;
    // The -7 marks samples the effect leaves unwritten. The frame count comes from left, so right
    // must be as long.
    std::vector<float> outL(left.size(), -7.0f);
    std::vector<float> outR(right.size(), -7.0f);
    float* inputs[2] = {inL.data(), inR.data()};
    float* outputs[2] = {outL.data(), outR.data()};
    record_->processReplacing(record_, inputs, outputs, int32_t(left.size()));
    std::vector<float> interleaved;
    for (size_t i = 0; i < left.size(); ++i) {
        interleaved.push_back(outL[i]);
        interleaved.push_back(outR[i]);
    }
    return interleaved;
}

void HostedEffect::emptyBlock() {
    float l = 0.0f;
    float r = 0.0f;
    float* inputs[2] = {&l, &r};
    float* outputs[2] = {&l, &r};
    record_->processReplacing(record_, inputs, outputs, 0);
}

}  // namespace qm::test
