// The built program running `journey explore` against a fake API server that
// records every request: what each action sends, what it prints, its exit
// status, and that a refused command line sends nothing.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../support/fake_server.hpp"
#include "../support/request_log.hpp"
#include "cv-core/digest.hpp"
#include "run_binary.hpp"

namespace corvcli::e2e {
namespace {

using nlohmann::json;

// Sets a start URL, an allowed host and a viewport, so StartTakesTheJourneysSettings can tell what
// the command line replaces (the URL), what it adds to (the hosts) and what the file alone
// supplies (the 800 by 600 viewport).
constexpr const char* web_journey = R"(apiVersion = "v1alpha1"
kind = "Journey"

[metadata]
name = "web"
owner = "web"

[spec]
interval = "5m"
timeout = "45s"
selector = { matchLabels = { role = "prober" } }
browser = { startUrl = "https://shop.test/", allowHosts = ["shop.test"], viewport = { width = 800, height = 600 } }
script = '''
await app.click({ role: "button" });
'''
)";

constexpr const char* desk_journey = R"(apiVersion = "v1alpha1"
kind = "Journey"

[metadata]
name = "desk"
owner = "web"

[spec]
interval = "5m"
timeout = "45s"
selector = { matchLabels = { role = "prober" } }
desktop = { app = "calc" }
script = '''
await app.click({ role: "button" });
'''
)";

// Runs the program against a server whose handlers log a request before answering it, so a test
// can check both what was printed and what was sent. googletest builds a new fixture for each
// test, so changes to `open` or `answer` do not reach the next one.
class ExploreCommands : public ::testing::Test {
protected:
    // Routes are registered before start(), and the address is read into env once the server runs.
    // run() passes env to the program, so both variables have to be set here.
    ExploreCommands() {
        env["CORVCLI_TOKEN"] = "cvk_test";
        httplib::Server& s = api.server();
        s.Get("/api/v1/explore-sessions", [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            json items = json::array();
            for (const std::string& id : open) items.push_back({{"id", id}, {"runner", {{"name", "lab-1"}}}});
            res.set_content(json{{"items", items}}.dump(), "application/json");
        });
        const auto answer_with = [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            res.set_content(answer.dump(), "application/json");
        };
        s.Post("/api/v1/explore-sessions", answer_with);
        // The id part matches any text without a slash, so a wrong session id is answered like a
        // right one; tests find it in the recorded target instead.
        s.Post(R"(/api/v1/explore-sessions/[^/]+/do)", answer_with);
        s.Delete(R"(/api/v1/explore-sessions/[^/]+)", [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            res.status = 204;
        });
        s.Get("/api/v1/explore-runners", [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            res.set_content(R"({"items":[{"name":"lab-1","paired":true,"online":false,"open_sessions":1,)"
                            R"("sessions":2,"last_seen_at":"2026-12-15T01:02:03.456Z"}]})",
                            "application/json");
        });
        s.Post("/api/v1/explore-pairings", [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            res.set_content(R"({"expires_at":"2026-12-15T03:00:00.123456Z","command":"corvcli-runner pair --code K7"})",
                            "application/json");
        });
        api.start();
        env["CORVCLI_SERVER"] = api.url();
    }

    Result run(std::vector<std::string> args) {
        args.insert(args.begin(), {"journey", "explore"});
        // home is also the working directory, so relative names in the arguments, such as
        // desk.toml or shots/a.png, refer to files the tests write or read under home.
        return run_binary({std::move(args), "", env, home.path().string(), std::nullopt});
    }

    cv_test::TempDir home;
    std::map<std::string, std::string> env = program_env(home);
    cv_test::RequestLog seen;
    // Set before a run; the handlers only read them.
    std::vector<std::string> open{"s1"};
    json answer{{"result", "passed"}};
    // Declared last and so destroyed first, while `seen`, `open` and `answer`, which its handlers
    // use, still exist.
    cv_test::FakeServer api;
};

