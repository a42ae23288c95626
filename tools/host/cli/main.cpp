// quarnel-host: a command-line VST 2 host. Entry point and verb dispatch; main thread only.
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "tools/host/cli/commands.h"
#include "tools/host/edit/edit_command.h"
#include "tools/host/system/host_system.h"

namespace {

const char* const kUsage =
    "usage: quarnel-host VERB [options] ...\n"
    "\n"
    "  info [--verbose] [PLUGIN]         identity, channels, flags, parameters, programs\n"
    "  process [options] IN OUT [PLUGIN] an audio file through the plug-in (mono or stereo\n"
    "                                    in; WAV, AIFF or FLAC out by OUT's extension, else\n"
    "                                    as the input; samples and channels as the input)\n"
    "  process [options] IN... --out-dir DIR\n"
    "                                    an album at once: each file into DIR under its own\n"
    "                                    name, --jobs N at once (default: one per core)\n"
    "  demo [options] [OUT] [PLUGIN]     writes the built-in demo signal to demo-input.wav\n"
    "                                    beside OUT (default demo-output.wav) and processes it\n"
    "  bench [options] PLUGIN...         ns per stereo frame at 44100 Hz, --block N frames\n"
    "                                    (default 512, 1 to 65536), beside a loop that only\n"
    "                                    scales, on three generated signals:\n"
    "                                    quiet (peaks under -24 dBFS: never limited), music\n"
    "                                    (notes and drum hits peaking near 0 dBFS) and hot\n"
    "                                    (dense, peaks to +6 dBFS: limited most of the time);\n"
    "                                    Quarnel Maximizer runs at Threshold -6 dB (0.2) unless\n"
    "                                    --program or --param says otherwise; --seconds S of\n"
    "                                    each (default 5), best of --passes N (default 3),\n"
    "                                    --param and --program for every plug-in\n"
    "  edit [options] [PLUGIN]           the plug-in's editor in a window of this host, idled\n"
    "                                    about 30 times a second; host callbacks on stdout\n"
    "\n"
    "PLUGIN defaults to the QuarnelMaximizer library next to this program, or the one\n"
    "installed with it (<prefix>/lib/vst for <prefix>/bin/quarnel-host).\n"
    "\n"
    "options of process and demo (--verbose also for info and bench):\n"
    "  --param NAME=VALUE  set a parameter by name (any case) or index to a normalized\n"
    "                      value from 0 to 1, or in its unit where known (Threshold=-6dB,\n"
    "                      ReleaseTime=300ms, ARC=off; see info for the ranges); may be\n"
    "                      repeated; applied after --program\n"
    "  --program N         select program N first\n"
    "  --block N           frames per block, 1 to 65536 (default 512)\n"
    "  --bits 16|24|32     output samples: 32 is float (default: as the input; FLAC: 24)\n"
    "  --format wav|aiff|flac  the output's container (default: OUT's extension)\n"
    "  --dither tpdf|none  dither integer output (default tpdf, with a fixed seed)\n"
    "  --plugin PATH       the plug-in, instead of the last word\n"
    "  --json FILE         also write the summary as JSON (- for JSON alone on stdout)\n"
    "  --plot FILE.png     draw the input and output peaks and the gain reduction\n"
    "  --metering          measure the deepest gain reduction (Quarnel Maximizer's meters;\n"
    "                      always on in demo)\n"
    "  --verbose           print the plug-in's host callbacks on stderr\n"
    "\n"
    "options of edit (the same on every system):\n"
    "  --seconds S         run S seconds at most (default: until the window closes or the\n"
    "                      script ends; a screenshot alone is taken after the first idles)\n"
    "  --screenshot FILE   a picture of the window at the end: BMP if FILE ends in .bmp,\n"
    "                      else PNG\n"
    "  --click X,Y         a left press and release at that point of the editor once it is\n"
    "                      open; may be repeated\n"
    "  --script FILE       one step a line: wait MS, wait-for PATH [MS], screenshot FILE,\n"
    "                      click X Y, set INDEX VALUE, close, open, echo TEXT; '#' starts\n"
    "                      a comment (at most 4096 bytes a line, 1 MiB in all)\n"
    "  --audio             plays the demo signal through the plug-in meanwhile\n"
    "  --param, --program  as for process, before the editor opens\n"
    "\n"
    "exit codes: 0 done, 1 failed, 2 bad command line, 3 the plug-in crashed,\n"
    "            128 + N stopped by signal N (130 SIGINT, 143 SIGTERM); a partial output is\n"
    "            deleted\n";

}  // namespace

namespace {

int dispatchVerb(const std::string& verb, const std::vector<std::string>& args) {
    using namespace qm::cli;
    if (verb == "info") {
        return runInfo(args);
    }
    if (verb == "process") {
        return runProcess(args);
    }
    if (verb == "demo") {
        return runDemo(args);
    }
    if (verb == "analyze") {
        return runAnalyze(args);
    }
    if (verb == "bench") {
        return runBench(args);
    }
    if (verb == "edit") {
        return runEdit(args);
    }
    return reportError("unknown verb '" + verb + "' (see quarnel-host --help)", kExitUsage);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qm::cli;
    installCrashReport();
    if (argc < 2) {
        std::fputs(kUsage, stderr);
        return kExitUsage;
    }
    const std::string verb = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    if (verb == "--help" || verb == "-h" || verb == "help") {
        std::fputs(kUsage, stdout);
        return kExitOk;
    }
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return kExitOk;
        }
    }
    // The verbs report their failures themselves; this catches what cannot be foreseen, an
    // exhausted memory or a plug-in that lets an exception escape, to end with one line.
    try {
        return dispatchVerb(verb, args);
    } catch (const std::bad_alloc&) {
        return reportError("out of memory");
    } catch (const std::exception& e) {
        return reportError(std::string("unexpected failure: ") + e.what());
    } catch (...) {
        return reportError("unexpected failure: an exception from the plug-in");
    }
}
