// The host-facing base of every effect: record, trampolines, the opcode table, host calls.
#include "host/plugin_base.h"

#include <limits>

#include "host/editor_base.h"

namespace qm {

namespace {

using vst::AEffect;

constexpr intptr_t kIdentifyAnswer = vst::fourCharCode('N', 'v', 'E', 'f');
constexpr intptr_t kVstVersion = 2300;

// The host passes value as intptr_t, wider than int32_t on 64-bit builds. A plain cast there would
// drop the high bits, so 4294967297 would arrive as 1; callers ask here first and choose their own
// fallback.
bool fitsInt32(intptr_t v) {
    return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
}

// Float to int32 by truncation; 0 where the conversion would be undefined.
int32_t truncateToInt32(float v) {
    // Written as a negated range test so that NaN, which fails both comparisons, also lands in the
    // 0 branch. The lower bound is exclusive, so exactly -2147483648.0f gives 0 as well. Inside
    // the range 1.9 becomes 1 and -1.9 becomes -1.
    if (!(v > -2147483648.0f && v < 2147483648.0f)) {
        return 0;
    }
    return static_cast<int32_t>(v);
}

// The trampolines: what the host calls. Each finds the effect and keeps every exception on
// this side of the boundary.

intptr_t dispatchEntry(AEffect* record, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                       float opt) {
    PluginBase* effect = PluginBase::fromRecord(record);
    if (effect == nullptr) {
        return 0;
    }
    try {
        const intptr_t answer = effect->dispatcher(opcode, index, value, ptr, opt);
        // The dispatcher has already run, so an override sees effClose while the whole object is
        // still alive. The record is a member of the effect and dies with it: nothing may touch
        // record or effect after the delete, and the reply is a constant instead of the
        // dispatcher's answer.
        if (opcode == vst::effClose) {
            delete effect;
            return 1;
        }
        return answer;
    } catch (...) {
        return 0;
    }
}

// An exception ends the block early and is swallowed; the output buffers then hold whatever was
// written up to that point.
void processEntry(AEffect* record, float** inputs, float** outputs, int32_t sampleFrames) {
    if (PluginBase* effect = PluginBase::fromRecord(record)) {
        try {
            effect->process(inputs, outputs, sampleFrames);
        } catch (...) {
        }
    }
}

void processReplacingEntry(AEffect* record, float** inputs, float** outputs, int32_t sampleFrames) {
    if (PluginBase* effect = PluginBase::fromRecord(record)) {
        try {
            effect->processReplacing(inputs, outputs, sampleFrames);
        } catch (...) {
        }
    }
}

void setParameterEntry(AEffect* record, int32_t index, float value) {
    if (PluginBase* effect = PluginBase::fromRecord(record)) {
        try {
            effect->setParameter(index, value);
        } catch (...) {
        }
    }
}

float getParameterEntry(AEffect* record, int32_t index) {
    if (PluginBase* effect = PluginBase::fromRecord(record)) {
        try {
            return effect->getParameter(index);
        } catch (...) {
        }
    }
    // Reached both for a record that is not ours and after an exception from the effect.
    return 0.0f;
}

}  // namespace

PluginBase::PluginBase(vst::HostCallback callback, int32_t programs, int32_t params)
    : hostCallback(callback), numPrograms(programs), numParams(params) {
    // Clearing comes first, which leaves flags at zero. The editor flag is added later by the
    // EditorBase constructor, so an editor can only be created once this body has run, for example
    // in a derived constructor.
    hostRecord = vst::AEffect{};
    hostRecord.magic = vst::kEffectMagic;
    hostRecord.dispatcher = &dispatchEntry;
    hostRecord.process = &processEntry;
    hostRecord.processReplacing = &processReplacingEntry;
    hostRecord.setParameter = &setParameterEntry;
    hostRecord.getParameter = &getParameterEntry;
    hostRecord.numPrograms = programs;
    hostRecord.numParams = params;
    hostRecord.ioRatio = 1.0f;
    // Stored as a PluginBase pointer, because fromRecord casts the void pointer back to exactly
    // that type. A pointer to a derived class could differ in address under multiple inheritance.
    hostRecord.object = this;
    hostRecord.version = 1;
}

// The pointer is cleared before the delete, so ~EditorBase finds effect->editor no longer equal to
// itself and leaves the effect alone. The derived part of the effect is already gone by now, so an
// editor's destructor must not rely on it.
PluginBase::~PluginBase() {
    EditorBase* owned = editor;
    editor = nullptr;
    delete owned;
}

PluginBase* PluginBase::fromRecord(vst::AEffect* record) {
    // Our dispatcher in the record is the cheap proof that the object field is ours.
    if (record == nullptr || record->magic != vst::kEffectMagic ||
        record->dispatcher != &dispatchEntry || record->object == nullptr) {
        return nullptr;
    }
    auto* effect = static_cast<PluginBase*>(record->object);
    // A byte copy of the record passes all the tests above, since it carries the same magic,
    // dispatcher and object. Only the address tells it apart, so only the record embedded in the
    // effect is accepted.
    return &effect->hostRecord == record ? effect : nullptr;
}

bool PluginBase::isUsableSampleRate(float rate) {
    return rate >= 0.0f && rate <= std::numeric_limits<float>::max();  // false for NaN
}

void PluginBase::setParameter(int32_t, float) {}

float PluginBase::getParameter(int32_t) {
    return 0.0f;
}

// The value is applied before the host is told, so a host that reads the parameter back from
// within the callback can already get the new one. The value travels in opt; the integer value
// slot stays 0.
void PluginBase::automateParameter(int32_t index, float value) {
    setParameter(index, value);
    callHost(vst::audioMasterAutomate, index, 0, value);
}

void PluginBase::process(float**, float**, int32_t) {}

void PluginBase::processReplacing(float**, float**, int32_t) {}

void PluginBase::selectProgram(int32_t program) {
    // Relaxed order is enough for the bare number but publishes no other data with it. There is no
    // range check here: effSetProgram makes it, and any direct caller has to do the same.
    currentProgram.store(program, std::memory_order_relaxed);
}

void PluginBase::renameProgram(const char*) {}
void PluginBase::copyProgramName(char*) {}
void PluginBase::copyParameterLabel(int32_t, char*) {}
void PluginBase::copyParameterDisplay(int32_t, char*) {}
void PluginBase::copyParameterName(int32_t, char*) {}

void PluginBase::changeSampleRate(float rate) {
    // Repeats the dispatcher's test for callers that come here directly; an unusable rate leaves
    // the previous one in place.
    if (isUsableSampleRate(rate)) {
        sampleRate.store(rate, std::memory_order_relaxed);
    }
}

void PluginBase::changeBlockSize(int32_t size) {
    blockSize.store(size, std::memory_order_relaxed);
}

void PluginBase::mainsOff() {}
void PluginBase::mainsOn() {}

bool PluginBase::copyProgramNameAt(int32_t, int32_t, char*) {
    return false;
}
bool PluginBase::copyEffectName(char*) {
    return false;
}
bool PluginBase::copyVendorString(char*) {
    return false;
}
bool PluginBase::copyProductString(char*) {
    return false;
}

intptr_t PluginBase::beginEdit(int32_t index) {
    return callHost(vst::audioMasterBeginEdit, index, 0, 0.0f);
}

intptr_t PluginBase::endEdit(int32_t index) {
    return callHost(vst::audioMasterEndEdit, index, 0, 0.0f);
}

intptr_t PluginBase::hostIdle() {
    return callHost(vst::audioMasterIdle, 0, 0, 0.0f);
}

intptr_t PluginBase::updateDisplay() {
    return callHost(vst::audioMasterUpdateDisplay, 0, 0, 0.0f);
}

// Passes the address of our own record, by which the host knows which effect is calling, and
// always a null ptr. The call is synchronous, so the host may call back into the effect before it
// returns.
intptr_t PluginBase::callHost(int32_t opcode, int32_t index, intptr_t value, float opt) {
    if (hostCallback == nullptr) {
        return 0;
    }
    return hostCallback(&hostRecord, opcode, index, value, nullptr, opt);
}

// The meaning of index, value, ptr and opt changes with the opcode. Text pointers are handed on as
// they came, so an override that writes through one must deal with null itself.
intptr_t PluginBase::dispatcher(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                float opt) {
    switch (opcode) {
        case vst::effClose:
            return 1;  // the trampoline destroys the effect
        case vst::effSetProgram:
            // Compared at full width before the cast. With 8 programs, 7 is selected while 8 and
            // -1 are ignored; the answer is 0 in each case.
            if (value >= 0 && value < numPrograms) {
                selectProgram(static_cast<int32_t>(value));
            }
            return 0;
        case vst::effGetProgram:
            return currentProgram.load(std::memory_order_relaxed);
        case vst::effSetProgramName:
            renameProgram(static_cast<const char*>(ptr));
            return 0;
        case vst::effGetProgramName:
            copyProgramName(static_cast<char*>(ptr));
            return 0;
        case vst::effGetParamLabel:
            copyParameterLabel(index, static_cast<char*>(ptr));
            return 0;
        case vst::effGetParamDisplay:
            copyParameterDisplay(index, static_cast<char*>(ptr));
            return 0;
        case vst::effGetParamName:
            copyParameterName(index, static_cast<char*>(ptr));
            return 0;
        case vst::effSetSampleRate:
            if (isUsableSampleRate(opt)) {
                changeSampleRate(opt);
            }
            return 0;
        case vst::effSetBlockSize:
            if (value >= 0 && fitsInt32(value)) {
                changeBlockSize(static_cast<int32_t>(value));
            }
            return 0;
        case vst::effMainsChanged:
            if (value == 0) {
                mainsOff();
            } else {
                mainsOn();
            }
            return 0;
        case vst::effEditGetRect:
        case vst::effEditOpen:
        case vst::effEditClose:
        case vst::effEditIdle:
        case vst::effEditKeyDown:
        case vst::effEditKeyUp:
        case vst::effSetEditKnobMode:
            // All editor opcodes go through one place, so the test for a missing editor is made
            // once.
            return editorDispatch(opcode, index, value, ptr, opt);
        case vst::effIdentify:
            return kIdentifyAnswer;
        case vst::effCanBeAutomated:
        case vst::effGetNumProgramCategories:
        case vst::effConnectInput:
        case vst::effConnectOutput:
            return 1;
        case vst::effGetProgramNameIndexed:
            // Here value is the category and index the program. A category beyond int32 becomes
            // -1, since truncation could turn it into a plausible one such as 0.
            return copyProgramNameAt(fitsInt32(value) ? static_cast<int32_t>(value) : -1, index,
                                     static_cast<char*>(ptr))
                       ? 1
                       : 0;
        case vst::effGetPlugCategory:
            return vst::kPlugCategEffect;
        case vst::effSetBlockSizeAndSampleRate:
            // Stored only: the effect's timing is not derived again.
            if (value >= 0 && fitsInt32(value)) {
                // Written directly, so overrides of changeBlockSize and changeSampleRate are not
                // called. The two halves are checked separately: size -1 with rate 48000 keeps the
                // old size and stores the rate, and the answer is 1 regardless.
                blockSize.store(static_cast<int32_t>(value), std::memory_order_relaxed);
            }
            if (isUsableSampleRate(opt)) {
                sampleRate.store(opt, std::memory_order_relaxed);
            }
            return 1;
        case vst::effGetEffectName:
            return copyEffectName(static_cast<char*>(ptr)) ? 1 : 0;
        case vst::effGetVendorString:
            return copyVendorString(static_cast<char*>(ptr)) ? 1 : 0;
        case vst::effGetProductString:
            return copyProductString(static_cast<char*>(ptr)) ? 1 : 0;
        case vst::effCanDo:
            // The capability string in ptr is not looked at; by the VST convention 0 means "don't
            // know", as opposed to -1 for "no".
            return 0;
        case vst::effKeysRequired:
            return 1;
        case vst::effGetVstVersion:
            return kVstVersion;
        case vst::effGetCurrentMidiProgram:
            return -1;
        case vst::effSetTotalSampleToProcess:
            return value;
        case vst::effGetSpeakerArrangement:
            // Both arguments point at the host's pointers; we have no arrangement to offer.
            if (value != 0) {
                *reinterpret_cast<void**>(value) = nullptr;
            }
            // Each pointer is cleared only if the host gave its address, so a host that ignores
            // the 0 answer reads null from it and not a leftover value.
            if (ptr != nullptr) {
                *static_cast<void**>(ptr) = nullptr;
            }
            return 0;
        default:
            return 0;
    }
}

intptr_t PluginBase::editorDispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr,
                                    float opt) {
    // Without an editor every opcode routed here answers 0, effSetEditKnobMode included, which
    // otherwise answers 1.
    if (editor == nullptr) {
        return 0;
    }
    switch (opcode) {
        case vst::effEditGetRect:
            // Keeps the promise that getRect never receives null; the base version writes through
            // the pointer unconditionally.
            if (ptr == nullptr) {
                return 0;
            }
            return editor->getRect(static_cast<vst::ERect**>(ptr)) ? 1 : 0;
        case vst::effEditOpen:
            return editor->open(ptr) ? 1 : 0;
        case vst::effEditClose:
            editor->close();
            return 0;
        case vst::effEditIdle:
            editor->idle();
            return 0;
        case vst::effEditKeyDown:
        case vst::effEditKeyUp: {
            HostKey key;
            key.character = index;
            // A virtual key beyond int32 becomes 0 and does not wrap into some other key. The -1
            // that the base editor answers while closed widens to intptr_t with its sign kept.
            key.virtualKey = fitsInt32(value) ? static_cast<int32_t>(value) : 0;
            key.modifier = truncateToInt32(opt);
            return opcode == vst::effEditKeyDown ? editor->keyDown(key) : editor->keyUp(key);
        }
        case vst::effSetEditKnobMode:
            return 1;
        default:
            return 0;
    }
}

}  // namespace qm
