/*
 * Pins down the exact text that the working copy's diff functions produce from a base file map and
 * an overlay of edits. In an overlay, a string is a file's new text and nullopt is a deletion. The
 * table compares whole outputs, so spacing, order and line counts are all part of what must stay
 * stable.
 */
#include <gtest/gtest.h>

#include <string>

#include "va-deveziru/cmds/workcopy_diff.hpp"

namespace va_deveziru::workcopy {
namespace {

TEST(WorkcopyDiff, ChangeKind) {
    const FileMap base{{"a.toml", "x\n"}};
    // The kind follows from two facts: whether the base holds the path, and whether there is a new
    // text.
    EXPECT_EQ(change_kind(base, "n.toml", std::string("y\n")), "added");
    EXPECT_EQ(change_kind(base, "a.toml", std::string("y\n")), "modified");
    EXPECT_EQ(change_kind(base, "a.toml", std::nullopt), "deleted");
}

struct StatCase {
    const char* name;
    FileMap base;
    Overlay overlay;
    std::string text;
};

class StatTable : public ::testing::TestWithParam<StatCase> {};

TEST_P(StatTable, GivesExactText) {
    EXPECT_EQ(diff_stat(GetParam().base, GetParam().overlay), GetParam().text);
}

// In the last case `a` and `b` both replace "old" with "new" once trailing spaces, the ideographic
// space and the carriage return are trimmed, so they form one group of 2 files. `d` and `e` group
// as "+add" in the same way, while "once" occurs in `c` alone and is not listed. "1\n2\n3" counts
// as 3 lines even without a final newline.
INSTANTIATE_TEST_SUITE_P(
    WorkcopyDiff, StatTable,
    ::testing::Values(
        StatCase{"Empty", {{"a.toml", "x\n"}}, {}, " 0 file(s) changed\n"},
        StatCase{"OneLineReplaced",
                 {{"hosts/a.toml", "x = 1\ny = 2\n"}},
                 {{"hosts/a.toml", "x = 1\ny = 3\n"}},
                 " hosts/a.toml | +1 -1\n 1 file(s) changed\n"},
        StatCase{"AddedAndDeleted",
                 {{"d.toml", "a\nb\n"}},
                 {{"d.toml", std::nullopt}, {"n.toml", "1\n2\n3"}},
                 " d.toml | +0 -2 (deleted)\n n.toml | +3 -0 (added)\n 2 file(s) changed\n"},
        StatCase{"RepeatedReplacementsTrimmedAndOrdered",
                 {{"a", "k\nold  \nz\n"}, {"b", "k\nold\nz\n"}, {"c", "q\n"}, {"d", "x\n"}, {"e", "y\n"}},
                 {{"a", "k\nnew\nz\n"},
                  {"b", "k\nnew\u3000\r\nz\n"},
                  {"c", "q\nonce\n"},
                  {"d", "x\nadd\n"},
                  {"e", "y\nadd \n"}},
                 " a | +1 -1\n b | +1 -1\n c | +1 -0\n d | +1 -0\n e | +1 -0\n 5 file(s) changed\n"
                 "repeated replacements:\n 2 files:\n   +add\n 2 files:\n   -old\n   +new\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WorkcopyDiff, UnifiedDiffNamesBothSides) {
    EXPECT_EQ(unified_diff("hosts/a.toml", "a\n", "b\n"), "--- a/hosts/a.toml\n+++ b/hosts/a.toml\n@@ -1 +1 @@\n-a\n+b\n");
    // Equal texts give an empty string, without even the two header lines.
    EXPECT_EQ(unified_diff("hosts/a.toml", "a\n", "a\n"), "");
}

}  // namespace
}  // namespace va_deveziru::workcopy
