// The built program running `connection`, `inventory` and `targets` commands
// against a fake API server, requests recorded.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../support/fake_server.hpp"
#include "../support/request_log.hpp"
#include "run_binary.hpp"

namespace corvcli::e2e {
namespace {

using nlohmann::json;

// A test registers its routes with answer(), calls start(), runs the program and then compares its
// output with the requests in `seen`. The token is set for every test, the server's URL only by
// start().
class ConnectionCommands : public ::testing::Test {
protected:
    ConnectionCommands() {
        env["CORVCLI_TOKEN"] = "cvk_test";
    }

    // Call this after the routes are registered and before run(), which passes `env` to the
    // program as it stands at that moment.
    void start() {
        api.start();
        env["CORVCLI_SERVER"] = api.url();
    }

    Result run(std::vector<std::string> args, std::string input = "") {
        return run_binary({std::move(args), std::move(input), env, home.path().string(), std::nullopt});
    }

    // A handler that records the request and answers `body`.
    httplib::Server::Handler answer(std::string body) {
        // `body` is copied into the handler, which runs long after answer() has returned; `seen`
        // is reached through the fixture.
        return [this, body](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            res.set_content(body, "application/json");
        };
    }

    cv_test::RequestLog seen;
    cv_test::TempDir home;
    std::map<std::string, std::string> env = program_env(home);
    // Declared last and so destroyed first, while the `seen` its handlers write to is still there.
    cv_test::FakeServer api;
};

TEST_F(ConnectionCommands, RunWithoutWaitingPrintsTheOperationId) {
    api.server().Post("/api/v1/connections/ldap/run", answer(R"({"id":"op-7","state":"running"})"));
    start();
    Result r = run({"connection", "run", "ldap", "--no-wait"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "op-7\n");
    EXPECT_EQ(seen.lines(), (std::vector<std::string>{"POST /api/v1/connections/ldap/run"}));
    // Even with nothing to pass on, the POST carries an empty JSON object as its body.
    EXPECT_EQ(seen.bodies(), (std::vector<std::string>{"{}"}));
}

// Status 3 tells an operation that ended as failed from an error of the command itself, which
// exits 1. The progress line goes to stderr, the report on the run to stdout.
TEST_F(ConnectionCommands, ARunWhoseOperationFailsExitsThreeAfterTheReport) {
    api.server().Post("/api/v1/connections/ldap/run", answer(R"({"id":"op-7","kind":"connection_run","state":"running"})"));
    api.server().Get("/api/v1/operations/op-7", answer(R"({"id":"op-7","kind":"connection_run","state":"failed"})"));
    api.server().Get("/api/v1/connections/ldap/runs", answer(R"({"items":[{"id":"r3","state":"failed","error":"bind refused"}]})"));
    start();
    Result r = run({"connection", "run", "ldap"});
    EXPECT_EQ(r.status, 3) << r.err;
    EXPECT_EQ(r.err, "connection_run running\n");
    // The three lines compared are 13, 17 and 23 bytes long with their newlines, 53 in all. Change
    // the count along with the text.
    EXPECT_EQ(r.out.substr(0, 53), "run:      r3\nstate:    failed\nerror:    bind refused\n");
    // The order matters: start the run, ask for the operation until it has ended, then fetch the
    // newest entry of the list for the report.
    EXPECT_EQ(seen.lines(),
              (std::vector<std::string>{"POST /api/v1/connections/ldap/run", "GET /api/v1/operations/op-7",
                                        "GET /api/v1/connections/ldap/runs?limit=1"}));
}

TEST_F(ConnectionCommands, CloudDiscoverWithEmptyStdin) {
    start();
    // The `-` makes the command read stdin, which run() leaves empty by default. The arguments are
    // well formed, so this exits 1 and not 2.
    Result r = run({"connection", "cloud-discover", "-"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: expected Cloud discovery JSON on stdin\n");
    EXPECT_TRUE(seen.empty());
}

TEST_F(ConnectionCommands, ShowAlignsValuesAndShowsAHeldLastRunOnce) {
    api.server().Get("/api/v1/connections/ldap",
                     answer(R"({"name":"ldap","kind":"directory","credential_set":"yes",)"
                            R"("held_run":{"id":"r2","state":"held"},"last_run":{"id":"r2","state":"held"}})"));
    start();
    Result r = run({"connection", "show", "ldap"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The search text starts with the newline of the blank line before the section, so the cut
    // keeps the newline that ends the `enabled` row. Absent fields show as `null` or `-`,
    // depending on the row.
    EXPECT_EQ(r.out.substr(0, r.out.find("\nheld run:\n")),
              "connection: ldap\n"
              "kind:       directory\n"
              "config:     null\n"
              "credential: \u2013\n"
              "label keys: -\n"
              "limits:     null\n"
              "enabled:    -\n");
    // Both runs in the reply have the id r2, so the run is printed under `held run` alone.
    EXPECT_EQ(r.out.find("last run:"), std::string::npos);
    EXPECT_NE(r.out.find("\nheld run:\nrun:      r2\n"), std::string::npos);
}

TEST_F(ConnectionCommands, InventoryDryRunThatWouldBeHeld) {
    api.server().Post("/api/v1/connections/inv1/push",
                      answer(R"({"exceeded":["hosts_changed"],"approver":"ops","effect":{"hosts_changed":40}})"));
    start();
    home.write("hosts.json", R"([{"key":"k1","host":"web-1"}])");
    // The first round has no format option and expects the table, the second expects JSON. Both
    // must exit 3, as the server reports an exceeded limit.
    for (const std::vector<std::string>& format : {std::vector<std::string>{}, std::vector<std::string>{"-o", "json"}}) {
        std::vector<std::string> args{"inventory", "push", "inv1", "hosts.json", "--dry-run"};
        args.insert(args.end(), format.begin(), format.end());
        Result r = run(args);
        EXPECT_EQ(r.status, 3) << r.err;
        if (format.empty()) {
            EXPECT_TRUE(r.out.ends_with("members pending:     -\n"
                                        "would be held: exceeds hosts_changed (decided by ops)\n"))
                << r.out;
            EXPECT_NE(r.out.find("hosts changed:       40\n"), std::string::npos);
        } else {
            EXPECT_EQ(json::parse(r.out)["approver"], "ops");
        }
    }
    EXPECT_EQ(seen.lines(), (std::vector<std::string>(2, "POST /api/v1/connections/inv1/push?dry_run=true")));
    EXPECT_EQ(seen.at(0).body, R"([{"key":"k1","host":"web-1"}])");
    EXPECT_EQ(seen.at(0).header("Content-Type"), "application/json");
}

TEST_F(ConnectionCommands, APushOfAFileThatIsNotUtf8SendsNothing) {
    start();
    // The byte 0xE9 opens a three-byte sequence in UTF-8, but a newline follows it instead of a
    // continuation byte, so the file cannot be decoded.
    const auto file = home.write("hosts.csv", "key\nk\xE9\n");
    Result r = run({"inventory", "push", "inv1", "hosts.csv"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "error: " + file.string() + ": stream did not contain valid UTF-8\n");
    EXPECT_TRUE(seen.empty());
}

TEST_F(ConnectionCommands, TargetsShowAndDiff) {
    api.server().Get("/api/v1/targets/s",
                     answer(R"({"name":"s","targets":[{"key":"a","address":"10.0.0.1","attrs":{"env":"prod","zone":"z1"}},)"
                            R"({"key":"b","address":"10.0.0.2","attrs":{"env":"dev","rack":"r7"}}]})"));
    api.server().Get("/api/v1/targets/s/versions/7/diff", answer(R"({"against":5,"version":7})"));
    start();
    Result show = run({"targets", "show", "s", "--q", "web 1"});
    EXPECT_EQ(show.status, 0) << show.err;
    // The attribute columns are the union of the keys of all targets, in alphabetical order: `env`
    // is on both, `rack` only on b, `zone` only on a. A gap shows as `-`, and NAME stays though no
    // target has one.
    EXPECT_TRUE(show.out.ends_with("\n\n"
                                   "KEY  ADDRESS   NAME  ENV   RACK  ZONE\n"
                                   "a    10.0.0.1  -     prod  -     z1\n"
                                   "b    10.0.0.2  -     dev   r7    -\n"))
        << show.out;
    Result diff = run({"targets", "diff", "s", "7", "--against", "5"});
    EXPECT_EQ(diff.status, 0) << diff.err;
    // The reply lists no changes, so the heading is all that is printed.
    EXPECT_EQ(diff.out, "v5 \u2192 v7\n");
    EXPECT_EQ(seen.lines(), (std::vector<std::string>{"GET /api/v1/targets/s?q=web%201",
                                                      "GET /api/v1/targets/s/versions/7/diff?against=5"}));
}

}  // namespace
}  // namespace corvcli::e2e
