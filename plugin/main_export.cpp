// The plug-in library's second name for its entry: hosts that find no VSTPluginMain (and every
// Windows host) call `main`. It is an assembler name on a differently named function, because
// a C++ function called main would be a program's entry. Part of the plug-in library only:
// tests link the effect without it and call VSTPluginMain.
#include "plugin/maximizer_effect.h"

#define QM_STRINGIFY2(x) #x
#define QM_STRINGIFY(x) QM_STRINGIFY2(x)

#if defined(__ELF__)
#define QM_MAIN_EXPORT __attribute__((visibility("default")))
#else
#define QM_MAIN_EXPORT
#endif

// The platform's prefix of C symbols (empty on ELF, "_" on 32-bit Windows) keeps the exported
// name exactly `main` everywhere.
extern "C" QM_MAIN_EXPORT qm::vst::AEffect* qmEntryAsMain(qm::vst::HostCallback hostCallback) asm(
    QM_STRINGIFY(__USER_LABEL_PREFIX__) "main");

// Thread: the host's user-interface thread.
qm::vst::AEffect* qmEntryAsMain(qm::vst::HostCallback hostCallback) {
    return VSTPluginMain(hostCallback);
}
