// `spec pull` and `spec rules` of the built program against a fake API
// serving real archives: fresh and repeated checkouts, the refusals that
// keep local work, the change set a re-pull keeps, hostile archives.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "spec_server.hpp"

namespace corvcli::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The two revisions differ in each way a move has to handle: a.toml changes its text,
// routes/b.toml exists only in r17 and layers/c.toml only in r18.
const Tree r17{{"layers/a.toml", "a = 17\n"}, {"routes/b.toml", "b = 17\n"}};
const Tree r18{{"layers/a.toml", "a = 18\n"}, {"layers/c.toml", "c = 18\n"}};

class SpecPull : public SpecServer {
protected:
    fs::path root() const { return work / "wc"; }

    // A working copy of r17 at root().
    void pull_r17() {
        publish(17, r17, "gnu");
        fs::create_directories(root());
        // No revision is named, so the pull takes the latest one the server knows. That is 17 only
        // as long as the test has published nothing higher, because publish() keeps the maximum.
        const Result r = run({"spec", "pull"}, root());
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

TEST_F(SpecPull, MakesAWorkingCopyOfTheLatestRevision) {
    // An older revision without files stands beside the newer one, so the pull has to ask which is
    // the latest.
    publish(16, {}, "pax");
    publish(17, r17, "pax");
    fs::create_directories(root());
    const Result r = run({"spec", "pull"}, root());
    EXPECT_EQ(r.status, 0) << r.err;
    // Without a directory argument the target is ".", which is why the printed path ends in "/.".
    EXPECT_EQ(r.out, "r17: 2 files in " + root().string() + "/.\n");
    EXPECT_EQ(testing::read_text(root() / ".corvane/base.json"), "{\n  \"revision\": 17\n}\n");
    const Tree files = snapshot(root());
    EXPECT_EQ(files.at("layers/a.toml"), "a = 17\n");
    EXPECT_EQ(files.at(".corvane/base/routes/b.toml"), "b = 17\n");
    // Two working files, their two copies under .corvane/base and base.json make 2 + 2 + 1 = 5.
    EXPECT_EQ(files.size(), 5u);
    EXPECT_EQ(sent(), (std::vector<std::string>{"/api/v1/spec/revisions/latest", "/api/v1/spec/revisions/17/archive"}));

    // A relative target is resolved against the current directory, made by the pull and reported
    // as an absolute path.
    const Result j = run({"-o", "json", "spec", "pull", "other"}, work.path());
    EXPECT_EQ(j.status, 0) << j.err;
    EXPECT_EQ(json::parse(j.out), (json{{"dir", (work / "other").string()}, {"files", 2}, {"revision", 17}}));
}

TEST_F(SpecPull, MovesAnUnchangedWorkingCopyToAnotherRevision) {
    pull_r17();
    publish(18, r18, "pax");
    const Result r = run({"spec", "pull", "wc"}, work.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "r18: 2 files in " + root().string() + "\n");
    // The whole tree is compared, so a file of r17 left behind among the working files or in the
    // base tree would fail here.
    EXPECT_EQ(snapshot(root()), (Tree{{"layers/a.toml", "a = 18\n"},
                                      {"layers/c.toml", "c = 18\n"},
                                      {".corvane/base/layers/a.toml", "a = 18\n"},
                                      {".corvane/base/layers/c.toml", "c = 18\n"},
                                      {".corvane/base.json", "{\n  \"revision\": 18\n}\n"}}));
    // snapshot() lists regular files only, so a directory that was emptied but not removed needs
    // this check of its own.
    EXPECT_FALSE(fs::exists(root() / "routes"));
}

TEST_F(SpecPull, RefusesToOverwriteLocalWork) {
    pull_r17();
    testing::write_text(root() / "layers/a.toml", "a = 99\n");
    // Taken after the edit and including .corvane, so the refused pull must leave the edit, the
    // base tree and the base record as they are.
    const Tree before = snapshot(root());
    Result r = run({"spec", "pull"}, root());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: the working copy has 1 changed file(s); submit them, or use `corvcli rebase`\n");
    EXPECT_EQ(snapshot(root()), before);

    // The target is now layers/ inside an existing working copy; going on would nest a second
    // working copy in the first.
    r = run({"spec", "pull"}, root() / "layers");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err,
              "error: " + (root() / "layers/.").string() + " is inside the working copy " + root().string() + "\n");

    // A directory that is not empty is still accepted when nothing in it lies where spec files go,
    // and what it holds is kept.
    fs::create_directories(work / "plain/.git");
    testing::write_text(work / "plain/notes.txt", "notes\n");
    r = run({"spec", "pull", "plain"}, work.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testing::read_text(work / "plain/notes.txt"), "notes\n");

    // There is no .corvane here, yet a file under layers/ is enough to refuse, as the pull might
    // overwrite it.
    testing::write_text(work / "taken/layers/a.toml", "mine = 1\n");
    r = run({"spec", "pull", "taken"}, work.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: " + (work / "taken").string() + " already contains spec files\n");
    EXPECT_EQ(snapshot(work / "taken"), (Tree{{"layers/a.toml", "mine = 1\n"}}));

    // Revision 99 was not published, so the server answers 404. That exits with 1, unlike the
    // refusals above with 2, and the target directory is not even made.
    r = run({"spec", "pull", "--revision", "99", "fresh"}, work.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: 404 no such thing (not_found)\n");
    EXPECT_FALSE(fs::exists(work / "fresh"));
}

TEST_F(SpecPull, KeepsTheChangeSetOnlyWhileItIsOpenAndTheRevisionStays) {
    pull_r17();
    publish(18, r18);
    // Laid out exactly as the program writes the record, because the kept case compares the file
    // byte for byte.
    const std::string with_change_set =
        "{\n  \"revision\": 17,\n  \"change_set\": {\n    \"id\": \"cs/12\",\n    \"number\": 12,\n"
        "    \"state\": \"validated\"\n  }\n}\n";
    struct Case {
        std::optional<std::string> server_state;  // none: the server answers 404
        std::vector<std::string> args;
        bool kept;
    };
    // A change set survives only if the server still calls it open and the pull stays on revision
    // 17. Merged, closed and unknown ones are dropped, and in the last case an open one is dropped
    // because the pull without --revision goes to 18.
    const std::vector<Case> cases{
        {"in_review", {"spec", "pull", "--revision", "17"}, true},
        {"merged", {"spec", "pull", "--revision", "17"}, false},
        {"closed", {"spec", "pull", "--revision", "17"}, false},
        {std::nullopt, {"spec", "pull", "--revision", "17"}, false},
        {"in_review", {"spec", "pull"}, false},
    };
    for (const Case& c : cases) {
        pull_r17();
        testing::write_text(root() / ".corvane/base.json", with_change_set);
        // Emptied for each case, so the one without a state finds no change set and gets the 404.
        change_sets.clear();
        if (c.server_state) change_sets["cs/12"] = {{"state", *c.server_state}};
        const Result r = run(c.args, root());
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string base = testing::read_text(root() / ".corvane/base.json");
        if (c.kept) {
            EXPECT_EQ(base, with_change_set);
            // The slash in the id `cs/12` has to travel as %2F to stay inside one path segment.
            // The log keeps the target as sent, while the handler looks the id up in its decoded
            // form.
            EXPECT_EQ(sent(), (std::vector<std::string>{"/api/v1/spec/revisions/17/archive",
                                                        "/api/v1/change-sets/cs%2F12"}));
        } else {
            EXPECT_EQ(base.find("change_set"), std::string::npos) << c.server_state.value_or("404");
        }
    }
}

TEST_F(SpecPull, HostileArchivesWriteNothingOutsideTheWorkingCopy) {
    fs::create_directories(root());
    testing::write_text(root() / "notes.txt", "mine\n");
    {
        // These archives are ready-made files, put straight into the served map because publish()
        // would pack a new archive with GNU tar. The lock is needed as the server's handlers read
        // the same map.
        const std::lock_guard lock(mutex);
        archives[5] = testing::read_text(fs::path(CV_TEST_DATA) / "e2e/data/dotdot.tar.gz");
        archives[6] = testing::read_text(fs::path(CV_TEST_DATA) / "e2e/data/symlink.tar.gz");
    }
    Result r = run({"spec", "pull", "--revision", "5"}, root());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: archive contains an invalid path layers/../a.toml\n");
    // The pull ends before anything is written: not even a .corvane directory appears beside the
    // file that was there.
    EXPECT_EQ(snapshot(root()), (Tree{{"notes.txt", "mine\n"}}));

    fs::create_directories(work / "outside");
    r = run({"spec", "pull", "--revision", "6"}, root());
    EXPECT_EQ(r.status, 0) << r.err;
    // This pull succeeds, but layers/ must end up as a real directory holding the file, and the
    // directory beside the working copy must stay empty.
    EXPECT_FALSE(fs::is_symlink(root() / "layers"));
    EXPECT_EQ(testing::read_text(root() / "layers/a.toml"), "kind = \"layer\"\n");
    EXPECT_TRUE(fs::is_empty(work / "outside"));
}

TEST_F(SpecPull, ReadsWhatRealTarWritersWrite) {
    // A path of 1024 bytes: GNU long-name headers, pax path records.
    std::string long_path = "layers/";
    // "layers/" has 7 bytes and nine parts of 100 bytes bring it to 907. The last name then gets
    // 1024 - 907 - 5 = 112 letters before ".toml", so each part stays below the usual 255-byte
    // limit on file names.
    for (int i = 0; i < 9; ++i) long_path += std::string(99, 'd') + "/";
    long_path += std::string(1024 - long_path.size() - 5, 'f') + ".toml";
    ASSERT_EQ(long_path.size(), 1024u);
    const Tree files{{long_path, "deep = 1\n"}, {"routes/b.toml", "b = 1\n"}};
    for (const std::string format : {"gnu", "pax"}) {
        SCOPED_TRACE(format);
        // Whole directories, so the archive holds directory entries too, cut
        // in two and gzipped as two members.
        cv_test::TempDir tmp;
        for (const auto& [path, text] : files) tmp.write("tree/" + path, text);
        const std::string tar = (tmp / "a.tar").string(), gz = (tmp / "a.tar.gz").string();
        shell("tar --format=" + format + " -cf '" + tar + "' -C '" + (tmp / "tree").string() + "' layers routes");
        // The first gzip member holds bytes 1 to 3072 and the second starts at 3073, so no byte is
        // lost or doubled. A reader that stopped after the first member would see a tar cut short.
        shell("head -c 3072 '" + tar + "' | gzip > '" + gz + "' && tail -c +3073 '" + tar + "' | gzip >> '" + gz + "'");
        {
            const std::lock_guard lock(mutex);
            archives[3] = testing::read_text(gz);
        }
        const fs::path dir = work / ("wc-" + format);
        const Result r = run({"spec", "pull", "--revision", "3", dir.string()}, work.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "r3: 2 files in " + dir.string() + "\n");
        EXPECT_EQ(testing::read_text(dir / long_path), "deep = 1\n");
    }
}

TEST_F(SpecPull, RulesArePrintedByteForByte) {
    // The text has no line break at its end, so one added by the program would show.
    rules = "groups:\n- name: a\n  rules: []";
    // With `-o json` the rules must come out as the same plain text, not wrapped in a JSON string.
    for (const auto& args : std::vector<std::vector<std::string>>{{"spec", "rules"}, {"-o", "json", "spec", "rules"}}) {
        const Result r = run(args, work.path());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, rules);
        EXPECT_EQ(sent(), (std::vector<std::string>{"/api/v1/spec/rules"}));
    }
}

}  // namespace
}  // namespace corvcli::e2e
