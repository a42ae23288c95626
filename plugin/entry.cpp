// The library's entry: VSTPluginMain (exported as main too, see main_export.cpp), the
// editor-failure flag and, on Windows, DllMain keeping the module handle for the editor's
// window class and bitmaps. Compiled once (qm_entry); the effect it builds comes from the one
// createEffect the program links (maximizer_edit_effect.cpp in the plug-in library).
#include "plugin/maximizer_effect.h"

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
