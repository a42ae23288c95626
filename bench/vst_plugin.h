// A VST 2 plug-in library as the benchmarks load it: dlopen, then effects made through its
// exported VSTPluginMain, set up at 44100 Hz and switched on, driven through their AEffect
// records. Benchmark support, header only; one thread.
#pragma once

#include <dlfcn.h>

#include <string>
#include <vector>

#include "host/aeffect.h"

namespace qm::bench {

class VstLibrary {
  public:
    explicit VstLibrary(const std::string& path)
        : library_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (library_ != nullptr) {
            entry_ = reinterpret_cast<Entry>(dlsym(library_, "VSTPluginMain"));
        }
    }
    ~VstLibrary() {
        for (vst::AEffect* e : effects_) {
            e->dispatcher(e, vst::effClose, 0, 0, nullptr, 0.0f);
        }
        if (library_ != nullptr) {
            dlclose(library_);
        }
    }
    VstLibrary(const VstLibrary&) = delete;
    VstLibrary& operator=(const VstLibrary&) = delete;

    /// A new effect with the normalized values of parameters 0 to n - 1, or null if the library
    /// or its entry failed. Closed with the library.
    vst::AEffect* makeEffect(const std::vector<float>& values) {
        vst::AEffect* e = entry_ != nullptr ? entry_(&plainHost) : nullptr;
        if (e == nullptr) {
            return nullptr;
        }
        effects_.push_back(e);
        e->dispatcher(e, vst::effSetSampleRate, 0, 0, nullptr, 44100.0f);
        e->dispatcher(e, vst::effSetBlockSize, 0, 4096, nullptr, 0.0f);
        e->dispatcher(e, vst::effMainsChanged, 0, 1, nullptr, 0.0f);
        for (size_t i = 0; i < values.size(); ++i) {
            e->setParameter(e, int32_t(i), values[i]);
        }
        return e;
    }

    static void processReplacing(vst::AEffect* e, const float* inL, const float* inR, float* outL,
                                 float* outR, int32_t frames) {
        // Inputs are read only, as hosts expect of plug-ins.
        float* in[2] = {const_cast<float*>(inL), const_cast<float*>(inR)};
        float* out[2] = {outL, outR};
        e->processReplacing(e, in, out, frames);
    }

  private:
    using Entry = vst::AEffect* (*)(vst::HostCallback);
    static intptr_t plainHost(vst::AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
        return opcode == vst::audioMasterVersion ? 2400 : 0;
    }

    void* library_ = nullptr;
    Entry entry_ = nullptr;
    std::vector<vst::AEffect*> effects_;
};

}  // namespace qm::bench
