// The per-system pieces under `quarnel-host edit`: the host's own top-level window that the
// plug-in's editor opens in (as its parent), a thread for --audio, and the stop request.
// edit_command.cpp runs the verb on these alone; each system's build links one implementation
// (chosen in tools/CMakeLists.txt): X11, Win32, or none where the build has no window system.
//
// Contract: main thread (the host's user-interface thread) unless marked. Nothing throws;
// failures are false with a one-line reason. No system type leaves the implementation files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm::cli {

class EditWindow {
  public:
    EditWindow();
    /// Destroys the window (close the editor first: its window is a child of this one).
    ~EditWindow();
    EditWindow(const EditWindow&) = delete;
    EditWindow& operator=(const EditWindow&) = delete;

    /// Creates a top-level window with a client area of width x height, shows it and waits
    /// until the system does.
    bool open(int32_t width, int32_t height, const std::string& title, std::string& error);
    /// What effEditOpen gets as its parent: the window's handle (on X11 an XID in a pointer).
    void* parentHandle() const;
    /// Serves the events waiting for this thread's windows; false once the user asked to
    /// close the window. The window stays until destroyed.
    bool serve();
    /// Waits up to ms for events, or less when the system wakes it; serve() comes next.
    void wait(int32_t ms);
    /// The client area as the screen shows it now, the editor's child included: width x
    /// height opaque 0xAARRGGBB pixels, rows top to bottom.
    bool capture(std::vector<uint32_t>& pixels, std::string& error);
    /// A left press and release at (x, y) of the client area, through the system's input as
    /// a mouse makes them. The editor sees it when it is served next.
    bool click(int32_t x, int32_t y, std::string& error);

  private:
    struct Impl;
    Impl* impl_;
};

/// Runs work on a thread of its own from start() until it returns; join() waits for it. The
/// Windows build's runtime has no std::thread.
class WorkerThread {
  public:
    WorkerThread();
    /// Joins a running thread.
    ~WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    bool start(std::function<void()> work);
    void join();

  private:
    struct Impl;
    Impl* impl_;
};

/// From now on an interruption (SIGINT and SIGTERM; Ctrl-C and Ctrl-Break on Windows) only
/// sets the stop request, so that the run can close the editor and end normally.
void watchStopRequests();
bool stopRequested();

}  // namespace qm::cli
