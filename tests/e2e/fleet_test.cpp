// The fleet commands of the built program against a fake API server: hosts,
// agents, placements and the agent subcommands, one of them over TLS.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "../support/fake_server.hpp"
#include "../support/request_log.hpp"
#include "../support/test_pki.hpp"
#include "run_binary.hpp"

namespace corvcli::e2e {
namespace {

using nlohmann::json;

// web-1 runs one telegraf agent "ag-7"; h2 one Elastic Agent "e2"; bare runs
// an agent without an id.
const json replies = json::parse(R"({
  "GET /api/v1/hosts/web-1": {"name": "web-1", "agents": [{"id": "ag-7", "kind": "telegraf"}]},
  "GET /api/v1/hosts/h2": {"name": "h2", "agents": [{"id": "e2", "kind": "elastic-agent"}]},
  "GET /api/v1/hosts/bare": {"name": "bare", "agents": [{"kind": "telegraf"}]},
  "GET /api/v1/agents/ag-7": {
    "host_name": "web-1", "kind": "telegraf", "version": "1.30.1", "id": "ag-7", "external_id": "x-1",
    "health": "degraded", "health_message": "disk full", "sync": "stale", "sync_reason": "agent offline",
    "desired": {"revision": 42, "hash": "3f9a1c0b7d2e4455"}, "assurance": "mtls", "identity_subject": "CN=web-1",
    "pending_approval": false, "last_seen_at": "2024-05-01T10:20:30.123456Z", "last_source_ip": "10.0.0.1"},
  "GET /api/v1/agents/ag-7/config": {"content": "[agent]\ninterval = \"10s\""},
  "GET /api/v1/agents/ag-7/pipeline": {"artifact_hash": "ab12", "history_status": "ok"},
  "GET /api/v1/agents/e2/components": {"items": []},
  "POST /api/v1/agents/e2/actions": {"id": "act/1", "type": "REQUEST_DIAGNOSTICS"},
  "GET /api/v1/agents/e2/diagnostics": {"items": [{"action_id": "act/1", "file_name": "../../x"}]},
  "GET /api/v1/agents": {"items": [{"host_name": "web-1", "kind": "telegraf", "version": "1.30", "health": "ok",
                                    "sync": "in_sync", "desired": {"revision": 7}, "applied": {"revision": 7},
                                    "pending_approval": true, "quarantined": true}]},
  "GET /api/v1/agents/summary": {"groups": [{"key": {"health": "ok", "sync": "in_sync"}, "count": 3}], "total": 3},
  "PATCH /api/v1/hosts/web1": {"name": "web-1", "labels": {"env": "prod", "tier": "db"}},
  "POST /api/v1/hosts/owner": {"hosts": ["a", "b", 7]},
  "DELETE /api/v1/hosts/web1": null,
  "GET /api/v1/spec/revisions/latest/files": {"items": []},
  "GET /api/v1/placements": {"items": [{"name": "p", "owner": "o", "label": "zone",
                                        "groups": [{"spread_value": "eu", "count": 1, "hosts": ["a", "b"]},
                                                   {"spread_value": "us", "hosts": ["c", "d"]}]}]}
})");

// Fixture for commands that talk to one fake API. start installs a handler that answers from
// texts, then the diagnostics bundle, then replies, and otherwise with 404. run empties the
// request log before it launches the program, so sent() describes the latest run alone and has to
// be read before the next one. A command that makes an unexpected request therefore shows up
// twice: in sent() and, if the path is unknown, as a 404.
class Fleet : public ::testing::Test {
protected:
    Fleet() {
        env["CORVCLI_TOKEN"] = "cvk_test";
    }

