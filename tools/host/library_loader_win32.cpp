// Plug-in library loading on Windows, through LoadLibraryA.
#include <windows.h>

#include <cstdio>

#include "tools/host/library_loader.h"

namespace qm::cli {

namespace {

// Loads a plug-in DLL, looks up symbols in it and unloads it. openLibrary returns null on failure
// and fills the caller's error through lastErrorText; findSymbol and closeLibrary accept that null
// handle and do nothing with it.
std::string lastErrorText() {
    // Read before anything else, since a later API call may overwrite the thread's last error.
    const DWORD code = GetLastError();
    char text[512] = {};
    const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, code, 0, text, sizeof(text) - 1, nullptr);
    std::string result(text, length);
    // System messages usually end in a full stop and a line break: "Not found.\r\n" becomes "Not
    // found".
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
        error = lastErrorText();
    }
    // The error mode belongs to the whole process, so it is restored whether or not the load
    // succeeded.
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
