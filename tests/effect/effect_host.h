// Test host for the effect tests: a recording host callback, an effect made through the
// library entry and driven only through its AEffect record, and small helpers for texts and
// blocks. Single-threaded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/aeffect.h"

namespace qm::test {

struct HostCall {
    bool withEffect = false;
    int32_t opcode = 0;
    int32_t index = 0;
    intptr_t value = 0;
    float opt = 0.0f;
    // audioMasterAutomate and audioMasterUpdateDisplay: the effect's getParameter(index) then
    float appliedAtCall = 0.0f;
};

/// The host callback every test effect gets. Answers audioMasterVersion with `versionAnswer`
/// and everything else with 0; remembers every call.
struct RecordingHost {
    static intptr_t callback(vst::AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                             void* ptr, float opt);
    static void clear() { calls.clear(); }
    static std::vector<HostCall> calls;
    static intptr_t versionAnswer;
};

/// Restores the host's version answer at the end of a test.
struct VersionAnswer {
    explicit VersionAnswer(intptr_t answer) { RecordingHost::versionAnswer = answer; }
    ~VersionAnswer() { RecordingHost::versionAnswer = 2400; }
};

/// An effect as a host holds it: the record from VSTPluginMain, closed on destruction.
class HostedEffect {
  public:
    HostedEffect();
    explicit HostedEffect(vst::AEffect* record) : record_(record) {}
    ~HostedEffect();
    HostedEffect(const HostedEffect&) = delete;
    HostedEffect& operator=(const HostedEffect&) = delete;

    vst::AEffect* record() const { return record_; }
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);
    void set(int32_t index, float value) { record_->setParameter(record_, index, value); }
    float get(int32_t index) { return record_->getParameter(record_, index); }
    /// The text an opcode writes into a buffer prefilled with '#'; "#..." means untouched.
    std::string text(int32_t opcode, int32_t index = 0);
    std::string display(int32_t index) { return text(vst::effGetParamDisplay, index); }
    /// One processReplacing block of the given stereo input; returns L0, R0, L1, R1, ...
    std::vector<float> replacing(const std::vector<float>& left, const std::vector<float>& right);
    /// A block of no frames: replays the changes pending for the audio thread.
    void emptyBlock();
    /// Closes the effect now (effClose); the record is gone afterwards.
    void close();

  private:
    vst::AEffect* record_ = nullptr;
};

}  // namespace qm::test
