// PluginHost: loading, the host callback, lifecycle, texts and block processing.
#include "tools/host/vst/plugin_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "tools/host/cli/options.h"
#include "tools/host/system/host_system.h"
#include "tools/host/vst/parameter_units.h"

namespace qm::cli {

namespace {

using EntryProc = vst::AEffect* (*)(vst::HostCallback);

// Large enough for any plug-in that overruns the interface's short text limits.
constexpr size_t kTextBufferSize = 1024;

// Live hosts, found by their effect when the plug-in calls back. The effect's user field is
// the plug-in's to overwrite by mistake, so it is not trusted. The list changes only when a
// host is made or destroyed, so a spin lock suffices; it also needs no thread support from
// the runtime, which the Windows build's thread model lacks.
class SpinLock {
  public:
    // test_and_set returns the flag's earlier value, so the loop ends only for the thread that
    // found it clear. Acquire here pairs with release in unlock(), so the next holder sees the
    // list changes made before it. The lock is not recursive: a thread that takes it twice spins
    // forever.
    void lock() {
        while (flag_.test_and_set(std::memory_order_acquire)) {
        }
    }
    void unlock() { flag_.clear(std::memory_order_release); }

  private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

class HostsGuard {
  public:
    explicit HostsGuard(SpinLock& lock) : lock_(lock) { lock_.lock(); }
    ~HostsGuard() { lock_.unlock(); }
    HostsGuard(const HostsGuard&) = delete;
    HostsGuard& operator=(const HostsGuard&) = delete;

