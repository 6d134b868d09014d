/*
 * Turns the changes of a working copy into text for the user, reading only its arguments and
 * printing nothing itself. The summary goes over the overlay once, counting lines for each file
 * and collecting equal replacements across files as it goes. It then lists the files, the total
 * and the replacements found in two or more files.
 */
#include "va-deveziru/cmds/workcopy_diff.hpp"

#include <fmt/format.h>
#include <set>
#include <utility>
#include <vector>

#include "cv-core/text.hpp"
#include "va-deveziru/diff.hpp"

namespace va_deveziru::workcopy {

namespace {

// `line` without its trailing White_Space, line end included.
std::string trim_end(std::string_view line) {
    // The end of the last character that is not white space: 5 for "a = 1 \n", and 0 for a blank
    // line, which becomes empty. Whole code points are decoded, so a multi-byte space is cut
    // whole.
    std::size_t keep = 0;
    for (std::size_t i = 0; i < line.size();) {
        const cv_core::text::Decoded d = cv_core::text::decode(line, i);
        i += d.length;
        if (!cv_core::text::is_white_space(d.cp)) keep = i;
    }
    return std::string(line.substr(0, keep));
}

// `end` is exclusive; equal bounds give an empty list, as on the old side of a pure insertion.
std::vector<std::string> trimmed(const std::vector<std::string_view>& lines, std::size_t start, std::size_t end) {
    std::vector<std::string> out;
    for (std::size_t i = start; i < end; ++i) out.push_back(trim_end(lines[i]));
    return out;
}

// A change as removed and added lines; vectors of strings order element by
// element in byte order, a prefix first.
using Replacement = std::pair<std::vector<std::string>, std::vector<std::string>>;

}  // namespace

// Does not compare texts: an entry with text and a base file is "modified" even if both are equal.
std::string_view change_kind(const FileMap& base, std::string_view path, const std::optional<std::string>& entry) {
    if (base.find(std::string(path)) == base.end()) return "added";
    return entry ? "modified" : "deleted";
}

std::string diff_stat(const FileMap& base, const Overlay& overlay) {
    std::map<Replacement, std::set<std::string>> groups;
    std::vector<std::string> file_lines;
    for (const auto& [path, entry] : overlay) {
        const auto in_base = base.find(path);
        const std::string_view old_text = in_base == base.end() ? std::string_view{} : in_base->second;
        const std::string_view new_text = entry ? std::string_view(*entry) : std::string_view{};
        const auto old_lines = diff::split_lines(old_text, diff::LineEnds::Any);
        const auto new_lines = diff::split_lines(new_text, diff::LineEnds::Any);
        std::size_t inserted = 0, deleted = 0;
        for (const diff::Op& op : diff::line_diff(old_lines, new_lines)) {
            if (op.kind == diff::Op::Kind::Equal) continue;
            inserted += op.new_end - op.new_start;
            deleted += op.old_end - op.old_start;
            // Keyed by trimmed text, so replacements that differ only in trailing white space or
            // line ends fall together. The set holds a path once, however often the replacement
            // occurs in that file.
            groups[{trimmed(old_lines, op.old_start, op.old_end), trimmed(new_lines, op.new_start, op.new_end)}]
                .insert(path);
        }
        const char* suffix = !entry ? " (deleted)" : in_base == base.end() ? " (added)" : "";
        file_lines.push_back(fmt::format(" {} | +{} -{}{}", path, inserted, deleted, suffix));
    }

    std::string out = fmt::format("{}", fmt::join(file_lines, "\n"));
    // With no changes there is no file line, and the output is just " 0 file(s) changed".
    if (!out.empty()) out += '\n';
    out += fmt::format(" {} file(s) changed\n", overlay.size());

    bool heading = false;
    for (const auto& [replacement, paths] : groups) {
        // Counts files, not occurrences: a replacement made ten times in one file is not listed.
        if (paths.size() < 2) continue;
        if (!heading) out += "repeated replacements:\n";
        heading = true;
        out += fmt::format(" {} files:\n", paths.size());
        for (const auto& line : replacement.first) out += fmt::format("   -{}\n", line);
        for (const auto& line : replacement.second) out += fmt::format("   +{}\n", line);
    }
    return out;
}

std::string unified_diff(std::string_view path, std::string_view old_text, std::string_view new_text) {
    return diff::unified(path, old_text, new_text);
}

}  // namespace va_deveziru::workcopy
