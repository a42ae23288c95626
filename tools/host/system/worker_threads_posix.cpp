// Worker threads on std::thread.
#include <atomic>
#include <chrono>
#include <system_error>
#include <thread>
#include <vector>

#include "tools/host/system/worker_threads.h"

namespace qm::cli {

void runOnThreads(int32_t threads, const std::function<void()>& work,
                  const std::function<void()>& idle) {
    std::atomic<int32_t> running{0};
    std::vector<std::thread> pool;
    for (int32_t t = 0; t < threads; ++t) {
        running.fetch_add(1);
        try {
            pool.emplace_back([&] {
                work();
                running.fetch_sub(1, std::memory_order_release);
            });
        } catch (const std::system_error&) {
            running.fetch_sub(1);
            break;
        }
    }
    if (pool.empty()) {
        work();
    }
    while (running.load(std::memory_order_acquire) > 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (idle) {
            idle();
        }
    }
    for (std::thread& t : pool) {
        t.join();
    }
    if (idle) {
        idle();
    }
}

int32_t processorCount() {
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int32_t>(count) : 1;
}

}  // namespace qm::cli
