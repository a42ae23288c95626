// The library's entry: VSTPluginMain (exported as main too, see main_export.cpp), the factory
// that picks the effect class, the editor-failure flag and, on Windows, DllMain keeping the
// module handle for the editor's window class and bitmaps.
#include <new>

#include "plugin/maximizer_effect.h"
#if QM_ENTRY_WITH_EDITOR
#include "plugin/maximizer_edit_effect.h"
#endif

#ifdef _WIN32
#include <windows.h>

#include "platform/platform.h"
#endif

#if defined(__ELF__)
#define QM_ENTRY_EXPORT __attribute__((visibility("default")))
#else
#define QM_ENTRY_EXPORT
#endif

namespace qm {

std::atomic<bool> editorCreationFailed{false};

namespace {

// The effect class hosts get: the editor-owning effect in the plug-in library (built with
// QM_ENTRY_WITH_EDITOR), the effect alone where no editor is linked. Null when it cannot be
// allocated.
PluginBase* createEffect(vst::HostCallback hostCallback) {
#if QM_ENTRY_WITH_EDITOR
    return new (std::nothrow) MaximizerEditEffect(hostCallback);
#else
    return new (std::nothrow) MaximizerEffect(hostCallback);
#endif
}

}  // namespace

}  // namespace qm

extern "C" QM_ENTRY_EXPORT qm::vst::AEffect* VSTPluginMain(qm::vst::HostCallback hostCallback) {
    if (hostCallback == nullptr) {
        return nullptr;  // there is nobody to ask for a version, nor to serve
    }
    try {
        if (hostCallback(nullptr, qm::vst::audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) {
            return nullptr;
        }
        qm::PluginBase* effect = qm::createEffect(hostCallback);
        if (effect == nullptr) {
            return nullptr;
        }
        if (qm::editorCreationFailed.load(std::memory_order_acquire)) {
            delete effect;
            return nullptr;
        }
        return &effect->hostRecord;
    } catch (...) {
        return nullptr;
    }
}

#ifdef _WIN32
// Thread: the loader's, for every reason. Keeps the instance handle and nothing else.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD, LPVOID) {
    qm::platform::setModuleHandle(instance);
    return TRUE;
}
#endif
