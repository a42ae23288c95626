// Case-blind names for quarnel-host: parameter names, units and file name extensions.
// Header-only, so that every program built from a few of the host's sources has them.
#pragma once

#include <cctype>
#include <string>

namespace qm::cli {

/// text with ASCII letters in lower case.
inline std::string lowerCase(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

/// The file name's extension with its dot, in lower case; "" when the last part has none.
inline std::string lowerExtension(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) {
        return {};
    }
    return lowerCase(path.substr(dot));
}

}  // namespace qm::cli