    // Takes the server as a parameter so that a test can pass one with TLS instead of the member
    // api. texts is read when a request arrives, so a test may change it after the start.
    void start(cv_test::FakeServer& api) {
        auto handler = [this](const httplib::Request& req, httplib::Response& res) {
            // The path carries no query, so "GET /api/v1/agents" also answers a request with
            // "?kind=telegraf"; the query is checked through sent().
            const std::string key = req.method + " " + req.path;
            requests.record(req);
            // Sent as written, because a json value could not hold the repeated members that some
            // pages need.
            if (const auto body = texts.find(key); body != texts.end()) {
                res.set_content(body->second, "application/json");
            } else if (req.path == "/api/v1/agents/e2/diagnostics/act%2F1/bundle" ||
                req.path == "/api/v1/agents/e2/diagnostics/act/1/bundle") {
                // The action id "act/1" contains a slash. Both spellings of the path are accepted,
                // so the answer does not depend on whether the server library has decoded %2F;
                // sent() shows what was really sent.
                res.set_content(std::string(2048, 'z'), "application/zip");
            } else if (replies.contains(key)) {
                // The DELETE entry is null yet present, so it is answered with the body "null" and
                // status 200, not with the 404 below.
                res.set_content(replies[key].dump(), "application/json");
            } else {
                res.status = 404;
                res.set_content(R"({"title":"Not Found"})", "application/json");
            }
        };
        api.server().Get(".*", handler);
        api.server().Post(".*", handler);
        api.server().Patch(".*", handler);
        api.server().Delete(".*", handler);
        api.start();
        // Set after the start, when the server's address is known.
        env["CORVCLI_SERVER"] = api.url();
    }

    Result run(std::vector<std::string> args) {
        requests.clear();
        return run_binary({std::move(args), "", env, wd.path().string(), std::nullopt});
    }

    // "METHOD target body" of each request since the last run.
    std::vector<std::string> sent() const { return requests.lines_with_bodies(); }

