#pragma once

// Carries a working copy's changes from its old base revision onto a newer
// revision, file by file, merging three ways where both changed a file.

#include <cstdint>
#include <string>
#include <vector>

#include "va-deveziru/cmds/workcopy.hpp"

namespace va_deveziru::workcopy {

struct RebaseResult {
    // The working files to change: new text, or nullopt to delete the file.
    // Paths without an entry keep their working file.
    Overlay updates;
    // Paths whose new text holds conflict blocks, in path order.
    std::vector<std::string> conflicts;

    bool operator==(const RebaseResult&) const = default;
};

// Decides for every path of the old base, the working files and the new
// revision what becomes of the working file. Only computes; never fails.
// Takes the old base: a base text goes once its merge has read its changes.
RebaseResult rebase_files(FileMap old_base, const FileMap& working, const FileMap& revision_files,
                          std::int64_t revision);

}  // namespace va_deveziru::workcopy
