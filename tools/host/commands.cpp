// Shared pieces of quarnel-host's verbs.
#include "tools/host/commands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "tools/host/host_system.h"
#include "tools/host/library_loader.h"
#include "tools/host/our_plugin.h"
#include "tools/host/plugin_host.h"

namespace qm::cli {

// Takes the message without its line end, which is added here, and hands the code back so that a
// caller can report and leave in one statement, as claimTarget does.
int reportError(const std::string& message, int code) {
    std::fprintf(stderr, "quarnel-host: %s\n", message.c_str());
    return code;
}

// Turns the guard's answer into an exit code: claimed gives 0, a clash 2, an unwritable target 1
// through reportError's default. The error line is already printed when the code isn't kExitOk, so
// a caller just returns it.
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
    return reportError(error);
}

void printHostCallbacks(PluginHost& host, std::FILE* stream) {
    // The listener keeps the stream pointer, not a copy of the stream, so the stream must stay
    // open for as long as host can report events.
    host.setEventListener([stream](const HostEvent& event) {
        if (event.kind == HostEvent::kAutomate) {
            std::fprintf(stream, "host callback: automate %d %g\n", event.index,
                         static_cast<double>(event.value));
        } else if (event.kind == HostEvent::kIdle) {
            std::fprintf(stream, "host callback: idle\n");
        } else {
            std::fprintf(stream, "host callback: %s %d\n", hostEventName(event.kind), event.index);
        }
        std::fflush(stream);
    });
}

// Builds the list without touching the disk. Its order is the priority, as findDefaultPlugin takes
// the first place that exists: for /b/host/x that is /b/host/ first, then /b/plugin/.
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
        // Normalized as text only, so "bin/../lib" and "lib" count as one place and none is looked
        // at or listed twice; links are not resolved.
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
        tried += (tried.empty() ? "" : ", ") + place;
        std::error_code ec;
        // The error_code form doesn't throw: a place that can't be examined counts as not found
        // and the search goes on.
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
        // tried is empty only when the executable's path is unknown, since a known path gives at
        // least one place.
        reportError("no plug-in given and none found (looked at " +
                        (tried.empty() ? std::string("nothing: unknown executable path") : tried) +
                        "); pass the plug-in's path",
                    kExitUsage);
    }
    return found;
}

}  // namespace qm::cli
