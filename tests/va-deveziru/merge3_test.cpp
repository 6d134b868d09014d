#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "va-deveziru/diff.hpp"
#include "va-deveziru/merge3.hpp"

namespace va_deveziru::merge3 {
namespace {

struct MergeCase {
    const char* name;
    std::string base, ours, theirs;
    std::string text;
    std::uint64_t conflicts;
};

class MergeTable : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeTable, GivesExactText) {
    const MergeCase& c = GetParam();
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

TEST(Merge3, LabelsFillMarkers) {
    EXPECT_EQ(merge("a\n", "b\n", "c\n", "mine", "r12").text, "<<<<<<< mine\nb\n=======\nc\n>>>>>>> r12\n");
}

using Lines = std::vector<std::string_view>;

TEST(Merge3, HunksJoinTouchingChanges) {
    const Lines base{"a\n", "b\n", "c\n"};
    const Lines side{"x\n", "a\n", "c\n", "y\n"};
    EXPECT_EQ(hunks(base, side), (std::vector<Hunk>{{0, 0, {"x\n"}}, {1, 2, {}}, {3, 3, {"y\n"}}}));
    EXPECT_EQ(hunks(base, base), std::vector<Hunk>{});
}

TEST(Merge3, ApplyHunksOverRange) {
    const Lines base{"a\n", "b\n", "c\n", "d\n"};
    const std::vector<Hunk> side{{1, 2, {"B\n", "B2\n"}}};
    EXPECT_EQ(apply_hunks(base, 0, 3, side), (Lines{"a\n", "B\n", "B2\n", "c\n"}));
    EXPECT_EQ(apply_hunks(base, 2, 4, {}), (Lines{"c\n", "d\n"}));
}

std::string random_text(std::mt19937& rng, std::size_t max_lines) {
    std::uniform_int_distribution<std::size_t> count(0, max_lines);
    std::uniform_int_distribution<int> letter(0, 3);
    std::string text;
    for (std::size_t i = count(rng); i > 0; --i) {
        text += static_cast<char>('a' + letter(rng));
        text += '\n';
    }
    if (!text.empty() && letter(rng) == 0) text.pop_back();
    return text;
}

TEST(Merge3, PropertiesOnRandomTexts) {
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
        for (std::size_t k = 1; k < side_hunks.size(); ++k)
            EXPECT_LT(side_hunks[k - 1].base_end, side_hunks[k].base_start);
        // A conflict-free merge of a side against a version extended past the base's end keeps both.
        const std::string theirs = base + (base.empty() || base.back() == '\n' ? "" : "\n") + "tail\nmore\n";
        const MergeResult merged = merge(base, side, theirs, "o", "t");
        if (merged.conflicts == 0) {
            EXPECT_NE(merged.text.find("tail\nmore\n"), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace va_deveziru::merge3
