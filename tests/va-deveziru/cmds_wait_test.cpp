// Waiting for long server operations and finding a host's agent, over an
// in-memory API.

#include <gtest/gtest.h>

#include <deque>

#include <nlohmann/json.hpp>

#include "cmds_testing.hpp"
#include "cv-core/text.hpp"
#include "va-deveziru/cmds/helpers.hpp"

namespace va_deveziru {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;

class WaitOperation : public testing::CommandFixture, public ::testing::Test {
protected:
    // Each poll of "op 1" gets the next of `polls`.
    void serve(std::vector<json> polls) {
        // The replies are kept in a member because the handler runs after serve() has returned.
        polls_.assign(polls.begin(), polls.end());
        routes.on(api::Method::Get, "/api/v1/operations/*", [this](const cv_test::Call&) {
            // Once the queue is empty a poll fails with status 500, so a wait that polls more
            // often than planned ends in an error instead of going on. serve({}) makes every poll
            // fail this way.
            if (polls_.empty()) return cv_test::reply(500);
            // Copied out first, since pop_front destroys the element.
            json next = polls_.front();
            polls_.pop_front();
            return cv_test::json_reply(next);
        });
    }

    // The wait for the operation `started` started (null: an empty reply),
    // its final operation read whole.
    json wait(const json& started) {
        const cmds::RecordAndText done =
            cmds::wait_operation(env(), started.is_null() ? std::string() : started.dump(), render::RecordReads{});
        // The text and the parsed record that come back must describe the same operation.
        EXPECT_EQ(json::parse(done.body), done.record);
        return done.record;
    }

    std::deque<json> polls_;
};

json op(std::string state, json progress = nullptr) {
    json o{{"id", "op 1"}, {"state", std::move(state)}};
    // The member is left out rather than set to null, because the tests compare whole operations
    // for equality.
    if (!progress.is_null()) o["progress"] = std::move(progress);
    return o;
}

TEST_F(WaitOperation, WritesEachNewProgressLineOnceAndReturnsTheFinalOperation) {
    // The starting reply writes the 25% line, the first two polls repeat it and write nothing, the
    // third writes 50%, and the fourth is final and returns without a line.
    serve({op("running", 0.25), op("running", 0.25), op("running", 0.5), op("succeeded", 1)});
    const json done = wait(op("running", 0.25));
    EXPECT_EQ(done, op("succeeded", 1));
    EXPECT_EQ(err.str(), "operation running: 25%\noperation running: 50%\n");
    EXPECT_EQ(out.str(), "");
    // Four polls of one target, with the blank in the id sent as %20.
    EXPECT_EQ(requests(), std::vector<std::string>(4, "/api/v1/operations/op%201"));
    // One wait for each poll, at the two-second interval that env() sets.
    EXPECT_EQ(waits, std::vector<milliseconds>(4, milliseconds(2000)));
}

TEST_F(WaitOperation, AFailedOperationIsReturnedForTheCallerToJudge) {
    json failed = op("failed");
    failed["kind"] = "validate";
    failed["error"] = "render failed";
    serve({failed});
    // A start without a state does not count as final, so the operation is polled.
    json start{{"id", "op 1"}, {"kind", "validate"}};
    // The failure comes back as a value with its error member intact, not as an exception.
    EXPECT_EQ(wait(start), failed);
    // Without a state the line is the kind and one space.
    EXPECT_EQ(err.str(), "validate \n");
}

TEST_F(WaitOperation, AFinalReplyReturnsAtOnce) {
    // With no replies queued, a needless poll would surface as an error.
    serve({});
    for (const char* state : {"succeeded", "failed"}) {
        EXPECT_EQ(wait(op(state)), op(state));
    }
    EXPECT_EQ(err.str(), "");
    EXPECT_TRUE(requests().empty());
    EXPECT_TRUE(waits.empty());
}

TEST_F(WaitOperation, AReplyWithoutATextIdIsAnErrorEvenWhenFinal) {
    // The id is checked before the state: the first reply below has succeeded and is still
    // refused. A numeric id counts as none.
    serve({});
    // A long reply is quoted in part.
    const json long_reply{{"id", 7}, {"note", std::string(1000, 'n')}};
    for (const json& reply :
         {json{{"state", "succeeded"}}, json{{"id", 7}, {"state", "running"}}, json(nullptr), long_reply}) {
        try {
            wait(reply);
            ADD_FAILURE() << "no error for " << reply;
        } catch (const cv_core::UsageError&) {
            ADD_FAILURE() << "a usage error for " << reply;
        } catch (const cv_core::Error& e) {
            // The null case sends an empty body, yet the message quotes it as "null", the dump of
            // a null value.
            EXPECT_EQ(e.full_text(), "no operation id in " + cv_core::text::excerpt(reply.dump())) << reply;
            // The bound shows that the thousand letters of the long reply were cut.
            EXPECT_LT(e.full_text().size(), 300u);
        }
    }
    EXPECT_TRUE(requests().empty());
}

TEST_F(WaitOperation, AFailedPollEndsTheWaitWithItsError) {
    serve({op("running")});
    try {
        // The start writes the queued line, the first poll the running line, and the second poll
        // finds the queue empty and gets the 500. The API error passes through with its status,
        // and the lines already written stay.
        wait(op("queued"));
        ADD_FAILURE() << "no error";
    } catch (const api::ApiError& e) {
        EXPECT_EQ(e.status(), 500);
    }
    EXPECT_EQ(err.str(), "operation queued\noperation running\n");
}

// Without a textual kind the line says "operation", a state that is not text leaves nothing after
// the blank, and progress that is not a number is dropped.
TEST(ProgressLine, Texts) {
    struct Case {
        json operation;
        std::string line;
    };
    // 0.125 and 0.375 are exact in binary, so 12.5 and 37.5 are true halves and go to the even 12
    // and 38. Replaced control characters appear as EF BF BD, the UTF-8 form of U+FFFD. Some
    // literals are split before "b" because it is a hex digit and would otherwise join the escape.
    const std::vector<Case> cases{
        {{{"state", "running"}, {"progress", 0.25}}, "operation running: 25%"},
        {{{"kind", "render"}, {"state", "running"}, {"progress", 1}}, "render running: 100%"},
        {{{"state", "running"}, {"progress", 0.125}}, "operation running: 12%"},  // an exact half goes to even
        {{{"state", "running"}, {"progress", 0.375}}, "operation running: 38%"},
        {{{"state", "running"}, {"progress", 0}}, "operation running: 0%"},
        {{{"state", "running"}, {"progress", "half"}}, "operation running"},
        {{{"kind", 3}, {"state", nullptr}}, "operation "},
        {json::object(), "operation "},
        {{{"kind", "pull\x1b[2J"}, {"state", "running"}}, "pull\xEF\xBF\xBD[2J running"},
        // The line stays one line: a line feed is a blank, a carriage return and C1 are shown.
        {{{"kind", "val\nidate"}, {"state", "run\r\nning"}}, "val idate run\xEF\xBF\xBD ning"},
        {{{"kind", "a\xc2\x9b" "b"}, {"state", "x\ty\n"}}, "a\xEF\xBF\xBD" "b x y "},
    };
    for (const Case& c : cases) EXPECT_EQ(cmds::progress_line(c.operation), c.line) << c.operation;
}

class ResolveAgent : public testing::CommandFixture, public ::testing::Test {
protected:
    void SetUp() override {
        routes.on(api::Method::Get, "/api/v1/hosts/*", [](const cv_test::Call& call) {
            // The rest of the path arrives decoded: the request says web%201, the comparison "web
            // 1".
            const std::string& host = call.rest;
            json agents = json::array();
            if (host == "web 1") agents = {{{"id", "t"}, {"kind", "telegraf"}}, {{"id", "v"}, {"kind", "vector"}}};
            if (host == "db") agents = {{{"id", "d"}, {"kind", "logstash"}}, {{"id", "x"}}};
            if (host == "twin") agents = {{{"id", "a"}, {"kind", "vector"}}, {{"id", "b"}, {"kind", "vector"}}};
            // This host's reply has no agents member at all, while an unlisted name such as
            // "empty" gets an empty array.
            if (host == "bare") return cv_test::json_reply(json::object());
            return cv_test::json_reply(json{{"name", host}, {"agents", agents}});
        });
    }

