// Worker threads on CreateThread and the monitor on a slim reader/writer lock with a condition
// variable, for the runtime without std::thread and std::mutex.
#include <windows.h>

#include <vector>

#include "tools/host/system/worker_threads.h"

namespace qm::cli {

namespace {

// Runs work on Win32 threads in two ways and supplies the lock that cooperating tasks wait on.
// runOnThreads gives every worker the same function and polls for their end, so fewer threads than
// asked for will do. runTogether holds its threads at a gate event until it is known whether all
// of them started, then lets either all tasks run or none. Threads receive pointers to the
// caller's objects, which is why both functions wait for them before returning.
DWORD WINAPI runWork(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return 0;
}

}  // namespace

void runOnThreads(int32_t threads, const std::function<void()>& work,
                  const std::function<void()>& idle) {
    std::vector<HANDLE> pool;
    // WaitForMultipleObjects below accepts no more than MAXIMUM_WAIT_OBJECTS handles, so a larger
    // request runs on that many threads.
    for (int32_t t = 0; t < threads && t < MAXIMUM_WAIT_OBJECTS; ++t) {
        HANDLE thread = CreateThread(nullptr, 0, runWork, const_cast<std::function<void()>*>(&work),
                                     0, nullptr);
        if (thread == nullptr) {
            break;
        }
        pool.push_back(thread);
    }
    if (pool.empty()) {
        work();
    }
    // TRUE waits for all handles together, so a timeout means that at least one worker is still
    // busy. An empty pool must skip the call, which does not accept zero handles.
    while (!pool.empty() && WaitForMultipleObjects(static_cast<DWORD>(pool.size()), pool.data(),
                                                   TRUE, 200) == WAIT_TIMEOUT) {
        if (idle) {
            idle();
        }
    }
    for (HANDLE thread : pool) {
        CloseHandle(thread);
    }
    if (idle) {
        idle();
    }
}

namespace {

// Lives in runTogether's stack frame and is shared by all its threads.
struct Together {
    const std::function<void(int32_t)>* task = nullptr;
    HANDLE gate = nullptr;  // manual reset: set once every thread is started, or given up
    volatile LONG go = 0;
};

struct TogetherThread {
    Together* together = nullptr;
    int32_t index = 0;
};

DWORD WINAPI runTogetherTask(void* argument) {
    const TogetherThread& me = *static_cast<const TogetherThread*>(argument);
    WaitForSingleObject(me.together->gate, INFINITE);
    // Swapping 0 for 0 never changes go; it serves as an atomic read.
    if (InterlockedCompareExchange(&me.together->go, 0, 0) != 0) {
        (*me.together->task)(me.index);
    }
    return 0;
}

}  // namespace

bool runTogether(int32_t count, const std::function<void(int32_t)>& task) {
    Together together;
    together.task = &task;
    together.gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (together.gate == nullptr) {
        return false;
    }
    // Sized in full before the first thread starts: each thread keeps a pointer to its element,
    // and a growing vector would move them.
    std::vector<TogetherThread> arguments(static_cast<size_t>(count));
    std::vector<HANDLE> pool;
    for (int32_t i = 0; i < count; ++i) {
        arguments[static_cast<size_t>(i)] = {&together, i};
        HANDLE thread = CreateThread(nullptr, 0, runTogetherTask,
                                     &arguments[static_cast<size_t>(i)], 0, nullptr);
        if (thread == nullptr) {
            break;
        }
        pool.push_back(thread);
    }
    const bool all = static_cast<int32_t>(pool.size()) == count;
    // Must come before SetEvent, or a released thread could still read 0 and skip its task. The
    // gate is opened after a failed start too, so that the threads already waiting can leave and
    // be joined.
    InterlockedExchange(&together.go, all ? 1 : 0);
    SetEvent(together.gate);
    // WaitForMultipleObjects takes at most MAXIMUM_WAIT_OBJECTS handles: one at a time.
    for (HANDLE thread : pool) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    CloseHandle(together.gate);
    return all;
}

// Neither member needs releasing, so the defaulted destructor is enough. An SRW lock is not
// recursive: a thread that locks twice deadlocks.
struct Monitor::State {
    SRWLOCK lock = SRWLOCK_INIT;
    CONDITION_VARIABLE condition = CONDITION_VARIABLE_INIT;
};

Monitor::Monitor() : state_(std::make_unique<State>()) {}
Monitor::~Monitor() = default;

void Monitor::lock() {
    AcquireSRWLockExclusive(&state_->lock);
}

void Monitor::unlock() {
    ReleaseSRWLockExclusive(&state_->lock);
}

void Monitor::wait() {
    // The caller must hold the lock. Flags of 0 take it back in exclusive mode, matching unlock().
    // Wakes can be spurious, so callers have to recheck their condition in a loop.
    SleepConditionVariableSRW(&state_->condition, &state_->lock, INFINITE, 0);
}

void Monitor::notifyAll() {
    WakeAllConditionVariable(&state_->condition);
}

void nameThisThread(const char*) {}

int32_t processorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int32_t>(info.dwNumberOfProcessors) : 1;
}

}  // namespace qm::cli
