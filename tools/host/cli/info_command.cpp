// `quarnel-host info PLUGIN`: what a plug-in says about itself.
#include <cstdio>

#include "tools/host/cli/commands.h"
#include "tools/host/cli/options.h"
#include "tools/host/vst/parameter_units.h"
#include "tools/host/vst/plugin_host.h"

namespace qm::cli {

// Reads the words after `info`, loads one plug-in and prints its identity, editor, parameters and
// programs to stdout as aligned text. Wrong arguments end the run before a PluginHost exists, and
// a failed load ends it before any of the report is printed. After that the report mixes two
// sources: fields read straight from the loaded effect, and answers the host fetches by dispatch
// or by index. Both are read between load and close, so nothing here may use the effect after the
// close at the end.
int runInfo(const std::vector<std::string>& args) {
    bool verbose = false;
    std::vector<std::string> positionals;
    std::string error;
    if (!OptionTable().flag("--verbose", verbose).parse(args, positionals, error)) {
        return reportError(error, kExitUsage);
    }
    if (positionals.size() > 1) {
        return reportError("info takes one plug-in path", kExitUsage);
    }
    const std::string path = pluginPathOrDefault(positionals, 0);
    if (path.empty()) {
        return kExitUsage;
    }

    PluginHost host;
    // Set up before load, so that callbacks the plug-in makes while it is loading are printed too.
    if (verbose) {
        printHostCallbacks(host);
    }
    if (!host.load(path)) {
        return reportError(host.error());
    }
    // A reference into the host's loaded plug-in, bound only after load has succeeded, since
    // effect() is dereferenced without a check.
    const vst::AEffect& effect = *host.effect();

    std::printf("Plug-in         %s\n", displayText(path).c_str());
    std::printf("Effect name     %s\n", host.effectName().c_str());
    std::printf("Vendor          %s\n", host.vendorString().c_str());
    std::printf("Product         %s\n", host.productString().c_str());
    std::printf("Vendor version  %ld\n",
                static_cast<long>(host.dispatch(vst::effGetVendorVersion)));
    std::printf("Unique ID       '%s' (%d)\n", fourCharText(effect.uniqueID).c_str(),
                effect.uniqueID);
    std::printf("Version         %d\n", effect.version);
    std::printf("VST version     %ld\n", static_cast<long>(host.dispatch(vst::effGetVstVersion)));
    const intptr_t category = host.dispatch(vst::effGetPlugCategory);
    std::printf("Category        %s (%ld)\n", categoryName(category), static_cast<long>(category));
    std::printf("Channels        %d in, %d out\n", effect.numInputs, effect.numOutputs);
    std::printf("Flags           %d (%s)\n", effect.flags, describeFlags(effect.flags).c_str());
    std::printf("Initial delay   %d samples\n", effect.initialDelay);
    vst::ERect rect;
    // A reported rectangle wins, whatever the flags say. Width and height are differences of its
    // edges: left 10 and right 410 print as 400. Without a rectangle the editor flag decides
    // between "size not reported" and "none".
    if (host.editorRect(rect)) {
        std::printf("Editor          %d x %d (top %d, left %d, bottom %d, right %d)\n",
                    rect.right - rect.left, rect.bottom - rect.top, rect.top, rect.left,
                    rect.bottom, rect.right);
    } else if ((effect.flags & vst::effFlagsHasEditor) != 0) {
        std::printf("Editor          yes, size not reported\n");
    } else {
        std::printf("Editor          none\n");
    }

    std::printf("Parameters      %d\n", host.numParams());
    // The loop below indexes units by parameter number without a bounds check, so parameterUnits
    // must return at least one entry per parameter.
    const std::vector<ParameterUnit> units =
        parameterUnits(effect.uniqueID, host.effectName(), host.numParams());
    for (int32_t i = 0; i < host.numParams(); ++i) {
        const std::string name = host.parameterName(i);
        const std::string display = host.parameterDisplay(i);
        const std::string label = host.parameterLabel(i);
        // An empty label adds no trailing space: "-6.0" with label "dB" shows as "-6.0 dB",
        // without one as "-6.0".
        const std::string shown = label.empty() ? display : display + " " + label;
        const std::string range = describeRange(units[static_cast<size_t>(i)]);
        std::printf("  %3d  %-16s %-16s %.6f%s\n", i, name.c_str(), shown.c_str(),
                    static_cast<double>(host.getParameter(i)),
                    range.empty() ? "" : ("   range " + range).c_str());
    }

    std::printf("Programs        %d (current %d)\n", host.numPrograms(), host.currentProgram());
    for (int32_t i = 0; i < host.numPrograms(); ++i) {
        std::string name;
        if (host.programNameAt(i, name)) {
            std::printf("  %3d  %s\n", i, name.c_str());
        } else {
            std::printf("  %3d  (name not reported)\n", i);
        }
    }
    host.close();
    return kExitOk;
}

}  // namespace qm::cli