  private:
    SpinLock& lock_;
};

// Guards gHosts and every write of a host's effect_. Never call into a plug-in while holding it:
// the plug-in may call back on the same thread, and hostCallback takes this lock itself.
SpinLock gHostsLock;
std::vector<PluginHost*> gHosts;
// The host whose plug-in entry is running on this thread: callbacks made from inside the
// entry come before the effect is known.
thread_local PluginHost* tLoadingHost = nullptr;

// Reads at most capacity bytes, so text without a terminator still ends. Control characters are
// replaced before the blanks are trimmed, so a trailing newline stays visible: "  Gain\n" becomes
// "Gain?".
std::string cleanText(const char* text, size_t capacity) {
    size_t length = 0;
    while (length < capacity && text[length] != '\0') {
        ++length;
    }
    std::string result(text, length);
    for (char& c : result) {
        // Where char is signed, bytes from 0x80 up would be negative and compare below 0x20. The
        // cast keeps them, so UTF-8 text passes through unchanged.
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f) {
            c = '?';
        }
    }
    // npos covers both an empty text and one made of blanks only. substr would throw on that
    // position, and nothing in this class may throw.
    const size_t first = result.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    const size_t last = result.find_last_not_of(' ');
    return result.substr(first, last - first + 1);
}

}  // namespace

const char* hostEventName(HostEvent::Kind kind) {
    switch (kind) {
        case HostEvent::kAutomate:
            return "automate";
        case HostEvent::kBeginEdit:
            return "begin-edit";
        case HostEvent::kEndEdit:
            return "end-edit";
        case HostEvent::kIdle:
            return "idle";
    }
    return "?";
}

PluginHost::PluginHost() {
    HostsGuard guard(gHostsLock);
    gHosts.push_back(this);
}

PluginHost::~PluginHost() {
    // Close before taking the lock: effClose may make the plug-in call back, and hostCallback
    // would then wait on a lock that this thread holds. The host also stays listed until its
    // plug-in is gone, so those last callbacks still find it.
    close();
    HostsGuard guard(gHostsLock);
    gHosts.erase(std::remove(gHosts.begin(), gHosts.end(), this), gHosts.end());
}

bool PluginHost::fail(const std::string& message) {
    error_ = message;
    return false;
}

// Closes an earlier instance first, so one host can load several plug-ins in turn. Until
// setEffect() runs, a failure needs only unload(), because effect_ is still null and there is
// nothing to dispatch to. The plug-in is left suspended; calling resume() is up to the caller.
bool PluginHost::load(const std::string& path, float sampleRate, int32_t blockSize) {
    close();
    error_.clear();
    path_ = path;
    // Stored before the entry runs, because a plug-in may ask for the rate and the block size from
    // inside its entry, and answer() reads them from these fields.
    sampleRate_ = sampleRate;
    blockSize_ = blockSize;

    std::string reason;
    {
        CrashStage stage("loading the library");
        library_ = openLibrary(path, reason);
    }
    if (library_ == nullptr) {
        return fail("cannot load '" + path + "': " + reason);
    }
    auto entry = reinterpret_cast<EntryProc>(findSymbol(library_, "VSTPluginMain"));
    if (entry == nullptr) {
        entry = reinterpret_cast<EntryProc>(findSymbol(library_, "main"));
    }
    if (entry == nullptr) {
        unload();
        return fail("'" + path +
                    "' is not a VST 2 plug-in: it exports neither VSTPluginMain nor main");
    }

    vst::AEffect* effect = nullptr;
    {
        CrashStage stage("its entry");
        // Set only around the entry call. During it effect_ is still null, so hostCallback can't
        // match the new effect to this host and falls back on this pointer.
        tLoadingHost = this;
        effect = entry(&PluginHost::hostCallback);
        tLoadingHost = nullptr;
    }
    if (effect == nullptr) {
        unload();
        return fail("the plug-in refused to start: the entry of '" + path + "' returned null");
    }
    if (effect->magic != vst::kEffectMagic) {
        // Not a record we understand: touch nothing more of it.
        char text[160];
        std::snprintf(text, sizeof(text),
                      "the entry of '%s' returned a record with bad magic 0x%08X (expected "
                      "0x%08X 'VstP')",
                      path.c_str(), static_cast<unsigned>(effect->magic),
                      static_cast<unsigned>(vst::kEffectMagic));
        unload();
        return fail(text);
    }
    if (effect->dispatcher == nullptr) {
        unload();
        return fail("the plug-in in '" + path + "' has no dispatcher");
    }
    // From here on callbacks find this host by its effect and dispatch() reaches the plug-in. Both
    // are needed for the effClose below, should the counts be refused.
    setEffect(effect);
    effect_->user = this;

    // The limit itself is allowed and negative counts are refused: for channels, 0 and 64 pass, -1
    // and 65 do not.
    auto plausible = [](int32_t count, int32_t limit) { return count >= 0 && count <= limit; };
    char text[200] = {};
    if (!plausible(effect->numInputs, kMaxChannels) ||
        !plausible(effect->numOutputs, kMaxChannels)) {
        std::snprintf(text, sizeof(text),
                      "the plug-in declares %d inputs and %d outputs (at most %d each)",
                      effect->numInputs, effect->numOutputs, kMaxChannels);
    } else if (!plausible(effect->numParams, kMaxParamsOrPrograms) ||
               !plausible(effect->numPrograms, kMaxParamsOrPrograms)) {
        std::snprintf(text, sizeof(text),
                      "the plug-in declares %d parameters and %d programs (at most %d each)",
                      effect->numParams, effect->numPrograms, kMaxParamsOrPrograms);
    }
    // A non-empty text means that a check failed. effClose is sent directly because close() sends
    // it only once opened_ is true, and the instance, which a VST 2 plug-in frees on effClose,
    // exists already.
    if (text[0] != '\0') {
        dispatch(vst::effClose);
        setEffect(nullptr);
        unload();
        return fail(text);
    }

    // processReplacing is used when it exists and is either announced by its flag or the only
    // entry there is. A plug-in that has both entries but lacks the flag runs through process, and
    // so does one that sets the flag but leaves the pointer null.
    const bool flagReplacing = (effect->flags & vst::effFlagsCanReplacing) != 0;
    useReplacing_ =
        effect->processReplacing != nullptr && (flagReplacing || effect->process == nullptr);

    // effOpen comes before any other setup call. opened_ then tells close() that an effClose is
    // owed.
    dispatch(vst::effOpen);
    opened_ = true;
    setSampleRate(sampleRate_);
    setBlockSize(blockSize_);
    return true;
}

void PluginHost::setEffect(vst::AEffect* effect) {
    // Other threads' callbacks read every host's effect under the lock to find their host.
    HostsGuard guard(gHostsLock);
    effect_ = effect;
}

// The effect's record and its function pointers belong to the library, so effect_ must be null
// before this runs. Clearing the handle makes a second call do nothing.
void PluginHost::unload() {
    if (library_ != nullptr) {
        CrashStage stage("unloading the library");
        closeLibrary(library_);
        library_ = nullptr;
    }
}

// The order matters: processing stops, the plug-in frees itself, the host forgets the effect, and
// only then does its code leave memory. effect_ stays set during effClose so that callbacks made
// from there still resolve to this host. With nothing loaded, all steps are skipped.
void PluginHost::close() {
    if (effect_ != nullptr) {
        suspend();
        if (opened_) {
            dispatch(vst::effClose);
        }
        setEffect(nullptr);
        opened_ = false;
    }
    unload();
}

// The one way to the plug-in's dispatcher. load() has checked that the pointer is set, so a
// non-null effect_ is enough here. The stage records the opcode, so a crash report can tell which
// call was running.
intptr_t PluginHost::dispatch(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    if (effect_ == nullptr) {
        return 0;
    }
    CrashStage stage("its dispatcher", opcode);
    return effect_->dispatcher(effect_, opcode, index, value, ptr, opt);
}

void PluginHost::setSampleRate(float rate) {
    // Stored before the call, so that a plug-in which asks for the rate while handling
    // effSetSampleRate gets the new one. The rate travels in opt, while setBlockSize sends its
    // frames in value.
    sampleRate_ = rate;
    dispatch(vst::effSetSampleRate, 0, 0, nullptr, rate);
}

void PluginHost::setBlockSize(int32_t frames) {
    blockSize_ = frames;
    dispatch(vst::effSetBlockSize, 0, frames);
}

// resumed_ keeps the two effMainsChanged calls strictly paired: a second resume() sends nothing,
// and suspend() sends 0 only after a 1 was sent.
void PluginHost::resume() {
    if (effect_ != nullptr && !resumed_) {
        dispatch(vst::effMainsChanged, 0, 1);
        resumed_ = true;
    }
}

void PluginHost::suspend() {
    if (effect_ != nullptr && resumed_) {
        dispatch(vst::effMainsChanged, 0, 0);
        resumed_ = false;
    }
}

// The buffer starts zeroed, so a plug-in that ignores the opcode yields an empty string rather
// than stack contents.
std::string PluginHost::readText(int32_t opcode, int32_t index) {
    char buffer[kTextBufferSize] = {};
    dispatch(opcode, index, 0, buffer);
    return cleanText(buffer, sizeof(buffer));
}

std::string PluginHost::effectName() {
    return readText(vst::effGetEffectName, 0);
}
std::string PluginHost::vendorString() {
    return readText(vst::effGetVendorString, 0);
}
std::string PluginHost::productString() {
    return readText(vst::effGetProductString, 0);
}
std::string PluginHost::parameterName(int32_t index) {
    return readText(vst::effGetParamName, index);
}
std::string PluginHost::parameterLabel(int32_t index) {
    return readText(vst::effGetParamLabel, index);
}
std::string PluginHost::parameterDisplay(int32_t index) {
    return readText(vst::effGetParamDisplay, index);
}
std::string PluginHost::currentProgramName() {
    return readText(vst::effGetProgramName, 0);
}

// Unlike readText(), this looks at the dispatcher's result: 0 counts as no answer, and name then
// keeps its old value.
bool PluginHost::programNameAt(int32_t index, std::string& name) {
    char buffer[kTextBufferSize] = {};
    if (dispatch(vst::effGetProgramNameIndexed, index, -1, buffer) == 0) {
        return false;
    }
    name = cleanText(buffer, sizeof(buffer));
    return true;
}

// The index is passed on unchecked, so callers must keep it within 0 to numParams() - 1. A missing
// entry reads as 0, which can't be told from a parameter that is really at 0.
float PluginHost::getParameter(int32_t index) {
    if (effect_ == nullptr || effect_->getParameter == nullptr) {
        return 0.0f;
    }
    CrashStage stage("its getParameter");
    return effect_->getParameter(effect_, index);
}

void PluginHost::setParameter(int32_t index, float value) {
    if (effect_ == nullptr || effect_->setParameter == nullptr) {
        return;
    }
    CrashStage stage("its setParameter");
    effect_->setParameter(effect_, index, value);
}

void PluginHost::setProgram(int32_t program) {
    dispatch(vst::effSetProgram, 0, program);
}

int32_t PluginHost::currentProgram() {
    return static_cast<int32_t>(dispatch(vst::effGetProgram));
}

bool PluginHost::editorRect(vst::ERect& rect) {
    if (effect_ == nullptr || (effect_->flags & vst::effFlagsHasEditor) == 0) {
        return false;
    }
    // The plug-in stores a pointer to its own rectangle here, hence the address of a pointer as
    // the argument. A plug-in that doesn't answer leaves it null. The rectangle is copied out, so
    // the caller keeps nothing that points into the plug-in's memory.
    vst::ERect* answer = nullptr;
    dispatch(vst::effEditGetRect, 0, 0, &answer);
    if (answer == nullptr) {
        return false;
    }
    rect = *answer;
    return true;
}

void PluginHost::processBlock(float** inputs, float** outputs, int32_t frames, bool clearOutputs) {
    if (effect_ == nullptr || frames <= 0) {
        return;
    }
    // process adds to what the outputs hold, so without clearing, the previous block would sound
    // again. For processReplacing clearing is optional. If the plug-in has neither entry, the
    // outputs stay zeroed and the block is silent.
    if (clearOutputs || !useReplacing_) {
        // At least two channels are cleared, matching the buffers callers must supply: a plug-in
        // with one output still has both cleared, one with six has all six.
        const int32_t outChannels = std::max(effect_->numOutputs, 2);
        for (int32_t c = 0; c < outChannels; ++c) {
            std::memset(outputs[c], 0, sizeof(float) * static_cast<size_t>(frames));
        }
    }
    if (useReplacing_) {
        CrashStage stage("its processReplacing");
        effect_->processReplacing(effect_, inputs, outputs, frames);
    } else if (effect_->process != nullptr) {
        CrashStage stage("its process");
        effect_->process(effect_, inputs, outputs, frames);
    }
}

void PluginHost::setEventListener(std::function<void(const HostEvent&)> listener) {
    listener_ = std::move(listener);
}

// Each counter is read on its own, so while a plug-in is calling back the four numbers need not
// belong to the same instant. load() and close() don't reset them; they add up over the host's
// life.
HostEventCounts PluginHost::eventCounts() const {
    HostEventCounts counts;
    counts.automate = automateCount_.load(std::memory_order_relaxed);
    counts.beginEdit = beginEditCount_.load(std::memory_order_relaxed);
    counts.endEdit = endEditCount_.load(std::memory_order_relaxed);
    counts.idle = idleCount_.load(std::memory_order_relaxed);
    return counts;
}

// Counts first, then tells the listener, both on the thread the plug-in called from. The counters
// are atomic for that reason. The listener runs without the hosts' lock, so it may call back into
// the host.
void PluginHost::record(HostEvent::Kind kind, int32_t index, float value) {
    std::atomic<int64_t>* counter = &automateCount_;
    switch (kind) {
        case HostEvent::kAutomate:
            counter = &automateCount_;
            break;
        case HostEvent::kBeginEdit:
            counter = &beginEditCount_;
            break;
        case HostEvent::kEndEdit:
            counter = &endEditCount_;
            break;
        case HostEvent::kIdle:
            counter = &idleCount_;
            break;
    }
    counter->fetch_add(1, std::memory_order_relaxed);
    if (listener_) {
        HostEvent event;
        event.kind = kind;
        event.index = index;
        event.value = value;
        listener_(event);
    }
}

intptr_t PluginHost::hostCallback(vst::AEffect* effect, int32_t opcode, int32_t index,
                                  intptr_t value, void* ptr, float opt) {
    // audioMasterVersion must be answered whoever asks: plug-ins ask from their entry with a
    // null effect, and a zero answer makes them refuse to start.
    if (opcode == vst::audioMasterVersion) {
        return kHostVstVersion;
    }
    PluginHost* host = nullptr;
    // The lock covers only the search and is released before answer() runs. An effect passed from
    // inside the entry matches no host yet, because load() stores it only after the entry returns;
    // tLoadingHost then decides. That pointer is per thread, so loads on two threads can't be
    // mixed up.
    if (effect != nullptr) {
        HostsGuard guard(gHostsLock);
        for (PluginHost* candidate : gHosts) {
            if (candidate->effect_ == effect) {
                host = candidate;
                break;
            }
        }
    }
    if (host == nullptr) {
        host = tLoadingHost;
    }
    if (host == nullptr) {
        // A callback from an effect this process does not know: answer as a host that knows
        // nothing about it.
        switch (opcode) {
            case vst::audioMasterGetSampleRate:
                return 44100;
            case vst::audioMasterGetBlockSize:
                return 512;
            default:
                break;
        }
        if ((opcode == vst::audioMasterGetVendorString ||
             opcode == vst::audioMasterGetProductString) &&
            ptr != nullptr) {
            std::memcpy(ptr, kHostName, std::strlen(kHostName) + 1);
            return 1;
        }
        return 0;
    }
    return host->answer(opcode, index, value, ptr, opt);
}

intptr_t PluginHost::answer(int32_t opcode, int32_t index, intptr_t value, void* ptr, float opt) {
    (void)value;
    switch (opcode) {
        case vst::audioMasterAutomate:
            record(HostEvent::kAutomate, index, opt);
            return 0;
        case vst::audioMasterBeginEdit:
            record(HostEvent::kBeginEdit, index, 0.0f);
            return 1;
        case vst::audioMasterEndEdit:
            record(HostEvent::kEndEdit, index, 0.0f);
            return 1;
        case vst::audioMasterIdle:
            record(HostEvent::kIdle, 0, 0.0f);
            return 0;
        case vst::audioMasterGetSampleRate:
            // The result is an integer, so a fractional rate loses its fraction: 44100.5 is
            // answered as 44100.
            return static_cast<intptr_t>(sampleRate_);
        case vst::audioMasterGetBlockSize:
            return blockSize_;
        case vst::audioMasterGetVendorString:
        case vst::audioMasterGetProductString:
            if (ptr == nullptr) {
                return 0;
            }
            // The plug-in's buffer holds 64 bytes; the name is far shorter.
            std::memcpy(ptr, kHostName, std::strlen(kHostName) + 1);
            return 1;
        case vst::audioMasterCanDo:
            return 0;
        default:
            return 0;
    }
}

const char* categoryName(intptr_t category) {
    static const char* const kNames[] = {"unknown",     "effect",      "instrument", "analysis",
                                         "mastering",   "spatializer", "room",       "surround",
                                         "restoration", "offline",     "shell",      "generator"};
    // The table's order is the numbering: 4 gives "mastering" and 11, the last, "generator".
    // Numbers outside it, such as -1 or 12, read as "unknown".
    if (category < 0 || category >= static_cast<intptr_t>(sizeof(kNames) / sizeof(kNames[0]))) {
        return "unknown";
    }
    return kNames[category];
}

std::string describeFlags(int32_t flags) {
    struct Bit {
        int32_t mask;
        const char* name;
    };
    static const Bit kBits[] = {{vst::effFlagsHasEditor, "editor"},
                                {1 << 1, "clip"},
                                {vst::effFlagsHasVu, "vu"},
                                {vst::effFlagsCanMono, "mono"},
                                {vst::effFlagsCanReplacing, "replacing"},
                                {vst::effFlagsProgramChunks, "chunks"},
                                {vst::effFlagsIsSynth, "instrument"},
                                {1 << 9, "no-sound-in-stop"},
                                {vst::effFlagsCanDoubleReplacing, "double-replacing"}};
    std::string text;
    // Each bit that gets a word is removed from rest, so the second loop lists only those without
    // one, by number. Bits 1 and 20 together give "clip, bit 20". Working unsigned keeps bit 31 an
    // ordinary bit.
    uint32_t rest = static_cast<uint32_t>(flags);
    for (const Bit& bit : kBits) {
        if ((rest & static_cast<uint32_t>(bit.mask)) != 0) {
            text += text.empty() ? "" : ", ";
            text += bit.name;
            rest &= ~static_cast<uint32_t>(bit.mask);
        }
    }
    for (int b = 0; b < 32; ++b) {
        if ((rest & (1u << b)) != 0) {
            text += text.empty() ? "" : ", ";
            text += "bit " + std::to_string(b);
        }
    }
    return text.empty() ? "none" : text;
}

std::string fourCharText(int32_t id) {
    const uint32_t u = static_cast<uint32_t>(id);
    std::string text;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned char c = static_cast<unsigned char>((u >> shift) & 0xffu);
        // The backslash is escaped too, so a \x in the result always marks an escaped byte.
        // 0x41424344 gives "ABCD", and 0x41420044 gives "AB\x00D".
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}

bool applyProgramAndParameters(PluginHost& host, int32_t program,
                               const std::vector<std::string>& assignments, std::string& error,
                               std::vector<ParameterSetting>* applied) {
    // The program goes first because selecting one may replace the parameter values, which would
    // undo assignments made before it. With 5 programs, 4 is the last accepted number and 5 is
    // refused with "numbered 0 to 4".
    if (program >= 0) {
        if (host.numPrograms() == 0) {
            error = "--program: the plug-in has no programs";
            return false;
        }
        if (program >= host.numPrograms()) {
            error = "--program " + std::to_string(program) + ": the plug-in has " +
                    std::to_string(host.numPrograms()) + " programs, numbered 0 to " +
                    std::to_string(host.numPrograms() - 1);
            return false;
        }
        host.setProgram(program);
    }
    // Leaves applied untouched. Past this point the host must be loaded, since its effect record
    // is read for the unique ID.
    if (assignments.empty()) {
        return true;
    }
    std::vector<std::string> names;
    for (int32_t i = 0; i < host.numParams(); ++i) {
        names.push_back(host.parameterName(i));
    }
    const std::vector<ParameterUnit> units =
        parameterUnits(host.effect()->uniqueID, host.effectName(), host.numParams());
    std::vector<ParameterSetting> settings;
    // All assignments are resolved before the first is applied, so one bad value leaves every
    // parameter as it was. A program selected above stays selected.
    if (!resolveParameterSettings(assignments, names, units, settings, error)) {
        return false;
    }
    for (const ParameterSetting& setting : settings) {
        host.setParameter(setting.index, setting.value);
    }
    if (applied != nullptr) {
        *applied = settings;
    }
    return true;
}

}  // namespace qm::cli
