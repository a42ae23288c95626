// Small fake VST 2 plug-ins for quarnel-host's tests, one source built as several libraries.
// FAKE_VARIANT picks the behaviour: a plain gain (x the Gain parameter, 0.5 at first) and
// variants that accumulate, run in mono, refuse to start, return a bad record, write rude
// texts, crash, declare impossible channel counts, take 20 ms per block (for signals sent
// mid-run), or delay its output by the initial delay it reports. Each also keeps a log of the
// dispatcher calls it got, which tests read through the exported fakeLog(). An album runs
// instances on several threads at once: the log and the host's answers, shared by every
// instance of a library, are guarded by a lock.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "host/aeffect.h"

// Builds a minimal VST 2 effect whose behaviour is fixed at compile time by FAKE_VARIANT. The host
// calls the exported entry, which allocates the plug-in's state and returns the effect record
// inside it; from then on the host works through the function pointers in that record until
// effClose frees both. Dispatcher calls and the host's answers are also noted in two global
// strings, which outlive the instance so that tests can read them after closing. Program changes
// and parameter changes write the same gain value, so whichever comes last decides what the audio
// functions apply.
#define FAKE_GAIN 1
#define FAKE_ADDING 2
#define FAKE_MONO 3
#define FAKE_NULL_ENTRY 4
#define FAKE_BAD_MAGIC 5
#define FAKE_RUDE 6
#define FAKE_CRASH 7
#define FAKE_HUGE 8
#define FAKE_SLOW 9
#define FAKE_DELAY 10

#ifndef FAKE_VARIANT
#error "define FAKE_VARIANT"
#endif

using namespace qm::vst;

