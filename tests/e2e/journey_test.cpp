// The built program running the journey commands against a fake API server
// that records every request, and importing Chrome Recorder exports.

#include <gtest/gtest.h>

#include <filesystem>

#include <nlohmann/json.hpp>

#include "cv-spec/file.hpp"
#include "../support/request_log.hpp"
#include "../support/spec_texts.hpp"
#include "spec_server.hpp"

namespace corvcli::e2e {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

using cv_test::journey_toml;
using cv_test::layer_toml;

// Tests that talk to the server add their own routes to `api` and then call start(), which puts
// the address into env for the runs that follow. The tests of the help and of the import skip
// start(), since those commands need no server.
class Journeys : public ::testing::Test {
protected:
    Journeys() {
        env["CORVCLI_TOKEN"] = "cvk_test";
        fs::create_directories(work.path());
    }

    Result run(std::vector<std::string> args, const fs::path& cwd) {
        return run_binary({std::move(args), "", env, cwd.string(), std::nullopt});
    }

    // The handler outlives this call, so it holds its own copy of the reply; `this` gives it the
    // log, which it writes before answering.
    httplib::Server::Handler answer(json reply) {
        return [this, reply](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            res.set_content(reply.dump(), "application/json");
        };
    }

    void start() {
        api.start();
        env["CORVCLI_SERVER"] = api.url();
    }

