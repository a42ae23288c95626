// The verbs of quarnel-host and what they share: exit codes, error lines, the default plug-in.
//
// Contract: each run* function is called once from main on the main thread with the words
// after the verb, prints its results on stdout and its errors as one line on stderr, and
// returns the process exit code. None throws.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/host/files/output_guard.h"

namespace qm::cli {

class PluginHost;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // a file, a library or a plug-in failed
constexpr int kExitUsage = 2;    // bad command line
// kExitPluginCrashed (3) is in host_system.h.

int runInfo(const std::vector<std::string>& args);
int runProcess(const std::vector<std::string>& args);
int runDemo(const std::vector<std::string>& args);
int runBench(const std::vector<std::string>& args);
int runAnalyze(const std::vector<std::string>& args);

/// bench's settings for one plug-in: Quarnel Maximizer at kOurBenchThreshold unless a program
/// is given, then applyProgramAndParameters.
bool applyBenchSettings(PluginHost& host, int32_t program, const std::vector<std::string>& params,
                        std::string& error);

/// Prints "quarnel-host: message" on stderr (through displayText) and returns code.
int reportError(const std::string& message, int code = kExitFailure);

/// text as a terminal may show it: control characters (C0, DEL, and C1 where texts are
/// UTF-8) and bytes that are no UTF-8 there become \xNN, so that a file name cannot move the
/// cursor or recolour the terminal.
std::string displayText(const std::string& text);

/// Claims path from guard for role ("output", "plot"); when refused, prints why and returns the
/// exit code (kExitUsage for a clash with another file of the command), else kExitOk.
int claimTarget(OutputGuard& guard, const std::string& path, const std::string& role,
                OutputGuard::Content content = OutputGuard::Content::kOther);

/// Makes host print every automate, begin-edit, end-edit and idle callback on stream as it
/// comes, one line each: "host callback: automate 1 0.25", "... begin-edit 1", "... idle".
void printHostCallbacks(PluginHost& host, std::FILE* stream = stderr);

/// Where quarnel-host at path executable looks for Quarnel Maximizer when no plug-in is named,
/// in order: its own folder, the build tree's plugin/ folder beside it, and the folder the
/// install rules put the plug-in in (<prefix>/lib/vst beside <prefix>/bin, unless configured
/// otherwise). Empty when executable is.
std::vector<std::string> defaultPluginPlaces(const std::string& executable);

/// The first of defaultPluginPlaces(executablePath()) that holds a file. Empty when none does;
/// tried then lists the places looked at.
std::string findDefaultPlugin(std::string& tried);

/// The plug-in path from an optional positional, else the default; empty after an error was
/// printed.
std::string pluginPathOrDefault(const std::vector<std::string>& positionals, size_t index);

}  // namespace qm::cli
