// The edit verb's thread and stop request on POSIX: std::thread and SIGINT/SIGTERM handlers.
#include <signal.h>

#include <thread>

#include "tools/host/edit/edit_system.h"

namespace qm::cli {

namespace {

// Runs work on a std::thread that is joined by join() or at the latest by the destructor, and
// turns SIGINT and SIGTERM into a flag that stopRequested() polls.
volatile sig_atomic_t gStopRequested = 0;

void onStopSignal(int) {
    gStopRequested = 1;
}

}  // namespace

struct WorkerThread::Impl {
    std::thread thread;
};

WorkerThread::WorkerThread() : impl_(new Impl) {}

WorkerThread::~WorkerThread() {
    join();
    delete impl_;
}

bool WorkerThread::start(std::function<void()> work) {
    // The thread stays joinable after its work has returned, until join(); assigning over a
    // joinable std::thread would end the process.
    if (impl_->thread.joinable()) {
        return false;
    }
    impl_->thread = std::thread(std::move(work));
    return true;
}

void WorkerThread::join() {
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
}

void watchStopRequests() {
    struct sigaction stop {};
    stop.sa_handler = onStopSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGINT, &stop, nullptr);
    sigaction(SIGTERM, &stop, nullptr);
}

bool stopRequested() {
    return gStopRequested != 0;
}

}  // namespace qm::cli
