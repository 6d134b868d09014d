// The working copy on disk: its base record, finding it, reading and writing
// its trees, the overlay of changes and the paths typed on the command line.

#include "va-deveziru/cmds/workcopy.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/temp_dir.hpp"
#include "cv-core/error.hpp"
#include "cv-spec/file.hpp"
#include "../support/errors.hpp"

namespace va_deveziru {
namespace {

namespace fs = std::filesystem;
using cv_test::TempDir;

using cv_test::error_of;

// Writes directly, without the path checks of write_file, so tests can also create hidden files,
// odd names and base records. The temporary stream closes at the end of its statement, so the
// bytes are there for the next call.
void put(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so an expected text that is not empty
// also proves that the file exists.
std::string slurp(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A layer in its canonical form, and the same layer as a person might type it.
const std::string canonical_layer =
    "apiVersion = \"v1alpha1\"\nkind = \"Layer\"\n\n[metadata]\nname = \"base\"\nowner = \"team-a\"\n\n"
    "[spec]\nprecedence = 100\nagentKind = \"telegraf\"\nselector = {}\n";
// Key order, quotes and spacing differ from the canonical text while the values stay equal. Tests
// use it for an edit that must not count as a change.
const std::string retyped_layer =
    "kind = 'Layer'\napiVersion = \"v1alpha1\"\n[metadata]\nname = \"base\"\nowner = \"team-a\"\n"
    "[spec]\nprecedence   = 100\nagentKind = \"telegraf\"\nselector = { }\n";

TEST(BaseInfo, WritesTwoSpaceJsonWithChangeSetOnlyWhenThere) {
    // An absent change set is left out instead of being written as null, and the text ends in a
    // newline. In the next case "revision" stands before "change_set", so keys keep a set order
    // and are not sorted by name.
    EXPECT_EQ(workcopy::base_info_text({42, std::nullopt}), "{\n  \"revision\": 42\n}\n");
    EXPECT_EQ(workcopy::base_info_text({-3, ChangeSetRef{"cs_1", 7, std::nullopt}}),
              "{\n  \"revision\": -3,\n  \"change_set\": {\n    \"id\": \"cs_1\",\n    \"number\": 7\n  }\n}\n");
    EXPECT_EQ(workcopy::base_info_text({1, ChangeSetRef{"cs_1", 7, "open"}}),
              "{\n  \"revision\": 1,\n  \"change_set\": {\n    \"id\": \"cs_1\",\n    \"number\": 7,\n"
              "    \"state\": \"open\"\n  }\n}\n");
    EXPECT_EQ(workcopy::to_json(ChangeSetRef{"cs_1", 7, std::nullopt}).dump(), R"({"id":"cs_1","number":7})");
    EXPECT_EQ(workcopy::to_json(ChangeSetRef{"cs_1", 7, "merged"}).dump(), R"({"id":"cs_1","number":7,"state":"merged"})");
}

TEST(BaseInfo, ReadsByKey) {
    struct Case {
        const char* text;
        BaseInfo want;
    };
    // Keys may come in any order, unknown keys are skipped, and null means the same as absent for
    // change_set and state. The last case repeats "revision" inside an unknown object, which is
    // accepted: duplicates matter just for fields the record knows.
    const Case cases[] = {
        {R"({"revision": 5})", {5, std::nullopt}},
        {R"({"revision": -2, "extra": [1, {"revision": "x"}], "change_set": null})", {-2, std::nullopt}},
        {R"({"revision": 9223372036854775807, "change_set": {"id": "a", "number": 3, "state": null, "x": 1}})",
         {INT64_MAX, ChangeSetRef{"a", 3, std::nullopt}}},
        {R"({"change_set": {"state": "open", "number": -1, "id": "b"}, "revision": 0})",
         {0, ChangeSetRef{"b", -1, "open"}}},
        {R"({"revision": 1, "other": {"revision": 1, "revision": 2}})", {1, std::nullopt}},
    };
    for (const Case& c : cases) EXPECT_EQ(workcopy::parse_base_info(c.text), c.want) << c.text;
}

TEST(BaseInfo, RefusesWhatDoesNotReadAsABaseRecord) {
    // The number 1.0 is refused although its value is whole, because its JSON type is a float.
    // 9223372036854775808 is one more than INT64_MAX, so it must be refused and not wrap to a
    // negative revision. Duplicate fields are refused both at the top level and inside the change
    // set.
    const std::pair<const char*, const char*> cases[] = {
        {"{}", "missing field `revision`"},
        {R"({"revision": 1.5})", "invalid type for `revision`: expected a 64-bit integer"},
        {R"({"revision": 1.0})", "invalid type for `revision`: expected a 64-bit integer"},
        {R"({"revision": 9223372036854775808})", "invalid type for `revision`: expected a 64-bit integer"},
        {R"({"revision": "1"})", "invalid type for `revision`: expected a 64-bit integer"},
        {R"({"revision": 1, "revision": 2})", "duplicate field `revision`"},
        {R"({"revision": 1, "change_set": {"id": "a", "number": 1, "id": "b"}})", "duplicate field `id`"},
        {R"({"revision": 1, "change_set": {"number": 1}})", "missing field `id`"},
        {R"({"revision": 1, "change_set": {"id": "a"}})", "missing field `number`"},
        {R"({"revision": 1, "change_set": {"id": 1, "number": 1}})", "invalid type for `id`: expected a string"},
        {R"({"revision": 1, "change_set": {"id": "a", "number": 1, "state": 2}})",
         "invalid type for `state`: expected a string"},
        {R"({"revision": 1, "change_set": 3})", "invalid type for `change_set`: expected an object"},
        {"[1]", "invalid type: expected an object"},
        {"{", "parse error at line 1, column 2: syntax error while parsing object key - unexpected end of input; "
              "expected string literal"},
    };
    for (const auto& [text, message] : cases) {
        EXPECT_EQ(error_of([&] { workcopy::parse_base_info(text); }), message) << text;
    }
}

TEST(Find, WalksUpToTheFirstBaseRecord) {
    TempDir tmp;
    const fs::path root = tmp / "wc";
    // The unknown "note" key shows that a record with extra fields still marks a working copy.
    put(root / ".corvane/base.json", "{\"revision\": 4, \"note\": 1}\n");
    fs::create_directories(root / "layers/web");

    // The search starts two levels below the root, in a folder without a record, and must report
    // the folder that holds .corvane, not the starting one.
    const auto found = workcopy::find(root / "layers/web");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->root, root);
    EXPECT_EQ(found->base, (BaseInfo{4, std::nullopt}));
    EXPECT_EQ(workcopy::open(root).root, root);

    // A nested working copy hides the outer one.
    put(root / "inner/.corvane/base.json", "{\"revision\": 8}");
    EXPECT_EQ(workcopy::find(root / "inner")->base.revision, 8);

    // A directory named base.json is no base record.
    fs::create_directories(tmp / "other/.corvane/base.json");
    // The walk goes on above the starting folder, so this expects that no parent of the temporary
    // directory holds a base record. Where find returns an empty result, open turns the same
    // situation into an error.
    EXPECT_FALSE(workcopy::find(tmp / "other"));
    EXPECT_EQ(error_of([&] { workcopy::open(tmp / "other"); }),
              "not in a working copy (run `corvcli spec pull` first)");

    // A link to a base record counts.
    fs::create_directories(tmp / "linked/.corvane");
    fs::create_symlink(root / ".corvane/base.json", tmp / "linked/.corvane/base.json");
    EXPECT_EQ(workcopy::find(tmp / "linked")->base.revision, 4);
}

TEST(Find, NamesTheBaseRecordItCannotRead) {
    TempDir tmp;
    put(tmp / ".corvane/base.json", "{\"change_set\": null}");
    // The folders a/b do not exist, so the walk works on the path without needing the starting
    // folder. A record that is found but does not parse ends the search with an error naming the
    // file, instead of being passed over.
    EXPECT_EQ(error_of([&] { workcopy::find(tmp / "a/b"); }),
              "reading " + (tmp / ".corvane/base.json").string() + ": missing field `revision`");
}

TEST(ReadTree, KeepsSpecFilesAndSkipsEverythingElse) {
    TempDir tmp;
    // A missing root counts as an empty tree, not as an error.
    EXPECT_TRUE(workcopy::read_tree(tmp / "missing").empty());

    const fs::path root = tmp.path();
    put(root / "layers/web/a.toml", "a");
    put(root / "routes.toml", "r");
    // The stored base lies below the same root as the working files. Were hidden folders not
    // skipped, base files would show up as working files.
    put(root / ".corvane/base/layers/web/a.toml", "base");
    put(root / ".hidden.toml", "x");
    put(root / ".git/x.toml", "x");
    put(root / "layers/.draft/x.toml", "x");
    // The suffix is matched by case, so .TOML is not a spec file.
    put(root / "layers/x.TOML", "x");
    put(root / "notes.txt", "x");
    // The hex escape ends at the dot, which is no hex digit, so the name holds one control
    // character and is left out for that.
    put(root / "layers/ctl\x01.toml", "x");
    // Links are skipped whether they lead to a file or a folder. Following them would list
    // routes.toml and the files below layers a second time under other names.
    fs::create_symlink(root / "routes.toml", root / "link.toml");
    fs::create_directory_symlink(root / "layers", root / "linked");
    // A plain open of a pipe for reading waits for a writer, and none comes here. A reader that
    // opened it before looking at its type would hang the test.
    ASSERT_EQ(::mkfifo((root / "pipe.toml").c_str(), 0600), 0);

    EXPECT_EQ(workcopy::read_tree(root), (FileMap{{"layers/web/a.toml", "a"}, {"routes.toml", "r"}}));
}

TEST(ReadTree, RefusesATreeWithAFileThatIsNotUtf8) {
    TempDir tmp;
    put(tmp / "a.toml", "fine");
    // The byte 0xff cannot occur in UTF-8. One such file makes the whole read fail, though a.toml
    // is fine, so a caller does not get a partial tree.
    put(tmp / "b/c.toml", "bad \xff byte");
    EXPECT_EQ(error_of([&] { workcopy::read_tree(tmp.path()); }),
              "reading " + (tmp / "b/c.toml").string() + ": stream did not contain valid UTF-8");
}

TEST(Overlay, CountsOnlyRealChanges) {
    // Neither a.toml text is a valid spec file, so the pair is compared by bytes and "x=1" counts
    // as a change. The layer pair is valid on both sides and is compared by content.
    const FileMap base{{"a.toml", "x = 1\n"},
                       {"gone.toml", "g"},
                       {"layers/base.toml", canonical_layer},
                       {"same.toml", "s"}};
    const FileMap working{{"a.toml", "x=1\n"},
                          {"layers/base.toml", retyped_layer},
                          {"new.toml", "n"},
                          {"same.toml", "s"}};
    ASSERT_TRUE(workcopy::same_content("layers/base.toml", retyped_layer, canonical_layer));
    // A file that fails its check changes even when it only differs in layout.
    EXPECT_EQ(workcopy::diff_trees(base, working),
              (Overlay{{"a.toml", "x=1\n"}, {"gone.toml", std::nullopt}, {"new.toml", "n"}}));
    // An added table makes the content differ, so the tolerance for layout does not hide a real
    // edit.
    EXPECT_FALSE(workcopy::same_content("layers/base.toml", retyped_layer + "\n[x]\n", canonical_layer));
}

TEST(Overlay, ComparesTheWorkingFilesWithTheBaseOnDisk) {
    TempDir tmp;
    // Checkout writes the files twice, as working files and as the base, so the overlay starts
    // empty. Later edits through put_file touch the working files and leave the base to compare
    // against.
    const WorkCopy wc = workcopy::checkout(tmp / "wc", {{"layers/base.toml", canonical_layer}, {"b.toml", "b"}}, 3);
    EXPECT_TRUE(workcopy::overlay(wc).empty());
    workcopy::put_file(wc, "layers/base.toml", retyped_layer);
    // An empty optional deletes the file; the overlay reports it the same way, as a path with
    // nullopt.
    workcopy::put_file(wc, "b.toml", std::nullopt);
    workcopy::put_file(wc, "c/d.toml", "d");
    EXPECT_EQ(workcopy::overlay(wc), (Overlay{{"b.toml", std::nullopt}, {"c/d.toml", "d"}}));
}

// Base and working files are paired by walking both trees in byte order of
// their paths, where a folder's files sort between names that share its
// name's start ("a-b.toml" < "a.toml" < "a/x.toml" < "a0.toml"): every pair
// must meet, or unchanged files would show as deleted and added.
TEST(Overlay, PairsFilesWhereFoldersAndNamesInterleave) {
    TempDir tmp;
    // The order follows the byte values '-' 0x2D, '.' 0x2E, '/' 0x2F and '0' 0x30. A walk that
    // finished folder a before a.toml, or sorted entries by bare folder name, would visit the
    // files in another order.
    const std::vector<std::string> paths{"a-b.toml", "a.toml", "a/x.toml", "a/y/z.toml", "a/z.toml", "a0.toml", "b.toml"};
    FileMap files;
    // Each file holds its own path as text, so pairing it with the wrong file cannot pass as
    // equal.
    for (const std::string& path : paths) files.emplace(path, path);
    const WorkCopy wc = workcopy::checkout(tmp / "wc", files, 5);
    EXPECT_TRUE(workcopy::overlay(wc).empty());
    EXPECT_TRUE(workcopy::tree_changes(wc).overlay.empty());
    std::vector<std::string> walked;
    // The path is compared before it is moved into the list, since its value is unspecified
    // afterwards.
    workcopy::walk_tree(wc.root, [&](std::string path, std::string_view text) {
        EXPECT_EQ(path, text);
        walked.push_back(std::move(path));
    });
    // The vector is already in byte order, so this checks the order of the walk and not just the
    // set of files.
    EXPECT_EQ(walked, paths);

    // These edits all fall inside folder a, between names that the two trees share. After a
    // deletion or an addition the two walks must line up again, or later unchanged files would be
    // reported.
    workcopy::put_file(wc, "a/y/z.toml", std::nullopt);
    workcopy::put_file(wc, "a/x.toml", "changed");
    workcopy::put_file(wc, "a/w.toml", "new");
    const workcopy::TreeChanges changes = workcopy::tree_changes(wc);
    const Overlay expected{{"a/w.toml", "new"}, {"a/x.toml", "changed"}, {"a/y/z.toml", std::nullopt}};
    EXPECT_EQ(changes.overlay, expected);
    // Just a/w.toml has no base file. The edited and the deleted file appear in the overlay but
    // not among the added ones.
    EXPECT_EQ(changes.added, (std::set<std::string>{"a/w.toml"}));
    EXPECT_EQ(workcopy::overlay(wc), expected);
}

// Each changed working file is checked once, and a file that fails its
// check keeps its number of findings, whether it has a base file or not.
TEST(Overlay, KeepsTheFindingsOfChangedFilesThatFailTheirCheck) {
    TempDir tmp;
    const WorkCopy wc = workcopy::checkout(
        tmp / "wc", {{"layers/broken.toml", canonical_layer}, {"layers/moved.toml", canonical_layer},
                     {"layers/retyped.toml", canonical_layer}, {"layers/base.toml", canonical_layer}}, 2);
    // The unclosed table header breaks the syntax, so this file counts as changed and has
    // findings. The next one adds a tag to the retyped layer: it is a real change that passes its
    // check, so it is in the overlay but not in the findings.
    workcopy::put_file(wc, "layers/broken.toml", canonical_layer + "[x\n");
    workcopy::put_file(wc, "layers/moved.toml", retyped_layer + "\n[spec.tags]\nx = \"1\"\n");
    // This differs in layout alone and must be missing from the overlay, as must layers/base.toml,
    // which is not touched.
    workcopy::put_file(wc, "layers/retyped.toml", retyped_layer);
    workcopy::put_file(wc, "layers/new-bad.toml", "kind = \"Layer\"\n");
    workcopy::put_file(wc, "layers/new-good.toml", canonical_layer);
    const workcopy::TreeChanges changes = workcopy::tree_changes(wc);
    std::vector<std::string> changed;
    for (const auto& [path, content] : changes.overlay) changed.push_back(path);
    EXPECT_EQ(changed, (std::vector<std::string>{"layers/broken.toml", "layers/moved.toml", "layers/new-bad.toml",
                                                 "layers/new-good.toml"}));
    EXPECT_EQ(changes.added, (std::set<std::string>{"layers/new-bad.toml", "layers/new-good.toml"}));
    std::map<std::string, std::size_t> expected;
    // The expected counts come from running check_file on the bytes on disk, so the test does not
    // depend on how many diagnostics the checker gives. What it pins down is that tree_changes
    // reports the same number under the same path.
    for (const char* path : {"layers/broken.toml", "layers/new-bad.toml"}) {
        const std::string text = slurp(wc.root / path);
        expected.emplace(path, cv_spec::file::check_file(path, text).diagnostics.size());
    }
    EXPECT_EQ(changes.findings, expected);
    // Guards against a vacuous match: if the checker found nothing, both sides could agree on
    // zero.
    EXPECT_GT(expected["layers/new-bad.toml"], 0u);
}

// Both trees go through one reader, whose room keeps the size of the
// largest file met: a file read after a larger one, a file that is its
// base's first bytes or the same size with other bytes, one past the first
// room, and more files than the reader holds open before closing them.
TEST(Overlay, ReadsBothTreesWhateverTheSizesAndCountOfTheirFiles) {
    TempDir tmp;
    const std::string big(100'000, 'b');
    FileMap files{{"a/big.toml", big}, {"a/grown.toml", "abc"}, {"a/prefix.toml", "abcdef"}, {"a/same-size.toml", "abc"},
                  {"a/small.toml", "s"}, {"z/gone.toml", big}};
    // The names run from f1000 to f1149, and the fixed width keeps byte order equal to number
    // order. Sizes run from 0 to 149 bytes, so an empty file is read right after larger ones, and
    // stale bytes left in the reader's room would show as a change.
    for (int i = 0; i < 150; ++i) files.emplace("m/f" + std::to_string(1000 + i) + ".toml", std::string(static_cast<std::size_t>(i), 'x'));
    const WorkCopy wc = workcopy::checkout(tmp / "wc", files, 1);
    EXPECT_TRUE(workcopy::tree_changes(wc).overlay.empty());

    // In the first two edits one text is the start of the other, once longer and once shorter than
    // the base. A comparison limited to the shorter length would miss both, and a comparison of
    // sizes alone would miss the third.
    workcopy::put_file(wc, "a/grown.toml", "abcd");
    workcopy::put_file(wc, "a/prefix.toml", "abc");
    workcopy::put_file(wc, "a/same-size.toml", "abd");
    // The base of f1100 is 100 times 'x', so the size stays the same. File f1149 grows from 149 to
    // 100,001 bytes, one more than the largest file read before it.
    workcopy::put_file(wc, "m/f1100.toml", std::string(100, 'y'));
    workcopy::put_file(wc, "m/f1149.toml", big + "!");
    workcopy::put_file(wc, "m/new.toml", "n");
    // This path sorts last, so the base tree still has a file when the working tree has run out.
    // The walk must go on and report it as deleted.
    workcopy::put_file(wc, "z/gone.toml", std::nullopt);
    const workcopy::TreeChanges changes = workcopy::tree_changes(wc);
    const Overlay expected{{"a/grown.toml", "abcd"},         {"a/prefix.toml", "abc"}, {"a/same-size.toml", "abd"},
                           {"m/f1100.toml", std::string(100, 'y')}, {"m/f1149.toml", big + "!"}, {"m/new.toml", "n"},
                           {"z/gone.toml", std::nullopt}};
    EXPECT_EQ(changes.overlay, expected);
    EXPECT_EQ(changes.added, (std::set<std::string>{"m/new.toml"}));
    EXPECT_EQ(workcopy::overlay(wc), expected);
    // Applying the overlay to the base must give exactly the tree on disk, which shows that no
    // change was lost. This works because no edit here is one of layout alone, which the overlay
    // would leave out.
    FileMap working = files;
    for (const auto& [path, content] : expected) {
        if (content) working.insert_or_assign(path, *content);
        else working.erase(path);
    }
    EXPECT_EQ(workcopy::read_tree(wc.root), working);
}

TEST(RemoveFile, PrunesEmptyDirectoriesUpToTheRoot) {
    TempDir tmp;
    const fs::path root = tmp / "root";
    put(root / "a/b/c.toml", "c");
    workcopy::remove_file(root, "a/b/c.toml");
    // Removing the one file empties b and then a, so both go. The root is empty too but stays,
    // since pruning stops there.
    EXPECT_FALSE(fs::exists(root / "a"));
    EXPECT_TRUE(fs::is_directory(root));

    // Now a still holds keep.toml, so pruning must stop after b.
    put(root / "a/b/c.toml", "c");
    put(root / "a/keep.toml", "k");
    workcopy::remove_file(root, "a/b/c.toml");
    EXPECT_FALSE(fs::exists(root / "a/b"));
    EXPECT_TRUE(fs::exists(root / "a/keep.toml"));

    // Nothing there is no error.
    workcopy::remove_file(root, "x/y.toml");
    workcopy::remove_file(root, "a/keep.toml");
    EXPECT_TRUE(fs::is_directory(root));
    // An empty root also shows that the removal of x/y.toml created no folder x on its way.
    EXPECT_TRUE(fs::is_empty(root));
}

TEST(WriteFile, StaysInsideTheRootAndKeepsTheOldFileOnFailure) {
    TempDir tmp;
    const fs::path root = tmp / "root";
    // Neither the root nor the folders below it exist yet, so the first write has to make them.
    workcopy::write_file(root, "layers/web/a.toml", "one");
    workcopy::write_file(root, "layers/web/a.toml", "two");
    EXPECT_EQ(slurp(root / "layers/web/a.toml"), "two");
    EXPECT_EQ(workcopy::read_tree(root), (FileMap{{"layers/web/a.toml", "two"}}));

    // The refused forms are a path that climbs out, an absolute one, one with a dot component, a
    // wrong suffix and a hidden folder. Writing and removing apply the same rule and give the same
    // message.
    for (const char* path : {"../x.toml", "/etc/x.toml", "a/./b.toml", "a.txt", ".corvane/base.json"}) {
        EXPECT_EQ(error_of([&] { workcopy::write_file(root, path, "x"); }), std::string(path) + " is not a spec path");
        EXPECT_EQ(error_of([&] { workcopy::remove_file(root, path); }), std::string(path) + " is not a spec path");
    }

    // A link below the root would carry the write elsewhere.
    fs::create_directories(tmp / "outside");
    put(tmp / "outside/x.toml", "keep");
    fs::create_directory_symlink(tmp / "outside", root / "out");
    // The message names the link and not the file asked for, because the link is what has to be
    // dealt with.
    const std::string refused = (root / "out").string() +
                                " is a symbolic link; the working copy writes only below real directories";
    EXPECT_EQ(error_of([&] { workcopy::write_file(root, "out/x.toml", "x"); }), refused);
    EXPECT_EQ(error_of([&] { workcopy::remove_file(root, "out/x.toml"); }), refused);
    EXPECT_EQ(slurp(tmp / "outside/x.toml"), "keep");

    // A link at the file itself is replaced, its target left alone.
    fs::create_symlink(tmp / "outside/x.toml", root / "link.toml");
    workcopy::write_file(root, "link.toml", "new");
    EXPECT_FALSE(fs::is_symlink(root / "link.toml"));
    EXPECT_EQ(slurp(tmp / "outside/x.toml"), "keep");

    // A folder that is not empty cannot be replaced by a file, so the write fails at its last step
    // or before it, and must tidy up after itself.
    fs::create_directories(root / "dir.toml/inner");
    EXPECT_EQ(error_of([&] { workcopy::write_file(root, "dir.toml", "x"); }),
              "writing " + (root / "dir.toml").string() + ": Is a directory");
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(root), fs::directory_iterator()), 4);
}

TEST(WriteFile, KeepsThePermissionsOfTheFileItReplaces) {
    TempDir tmp;
    put(tmp / "a.toml", "old");
    // The mode is 0640. With the common umask of 022 a new file would get 0644, so a replacement
    // that did not carry the old mode over would show.
    fs::permissions(tmp / "a.toml", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    workcopy::write_file(tmp.path(), "a.toml", "new");
    EXPECT_EQ(fs::status(tmp / "a.toml").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

// Everything below a root as (path, what it is): the bytes of a file and its
// permission bits, a link's target, or "dir".
std::map<std::string, std::string> tree_state(const fs::path& root) {
    std::map<std::string, std::string> state;
    // The iterator does not follow links to folders by default, so the target's content is not
    // listed under the link.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string key = it->path().lexically_relative(root).generic_string();
        // Links must be tested first: is_directory and status look through a link, so a link to a
        // folder would otherwise be recorded as "dir".
        if (it->is_symlink()) state[key] = "link " + fs::read_symlink(it->path()).string();
        else if (it->is_directory()) state[key] = "dir";
        else state[key] = slurp(it->path()) + " " + std::to_string(static_cast<int>(it->status().permissions()));
    }
    return state;
}

TEST(TreeWriter, WritesWhatWriteFileWrites) {
    // Each case: the tree before (made in the root; links are relative, so
    // the two trees compare alike), then the files written
    // in order. Both writers must leave the same tree and stop with the same
    // error, the root's path in it aside.
    struct Case {
        const char* name;
        // Runs once for each of the two trees, with that tree's own root and a sibling folder
        // outside it. The root may not exist yet, so a case that needs it makes it itself.
        std::function<void(const fs::path& root, const fs::path& outside)> before;
        std::vector<std::pair<std::string, std::string>> files;
    };
    const std::vector<Case> cases = {
        {"fresh folders", [](const fs::path&, const fs::path&) {},
         {{"a.toml", "a"}, {"layers/b.toml", "b"}, {"layers/x/c.toml", "c"}, {"layers/x/d.toml", "d"}}},
        {"replacing, permissions kept",
         [](const fs::path& root, const fs::path&) {
             put(root / "layers/a.toml", "old");
             fs::permissions(root / "layers/a.toml", fs::perms::owner_read | fs::perms::owner_write);
             put(root / "layers/other.toml", "kept");
         },
         {{"layers/a.toml", "new"}, {"layers/b.toml", "b"}}},
        {"a link at the file is replaced",
         [](const fs::path& root, const fs::path& outside) {
             put(outside / "x.toml", "keep");
             fs::create_directories(root);
             // A relative target is resolved from the folder holding the link, so from root it
             // takes one step up to reach outside. The folder link below sits in root/layers and
             // needs two.
             fs::create_symlink("../outside/x.toml", root / "link.toml");
         },
         {{"link.toml", "new"}}},
        {"a link on the way",
         [](const fs::path& root, const fs::path& outside) {
             fs::create_directories(root / "layers");
             fs::create_directories(outside);
             fs::create_directory_symlink("../../outside", root / "layers/out");
         },
         {{"layers/a.toml", "a"}, {"layers/out/x.toml", "x"}}},
        {"a file where a folder is needed",
         [](const fs::path& root, const fs::path&) { put(root / "layers/b", "file"); },
         {{"layers/a.toml", "a"}, {"layers/b/c.toml", "c"}}},
        {"a folder at the file",
         [](const fs::path& root, const fs::path&) { fs::create_directories(root / "dir.toml/inner"); },
         {{"a.toml", "a"}, {"dir.toml", "x"}}},
        {"no spec path", [](const fs::path&, const fs::path&) {}, {{"a.toml", "a"}, {"../x.toml", "x"}}},
        {"the root made first", [](const fs::path&, const fs::path&) {}, {{"layers/a.toml", "a"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two separate directories give both writers the same starting point, and neither sees
        // what the other wrote.
        TempDir one, two;
        const fs::path root_one = one / "root", root_two = two / "root";
        c.before(root_one, one / "outside");
        c.before(root_two, two / "outside");
        const std::string error_one = error_of([&] {
            // The first error ends the loop, so files before it stay written. The tree comparison
            // below therefore covers the partial result as well as the error.
            for (const auto& [path, text] : c.files) workcopy::write_file(root_one, path, text);
        });
        const std::string error_two = error_of([&] {
            // One writer serves all files of the case, so anything it remembers about folders from
            // earlier writes is put to the test. It is destroyed before the trees are compared.
            workcopy::TreeWriter writer(root_two);
            for (const auto& [path, text] : c.files) writer.write(path, text);
        });
        std::string expected = error_one;
        // Swaps the first directory's path for the second's wherever it occurs, as the messages
        // contain full paths. The loop ends as long as the second path does not contain the first.
        for (std::size_t at; (at = expected.find(one.path().string())) != std::string::npos;) {
            expected.replace(at, one.path().string().size(), two.path().string());
        }
        EXPECT_EQ(error_two, expected);
        // Compares from the temporary directory and not from root, so a write that slipped through
        // a link into outside would be noticed.
        EXPECT_EQ(tree_state(two.path()), tree_state(one.path()));
    }
}

TEST(Checkout, ReplacesTheOldRevisionAndLeavesUntrackedFiles) {
    TempDir tmp;
    const fs::path root = tmp / "wc";
    const WorkCopy first = workcopy::checkout(root, {{"layers/old.toml", "old"}, {"layers/keep.toml", "k1"}}, 1);
    EXPECT_EQ(first.root, root);
    EXPECT_EQ(first.base, (BaseInfo{1, std::nullopt}));
    put(root / "notes/readme.toml", "mine");
    // Checkout does not merge: this edit is overwritten by "k2" below. The readme above was not
    // part of revision 1, which makes it untracked.
    put(root / "layers/keep.toml", "edited");

    // Revision 2 no longer has layers/old.toml, which the old base lists, so it is removed. The
    // readme is in neither and stays in the working tree, but does not enter the base.
    const WorkCopy second = workcopy::checkout(root, {{"layers2/new.toml", "n"}, {"layers/keep.toml", "k2"}}, 2);
    EXPECT_EQ(workcopy::read_tree_of(second), (FileMap{{"layers/keep.toml", "k2"},
                                                       {"layers2/new.toml", "n"},
                                                       {"notes/readme.toml", "mine"}}));
    EXPECT_EQ(workcopy::read_base(second), (FileMap{{"layers/keep.toml", "k2"}, {"layers2/new.toml", "n"}}));
    EXPECT_EQ(slurp(root / ".corvane/base.json"), "{\n  \"revision\": 2\n}\n");
    // Just the base folder and base.json may remain, so nothing used while swapping in the new
    // base is left over.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / ".corvane"), fs::directory_iterator()), 2);

    // A revision that brings a path of its own takes over the untracked file there. The tracked
    // files of revision 2 go, and their emptied folders go with them.
    workcopy::checkout(root, {{"notes/readme.toml", "theirs"}}, 3);
    EXPECT_FALSE(fs::exists(root / "layers"));
    EXPECT_FALSE(fs::exists(root / "layers2"));
    EXPECT_EQ(slurp(root / "notes/readme.toml"), "theirs");
}

TEST(WriteBaseInfo, RecordsTheChangeSet) {
    TempDir tmp;
    // A revision without files is valid, and the root may be a directory that already exists.
    WorkCopy wc = workcopy::checkout(tmp.path(), {}, 5);
    wc.base.change_set = ChangeSetRef{"cs_9", 12, "open"};
    workcopy::write_base_info(wc);
    // Reading back from a folder that does not exist ties the written record to the upward search
    // and to the parser.
    EXPECT_EQ(workcopy::open(tmp / "x/y").base, wc.base);
}

TEST(WriteBase, KeepsTheOldBaseWhenTheNewOneCannotBeWritten) {
    TempDir tmp;
    const WorkCopy wc = workcopy::checkout(tmp.path(), {{"a.toml", "a"}}, 1);
    // One bad path must make the whole call fail. The old base then still reads as before, without
    // b.toml, whose own path is valid.
    EXPECT_EQ(error_of([&] { workcopy::write_base(wc, {{"b.toml", "b"}, {"../c.toml", "c"}}); }),
              "../c.toml is not a spec path");
    EXPECT_EQ(workcopy::read_base(wc), (FileMap{{"a.toml", "a"}}));
    // Again just the base and its record: a new base that was only partly built must not stay
    // behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp / ".corvane"), fs::directory_iterator()), 2);
}

TEST(PathSelected, MatchesEqualPathsAndDirectoryPrefixes) {
    using Set = std::set<std::string>;
    // No arguments select everything, and so does an empty one, which is what relative_path
    // returns for the root itself. Trailing slashes are ignored. A prefix counts only up to a
    // slash, so "lay" does not select layers/a.toml, and one matching argument is enough.
    const std::tuple<Set, const char*, bool> cases[] = {
        {{}, "layers/a.toml", true},
        {{""}, "x.toml", true},
        {{"layers/"}, "layers/a.toml", true},
        {{"layers"}, "layers/web/a.toml", true},
        {{"layers//"}, "layers/web/a.toml", true},
        {{"layers"}, "layersx.toml", false},
        {{"lay"}, "layers/a.toml", false},
        {{"layers/a.toml"}, "layers/a.toml", true},
        {{"layers/a.toml"}, "layers/a.tomlx", false},
        {{"routes", "layers/a.toml"}, "layers/b.toml", false},
        {{"routes", "layers"}, "layers/b.toml", true},
    };
    for (const auto& [args, path, want] : cases) EXPECT_EQ(path_selected(path, args), want) << path;
}

TEST(Paths, NormaliseLexically) {
    // Step by step, "." is dropped, ".." takes b away again, and the trailing slash goes, which
    // leaves /a/c.
    EXPECT_EQ(normalize_path("/a/./b/../c/"), fs::path("/a/c"));
    EXPECT_EQ(normalize_path("/../a"), fs::path("/a"));
    // A leading ".." has nothing to remove and is dropped, then the last one takes a away. A
    // relative path therefore has to be joined to its folder first if its climb is to count.
    EXPECT_EQ(normalize_path("../a/.."), fs::path(""));
    EXPECT_EQ(normalize_path("a//b"), fs::path("a/b"));

    EXPECT_EQ(workcopy::rel_string("/r", "/r/layers/a.toml"), "layers/a.toml");
    EXPECT_EQ(workcopy::rel_string("/r/", "/r"), "");
    EXPECT_EQ(workcopy::rel_string("/r", "/rx/a.toml"), "//rx/a.toml");
    // Both sides are normalised before they are compared, so a "." inside the path does not
    // matter.
    EXPECT_EQ(workcopy::rel_string("r", "r/./a/b.toml"), "a/b.toml");
}

TEST(Paths, CommandLinePathsBecomeSpecPaths) {
    // The test never creates this root: the conversion works on the text of the paths, so it also
    // serves for files that were deleted.
    const WorkCopy wc{"/home/u/wc", {}};
    // Each case gives the current folder, the argument and the expected spec path. An absolute
    // argument ignores the current folder, as the one from /tmp shows, and the root itself becomes
    // an empty string.
    const std::tuple<const char*, const char*, const char*> cases[] = {
        {"/home/u/wc/layers", "../routes/x.toml", "routes/x.toml"},
        {"/home/u/wc", ".", ""},
        {"/home/u/wc", "layers/", "layers"},
        {"/tmp", "/home/u/wc/./layers/a.toml", "layers/a.toml"},
        {"/home/u/wc/layers", "..", ""},
    };
    for (const auto& [cwd, arg, want] : cases) EXPECT_EQ(workcopy::relative_path(wc, cwd, arg), want) << arg;
    EXPECT_EQ(error_of([&] { workcopy::relative_path(wc, "/home/u/wc", "../x.toml"); }),
              "../x.toml is outside the working copy /home/u/wc");
    // The folder wcx begins with the same letters as the root but is a different one, so the
    // comparison must go by whole path components.
    EXPECT_EQ(error_of([&] { workcopy::relative_path(wc, "/home/u/wcx", "a.toml"); }),
              "a.toml is outside the working copy /home/u/wc");
}

}  // namespace
}  // namespace va_deveziru
