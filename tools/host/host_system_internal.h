// Internal to the host_system implementations: the crash stage they share.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "tools/host/host_system.h"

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

/// The file to delete after a crash; empty string for none.
extern char crashCleanupFile[4096];

/// Writes the crash report line (with its newline) into out; returns its length.
size_t formatCrashLine(char* out, size_t capacity, const char* what);

}  // namespace qm::cli::detail
