// `status`, `diff`, `log`, `restore` and `rebase` of the built program in a
// real working copy checked out from a fake API serving real archives.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "spec_server.hpp"

namespace corvcli::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the built program as a user would and checks its exit status, its output and the files it
// leaves on disk. A test first publishes one or more trees under revision numbers, then pulls one
// into root(), edits the files there directly and runs the command under test. Later commands
// build on what the pull left in `.corvane`: the record `base.json` and the base files beside it.
// Some tests overwrite that record by hand to reach a state that no command here produces.
const Tree r7{{"layers/a.toml", "x = 1\ny = 2\nz = 3\n"},
              {"layers/old.toml", "old = 1\n"},
              {"layers/bad.toml", "bad = 1\n"},
              {"routes/r.toml", "r = 1\n"}};

class WorkCopyCommands : public SpecServer {
protected:
    fs::path root() const { return work / "wc"; }

    // The revision must have been published before. The directory is created first because the
    // program runs inside it. The fatal assertion ends only this helper, so the calling test goes
    // on after a failed pull.
    void pull(std::int64_t revision) {
        fs::create_directories(root());
        const Result r = run({"spec", "pull", "--revision", std::to_string(revision)}, root());
        ASSERT_EQ(r.status, 0) << r.err;
    }

    void write(const std::string& path, const std::string& text) { testing::write_text(root() / path, text); }
};

TEST_F(WorkCopyCommands, StatusListsTheChangesWithTheirFindings) {
    publish(7, r7);
    pull(7);
    Result r = run({"status"}, root());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "base r7\nno changes\n");
    // Started in a subdirectory, the program still has to report the top of the working copy as
    // its root.
    r = run({"-o", "json", "status"}, root() / "layers");
    EXPECT_EQ(json::parse(r.out),
              (json{{"root", root().string()}, {"base_revision", 7}, {"change_set", nullptr}, {"files", json::array()}}));

    // A complete layer, so that status lists it without a finding; the doubled equals sign in
    // bad.toml below gives exactly one syntax error.
    write("layers/new.toml",
          "apiVersion = \"v1alpha1\"\nkind = \"Layer\"\n\n[metadata]\nname = \"new\"\nowner = \"team-a\"\n\n"
          "[spec]\nprecedence = 100\nagentKind = \"telegraf\"\nselector = {}\n");
    fs::remove(root() / "layers/old.toml");
    write("layers/bad.toml", "bad = = 1\n");
    // Nothing is submitted in this test, so the change set is put into the record by hand. The
    // revision stays 7, which keeps the pulled base files the right ones to compare with.
    write(".corvane/base.json", R"({"revision": 7, "change_set": {"id": "c", "number": 12, "state": "in_review"}})");
    r = run({"status"}, root());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "base r7, change set CS-12 (in_review when last submitted)\n"
              "M layers/bad.toml  (1 syntax error(s))\n"
              "A layers/new.toml\n"
              "D layers/old.toml\n");
    // The JSON entries carry only path and change, without the syntax error that the text output
    // shows. Arrays compare in order, so the sorting by path is checked too.
    r = run({"-o", "json", "status"}, root());
    EXPECT_EQ(json::parse(r.out)["files"], json::parse(R"([{"change":"modified","path":"layers/bad.toml"},
        {"change":"added","path":"layers/new.toml"},{"change":"deleted","path":"layers/old.toml"}])"));
}