    cv_test::TempDir home;
    cv_test::TempDir work;
    std::map<std::string, std::string> env = program_env(home);
    cv_test::RequestLog seen;
    // Last, so it stops before what its handlers use goes.
    cv_test::FakeServer api;
};

TEST_F(Journeys, BareGroupsShowTheirHelp) {
    Result r = run({"journey"}, work.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    // The newline and two spaces before a name and the space after it make it match a whole entry:
    // without the last space, `run` would also be found in `runs`.
    for (const char* name : {"list", "show", "run", "runs", "run-show", "try", "explore", "import-chrome"})
        EXPECT_NE(r.err.find(std::string("\n  ") + name + " "), std::string::npos) << name << "\n" << r.err;
    r = run({"journey", "explore"}, work.path());
    EXPECT_EQ(r.status, 2);
    for (const char* name : {"start", "do", "snapshot", "stop", "list", "runners", "pair"})
        EXPECT_NE(r.err.find(std::string("\n  ") + name + " "), std::string::npos) << name << "\n" << r.err;
    EXPECT_EQ(run({"journey", "show", "a", "b"}, work.path()).status, 2);
    EXPECT_EQ(run({"journey", "run", "-r", "x"}, work.path()).status, 2);
}

TEST_F(Journeys, ListShowAndRuns) {
    auto& s = api.server();
    s.Get("/api/v1/journeys", answer(json::parse(R"({"items": [
        {"name": "login", "owner": "web", "interval": "5m"}], "next_cursor": null})")));
    // The server sees the path decoded; the target as sent is recorded.
    s.Get(R"(/api/v1/journeys/a.b.c)", answer(json::parse(R"({"name": "a b/c", "owner": "web",
        "unplaced_reason": "no runner matches", "runner_states": []})")));
    s.Get("/api/v1/journeys/web/runs", answer(json::parse(R"({"items": [
        {"id": "R1", "runner": "r1", "result": "passed", "duration_ms": 10},
        {"id": "R2", "runner": "r2", "result": "passed", "duration_ms": 20}], "next_cursor": null})")));
    start();

    Result r = run({"journey", "list"}, work.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "NAME   OWNER  INTERVAL  RUNNERS  PASSED  FAILED  ERROR  STALE  LAST RUN\n"
              "login  web    5m        -        -       -       -      -      -\n");
    r = run({"journey", "show", "a b/c"}, work.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "name:     a b/c\n"
              "owner:    web\n"
              "path:     -\n"
              "interval: -\n"
              "timeout:  -\n"
              "selector: -\n"
              "runners:  -\n"
              "last run: -\n"
              "unplaced: no runner matches\n");
    // Both runs passed, and without --all passed runs are left out, so just the heading remains.
    // The two `runs` requests recorded below are identical, which shows that the program does the
    // filtering and not the server.
    r = run({"journey", "runs", "web"}, work.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "RUN  RUNNER  RESULT  STARTED  MS  MESSAGE\n");
    r = run({"journey", "runs", "web", "--all"}, work.path());
    EXPECT_EQ(r.out,
              "RUN  RUNNER  RESULT  STARTED  MS  MESSAGE\n"
              "R1   r1      passed  -        10  -\n"
              "R2   r2      passed  -        20  -\n");
    // The name's space and slash go out as %20 and %2F; a bare slash would split the name into two
    // path segments.
    EXPECT_EQ(seen.lines(),
              (std::vector<std::string>{"GET /api/v1/journeys?limit=1000", "GET /api/v1/journeys/a%20b%2Fc",
                                        "GET /api/v1/journeys/web/runs?limit=1000",
                                        "GET /api/v1/journeys/web/runs?limit=1000"}));
}

TEST_F(Journeys, TryChecksTheFileAndStoresTheAnswer) {
    json steps = json::array();
    // A hundred steps show how the numbers are laid out: padded to two digits (01, 07) and wider
    // where needed (100).
    for (int i = 1; i <= 100; ++i) steps.push_back({{"result", "passed"}, {"name", "step"}});
    api.server().Post("/api/v1/tools/journeys/try",
                      answer({{"journey", "login"},
                              {"result", "passed"},
                              {"duration_ms", 5},
                              {"runner", {{"name", "lab-1"}}},
                              {"steps", steps},
                              {"evidence", {{{"part", "shot.png"}, {"data", "iVBORw=="}, {"text", "page"}}}}}));
    start();

    const fs::path wc = work / "wc";
    check_out(wc, {{"layers/base.toml", std::string(layer_toml)}}, 1);
    Result r = run({"journey", "try", "layers/base.toml"}, wc);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: layers/base.toml is a Layer, not a Journey\n");
    const fs::path outside = work / "outside";
    testing::write_text(outside / "base.toml", std::string(layer_toml));
    // In the working copy the layer sits under layers/ and fails for its kind, with status 2. Here
    // its place is wrong as well, and that is what gets reported, with status 1.
    r = run({"journey", "try", "base.toml"}, outside);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: base.toml: a Layer must live under layers/\n");
    EXPECT_TRUE(seen.empty());

    testing::write_text(outside / "some/dir/login.toml", std::string(journey_toml));
    r = run({"journey", "try", "some/dir/login.toml", "--out", "out"}, outside);
    EXPECT_EQ(r.status, 0) << r.err;
    // Outside a working copy the path sent is journeys/ plus the bare file name; some/dir is
    // dropped. This is request 0 because the two refusals sent nothing.
    EXPECT_EQ(seen.at(0).json_body(), (json{{"path", "journeys/login.toml"}, {"content", journey_toml}}));
    EXPECT_TRUE(r.out.starts_with("login: passed in 5 ms on lab-1\n  01 passed step\n")) << r.out;
    EXPECT_NE(r.out.find("\n  07 passed step\n"), std::string::npos);
    // A piece of evidence with both data and text gives two files, the text under the same name
    // with .txt added. The answer itself goes to result.json first, and the missing out directory
    // is created.
    EXPECT_TRUE(r.out.ends_with("  100 passed step\n"
                                "wrote " + (outside / "out/result.json").string() + "\n"
                                "wrote " + (outside / "out/shot.png").string() + "\n"
                                "wrote " + (outside / "out/shot.png.txt").string() + "\n"))
        << r.out;
    EXPECT_EQ(testing::read_text(outside / "out/shot.png"), "\x89PNG");
    EXPECT_EQ(testing::read_text(outside / "out/shot.png.txt"), "page");

    testing::write_text(wc / "journeys/login.toml", std::string(journey_toml));
    // The argument is relative to the directory the program runs in, but the path sent counts from
    // the root of the working copy: login.toml in wc/journeys becomes journeys/login.toml.
    r = run({"journey", "try", "login.toml", "-o", "json"}, wc / "journeys");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(seen.at(1).json_body()["path"], "journeys/login.toml");
    const json shown = json::parse(r.out);
    // Without --out nothing is saved, and `files` is still present as an empty array. Evidence
    // keeps its part name, while data and text are left out of the output.
    EXPECT_EQ(shown["files"], json::array());
    EXPECT_EQ(shown["evidence"], json::parse(R"([{"part": "shot.png"}])"));
}

TEST_F(Journeys, RunShowDownloadsEvidence) {
    auto& s = api.server();
    // The kind comes from the server and holds slashes. The file name is built from idx, a dash,
    // the kind and an extension for the media type, with slashes turned into underscores: 5,
    // ../../x and text/plain give 5-.._.._x.txt.
    s.Get("/api/v1/journey-runs/R1", answer(json::parse(R"({"id": "R1", "result": "failed",
        "evidence": [{"idx": 5, "kind": "../../x", "media_type": "text/plain", "size": 3}]})")));
    s.Get("/api/v1/journey-runs/R1/evidence/5", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("abc", "text/plain");
    });
    s.Get("/api/v1/journey-runs/R2", answer({{"id", "R2"}, {"result", "passed"}}));
    start();

    Result r = run({"journey", "run-show", "R1", "--evidence", "ev"}, work.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(testing::read_text(work / "ev/5-.._.._x.txt"), "abc");
    EXPECT_TRUE(r.out.ends_with("\nevidence:\n"
                                "  IDX  STEP  KIND     TYPE        SIZE\n"
                                "  5    -     ../../x  text/plain  3\n"
                                "wrote " + (work / "ev/5-.._.._x.txt").string() + "\n"))
        << r.out;
    // Taken as a path from work/ev, ../../x.txt would lead to the parent directory of work, so
    // that is where a stray file is looked for.
    EXPECT_FALSE(fs::exists(work.path().parent_path() / "x.txt"));

    // R2 has no evidence member. The directory is made all the same, nothing is reported as
    // written, and JSON output gives an empty list instead of leaving evidence_files out.
    r = run({"journey", "run-show", "R2", "--evidence", "ev2"}, work.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_directory(work / "ev2"));
    EXPECT_EQ(r.out.find("wrote"), std::string::npos);
    r = run({"journey", "run-show", "R2", "--evidence", "ev3", "-o", "json"}, work.path());
    EXPECT_EQ(json::parse(r.out)["evidence_files"], json::array());
}

TEST_F(Journeys, ImportChromeOutsideAWorkingCopy) {
    const fs::path dir = work / "import";
    testing::write_text(dir / "rec.json",
                        testing::read_text(fs::path(CV_TEST_DATA) / "di-rivuvid/data/login.recording.json"));
    Result r = run({"journey", "import-chrome", "login", "rec.json", "--owner", "web"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    const fs::path target = dir / "journeys/login.toml";
    const std::string first = testing::read_text(target);
    EXPECT_TRUE(cv_spec::file::check_file("journeys/login.toml", first).ok());
    EXPECT_NE(first.find("app.press(\"Enter\");"), std::string::npos);
    // A password must be missing from the file itself; the printed count of 2 dropped values would
    // not prove that.
    EXPECT_EQ(first.find("hunter2"), std::string::npos);
    EXPECT_EQ(first.find("s3cret"), std::string::npos);
    EXPECT_TRUE(r.out.starts_with("wrote " + target.string() +
                                  "\n"
                                  "dropped 2 password value(s): use secret references\n"
                                  "warning: step 5: password value dropped; the script fills app.secret(\"password\")\n"))
        << r.out;
    EXPECT_NE(r.out.find("\nwarning: step 9: runs in another frame or target\n"), std::string::npos);
    EXPECT_EQ(r.out.find("metadata.owner"), std::string::npos);

    // A second import replaces the file.
    testing::write_text(target, "old");
    r = run({"journey", "import-chrome", "login", "rec.json", "--owner", "web"}, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    // Equality with the first result shows that the old text is replaced rather than merged, and
    // that the same recording gives the same bytes.
    EXPECT_EQ(testing::read_text(target), first);

    // An export that is not JSON writes nothing.
    const fs::path other = work / "other";
    testing::write_text(other / "rec.json", "not json");
    r = run({"journey", "import-chrome", "login", "rec.json"}, other);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("error: " + (other / "rec.json").string() + ": ")) << r.err;
    // Even the journeys directory is missing, so the export is parsed before anything is created
    // on disk.
    EXPECT_FALSE(fs::exists(other / "journeys"));
}

}  // namespace
}  // namespace corvcli::e2e
