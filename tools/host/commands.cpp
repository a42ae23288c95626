// Shared pieces of quarnel-host's verbs.
#include "tools/host/commands.h"

#include <cstdio>
#include <filesystem>

#include "tools/host/host_system.h"
#include "tools/host/library_loader.h"
#include "tools/host/our_plugin.h"
#include "tools/host/plugin_host.h"

namespace qm::cli {

int reportError(const std::string& message, int code) {
    std::fprintf(stderr, "quarnel-host: %s\n", message.c_str());
    return code;
}

void printHostCallbacks(PluginHost& host, std::FILE* stream) {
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

std::string findDefaultPlugin(std::string& tried) {
    namespace fs = std::filesystem;
    tried.clear();
    const std::string exe = executablePath();
    if (exe.empty()) {
        return {};
    }
    const fs::path folder = fs::path(exe).parent_path();
    const std::string file = std::string(kOurLibraryName) + pluginLibrarySuffix();
    for (const fs::path& candidate : {folder / file, folder.parent_path() / "plugin" / file}) {
        std::error_code ec;
        const fs::path normal = candidate.lexically_normal();
        tried += (tried.empty() ? "" : ", ") + normal.string();
        if (fs::is_regular_file(normal, ec)) {
            return normal.string();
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
        reportError("no plug-in given and none found (looked at " +
                        (tried.empty() ? std::string("nothing: unknown executable path") : tried) +
                        "); pass the plug-in's path",
                    kExitUsage);
    }
    return found;
}

}  // namespace qm::cli
