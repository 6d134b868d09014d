// The built program running commands through the dispatcher: the registry,
// the host list against a fake API server, and commands not yet in this build.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../support/fake_server.hpp"
#include "../support/request_log.hpp"
#include "run_binary.hpp"

namespace corvcli::e2e {
namespace {

using nlohmann::json;

// serve_hosts() sets up and starts the server, run() starts the program, and `seen` then tells
// which requests were made. Call serve_hosts() first, as it also puts the URL and token into
// `env`.
class Dispatch : public ::testing::Test {
protected:
    Result run(std::vector<std::string> args) {
        return run_binary({std::move(args), "", env, home.path().string(), std::nullopt});
    }

    // The host list in two pages, the first handing out the cursor "next/1".
    void serve_hosts() {
        // The presence of `cursor` alone picks the page, so the program has to send back what it
        // was given to reach web-2. A null `next_cursor` then ends the list.
        api.server().Get("/api/v1/hosts", [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            json page;
            if (!req.has_param("cursor")) {
                page = {{"items", {{{"name", "web-1"}, {"kind", "server"}, {"owner", "web"},
                                    {"last_seen_at", "2026-03-01T10:00:00.5+01:00"}, {"labels", {{"stage", "prod"}}}}}},
                        {"next_cursor", "next/1"}};
            } else {
                // web-2 has no owner, no last-seen time and an empty labels object, which gives a
                // row with `-` in all three columns.
                page = {{"items", {{{"name", "web-2"}, {"kind", "server"}, {"labels", json::object()}}}},
                        {"next_cursor", nullptr}};
            }
            res.set_content(page.dump(), "application/json");
        });
        api.start();
        env["CORVCLI_SERVER"] = api.url();
        env["CORVCLI_TOKEN"] = "cvk_test";
    }

    cv_test::TempDir home;
    std::map<std::string, std::string> env = program_env(home);
    cv_test::RequestLog seen;
    // Last, so it stops before what its handlers use goes.
    cv_test::FakeServer api;
};

TEST_F(Dispatch, HostsRunsEndToEnd) {
    serve_hosts();
    Result r = run({"hosts", "--selector", "stage in (prod)", "--kind", "server", "--sort", "-name"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out,
              "NAME   KIND    OWNER  LAST SEEN             LABELS\n"
              "web-1  server  web    2026-03-01T10:00:00Z  stage=prod\n"
              "web-2  server  -      -                     -\n");
    // Query values are form-encoded: a space becomes `+`, the parentheses %28 and %29, and the
    // slash in the cursor %2F. The second request must repeat the filters and the sort order, or
    // page two would come from another list.
    const std::string query = "/api/v1/hosts?selector=stage+in+%28prod%29&kind=server&sort=-name&limit=1000";
    EXPECT_EQ(seen.targets(), (std::vector<std::string>{query, query + "&cursor=next%2F1"}));
    EXPECT_EQ(seen.header_values("Authorization"), (std::vector<std::string>{"Bearer cvk_test", "Bearer cvk_test"}));
}

TEST_F(Dispatch, HostsInJsonModePrintsTheCombinedList) {
    serve_hosts();
    Result r = run({"-o", "json", "hosts"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(seen.at(0).target, "/api/v1/hosts?limit=1000");
    const json list = json::parse(r.out);
    // One item from each page. The cursor is null in the combined list, since nothing is left to
    // fetch.
    EXPECT_EQ(list["items"].size(), 2u);
    EXPECT_EQ(list["next_cursor"], nullptr);
}

TEST_F(Dispatch, AHostsSelectorThatDoesNotParseIsAUsageError) {
    serve_hosts();
    // `in` needs its values in parentheses. The selector is checked before any request, so it
    // counts as a usage error with status 2, and `seen` stays empty though the server is running.
    Result r = run({"hosts", "--selector", "stage in prod"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("error: invalid selector: ", 0), 0u) << r.err;
    EXPECT_TRUE(seen.empty());
}

TEST_F(Dispatch, CommandsPrintsTheRegistry) {
    // `-o json` does not change this command's output: both calls print the table, and only its
    // own --json below gives a document.
    for (const auto& args : std::vector<std::vector<std::string>>{{"commands"}, {"-o", "json", "commands"}}) {
        Result r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        // The columns are as wide as the longest command name and effect.
        const std::string header = r.out.substr(0, r.out.find('\n'));
        // The header's offsets give the column widths, so the expected row still fits when a
        // longer command is added. With EFFECT at 20, `hosts` gets 15 spaces; `remote-read` takes
        // 11 characters, which are subtracted from the distance to PURPOSE.
        const std::size_t effect = header.find("EFFECT"), purpose = header.find("PURPOSE");
        ASSERT_EQ(header.substr(0, 8), "COMMAND ") << header;
        ASSERT_NE(purpose, std::string::npos) << header;
        // The leading newline ties the match to the start of a row.
        const std::string hosts = "\n" + std::string("hosts").append(effect - 5, ' ') + "remote-read" +
                                  std::string(purpose - effect - 11, ' ') +
                                  "Hosts with their labels; also the way to test a selector\n";
        EXPECT_NE(r.out.find(hosts), std::string::npos) << r.out;
    }
    Result r = run({"commands", "--json", "--assistant"});
    EXPECT_EQ(r.status, 0) << r.err;
    const json document = json::parse(r.out);
    EXPECT_EQ(document["program"], "cv");
    EXPECT_EQ(document["version"], "1.0.0-rc.5");
    // With --assistant the document must leave out `login` and every command whose effect is
    // `remote-write`. A new command of that kind must not turn up here.
    for (const json& c : document["commands"]) {
        EXPECT_EQ(c["usage"].get<std::string>().rfind("corvcli ", 0), 0u);
        EXPECT_NE(c["name"], "login");
        EXPECT_NE(c["effect"], "remote-write");
    }
}

}  // namespace
}  // namespace corvcli::e2e
