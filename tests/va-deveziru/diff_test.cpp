/*
 * Tests line splitting, the edit script between two line lists and the unified text made from two
 * strings. Small inputs are compared with exact results written out by hand. Random inputs have no
 * stored answers, so their scripts are checked against rules any correct script meets, with a
 * separately computed common subsequence length as the measure of shortest. Line lists hold
 * `std::string_view`s, so the text behind them must outlive each list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "va-deveziru/diff.hpp"

namespace va_deveziru::diff {
namespace {

using Lines = std::vector<std::string_view>;

TEST(Diff, SplitLinesKeepsLineEnds) {
    EXPECT_EQ(split_lines("", LineEnds::Newline), Lines{});
    EXPECT_EQ(split_lines("a\r\nb\rc\n", LineEnds::Newline), (Lines{"a\r\n", "b\rc\n"}));
    EXPECT_EQ(split_lines("a\r\nb\rc\n", LineEnds::Any), (Lines{"a\r\n", "b\r", "c\n"}));
    EXPECT_EQ(split_lines("a\n\nb", LineEnds::Any), (Lines{"a\n", "\n", "b"}));
    EXPECT_EQ(split_lines("\r", LineEnds::Any), (Lines{"\r"}));
    // With `Any`, a `\r` ends a line by itself unless a `\n` follows. Here the first `\r` stands
    // alone, the second pairs with the `\n` after it, and the last `\n` is an empty line.
    EXPECT_EQ(split_lines("\r\r\n\n", LineEnds::Any), (Lines{"\r", "\r\n", "\n"}));
    EXPECT_EQ(split_lines("a\rb", LineEnds::Any), (Lines{"a\r", "b"}));
    EXPECT_EQ(split_lines("a\rb", LineEnds::Newline), (Lines{"a\rb"}));
}

TEST(Diff, OpsInOldOrder) {
    using K = Op::Kind;
    const Lines old_lines{"a", "b", "c", "d"};
    const Lines new_lines{"x", "a", "c", "D", "e"};
    // Fields after the kind are old start, old end, new start, new end, with the ends exclusive.
    // `{Replace, 3, 4, 3, 5}` thus swaps old "d" for new "D" and "e", and an insert has an empty
    // old range at the point where it goes in.
    EXPECT_EQ(line_diff(old_lines, new_lines), (std::vector<Op>{{K::Insert, 0, 0, 0, 1},
                                                                {K::Equal, 0, 1, 1, 2},
                                                                {K::Delete, 1, 2, 2, 2},
                                                                {K::Equal, 2, 3, 2, 3},
                                                                {K::Replace, 3, 4, 3, 5}}));
    EXPECT_EQ(line_diff({}, {}), std::vector<Op>{});
}

struct UnifiedCase {
    // Becomes the test's name suffix, so it must be unique in the table and hold only letters,
    // digits or underscores.
    const char* name;
    std::string old_text, new_text, diff;
};

class UnifiedTable : public ::testing::TestWithParam<UnifiedCase> {};

TEST_P(UnifiedTable, GivesExactText) {
    const UnifiedCase& c = GetParam();
    EXPECT_EQ(unified("dir/f.toml", c.old_text, c.new_text), c.diff);
}

INSTANTIATE_TEST_SUITE_P(
    Diff, UnifiedTable,
    ::testing::Values(
        UnifiedCase{"Identical", "a\nb\n", "a\nb\n", ""},
        UnifiedCase{"BothEmpty", "", "", ""},
        UnifiedCase{"LastLineGainsLineEnd", "a\nb", "a\nb\n",
                    "--- a/dir/f.toml\n+++ b/dir/f.toml\n@@ -1,2 +1,2 @@\n a\n-b\n\\ No newline at end of file\n+b\n"},
        UnifiedCase{"LastLineLosesLineEnd", "a\n", "a",
                    "--- a/dir/f.toml\n+++ b/dir/f.toml\n@@ -1 +1 @@\n-a\n+a\n\\ No newline at end of file\n"},
        UnifiedCase{"ContextTrimmedToThree", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n2\n3\n4\nV\n6\n7\n8\n9\n",
                    "--- a/dir/f.toml\n+++ b/dir/f.toml\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+V\n 6\n 7\n 8\n"},
        UnifiedCase{"SevenApartTwoHunks", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "A\n2\n3\n4\n5\n6\n7\n8\nI\n",
                    "--- a/dir/f.toml\n+++ b/dir/f.toml\n@@ -1,4 +1,4 @@\n-1\n+A\n 2\n 3\n 4\n"
                    "@@ -6,4 +6,4 @@\n 6\n 7\n 8\n-9\n+I\n"},
        UnifiedCase{"SixApartOneHunk", "1\n2\n3\n4\n5\n6\n7\n8\n", "A\n2\n3\n4\n5\n6\n7\nH\n",
                    "--- a/dir/f.toml\n+++ b/dir/f.toml\n@@ -1,8 +1,8 @@\n-1\n+A\n 2\n 3\n 4\n 5\n 6\n 7\n-8\n+H\n"},
        UnifiedCase{"NewFile", "", "a\nb\nc\n", "--- a/dir/f.toml\n+++ b/dir/f.toml\n@@ -0,0 +1,3 @@\n+a\n+b\n+c\n"},
        UnifiedCase{"DeletedFile", "a\n", "", "--- a/dir/f.toml\n+++ b/dir/f.toml\n@@ -1 +0,0 @@\n-a\n"},
        UnifiedCase{"PureInsertionNamesLineBefore", "1\n2\n3\n4\n5\n6\n7\n8\n", "1\n2\n3\n4\n5\n6\n7\n8\nx\n",
                    "--- a/dir/f.toml\n+++ b/dir/f.toml\n@@ -6,3 +6,4 @@\n 6\n 7\n 8\n+x\n"},
        UnifiedCase{"PureDeletionInMiddle", "1\n2\n3\n4\n5\n6\n7\n8\n", "1\n2\n3\n4\n6\n7\n8\n",
                    "--- a/dir/f.toml\n+++ b/dir/f.toml\n@@ -2,7 +2,6 @@\n 2\n 3\n 4\n-5\n 6\n 7\n 8\n"},
        UnifiedCase{"EveryLineEndKept", "a\rb\r\nc", "a\rB\r\nc",
                    "--- a/dir/f.toml\n+++ b/dir/f.toml\n@@ -1,3 +1,3 @@\n a\r-b\r\n+B\r\n c\n\\ No newline at end of file\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Length of a longest common subsequence, by the textbook table.
std::size_t lcs(const Lines& a, const Lines& b) {
    // `t[i][j]` covers the first `i` lines of `a` and first `j` of `b`; the extra zero row and
    // column stand for empty prefixes.
    std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
    for (std::size_t i = 1; i <= a.size(); ++i)
        for (std::size_t j = 1; j <= b.size(); ++j)
            t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    return t[a.size()][b.size()];
}

Lines random_lines(std::mt19937& rng, std::size_t max_lines, int letters) {
    // The views point at string literals, so returned lists stay valid. `letters` must be from 1
    // to 6, the size of this table.
    static const std::string_view words[] = {"a\n", "b\n", "c\n", "d\n", "e\n", "f\n"};
    std::uniform_int_distribution<std::size_t> count(0, max_lines);
    std::uniform_int_distribution<int> letter(0, letters - 1);
    Lines lines(count(rng));
    for (auto& line : lines) line = words[letter(rng)];
    return lines;
}

// Checks that the script covers both sides in order, that equal runs really
// are equal, that changes alternate with equal runs, and that it is shortest.
void expect_shortest_script(const Lines& a, const Lines& b) {
    const auto ops = line_diff(a, b);
    // `x` and `y` are the next uncovered old and new lines; a gap or overlap between ops fails the
    // start checks below.
    std::size_t x = 0, y = 0, equal = 0;
    for (std::size_t k = 0; k < ops.size(); ++k) {
        const Op& op = ops[k];
        ASSERT_EQ(op.old_start, x);
        ASSERT_EQ(op.new_start, y);
        if (k > 0) {
            // Two changes in a row also fail, so a delete next to an insert must come as one
            // `Replace`.
            ASSERT_NE(op.kind == Op::Kind::Equal, ops[k - 1].kind == Op::Kind::Equal);
        }
        switch (op.kind) {
        case Op::Kind::Equal:
            ASSERT_EQ(op.old_end - op.old_start, op.new_end - op.new_start);
            for (std::size_t i = 0; i < op.old_end - op.old_start; ++i)
                ASSERT_EQ(a[op.old_start + i], b[op.new_start + i]);
            equal += op.old_end - op.old_start;
            break;
        case Op::Kind::Delete: ASSERT_TRUE(op.old_start < op.old_end && op.new_start == op.new_end); break;
        case Op::Kind::Insert: ASSERT_TRUE(op.old_start == op.old_end && op.new_start < op.new_end); break;
        case Op::Kind::Replace: ASSERT_TRUE(op.old_start < op.old_end && op.new_start < op.new_end); break;
        }
        x = op.old_end;
        y = op.new_end;
    }
    // Catches a script that stops early, which the checks inside the loop cannot see.
    ASSERT_EQ(x, a.size());
    ASSERT_EQ(y, b.size());
    // A script deletes `a.size() - equal` lines and inserts `b.size() - equal`, so it is shortest
    // exactly when `equal` is the greatest possible.
    ASSERT_EQ(equal, lcs(a, b));
}

TEST(Diff, ScriptsAreValidAndShortest) {
    std::mt19937 rng(1214);
    for (int round = 0; round < 3000; ++round) {
        // Runs from 2 to 6; fewer distinct lines mean more repeats and more competing matches.
        const int letters = 2 + round % 5;
        const Lines a = random_lines(rng, 30, letters), b = random_lines(rng, 30, letters);
        SCOPED_TRACE(::testing::Message() << "round " << round);
        expect_shortest_script(a, b);
        // A failed `ASSERT` in the helper returns only from the helper, so the loop has to stop
        // itself.
        if (HasFatalFailure()) return;
    }
}

TEST(Diff, LargeInputsRunWithoutDeepRecursion) {
    // Filled completely before any view is taken, since growth would move the strings and leave
    // the views dangling.
    std::vector<std::string> storage;
    for (int i = 0; i < 60000; ++i) storage.push_back(std::to_string(i) + "\n");
    Lines a(storage.begin(), storage.end());
    Lines b = a;
    for (std::size_t i = 0; i < b.size(); i += 97) b[i] = "changed\n";
    std::size_t changed = 0;
    for (const Op& op : line_diff(a, b))
        if (op.kind != Op::Kind::Equal) changed += op.old_end - op.old_start;
    // Indices 0, 97, ... 59946 are changed, which is 60096 / 97 = 619 lines. The numbered lines
    // are all distinct, so each changed line costs exactly one old line.
    EXPECT_EQ(changed, (b.size() + 96) / 97);
}

}  // namespace
}  // namespace va_deveziru::diff
