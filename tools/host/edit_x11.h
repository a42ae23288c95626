// The X11 side of `quarnel-host edit`: the host's own top-level window that the plug-in's
// editor opens in (as its parent), with a screenshot of it.
//
// Contract: main thread only (the host's user-interface thread). Nothing throws; failures are
// false with a one-line reason. No X11 type leaves edit_x11.cpp.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/host/edit_command.h"

namespace qm::cli {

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
