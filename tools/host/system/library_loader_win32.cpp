// Plug-in library loading on Windows, through LoadLibraryA.
#include <windows.h>

#include <cstdio>

#include "tools/host/system/library_architecture.h"
#include "tools/host/system/library_loader.h"

namespace qm::cli {

namespace {

#if defined(__x86_64__)
constexpr uint16_t kHostMachine = kPeMachineAmd64;
#elif defined(__i386__)
constexpr uint16_t kHostMachine = kPeMachineI386;
#else
constexpr uint16_t kHostMachine = kPeMachineUnknown;
#endif

// The system's text for code, which names the library only as an insert it leaves unfilled.
std::string systemErrorText(DWORD code) {
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof(text) - 1, nullptr);
    std::string result = fillMessageInserts(std::string(text, length), "the library");
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                               result.back() == ' ' || result.back() == '.')) {
        result.pop_back();
    }
    if (result.empty()) {
        char fallback[32];
        std::snprintf(fallback, sizeof(fallback), "error %lu", static_cast<unsigned long>(code));
        result = fallback;
    }
    return result;
}

}  // namespace

LibraryHandle openLibrary(const std::string& path, std::string& error) {
    // No error dialog boxes for a library that is not one: the caller reports the failure.
    const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        const DWORD code = GetLastError();
        // The system's "bad EXE format" does not say that the library is merely built for the
        // other architecture, the likeliest reason by far; its header does.
        error = machineMismatch(peMachineOfFile(path), kHostMachine);
        if (error.empty()) {
            error = systemErrorText(code);
        }
    }
    SetErrorMode(previous);
    return reinterpret_cast<LibraryHandle>(module);
}

void* findSymbol(LibraryHandle library, const char* name) {
    if (library == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void closeLibrary(LibraryHandle library) {
    if (library != nullptr) {
        FreeLibrary(static_cast<HMODULE>(library));
    }
}

const char* pluginLibrarySuffix() {
    return ".dll";
}

}  // namespace qm::cli