namespace {

// Hidden parameter indices through which tests read what the host told the plug-in.
constexpr int32_t kProbeSampleRate = 100;
// The probe indices lie far above the two declared parameters, so a host that keeps to numParams
// does not come across them.
constexpr int32_t kProbeBlockSize = 101;
constexpr int32_t kProbeHostSampleRate = 102;  // audioMasterGetSampleRate at mains on
constexpr int32_t kProbeHostBlockSize = 103;   // audioMasterGetBlockSize at mains on
constexpr int32_t kProbeHostVersion = 104;

// Made on first use rather than when the library is loaded, so that its making is ordered
// before any thread's use of it (two threads may load the library at once).
struct Shared {
    std::mutex lock;  // guards the rest
    std::string log;
    std::string hostAnswers;
};
Shared& shared() {
    static Shared state;
    return state;
}

void log(const std::string& entry) {
    Shared& s = shared();
    const std::lock_guard<std::mutex> lock(s.lock);
    if (!s.log.empty()) {
        s.log += ",";
    }
    s.log += entry;
}

// A copy for the caller's thread, so that another instance may log while it is read.
const char* sharedText(std::string Shared::*text) {
    thread_local std::string copy;
    Shared& s = shared();
    const std::lock_guard<std::mutex> lock(s.lock);
    copy = s.*text;
    return copy.c_str();
}

// The delay variant's latency, in frames: more than a block, so the flush spans blocks.
constexpr int32_t kDelayFrames = 700;

// State of one instance, allocated in create() and freed at effClose. The record lives inside it,
// so the AEffect pointer the host holds becomes invalid at the same moment.
struct Fake {
    AEffect record;
    // One ring buffer per channel with a shared position. It starts as zeros, so the first 700
    // output frames of the delay variant are silent.
    float delayLine[2][kDelayFrames] = {};
    int32_t delayAt = 0;
    HostCallback host = nullptr;
    float params[2] = {0.5f, 0.0f};  // Gain, Drive
    int32_t program = 0;
    float sampleRate = 0.0f;
    int32_t blockSize = 0;
    intptr_t hostSampleRate = 0;
    intptr_t hostBlockSize = 0;
    intptr_t hostVersion = 0;
};

// The two tables share the program number as their index. Entry 0 has the same gain as the initial
// value of params[0], so a fresh instance already matches program 0.
constexpr const char* kProgramNames[3] = {"Half", "Unity", "Quiet"};
constexpr float kProgramGains[3] = {0.5f, 1.0f, 0.25f};

// Works only for records filled in by create(), which stores the owning Fake in object. The
// bad-magic record has no Fake behind it.
Fake* fakeOf(AEffect* effect) {
    return static_cast<Fake*>(effect->object);
}

// Does not check the size of the destination: the host's buffer must have room for the text and
// its terminating zero.
void copyText(void* ptr, const char* text) {
    std::strcpy(static_cast<char*>(ptr), text);
}

void rudeText(void* ptr) {
    // 600 bytes, escape sequences and line breaks, no terminator.
    char* out = static_cast<char*>(ptr);
    // The array has 13 bytes with its terminating zero. Taking the index modulo 12 leaves that
    // zero out, so 50 copies of the pattern fill the 600 bytes without a terminator.
    const char pattern[] = "\x1b[31mRUDE\n\r\t";
    for (int i = 0; i < 600; ++i) {
        out[i] = pattern[i % (sizeof(pattern) - 1)];
    }
}

intptr_t dispatcher(AEffect* effect, int32_t opcode, int32_t index, intptr_t value, void* ptr,
                    float opt) {
    Fake* fake = fakeOf(effect);
    switch (opcode) {
        case effOpen: {
            log("open");
            char vendor[64] = {};
            char product[64] = {};
            fake->host(effect, audioMasterGetVendorString, 0, 0, vendor, 0.0f);
            fake->host(effect, audioMasterGetProductString, 0, 0, product, 0.0f);
            char canDo[] = "sendVstEvents";
            const intptr_t can = fake->host(effect, audioMasterCanDo, 0, 0, canDo, 0.0f);
            const intptr_t time = fake->host(effect, audioMasterGetTime, 0, 0, nullptr, 0.0f);
            const intptr_t other = fake->host(effect, 99, 0, 0, nullptr, 0.0f);
            const std::string answers = std::string("vendor=") + vendor + ";product=" + product +
                                        ";cando=" + std::to_string(can) +
                                        ";time=" + std::to_string(time) +
                                        ";other=" + std::to_string(other);
            const std::lock_guard<std::mutex> lock(shared().lock);
            shared().hostAnswers = answers;
            return 0;
        }
        case effClose:
            log("close");
            delete fake;
            return 1;
        case effSetProgram:
            log("program=" + std::to_string(value));
            if (value >= 0 && value < 3) {
                fake->program = static_cast<int32_t>(value);
                fake->params[0] = kProgramGains[value];
            }
            return 0;
        case effGetProgram:
            return fake->program;
        case effGetProgramName:
            copyText(ptr, kProgramNames[fake->program]);
            return 0;
        case effGetProgramNameIndexed:
            if (index < 0 || index >= 3) {
                return 0;
            }
            copyText(ptr, kProgramNames[index]);
            return 1;
        case effGetParamName:
            if (FAKE_VARIANT == FAKE_RUDE) {
                rudeText(ptr);
            } else if (index == 0) {
                copyText(ptr, "Gain");
            } else if (index == 1) {
                copyText(ptr, "Drive");
            }
            return 0;
        case effGetParamLabel:
            if (index == 0) {
                copyText(ptr, "x");
            }
            return 0;
        case effGetParamDisplay:
            if (index >= 0 && index < 2) {
                char text[32];
                std::snprintf(text, sizeof(text), "%.3f", static_cast<double>(fake->params[index]));
                copyText(ptr, text);
            }
            return 0;
        case effSetSampleRate: {
            // Any float: a host may pass rates no int holds.
            char rate[64];
            std::snprintf(rate, sizeof(rate), "rate=%.0f", static_cast<double>(opt));
            log(rate);
            fake->sampleRate = opt;
            return 0;
        }
        case effSetBlockSize:
            log("block=" + std::to_string(value));
            fake->blockSize = static_cast<int32_t>(value);
            return 0;
        case effMainsChanged:
            log("mains=" + std::to_string(value));
            if (value != 0 && fake->host != nullptr) {
                fake->hostSampleRate =
                    fake->host(effect, audioMasterGetSampleRate, 0, 0, nullptr, 0);
                fake->hostBlockSize = fake->host(effect, audioMasterGetBlockSize, 0, 0, nullptr, 0);
            }
            return 0;
        case effEditGetRect:
            if (FAKE_VARIANT == FAKE_RUDE) {
                *static_cast<ERect**>(ptr) = nullptr;
                return 0;
            }
            return 0;
        case effGetEffectName:
            if (FAKE_VARIANT == FAKE_RUDE) {
                rudeText(ptr);
            } else {
                copyText(ptr, "Fake Gain");
            }
            return 1;
        case effGetVendorString:
            if (FAKE_VARIANT == FAKE_RUDE) {
                rudeText(ptr);
            } else {
                copyText(ptr, "Test Bench");
            }
            return 1;
        case effGetProductString:
            copyText(ptr, "Fake");
            return 1;
        case effGetVendorVersion:
            return 7;
        case effGetVstVersion:
            return 2400;
        case effGetPlugCategory:
            return kPlugCategEffect;
        default:
            return 0;
    }
}

float gainOf(AEffect* effect) {
    return fakeOf(effect)->params[0];
}

void processReplacing(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    if (FAKE_VARIANT == FAKE_CRASH) {
        // volatile keeps the compiler from dropping a store whose result is never used; the crash
        // variant depends on the write really happening.
        volatile float* nowhere = nullptr;
        *nowhere = 1.0f;
    }
    if (FAKE_VARIANT == FAKE_SLOW) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const float gain = gainOf(effect);
    const int32_t channels = effect->numOutputs;
    if (FAKE_VARIANT == FAKE_DELAY) {
        Fake* fake = fakeOf(effect);
        for (int32_t i = 0; i < frames; ++i) {
            for (int32_t c = 0; c < 2; ++c) {
                // The slot is read before it is overwritten, so it still holds the sample from 700
                // frames ago: input frame 0 comes out at frame 700. The gain is applied on the way
                // out, so a change also affects samples already in the line.
                const float delayed = fake->delayLine[c][fake->delayAt];
                fake->delayLine[c][fake->delayAt] = inputs[c][i];
                outputs[c][i] = delayed * gain;
            }
            // The position moves once per frame, after both channels have used it, and carries
            // over between calls so that the delay spans blocks.
            fake->delayAt = (fake->delayAt + 1) % kDelayFrames;
        }
        return;
    }
    for (int32_t c = 0; c < channels; ++c) {
        for (int32_t i = 0; i < frames; ++i) {
            outputs[c][i] = inputs[c][i] * gain;
        }
    }
    // One sample per block becomes not-a-number, at the first frame of the first channel, to see
    // how the host copes with invalid audio.
    if (FAKE_VARIANT == FAKE_RUDE && frames > 0) {
        outputs[0][0] = std::nanf("");
    }
}

// Adds to what the output buffers already hold, so the caller has to clear them first to get the
// plain result.
void processAdding(AEffect* effect, float** inputs, float** outputs, int32_t frames) {
    const float gain = gainOf(effect);
    for (int32_t c = 0; c < 2; ++c) {
        for (int32_t i = 0; i < frames; ++i) {
            outputs[c][i] += inputs[c][i] * gain;
        }
    }
}

// For Drive the host is called back while it is still inside its own setParameter call, so it must
// cope with that nesting. The value is stored before the calls, so a host that reads the parameter
// back during them sees the new one.
void setParameter(AEffect* effect, int32_t index, float value) {
    Fake* fake = fakeOf(effect);
    if (index == 0) {
        fake->params[0] = value;
    } else if (index == 1) {
        // Acts like an editor edit: the host hears the whole gesture.
        fake->params[1] = value;
        fake->host(effect, audioMasterBeginEdit, 1, 0, nullptr, 0.0f);
        fake->host(effect, audioMasterAutomate, 1, 0, nullptr, value);
        fake->host(effect, audioMasterEndEdit, 1, 0, nullptr, 0.0f);
        fake->host(effect, audioMasterIdle, 0, 0, nullptr, 0.0f);
    }
}

// Besides the two real parameters this answers the probe indices; any other index gives 0. Integer
// values pass through float, which is exact up to 16777216.
float getParameter(AEffect* effect, int32_t index) {
    Fake* fake = fakeOf(effect);
    switch (index) {
        case 0:
        case 1:
            return fake->params[index];
        case kProbeSampleRate:
            return fake->sampleRate;
        case kProbeBlockSize:
            return static_cast<float>(fake->blockSize);
        case kProbeHostSampleRate:
            return static_cast<float>(fake->hostSampleRate);
        case kProbeHostBlockSize:
            return static_cast<float>(fake->hostBlockSize);
        case kProbeHostVersion:
            return static_cast<float>(fake->hostVersion);
        default:
            return 0.0f;
    }
}

AEffect* create(HostCallback host) {
    {
        const std::lock_guard<std::mutex> lock(shared().lock);
        shared().log.clear();
    }
    if (FAKE_VARIANT == FAKE_NULL_ENTRY) {
        return nullptr;
    }
    if (FAKE_VARIANT == FAKE_BAD_MAGIC) {
        static AEffect record;
        record.magic = 0x12345678;
        return &record;
    }
    const intptr_t version = host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f);
    if (version == 0) {
        return nullptr;
    }
    Fake* fake = new Fake;
    fake->host = host;
    fake->hostVersion = version;
    AEffect& r = fake->record;
    r.magic = kEffectMagic;
    r.dispatcher = dispatcher;
    r.setParameter = setParameter;
    r.getParameter = getParameter;
    r.numPrograms = 3;
    r.numParams = 2;
    r.numInputs = FAKE_VARIANT == FAKE_MONO ? 1 : 2;
    r.numOutputs = FAKE_VARIANT == FAKE_MONO ? 1 : 2;
    r.flags = effFlagsCanReplacing;
    r.ioRatio = 1.0f;
    r.object = fake;
    r.uniqueID = fourCharCode('F', 'k', 'G', 'n');
    r.version = 1;
    r.processReplacing = processReplacing;
    r.process = processAdding;
    if (FAKE_VARIANT == FAKE_ADDING) {
        r.flags = 0;
        r.processReplacing = nullptr;
    }
    if (FAKE_VARIANT == FAKE_RUDE) {
        r.flags |= effFlagsHasEditor | (1 << 30);
        r.uniqueID = static_cast<int32_t>(0x1B0A4100u);
    }
    if (FAKE_VARIANT == FAKE_HUGE) {
        r.numInputs = 100000;
    }
    if (FAKE_VARIANT == FAKE_DELAY) {
        r.initialDelay = kDelayFrames;
    }
    return &r;
}

}  // namespace

extern "C" {

/// The dispatcher calls received since the entry last ran, e.g. "open,rate=44100,block=512".
__attribute__((visibility("default"))) const char* fakeLog() {
    return sharedText(&Shared::log);
}

/// What the host answered at effOpen.
__attribute__((visibility("default"))) const char* fakeHostAnswers() {
    return sharedText(&Shared::hostAnswers);
}

// The entry under the name hosts look up; C++ cannot declare a function called main that
// returns a pointer, so the symbol gets its name from the assembler label.
__attribute__((visibility("default"))) AEffect* fakeEntry(HostCallback host) __asm__("main");
AEffect* fakeEntry(HostCallback host) {
    return create(host);
}

}  // extern "C"
