// The built program running the rollout, pin and releases commands against
// a fake API server that records every request.

#include <gtest/gtest.h>

#include <deque>
#include <mutex>

#include <nlohmann/json.hpp>

#include "../support/fake_server.hpp"
#include "../support/request_log.hpp"
#include "../support/test_pki.hpp"
#include "run_binary.hpp"

namespace corvcli::e2e {
namespace {

using nlohmann::json;

// Runs the rollout, pin and releases commands of the built program against a fake server, checking
// exit status, exact output, and the order and bodies of the requests. A test calls start before
// run, because start registers the routes, starts the server it is given and puts the address in
// `env`. Handlers made by answer return fixed JSON, while the RO-7 route takes its replies one by
// one from `polls`, which a test fills before running "rollout wait" to play out a rollout's
// progress. Requests are logged in `seen`.
class Rollouts : public ::testing::Test {
protected:
    Rollouts() {
        env["CORVCLI_TOKEN"] = "cvk_test";
    }

    Result run(std::vector<std::string> args) {
        return run_binary({std::move(args), "", env, home.path().string(), std::nullopt});
    }

    // Records each request, then answers `reply`.
    httplib::Server::Handler answer(json reply) {
        // `reply` is copied into the handler, which outlives this call.
        return [this, reply](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            res.set_content(reply.dump(), "application/json");
        };
    }

    // Registers the routes every test may use, then starts `server`.
    void start(cv_test::FakeServer& server) {
        // Taking the server as a parameter lets the TLS test use the same routes on a server of
        // its own.
        auto& s = server.server();
        // "rollout start" without a revision takes its target from here, so 17 is what the tests
        // expect as "to_revision".
        s.Get("/api/v1/spec/revisions/latest", answer({{"revision", 17}}));
        s.Post("/api/v1/rollouts",
               answer({{"number", 12}, {"agent_kind", "telegraf"}, {"from_revision", 16}, {"to_revision", 17}}));
        s.Post("/api/v1/rollouts/42/pause", answer({{"number", 42}, {"state", "paused"}}));
        s.Post("/api/v1/rollouts/RO-1/start-stage", answer({{"number", 1}, {"state", "running"}}));
        s.Get("/api/v1/rollouts/RO-7", [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            // The server may handle requests on its own worker threads, so looking at the front
            // and removing it have to be one step.
            const std::lock_guard lock(mutex);
            // Polling more often than the test planned gets a 500, not a repeat of the last state;
            // it also keeps front() from being called on an empty queue.
            if (polls.empty()) {
                res.status = 500;
                return;
            }
            res.set_content(polls.front().dump(), "application/json");
            polls.pop_front();
        });
        // The first item has a fraction of a second in its time; the second lacks both rollout and
        // time, to show how absent fields print.
        s.Get("/api/v1/releases", answer(json::parse(R"({"items": [
            {"agent_kind": "telegraf", "revision": 17, "rollout_id": "ro-12", "set_at": "2026-03-01T10:00:00.5Z"},
            {"agent_kind": "vector", "revision": 9}]})")));
        // A single agent, so "--agent web1" resolves to ag-7 without a --kind.
        s.Get("/api/v1/hosts/web1", answer(json::parse(R"({"name": "web1", "agents": [{"id": "ag-7", "kind": "telegraf"}]})")));
        s.Post("/api/v1/pins", answer({{"id", "p1"}, {"revision", 12}, {"agents", 40}}));
        // One pin on a single agent and one on kinds with an empty selector, the two forms of
        // target that "pin list" has to describe.
        s.Get("/api/v1/pins", answer(json::parse(R"({"items": [
            {"id": "p1", "revision": 12, "agent_id": "ag-7", "agents": 1, "active_now": true, "reason": "hold"},
            {"id": "p2", "revision": 13, "agent_kinds": ["telegraf", "vector"], "selector": {}, "agents": 40,
             "active_now": false, "starts_at": "2026-03-01T10:00:00Z", "reason": "freeze"}]})")));
        // The pattern accepts a slash inside the id, which the delete test uses.
        s.Delete(R"(/api/v1/pins/.+)", [this](const httplib::Request& req, httplib::Response& res) {
            seen.record(req);
            res.status = 204;
        });
        server.start();
        env["CORVCLI_SERVER"] = server.url();
    }

