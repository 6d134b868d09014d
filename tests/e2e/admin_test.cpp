// The administration commands run by the built program against a fake API
// server: what they send, print and exit with.

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/fake_server.hpp"
#include "../support/request_log.hpp"
#include "run_binary.hpp"

namespace corvcli::e2e {
namespace {

using nlohmann::json;

// Every test follows one path: `on` registers canned replies, `run` starts the binary, and the
// test then compares the exit status, both output streams and the requests kept in `seen`. One
// handler serves all five HTTP methods by looking up "METHOD path" in `answers`, and a key with no
// entry gets a 404, so replies have to be registered before the run that needs them. The table is
// filled on the test's thread and read while the server handles a request, so both sides take
// `mutex`.
struct Answer {
    int status = 200;
    std::string body;
    httplib::Headers headers;
};

class Admin : public ::testing::Test {
protected:
    Admin() {
        const auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            // Recorded before the lookup, so a request that ends in a 404 still appears in the
            // log.
            seen.record(req);
            const std::lock_guard lock(mutex);
            // httplib gives `path` decoded and without its query: "GET /api/v1/teams?limit=1000"
            // finds the entry "GET /api/v1/teams".
            auto it = answers.find(req.method + " " + req.path);
            if (it == answers.end()) {
                res.status = 404;
                return;
            }
            res.status = it->second.status;
            for (const auto& [name, value] : it->second.headers) res.set_header(name, value);
            if (!it->second.body.empty()) res.set_content(it->second.body, "application/json");
        };
        api.server().Get(".*", handler);
        api.server().Post(".*", handler);
        api.server().Put(".*", handler);
        api.server().Patch(".*", handler);
        api.server().Delete(".*", handler);
        // The routes go in first, because httplib keeps them in plain containers that it reads
        // while serving.
        api.start();
        env["CORVCLI_SERVER"] = api.url();
        env["CORVCLI_TOKEN"] = "cvk_test";
    }

    // Answers `method` on the (decoded) path with `body`.
    void on(const std::string& method, const std::string& path, json body, int status = 200,
            httplib::Headers headers = {}) {
        const std::lock_guard lock(mutex);
        // A null body is stored as "" and not as the text "null", so the handler sends no content
        // at all. A second call with the same method and path replaces the earlier answer, which
        // lets a test change a reply between two runs.
        answers[method + " " + path] = {status, body.is_null() ? "" : body.dump(), std::move(headers)};
    }

    Result run(std::vector<std::string> args) {
        return run_binary({std::move(args), "", env, home.path().string(), std::nullopt});
    }

