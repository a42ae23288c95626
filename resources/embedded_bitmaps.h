// The ten editor bitmaps compiled into the library, for platforms without a resource section.
//
// Contract: the platform layer's bitmapResource calls embeddedBitmap on the user-interface
// thread (any thread is safe: the table is constant data, built into the program from the
// committed BMP files). Each entry is a whole BMP file, "BM" first, 8 bits per pixel,
// uncompressed. An id outside 128..137 gives {nullptr, 0}; nothing throws.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace qm::resources {

/// Bytes of bitmap `id`, valid for the life of the program; {nullptr, 0} for an unknown id.
qm::platform::ResourceBytes embeddedBitmap(int32_t id);

}  // namespace qm::resources