    // Must stay above `env`, which is initialised from it.
    cv_test::TempDir home;
    std::map<std::string, std::string> env = program_env(home);
    cv_test::RequestLog seen;
    std::mutex mutex;  // guards polls
    std::deque<json> polls;
    // Last, so it stops before what its handlers use goes.
    cv_test::FakeServer api;
};

TEST_F(Rollouts, StartAndPauseOverTls) {
    cv_test::TestPki pki;
    // Local to the test, so it is destroyed before the fixture's log that its handlers write to;
    // `api` is not started here.
    cv_test::FakeServer tls(pki.server());
    start(tls);
    // The program inherits no environment, so the test authority's certificate has to be named for
    // the connection to be accepted.
    env["CORVCLI_CA_CERT"] = pki.ca_cert().string();

    Result r = run({"rollout", "start", "telegraf"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "started RO-12 (telegraf) r16 → r17\n");
    EXPECT_EQ(r.err, "");
    r = run({"rollout", "pause", "42"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "RO-42: paused\n");

    // Starting asks for the latest revision first and then posts it; pausing needs no lookup.
    EXPECT_EQ(seen.lines(), (std::vector<std::string>{"GET /api/v1/spec/revisions/latest", "POST /api/v1/rollouts",
                                                      "POST /api/v1/rollouts/42/pause"}));
    // Bodies are compared as text, so the order of the keys and the explicit nulls count.
    EXPECT_EQ(seen.at(1).body, R"({"agent_kind":"telegraf","policy":null,"to_revision":17})");
    EXPECT_EQ(seen.at(2).body, R"({"reason":null})");
    EXPECT_TRUE(seen.at(2).has_header("idempotency-key"));
}

TEST_F(Rollouts, StartStageNeedsNoReason) {
    start(api);
    Result r = run({"-o", "json", "rollout", "start-stage", "RO-1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::parse(r.out), (json{{"number", 1}, {"state", "running"}}));
    // The "RO-1" form goes into the path as typed, just as the bare 42 does when pausing.
    EXPECT_EQ(seen.lines(), (std::vector<std::string>{"POST /api/v1/rollouts/RO-1/start-stage"}));
    EXPECT_EQ(seen.at(0).body, R"({"reason":null})");
}

// A running rollout with one stage, `applied` of 10 agents done. The extra pair of braces around
// the stage makes "stages" an array of one object; without it the value would be the object
// itself.
json at_stage(int applied) {
    return {{"number", 7},
            {"state", "running"},
            {"current_stage", 0},
            {"stages", {{{"idx", 0}, {"name", "canary"}, {"state", "running"}, {"agents_applied", applied},
                         {"agents_total", 10}}}}};
}

TEST_F(Rollouts, WaitShowsChangedProgressAndEndsOnCompleted) {
    start(api);
    json done = at_stage(10);
    done["state"] = "completed";
    // With no current stage, the last progress line is only "RO-7 completed".
    done["current_stage"] = nullptr;
    // Four replies but three progress lines: the second 3/10 equals the first and prints nothing,
    // 4/10 prints, and the completed state ends the wait.
    polls = {at_stage(3), at_stage(3), at_stage(4), done};
    Result r = run({"rollout", "wait", "RO-7"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Progress goes to standard error, which leaves standard output for the final view alone.
    EXPECT_EQ(r.err,
              "RO-7 running: stage canary running 3/10\n"
              "RO-7 running: stage canary running 4/10\n"
              "RO-7 completed\n");
    EXPECT_EQ(r.out,
              "rollout:     RO-7 -\n"
              "state:       completed\n"
              "revisions:   rnull → rnull\n"
              "change sets: -\n"
              "policy:      -\n"
              "created:     - by -\n"
              "\n"
              "#  STAGE   STATE    APPLIED  BAKE  GUARDRAILS\n"
              "0  canary  running  10/10    -     -\n");
    // Exactly one request per queued reply: the final view is made from the last poll, not from
    // another request.
    EXPECT_EQ(seen.lines(), std::vector<std::string>(4, "GET /api/v1/rollouts/RO-7"));
}

TEST_F(Rollouts, WaitEndingHaltedExitsThreeInBothModes) {
    start(api);
    json halted = at_stage(5);
    halted["state"] = "halted";
    halted["halt_reason"] = "guardrail breached";
    for (const bool json_mode : {false, true}) {
        // Filled again on each pass, since the previous run took the only reply. One is enough,
        // because halted ends the wait at the first poll.
        polls = {halted};
        std::vector<std::string> args{"rollout", "wait", "RO-7"};
        if (json_mode) args.insert(args.begin(), {"--output", "json"});
        Result r = run(args);
        EXPECT_EQ(r.status, 3) << r.err;
        EXPECT_EQ(r.err, "RO-7 halted: stage canary running 5/10\n");
        // JSON mode prints the last reply whole. The text branch compares the first two lines
        // only: the inner find stops at the first newline, the outer one at the second, and the
        // final + 1 keeps that newline.
        if (json_mode) EXPECT_EQ(json::parse(r.out), halted);
        else EXPECT_EQ(r.out.substr(0, r.out.find('\n', r.out.find('\n') + 1) + 1),
                       "rollout:     RO-7 -\nstate:       halted: guardrail breached\n");
    }
}

TEST_F(Rollouts, Releases) {
    start(api);
    Result r = run({"releases"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The half second is dropped from the time, and missing fields show as "-".
    EXPECT_EQ(r.out,
              "AGENT KIND  REVISION  ROLLOUT  SET\n"
              "telegraf    17        ro-12    2026-03-01T10:00:00Z\n"
              "vector      9         -        -\n");
    EXPECT_EQ(seen.lines(), (std::vector<std::string>{"GET /api/v1/releases"}));
}

TEST_F(Rollouts, PinCreateRefusesWhatMakesNoPinBeforeAnyRequest) {
    start(api);
    // No target at all, a selector without a kind, and an agent with two kinds.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, "error: give --selector with --kind, or --agent HOST\n"},
        {{"--selector", "env=prod"}, "error: a selector pin needs --kind\n"},
        {{"--agent", "web1", "--kind", "telegraf", "--kind", "vector"}, "error: an agent pin takes one --kind\n"},
    };
    for (const auto& [extra, message] : cases) {
        // Revision and reason are valid in each case, so only the target options can cause the
        // refusal.
        std::vector<std::string> args{"pin", "create", "--revision", "12", "--reason", "r"};
        args.insert(args.end(), extra.begin(), extra.end());
        Result r = run(args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, message);
        EXPECT_EQ(r.out, "");
    }
    // The server is running, so a request sent before the arguments were checked would show up
    // here.
    EXPECT_TRUE(seen.empty());
}

TEST_F(Rollouts, PinCreateListAndDelete) {
    start(api);
    Result r = run({"pin", "create", "--revision", "12", "--selector", "env=prod", "--kind", "telegraf", "--reason", "r"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "pin p1 to r12: 40 agent(s)\n");
    // The host name is first looked up to find its agent id, which adds a GET before the POST.
    r = run({"pin", "create", "--revision", "12", "--agent", "web1", "--reason", "r"});
    EXPECT_EQ(r.status, 0) << r.err;
    r = run({"pin", "list"});
    EXPECT_EQ(r.status, 0) << r.err;
    // An empty selector reads as "(all hosts)", and an open start or end as "-".
    EXPECT_EQ(r.out,
              "ID  REVISION  TARGET                       AGENTS  ACTIVE  FROM                  UNTIL  REASON\n"
              "p1  r12       agent ag-7                   1       yes     -                     -      hold\n"
              "p2  r13       telegraf,vector (all hosts)  40      no      2026-03-01T10:00:00Z  -      freeze\n");
    // The slash must be encoded as %2F in the request path so the id stays one segment; the
    // message shows it as typed.
    r = run({"pin", "delete", "p/1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "deleted pin p/1\n");
    // The server answers 204 with no body, so the program has to build this object from the id
    // itself.
    r = run({"-o", "json", "pin", "delete", "p/1"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(json::parse(r.out), (json{{"deleted", "p/1"}}));

    EXPECT_EQ(seen.lines(),
              (std::vector<std::string>{"POST /api/v1/pins", "GET /api/v1/hosts/web1", "POST /api/v1/pins",
                                        "GET /api/v1/pins", "DELETE /api/v1/pins/p%2F1", "DELETE /api/v1/pins/p%2F1"}));
    // The selector env=prod becomes a matchLabels object, and the one --kind still goes out as an
    // array.
    EXPECT_EQ(seen.at(0).body, R"({"agent_kinds":["telegraf"],"expires_at":null,"reason":"r","revision":12,)"
                               R"("selector":{"matchLabels":{"env":"prod"}},"starts_at":null})");
    // An agent pin leaves out the selector and kind keys altogether, whereas unset dates are sent
    // as null.
    EXPECT_EQ(seen.at(2).body, R"({"agent_id":"ag-7","expires_at":null,"reason":"r","revision":12,"starts_at":null})");
}

}  // namespace
}  // namespace corvcli::e2e
