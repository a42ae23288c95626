// The `edit` verb of quarnel-host, the part every system shares: its options and the run,
// with its script (edit_script.h) and screenshot files (screenshot_file.h), over the system's
// window and thread (edit_system.h).
//
// Contract: main thread. Nothing throws. The parser either succeeds completely or returns
// false with a one-line reason in error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/host/edit/edit_script.h"

namespace qm::cli {

struct EditOptions {
    std::string plugin;
    // At most this long (0: one idle); negative: no limit, except that a screenshot without
    // a script is taken right after the editor's first idles, as a host first shows it.
    double seconds = -1.0;
    std::string screenshot;
    std::string script;
    std::vector<EditClick> clicks;    // pressed and released in turn once the editor is open
    int32_t program = -1;             // selected before the editor opens; -1: the plug-in's
    std::vector<std::string> params;  // NAME=VALUE, applied after the program
    bool audio = false;               // process the demo signal on an audio thread
};

/// The words after `edit`. Checks forms only.
bool parseEditOptions(const std::vector<std::string>& args, EditOptions& options,
                      std::string& error);

/// The verb: called once from main, like the other verbs (commands.h); returns the exit code.
int runEdit(const std::vector<std::string>& args);

}  // namespace qm::cli
