// Shared pieces of quarnel-host's verbs.
#include "tools/host/cli/commands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tools/host/cli/utf8.h"
#include "tools/host/system/host_system.h"
#include "tools/host/system/library_loader.h"
#include "tools/host/vst/our_plugin.h"
#include "tools/host/vst/plugin_host.h"

namespace qm::cli {

// Handing the code back lets a verb print and leave in one statement, as in return
// reportError(error, kExitUsage). Messages are escaped here, so callers pass raw text; escaping it
// beforehand would not be undone.
int reportError(const std::string& message, int code) {
    std::fprintf(stderr, "quarnel-host: %s\n", displayText(message).c_str());
    return code;
}

std::string displayText(const std::string& text) {
    const bool utf8 = systemTextIsUtf8();
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    std::string shown;
    shown.reserve(size);
    auto escape = [&shown](unsigned char c) {
        char code[8];
        // Four characters and the terminator, for example \x1B, fit the 8 bytes.
        std::snprintf(code, sizeof(code), "\\x%02X", c);
        shown += code;
    };
    for (size_t i = 0; i < size;) {
        const unsigned char c = p[i];
        if (c < 0x20 || c == 0x7f) {
            escape(c);
            ++i;
            continue;
        }
        // Where the system's texts are not UTF-8, bytes from 0x80 up belong to its own encoding
        // and pass through unchanged.
        if (!utf8 || c < 0x80) {
            shown += static_cast<char>(c);
            ++i;
            continue;
        }
        // The remaining size bounds the check, so a sequence cut off by the end of the text is not
        // read past it. Length 0 escapes one byte and resumes at the next, which keeps the text
        // after a bad byte: "caf", 0xE9, ".wav" shows as caf\xE9.wav.
        const size_t length = utf8SequenceLength(p + i, size - i);
        if (length == 0) {
            escape(c);
            ++i;
        } else if (length == 2 && c == 0xC2 && p[i + 1] < 0xA0) {
            escape(c);  // U+0080 to U+009F: controls a terminal may obey
            escape(p[i + 1]);
            i += 2;
        } else {
            shown.append(text, i, length);
            i += length;
        }
    }
    return shown;
}

int claimTarget(OutputGuard& guard, const std::string& path, const std::string& role,
                OutputGuard::Content content) {
    std::string error;
    switch (guard.claim(path, role, content, error)) {
        case OutputGuard::Claim::kClaimed:
            return kExitOk;
        case OutputGuard::Claim::kClash:
            return reportError(error + "; nothing was written", kExitUsage);
        case OutputGuard::Claim::kUnwritable:
            break;
    }
    // An unwritable target is a file failure, so it takes the default kExitFailure, unlike a
    // clash, which is a usage error.
    return reportError(error);
}

void printHostCallbacks(PluginHost& host, std::FILE* stream) {
    // The listener keeps the stream pointer, so the stream must stay open for as long as host can
    // deliver events.
    host.setEventListener([stream](const HostEvent& event) {
        if (event.kind == HostEvent::kAutomate) {
            std::fprintf(stream, "host callback: automate %d %g\n", event.index,
                         static_cast<double>(event.value));
        } else if (event.kind == HostEvent::kIdle) {
            std::fprintf(stream, "host callback: idle\n");
        } else {
            std::fprintf(stream, "host callback: %s %d\n", hostEventName(event.kind), event.index);
        }
        // Flushed line by line, so that the callbacks already received are visible even if the
        // plug-in then brings the process down.
        std::fflush(stream);
    });
}

std::vector<std::string> defaultPluginPlaces(const std::string& executable) {
    namespace fs = std::filesystem;
    if (executable.empty()) {
        return {};
    }
    const fs::path folder = fs::path(executable).parent_path();
    const std::string file = std::string(kOurLibraryName) + pluginLibrarySuffix();
    // Beside the host (the Windows zip, a copied pair), the build tree's layout, and where the
    // install rules put the plug-in relative to the host (or an absolute folder they name).
    std::vector<fs::path> candidates = {folder / file, folder.parent_path() / "plugin" / file};
    const fs::path installed(QM_INSTALLED_PLUGIN_DIR);
    if (!installed.empty()) {
        candidates.push_back((installed.is_absolute() ? installed : folder / installed) / file);
    }
    std::vector<std::string> places;
    for (const fs::path& candidate : candidates) {
        // Normalising works on the text alone, without the disk. It resolves ".." so that two
        // spellings of one place compare equal and the place is listed once, at its first
        // position.
        const std::string normal = candidate.lexically_normal().string();
        if (std::find(places.begin(), places.end(), normal) == places.end()) {
            places.push_back(normal);
        }
    }
    return places;
}

std::string findDefaultPlugin(std::string& tried) {
    tried.clear();
    for (const std::string& place : defaultPluginPlaces(executablePath())) {
        // Added before the file is tested, so after a failed search tried names each place in
        // search order. After a success it ends with the place that was found.
        tried += (tried.empty() ? "" : ", ") + place;
        std::error_code ec;
        // The error_code overload makes a missing or unreadable path count as not found instead of
        // throwing.
        if (std::filesystem::is_regular_file(place, ec)) {
            return place;
        }
    }
    return {};
}

std::string pluginPathOrDefault(const std::vector<std::string>& positionals, size_t index) {
    if (index < positionals.size()) {
        return positionals[index];
    }
    std::string tried;
    const std::string found = findDefaultPlugin(tried);
    if (found.empty()) {
        // tried is empty just when there were no places to look at, which happens when the host's
        // own path is unknown.
        reportError("no plug-in given and none found (looked at " +
                        (tried.empty() ? std::string("nothing: unknown executable path") : tried) +
                        "); pass the plug-in's path",
                    kExitUsage);
    }
    return found;
}

}  // namespace qm::cli
