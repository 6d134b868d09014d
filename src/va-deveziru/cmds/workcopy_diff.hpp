#pragma once

// What people read about a working copy's changes: the kind of change of one
// file, the summary of all changed files and the unified diff of one file.

#include <optional>
#include <string>
#include <string_view>

#include "va-deveziru/cmds/workcopy.hpp"

namespace va_deveziru::workcopy {

// "added" when the base lacks `path`, else "deleted" for the deletion mark
// and "modified" for new text.
std::string_view change_kind(const FileMap& base, std::string_view path, const std::optional<std::string>& entry);

// One line per changed file with its inserted and deleted line counts, the
// number of changed files, then every replacement that recurs in two or more
// files.
std::string diff_stat(const FileMap& base, const Overlay& overlay);

// The unified diff of one file (3 lines of context); empty when no line differs.
std::string unified_diff(std::string_view path, std::string_view old_text, std::string_view new_text);

}  // namespace va_deveziru::workcopy
