// The module's bitmap resources by numeric id (resources/bitmap_ids.h), as the toolkit's bitmap
// decoder reads them.
//
// Contract: every program that shows the editor links exactly one definition of
// bitmapResource: the embedded table (qm_resources_embedded, built from the committed BMP files;
// linked by the headless and X11 platforms) or the Windows platform, which reads the module's
// resource section. Any thread may call it: the bytes are constant for the life of the module.
// Nothing throws; an unknown id answers {nullptr, 0}.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::resources {

/// A DIB (info header, palette, pixels) or a whole BMP file (starting "BM"), owned by the
/// module. Empty (null, 0) when there is none.
struct ResourceBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

/// Bytes of the bitmap resource with this numeric id.
ResourceBytes bitmapResource(int32_t id);

}  // namespace qm::resources
