/*
 * Checks a three-way rebase of file trees: base, working copy and revision go in as maps from path
 * to text, and updates plus a list of conflicting paths come out. A table runs one path per case,
 * turning optional texts into map entries so that a missing text means a missing file. A separate
 * test sends several paths through a single call to show that they are decided independently and
 * reported in order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "va-deveziru/cmds/workcopy_rebase.hpp"

namespace va_deveziru::workcopy {
namespace {

// A layer in its canonical form, and the same layer as a person might type it.
const std::string canonical_layer =
    "apiVersion = \"v1alpha1\"\nkind = \"Layer\"\n\n[metadata]\nname = \"base\"\nowner = \"team-a\"\n\n"
    "[spec]\nprecedence = 100\nagentKind = \"telegraf\"\nselector = {}\n";
// Differs from the canonical text in bytes but not in values: top-level key order, quote style,
// blank lines and spacing. The rebase must treat it as an unedited file.
const std::string retyped_layer =
    "kind = 'Layer'\napiVersion = \"v1alpha1\"\n[metadata]\nname = \"base\"\nowner = \"team-a\"\n"
    "[spec]\nprecedence   = 100\nagentKind = \"telegraf\"\nselector = { }\n";
// The owner is the one value that differs, so this stands for a real change made by the revision.
const std::string changed_layer =
    "apiVersion = \"v1alpha1\"\nkind = \"Layer\"\n\n[metadata]\nname = \"base\"\nowner = \"team-b\"\n\n"
    "[spec]\nprecedence = 100\nagentKind = \"telegraf\"\nselector = {}\n";

using Text = std::optional<std::string>;

struct RebaseCase {
    const char* name;
    // An absent text and an empty one are different inputs: nullopt leaves the path out of the
    // map, while "" is a file that exists with no bytes.
    Text base, working, revision;
    std::optional<Text> update;  // nullopt: no entry; an entry of nullopt deletes the file
    bool conflict;
};

class RebaseTable : public ::testing::TestWithParam<RebaseCase> {};

TEST_P(RebaseTable, OnePath) {
    const RebaseCase& c = GetParam();
    const std::string path = "layers/base.toml";
    FileMap b, w, t;
    if (c.base) b[path] = *c.base;
    if (c.working) w[path] = *c.working;
    if (c.revision) t[path] = *c.revision;
    RebaseResult expected;
    if (c.update) expected.updates[path] = *c.update;
    if (c.conflict) expected.conflicts.push_back(path);
    // The last argument is the revision number, which comes back in the closing marker as "r9".
    // Comparing the whole result also catches an unexpected update or conflict.
    EXPECT_EQ(rebase_files(b, w, t, 9), expected);
}

const Text none;
std::optional<Text> no_entry;
std::optional<Text> set(std::string text) { return Text(std::move(text)); }
// The outer optional is filled and the inner one is empty, so OnePath stores an entry holding
// nullopt. With no_entry the outer one is empty and the path stays out of the updates altogether.
const std::optional<Text> deleted = Text();

INSTANTIATE_TEST_SUITE_P(
    WorkcopyRebase, RebaseTable,
    ::testing::Values(
        RebaseCase{"NewInRevision", none, none, "t\n", set("t\n"), false},
        RebaseCase{"NewInWorkingCopy", none, "w", none, no_entry, false},
        RebaseCase{"AddedAlikeOnBoth", none, "x\n", "x\n", no_entry, false},
        RebaseCase{"AddedDifferently", none, "w\n", "t\n", set("<<<<<<< working copy\nw\n=======\nt\n>>>>>>> r9\n"),
                   true},
        RebaseCase{"AddedRevisionSideEmpty", none, "w\n", "", no_entry, false},
        RebaseCase{"AddedWorkingSideEmpty", none, "", "t\n", set("t\n"), false},
        RebaseCase{"DeletedOnBoth", "b\n", none, none, no_entry, false},
        RebaseCase{"WorkingDeletionStands", "b\n", none, "b\n", no_entry, false},
        RebaseCase{"WorkingDeletedRevisionChanged", "b\n", none, "t",
                   set("<<<<<<< working copy\n# (deleted)\n=======\nt\n>>>>>>> r9\n"), true},
        RebaseCase{"RevisionDeletedUnchanged", "b\n", "b\n", none, deleted, false},
        RebaseCase{"RevisionDeletedReformatted", canonical_layer, retyped_layer, none, deleted, false},
        RebaseCase{"RevisionDeletedWorkingChanged", "b\n", "w", none,
                   set("<<<<<<< working copy\nw\n=======\n# (deleted)\n>>>>>>> r9\n"), true},
        RebaseCase{"RevisionDeletedWorkingEmptied", "b\n", "", none,
                   set("<<<<<<< working copy\n\n=======\n# (deleted)\n>>>>>>> r9\n"), true},
        RebaseCase{"ChangedOnlyInRevision", "b\n", "b\n", "t\n", set("t\n"), false},
        RebaseCase{"ReformattedTakesRevision", canonical_layer, retyped_layer, changed_layer, set(changed_layer),
                   false},
        RebaseCase{"ReformattedTakesRevisionBytesEvenUnchanged", canonical_layer, retyped_layer, canonical_layer,
                   set(canonical_layer), false},
        RebaseCase{"ChangedOnlyInWorkingCopy", "b\n", "w\n", "b\n", no_entry, false},
        RebaseCase{"SameChangeOnBoth", "b\n", "w\n", "w\n", no_entry, false},
        RebaseCase{"CleanMerge", "a\nb\nc\nd\ne\n", "A\nb\nc\nd\ne\n", "a\nb\nc\nd\nE\n", set("A\nb\nc\nd\nE\n"),
                   false},
        RebaseCase{"CleanMergeEqualToWorking", "a\nb\nc\nd\ne\n", "A\nb\nc\nd\nE\n", "A\nb\nc\nd\ne\n", no_entry,
                   false},
        RebaseCase{"ConflictingMerge", "a\nb\nc\n", "a\nB\nc\n", "a\nX\nc\n",
                   set("a\n<<<<<<< working copy\nB\n=======\nX\n>>>>>>> r9\nc\n"), true}),
    [](const auto& info) { return std::string(info.param.name); });

// Here d.toml is unedited in the working copy and takes "5\n" without a conflict. The working copy
// lacks c.toml while the revision changed it from 1 to 4, so it conflicts, with "# (deleted)"
// standing in for the missing side.
TEST(WorkcopyRebase, ConflictsInPathOrder) {
    const FileMap b{{"b.toml", "1\n"}, {"c.toml", "1\n"}, {"d.toml", "1\n"}};
    const FileMap w{{"a.toml", "w\n"}, {"b.toml", "2\n"}, {"d.toml", "1\n"}};
    const FileMap t{{"a.toml", "t\n"}, {"b.toml", "3\n"}, {"c.toml", "4\n"}, {"d.toml", "5\n"}};
    const RebaseResult got = rebase_files(b, w, t, 12);
    EXPECT_EQ(got.conflicts, (std::vector<std::string>{"a.toml", "b.toml", "c.toml"}));
    EXPECT_EQ(got.updates,
              (Overlay{{"a.toml", "<<<<<<< working copy\nw\n=======\nt\n>>>>>>> r12\n"},
                       {"b.toml", "<<<<<<< working copy\n2\n=======\n3\n>>>>>>> r12\n"},
                       {"c.toml", "<<<<<<< working copy\n# (deleted)\n=======\n4\n>>>>>>> r12\n"},
                       {"d.toml", "5\n"}}));
}

}  // namespace
}  // namespace va_deveziru::workcopy
