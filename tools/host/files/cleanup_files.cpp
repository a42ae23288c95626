// The table of partial outputs that a fatal or stopping signal deletes before the process ends.
//
// Each slot moves Free -> Busy -> Armed when a file is added and back through Busy to Free when
// it is removed; only the thread that moved a slot to Busy touches its path, so the signal
// handler reads a path only after claiming its slot. Removal finds its slot by a hash kept in
// an atomic, so scanning for one file never takes another file's slot out of the handler's
// reach.
//
// A file being created holds its slot in Creating. The handler raises gStopping before it
// reads any slot, and a creator enters Creating before it reads gStopping (both sequentially
// consistent), so either the creator sees the stop and makes nothing, or the handler sees the
// creation and waits for it before deleting: no file is made just after the sweep passed it.
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "tools/host/system/host_system_internal.h"

namespace qm::cli {

namespace {

enum : uint32_t { kFree = 0, kBusy = 1, kArmed = 2, kCreating = 3 };

struct Slot {
    std::atomic<uint32_t> state{kFree};
    std::atomic<uint32_t> hash{0};
    char path[detail::kCleanupPathBytes];
};
static_assert(std::atomic<uint32_t>::is_always_lock_free,
              "the signal handler needs lock-free slot states");

Slot gSlots[detail::kCleanupSlots];
std::atomic<bool> gStopping{false};

// How long a sweep waits in all for slots another thread holds for a moment (Busy) or for a
// creation (Creating), in pauses of about a millisecond; past it, the sweep goes on without.
constexpr int kSweepPauses = 2000;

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

namespace {

// Moves the armed slot that holds path to Busy and returns it; null when there is none.
Slot* claimArmedSlot(const std::string& path) {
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
            return &slot;
        }
        slot.state.store(kArmed, std::memory_order_release);  // a hash collision
    }
    return nullptr;
}

}  // namespace

void removeCleanupFile(const std::string& path) {
    if (Slot* slot = claimArmedSlot(path)) {
        slot->state.store(kFree, std::memory_order_release);
    }
}

CleanupFileCreation::CleanupFileCreation(const std::string& path) {
    if (Slot* slot = claimArmedSlot(path)) {
        slot->state.store(kCreating, std::memory_order_seq_cst);
        slot_ = static_cast<int>(slot - gSlots);
    }
    if (gStopping.load(std::memory_order_seq_cst)) {
        // The handler may have passed this file already and is ending the process: make
        // nothing and let it end.
        for (;;) {
            std::this_thread::sleep_for(std::chrono::hours(1));
        }
    }
}

bool CleanupFileCreation::abandon() {
    if (slot_ < 0) {
        return false;
    }
    uint32_t expected = kCreating;
    // Fails only when a sweep has waited two seconds for this creation and taken the slot.
    gSlots[slot_].state.compare_exchange_strong(expected, kFree, std::memory_order_release);
    slot_ = -1;
    return true;
}

CleanupFileCreation::~CleanupFileCreation() {
    if (slot_ >= 0) {
        uint32_t expected = kCreating;
        // Fails only when a sweep has taken the slot; it deletes the file and ends the process.
        gSlots[slot_].state.compare_exchange_strong(expected, kArmed, std::memory_order_release);
    }
}

namespace detail {

int deleteCleanupFiles(bool (*deleteFile)(const char* path), void (*pause)()) {
    // Async-signal-safe: atomics and the caller's system calls only.
    gStopping.store(true, std::memory_order_seq_cst);
    int pauses = kSweepPauses;
    int deleted = 0;
    for (Slot& slot : gSlots) {
        for (;;) {
            uint32_t state = slot.state.load(std::memory_order_seq_cst);
            while ((state == kBusy || state == kCreating) && pauses > 0) {
                pause();
                --pauses;
                state = slot.state.load(std::memory_order_seq_cst);
            }
            if (state != kArmed && state != kCreating) {
                break;  // free, or still held by a thread this sweep may be interrupting
            }
            if (slot.state.compare_exchange_strong(state, kBusy, std::memory_order_acquire)) {
                deleted += deleteFile(slot.path) ? 1 : 0;
                slot.state.store(kFree, std::memory_order_release);
                break;
            }
        }
    }
    return deleted;
}

void resumeAfterSweep() {
    gStopping.store(false, std::memory_order_seq_cst);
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