    std::string failure(std::string_view host, std::optional<AgentKind> kind, bool usage = false) {
        try {
            cmds::resolve_agent(env(), host, kind);
        } catch (const cv_core::Error& e) {
            // The cast tells the two kinds of error apart within one handler; `usage` says which
            // is expected.
            EXPECT_EQ(dynamic_cast<const cv_core::UsageError*>(&e) != nullptr, usage) << e.full_text();
            return e.full_text();
        }
        return "no error";
    }
};

TEST_F(ResolveAgent, PicksTheOneAgentOfAKind) {
    EXPECT_EQ(cmds::resolve_agent(env(), "web 1", AgentKind::Vector), (json{{"id", "v"}, {"kind", "vector"}}));
    // The host's own record holds its agents, so one request is enough.
    EXPECT_EQ(requests(), std::vector<std::string>{"/api/v1/hosts/web%201"});
    // An agent without a kind is no agent of any kind, but counts without one.
    EXPECT_EQ(cmds::resolve_agent(env(), "db", AgentKind::Logstash), (json{{"id", "d"}, {"kind", "logstash"}}));
}

TEST_F(ResolveAgent, NoneOrSeveral) {
    // Several agents without a kind is a usage error, since adding --kind can settle it.
    EXPECT_EQ(failure("web 1", std::nullopt, true), "host web 1 has several agents; give --kind");
    EXPECT_EQ(failure("web 1", AgentKind::Logstash), "host web 1 has no logstash agent");
    EXPECT_EQ(failure("db", std::nullopt, true), "host db has several agents; give --kind");
    // Here the kind was already given and cannot decide between the two, so the error is a plain
    // one.
    EXPECT_EQ(failure("twin", AgentKind::Vector), "host twin has several vector agents");
    EXPECT_EQ(failure("empty", std::nullopt), "host empty has no agents");
    // A missing list reads the same as an empty one.
    EXPECT_EQ(failure("bare", std::nullopt), "host bare has no agents");
    EXPECT_EQ(failure("bare", AgentKind::ElasticAgent), "host bare has no elastic-agent agent");
}

}  // namespace
}  // namespace va_deveziru