    cv_test::TempDir home;
    // Has to be declared after `home`: members are initialized in order of declaration, and
    // `program_env` is given that directory.
    std::map<std::string, std::string> env = program_env(home);
    std::mutex mutex;  // guards answers
    std::map<std::string, Answer> answers;
    cv_test::RequestLog seen;
    // Last, so it stops before what its handlers use goes.
    cv_test::FakeServer api;
};

TEST_F(Admin, ServiceAccountCreateAndAFailedDelete) {
    on("POST", "/api/v1/service-accounts", json::object());
    on("GET", "/api/v1/service-accounts", {{"items", {{{"name", "bot"}, {"id", "a1"}}}}});
    Result r = run({"service-account", "create", "bot"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The POST was answered with an empty object, so there is no id to print and "-" stands in for
    // it.
    EXPECT_EQ(r.out, "created service account bot (-)\n");
    // Options left out on the command line are sent as explicit nulls, not dropped from the body.
    EXPECT_EQ(seen.at(0).json_body(), (json{{"description", nullptr}, {"name", "bot"}, {"owner", nullptr}}));

    r = run({"service-account", "delete", "ops"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: no \"ops\" in /api/v1/service-accounts\n");
    // The listing has "bot" and no "ops", so the delete stops after its GET and no DELETE is sent.
    EXPECT_EQ(seen.lines(),
              (std::vector<std::string>{"POST /api/v1/service-accounts", "GET /api/v1/service-accounts"}));
}

TEST_F(Admin, TrustAnchorDeleteEncodesTheListedId) {
    // The command is given a name, but the DELETE needs the id, which comes from this listing. The
    // slash in the id has to be sent as %2F, or it would split the path into one more segment.
    on("GET", "/api/v1/trust-anchors", {{"items", {{{"name", "root"}, {"id", "x/y"}}}}});
    // Written decoded, to match the handler's lookup; the log below keeps the target as it was
    // sent.
    on("DELETE", "/api/v1/trust-anchors/x/y", json(nullptr), 204);
    Result r = run({"trust-anchor", "delete", "root"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "deleted trust anchor root\n");
    EXPECT_EQ(seen.lines(),
              (std::vector<std::string>{"GET /api/v1/trust-anchors", "DELETE /api/v1/trust-anchors/x%2Fy"}));
}

TEST_F(Admin, TokenRolesKeepTheirOrderAndCommas) {
    on("POST", "/api/v1/tokens", {{"token", "cvk_new"}, {"name", "deploy"}, {"id", "k1"}});
    Result r = run({"token", "create", "deploy", "--role", "viewer", "--role", "editor"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The token is alone on standard output, so a script can capture it; the note for the reader
    // goes to standard error.
    EXPECT_EQ(r.out, "cvk_new\n");
    EXPECT_EQ(r.err, "token deploy (k1): shown once, store it now\n");
    EXPECT_EQ(seen.at(0).json_body()["roles"], (json{"viewer", "editor"}));
    r = run({"token", "create", "deploy", "--role", "viewer,operator"});
    // A comma does not separate roles: this is an array of one string, while the repeated option
    // above gave an array of two.
    EXPECT_EQ(seen.at(1).json_body()["roles"], (json{"viewer,operator"}));
    EXPECT_FALSE(seen.at(0).has_header("idempotency-key"));
}

TEST_F(Admin, TeamUpdateClearsAndRoleBindingWantsAScope) {
    on("GET", "/api/v1/teams", {{"items", {{{"slug", "web"}, {"id", "t1"}}, {{"slug", "ops"}, {"id", "t2"}}}}});
    on("PATCH", "/api/v1/teams/t1", {{"id", "t1"}});
    Result r = run({"team", "update", "web", "--external-id", ""});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "updated team web\n");
    // An empty option value clears the field, so it is sent as null and not as "". Request 0 was
    // the listing that turned "web" into t1.
    EXPECT_EQ(seen.at(1).json_body(), (json{{"external_id", nullptr}}));

    r = run({"role-binding", "create", "--role", "viewer", "--team", "ops"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "error: give one of --tenant, --owner TEAM or --selector S\n");
    // The last GET shows that the team is looked up before the absent scope is refused; no POST
    // follows it.
    EXPECT_EQ(seen.lines(), (std::vector<std::string>{"GET /api/v1/teams?limit=1000", "PATCH /api/v1/teams/t1",
                                                      "GET /api/v1/teams?limit=1000"}));
}

TEST_F(Admin, ZoneLabelsAndAnInexactCidr) {
    on("POST", "/api/v1/network-zones", {{"id", "z1"}, {"cidr", "10.0.0.0/8"}});
    on("GET", "/api/v1/network-zones", {{"items", {{{"cidr", "10.0.0.0/8"}, {"id", "z1"}}}}});
    Result r = run({"zone", "create", "10.0.0.0/8", "site=a", "env=lab"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "created zone 10.0.0.0/8 (z1)\n");
    // The labels were typed with site first; JSON objects compare by key, so the order plays no
    // part.
    EXPECT_EQ(seen.at(0).json_body(), (json{{"cidr", "10.0.0.0/8"}, {"labels", {{"env", "lab"}, {"site", "a"}}}}));
    // The prefix 08 has the same number as 8, but the lookup compares text, so nothing matches and
    // no DELETE is sent: the two requests are the POST and the GET.
    r = run({"zone", "delete", "10.0.0.0/08"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: no \"10.0.0.0/08\" in /api/v1/network-zones\n");
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(Admin, AuditObjectFormAndSinkUpdate) {
    // "host" has no slash to divide a kind from an id, so it is refused as a usage error before
    // any request.
    Result r = run({"audit", "events", "--object", "host"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: --object is KIND/ID\n");
    EXPECT_TRUE(seen.empty());

    cv_test::TempDir dir;
    dir.write("s.json", "{\n  \"kind\": \"s3\",\n  \"config\": {\"bucket\": \"b\"}\n}\n");
    on("PATCH", "/api/v1/audit/sinks/a b", json(nullptr), 204);
    r = run({"audit", "sink", "update", "a b", (dir / "s.json").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "updated audit sink a b\n");
    // The sink is addressed by its id as typed, without a listing first, and the space becomes
    // %20.
    EXPECT_EQ(seen.lines(), std::vector<std::string>{"PATCH /api/v1/audit/sinks/a%20b"});
    // The file was indented with "kind" first. A compact body with sorted keys shows that it was
    // parsed and written anew, not passed on as text.
    EXPECT_EQ(seen.at(0).body, R"({"config":{"bucket":"b"},"kind":"s3"})");
}

TEST_F(Admin, ProvidersSetUnderTheEntityTag) {
    cv_test::TempDir dir;
    dir.write("p.json", R"([{"name": "a"}])");
    // The set is a read followed by a conditional write: this entity tag has to come back
    // unchanged, quotes included, in the If-Match of the PUT.
    on("GET", "/api/v1/assistant/providers", {{"items", json::array()}}, 200, {{"ETag", "\"v7\""}});
    on("PUT", "/api/v1/assistant/providers", json(nullptr), 200);
    Result r = run({"assistant", "providers", "set", (dir / "p.json").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // The file holds one provider, so the count is not taken from it; neither answer of the server
    // lists any.
    EXPECT_EQ(r.out, "set 0 provider(s)\n");
    // The file is a bare array, and the command wraps it in an object under "items".
    EXPECT_EQ(seen.at(1).json_body(), (json{{"items", {{{"name", "a"}}}}}));
    EXPECT_EQ(seen.at(1).method, "PUT");
    ASSERT_TRUE(seen.at(1).has_header("if-match"));
    EXPECT_EQ(seen.at(1).header("if-match"), "\"v7\"");

    // Replaces the PUT answer alone; the GET still hands out "v7". The refused precondition exits
    // with 3, unlike the 1 of a failed lookup.
    on("PUT", "/api/v1/assistant/providers", {{"title", "Precondition Failed"}}, 412);
    r = run({"assistant", "providers", "set", (dir / "p.json").string()});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err.rfind("error: 412 ", 0), 0u) << r.err;
}

TEST_F(Admin, TenantShowPutsUsageAgainstLimits) {
    on("GET", "/api/v1/tenant",
       {{"slug", "acme"}, {"display_name", "Acme"}, {"state", "active"}, {"usage", {{"hosts", 3}, {"agents", 5}}},
        {"limits", {{"agents", 100}, {"hosts", 50}, {"revisions", 1000}}}});
    Result r = run({"tenant", "show"});
    EXPECT_EQ(r.status, 0) << r.err;
    // A row needs a limit but no usage: "revisions" has no usage entry and shows "-" in its place.
    EXPECT_EQ(r.out,
              "tenant:    acme (Acme)\n"
              "state:     active\n"
              "agents:    5 / 100\n"
              "hosts:     3 / 50\n"
              "revisions: - / 1000\n");
}

TEST_F(Admin, PlatformAuditTenantsAndAFailedImport) {
    on("GET", "/api/v1/platform/audit/events", {{"items", json::array()}, {"next_cursor", nullptr}});
    on("GET", "/api/v1/platform/tenants", {{"items", {{{"slug", "acme"}, {"id", "t1"}}}}});
    Result r = run({"platform", "audit"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "SEQ  TIME  ACTOR  ACTION  OBJECT  ID  DETAILS\n");
    // The fake ignores the `q` filter and returns "acme" anyway. The command still compares the
    // slug itself, case included, so "Acme" is not found.
    r = run({"platform", "tenant", "show", "Acme"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: no tenant \"Acme\"\n");
    EXPECT_EQ(seen.lines(), (std::vector<std::string>{"GET /api/v1/platform/audit/events?limit=1000",
                                                      "GET /api/v1/platform/tenants?q=Acme&limit=1000"}));

    cv_test::TempDir dir;
    // Lies outside the working directory, so the bare name in the first import finds nothing and
    // the full path in the second one works.
    dir.write("b.bin", "signed bundle");
    // Accepted but still running, so the command goes on to ask for operation op1, whose failed
    // state and error detail decide the outcome.
    on("POST", "/api/v1/platform/catalog/bundles", {{"id", "op1"}, {"kind", "catalog.import"}, {"state", "running"}},
       202);
    on("GET", "/api/v1/operations/op1",
       {{"id", "op1"}, {"state", "failed"}, {"error", {{"detail", "signature does not verify"}}}});
    r = run({"platform", "catalog", "import", "b.bin"});
    // Relative to the working directory, which is the home here.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: " + (home / "b.bin").string() + ": No such file or directory\n");
    r = run({"platform", "catalog", "import", (dir / "b.bin").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    // The progress line and the final error both go to standard error, leaving standard output
    // empty.
    EXPECT_EQ(r.err, "catalog.import running\nerror: catalog import failed: signature does not verify\n");
}

}  // namespace
}  // namespace corvcli::e2e
