// The built LV2 plug-in and VST 2 plug-in loaded as hosts load them (dlopen, the descriptor or
// the entry), side by side, with one stereo block call each. Single-threaded per instance.
#pragma once

#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/aeffect.h"
#include "lv2/ports.h"

namespace qm::test {

/// One instance of the LV2 plug-in, every port connected to storage of its own.
class Lv2Instance {
  public:
    explicit Lv2Instance(double rate) {
        library_ = dlopen(QM_LV2_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) {
            return;
        }
        using Entry = const LV2_Descriptor* (*)(uint32_t);
        auto entry = reinterpret_cast<Entry>(dlsym(library_, "lv2_descriptor"));
        descriptor_ = entry != nullptr ? entry(0) : nullptr;
        if (descriptor_ == nullptr) {
            return;
        }
        const LV2_Feature* const none[] = {nullptr};
        handle_ = descriptor_->instantiate(descriptor_, rate, QM_LV2_BUNDLE_PATH, none);
        if (handle_ == nullptr) {
            return;
        }
        for (int32_t i = 0; i < param::kNumPublic; ++i) {
            const param::Facts& f = param::facts(i);
            ports_[lv2::portOfIndex(i)] = param::unitsFromNormalized(f, f.defaultValue);
        }
        for (uint32_t port = 0; port < lv2::kInputLeft; ++port) {
            descriptor_->connect_port(handle_, port, &ports_[port]);
        }
        descriptor_->activate(handle_);
    }
    ~Lv2Instance() {
        if (handle_ != nullptr) {
            descriptor_->deactivate(handle_);
            descriptor_->cleanup(handle_);
        }
        if (library_ != nullptr) {
            dlclose(library_);
        }
    }
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    bool ready() const { return handle_ != nullptr; }
    const LV2_Descriptor* descriptor() const { return descriptor_; }
    /// The port of an index of the index map: a public parameter's in units, the metering
    /// switch.
    void set(int32_t index, float value) { ports_[lv2::portOfIndex(index)] = value; }
    /// A control port's value: the latency, a meter.
    float output(uint32_t port) const { return ports_[port]; }
    void setOutput(uint32_t port, float value) { ports_[port] = value; }

    void run(const float* inL, const float* inR, float* outL, float* outR, uint32_t frames) {
        descriptor_->connect_port(handle_, lv2::kInputLeft, const_cast<float*>(inL));
        descriptor_->connect_port(handle_, lv2::kInputRight, const_cast<float*>(inR));
        descriptor_->connect_port(handle_, lv2::kOutputLeft, outL);
        descriptor_->connect_port(handle_, lv2::kOutputRight, outR);
        descriptor_->run(handle_, frames);
    }

  private:
    void* library_ = nullptr;
    const LV2_Descriptor* descriptor_ = nullptr;
    LV2_Handle handle_ = nullptr;
    float ports_[lv2::kInputLeft] = {};  // every port but the audio
};

/// One effect of the VST 2 plug-in library, as quarnel-host drives it.
class VstInstance {
  public:
    explicit VstInstance(float rate) {
        library_ = dlopen(QM_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library_ == nullptr) {
            return;
        }
        using Entry = vst::AEffect* (*)(vst::HostCallback);
        auto entry = reinterpret_cast<Entry>(dlsym(library_, "VSTPluginMain"));
        effect_ = entry != nullptr ? entry(&host) : nullptr;
        if (effect_ != nullptr) {
            effect_->dispatcher(effect_, vst::effSetSampleRate, 0, 0, nullptr, rate);
            effect_->dispatcher(effect_, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        }
    }
    ~VstInstance() {
        if (effect_ != nullptr) {
            effect_->dispatcher(effect_, vst::effClose, 0, 0, nullptr, 0.0f);
        }
        if (library_ != nullptr) {
            dlclose(library_);
        }
    }
    VstInstance(const VstInstance&) = delete;
    VstInstance& operator=(const VstInstance&) = delete;

    bool ready() const { return effect_ != nullptr; }
    void set(int32_t index, float normalized) { effect_->setParameter(effect_, index, normalized); }
    void run(const float* inL, const float* inR, float* outL, float* outR, int32_t frames) {
        float* in[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
        float* out[2] = {outL, outR};
        effect_->processReplacing(effect_, in, out, frames);
    }

  private:
    static intptr_t host(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
        return opcode == vst::audioMasterVersion ? 2400 : 0;
    }

    void* library_ = nullptr;
    vst::AEffect* effect_ = nullptr;
};

}  // namespace qm::test
