/*
 * Collects the paths of the old base, the working files and the new revision, then settles each
 * path by which of the three hold it and which texts differ. One-sided changes are taken or kept
 * whole, two-sided edits go through the three-way merge, and a deletion against a change becomes
 * one conflict block. Paths that need no change get no entry in the result.
 */
#include "va-deveziru/cmds/workcopy_rebase.hpp"

#include <fmt/format.h>
#include <optional>
#include <set>
#include <string_view>

#include "va-deveziru/merge3.hpp"

namespace va_deveziru::workcopy {

namespace {

// Stands for a deleted file inside a conflict block.
constexpr std::string_view deletion_marker = "# (deleted)\n";

const std::string* find(const FileMap& files, const std::string& path) {
    const auto it = files.find(path);
    return it == files.end() ? nullptr : &it->second;
}

std::string closed(std::string_view text) {
    std::string out(text);
    // Without a final newline the next marker would join the last text line; empty text becomes
    // one blank line.
    if (out.empty() || out.back() != '\n') out += '\n';
    return out;
}

// One file deleted on one side and changed on the other: both whole sides
// go into a single conflict block.
std::string deletion_conflict(std::string_view working_side, std::string_view revision_side, std::int64_t revision) {
    return fmt::format("<<<<<<< working copy\n{}=======\n{}>>>>>>> r{}\n", working_side, revision_side, revision);
}

}  // namespace

RebaseResult rebase_files(FileMap old_base, const FileMap& working, const FileMap& revision_files,
                          std::int64_t revision) {
    // Sorted and free of duplicates, so conflicts come out in path order and each path is settled
    // once.
    std::set<std::string> paths;
    for (const FileMap* files : {static_cast<const FileMap*>(&old_base), &working, &revision_files})
        for (const auto& entry : *files) paths.insert(entry.first);

    const std::string label_theirs = fmt::format("r{}", revision);
    RebaseResult result;
    auto conflict = [&](const std::string& path, std::string text) {
        result.conflicts.push_back(path);
        result.updates[path] = std::move(text);
    };
    // Each base text goes as soon as its merge no longer reads it.
    auto merged = [&](const std::string& path, std::string base, const std::string& w, const std::string& t) {
        merge3::MergeResult m = merge3::merge_dropping_base(std::move(base), w, t, "working copy", label_theirs);
        if (m.conflicts > 0) result.conflicts.push_back(path);
        if (m.text != w) result.updates[path] = std::move(m.text);
    };

    for (const std::string& path : paths) {
        const auto found = old_base.find(path);
        std::string* b = found == old_base.end() ? nullptr : &found->second;
        const std::string* w = find(working, path);
        const std::string* t = find(revision_files, path);
        if (!b) {
            if (!w) {
                // The path came from one of the three maps, so with no base and no working file
                // `t` cannot be null.
                result.updates[path] = *t;
            } else if (t && *w != *t) {
                // Added on both sides with different texts: an empty base stands in for the
                // missing ancestor.
                merged(path, std::string(), *w, *t);
            }
        } else if (!w) {
            // A working deletion stands if the revision dropped the file too or left it as in the
            // base.
            if (t && *t != *b) conflict(path, deletion_conflict(deletion_marker, closed(*t), revision));
        } else if (!t) {
            if (same_content(path, *w, *b)) {
                result.updates[path] = std::nullopt;
            } else {
                conflict(path, deletion_conflict(closed(*w), deletion_marker, revision));
            }
        } else if (same_content(path, *w, *b)) {
            if (*t != *w) result.updates[path] = *t;
        } else if (*t != *b && *w != *t) {
            // Moving is fine here because no later path reads this base text.
            merged(path, std::move(*b), *w, *t);
        }
    }
    return result;
}

}  // namespace va_deveziru::workcopy
