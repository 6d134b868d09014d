#pragma once

// Line-based three-way merge of two descendants of one text. Clean changes
// are combined; overlapping changes that differ become conflict blocks
// written into the merged text.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace va_deveziru::merge3 {

// One change of one side against the base: base lines [base_start, base_end)
// are replaced by `lines` (borrowed from the side's text). Hunks of one side
// are in base order and never overlap or touch.
struct Hunk {
    std::size_t base_start = 0;
    std::size_t base_end = 0;
    std::vector<std::string_view> lines;

    bool operator==(const Hunk&) const = default;
};

struct MergeResult {
    std::string text;
    std::uint64_t conflicts = 0;  // conflict blocks in `text`; 0 for a clean merge

    bool operator==(const MergeResult&) const = default;
};

// Merges `ours` and `theirs`, both descended from `base`. Conflict blocks are
// labelled with `label_ours` and `label_theirs`. Never fails.
MergeResult merge(std::string_view base, std::string_view ours, std::string_view theirs,
                  std::string_view label_ours, std::string_view label_theirs);
// The same, emptying `base` (its room given back) once the changes of both
// sides are known, before the merged text is made: the merge copies the
// lines it keeps from the sides, so no more than three texts of a file's
// size are held at once.
MergeResult merge_dropping_base(std::string&& base, std::string_view ours, std::string_view theirs,
                                std::string_view label_ours, std::string_view label_theirs);

// The changes of one side against the base, in base order.
std::vector<Hunk> hunks(const std::vector<std::string_view>& base, const std::vector<std::string_view>& side);

// The lines one side has in place of base lines [start, end), given that
// side's hunks lying in that range, in base order.
std::vector<std::string_view> apply_hunks(const std::vector<std::string_view>& base, std::size_t start,
                                          std::size_t end, std::span<const Hunk> side_hunks);

}  // namespace va_deveziru::merge3
