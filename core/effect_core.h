// EffectCore: what the plug-in does, whatever format carries it: the four public parameters and
// the five programs, the hand-over of every limiter change to the audio thread, and the limiter
// run over blocks with their meters. Knows no plug-in format: the VST 2 effect (plugin/) and
// the LV2 plug-in (lv2/) are thin adapters that own one core each.
//
// Threads.
//  - Construction and destruction: the thread that makes the effect (the host's).
//  - setParameter, selectProgram, setCurrentProgram, changeSampleRate, postReset and the
//    readers: any thread, also while a block runs. The changes travel as atomics and a mask of
//    pending changes; the next block replays them, so that its limiter is, field by field, what
//    calling the limiter's setters in the order of the calls gives, for any calls made from one
//    thread between two blocks. What they leave for parameter() is right the moment they
//    return. Calls racing from two threads each apply whole; which one wins is the callers'
//    ordering.
//  - processReplacing, processAccumulating, settle: the audio thread, one block at a time (or
//    any thread while no block runs). The audio thread alone owns the stepping limiter.
//  - Program names: the user-interface thread.
//
// Failure. Nothing throws or reports. Public values are clamped into 0..1 (-0.0 stays -0.0), a
// NaN for a parameter other than the switch is ignored, the switch is on above 0.5 (so NaN is
// off); sample rates that are NaN, infinite or negative are ignored. A block with a negative
// frame count or missing buffers is processed as a block of no frames.
//
// Allocation: none. The core is plain data of about 24 KB (the limiter's record of facts
// included), held inline by its owner and allocated with it; no call allocates, on any thread,
// the first block on a new audio thread included.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/parameters.h"
#include "dsp/limiter_state.h"

namespace qm {

/// One stored program. Values may be written by setParameter on any thread; the name belongs
/// to the user-interface thread.
struct Program {
    std::atomic<float> values[param::kNumPublic];  // normalized values of parameters 0 to 3
    char name[param::kProgramNameSize];            // zero-terminated, at most 23 characters
};

class EffectCore {
  public:
    /// A new effect: the limiter set up for 44100 Hz, the five programs at their defaults and
    /// named "Default", program 0 applied, the limiter reset, all settled before any block.
    EffectCore();
    EffectCore(const EffectCore&) = delete;
    EffectCore& operator=(const EffectCore&) = delete;

    /// A public parameter (0 to 3): stores the value (param::storedValue) as applied and in
    /// the current program, and posts it to the audio thread. Other indices: nothing. Any
    /// thread.
    void setParameter(int32_t index, float value);
    /// The applied normalized value of a public parameter; 0.0 for any other index. Any thread.
    float parameter(int32_t index) const;

    /// The program edits go into. Any thread.
    int32_t currentProgram() const { return currentProgram_.load(std::memory_order_relaxed); }
    /// Makes `program` current without applying it; false (nothing changes) outside 0 to 4.
    bool setCurrentProgram(int32_t program);
    /// A stored value of a program; 0.0 outside the table. Any thread.
    float programValue(int32_t program, int32_t index) const;
    /// Makes `program` current and applies its four values through setParameter, in index
    /// order. Programs outside 0 to 4 are ignored. Any thread.
    void selectProgram(int32_t program);

    /// A program's name, or null outside 0 to 4. User-interface thread.
    const char* programName(int32_t program) const;
    /// Names the current program; longer names are cut to 23 characters. Null: nothing.
    /// User-interface thread.
    void renameCurrentProgram(const char* name);

    /// Posts the limiter's new rate (it sets a 10 ms release and resets); the caller applies
    /// the current program again after it. False, and nothing posted, for a rate that is NaN,
    /// infinite or negative. Any thread.
    bool changeSampleRate(float rate);
    /// Posts a reset of the limiter (the host switching the effect off). Any thread.
    void postReset();

    /// Replays the pending changes, then limits one block of two channels, overwriting or
    /// adding into the outputs. With meters, they get the block's peaks and lowest gain (0, 0
    /// and 1 for a block of no frames); null: metering off. Thread: audio.
    void processReplacing(const float* const* inputs, float* const* outputs, int32_t frames,
                          BlockMeters* meters);
    void processAccumulating(const float* const* inputs, float* const* outputs, int32_t frames,
                             BlockMeters* meters);
    /// Replays the pending changes now. Thread: audio, or any thread while no block runs.
    void settle();

    /// The audio thread's limiter. Thread: audio, or any thread while no block runs (tests,
    /// benchmarks); changes still pending are replayed by the next block.
    const LimiterState& audioLimiter() const { return limiter_; }

  private:
    void postChange(uint32_t change);
    void replayPendingChanges(uint32_t bits);
    template <bool kAccumulate>
    void runBlock(const float* const* inputs, float* const* outputs, int32_t frames,
                  BlockMeters* meters);

    LimiterState limiter_;  // owned by the audio thread after construction
    Program programs_[param::kNumPrograms];
    std::atomic<float> paramValues_[param::kNumPublic];  // as applied; read by parameter()
    std::atomic<int32_t> currentProgram_{0};

    // Mailbox to the audio thread: what changed since the last block (pending-change bits,
    // effect_core.cpp), and the inputs the replay needs beyond paramValues_.
    std::atomic<uint32_t> pending_{0};
    std::atomic<float> pendingSampleRate_{44100.0f};
    std::atomic<float> releaseAtReset_{0.0f};  // ReleaseTime in force at the last reset posted

    // The block functions' record for limiter_, the audio thread's. Last, so that the fields
    // every block reads lie together before its 24 KB.
    LimiterFacts limiterFacts_;
};

static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<int32_t>::is_always_lock_free);
static_assert(std::atomic<uint32_t>::is_always_lock_free);

}  // namespace qm
