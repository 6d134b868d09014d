// The preview commands of the built program against a fake API server that
// records every request body, in and out of a working copy unpacked from a
// real revision archive.

#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "../support/fake_server.hpp"
#include "../support/request_log.hpp"
#include "run_binary.hpp"
#include "spec_server.hpp"

namespace corvcli::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Runs the built program as a child process against a fake HTTP server and checks its exit status,
// what it prints and the requests it sent. A test first registers replies with on_preview or
// on_host, then calls run, whose first call starts the server and passes its address on through
// `env`. The handlers append each request to `sent`, so a test can read them back in order of
// arrival. Tests that need a base revision check out revision 7 and edit the files on disk before
// running a command.
class PreviewCommands : public ::testing::Test {
protected:
    PreviewCommands() {
        env["CORVCLI_TOKEN"] = "cvk_test";
    }

    // Replies to the preview endpoint with `reply`, keeping each request body.
    void on_preview(const std::string& endpoint, json reply) {
        // The handler runs long after this call returns, so it holds its own copy of `reply`; a
        // reference would dangle.
        api.server().Post("/api/v1/preview/" + endpoint,
                          [this, reply](const httplib::Request& req, httplib::Response& res) {
                              // Recorded before the reply is set, so a request is already in the
                              // log by the time the program can act on its answer.
                              sent.record(req);
                              res.set_content(reply.dump(), "application/json");
                          });
    }
    // Matches any single path segment, so every host name gets the same reply; a test that cares
    // which host was asked for checks the recorded path.
    void on_host(json reply) {
        api.server().Get(R"(/api/v1/hosts/([^/]+))",
                         [this, reply](const httplib::Request& req, httplib::Response& res) {
                             sent.record(req);
                             res.set_content(reply.dump(), "application/json");
                         });
    }
    // Starts the server on the first call only, which leaves a test time to register its routes;
    // later calls reuse the same address and keep adding to `sent`.
    Result run(std::vector<std::string> args, const fs::path& cwd) {
        if (!started) {
            api.start();
            started = true;
            env["CORVCLI_SERVER"] = api.url();
        }
        // In the order of Run's fields: arguments, empty standard input, environment, directory,
        // and no descriptor for standard output, so it is collected in a file and returned in
        // `out`.
        return run_binary({std::move(args), "", env, cwd.string(), std::nullopt});
    }
    // Revision 7 with layers/web.toml, layers/old.toml and routes/r.toml.
    fs::path working_copy() {
        const fs::path root = home / "wc";
        // The 7 comes back as "base_revision" in the requests the tests expect.
        check_out(root, {{"layers/web.toml", "a = 1\n"}, {"layers/old.toml", "o = 1\n"}, {"routes/r.toml", "r = 1\n"}}, 7);
        return root;
    }

    // Must stay above `env`, whose initialiser reads it; members are initialised in order of
    // declaration.
    cv_test::TempDir home;
    std::map<std::string, std::string> env = program_env(home);
    cv_test::RequestLog sent;
    // Last, so it stops before what its handlers use goes.
    cv_test::FakeServer api;
    bool started = false;
};

TEST_F(PreviewCommands, OutsideAWorkingCopy) {
    on_preview("validate", {{"ok", true}});
    on_preview("impact", json::object());
    on_preview("render", {{"content", "[agent]\n"}, {"artifact_hash", "h1"}});
    // Both agents are of kind vector, so --kind vector does not single one out; the render request
    // expected below names the host and kind, not an agent id.
    on_host({{"name", "web-1"}, {"agents", {{{"id", "a1"}, {"kind", "vector"}}, {{"id", "a2"}, {"kind", "vector"}}}}});

    Result r = run({"validate"}, home.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // The reply holds no counts, and they print as 0.
    EXPECT_EQ(r.out, "ok: 0 file(s) changed, 0 artifact(s) rendered\n");
    EXPECT_EQ(run({"impact"}, home.path()).status, 0);
    r = run({"render", "web-1", "--kind", "vector"}, home.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "[agent]\n");

    r = run({"validate", "x.toml"}, home.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: paths need a working copy\n");

    // Validate, impact, then render's host lookup and its own request. The refused "validate
    // x.toml" added nothing.
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent.at(0).json_body(), json::parse(R"({"levels": ["syntax", "spec", "schema"]})"));
    EXPECT_EQ(sent.at(1).json_body(), json::object());
    EXPECT_EQ(sent.at(2).path, "/api/v1/hosts/web-1");
    EXPECT_EQ(sent.at(3).json_body(),
              json::parse(R"({"target": {"agent_kind": "vector", "agent_version": null, "host": "web-1"}})"));
}

TEST_F(PreviewCommands, InsideAWorkingCopy) {
    const fs::path root = working_copy();
    // A deleted file has to reach the server as a change with null content.
    fs::remove(root / "layers/old.toml");
    testing::write_text(root / "layers/web.toml", "a = 2\n");
    on_preview("validate", json::parse(R"({"ok": false, "checked": {"files": 2}, "diagnostics": [
        {"level": "spec", "severity": "error", "code": "spec.x", "message": "bad\u001b[31m", "file": "layers/web.toml"}]})"));

    // The path is given relative to layers but reported relative to the root of the working copy;
    // the refusal comes before any request.
    Result r = run({"validate", "missing.toml"}, root / "layers");
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: layers/missing.toml does not exist in the working copy\n");
    EXPECT_TRUE(sent.empty());

    // Two spellings of one file must give one change. The deletion of layers/old.toml is sent too,
    // though the arguments do not name it.
    r = run({"validate", "web.toml", "./web.toml"}, root / "layers");
    EXPECT_EQ(r.status, 3);
    // The escape character in the server's message is printed as U+FFFD, so it cannot start a
    // terminal sequence; the "[31m" after it stays as plain text.
    EXPECT_EQ(r.out,
              "error [spec] layers/web.toml: bad\uFFFD[31m (spec.x)\n"
              "failed: 2 file(s) changed, 0 artifact(s) rendered\n");
    ASSERT_EQ(sent.size(), 1u);
    // The order of the array counts in this comparison: changes are sorted by path, and the
    // untouched routes/r.toml is absent.
    EXPECT_EQ(sent.at(0).json_body(), json::parse(R"({"base_revision": 7, "levels": ["syntax", "spec", "schema"],
        "changes": [{"content": null, "path": "layers/old.toml"}, {"content": "a = 2\n", "path": "layers/web.toml"}]})"));

    // JSON output keeps the message exactly as the server sent it, and a failed validation still
    // exits with 3.
    r = run({"-o", "json", "validate"}, root);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(json::parse(r.out)["diagnostics"][0]["message"], "bad\u001b[31m");
}

