// What quarnel-host knows of Quarnel Maximizer without linking its code: its name, its id, its
// library's name and its parameter index map (core/, header only). The host's
// tests hold these to what the built plug-in reports. Main thread.
#pragma once

#include <cstdint>

#include "core/identity.h"
#include "core/parameters.h"
#include "tools/host/vst/plugin_host.h"

namespace qm::cli {

constexpr const char* kOurEffectName = identity::kEffectName;
constexpr int32_t kOurUniqueId = identity::kUniqueId;
/// The library's file name without the system's suffix (pluginLibrarySuffix()).
constexpr const char* kOurLibraryName = "QuarnelMaximizer";

/// The setting bench runs Quarnel Maximizer at unless told otherwise: Threshold -6 dB, where
/// the hot and music signals are limited.
constexpr float kOurBenchThreshold = 0.2f;

/// True when host runs Quarnel Maximizer: only there do our parameter numbers (the meters,
/// metering) mean what they mean to us; any other plug-in may use them for something else.
inline bool isOurPlugin(PluginHost& host) {
    return host.loaded() && host.effect()->uniqueID == kOurUniqueId &&
           host.numParams() <= param::kFirstMeter && host.effectName() == kOurEffectName;
}

}  // namespace qm::cli
