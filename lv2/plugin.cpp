// The LV2 plug-in: a thin adapter over the effect core. Control ports carry the public
// parameters in units (dB, ms, the switch); each value that changed is mapped to the normalized
// value the VST 2 build would take for the same setting (param::normalizedFromUnits), so the
// same settings give the same output bits in both formats. While the metering port is on (the
// plug-in's UI switches it on while it is open, as the VST 2 editor does index 12), every
// block is metered into the six meter ports, which otherwise keep their last values; the
// latency port states none.
//
// Threads, as LV2 hosts call: instantiate, activate, deactivate, cleanup on the host's
// instantiation thread; connect_port and run on the audio thread (connect_port may come from
// the instantiation thread while no run does). run allocates nothing, locks nothing, and the
// core it drives allocates nothing either: hard real-time capable.
// Failure: instantiate answers null when the instance cannot be allocated; nothing throws.
#include <lv2/core/lv2.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "core/effect_core.h"
#include "core/parameters.h"
#include "lv2/export.h"
#include "lv2/ports.h"

namespace qm::lv2 {

namespace {

class Instance {
  public:
    explicit Instance(double rate) {
        const float hz = float(rate);
        if (core_.changeSampleRate(hz)) {
            // As a VST 2 host's rate does: the current program is derived again for it.
            core_.selectProgram(core_.currentProgram());
        }
        for (uint32_t i = 0; i < param::kNumPublic; ++i) {
            applied_[i] =
                param::unitsFromNormalized(param::facts(int32_t(i)), core_.parameter(int32_t(i)));
        }
        core_.settle();
    }

    void connect(uint32_t port, void* data) {
        if (port < kNumPorts) {
            ports_[port] = static_cast<float*>(data);
        }
    }

    void activate() { core_.postReset(); }

    void run(uint32_t frames) {
        takeControls();
        const float* inputs[2] = {ports_[kInputLeft], ports_[kInputRight]};
        float* outputs[2] = {ports_[kOutputLeft], ports_[kOutputRight]};
        // A block beyond int32 is handed over in pieces the core can count.
        constexpr uint32_t kMostFrames = 1u << 30;
        const float* metering = ports_[kMetering];
        const bool metered = metering != nullptr && *metering > 0.0f;
        BlockMeters meters{{0.0f, 0.0f}, {0.0f, 0.0f}, 1.0f};
        uint32_t done = 0;
        do {
            const uint32_t n = frames - done < kMostFrames ? frames - done : kMostFrames;
            const float* in[2] = {offset(inputs[0], done), offset(inputs[1], done)};
            float* out[2] = {offset(outputs[0], done), offset(outputs[1], done)};
            BlockMeters piece;
            core_.processReplacing(in, out, int32_t(n), metered ? &piece : nullptr);
            if (metered) {
                merge(meters, piece, done == 0);
            }
            done += n;
        } while (done < frames);
        if (metered) {
            writeMeters(meters);
        }
        if (float* latency = ports_[kLatency]) {
            *latency = 0.0f;
        }
    }

  private:
    template <typename T>
    static T* offset(T* buffer, uint32_t frames) {
        return buffer != nullptr ? buffer + frames : nullptr;
    }

    static void merge(BlockMeters& total, const BlockMeters& piece, bool first) {
        if (first) {
            total = piece;
            return;
        }
        for (int c = 0; c < 2; ++c) {
            total.inputPeak[c] =
                piece.inputPeak[c] > total.inputPeak[c] ? piece.inputPeak[c] : total.inputPeak[c];
            total.outputPeak[c] = piece.outputPeak[c] > total.outputPeak[c] ? piece.outputPeak[c]
                                                                            : total.outputPeak[c];
        }
        total.lowestGain =
            piece.lowestGain < total.lowestGain ? piece.lowestGain : total.lowestGain;
    }

    // The control ports' values that changed since the last block, to the core in the
    // parameter table's order. Compared as bits: a port rewritten with its value changes nothing.
    void takeControls() {
        for (uint32_t i = 0; i < param::kNumPublic; ++i) {
            const float* port = ports_[kFirstControl + i];
            if (port == nullptr) {
                continue;
            }
            const float units = *port;
            if (std::memcmp(&units, &applied_[i], sizeof units) != 0) {
                applied_[i] = units;
                const param::Facts& facts = param::facts(int32_t(i));
                core_.setParameter(int32_t(i), param::normalizedFromUnits(facts, units));
            }
        }
    }

    void writeMeters(const BlockMeters& m) {
        const float values[param::kNumMeters] = {m.inputPeak[0],  m.inputPeak[1], m.outputPeak[0],
                                                 m.outputPeak[1], m.lowestGain,   m.lowestGain};
        for (uint32_t i = 0; i < param::kNumMeters; ++i) {
            if (float* port = ports_[kFirstMeter + i]) {
                *port = values[i];
            }
        }
    }

    EffectCore core_;
    float* ports_[kNumPorts] = {};
    float applied_[param::kNumPublic] = {};  // the control ports' values the core has
};

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*) {
    return new (std::nothrow) Instance(rate);
}

void connectPort(LV2_Handle instance, uint32_t port, void* data) {
    static_cast<Instance*>(instance)->connect(port, data);
}

void activate(LV2_Handle instance) {
    static_cast<Instance*>(instance)->activate();
}

void run(LV2_Handle instance, uint32_t frames) {
    static_cast<Instance*>(instance)->run(frames);
}

void deactivate(LV2_Handle) {}

void cleanup(LV2_Handle instance) {
    delete static_cast<Instance*>(instance);
}

const void* extensionData(const char*) {
    return nullptr;
}

const LV2_Descriptor kDescriptor = {kPluginUri, instantiate, connectPort, activate,
                                    run,        deactivate,  cleanup,     extensionData};

}  // namespace

}  // namespace qm::lv2

/// Thread: the host's, when it loads the library.
extern "C" QM_LV2_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    return index == 0 ? &qm::lv2::kDescriptor : nullptr;
}
