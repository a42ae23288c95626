// The one symbol each LV2 library shows its host; everything else stays inside (plugin.map,
// ui.map).
#pragma once

#if defined(__ELF__)
#define QM_LV2_EXPORT __attribute__((visibility("default")))
#else
#define QM_LV2_EXPORT
#endif
