// Who the effect is, as every format names it: the effect and product name, the vendor and the
// unique id. Header only; any thread.
#pragma once

#include <cstdint>

namespace qm::identity {

constexpr const char* kEffectName = "Quarnel Maximizer";
constexpr const char* kProductName = "Quarnel Maximizer";
constexpr const char* kVendor = "Tindervale";

/// 'Qz4k', first character in the top byte, as VST 2 hosts read it.
constexpr int32_t kUniqueId = 0x517a346b;

}  // namespace qm::identity
