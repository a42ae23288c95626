// The `edit` verb of quarnel-host: opens a plug-in's editor in a window of this system.
//
// Contract: called once from main on the main thread with the words after the verb; returns
// the process exit code. Each build links exactly one implementation (chosen in
// tools/CMakeLists.txt): a windowing one, or edit_unavailable.cpp where there is none.
#pragma once

#include <string>
#include <vector>

namespace qm::cli {

int runEdit(const std::vector<std::string>& args);

}  // namespace qm::cli
