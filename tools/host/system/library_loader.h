// Loads a plug-in library and finds its exported entry: the one operating-system seam of
// quarnel-host's plug-in loading (dlopen on POSIX, LoadLibraryA on Windows).
//
// Contract: the main thread calls these. Nothing throws; failures return null or false and
// describe themselves through the error text. A library handle is owned by whoever opened it
// and must be closed once, after every object the plug-in handed out is gone.
#pragma once

#include <string>

namespace qm::cli {

/// Opaque handle of a loaded library; null when loading failed.
using LibraryHandle = void*;

/// Loads the library at path with its symbols resolved now. On failure returns null and sets
/// error to a one-line reason from the operating system.
LibraryHandle openLibrary(const std::string& path, std::string& error);

/// Address of an exported function, or null when the library does not export it. Looks only
/// at what the library (and what it links) exports, never at the host's own symbols.
void* findSymbol(LibraryHandle library, const char* name);

/// Unloads a library opened by openLibrary; null is ignored.
void closeLibrary(LibraryHandle library);

/// The file-name suffix of plug-in libraries on this system: ".so" or ".dll".
const char* pluginLibrarySuffix();

}  // namespace qm::cli
