// The `edit` verb of quarnel-host, the part every system shares: its options and its script.
//
// Contract: plain functions, main thread, no I/O. A parser either succeeds completely or
// returns false with a one-line reason in error.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm::cli {

/// A point of the editor, in its pixels from the top left corner.
struct EditClick {
    int32_t x = 0;
    int32_t y = 0;
};

/// One line of an edit script.
struct EditStep {
    enum Kind {
        kWait,        // wait MS: keep the editor running that long
        kWaitFor,     // wait-for PATH [MS]: until the file exists (default 30000 ms), else fail
        kScreenshot,  // screenshot OUT.png
        kSet,         // set INDEX VALUE: host automation, setParameter(INDEX, VALUE)
        kClose,       // close: effEditClose
        kOpen,        // open: effEditOpen again in the same window
        kEcho,        // echo TEXT: a line on stdout (marks a point in the log)
    };
    Kind kind = kWait;
    int64_t ms = 0;
    std::string text;  // path or echoed text
    int32_t index = 0;
    float value = 0.0f;
    int32_t line = 0;  // in the script, for messages
};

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

/// The largest coordinate --click takes.
constexpr int32_t kMaxClickCoordinate = 4095;

/// The words after `edit`. Checks forms only.
bool parseEditOptions(const std::vector<std::string>& args, EditOptions& options,
                      std::string& error);

/// One step a line; blank lines and lines starting with '#' are skipped.
bool parseEditScript(const std::string& text, std::vector<EditStep>& steps, std::string& error);

}  // namespace qm::cli
