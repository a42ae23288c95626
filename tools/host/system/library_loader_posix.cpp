// Plug-in library loading on POSIX systems, through the dynamic linker.
#include <dlfcn.h>

#include "tools/host/system/library_loader.h"

namespace qm::cli {

LibraryHandle openLibrary(const std::string& path, std::string& error) {
    // RTLD_LOCAL keeps one plug-in's symbols from resolving another's when several are loaded
    // side by side (bench); RTLD_NOW reports missing dependencies here, not mid-run.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = dlerror();
        error = reason != nullptr ? reason : "the dynamic linker refused it";
    }
    return handle;
}

void* findSymbol(LibraryHandle library, const char* name) {
    if (library == nullptr) {
        return nullptr;
    }
    dlerror();
    return dlsym(library, name);
}

void closeLibrary(LibraryHandle library) {
    if (library != nullptr) {
        dlclose(library);
    }
}

const char* pluginLibrarySuffix() {
    return ".so";
}

}  // namespace qm::cli