TEST_F(WorkCopyCommands, DiffPrintsPatchesThatGnuPatchApplies) {
    Tree crlf = r7;
    // CRLF line ends show whether the diff keeps the carriage returns that patch needs to match
    // the lines.
    crlf["routes/r.toml"] = "r = 1\r\ns = 2\r\n";
    publish(7, crlf);
    pull(7);
    write("layers/a.toml", "x = 1\ny = 20\nz = 3\n");
    // Only `y = 2` became `y = 20`, and a replaced line counts once on each side: +1 -1.
    Result r = run({"diff", "--stat", "layers/a.toml"}, root());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, " layers/a.toml | +1 -1\n 1 file(s) changed\n");

    write("routes/r.toml", "r = 1\r\ns = 3\r\nt = 4\r\n");
    write("layers/new.toml", "n = 1\n");
    fs::remove(root() / "layers/old.toml");
    // A directory argument limits the diff to what lies below it, so the edited route must not
    // appear.
    r = run({"diff", "layers"}, root());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("routes/r.toml"), std::string::npos);
    EXPECT_NE(r.out.find("layers/new.toml"), std::string::npos);

    r = run({"diff", "../x.toml"}, root());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: ../x.toml is outside the working copy " + root().string() + "\n");

    // The whole diff, applied to a copy of the base, gives the working files.
    r = run({"diff"}, root());
    EXPECT_EQ(r.status, 0) << r.err;
    cv_test::TempDir copy;
    fs::copy(root() / ".corvane/base", copy / "tree", fs::copy_options::recursive);
    testing::write_text(copy / "all.diff", r.out);
    // The diff lies beside the tree, not in it, so it stays out of the snapshot compared below.
    // `-p1` strips the leading path component, and `-E` removes files left empty, as the deleted
    // old.toml must be.
    shell("cd '" + (copy / "tree").string() + "' && patch -E -s -p1 < ../all.diff");
    Tree expected;
    for (const auto& [path, text] : snapshot(root())) {
        // Leaves out `.corvane`, which the patched copy does not have.
        if (!path.starts_with(".")) expected[path] = text;
    }
    EXPECT_EQ(snapshot(copy / "tree"), expected);

    r = run({"-o", "json", "diff", "--stat", "layers/a.toml"}, root());
    const json out = json::parse(r.out);
    EXPECT_EQ(out["from"], 7);
    EXPECT_EQ(out["files"][0]["change"], "modified");
}

TEST_F(WorkCopyCommands, LogAsksForTheSpecOrOneFile) {
    publish(7, r7);
    pull(7);
    // The two items differ on purpose: a time with a fraction, which is cut to seconds, against a
    // null one, shown as `-`; and a change set given as the number 12, shown as CS-12, against the
    // text "12", shown as `-`.
    history = json::parse(R"({"items": [
        {"revision": 7, "created_at": "2026-01-02T03:04:05.6Z", "created_by": "ana", "change_set": 12,
         "change": "modified", "message": "tune"},
        {"revision": 6, "created_at": null, "created_by": "bo", "change_set": "12", "message": "first"}]})");
    Result r = run({"log"}, work.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sent(), (std::vector<std::string>{"/api/v1/spec/revisions?limit=20"}));
    EXPECT_EQ(r.out,
              "REVISION  CREATED               AUTHOR  CHANGE SET  MESSAGE\n"
              "r7        2026-01-02T03:04:05Z  ana     CS-12       tune\n"
              "r6        -                     bo      -           first\n");

    // The name is taken relative to the current directory, so a.toml becomes layers/a.toml, with
    // its slash escaped in the query. Asking for one file also adds the CHANGE column.
    r = run({"log", "a.toml", "--limit", "5"}, root() / "layers");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sent(), (std::vector<std::string>{"/api/v1/spec/history?path=layers%2Fa.toml&limit=5"}));
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), "REVISION  CREATED               AUTHOR  CHANGE SET  CHANGE    MESSAGE");

    r = run({"-o", "json", "log"}, work.path());
    EXPECT_EQ(json::parse(r.out), history);
}

TEST_F(WorkCopyCommands, RestoreWritesOrRemovesEachFile) {
    // Revision 5 lacks layers/b.toml, so restoring that path from it means removing the local
    // file.
    publish(5, {{"layers/a.toml", "a = 5\n"}});
    publish(7, r7);
    pull(7);
    write("layers/b.toml", "b = 1\n");
    Result r = run({"restore", "--revision", "5", "layers/a.toml", "layers/b.toml"}, root());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "restored layers/a.toml from r5\nremoved (absent at) layers/b.toml from r5\n");
    EXPECT_EQ(testing::read_text(root() / "layers/a.toml"), "a = 5\n");
    EXPECT_FALSE(fs::exists(root() / "layers/b.toml"));
    EXPECT_EQ(seen.at(0).path, "/api/v1/spec/revisions/5/files");
    EXPECT_EQ(seen.at(0).header("accept"), "application/toml");

    r = run({"-o", "json", "restore", "--revision", "7", "a.toml"}, root() / "layers");
    EXPECT_EQ(json::parse(r.out),
              json::parse(R"({"items": [{"path": "layers/a.toml", "revision": 7, "deleted": false}]})"));

    r = run({"restore", "--revision", "99", "layers/a.toml"}, root());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: revision 99 does not exist\n");

    // The record itself, a file that is not TOML, and a TOML file inside `.corvane` are all
    // refused before any request is sent.
    for (const char* path : {".corvane/base.json", "notes.txt", ".corvane/base/layers/a.toml"}) {
        r = run({"restore", "--revision", "5", path}, root());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "error: " + std::string(path) + " is not a spec file\n");
        EXPECT_TRUE(sent().empty());
    }
}

