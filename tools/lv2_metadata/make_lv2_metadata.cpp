// make_lv2_metadata: writes the LV2 bundle's Turtle from the parameter table, the identity and
// the port layout, at build time: manifest.ttl, quarnel-maximizer.ttl (the plug-in and its
// UI) and presets.ttl (the five programs). Usage: make_lv2_metadata BUNDLE_FOLDER. Exit 0, or 1
// with a message when a file cannot be written.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/identity.h"
#include "core/parameters.h"
#include "lv2/ports.h"

namespace {

using namespace qm;

constexpr const char* kPrefixes =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pprops: <http://lv2plug.in/ns/ext/port-props#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
    "\n";

std::string uri(const char* text) {
    return std::string("<") + text + ">";
}

// Programs count from 0 in the code and from 1 in the URI, so program 0 gets the suffix 1. The
// manifest and presets.ttl both build the URI here; if the two differed, hosts would not find the
// preset's data.
std::string presetUri(int32_t program) {
    return uri((std::string(lv2::kPresetUriPrefix) + std::to_string(program + 1)).c_str());
}

/// A float as the shortest decimal that reads back as it, always with a point or an exponent,
/// so that Turtle reads a decimal or a double, never an integer.
std::string number(float value) {
    char text[32];
    // Adding 0.0f turns -0 into 0, so no "-0.0" is written. to_chars picks the shorter of plain
    // and exponent form: 1000 comes out as "1000" and gets ".0" below, while 100000 comes out as
    // "1e+05" and stays as it is. 32 characters are ample for any float.
    const auto written = std::to_chars(text, text + sizeof text, value + 0.0f);
    std::string s(text, written.ptr);
    if (s.find_first_of(".e") == std::string::npos) {
        s += ".0";
    }
    return s;
}

// The text goes in as it stands, so it must hold no quote, backslash or line break.
std::string quoted(const char* text) {
    return std::string("\"") + text + "\"";
}

const char* unitOf(const param::Facts& f) {
    if (std::strcmp(f.unit, "dB") == 0) {
        return "units:db";
    }
    if (std::strcmp(f.unit, "ms") == 0) {
        return "units:ms";
    }
    // Null for any other unit, such as a switch's; controlPort() then writes no unit line.
    return nullptr;
}

// Default, minimum and maximum are all written in shown units, not normalized, so the port carries
// dB or ms directly. The range comes from the parameter table, which keeps the metadata in step
// with the code.
std::string controlPort(int32_t index) {
    const param::Facts& f = param::facts(index);
    const float low = float(param::lowestShown(f));
    const float high = float(param::highestShown(f));
    const float initial = param::unitsFromNormalized(f, f.defaultValue);
    std::string s = "[\n        a lv2:InputPort , lv2:ControlPort ;\n";
    s += "        lv2:index " + std::to_string(lv2::portOfIndex(index)) + " ;\n";
    s += "        lv2:symbol " + quoted(f.symbol) + " ;\n";
    s += "        lv2:name " + quoted(f.name) + " ;\n";
    s += "        lv2:default " + number(initial) + " ;\n";
    s += "        lv2:minimum " + number(low) + " ;\n";
    // No semicolon ends this line, because the properties after it are optional. Each of them
    // starts with its own " ;", so the list closes properly with none, one or both.
    s += "        lv2:maximum " + number(high);
    if (f.curve == param::Curve::kSwitch) {
        s += " ;\n        lv2:portProperty lv2:toggled";
    }
    if (const char* unit = unitOf(f)) {
        s += std::string(" ;\n        units:unit ") + unit;
    }
    return s + "\n    ]";
}

std::string latencyPort() {
    return "[\n        a lv2:OutputPort , lv2:ControlPort ;\n"
           "        lv2:index " +
           std::to_string(lv2::kLatency) +
           " ;\n"
           "        lv2:symbol \"latency\" ;\n"
           "        lv2:name \"Latency\" ;\n"
           "        lv2:designation lv2:latency ;\n"
           "        lv2:portProperty lv2:reportsLatency , lv2:integer ;\n"
           "        lv2:minimum 0 ;\n"
           "        lv2:maximum 0 ;\n"
           "        units:unit units:frame\n    ]";
}

std::string meterPort(int32_t i) {
    std::string s = "[\n        a lv2:OutputPort , lv2:ControlPort ;\n";
    // i selects both the table entry and the port number, so kMeterPorts must stay in the order of
    // the port indexes.
    s += "        lv2:index " + std::to_string(lv2::kFirstMeter + uint32_t(i)) + " ;\n";
    s += "        lv2:symbol " + quoted(lv2::kMeterPorts[i].symbol) + " ;\n";
    s += "        lv2:name " + quoted(lv2::kMeterPorts[i].name) + " ;\n";
    s += "        lv2:minimum 0.0 ;\n        lv2:maximum 1.0 ;\n        units:unit units:coef";
    return s + "\n    ]";
}

// The index map's metering switch: the plug-in's UI turns it on while it is open; hosts that
// show the meter ports themselves may too.
std::string meteringPort() {
    return "[\n        a lv2:InputPort , lv2:ControlPort ;\n"
           "        lv2:index " +
           std::to_string(lv2::kMetering) +
           " ;\n"
           "        lv2:symbol \"metering\" ;\n"
           "        lv2:name \"Metering\" ;\n"
           "        lv2:default 0.0 ;\n"
           "        lv2:minimum 0.0 ;\n"
           "        lv2:maximum 1.0 ;\n"
           "        lv2:portProperty lv2:toggled , pprops:notOnGUI , pprops:notAutomatic\n    ]";
}

// As with the meters, the position in kAudioPorts is the offset from kInputLeft. The direction
// comes from the entry's output field, so inputs and outputs share this one function.
std::string audioPort(int32_t i) {
    const lv2::AudioPort& p = lv2::kAudioPorts[i];
    std::string s = std::string("[\n        a lv2:AudioPort , ") +
                    (p.output ? "lv2:OutputPort" : "lv2:InputPort") + " ;\n";
    s += "        lv2:index " + std::to_string(lv2::kInputLeft + uint32_t(i)) + " ;\n";
    s += "        lv2:symbol " + quoted(p.symbol) + " ;\n";
    s += "        lv2:name " + quoted(p.name);
    return s + "\n    ]";
}

// LV2 hosts read manifest.ttl first, for every bundle, so it holds only what they need to find
// things: types, binaries and links. The rdfs:seeAlso entries name the other two files, so those
// names must match the ones main() writes.
std::string manifest() {
    std::string s = kPrefixes;
    s += uri(lv2::kPluginUri) + "\n    a lv2:Plugin ;\n    lv2:binary " + uri(lv2::kPluginBinary) +
         " ;\n    rdfs:seeAlso <quarnel-maximizer.ttl> .\n\n";
    s += uri(lv2::kUiUri) + "\n    a ui:X11UI ;\n    ui:binary " + uri(lv2::kUiBinary) +
         " ;\n    rdfs:seeAlso <quarnel-maximizer.ttl> .\n";
    for (int32_t p = 0; p < param::kNumPrograms; ++p) {
        s += "\n" + presetUri(p) + "\n    a pset:Preset ;\n    lv2:appliesTo " +
             uri(lv2::kPluginUri) + " ;\n    rdfs:seeAlso <presets.ttl> .\n";
    }
    return s;
}

std::string plugin() {
    std::string s = kPrefixes;
    s += uri(lv2::kPluginUri) + "\n    a lv2:Plugin , lv2:LimiterPlugin , doap:Project ;\n";
    s += "    doap:name " + quoted(identity::kEffectName) + " ;\n";
    s += "    doap:maintainer [\n        foaf:name " + quoted(identity::kVendor) + "\n    ] ;\n";
    s += "    lv2:minorVersion 0 ;\n    lv2:microVersion 0 ;\n";
    // run() allocates nothing and locks nothing.
    s += "    lv2:optionalFeature lv2:hardRTCapable ;\n";
    s += "    ui:ui " + uri(lv2::kUiUri) + " ;\n    lv2:port ";
    std::string ports;
    // Puts the separator before every port but the first. Each description carries its own
    // lv2:index, so hosts go by that number and not by the order of these calls.
    auto add = [&ports](const std::string& port) { ports += (ports.empty() ? "" : " , ") + port; };
    for (int32_t i = 0; i < param::kNumPublic; ++i) {
        add(controlPort(i));
    }
    add(latencyPort());
    for (int32_t i = 0; i < param::kNumMeters; ++i) {
        add(meterPort(i));
    }
    add(meteringPort());
    // Two inputs and two outputs, taken as entries 0 to 3 of kAudioPorts.
    for (int32_t i = 0; i < 4; ++i) {
        add(audioPort(i));
    }
    s += ports + " .\n\n";

    // The UI: embedded in the host's window, idled by the host, fed the control ports.
    s += uri(lv2::kUiUri) + "\n    a ui:X11UI ;\n";
    s += "    lv2:requiredFeature ui:parent , ui:idleInterface ;\n";
    s += "    lv2:optionalFeature ui:touch , ui:resize ;\n";
    s += "    lv2:extensionData ui:idleInterface ;\n    ui:portNotification ";
    std::string notes;
    // One request per port for the host to send the UI that port's value as a float. Public
    // parameters and meters are asked for; latency, metering and the audio ports are not. Ports
    // are named by symbol, so these must be the same symbols the port descriptions use.
    auto note = [&notes](const char* symbol) {
        notes += std::string(notes.empty() ? "" : " , ") + "[\n        ui:plugin " +
                 uri(lv2::kPluginUri) + " ;\n        lv2:symbol " + quoted(symbol) +
                 " ;\n        ui:protocol ui:floatProtocol\n    ]";
    };
    for (int32_t i = 0; i < param::kNumPublic; ++i) {
        note(param::facts(i).symbol);
    }
    for (int32_t i = 0; i < param::kNumMeters; ++i) {
        note(lv2::kMeterPorts[i].symbol);
    }
    return s + notes + " .\n";
}

// Every program gets the same values, the parameters' defaults, and differs only in URI and label.
// The values are converted exactly as controlPort() converts lv2:default, so loading a preset
// restores the port defaults.
std::string presets() {
    std::string s = kPrefixes;
    for (int32_t p = 0; p < param::kNumPrograms; ++p) {
        const std::string label =
            "Program " + std::to_string(p + 1) + ": " + param::kDefaultProgramName;
        s += presetUri(p) + "\n    a pset:Preset ;\n    lv2:appliesTo " + uri(lv2::kPluginUri) +
             " ;\n    rdfs:label " + quoted(label.c_str()) + " ;\n    lv2:port ";
        for (int32_t i = 0; i < param::kNumPublic; ++i) {
            const param::Facts& f = param::facts(i);
            s += std::string(i == 0 ? "" : " , ") + "[\n        lv2:symbol " + quoted(f.symbol) +
                 " ;\n        pset:value " + number(param::unitsFromNormalized(f, f.defaultValue)) +
                 "\n    ]";
        }
        s += " .\n\n";
    }
    return s;
}

bool write(const std::string& folder, const char* name, const std::string& text) {
    const std::string path = folder + "/" + name;
    // Binary mode keeps line ends as "\n" on every platform, so the output is the same wherever it
    // is built. fopen creates no folders: the bundle folder must exist.
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::fprintf(stderr, "make_lv2_metadata: cannot write %s\n", path.c_str());
        return false;
    }
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    // fwrite may leave data in the buffer, so a full disk can show up only when fclose flushes it.
    // The file is closed even after a short write, since fclose runs before either result is
    // tested.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        std::fprintf(stderr, "make_lv2_metadata: writing %s failed\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_lv2_metadata BUNDLE_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // && stops at the first failure: later files are neither built nor written, and files already
    // written stay in place. A wrong argument count returned 2 above, apart from the 1 for a
    // failed write.
    const bool ok = write(folder, "manifest.ttl", manifest()) &&
                    write(folder, "quarnel-maximizer.ttl", plugin()) &&
                    write(folder, "presets.ttl", presets());
    return ok ? 0 : 1;
}
