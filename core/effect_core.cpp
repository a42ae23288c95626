// EffectCore: parameters, programs, the hand-over of every limiter change to the audio thread,
// and the blocks.
#include "core/effect_core.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace qm {

namespace {

// Pending-change bits: bit i for public parameter i, then the changes that are no parameter.
// A threshold change, a sample-rate change and a reset each reset the limiter, and a reset
// copies the release length in force into the running count; so besides what changed, the mask
// keeps which length the window's last reset counted from.
constexpr uint32_t pendingParameter(int32_t index) {
    return 1u << index;
}
constexpr uint32_t kPendingThreshold = pendingParameter(param::kThreshold);
constexpr uint32_t kPendingMaxOutput = pendingParameter(param::kMaxOutput);
constexpr uint32_t kPendingRelease = pendingParameter(param::kReleaseTime);
constexpr uint32_t kPendingArc = pendingParameter(param::kArc);
constexpr uint32_t kParameterBits = (1u << param::kNumPublic) - 1;
constexpr uint32_t kPendingReset = 1u << (param::kNumPublic + 0);
constexpr uint32_t kPendingSampleRate = 1u << (param::kNumPublic + 1);
// A ReleaseTime came after the window's last reset (or the window has no reset yet).
constexpr uint32_t kReleaseSinceReset = 1u << (param::kNumPublic + 2);
// The last reset counted from releaseAtReset_, a ReleaseTime of this window. Without it, from
// the length the limiter had before the window, or from the new sample rate's 10 ms.
constexpr uint32_t kReleaseAtReset = 1u << (param::kNumPublic + 3);
constexpr uint32_t kResetting = kPendingThreshold | kPendingReset | kPendingSampleRate;

static_assert(param::kNumPublic + 4 <= 32, "the pending-change bits fit one 32-bit mask");
static_assert(((kPendingReset | kPendingSampleRate | kReleaseSinceReset | kReleaseAtReset) &
               kParameterBits) == 0,
              "no pending-change bit of its own is read as a parameter's");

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

constexpr auto kRelaxed = std::memory_order_relaxed;
constexpr float kStartRate = 44100.0f;

bool isUsableSampleRate(float rate) {
    return rate >= 0.0f && rate <= std::numeric_limits<float>::max();  // false for NaN
}

}  // namespace

EffectCore::EffectCore() {
    for (auto& v : paramValues_) {
        v.store(0.0f, kRelaxed);
    }
    pendingSampleRate_.store(kStartRate, kRelaxed);
    limiter_.setSampleRate(kStartRate);
    limiter_.setThreshold(0.0f);

    for (Program& p : programs_) {
        for (int32_t i = 0; i < param::kNumPublic; ++i) {
            p.values[i].store(param::facts(i).defaultValue, kRelaxed);
        }
        std::memset(p.name, 0, sizeof p.name);
        std::strcpy(p.name, param::kDefaultProgramName);
    }
    selectProgram(0);
    postReset();
    // No other thread knows this core yet: settle the limiter now, so that a new effect's state
    // is complete before its first block.
    settle();
}

void EffectCore::setParameter(int32_t index, float value) {
    float stored = 0.0f;
    if (!param::isPublic(index) || !param::storedValue(index, value, stored)) {
        return;
    }
    paramValues_[index].store(stored, kRelaxed);
    programs_[currentProgram_.load(kRelaxed)].values[index].store(stored, kRelaxed);
    postChange(pendingParameter(index));
}

float EffectCore::parameter(int32_t index) const {
    return param::isPublic(index) ? paramValues_[index].load(kRelaxed) : 0.0f;
}

bool EffectCore::setCurrentProgram(int32_t program) {
    if (program < 0 || program >= param::kNumPrograms) {
        return false;
    }
    currentProgram_.store(program, kRelaxed);
    return true;
}

float EffectCore::programValue(int32_t program, int32_t index) const {
    if (program < 0 || program >= param::kNumPrograms || !param::isPublic(index)) {
        return 0.0f;
    }
    return programs_[program].values[index].load(kRelaxed);
}

void EffectCore::selectProgram(int32_t program) {
    if (!setCurrentProgram(program)) {
        return;
    }
    for (int32_t i = 0; i < param::kNumPublic; ++i) {
        setParameter(i, programValue(program, i));
    }
}

const char* EffectCore::programName(int32_t program) const {
    if (program < 0 || program >= param::kNumPrograms) {
        return nullptr;
    }
    return programs_[program].name;
}

void EffectCore::renameCurrentProgram(const char* name) {
    if (name == nullptr) {
        return;
    }
    // Longer names are cut to what the record holds; reading stops there too.
    char* target = programs_[currentProgram_.load(kRelaxed)].name;
    const size_t length = strnlen(name, param::kProgramNameSize - 1);
    std::memcpy(target, name, length);
    target[length] = '\0';
}

bool EffectCore::changeSampleRate(float rate) {
    if (!isUsableSampleRate(rate)) {
        return false;
    }
    pendingSampleRate_.store(rate, kRelaxed);
    postChange(kPendingSampleRate);
    return true;
}

void EffectCore::postReset() {
    postChange(kPendingReset);
}

void EffectCore::postChange(uint32_t change) {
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

void EffectCore::settle() {
    // A plain load first: the exchange, a locked instruction, costs more than a short block's
    // quiet path, and there is seldom anything to take.
    if (pending_.load(kRelaxed) != 0) {
        replayPendingChanges(pending_.exchange(0, std::memory_order_acquire));
    }
}

// Thread: audio (or the constructor). Gives the limiter the state that calling its setters in
// the order of the posted calls would have given it. Only the window's last reset shows in the
// state, and it counts from the release length set last before it: the new sample rate's
// 10 ms (set first; its program re-application is posted after it), or releaseAtReset_, set
// before the resets. Everything else lands on its newest value in any order.
void EffectCore::replayPendingChanges(uint32_t bits) {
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
void EffectCore::runBlock(const float* const* inputs, float* const* outputs, int32_t frames,
                          BlockMeters* meters) {
    settle();
    const bool readable = inputs != nullptr && outputs != nullptr && inputs[0] != nullptr &&
                          inputs[1] != nullptr && outputs[0] != nullptr && outputs[1] != nullptr;
    if (meters != nullptr) {
        *meters = BlockMeters{{0.0f, 0.0f}, {0.0f, 0.0f}, 1.0f};
    }
    if (!readable || frames <= 0) {
        return;
    }
    if (kAccumulate) {
        processBlockAccumulating(limiter_, limiterFacts_, inputs[0], inputs[1], outputs[0],
                                 outputs[1], frames, meters);
    } else {
        processBlockReplacing(limiter_, limiterFacts_, inputs[0], inputs[1], outputs[0], outputs[1],
                              frames, meters);
    }
}

void EffectCore::processReplacing(const float* const* inputs, float* const* outputs, int32_t frames,
                                  BlockMeters* meters) {
    runBlock<false>(inputs, outputs, frames, meters);
}

void EffectCore::processAccumulating(const float* const* inputs, float* const* outputs,
                                     int32_t frames, BlockMeters* meters) {
    runBlock<true>(inputs, outputs, frames, meters);
}

}  // namespace qm
