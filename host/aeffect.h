// Binary interface between a VST 2 host and a plug-in: the AEffect record, the callback types,
// the opcode numbers and the editor rectangle. Written from the public facts of the interface;
// layout-compatible with real hosts on 32-bit Windows and 64-bit Linux (checked below).
//
// Contract: plain data, no behaviour. Every function pointer uses the C calling convention of
// the platform (cdecl on 32-bit Windows), which is what hosts call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::vst {

struct AEffect;

/// The host's callback: audioMaster(effect, opcode, index, value, ptr, opt).
using HostCallback = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                  void* ptr, float opt);
using DispatcherProc = intptr_t (*)(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                                    void* ptr, float opt);
using ProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs,
                             int32_t sampleFrames);
using ProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs,
                                   int32_t sampleFrames);
using SetParameterProc = void (*)(AEffect* effect, int32_t index, float value);
using GetParameterProc = float (*)(AEffect* effect, int32_t index);

/// Builds a four-character code with the first character in the top byte.
constexpr int32_t fourCharCode(char a, char b, char c, char d) {
    return static_cast<int32_t>((static_cast<uint32_t>(static_cast<unsigned char>(a)) << 24) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 16) |
                                (static_cast<uint32_t>(static_cast<unsigned char>(c)) << 8) |
                                static_cast<uint32_t>(static_cast<unsigned char>(d)));
}

constexpr int32_t kEffectMagic = fourCharCode('V', 's', 't', 'P');

struct AEffect {
    int32_t magic = 0;
    DispatcherProc dispatcher = nullptr;
    ProcessProc process = nullptr;  // accumulating; hosts of version 2.4 and later may not call it
    SetParameterProc setParameter = nullptr;
    GetParameterProc getParameter = nullptr;
    int32_t numPrograms = 0;
    int32_t numParams = 0;
    int32_t numInputs = 0;
    int32_t numOutputs = 0;
    int32_t flags = 0;
    intptr_t reserved1 = 0;
    intptr_t reserved2 = 0;
    int32_t initialDelay = 0;  // samples
    int32_t realQualities = 0;
    int32_t offQualities = 0;
    float ioRatio = 0.0f;
    void* object = nullptr;  // the plug-in's own object
    void* user = nullptr;    // the host's
    int32_t uniqueID = 0;
    int32_t version = 0;
    ProcessProc processReplacing = nullptr;
    ProcessDoubleProc processDoubleReplacing = nullptr;
    char future[56] = {};
};

#if INTPTR_MAX == INT64_MAX
static_assert(sizeof(AEffect) == 192, "AEffect layout differs from 64-bit hosts");
static_assert(offsetof(AEffect, processReplacing) == 120);
#else
static_assert(sizeof(AEffect) == 144, "AEffect layout differs from 32-bit hosts");
static_assert(offsetof(AEffect, processReplacing) == 80);
#endif
static_assert(offsetof(AEffect, object) + 2 * sizeof(void*) == offsetof(AEffect, uniqueID));

/// The editor rectangle as hosts read it: signed 16-bit, in the order top, left, bottom, right.
struct ERect {
    int16_t top = 0;
    int16_t left = 0;
    int16_t bottom = 0;
    int16_t right = 0;
};
static_assert(sizeof(ERect) == 8);

// AEffect flags.
constexpr int32_t effFlagsHasEditor = 1 << 0;
constexpr int32_t effFlagsHasVu = 1 << 2;
constexpr int32_t effFlagsCanMono = 1 << 3;
constexpr int32_t effFlagsCanReplacing = 1 << 4;
constexpr int32_t effFlagsProgramChunks = 1 << 5;
constexpr int32_t effFlagsIsSynth = 1 << 8;
constexpr int32_t effFlagsCanDoubleReplacing = 1 << 12;

// Dispatcher opcodes (host to plug-in).
enum EffectOpcode : int32_t {
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effGetVu = 9,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effIdentify = 22,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effGetNumProgramCategories = 28,
    effGetProgramNameIndexed = 29,
    effConnectInput = 31,
    effConnectOutput = 32,
    effGetPlugCategory = 35,
    effSetBlockSizeAndSampleRate = 43,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effCanDo = 51,
    effGetVstVersion = 58,
    effKeysRequired = 57,
    effEditKeyDown = 59,
    effEditKeyUp = 60,
    effSetEditKnobMode = 61,
    effGetCurrentMidiProgram = 63,
    effGetSpeakerArrangement = 69,
    effSetTotalSampleToProcess = 73,
};

// Host callback opcodes (plug-in to host).
enum HostOpcode : int32_t {
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterCurrentId = 2,
    audioMasterIdle = 3,
    audioMasterGetTime = 7,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33,
    audioMasterGetVendorVersion = 34,
    audioMasterCanDo = 37,
    audioMasterGetLanguage = 38,
    audioMasterUpdateDisplay = 42,
    audioMasterBeginEdit = 43,
    audioMasterEndEdit = 44,
};

constexpr int32_t kPlugCategEffect = 1;

// Text buffer sizes hosts provide for the string opcodes.
constexpr size_t kMaxProgNameLen = 24;
constexpr size_t kMaxParamStrLen = 8;
constexpr size_t kMaxEffectNameLen = 32;
constexpr size_t kMaxVendorStrLen = 64;
constexpr size_t kMaxProductStrLen = 64;

}  // namespace qm::vst
