// The table of partial outputs that a fatal or stopping signal deletes before the process ends.
//
// Each slot moves Free -> Busy -> Armed when a file is added and back through Busy to Free when
// it is removed; only the thread that moved a slot to Busy touches its path, so the signal
// handler reads a path only after claiming its slot. Removal finds its slot by a hash kept in
// an atomic, so scanning for one file never takes another file's slot out of the handler's
// reach.
#include <atomic>
#include <cstring>

#include "tools/host/host_system_internal.h"

namespace qm::cli {

namespace {

enum : uint32_t { kFree = 0, kBusy = 1, kArmed = 2 };

struct Slot {
    std::atomic<uint32_t> state{kFree};
    std::atomic<uint32_t> hash{0};
    char path[detail::kCleanupPathBytes];
};
static_assert(std::atomic<uint32_t>::is_always_lock_free,
              "the signal handler needs lock-free slot states");

Slot gSlots[detail::kCleanupSlots];

uint32_t hashOf(const char* text, size_t length) {
    uint32_t h = 2166136261u;  // FNV-1a
    for (size_t i = 0; i < length; ++i) {
        h = (h ^ static_cast<unsigned char>(text[i])) * 16777619u;
    }
    return h;
}

}  // namespace

bool addCleanupFile(const std::string& path) {
    if (path.empty() || path.size() >= detail::kCleanupPathBytes ||
        path.find('\0') != std::string::npos) {
        return false;
    }
    for (Slot& slot : gSlots) {
        uint32_t expected = kFree;
        if (slot.state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) {
            std::memcpy(slot.path, path.data(), path.size());
            slot.path[path.size()] = '\0';
            slot.hash.store(hashOf(path.data(), path.size()), std::memory_order_relaxed);
            slot.state.store(kArmed, std::memory_order_release);
            return true;
        }
    }
    return false;
}

void removeCleanupFile(const std::string& path) {
    const uint32_t h = hashOf(path.data(), path.size());
    for (Slot& slot : gSlots) {
        if (slot.state.load(std::memory_order_relaxed) != kArmed ||
            slot.hash.load(std::memory_order_relaxed) != h) {
            continue;
        }
        uint32_t expected = kArmed;
        if (!slot.state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) {
            continue;
        }
        if (path.size() < detail::kCleanupPathBytes &&
            std::memcmp(slot.path, path.c_str(), path.size() + 1) == 0) {
            slot.state.store(kFree, std::memory_order_release);
            return;
        }
        slot.state.store(kArmed, std::memory_order_release);  // a hash collision
    }
}

namespace detail {

int deleteCleanupFiles(void (*deleteFile)(const char* path)) {
    // Async-signal-safe: atomics and the caller's system call only.
    int deleted = 0;
    for (Slot& slot : gSlots) {
        uint32_t expected = kArmed;
        if (slot.state.compare_exchange_strong(expected, kBusy, std::memory_order_acquire)) {
            deleteFile(slot.path);
            ++deleted;
            slot.state.store(kFree, std::memory_order_release);
        }
    }
    return deleted;
}

size_t formatStopLine(char* out, size_t capacity, const char* signalName, int deleted) {
    size_t n = 0;
    auto put = [&](const char* s) {
        while (*s != '\0' && n + 1 < capacity) {
            out[n++] = *s++;
        }
    };
    put("quarnel-host: stopped by ");
    put(signalName);
    if (deleted == 1) {
        put("; the partial output was deleted");
    } else if (deleted > 1) {
        put("; the partial outputs were deleted");
    }
    put("\n");
    out[n] = '\0';
    return n;
}

}  // namespace detail

}  // namespace qm::cli
