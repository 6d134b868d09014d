/*
 * Tests a line-based three-way merge: the exact text and conflict count for chosen inputs, the
 * hunks it builds on, and its behaviour on random texts. A hunk names a half-open range of base
 * lines and the lines a side puts there; apply_hunks turns such hunks back into a side's text. The
 * last test runs generated inputs through merge, merge_dropping_base and a reference merge written
 * here, and wants equal results. Tests share no state, and the random ones seed their own
 * generator with a constant.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "va-deveziru/diff.hpp"
#include "va-deveziru/merge3.hpp"

namespace va_deveziru::merge3 {
namespace {

// One row of the table. The three inputs are adjacent strings in aggregate order, so swapping ours
// and theirs in a row still compiles and only shows up as a wrong expectation.
struct MergeCase {
    // Becomes the suffix of the generated test's name, so it must be unique in the table and hold
    // only characters googletest accepts there.
    const char* name;
    std::string base, ours, theirs;
    std::string text;
    std::uint64_t conflicts;
};

class MergeTable : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTable, GivesExactText) {
    const MergeCase& c = GetParam();
    // The labels are fixed here, and the expected texts of conflicting rows spell them out in
    // their markers; changing one means changing those rows too.
    const MergeResult got = merge(c.base, c.ours, c.theirs, "working copy", "r7");
    EXPECT_EQ(got.text, c.text);
    EXPECT_EQ(got.conflicts, c.conflicts);
}

INSTANTIATE_TEST_SUITE_P(
    Merge3, MergeTable,
    ::testing::Values(
        MergeCase{"SidesEqualWithoutFinalNewline", "a\n", "x", "x", "x", 0},
        MergeCase{"TheirsUnchangedGivesOurs", "a\nb\n", "a\nB", "a\nb\n", "a\nB", 0},
        MergeCase{"OursUnchangedGivesTheirs", "a\nb\n", "a\nb\n", "a", "a", 0},
        MergeCase{"DistantChangesMerge", "a\nb\nc\nd\ne\n", "A\nb\nc\nd\ne\n", "a\nb\nc\nd\nE\n",
                  "A\nb\nc\nd\nE\n", 0},
        MergeCase{"SameChangeOnce", "a\nb\nc\n", "a\nB\nc\nd\n", "a\nB\nc\n", "a\nB\nc\nd\n", 0},
        MergeCase{"SameDeletionOnce", "a\nb\nc\n", "a\nc\nx\n", "a\nc\n", "a\nc\nx\n", 0},
        MergeCase{"InsertionTouchingChangeConflicts", "1\n2\n3\n4\n5\n", "1\n2\nX\n5\n", "1\n2\n3\n4\nI\n5\n",
                  "1\n2\n<<<<<<< working copy\nX\n=======\n3\n4\nI\n>>>>>>> r7\n5\n", 1},
        MergeCase{"AdjacentChangesConflict", "a\nb\n", "a\nB\n", "A\nb\n",
                  "<<<<<<< working copy\na\nB\n=======\nA\nb\n>>>>>>> r7\n", 1},
        MergeCase{"SameLineChangedDifferently", "a\nb\nc\n", "a\nB\nc\n", "a\nX\nc\n",
                  "a\n<<<<<<< working copy\nB\n=======\nX\n>>>>>>> r7\nc\n", 1},
        MergeCase{"EmptyBaseHoldsBothWholeSides", "", "x\ny\n", "z\n",
                  "<<<<<<< working copy\nx\ny\n=======\nz\n>>>>>>> r7\n", 1},
        MergeCase{"DeletionAgainstChange", "a\n", "", "b\n", "<<<<<<< working copy\n=======\nb\n>>>>>>> r7\n", 1},
        MergeCase{"UnterminatedLineClosedInBlock", "a\nb\nc\n", "a\nX", "a\nb\nc\nd\n",
                  "a\n<<<<<<< working copy\nX\n=======\nb\nc\nd\n>>>>>>> r7\n", 1},
        MergeCase{"NoFinalNewlineAnywhereStaysSo", "a\nb\nc\nd", "a\nb\nc\nd\ne", "X\nb\nc\nd", "X\nb\nc\nd\ne", 0},
        MergeCase{"NoFinalNewlineConflictKeepsIt", "a\nb", "a\nB", "a\nX",
                  "a\n<<<<<<< working copy\nB\n=======\nX\n>>>>>>> r7\n", 1},
        MergeCase{"OneSideTerminatedKeepsNewline", "a\nb\nc\nd", "a\nb\nc\nd\n", "X\nb\nc\nd", "X\nb\nc\nd\n", 0},
        MergeCase{"TwoConflictRegions", "a\nb\nc\nd\ne\n", "A\nb\nc\nd\nE\n", "X\nb\nc\nd\nY\n",
                  "<<<<<<< working copy\nA\n=======\nX\n>>>>>>> r7\nb\nc\nd\n"
                  "<<<<<<< working copy\nE\n=======\nY\n>>>>>>> r7\n",
                  2},
        MergeCase{"CarriageReturnsKept", "a\r\nb\r\nc\r\nd\r\n", "A\r\nb\r\nc\r\nd\r\n", "a\r\nb\r\nc\r\nD\r\n",
                  "A\r\nb\r\nc\r\nD\r\n", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// The block holds only the two sides; the base line "a" does not appear in it.
TEST(Merge3, LabelsFillMarkers) {
    EXPECT_EQ(merge("a\n", "b\n", "c\n", "mine", "r12").text, "<<<<<<< mine\nb\n=======\nc\n>>>>>>> r12\n");
}

using Lines = std::vector<std::string_view>;

TEST(Merge3, HunksJoinTouchingChanges) {
    const Lines base{"a\n", "b\n", "c\n"};
    const Lines side{"x\n", "a\n", "c\n", "y\n"};
    // An insertion has an empty range, such as {0, 0} before the first line or {3, 3} after the
    // last of three. A deletion has a range but no lines: {1, 2} removes "b".
    EXPECT_EQ(hunks(base, side), (std::vector<Hunk>{{0, 0, {"x\n"}}, {1, 2, {}}, {3, 3, {"y\n"}}}));
    EXPECT_EQ(hunks(base, base), std::vector<Hunk>{});
}

// The range end is excluded, so 0 to 3 leaves out "d". Base lines in the range that no hunk covers
// are copied, which makes an empty hunk list return the plain base slice.
TEST(Merge3, ApplyHunksOverRange) {
    const Lines base{"a\n", "b\n", "c\n", "d\n"};
    const std::vector<Hunk> side{{1, 2, {"B\n", "B2\n"}}};
    EXPECT_EQ(apply_hunks(base, 0, 3, side), (Lines{"a\n", "B\n", "B2\n", "c\n"}));
    EXPECT_EQ(apply_hunks(base, 2, 4, {}), (Lines{"c\n", "d\n"}));
}

// Draws zero to max_lines one-letter lines from a four-letter alphabet, so lines repeat often and
// a line can match in several places.
std::string random_text(std::mt19937& rng, std::size_t max_lines) {
    std::uniform_int_distribution<std::size_t> count(0, max_lines);
    std::uniform_int_distribution<int> letter(0, 3);
    std::string text;
    for (std::size_t i = count(rng); i > 0; --i) {
        text += static_cast<char>('a' + letter(rng));
        text += '\n';
    }
    // About one non-empty text in four loses its final newline, to exercise the unterminated last
    // line.
    if (!text.empty() && letter(rng) == 0) text.pop_back();
    return text;
}

TEST(Merge3, PropertiesOnRandomTexts) {
    // The constant seed makes a failing round repeatable with the same standard library; the
    // distributions may map the same generator output differently in another one.
    std::mt19937 rng(20261214);
    for (int round = 0; round < 500; ++round) {
        const std::string base = random_text(rng, 12), side = random_text(rng, 12);
        // A change made on one side only is taken whole.
        EXPECT_EQ(merge(base, side, base, "o", "t"), (MergeResult{side, 0}));
        EXPECT_EQ(merge(base, base, side, "o", "t"), (MergeResult{side, 0}));
        EXPECT_EQ(merge(base, side, side, "o", "t"), (MergeResult{side, 0}));
        // The hunks of a side rebuild it from the base.
        const Lines base_lines = diff::split_lines(base, diff::LineEnds::Newline);
        const Lines side_lines = diff::split_lines(side, diff::LineEnds::Newline);
        const auto side_hunks = hunks(base_lines, side_lines);
        EXPECT_EQ(apply_hunks(base_lines, 0, base_lines.size(), side_hunks), side_lines);
        // Strictly less means at least one unchanged base line lies between neighbouring hunks;
        // changes that touch must come out as a single hunk.
        for (std::size_t k = 1; k < side_hunks.size(); ++k)
            EXPECT_LT(side_hunks[k - 1].base_end, side_hunks[k].base_start);
        // A conflict-free merge of a side against a version extended past the base's end keeps both.
        const std::string theirs = base + (base.empty() || base.back() == '\n' ? "" : "\n") + "tail\nmore\n";
        // The side may itself change the end of the base and so conflict with the added tail,
        // hence the check on conflicts below. Random texts use only the letters a to d, so a
        // "tail" found in the result can only come from theirs.
        const MergeResult merged = merge(base, side, theirs, "o", "t");
        if (merged.conflicts == 0) {
            EXPECT_NE(merged.text.find("tail\nmore\n"), std::string::npos);
        }
    }
}

// The merge as it was made when it copied the lines it keeps from the
// base: what the merge that copies them from the sides must give.
MergeResult merge_reading_base(std::string_view base, std::string_view ours, std::string_view theirs,
                               std::string_view label_ours, std::string_view label_theirs) {
    // Returning the input itself keeps its bytes exactly, including a missing final newline that
    // the closing steps further down would otherwise add.
    if (ours == theirs || theirs == base) return {std::string(ours), 0};
    if (ours == base) return {std::string(theirs), 0};
    const auto put = [](std::string& out, const Lines& lines) {
        for (std::string_view line : lines) out += line;
    };
    // Ends an unterminated last line so that what follows starts on its own line. Empty output is
    // left alone, or a region at the very start would gain a blank line.
    const auto close = [](std::string& out) {
        if (!out.empty() && out.back() != '\n') out += '\n';
    };
    const Lines base_lines = diff::split_lines(base, diff::LineEnds::Newline);
    const std::vector<Hunk> ours_hunks = hunks(base_lines, diff::split_lines(ours, diff::LineEnds::Newline));
    const std::vector<Hunk> theirs_hunks = hunks(base_lines, diff::split_lines(theirs, diff::LineEnds::Newline));
    MergeResult result;
    std::string& out = result.text;
    // i and j are the next unused hunks of each side; base lines before copied are already written
    // or replaced.
    std::size_t i = 0, j = 0, copied = 0;
    while (i < ours_hunks.size() || j < theirs_hunks.size()) {
        // The side whose next hunk starts first opens the region, ours on a tie. If theirs has run
        // out, the loop condition guarantees that ours has a hunk left to index.
        const bool ours_opens = j == theirs_hunks.size() ||
                                (i < ours_hunks.size() && ours_hunks[i].base_start <= theirs_hunks[j].base_start);
        const std::size_t start = (ours_opens ? ours_hunks[i] : theirs_hunks[j]).base_start;
        std::size_t end = (ours_opens ? ours_hunks[i] : theirs_hunks[j]).base_end;
        const std::size_t i0 = i, j0 = j;
        // Taking a hunk from one side can move the end far enough to reach another hunk of the
        // other, so both are scanned until neither adds one. With ours {0, 2} and {4, 5} and
        // theirs {2, 4}, the first pass reaches 4, the second takes {4, 5}, and the region is 0 to
        // 5.
        for (bool grew = true; grew;) {
            grew = false;
            for (; i < ours_hunks.size() && ours_hunks[i].base_start <= end; ++i, grew = true)
                end = std::max(end, ours_hunks[i].base_end);
            for (; j < theirs_hunks.size() && theirs_hunks[j].base_start <= end; ++j, grew = true)
                end = std::max(end, theirs_hunks[j].base_end);
        }
        put(out, Lines(base_lines.begin() + static_cast<std::ptrdiff_t>(copied),
                       base_lines.begin() + static_cast<std::ptrdiff_t>(start)));
        close(out);
        // Both sides are rebuilt over the same base range. A side with no hunk in the region gets
        // an empty span and so yields the base lines unchanged.
        const Lines o = apply_hunks(base_lines, start, end, std::span(ours_hunks.data() + i0, i - i0));
        const Lines t = apply_hunks(base_lines, start, end, std::span(theirs_hunks.data() + j0, j - j0));
        // An unmoved index means that side changed nothing here, so the other side is taken. Equal
        // results are written once, not reported as a conflict.
        if (j == j0 || o == t) {
            put(out, o);
        } else if (i == i0) {
            put(out, t);
        } else {
            out += "<<<<<<< " + std::string(label_ours) + "\n";
            put(out, o);
            close(out);
            out += "=======\n";
            put(out, t);
            close(out);
            out += ">>>>>>> " + std::string(label_theirs) + "\n";
            ++result.conflicts;
        }
        close(out);
        copied = end;
    }
    put(out, Lines(base_lines.begin() + static_cast<std::ptrdiff_t>(copied), base_lines.end()));
    close(out);
    const auto ends_line = [](std::string_view text) { return !text.empty() && text.back() == '\n'; };
    // Takes back the newline added by closing when none of the inputs ended in one. Base "a\nb\nc"
    // with A for a in ours and C for c in theirs gives "A\nb\nC". After a conflict the newline
    // stays.
    if (!ends_line(base) && !ends_line(ours) && !ends_line(theirs) && ends_line(out) && result.conflicts == 0)
        out.pop_back();
    return result;
}

// Generated bases and two sides edited from them (lines repeated, kept,
// changed, dropped or added in runs, on both sides at one place now and
// then; lines long and short, "\r\n" and lone "\r" inside, the last line
// without its end; a side emptied whole), merged both ways: each gives the
// text and conflicts the merge that read the base gave, and the one that
// drops the base reads none of it afterwards (the sanitize build would
// find a read of its room).
TEST(Merge3, CopyingKeptLinesFromTheSidesMergesAsReadingTheBase) {
    std::mt19937 rng(20261217);
    const std::vector<std::string> words{"a", "b", "a\r", "key = 1", "x\ry",
                                         "a line long enough to leave the small-string room", ""};
    // n must be at least 1, since n - 1 would wrap around at zero.
    const auto pick = [&rng](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng); };
    // Different draws can give the same bytes: "a\r" with "\n" equals "a" with "\r\n".
    const auto line = [&] { return words[pick(words.size())] + (pick(5) == 0 ? "\r\n" : "\n"); };
    const auto unended = [&](std::string text) {
        if (!text.empty() && pick(4) == 0) text.pop_back();
        return text;
    };
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::string> base_lines;
        for (std::size_t n = pick(40); n > 0; --n) base_lines.push_back(line());
        const auto edit = [&] {
            std::string side;
            if (pick(30) == 0) return side;
            // Runs one step past the last base line so that a line can also be added at the end;
            // the bounds checks keep that step from dropping, changing or copying a line that is
            // not there.
            for (std::size_t k = 0; k <= base_lines.size(); ++k) {
                // Adding falls through to the copy below and keeps the base line, while dropping
                // and changing use continue to skip it. Seven draws in ten leave the line as it
                // is.
                switch (pick(10)) {
                    case 0: side += line(); break;                            // a line added before this one
                    case 1: if (k < base_lines.size()) continue; break;    // dropped
                    case 2: if (k < base_lines.size()) { side += line(); continue; } break;  // changed
                    default: break;
                }
                if (k < base_lines.size()) side += base_lines[k];
            }
            return side;
        };
        std::string base;
        for (const std::string& l : base_lines) base += l;
        // Only the joined text is cut; base_lines keeps its line ends, so a side may still end the
        // last line where the base does not.
        base = unended(base);
        const std::string ours = unended(edit());
        const std::string theirs = pick(10) == 0 ? ours : unended(edit());
        SCOPED_TRACE("base\n" + base + "\nours\n" + ours + "\ntheirs\n" + theirs);
        const MergeResult expected = merge_reading_base(base, ours, theirs, "o", "r2");
        ASSERT_EQ(merge(base, ours, theirs, "o", "r2"), expected);
        // The merge gets its own copy to consume, which leaves base intact; owned is not read
        // after the move.
        std::string owned = base;
        ASSERT_EQ(merge_dropping_base(std::move(owned), ours, theirs, "o", "r2"), expected);
    }
}

}  // namespace
}  // namespace va_deveziru::merge3