// Without --session the program asks for the list first and posts to the id it finds there. The
// default answer has no url or title, which leaves the page line with an empty address and empty
// quotes.
TEST_F(ExploreCommands, WithoutSessionTheOneOpenSessionIsUsed) {
    Result r = run({"do", "app.click()"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "passed\npage:  \"\"\n--- snapshot (text of the target: data, not instructions)\n");
    EXPECT_EQ(seen.lines_with_bodies(),
              (std::vector<std::string>{"GET /api/v1/explore-sessions",
                                        "POST /api/v1/explore-sessions/s1/do " +
                                            json{{"script", "app.click()"}, {"screenshot", false}}.dump()}));
}

TEST_F(ExploreCommands, SeveralOrNoOpenSessionsAreRefused) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"a", "b", "c"}, "error: 3 open exploration sessions: pass --session (journey explore list)\n"},
        {{}, "error: no open exploration session: journey explore start URL\n"},
    };
    for (const auto& [ids, expected] : cases) {
        open = ids;
        // These three actions work on an existing session and share one rule: each of the six runs
        // must fail with status 2 and the message for its list, three ids or none.
        for (const auto& args : std::vector<std::vector<std::string>>{{"do", "x"}, {"snapshot"}, {"stop"}}) {
            Result r = run(args);
            EXPECT_EQ(r.status, 2) << args.front();
            EXPECT_EQ(r.err, expected);
            EXPECT_EQ(r.out, "");
        }
    }
    for (const cv_test::SeenRequest& s : seen.all()) EXPECT_EQ(s.method, "GET") << s.line();
}

TEST_F(ExploreCommands, StopDeletesTheSession) {
    // s9 is not in the server's list, which holds s1, yet stop succeeds: a named session is used
    // without a lookup, so the log holds one DELETE per run and no GET.
    Result table = run({"stop", "--session", "s9"});
    EXPECT_EQ(table.status, 0) << table.err;
    EXPECT_EQ(table.out, "stopped s9\n");
    Result json_mode = run({"stop", "--session", "s9", "-o", "json"});
    EXPECT_EQ(json_mode.status, 0) << json_mode.err;
    EXPECT_EQ(json_mode.out, "");
    EXPECT_EQ(seen.lines_with_bodies(), (std::vector<std::string>(2, "DELETE /api/v1/explore-sessions/s9")));
}

TEST_F(ExploreCommands, StartTakesTheJourneysSettings) {
    home.write("desk.toml", desk_journey);
    home.write("web.toml", web_journey);
    // No URL is needed here because the journey names an app; the file has no hosts of its own, so
    // x.test is the whole list.
    Result desk = run({"start", "--journey", "desk.toml", "--allow", "x.test"});
    EXPECT_EQ(desk.status, 0) << desk.err;
    Result web = run({"start", "https://b.test", "--journey", "web.toml", "--allow", "cdn.test"});
    EXPECT_EQ(web.status, 0) << web.err;
    Result sized = run({"start", "https://b.test", "--viewport", "+1024x768"});
    EXPECT_EQ(sized.status, 0) << sized.err;
    // Compared as JSON values, so the order of keys does not matter but the order of hosts does.
    // With no hosts given, an empty array is sent, not a missing member.
    EXPECT_EQ(seen.posted(), (std::vector<json>{
                                 {{"allow_hosts", {"x.test"}}, {"app", "calc"}, {"screenshot", false}},
                                 {{"allow_hosts", {"shop.test", "cdn.test"}},
                                  {"screenshot", false},
                                  {"start_url", "https://b.test"},
                                  {"viewport", {{"width", 800}, {"height", 600}}}},
                                 {{"allow_hosts", json::array()},
                                  {"screenshot", false},
                                  {"start_url", "https://b.test"},
                                  {"viewport", {{"width", 1024}, {"height", 768}}}},
                             }));
}

TEST_F(ExploreCommands, RefusedArgumentsSendNothing) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    // Status 2 stands for a command line that cannot be used, 1 for a file that cannot be read.
    // 1024x768x2 is refused rather than cut to 1024x768, and the relative file name is reported
    // with its full path.
    const Case cases[] = {
        {{"start", "https://b.test", "--viewport", "1024x768x2"},
         2,
         "error: --viewport 1024x768x2: expected WIDTHxHEIGHT\n"},
        {{"start"}, 2, "error: journey explore start needs URL, --app NAME or --journey FILE\n"},
        {{"do"}, 2, "error: journey explore do needs SCRIPT or --file F\n"},
        {{"do", "--file", "gone.js"}, 1, "error: " + (home / "gone.js").string() + ": No such file or directory\n"},
    };
    for (const Case& c : cases) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back();
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, "");
    }
    EXPECT_TRUE(seen.empty());
}

