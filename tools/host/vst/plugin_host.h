// PluginHost: loads any VST 2 plug-in library the way a DAW does and drives one instance of it.
//
// Contract: one PluginHost per plug-in instance, used from the main thread, which is this
// host's user-interface and audio thread alike (quarnel-host processes offline). The host
// callback answers on whatever thread the plug-in calls it from. Nothing throws: load()
// returns false with a one-line reason in error(); after a failed load every other operation
// is a no-op. The plug-in is not trusted: its texts are read from large zeroed buffers and
// always terminated, its counts are checked before anything is sized from them, and its
// process entries are called only with buffers for every channel it declares.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/aeffect.h"
#include "tools/host/system/library_loader.h"

namespace qm::cli {

/// What the host answers to audioMasterGetVendorString and audioMasterGetProductString.
constexpr const char* kHostName = "Quarnel Host";
constexpr intptr_t kHostVstVersion = 2400;

/// Limits beyond which a plug-in's declared counts are taken as broken.
constexpr int32_t kMaxChannels = 64;
constexpr int32_t kMaxParamsOrPrograms = 100000;

/// A host callback the plug-in made that a person may want to see.
struct HostEvent {
    enum Kind { kAutomate, kBeginEdit, kEndEdit, kIdle };
    Kind kind = kAutomate;
    int32_t index = 0;
    float value = 0.0f;  // automation only
};

/// Counts of the host callbacks of HostEvent's kinds.
struct HostEventCounts {
    int64_t automate = 0;
    int64_t beginEdit = 0;
    int64_t endEdit = 0;
    int64_t idle = 0;
};

const char* hostEventName(HostEvent::Kind kind);

class PluginHost {
  public:
    PluginHost();
    /// Suspends and closes a loaded instance and unloads its library.
    ~PluginHost();
    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    /// Loads the library, calls its entry (VSTPluginMain, else main) with this host's callback
    /// and checks the record it returns. Then effOpen, the sample rate and the block size.
    bool load(const std::string& path, float sampleRate = 44100.0f, int32_t blockSize = 512);
    const std::string& error() const { return error_; }
    bool loaded() const { return effect_ != nullptr; }
    const std::string& path() const { return path_; }

    /// The plug-in's record; null unless loaded. Its counts were checked by load().
    vst::AEffect* effect() const { return effect_; }

    /// effSetSampleRate / effSetBlockSize; the host answers the same values when asked.
    void setSampleRate(float rate);
    void setBlockSize(int32_t frames);
    float sampleRate() const { return sampleRate_; }
    int32_t blockSize() const { return blockSize_; }

    /// effMainsChanged 1 and 0; suspend() does nothing unless resumed.
    void resume();
    void suspend();
    bool resumed() const { return resumed_; }

    /// Suspends, effClose, unloads. Safe to call more than once.
    void close();

    /// Raw dispatcher call, marked for the crash report; 0 when not loaded.
    intptr_t dispatch(int32_t opcode, int32_t index = 0, intptr_t value = 0, void* ptr = nullptr,
                      float opt = 0.0f);

    // Texts, read through large zeroed buffers, terminated, with control characters replaced
    // and surrounding blanks trimmed.
    std::string effectName();
    std::string vendorString();
    std::string productString();
    std::string parameterName(int32_t index);
    std::string parameterLabel(int32_t index);
    std::string parameterDisplay(int32_t index);
    /// effGetProgramNameIndexed; false when the plug-in does not answer it.
    bool programNameAt(int32_t index, std::string& name);
    std::string currentProgramName();

    int32_t numParams() const { return effect_ != nullptr ? effect_->numParams : 0; }
    int32_t numPrograms() const { return effect_ != nullptr ? effect_->numPrograms : 0; }
    int32_t numInputs() const { return effect_ != nullptr ? effect_->numInputs : 0; }
    int32_t numOutputs() const { return effect_ != nullptr ? effect_->numOutputs : 0; }

    float getParameter(int32_t index);
    void setParameter(int32_t index, float value);
    void setProgram(int32_t program);
    int32_t currentProgram();

    /// Editor rectangle from effEditGetRect; false without an editor or an answer.
    bool editorRect(vst::ERect& rect);

    /// True when blocks go through processReplacing; otherwise process, into zeroed outputs.
    bool replaces() const { return useReplacing_; }
    /// False when the plug-in offers neither process entry.
    bool canProcess() const { return useReplacing_ || effect_ == nullptr || effect_->process; }

    /// Runs one block. inputs and outputs hold at least max(numInputs, 2) and
    /// max(numOutputs, 2) channels of frames samples. Outputs are cleared first, always for
    /// process (which adds) and for processReplacing unless clearOutputs is false (timing).
    void processBlock(float** inputs, float** outputs, int32_t frames, bool clearOutputs = true);

    /// Called for every automate, begin-edit, end-edit and idle callback, on the plug-in's
    /// calling thread. Set it before load() to see callbacks made during loading.
    void setEventListener(std::function<void(const HostEvent&)> listener);
    HostEventCounts eventCounts() const;

  private:
    static intptr_t hostCallback(vst::AEffect* effect, int32_t opcode, int32_t index,
                                 intptr_t value, void* ptr, float opt);
    intptr_t answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt);
    void record(HostEvent::Kind kind, int32_t index, float value);
    std::string readText(int32_t opcode, int32_t index);
    bool fail(const std::string& message);
    void unload();
    void setEffect(vst::AEffect* effect);

    std::string path_;
    std::string error_;
    LibraryHandle library_ = nullptr;
    vst::AEffect* effect_ = nullptr;  // written under the hosts' lock (setEffect)
    float sampleRate_ = 44100.0f;
    int32_t blockSize_ = 512;
    bool opened_ = false;
    bool resumed_ = false;
    bool useReplacing_ = false;
    std::function<void(const HostEvent&)> listener_;
    std::atomic<int64_t> automateCount_{0};
    std::atomic<int64_t> beginEditCount_{0};
    std::atomic<int64_t> endEditCount_{0};
    std::atomic<int64_t> idleCount_{0};
};

/// Text of a plug-in category number (effGetPlugCategory).
const char* categoryName(intptr_t category);

/// Decodes AEffect flags into words, e.g. "editor, vu, mono, replacing".
std::string describeFlags(int32_t flags);

/// The four characters of a unique ID, first in the top byte, with unprintable bytes as \xNN.
std::string fourCharText(int32_t id);

struct ParameterSetting;

/// Selects `program` (unless negative), then applies the "NAME=VALUE" assignments, in that
/// order whatever the command line's order. On a program out of range or an assignment that does
/// not resolve, changes nothing more and returns false with a one-line reason.
/// applied, when given, receives the resolved assignments.
bool applyProgramAndParameters(PluginHost& host, int32_t program,
                               const std::vector<std::string>& assignments, std::string& error,
                               std::vector<ParameterSetting>* applied = nullptr);

}  // namespace qm::cli
