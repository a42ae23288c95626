// Internal to the host_system implementations: the crash stage and cleanup table they share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "tools/host/system/host_system.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QM_HOST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QM_HOST_SANITIZED 1
#endif
#endif

namespace qm::cli::detail {

extern std::atomic<const char*> crashStageText;
extern std::atomic<int32_t> crashStageOpcode;

constexpr size_t kCleanupSlots = 64;
constexpr size_t kCleanupPathBytes = 4096;  // with the terminator

/// Calls deleteFile on each registered cleanup file and forgets it; returns how many it
/// deleted (a file not yet made, or already renamed, is not counted). Marks the process as
/// stopping first: a creation under way is waited for (by calls of pause, about a millisecond
/// each, two seconds at most in all), one not yet begun never begins. Async-signal-safe when
/// deleteFile and pause are.
int deleteCleanupFiles(bool (*deleteFile)(const char* path), void (*pause)());

/// Tests only, which sweep without ending the process: creations may begin again.
void resumeAfterSweep();

/// Writes "quarnel-host: stopped by NAME" and, when files were deleted, what became of them,
/// with a newline, into out; returns its length. Async-signal-safe.
size_t formatStopLine(char* out, size_t capacity, const char* signalName, int deleted);

/// Writes the crash report line (with its newline) into out; returns its length.
size_t formatCrashLine(char* out, size_t capacity, const char* what);

}  // namespace qm::cli::detail
