// Worker threads for the album batch and the stages of a run, and the lock the stages wait
// on, behind a seam because the shipped Windows build's runtime (mingw's win32 thread model)
// has neither std::thread nor std::mutex.
//
// Contract: runOnThreads and runTogether are called on any thread and return when every
// thread they started has returned. Nothing throws: when a thread cannot be started,
// runOnThreads lets the ones that did start share the work (with none, the calling thread runs
// it itself); runTogether, whose tasks wait on each other, runs none and says so.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace qm::cli {

/// Runs `work` on `threads` threads at once; meanwhile calls `idle` on the calling thread
/// about every 200 ms, and once more after the last worker ended.
void runOnThreads(int32_t threads, const std::function<void()>& work,
                  const std::function<void()>& idle);

/// Runs task(0) to task(count - 1) at once, each on a thread of its own (the stages of a
/// pipeline, which wait on each other); false, with none run, when the threads cannot all be
/// started.
bool runTogether(int32_t count, const std::function<void(int32_t index)>& task);

/// The processors this process may run on; at least 1.
int32_t processorCount();

/// Names the calling thread for profilers and debuggers (at most 15 characters kept); does
/// nothing where the system has no such name.
void nameThisThread(const char* name);

/// A lock and one condition to wait on: the stages' queues. Not recursive.
class Monitor {
  public:
    Monitor();
    ~Monitor();
    Monitor(const Monitor&) = delete;
    Monitor& operator=(const Monitor&) = delete;

    void lock();
    void unlock();
    /// Releases the lock, waits for notifyAll (or wakes spuriously), takes the lock again.
    void wait();
    void notifyAll();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

/// Holds a Monitor's lock for a scope.
class MonitorLock {
  public:
    explicit MonitorLock(Monitor& monitor) : monitor_(monitor) { monitor_.lock(); }
    ~MonitorLock() { monitor_.unlock(); }
    MonitorLock(const MonitorLock&) = delete;
    MonitorLock& operator=(const MonitorLock&) = delete;

  private:
    Monitor& monitor_;
};

}  // namespace qm::cli