    cv_test::TempDir home;
    cv_test::TempDir wd;
    // Built from home, which has to be declared above it.
    std::map<std::string, std::string> env = program_env(home);
    cv_test::RequestLog requests;
    // Replies given as their text, before those of `replies`.
    std::map<std::string, std::string> texts;
    // Declared last and so destroyed first: the handler uses texts and requests, which must
    // outlive it.
    cv_test::FakeServer api;
};

TEST_F(Fleet, AgentsOverTls) {
    // Declared before the server, so the certificates outlive the server that was given them.
    cv_test::TestPki pki;
    cv_test::FakeServer tls(pki.server());
    start(tls);
    env["CORVCLI_CA_CERT"] = pki.ca_cert().string();
    // The repeated and the comma-separated kinds end up in a single query parameter, its commas
    // encoded as %2C.
    Result r = run({"agents", "--kind", "telegraf,vector", "--kind", "logstash"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/v1/agents?kind=telegraf%2Cvector%2Clogstash&limit=1000"}));
    EXPECT_EQ(r.out,
              "HOST   KIND      VERSION  HEALTH  SYNC     DESIRED  APPLIED  FLAGS\n"
              "web-1  telegraf  1.30     ok      in_sync  r7       r7       pending-approval,quarantined\n");
}

// A member named twice, the first time holding an object: the last one
// counts, and the items after it are printed whole, as a table and as JSON.
TEST_F(Fleet, HostsNamingAMemberTwice) {
    start(api);
    // The raw text matters, since building these pages as json values would drop the repeated
    // member. In the first page "labels" ends as the string "x", so h1 shows x and not env=prod.
    // The nested object of h2 is flattened to env=deep=1, and h3 proves that reading went on
    // correctly after both.
    const std::vector<std::pair<std::string, std::string>> cases{
        {R"({"items":[{"name":"h1","labels":{"env":"prod"},"labels":"x"},{"name":"h2","labels":{"env":{"deep":1}}},)"
         R"({"name":"h3","labels":{"env":"dev"}}],"next_cursor":null})",
         "NAME  KIND  OWNER  LAST SEEN  LABELS\n"
         "h1    -     -      -          x\n"
         "h2    -     -      -          env=deep=1\n"
         "h3    -     -      -          env=dev\n"},
        {R"({"items":[{"name":"h1","labels":{"env":"a"},"labels":2},{"name":"h2","labels":{"env":"b","zone":"z"}}],)"
         R"("next_cursor":null})",
         "NAME  KIND  OWNER  LAST SEEN  LABELS\n"
         "h1    -     -      -          2\n"
         "h2    -     -      -          env=b,zone=z\n"},
    };
    for (const auto& [page, table] : cases) {
        texts["GET /api/v1/hosts"] = page;
        Result r = run({"hosts"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, table);
        r = run({"-o", "json", "hosts"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // The parser keeps the last of two equal names, so the expected text follows the same rule
        // as the table. It also requires "next_cursor" to survive.
        EXPECT_EQ(r.out, json::parse(page).dump(2) + "\n");
    }
}

// A page without "items", or with null ones, is a list without items.
TEST_F(Fleet, PagesWithoutItemsPrintTheHeader) {
    start(api);
    for (const std::string page : {R"({"items":null,"next_cursor":null})", R"({"total":0})"}) {
        texts["GET /api/v1/hosts"] = page;
        texts["GET /api/v1/agents"] = page;
        Result r = run({"hosts"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "NAME  KIND  OWNER  LAST SEEN  LABELS\n");
        r = run({"agents"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "HOST  KIND  VERSION  HEALTH  SYNC  DESIRED  APPLIED  FLAGS\n");
    }
}

TEST_F(Fleet, AgentsSummaryAndPlacements) {
    start(api);
    // The order given to --by sets the order of the query and of the columns.
    Result r = run({"agents", "summary", "--by", "health,sync"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/v1/agents/summary?group_by=health%2Csync"}));
    EXPECT_EQ(r.out, "HEALTH  SYNC     AGENTS\nok      in_sync  3\ntotal: 3\n");

    r = run({"placements"});
    EXPECT_EQ(r.status, 0) << r.err;
    // PICKED is the number of hosts over the wanted count. The group "eu" has two hosts for a
    // count of 1, giving 2/1, and "us" has no count, which reads as 0 and gives 2/0. More hosts
    // than wanted make a shortfall of 0, never a negative one.
    EXPECT_EQ(r.out,
              "PLACEMENT  OWNER  LABEL  SPREAD  PICKED  SHORTFALL  HOSTS\n"
              "p          o      zone   eu      2/1     0          a,b\n"
              "p          o      zone   us      2/0     0          c,d\n");
}

TEST_F(Fleet, HostCommands) {
    start(api);
    // Covers the label syntax in one call. The later a=2 beats a=1, "env=" sets an empty value,
    // and "team-" becomes null to remove the label. "x=y-" contains an equals sign, so its final
    // dash belongs to the value.
    Result r = run({"host", "label", "web1", "a=1", "a=2", "env=", "x=y-", "team-"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(sent(), (std::vector<std::string>{
                          R"(PATCH /api/v1/hosts/web1 {"manual_labels":{"a":"2","env":"","team":null,"x":"y-"}})"}));
    // Printed from the reply, not from the arguments, so the line shows the labels that the server
    // reports.
    EXPECT_EQ(r.out, "web-1: env=prod,tier=db\n");

    // One bad argument rejects the whole command, even after a good one, and nothing is sent.
    r = run({"host", "label", "web1", "a=1", "bad"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.err, "error: expected KEY=VALUE or KEY-, got bad\n");
    EXPECT_TRUE(requests.empty());

    r = run({"host", "owner", "--selector", "tier=web", "--none"});
    EXPECT_EQ(sent(), (std::vector<std::string>{R"(POST /api/v1/hosts/owner {"owner":null,"selector":"tier=web"})"}));
    // The reply lists "a", "b" and the number 7. The entry that is not a string is neither counted
    // nor printed.
    EXPECT_EQ(r.out, "owner changed on 2 host(s)\n  a\n  b\n");

    r = run({"host", "show", "web-1"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Showing a host takes a second request, for the spec files that match it.
    EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/v1/hosts/web-1",
                                                "GET /api/v1/spec/revisions/latest/files?matches_host=web-1"}));
    EXPECT_NE(r.out.find("\nagents:\n  HOST  KIND      VERSION"), std::string::npos) << r.out;

    r = run({"host", "forget", "web1"});
    EXPECT_EQ(r.out, "forgot host web1\n");
    // With JSON output the same message is wrapped in an object, although the server's reply was
    // null.
    r = run({"-o", "json", "host", "forget", "web1"});
    EXPECT_EQ(r.out, "{\n  \"message\": \"forgot host web1\",\n  \"ok\": true\n}\n");
}

TEST_F(Fleet, AgentShowConfigPipelineAndLogs) {
    start(api);
    Result r = run({"agent", "show", "web-1"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The agent is named by its host: the first request finds the id ag-7, and the second uses it.
    EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/v1/hosts/web-1", "GET /api/v1/agents/ag-7"}));
    // The 16-digit hash is cut to 12, the last-seen time loses its fraction of a second, and the
    // absent "served" and "applied" appear as dashes.
    EXPECT_EQ(r.out,
              "host:             web-1\nkind:             telegraf\nversion:          1.30.1\n"
              "id:               ag-7\nexternal id:      x-1\nhealth:           degraded: disk full\n"
              "sync:             stale (agent offline)\ndesired:          r42 3f9a1c0b7d2e\n"
              "served:           -\napplied:          -\nassurance:        mtls\n"
              "identity:         CN=web-1\npending approval: no\nquarantined:      no\n"
              "last seen:        2024-05-01T10:20:30Z\nsource ip:        10.0.0.1\n");

    r = run({"agent", "config", "web-1", "--served"});
    EXPECT_EQ(sent().back(), "GET /api/v1/agents/ag-7/config?which=served");
    // The content is printed byte for byte: it has no final line feed, and none is added.
    EXPECT_EQ(r.out, "[agent]\ninterval = \"10s\"");

    r = run({"agent", "pipeline", "web-1"});
    // Without options the program asks for the applied config, the received measure and 15
    // minutes.
    EXPECT_EQ(sent().back(), "GET /api/v1/agents/ag-7/pipeline?which=applied&measure=received&minutes=15");
    EXPECT_EQ(r.out,
              "artifact:      ab12\nhistory:       ok\nlatest sample: -\nID  SECTION  TYPE  INSTANCE\n"
              "\nedges:\nSOURCE  OUTPUT  TARGET\n");
    // Both values are refused as usage errors, unlike the default of 15.
    for (const char* minutes : {"4", "61"}) EXPECT_EQ(run({"agent", "pipeline", "web-1", "--minutes", minutes}).status, 2);
    r = run({"agent", "pipeline", "web-1", "--measure", "latency"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("received, sent, discarded, errors, buffer_events, buffer_bytes, utilization"),
              std::string::npos)
        << r.err;

    r = run({"agent", "logs", "h2", "--level", "debug"});
    EXPECT_EQ(r.status, 0) << r.err;
    // With no components in the reply there is nothing to fetch logs for, so this is the last
    // request and the command still succeeds.
    EXPECT_EQ(sent().back(), "GET /api/v1/agents/e2/components");
}

TEST_F(Fleet, AgentDiagnostics) {
    start(api);
    Result r = run({"agent", "diagnostics", "request", "h2", "--cpu"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The --cpu flag turns into an entry of additional_metrics.
    EXPECT_EQ(sent().back(),
              R"(POST /api/v1/agents/e2/actions {"data":{"additional_metrics":["CPU"]},"type":"REQUEST_DIAGNOSTICS"})");
    EXPECT_EQ(r.out, "requested diagnostics act/1 from h2\n");

    const std::string wd_text = wd.path().string();
    r = run({"agent", "diagnostics", "download", "h2", "act/1", "--out", "diag.zip"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The download looks up the host, then the list of diagnostics, and then the bundle. The slash
    // in the id has to be encoded, or it would split the path into another segment.
    EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/v1/hosts/h2", "GET /api/v1/agents/e2/diagnostics",
                                                "GET /api/v1/agents/e2/diagnostics/act%2F1/bundle"}));
    EXPECT_EQ(r.out, "wrote " + wd_text + "/diag.zip (2048 bytes)\n");
    struct stat st {};
    ASSERT_EQ(::stat((wd.path() / "diag.zip").c_str(), &st), 0);
    // A diagnostics bundle may hold private data, so just the owner can read it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 2048);

    r = run({"-o", "json", "agent", "diagnostics", "download", "h2", "act/1"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Without --out the name comes from the server, here "../../x". Only its last part is used, so
    // the file lands in the working folder as x instead of two levels above.
    EXPECT_EQ(json::parse(r.out), (json{{"file", wd_text + "/x"}, {"size", 2048}}));

    // The id is missing from the list, so the command reports that itself instead of asking for a
    // bundle.
    r = run({"agent", "diagnostics", "download", "h2", "nope"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: no diagnostics request nope on h2\n");
}

TEST_F(Fleet, ForgettingAnAgentWithoutIdSendsNoDelete) {
    start(api);
    // The lookup succeeds, but the agent found has no id to build a DELETE path from. The log must
    // therefore end with the lookup.
    Result r = run({"agent", "forget", "bare"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: the agent on host bare has no id\n");
    EXPECT_EQ(sent(), (std::vector<std::string>{"GET /api/v1/hosts/bare"}));
}

}  // namespace
}  // namespace corvcli::e2e
