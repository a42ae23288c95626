// The host-facing base of every effect: fills the AEffect record, turns dispatcher opcodes into
// virtual operations or fixed answers, and offers the host calls an editor makes.
//
// Contract. A host reaches an effect only through the AEffect record in `hostRecord`: its five
// entry functions are static trampolines that find the effect through the record's object
// field. A null record, or one that this base did not fill, is ignored (dispatcher answers 0,
// getParameter 0.0). No exception leaves a trampoline; an effect operation that throws is
// answered like an unknown opcode. effClose destroys the effect inside the trampoline.
//
// Threads. Hosts call the dispatcher mostly from their user-interface thread, process and
// processReplacing from their audio thread (one at a time), and setParameter / getParameter
// from any thread. Program changes (effSetProgram), effSetSampleRate and effMainsChanged may
// also come from any thread while a block runs; derived effects keep those race-free. The
// fields below that such calls write are atomics for that reason.
//
// Allocation: none after construction.
#pragma once

#include <atomic>
#include <cstdint>

#include "host/aeffect.h"

namespace qm {

class EditorBase;

class PluginBase {
  public:
    /// Thread: the creating one (the host's, inside the library entry).
    PluginBase(vst::HostCallback hostCallback, int32_t numPrograms, int32_t numParams);
    /// Destroys the editor, if any. Thread: user interface (effClose).
    virtual ~PluginBase();
    PluginBase(const PluginBase&) = delete;
    PluginBase& operator=(const PluginBase&) = delete;

    /// The effect behind a record, or null for a null record or one this base did not fill.
    /// Thread: any.
    static PluginBase* fromRecord(vst::AEffect* record);

    // Virtual operations, in slot order. The defaults do nothing and answer 0, false or the
    // stored field, so a derived effect overrides only what it has.

    /// Thread: any.
    virtual void setParameter(int32_t index, float value);
    /// Thread: any.
    virtual float getParameter(int32_t index);
    /// setParameter, then audioMasterAutomate (index, opt = value) when a host callback is set.
    /// Thread: the editor's (user interface).
    virtual void automateParameter(int32_t index, float value);
    /// Adds into / overwrites the two output channels. Thread: audio.
    virtual void process(float** inputs, float** outputs, int32_t sampleFrames);
    virtual void processReplacing(float** inputs, float** outputs, int32_t sampleFrames);
    /// The opcode table of the host interface. Thread: see the contract above.
    virtual intptr_t dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt);
    /// Called only with 0 <= program < numPrograms. Thread: any.
    virtual void selectProgram(int32_t program);
    /// Text operations: the caller owns the buffer. Thread: user interface.
    virtual void renameProgram(const char* name);
    virtual void copyProgramName(char* text);
    virtual void copyParameterLabel(int32_t index, char* text);
    virtual void copyParameterDisplay(int32_t index, char* text);
    virtual void copyParameterName(int32_t index, char* text);
    /// Called only with a usable rate (isUsableSampleRate). Thread: any.
    virtual void changeSampleRate(float rate);
    /// Stores blockSize. Thread: any.
    virtual void changeBlockSize(int32_t size);
    /// effMainsChanged 0 and any other value. Thread: any.
    virtual void mainsOff();
    virtual void mainsOn();
    /// Thread: user interface.
    virtual bool copyProgramNameAt(int32_t category, int32_t index, char* text);
    virtual bool copyEffectName(char* text);
    virtual bool copyVendorString(char* text);
    virtual bool copyProductString(char* text);

    // Host calls the editor makes. Each answers the host's reply, 0 without a host callback.
    // Thread: user interface.
    intptr_t beginEdit(int32_t index);  // audioMasterBeginEdit
    intptr_t endEdit(int32_t index);    // audioMasterEndEdit
    intptr_t hostIdle();                // audioMasterIdle
    /// audioMasterUpdateDisplay: asks the host to read the parameters and programs again (a
    /// program change moved them all). Hosts that do not know it answer 0. Thread: any.
    intptr_t updateDisplay();

    /// 0 (either sign) or any finite rate above it. NaN, infinities and negative rates from
    /// the host are ignored: timing counted from them would be negative or undefined. The
    /// effect's limiter copes with the rest, down to 0 Hz and up to the largest float.
    /// Thread: any.
    static bool isUsableSampleRate(float rate);

    // Fields. Written on the creating thread unless noted.
    std::atomic<float> sampleRate{44100.0f};  // Hz; effSetSampleRate / 43 (any thread)
    EditorBase* editor = nullptr;  // owned; set by the editor's construction, never changed
    vst::HostCallback hostCallback = nullptr;
    int32_t numPrograms = 0;
    int32_t numParams = 0;
    std::atomic<int32_t> currentProgram{0};  // selectProgram (any thread)
    std::atomic<int32_t> blockSize{1024};    // frames; effSetBlockSize / 43, read by nothing
    vst::AEffect hostRecord;                 // what the host holds; object leads back here

  private:
    intptr_t callHost(int32_t opcode, int32_t index, intptr_t value, float opt);
    intptr_t editorDispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
};

static_assert(std::atomic<float>::is_always_lock_free);
static_assert(std::atomic<int32_t>::is_always_lock_free);

}  // namespace qm
