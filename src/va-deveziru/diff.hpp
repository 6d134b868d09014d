#pragma once

// The line diff behind merges, stats and unified diffs: Myers' shortest edit
// script over whole lines, compared byte for byte, without a time limit.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace va_deveziru::diff {

// Which byte sequences end a line. A line keeps its own line end; a last line
// without one is a line too, and an empty text has no lines.
enum class LineEnds {
    Newline,  // "\n" only ("\r\n" ends a line too, its "\r" kept in the line)
    Any,      // "\n", "\r\n" or a lone "\r"
};

std::vector<std::string_view> split_lines(std::string_view text, LineEnds ends);

// One run of the edit script, in old order. Equal runs cover as many lines on
// both sides; the other kinds are maximal runs of changed lines between two
// equal runs (a replacement has both removed and added lines).
struct Op {
    enum class Kind { Equal, Delete, Insert, Replace };
    Kind kind;
    std::size_t old_start;
    std::size_t old_end;
    std::size_t new_start;
    std::size_t new_end;

    bool operator==(const Op&) const = default;
};

// The edit script turning `old_lines` into `new_lines`. Its work space is
// linear in the input and it runs without recursion, so large inputs cannot
// exhaust the stack.
std::vector<Op> line_diff(const std::vector<std::string_view>& old_lines,
                          const std::vector<std::string_view>& new_lines);

// The unified diff of one file with 3 lines of context, lines split at any
// line end; empty when no line differs.
std::string unified(std::string_view path, std::string_view old_text, std::string_view new_text);

}  // namespace va_deveziru::diff
