// The output file of a run while it is being written: OUT.part, registered with the cleanup
// table before it exists (so a crash or a stopping signal deletes it), renamed onto OUT only
// when the run commits it, and deleted on every other way out.
//
// Contract: the thread that runs the command. The writer of the part file must be finished or
// destroyed before commit or destruction. Nothing throws.
#pragma once

#include <string>

#include "tools/host/host_system.h"

namespace qm::cli {

class PartialOutput {
  public:
    explicit PartialOutput(const std::string& finalPath);
    /// Deletes the part file unless it was committed.
    ~PartialOutput();
    PartialOutput(const PartialOutput&) = delete;
    PartialOutput& operator=(const PartialOutput&) = delete;

    /// Where the writer writes: the final path with ".part" appended.
    const std::string& partPath() const { return part_; }
    /// False when the cleanup table could not take the part file (full, or the path too
    /// long): a crash or a stopping signal would then leave it.
    bool registered() const { return registered_; }

    /// Returns make(partPath()), which creates the part file (or writes it whole), run so that
    /// an interruption meanwhile waits for it and then deletes the file.
    template <typename Make>
    auto create(Make&& make) {
        const CleanupFileCreation creation(part_);
        return make(part_);
    }

    /// Renames the part file onto the final path, replacing what was there. False with the
    /// rename's own reason in error ("cannot write 'OUT': Is a directory"), and the part file
    /// deleted, when it cannot.
    bool commit(std::string& error);

  private:
    void deletePart();

    std::string final_;
    std::string part_;
    bool registered_ = false;
    bool settled_ = false;  // committed or deleted
};

}  // namespace qm::cli
