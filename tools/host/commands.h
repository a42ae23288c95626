// The verbs of quarnel-host and what they share: exit codes, error lines, the default plug-in.
//
// Contract: each run* function is called once from main on the main thread with the words
// after the verb, prints its results on stdout and its errors as one line on stderr, and
// returns the process exit code. None throws.
#pragma once

#include <string>
#include <vector>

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

/// Prints "quarnel-host: message" on stderr and returns code.
int reportError(const std::string& message, int code = kExitFailure);

/// Makes host print every automate, begin-edit, end-edit and idle callback on stderr
/// (--verbose), as "host callback: automate 1 0.25".
void printHostCallbacks(PluginHost& host);

/// The Quarnel Maximizer library found next to this executable: in its folder, or in the
/// build tree's plugin/ folder beside it. Empty when neither exists; tried then lists the
/// places looked at.
std::string findDefaultPlugin(std::string& tried);

/// The plug-in path from an optional positional, else the default; empty after an error was
/// printed.
std::string pluginPathOrDefault(const std::vector<std::string>& positionals, size_t index);

}  // namespace qm::cli
