// State shared by the crash report and CrashStage on every system.
#include "tools/host/system/host_system_internal.h"

#include <string>

namespace qm::cli {

namespace detail {
// Null means that no marked call is running, and formatCrashLine words its line by that. Atomic
// because the crash handler can read them at any moment.
std::atomic<const char*> crashStageText{nullptr};
std::atomic<int32_t> crashStageOpcode{-1};
}  // namespace detail

// Keeps the enclosing stage in the object and replaces it; the destructor puts it back. Nested
// stages must therefore end in reverse order, as scoped objects do.
CrashStage::CrashStage(const char* text, int32_t opcode)
    : previousText_(detail::crashStageText.load(std::memory_order_relaxed)),
      previousOpcode_(detail::crashStageOpcode.load(std::memory_order_relaxed)) {
    detail::crashStageOpcode.store(opcode, std::memory_order_relaxed);
    detail::crashStageText.store(text, std::memory_order_relaxed);
}

CrashStage::~CrashStage() {
    detail::crashStageText.store(previousText_, std::memory_order_relaxed);
    detail::crashStageOpcode.store(previousOpcode_, std::memory_order_relaxed);
}

namespace detail {

// Returns the length without the terminator. Each copy leaves one byte free for it, so a long text
// is cut off rather than overflowing; capacity must be at least 1.
size_t formatCrashLine(char* out, size_t capacity, const char* what) {
    // Async-signal-safe: no allocation, no stdio, plain copies.
    size_t n = 0;
    auto put = [&](const char* s) {
        while (*s != '\0' && n + 1 < capacity) {
            out[n++] = *s++;
        }
    };
    auto putNumber = [&](int32_t v) {
        char digits[12];
        size_t d = 0;
        // Negating as unsigned also handles the lowest int32_t, whose positive value does not fit
        // the signed type.
        uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
        // Digits come out last first: 25 is stored as '5', '2' and read back in reverse. The do
        // loop gives 0 its one digit.
        do {
            digits[d++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u != 0 && d < sizeof(digits));
        if (v < 0) {
            put("-");
        }
        while (d > 0 && n + 1 < capacity) {
            out[n++] = digits[--d];
        }
    };
    const char* stage = crashStageText.load(std::memory_order_relaxed);
    if (stage != nullptr) {
        put("quarnel-host: the plug-in crashed (");
        put(what);
        put(") in ");
        put(stage);
        const int32_t opcode = crashStageOpcode.load(std::memory_order_relaxed);
        // A negative opcode, the default, means the stage has none.
        if (opcode >= 0) {
            put(", opcode ");
            putNumber(opcode);
        }
    } else {
        put("quarnel-host: crashed (");
        put(what);
        put(")");
    }
    put("\n");
    out[n] = '\0';
    return n;
}

}  // namespace detail

}  // namespace qm::cli
