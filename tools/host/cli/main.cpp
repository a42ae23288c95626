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

// Turns the command line into one call of a verb's run function and returns that function's result
// as the exit code. The help texts come first as constants, which fullUsage joins into one long
// text and verbUsage picks from for a single verb. main answers the version and help requests
// itself, so a verb function runs only when no help was asked for. The call to the verb sits
// inside a try block that turns an escaping exception into one reported error. The verb names
// stand in kOverview, verbUsage and dispatchVerb, so a new verb needs an entry in each.
const char* const kOverview =
    "usage: quarnel-host VERB [options] ...    (quarnel-host VERB --help: that verb alone)\n"
    "\n"
    "  info [--verbose] [PLUGIN]         identity, channels, flags, parameters, programs\n"
    "  process [options] IN OUT [PLUGIN] an audio file through the plug-in (mono or stereo\n"
    "                                    in; WAV, AIFF or FLAC out by OUT's extension, else\n"
    "                                    as the input; samples and channels as the input)\n"
    "  process [options] IN... --out-dir DIR\n"
    "                                    an album at once: each file into DIR under its own\n"
    "                                    name, --jobs N at once (default: one per core)\n"
    "  analyze [options] FILE...         loudness, range, peaks, PLR and clipped samples of\n"
    "                                    each file and of all together, without processing\n"
    "  demo [options] [OUT] [PLUGIN]     writes the built-in demo signal to demo-input.wav\n"
    "                                    beside OUT (default demo-output.wav) and processes it\n"
    "  bench [options] PLUGIN...         ns per stereo frame of each plug-in\n"
    "  edit [options] [PLUGIN]           the plug-in's editor in a window of this host\n"
    "  --version                         the host's version\n"
    "\n"
    "PLUGIN defaults to the QuarnelMaximizer library next to this program, or the one\n"
    "installed with it (<prefix>/lib/vst for <prefix>/bin/quarnel-host).\n";

// Shared by process and demo. The ranges and choices written here are enforced by parseRunOptions
// in options.cpp, for example 16, 24 or 32 for --bits, so the two must be changed together.
const char* const kProcessHelp =
    "options of process and demo (--verbose also for info and bench):\n"
    "  --param NAME=VALUE  set a parameter by name (any case) or index; may be repeated;\n"
    "                      applied after --program. VALUE in the parameter's unit where the\n"
    "                      host knows it, the unit optional (Threshold=-6dB or -6,\n"
    "                      ReleaseTime=300ms, ARC=off; see info for the ranges), or a\n"
    "                      normalized value from 0 to 1 written norm:VALUE (Threshold=norm:0.2);\n"
    "                      a bare number is normalized for a parameter without a known unit\n"
    "  --program N         select program N first\n"
    "  --block N           frames per block, 1 to 65536 (default 512)\n"
    "  --bits 16|24|32     output samples: 32 is float (default: as the input; FLAC: 24)\n"
    "  --format wav|aiff|flac  the output's container (default: OUT's extension)\n"
    "  --dither tpdf|none  dither integer output (default tpdf, with a fixed seed)\n"
    "  --plugin PATH       the plug-in, instead of the last word\n"
    "  --json FILE         also write the summary as JSON (- for JSON alone on stdout)\n"
    "  --plot FILE.png     draw the input and output peaks, the gain reduction, the settings\n"
    "                      and the true-peak overs; with --out-dir, a folder that gets one\n"
    "                      picture a file (NAME.png)\n"
    "  --metering          measure the deepest gain reduction (Quarnel Maximizer's meters;\n"
    "                      always on in demo)\n"
    "  --no-meters         leave the loudness and the true peak out of the summary, when only\n"
    "                      the audio is wanted (the sample peaks stay); not with the targets\n"
    "  --verbose           print the plug-in's host callbacks on stderr\n"
    "targets (process with Quarnel Maximizer; units optional):\n"
    "  --target-loudness L find Threshold and MaxOutput for an integrated loudness of L LUFS\n"
    "                      (within 0.1 LU; e.g. -14LUFS); a --param Threshold stays as given\n"
    "  --max-true-peak P   the true peak at most P dBTP (default -1 with --target-loudness;\n"
    "                      alone: MaxOutput as loud as P allows)\n"
    "  --per-track         with --out-dir: each file to the targets; by default the album\n"
    "                      as one, so that its tracks keep their levels\n"
    "  A target that cannot be met fails with the loudest loudness that can, and writes\n"
    "  nothing.\n"
    "catalogs (process; many runs, on one machine or several, e.g. with GNU parallel):\n"
    "  --skip-complete     skip an output an earlier run completed with the same host,\n"
    "                      plug-in, input and settings, as the record it left beside the\n"
    "                      output (OUT.qmrun) shows; anything else (no record, other\n"
    "                      settings, an input changed, an output cut short or touched) is\n"
    "                      made again\n"
    "  --jsonl FILE        append one JSON line a file to FILE (status processed, skipped\n"
    "                      or failed, and its summary); many processes may share it\n";

// Printed by `analyze --help` and as a section of the full usage, so it has to make sense with
// other sections around it.
const char* const kAnalyzeHelp =
    "options of analyze:\n"
    "  --json FILE         also write the figures as JSON (- for JSON alone on stdout)\n"
    "  --jobs N            files at once (default: one per core)\n"
    "  Loudness is integrated (LUFS) with its range (LU); the true peak is read 8 times\n"
    "  oversampled; PLR is the true peak above the loudness; clipped counts the samples at\n"
    "  full scale. Mono files count as dual mono.\n";