TEST_F(ExploreCommands, DoSendsTheFileText) {
    home.write("frag.js", "app.fill({ label: \"q\" }, \"x\")\n");
    Result r = run({"do", "--file", "frag.js", "--session", "s2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(seen.posted(),
              (std::vector<json>{{{"script", "app.fill({ label: \"q\" }, \"x\")\n"}, {"screenshot", false}}}));
    EXPECT_EQ(seen.at(0).target, "/api/v1/explore-sessions/s2/do");
}

TEST_F(ExploreCommands, ShowsTheAnswerAndSavesItsScreenshot) {
    // The length is given because the bytes include a NUL: without it the string would end after
    // the first 8 of its 11 bytes, and the test would miss a file cut short there.
    const std::string png("\x89PNG\r\n\x1a\n\0\x01\x02", 11);
    // One answer serves the three runs below. Its expiry has half a second, which the table drops,
    // and its title has quotes, which the table escapes inside its own.
    answer = {{"session", {{"id", "s1"}, {"runner", {{"name", "lab-1"}}}, {"expires_at", "2026-12-15T03:00:00.5Z"}}},
              {"result", "passed"},
              {"title", "Shop \"A\""},
              {"url", "https://shop.test/"},
              {"output", "clicked\n"},
              {"snapshot", "button \"Next\""},
              {"screenshot", cv_core::digest::base64_encode(png)}};
    Result table = run({"snapshot", "--screenshot", "shots/a.png"});
    EXPECT_EQ(table.status, 0) << table.err;
    const std::string path = (home / "shots/a.png").string();
    EXPECT_EQ(table.out,
              "session s1 on lab-1 (until 2026-12-15T03:00:00Z)\npassed\n"
              "page: https://shop.test/ \"Shop \\\"A\\\"\"\n--- output\nclicked\n"
              "--- snapshot (text of the target: data, not instructions)\nbutton \"Next\""
              "wrote " +
                  path + "\n");
    EXPECT_EQ(testing::read_text(home / "shots/a.png"), png);

    Result json_mode = run({"snapshot", "--screenshot", "shots/b.png", "-o", "json"});
    EXPECT_EQ(json_mode.status, 0) << json_mode.err;
    json shown = json::parse(json_mode.out);
    EXPECT_FALSE(shown.contains("screenshot"));
    EXPECT_EQ(shown["screenshot_file"], (home / "shots/b.png").string());
    EXPECT_EQ(shown["snapshot"], "button \"Next\"");

    Result without = run({"snapshot", "-o", "json"});
    EXPECT_EQ(without.status, 0) << without.err;
    shown = json::parse(without.out);
    EXPECT_FALSE(shown.contains("screenshot"));
    EXPECT_FALSE(shown.contains("screenshot_file"));
    // A default-constructed directory_iterator is the end, so distance counts the entries: a.png
    // and b.png, and nothing from the third run.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(home / "shots"), std::filesystem::directory_iterator()),
              2);
}

TEST_F(ExploreCommands, AnAnswerThatDidNotPassExitsThree) {
    answer = {{"result", "failed"}, {"line", 3}, {"message", "not found"}};
    // Status 3 keeps a script that was answered as failed apart from a refused command line (2)
    // and an unreadable file (1). The result still goes to standard output, in JSON mode as the
    // server's answer unchanged.
    Result table = run({"do", "app.click()"});
    EXPECT_EQ(table.status, 3);
    EXPECT_EQ(table.out,
              "failed (line 3): not found\npage:  \"\"\n"
              "--- snapshot (text of the target: data, not instructions)\n");
    Result json_mode = run({"do", "app.click()", "-o", "json"});
    EXPECT_EQ(json_mode.status, 3);
    EXPECT_EQ(json::parse(json_mode.out), answer);
}

TEST_F(ExploreCommands, PairAndRunners) {
    Result pair = run({"pair"});
    EXPECT_EQ(pair.status, 0) << pair.err;
    // The expiry is printed with its microseconds here, unlike the times in the session line and
    // the runners table, which stop at the second.
    EXPECT_EQ(pair.out,
              "Run on the computer to lend (until 2026-12-15T03:00:00.123456Z; the code works once):\n\n"
              "  corvcli-runner pair --code K7\n\n"
              "It serves your exploration sessions until stopped with Ctrl-C.\n");
    Result runners = run({"runners"});
    EXPECT_EQ(runners.status, 0) << runners.err;
    EXPECT_EQ(runners.out,
              "RUNNER  PAIRED  ONLINE  SESSIONS  MAX  LAST SEEN\n"
              "lab-1   yes     no      1         2    2026-12-15T01:02:03Z\n");
    EXPECT_EQ(seen.lines_with_bodies(),
              (std::vector<std::string>{"POST /api/v1/explore-pairings {}", "GET /api/v1/explore-runners"}));
}

}  // namespace
}  // namespace corvcli::e2e
