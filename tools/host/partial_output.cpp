// PartialOutput: the part file's registration, rename and removal.
#include "tools/host/partial_output.h"

#include <filesystem>
#include <system_error>

#include "tools/host/host_system.h"

namespace qm::cli {

namespace fs = std::filesystem;

PartialOutput::PartialOutput(const std::string& finalPath)
    : final_(finalPath), part_(finalPath + ".part") {
    // A path too long for the table is still written; only a signal would then leave it.
    registered_ = addCleanupFile(part_);
}

PartialOutput::~PartialOutput() {
    if (!settled_) {
        deletePart();
    }
}

bool PartialOutput::commit(std::string& error) {
    std::error_code ec;
    fs::rename(part_, final_, ec);
    if (ec) {
        // Worded before anything else can touch errno.
        error = "cannot write '" + final_ + "': " + ec.message();
        deletePart();
        return false;
    }
    settled_ = true;
    if (registered_) {
        removeCleanupFile(part_);
        registered_ = false;
    }
    return true;
}

void PartialOutput::deletePart() {
    std::error_code ec;
    // Only a file the writer made: a directory of that name was never ours.
    if (!fs::is_directory(fs::symlink_status(part_, ec))) {
        fs::remove(part_, ec);
    }
    settled_ = true;
    if (registered_) {
        removeCleanupFile(part_);
        registered_ = false;
    }
}

}  // namespace qm::cli
