// Worker threads on std::thread, the monitor on std::mutex and std::condition_variable.
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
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

bool runTogether(int32_t count, const std::function<void(int32_t)>& task) {
    // Each thread waits at the gate until all are started, so that none runs alone, and at the
    // end until all are done, so that none lies finished and unjoined while the others run (a
    // stop by signal then leaves only running threads behind).
    std::mutex gate;
    std::condition_variable opened;
    std::condition_variable done;
    bool open = false;
    bool go = false;
    int32_t finished = 0;
    std::vector<std::thread> pool;
    for (int32_t i = 0; i < count; ++i) {
        try {
            pool.emplace_back([&, i] {
                {
                    std::unique_lock<std::mutex> lock(gate);
                    opened.wait(lock, [&] { return open; });
                    if (!go) {
                        return;
                    }
                }
                task(i);
                std::unique_lock<std::mutex> lock(gate);
                if (++finished == count) {
                    done.notify_all();
                }
                done.wait(lock, [&] { return finished == count; });
            });
        } catch (const std::system_error&) {
            break;
        }
    }
    {
        std::lock_guard<std::mutex> lock(gate);
        open = true;
        go = static_cast<int32_t>(pool.size()) == count;
    }
    opened.notify_all();
    for (std::thread& t : pool) {
        t.join();
    }
    return go;
}

void nameThisThread(const char* name) {
    char shortened[16] = {};  // the system keeps 15 characters
    std::strncpy(shortened, name, sizeof(shortened) - 1);
    pthread_setname_np(pthread_self(), shortened);
}

struct Monitor::State {
    std::mutex mutex;
    std::condition_variable condition;
};

Monitor::Monitor() : state_(std::make_unique<State>()) {}
Monitor::~Monitor() = default;

void Monitor::lock() {
    state_->mutex.lock();
}

void Monitor::unlock() {
    state_->mutex.unlock();
}

void Monitor::wait() {
    std::unique_lock<std::mutex> lock(state_->mutex, std::adopt_lock);
    state_->condition.wait(lock);
    lock.release();
}

void Monitor::notifyAll() {
    state_->condition.notify_all();
}

int32_t processorCount() {
    // The processors this process may run on (taskset, a job's allotment), not all there are.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
        return CPU_COUNT(&allowed);
    }
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int32_t>(count) : 1;
}

}  // namespace qm::cli
