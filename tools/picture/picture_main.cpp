// quarnel-picture: writes pictures of the plug-in's editor without a window system.
//   quarnel-picture STATE OUT.png   one state
//   quarnel-picture all DIR         every state, as DIR/editor-STATE.png
#include <cstdio>
#include <string>

#include "tools/picture/editor_pictures.h"

namespace {

// Checks the arguments and passes each requested state to writeEditorPicture, printing the written
// path on stdout and errors on stderr. The exit code is 0 on success, 1 when a picture failed and
// 2 for wrong usage.
void printUsage(std::FILE* out) {
    std::fprintf(out,
                 "usage: quarnel-picture STATE OUT.png\n"
                 "       quarnel-picture all DIR   (writes DIR/editor-STATE.png for each)\n"
                 "states:\n");
    for (const std::string& state : qm::pictures::stateNames())
        std::fprintf(out, "  %-8s %s\n", state.c_str(), qm::pictures::stateHelp(state));
}

bool write(const std::string& state, const std::string& path) {
    std::string error;
    if (!qm::pictures::writeEditorPicture(state, path, error)) {
        std::fprintf(stderr, "quarnel-picture: %s\n", error.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    // Help counts only as the sole argument and goes to stdout with exit code 0.
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        printUsage(stdout);
        return 0;
    }
    if (argc != 3) {
        printUsage(stderr);
        return 2;
    }
    const std::string state = argv[1];
    const std::string target = argv[2];
    if (state == "all") {
        bool ok = true;
        // write stands left of && so that it still runs after a failure: one bad picture does not
        // stop the rest, but the exit code remembers it.
        for (const std::string& s : qm::pictures::stateNames())
            ok = write(s, target + "/editor-" + s + ".png") && ok;
        return ok ? 0 : 1;
    }
    // Checked here too, so that a mistyped state gives the usage and code 2 instead of the 1 of a
    // failed write.
    if (qm::pictures::stateHelp(state) == nullptr) {
        std::fprintf(stderr, "quarnel-picture: unknown state '%s'\n", state.c_str());
        printUsage(stderr);
        return 2;
    }
    return write(state, target) ? 0 : 1;
}