// Starts with its own command form because in the full usage it follows the analyze section
// without a heading; verbUsage still puts its general usage line above it.
const char* const kBenchHelp =
    "bench [options] PLUGIN...: ns per stereo frame at 44100 Hz, --block N frames\n"
    "  (default 512, 1 to 65536), beside a loop that only scales, on three generated signals:\n"
    "  quiet (peaks under -24 dBFS: never limited), music (notes and drum hits peaking near\n"
    "  0 dBFS) and hot (dense, peaks to +6 dBFS: limited most of the time); Quarnel Maximizer\n"
    "  runs at Threshold -6 dB unless --program or --param says otherwise; --seconds S of each\n"
    "  (default 5), best of --passes N (default 3), --param and --program for every plug-in,\n"
    "  --verbose\n";

// Lists only what edit adds and refers to process for --param and --program, whose full
// description stands in kProcessHelp.
const char* const kEditHelp =
    "options of edit (the same on every system): the editor idled about 30 times a second,\n"
    "host callbacks on stdout\n"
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
    "  --param, --program  as for process, before the editor opens\n";

// Shown only through verbUsage. fullUsage leaves it out, and there info is covered by its line in
// kOverview and by the mention of --verbose in kProcessHelp.
const char* const kInfoHelp =
    "info [--verbose] [PLUGIN]: identity, channels, flags, parameters (with their ranges in\n"
    "  units where the host knows them), programs; --verbose prints the host callbacks\n";

// Ends both the full usage and each verb's help. The signal codes are sums: 128 + 2 gives 130 for
// SIGINT, 128 + 15 gives 143 for SIGTERM.
const char* const kExitCodes =
    "exit codes: 0 done, 1 failed, 2 bad command line, 3 the plug-in crashed,\n"
    "            128 + N stopped by signal N (130 SIGINT, 143 SIGTERM); a partial output is\n"
    "            deleted\n";

std::string fullUsage() {
    // The first operand must be a std::string, because two plain character pointers cannot be
    // joined with +.
    return std::string(kOverview) + "\n" + kProcessHelp + "\n" + kAnalyzeHelp + "\n" + kBenchHelp +
           "\n" + kEditHelp + "\n" + kExitCodes;
}

/// The help of one verb; empty for a word that is none.
std::string verbUsage(const std::string& verb) {
    std::string text;
    if (verb == "process" || verb == "demo") {
        text = kProcessHelp;
    } else if (verb == "analyze") {
        text = kAnalyzeHelp;
    } else if (verb == "bench") {
        text = kBenchHelp;
    } else if (verb == "edit") {
        text = kEditHelp;
    } else if (verb == "info") {
        text = kInfoHelp;
    } else {
        // The empty result is a signal to main, which then prints the full usage, so every known
        // verb must return some text.
        return {};
    }
    // Repeats the verb as typed, so that demo, which shares its text with process, still gets its
    // own usage line.
    return "usage: quarnel-host " + verb + " ...\n\n" + text + "\n" + kExitCodes;
}

}  // namespace

namespace {

// Maps a verb to its run function and passes that function's exit code back unchanged. Matching is
// exact and case-sensitive, so "Info" ends at the unknown-verb error. args holds only the words
// after the verb.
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

// The order of the checks matters: no words at all, then version, then help as the verb, then help
// among the arguments, and only then the verb itself. argv[1] and argv + 2 are valid only because
// the argc test comes first.
int main(int argc, char** argv) {
    using namespace qm::cli;
    // Comes before everything else, so that it is in place before a verb can load a plug-in.
    installCrashReport();
    if (argc < 2) {
        // Usage that nobody asked for goes to stderr with the usage exit code, while requested
        // help goes to stdout with kExitOk. A script that reads stdout therefore never takes this
        // text for output.
        std::fputs(fullUsage().c_str(), stderr);
        return kExitUsage;
    }
    const std::string verb = argv[1];
    // With argc equal to 2 both pointers are the same and args is empty.
    std::vector<std::string> args(argv + 2, argv + argc);
    if (verb == "--version" || verb == "-V") {
        std::printf("quarnel-host %s\n", QM_VERSION);
        return kExitOk;
    }
    if (verb == "--help" || verb == "-h" || verb == "help") {
        // `help bench` prints the bench text alone; `help` by itself, or with a word that is no
        // verb, falls back to the full usage. Words after the first are ignored.
        const std::string one = args.empty() ? std::string() : verbUsage(args[0]);
        std::fputs(one.empty() ? fullUsage().c_str() : one.c_str(), stdout);
        return kExitOk;
    }
    // Looks through all arguments before the verb parses them, so `process --block 0 --help`
    // prints the help instead of an error about the block size. The option tables therefore need
    // no help entry.
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            // Empty for an unknown verb, which then gets the full usage and kExitOk; without the
            // help word, the same verb would be an error in dispatchVerb.
            const std::string one = verbUsage(verb);
            std::fputs(one.empty() ? fullUsage().c_str() : one.c_str(), stdout);
            return kExitOk;
        }
    }
    // The verbs report their failures themselves; this catches what cannot be foreseen, an
    // exhausted memory or a plug-in that lets an exception escape, to end with one line.
    try {
        // Returning from inside the try block keeps the whole run of the verb covered by the
        // handlers below.
        return dispatchVerb(verb, args);
    } catch (const std::bad_alloc&) {
        // This handler must stand before the one for std::exception, the base class of
        // std::bad_alloc, or it would never be reached. Its message is fixed text, while the next
        // handler has to build a longer string.
        return reportError("out of memory");
    } catch (const std::exception& e) {
        return reportError(std::string("unexpected failure: ") + e.what());
    } catch (...) {
        // Catches thrown values that do not derive from std::exception, which offer no what() to
        // print.
        return reportError("unexpected failure: an exception from the plug-in");
    }
}