TEST_F(PreviewCommands, RenderAndExplainPickTheAgent) {
    const fs::path root = working_copy();
    // This edit gives --base something to leave out.
    testing::write_text(root / "layers/web.toml", "a = 2\n");
    on_host({{"name", "web-1"}, {"agents", {{{"id", "t1"}, {"kind", "telegraf"}}, {{"id", "v1"}, {"kind", "vector"}}}}});
    on_preview("render", json::parse(R"({"content": "[sinks]\n", "artifact_hash": null, "diagnostics": [
        {"level": "schema", "severity": "error", "code": "render.x", "message": "no sink"}]})"));
    on_preview("explain", json::parse(R"({"entries": [{"path": "inputs.cpu.options.percpu", "value": true,
        "winner": {"file": "layers/web.toml", "precedence": 400, "directive": "set", "value": true},
        "overridden": [{"file": "routes/r.toml"}]}]})"));

    Result r = run({"render", "web-1"}, root);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: host web-1 has several agent kinds; give --kind\n");

    // With --base the edit is not sent: `changes` is empty while the base revision stays 7. The
    // content still goes to standard output although the diagnostic on standard error makes the
    // status 3.
    r = run({"render", "web-1", "--kind", "vector", "--base"}, root);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "[sinks]\n");
    EXPECT_EQ(r.err, "error [schema] no sink (render.x)\n");
    EXPECT_EQ(sent.back().json_body(),
              json::parse(R"({"base_revision": 7, "changes": [], "target": {"agent_id": "v1"}})"));

    r = run({"explain", "web-1", "inputs.cpu.options.percpu", "--kind", "telegraf"}, root);
    EXPECT_EQ(r.status, 0) << r.err;
    // The winner comes first, then what it overrode. The overridden entry has no precedence or
    // value, so its line ends at "(route)".
    EXPECT_EQ(r.out,
              "inputs.cpu.options.percpu = true\n"
              "  \u2190 layers/web.toml  (400) true\n"
              "  \u2190 routes/r.toml  (route)\n");
    EXPECT_EQ(sent.back().json_body()["path"], "inputs.cpu.options.percpu");
    EXPECT_EQ(sent.back().json_body()["target"], json({{"agent_id", "t1"}}));
    // Without --base, the edited web.toml counts as the one change.
    EXPECT_EQ(sent.back().json_body()["changes"].size(), 1u);
}

TEST_F(PreviewCommands, ImpactGroupsByTheGivenKeys) {
    // Upper-casing "straße" gives "STRASSE", seven letters from six, and the column must be as
    // wide as the result: "a" is followed by eight spaces, seven for the column and two between
    // columns, less its own one.
    on_preview("impact", json::parse(R"({"agents_changed": 2, "groups": [{"key": {"straße": "a"}, "count": 2}]})"));
    Result r = run({"impact", "--by", "straße"}, home.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "agents changed: 2\n\nSTRASSE  AGENTS\na        2\n");
    // Repeated --by options and comma lists are joined into one string, in the order given.
    run({"impact", "--by", "owner,stage", "--by", "version"}, home.path());
    EXPECT_EQ(sent.back().json_body(), json({{"group_by", "owner,stage,version"}}));
}

}  // namespace
}  // namespace corvcli::e2e
