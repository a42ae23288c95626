// Worker threads on CreateThread, for the runtime without std::thread.
#include <windows.h>

#include <vector>

#include "tools/host/system/worker_threads.h"

namespace qm::cli {

namespace {

DWORD WINAPI runWork(void* work) {
    (*static_cast<const std::function<void()>*>(work))();
    return 0;
}

}  // namespace

void runOnThreads(int32_t threads, const std::function<void()>& work,
                  const std::function<void()>& idle) {
    std::vector<HANDLE> pool;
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

int32_t processorCount() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors > 0 ? static_cast<int32_t>(info.dwNumberOfProcessors) : 1;
}

}  // namespace qm::cli
