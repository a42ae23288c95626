// Pictures of the plug-in's editor in a few named states, rendered with the headless platform:
// the plug-in is made through its entry, driven through its AEffect record like a host does,
// and the editor frame's surface is written as a PNG.
//
// Thread: the caller's, which plays the host's user-interface thread; the metered state also
// processes audio on a thread of its own. Not reentrant: the headless platform is one global.
// Failure: false with a one-line reason in `error`; nothing throws.
#pragma once

#include <string>
#include <vector>

namespace qm::pictures {

/// The states, in the order "all" writes them.
const std::vector<std::string>& stateNames();
/// One line of help per state.
const char* stateHelp(const std::string& state);

/// Renders `state` and writes it to `path` (parent folders are made).
bool writeEditorPicture(const std::string& state, const std::string& path, std::string& error);

}  // namespace qm::pictures
