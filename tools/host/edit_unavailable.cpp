// The `edit` verb where this build has no editor window.
#include "tools/host/commands.h"
#include "tools/host/edit_verb.h"

namespace qm::cli {

int runEdit(const std::vector<std::string>& args) {
    (void)args;
    return reportError("edit is not available in this build");
}

}  // namespace qm::cli