TEST_F(WorkCopyCommands, RebaseAtTheLatestRevisionRewritesTheBaseRecord) {
    publish(9, r7);
    pull(9);
    write(".corvane/base.json", R"({"revision": 9, "change_set": {"id": "m", "number": 3}})");
    // A merged change set is dropped from the record even though the revision does not move.
    change_sets["m"] = {{"state", "merged"}};
    Result r = run({"rebase"}, root());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "already at the latest revision r9\n");
    EXPECT_EQ(testing::read_text(root() / ".corvane/base.json"), "{\n  \"revision\": 9\n}\n");

    // The server knows no change set "gone"; rebase still succeeds and keeps the entry.
    write(".corvane/base.json", R"({"revision": 9, "change_set": {"id": "gone", "number": 4}})");
    r = run({"-o", "json", "rebase"}, root());
    EXPECT_EQ(json::parse(r.out), json::parse(R"({"revision": 9, "changed": [], "conflicts": []})"));
    EXPECT_NE(testing::read_text(root() / ".corvane/base.json").find("\"gone\""), std::string::npos);
}

TEST_F(WorkCopyCommands, RebaseWritesConflictBlocksAndExitsThree) {
    publish(7, r7);
    Tree r9 = r7;
    r9["layers/a.toml"] = "x = 1\ny = 9\nz = 3\n";
    r9["routes/r.toml"] = "r = 9\n";
    publish(9, r9);
    for (const bool json_mode : {false, true}) {
        // The previous pass moved the base to 9, so each output mode starts again from a fresh
        // pull.
        fs::remove_all(root());
        pull(7);
        fs::remove(root() / "layers/a.toml");
        std::vector<std::string> args{"rebase"};
        if (json_mode) args.insert(args.begin(), {"-o", "json"});
        const Result r = run(args, root());
        EXPECT_EQ(r.status, 3) << r.err;
        // Deleted here but changed in r9, the file comes back with both sides, a placeholder line
        // standing for the deletion. The route was not touched locally and simply takes the new
        // text.
        EXPECT_EQ(testing::read_text(root() / "layers/a.toml"),
                  "<<<<<<< working copy\n# (deleted)\n=======\nx = 1\ny = 9\nz = 3\n>>>>>>> r9\n");
        EXPECT_EQ(testing::read_text(root() / "routes/r.toml"), "r = 9\n");
        // The base moves to 9 even with a conflict left in the files.
        EXPECT_EQ(testing::read_text(root() / ".corvane/base.json"), "{\n  \"revision\": 9\n}\n");
        if (json_mode) {
            EXPECT_EQ(json::parse(r.out), json::parse(R"({"from": 7, "revision": 9,
                "changed": ["layers/a.toml", "routes/r.toml"], "conflicts": ["layers/a.toml"]})"));
        } else {
            EXPECT_TRUE(r.out.ends_with("conflict: layers/a.toml\n")) << r.out;
        }
    }
    // Measured against r9 the route is unchanged, and the conflict markers count as one syntax
    // error.
    const Result status = run({"status"}, root());
    EXPECT_EQ(status.out, "base r9\nM layers/a.toml  (1 syntax error(s))\n");
}

TEST_F(WorkCopyCommands, AnInterruptedRunBlocksTheOtherCommands) {
    publish(7, r7);
    pull(7);
    // A pending record stands in for a run that was cut off; the error takes the command to repeat
    // from it. Even status and diff, which only read, are refused.
    fs::create_directories(root() / ".corvane/pending");
    testing::write_text(root() / ".corvane/pending/record.json", R"({"command": "rebase"})");
    for (const auto& args : std::vector<std::vector<std::string>>{{"status"}, {"diff"}, {"spec", "pull"}}) {
        const Result r = run(args, root());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "error: an interrupted rebase is not finished; run `corvcli rebase` again\n");
    }
}

}  // namespace
}  // namespace corvcli::e2e
