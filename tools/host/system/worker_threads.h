// Worker threads for the album batch, behind a seam because the shipped Windows build's
// runtime (mingw's win32 thread model) has no std::thread.
//
// Contract: called on the main thread; returns when every worker has returned. Nothing
// throws: when a thread cannot be started, the ones that did start share the work, and with
// none started the calling thread runs it itself.
#pragma once

#include <cstdint>
#include <functional>

namespace qm::cli {

/// Runs `work` on `threads` threads at once; meanwhile calls `idle` on the calling thread
/// about every 200 ms, and once more after the last worker ended.
void runOnThreads(int32_t threads, const std::function<void()>& work,
                  const std::function<void()>& idle);

/// The processors the system offers; at least 1.
int32_t processorCount();

}  // namespace qm::cli
