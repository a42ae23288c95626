// The X11 side of `quarnel-host edit`: its options and script, and the host's own top-level
// window that the plug-in's editor opens in (as its parent), with a screenshot of it.
//
// Contract: main thread only (the host's user-interface thread). Nothing throws; failures are
// false with a one-line reason. No X11 type leaves edit_x11.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qm::cli {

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
    int32_t program = -1;             // selected before the editor opens; -1: the plug-in's
    std::vector<std::string> params;  // NAME=VALUE, applied after the program
    bool audio = false;               // process the demo signal on an audio thread
};

/// The words after `edit`. Checks forms only.
bool parseEditOptions(const std::vector<std::string>& args, EditOptions& options,
                      std::string& error);

/// One step a line; blank lines and lines starting with '#' are skipped.
bool parseEditScript(const std::string& text, std::vector<EditStep>& steps, std::string& error);

/// A top-level window of this host on the X display named by DISPLAY.
class HostWindow {
  public:
    HostWindow();
    /// Unmaps and destroys the window and closes the connection.
    ~HostWindow();
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    /// Creates and maps the window and waits until the server shows it.
    bool open(int32_t width, int32_t height, const std::string& title, std::string& error);
    /// The window id as the parent handle for effEditOpen (an XID in a pointer).
    void* parentHandle() const;
    uint64_t windowId() const;
    /// Serves the window's own events; false once the user asked to close it.
    bool serve();
    /// The window's pixels now (the editor's child included) as an opaque RGBA PNG.
    bool screenshot(const std::string& path, std::string& error);

  private:
    struct Impl;
    Impl* impl_;
};

}  // namespace qm::cli
