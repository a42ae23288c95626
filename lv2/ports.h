// The LV2 plug-in's ports and names, as the plug-in, its UI and the generator of its metadata
// (tools/lv2_metadata) share them. The control ports come first, one per public parameter in
// the parameter table's order and in its units, then the latency the plug-in states (none),
// the six meters as output controls, the metering switch (the index map's 12: on while the
// plug-in's own UI is open, as the VST 2 editor switches it), then the audio. Header only;
// any thread.
#pragma once

#include <cstdint>

#include "core/parameters.h"

namespace qm::lv2 {

constexpr const char* kPluginUri = "urn:tindervale:quarnel-maximizer";
constexpr const char* kUiUri = "urn:tindervale:quarnel-maximizer#ui";
/// The preset of program n (1 to 5) is kPresetUriPrefix followed by n.
constexpr const char* kPresetUriPrefix = "urn:tindervale:quarnel-maximizer#program-";

constexpr const char* kBundleName = "quarnel-maximizer.lv2";
constexpr const char* kPluginBinary = "quarnel-maximizer.so";
constexpr const char* kUiBinary = "quarnel-maximizer-ui.so";

// Port indices.
constexpr uint32_t kFirstControl = 0;  // the public parameters, in the table's order
constexpr uint32_t kLatency = kFirstControl + param::kNumPublic;
constexpr uint32_t kFirstMeter = kLatency + 1;  // meter slots 5 to 10, in slot order
constexpr uint32_t kMetering = kFirstMeter + param::kNumMeters;  // on above 0
constexpr uint32_t kInputLeft = kMetering + 1;
constexpr uint32_t kInputRight = kInputLeft + 1;
constexpr uint32_t kOutputLeft = kInputLeft + 2;
constexpr uint32_t kOutputRight = kInputLeft + 3;
constexpr uint32_t kNumPorts = kInputLeft + 4;

/// The port of a public parameter, a meter slot or the metering switch of the index map;
/// kNumPorts for others.
constexpr uint32_t portOfIndex(int32_t index) {
    if (param::isPublic(index)) {
        return kFirstControl + uint32_t(index);
    }
    if (index == param::kMetering) {
        return kMetering;
    }
    if (index >= param::kFirstMeter && index < param::kFirstMeter + param::kNumMeters) {
        return kFirstMeter + uint32_t(index - param::kFirstMeter);
    }
    return kNumPorts;
}

/// The index map's index of a control or meter port; -1 for the others.
constexpr int32_t indexOfPort(uint32_t port) {
    if (port < kLatency) {
        return int32_t(port - kFirstControl);
    }
    if (port >= kFirstMeter && port < kFirstMeter + param::kNumMeters) {
        return param::kFirstMeter + int32_t(port - kFirstMeter);
    }
    return port == kMetering ? param::kMetering : -1;
}

/// The meters as hosts show them, in slot order: linear peaks and the block's lowest gain.
struct MeterPort {
    const char* symbol;
    const char* name;
};
constexpr MeterPort kMeterPorts[param::kNumMeters] = {
    {"input_peak_left", "Input peak left"},
    {"input_peak_right", "Input peak right"},
    {"output_peak_left", "Output peak left"},
    {"output_peak_right", "Output peak right"},
    {"gain_left", "Gain left"},
    {"gain_right", "Gain right"},
};

/// The audio ports, in port order from kInputLeft.
struct AudioPort {
    const char* symbol;
    const char* name;
    bool output;
};
constexpr AudioPort kAudioPorts[4] = {
    {"in_left", "Left in", false},
    {"in_right", "Right in", false},
    {"out_left", "Left out", true},
    {"out_right", "Right out", true},
};

static_assert(portOfIndex(param::kArc) + 1 == kLatency);
static_assert(indexOfPort(portOfIndex(param::kGainRight)) == param::kGainRight);
static_assert(indexOfPort(portOfIndex(param::kMetering)) == param::kMetering);

}  // namespace qm::lv2
