/*
 * Splits three texts into lines, diffs each side against the base into hunks of replaced base
 * lines, then walks both hunk lists together in base order. Hunks from the two sides that overlap
 * or touch are gathered into one region, and each side's version of it is rebuilt with
 * `apply_hunks`. The region is written once if only one side changed it or both agree, and as a
 * conflict block otherwise; base lines between regions are copied through. Lines are views into
 * the input texts, so those texts must outlive the hunks.
 */
#include "va-deveziru/merge3.hpp"

#include <algorithm>

#include "va-deveziru/diff.hpp"

namespace va_deveziru::merge3 {

namespace {

using Lines = std::vector<std::string_view>;

bool ends_with_newline(std::string_view text) { return !text.empty() && text.back() == '\n'; }

// Ends an unterminated last line so whatever follows starts on a line of its own.
void close_line(std::string& out) {
    if (!out.empty() && out.back() != '\n') out += '\n';
}

void append(std::string& out, const Lines& lines, std::size_t start, std::size_t end) {
    for (std::size_t i = start; i < end; ++i) out += lines[i];
}

void append(std::string& out, const Lines& lines) { append(out, lines, 0, lines.size()); }

}  // namespace

std::vector<Hunk> hunks(const Lines& base, const Lines& side) {
    std::vector<Hunk> out;
    for (const diff::Op& op : diff::line_diff(base, side)) {
        if (op.kind == diff::Op::Kind::Equal) continue;
        const auto first = side.begin() + static_cast<std::ptrdiff_t>(op.new_start);
        const auto last = side.begin() + static_cast<std::ptrdiff_t>(op.new_end);
        if (!out.empty() && out.back().base_end == op.old_start) {
            out.back().lines.insert(out.back().lines.end(), first, last);
            out.back().base_end = op.old_end;
        } else {
            out.push_back(Hunk{op.old_start, op.old_end, Lines(first, last)});
        }
    }
    return out;
}

// Needs hunks sorted and lying within [start, end), since `pos` only moves forward. With no hunks
// the result is the base slice itself.
Lines apply_hunks(const Lines& base, std::size_t start, std::size_t end, std::span<const Hunk> side_hunks) {
    Lines out;
    std::size_t pos = start;
    for (const Hunk& hunk : side_hunks) {
        out.insert(out.end(), base.begin() + static_cast<std::ptrdiff_t>(pos),
                   base.begin() + static_cast<std::ptrdiff_t>(hunk.base_start));
        out.insert(out.end(), hunk.lines.begin(), hunk.lines.end());
        pos = hunk.base_end;
    }
    out.insert(out.end(), base.begin() + static_cast<std::ptrdiff_t>(pos),
               base.begin() + static_cast<std::ptrdiff_t>(end));
    return out;
}

namespace {

// Points each base line that `side` keeps (every one outside its hunks) at
// the side's own copy of it, equal byte for byte.
void point_into(Lines& base_lines, const Lines& side_lines, const std::vector<Hunk>& side_hunks) {
    std::size_t i = 0;
    std::ptrdiff_t shift = 0;
    const auto keep_until = [&](std::size_t end) {
        for (; i < end; ++i) base_lines[i] = side_lines[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + shift)];
    };
    for (const Hunk& hunk : side_hunks) {
        keep_until(hunk.base_start);
        i = hunk.base_end;
        shift += static_cast<std::ptrdiff_t>(hunk.lines.size()) -
                 static_cast<std::ptrdiff_t>(hunk.base_end - hunk.base_start);
    }
    keep_until(base_lines.size());
}

MergeResult merge_lines(std::string_view base, std::string_view ours, std::string_view theirs,
                        std::string_view label_ours, std::string_view label_theirs, std::string* owned_base) {
    // With one side unchanged, or both equal, the answer is a whole input byte for byte, its last
    // line end included.
    if (ours == theirs || theirs == base) return {std::string(ours), 0};
    if (ours == base) return {std::string(theirs), 0};

    Lines base_lines = diff::split_lines(base, diff::LineEnds::Newline);
    const Lines ours_lines = diff::split_lines(ours, diff::LineEnds::Newline);
    const Lines theirs_lines = diff::split_lines(theirs, diff::LineEnds::Newline);
    const std::vector<Hunk> ours_hunks = hunks(base_lines, ours_lines);
    const std::vector<Hunk> theirs_hunks = hunks(base_lines, theirs_lines);
    // Read now because `base` may view the buffer of `owned_base`, which is released below.
    const bool base_ends_line = ends_with_newline(base);
    // What the merge copies of the base is kept by a side (a line both
    // changed is never copied), so it is copied from the side, and a base
    // the merge owns goes before the merged text is made.
    point_into(base_lines, ours_lines, ours_hunks);
    point_into(base_lines, theirs_lines, theirs_hunks);
    // From here `base` must not be read. Views of lines that both sides replaced may dangle, but
    // `apply_hunks` skips a side's replaced lines and the copies between regions hold only lines
    // both sides kept.
    if (owned_base) {
        owned_base->clear();
        owned_base->shrink_to_fit();
    }

    MergeResult result;
    std::string& out = result.text;
    out.reserve(std::max(ours.size(), theirs.size()));
    std::size_t i = 0, j = 0, copied = 0;
    while (i < ours_hunks.size() || j < theirs_hunks.size()) {
        // On a tie ours opens, which changes nothing, as the other hunk joins the region below.
        const bool ours_opens =
            j == theirs_hunks.size() ||
            (i < ours_hunks.size() && ours_hunks[i].base_start <= theirs_hunks[j].base_start);
        const Hunk& opener = ours_opens ? ours_hunks[i] : theirs_hunks[j];
        const std::size_t start = opener.base_start;
        std::size_t end = opener.base_end;

        // Hunks that overlap or merely touch the region join it, from either
        // side, until the region stops growing.
        const std::size_t i0 = i, j0 = j;
        // The opener is taken here too, so each round of the outer loop consumes at least one
        // hunk. With ours [2, 5) and [8, 9) and theirs [4, 8), the first pass reaches 8 and the
        // second takes [8, 9), giving region [2, 9).
        for (bool grew = true; grew;) {
            grew = false;
            for (; i < ours_hunks.size() && ours_hunks[i].base_start <= end; ++i, grew = true)
                end = std::max(end, ours_hunks[i].base_end);
            for (; j < theirs_hunks.size() && theirs_hunks[j].base_start <= end; ++j, grew = true)
                end = std::max(end, theirs_hunks[j].base_end);
        }
        const std::span<const Hunk> ours_group(ours_hunks.data() + i0, i - i0);
        const std::span<const Hunk> theirs_group(theirs_hunks.data() + j0, j - j0);

        append(out, base_lines, copied, start);
        close_line(out);
        const Lines ours_region = apply_hunks(base_lines, start, end, ours_group);
        const Lines theirs_region = apply_hunks(base_lines, start, end, theirs_group);
        // Both groups cannot be empty, so an empty one means the other side alone made the change.
        if (theirs_group.empty() || ours_region == theirs_region) {
            append(out, ours_region);
        } else if (ours_group.empty()) {
            append(out, theirs_region);
        } else {
            out += "<<<<<<< ";
            out += label_ours;
            out += '\n';
            append(out, ours_region);
            // An unterminated last line would otherwise run into the marker; an empty region adds
            // no blank line, as the text already ends in a newline.
            close_line(out);
            out += "=======\n";
            append(out, theirs_region);
            close_line(out);
            out += ">>>>>>> ";
            out += label_theirs;
            out += '\n';
            ++result.conflicts;
        }
        close_line(out);
        copied = end;
    }
    append(out, base_lines, copied, base_lines.size());
    // May add a final line end that the check below takes off again.
    close_line(out);

    // Inputs that all lack a final line end merge into a text that lacks one
    // too, unless a conflict block had to be closed.
    if (!base_ends_line && !ends_with_newline(ours) && !ends_with_newline(theirs) && ends_with_newline(out) &&
        result.conflicts == 0)
        out.pop_back();
    return result;
}

}  // namespace

MergeResult merge(std::string_view base, std::string_view ours, std::string_view theirs,
                  std::string_view label_ours, std::string_view label_theirs) {
    return merge_lines(base, ours, theirs, label_ours, label_theirs, nullptr);
}

MergeResult merge_dropping_base(std::string&& base, std::string_view ours, std::string_view theirs,
                                std::string_view label_ours, std::string_view label_theirs) {
    return merge_lines(base, ours, theirs, label_ours, label_theirs, &base);
}

}  // namespace va_deveziru::merge3
