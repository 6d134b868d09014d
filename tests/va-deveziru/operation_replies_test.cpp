// The commands that wait for a long server operation, and the replies that
// errors quote, read as their replies are read: of each poll no more than
// its progress and state, the operation over as its command reads it, the
// quoted reply written from its text. Each prints and fails as the code over
// the replies built whole did.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "../support/random_pages.hpp"
#include "../support/record_views.hpp"
#include "../support/temp_dir.hpp"
#include "cv-core/text.hpp"
#include "fleet_testing.hpp"
#include "va-deveziru/cmds/lists.hpp"

namespace va_deveziru {
namespace {

using api::Method;
using nlohmann::json;

// Replies that are no record.
const std::vector<std::string> odd_operation_replies{
    "<html>sign in</html>", "null", " null\n", "[1]", "\"text\"", "", R"({"a":)", "{}"};

// A member whose compact text is longer than an excerpt: a long list, a
// long text of characters of several bytes (one of them across the cut),
// an object of many members out of key order and named twice.
std::string long_member(unsigned seed) {
    switch (seed % 4) {
        case 0: {
            std::string list = "[";
            for (int i = 0; i < 300; ++i) list += i == 0 ? "1" : ",1";
            return list + "]";
        }
        case 1: return "\"" + std::string(seed % 3, 'a') + [] {
            std::string text;
            for (int i = 0; i < 200; ++i) text += "\u00e9\u20ac";
            return text;
        }() + "\"";
        case 2: {
            std::string object = "{";
            for (int i = 99; i >= 0; --i) object += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
            return object + R"("k5":"again","detail":[1])" + "}";
        }
        default: return R"("\u0000\n\"\\ \ud83d\ude00 )" + std::string(300, 'x') + "\"";
    }
}

class OperationReplies : public testing::FleetFixture, public ::testing::Test {
protected:
    // Answers each POST that starts an operation with `status` and
    // `started`, each poll with the next of `polls` (a 500 past them), the
    // runs of the connection with `runs`, the change set with `change_set`.
    OperationReplies() {
        std::ofstream(bundle) << "B";
        for (const char* path : {"/api/v1/connections/c 1/run", "/api/v1/change-sets/cs-1/validate",
                                 "/api/v1/platform/catalog/bundles"}) {
            routes.on(Method::Post, path, [this](const cv_test::Call&) {
                ++posts;
                return cv_test::reply(status, started, "application/problem+json");
            });
        }
        routes.on(Method::Get, "/api/v1/operations/*", [this](const cv_test::Call&) {
            if (next_poll >= polls.size()) return cv_test::reply(500);
            return cv_test::reply(200, polls[next_poll++]);
        });
        routes.on(Method::Get, "/api/v1/connections/c 1/runs",
                  [this](const cv_test::Call&) { return cv_test::reply(200, runs); });
        routes.on(Method::Get, "/api/v1/change-sets/cs-1",
                  [this](const cv_test::Call&) { return cv_test::reply(200, change_set); });
    }

    // A random operation: members of every kind, named twice, nested;
    // `last` appended as its last member.
    std::string operation(cv_test::RandomPages& random, const std::string& last) {
        std::string reply = random.record();
        if (reply.front() != '{') return reply;
        if (random_turn++ % 3 == 0) reply.insert(1, "\"error\":" + long_member(random_turn) + ",");
        if (!last.empty()) reply.insert(reply.size() - 1, (reply.size() > 2 ? "," : "") + last);
        return reply;
    }

    // Runs a whole command line as the program does, `--no-wait` heeded.
    output::ExitStatus run_line(const std::vector<std::string>& args) {
        CliOutcome outcome = parse_cli(args, cli::no_env());
        Cli& cli = std::get<Cli>(outcome);
        cmds::CommandEnv& e = env(cli.global.output == OutputFormat::Json);
        e.no_wait = cli.global.no_wait;
        return cmds::run(std::move(cli.command), e);
    }

    // Files of this test's own: other runs of the suite may run at once.
    const cv_test::TempDir temp;
    const std::string bundle = (temp / "bundle.bin").string();
    int status = 200;
    std::string started;
    std::vector<std::string> polls;
    std::string runs;
    std::string change_set;
    std::size_t posts = 0;
    std::size_t next_poll = 0;
    unsigned random_turn = 0;
};

// Each command over random replies that start an operation (with an id or
// none, odd ones), random polls (running, over, failed with an error of
// every kind, one that is no record): in both outputs, waiting or not, it
// prints, says, exits and fails as the code over the replies built whole.
TEST_F(OperationReplies, CommandsActAsOnTheRepliesReadWhole) {
    using Whole = std::function<output::ExitStatus(const cmds::CommandEnv& env)>;
    struct Case {
        std::vector<std::string> args;
        std::string path;
        Whole whole;
        // The status of the reply that starts the operation.
        int status = 200;
    };
    const std::vector<Case> cases{
        {{"connection", "run", "c 1"}, "/api/v1/connections/c%201/run",
         [](const cmds::CommandEnv& env) { return cv_test::connection_run_whole(env, "c 1"); }},
        {{"changeset", "validate", "cs-1"}, "/api/v1/change-sets/cs-1/validate",
         [](const cmds::CommandEnv& env) { return cv_test::changeset_validate_whole(env, "cs-1"); }},
        {{"platform", "catalog", "import", bundle}, "/api/v1/platform/catalog/bundles",
         [this](const cmds::CommandEnv& env) { return cv_test::catalog_import_whole(env, bundle, "B"); }, 202},
        {{"platform", "catalog", "import", bundle}, "/api/v1/platform/catalog/bundles",
         [this](const cmds::CommandEnv& env) { return cv_test::catalog_import_whole(env, bundle, "B"); }},
    };
    // Errors of a failed operation: a detail of every kind, named twice,
    // none, no object, long.
    const std::vector<std::string> failures{
        R"({"detail":"bad \u001b bundle"})", R"({"detail":[1,"x"]})", R"({"detail":{"a":1},"code":"c"})", R"("text")",
        R"({"detail":"a","detail":7})", R"({"detail":7,"detail":"b"})", R"({"code":"x"})", "null", "[]",
        long_member(0), long_member(1), long_member(2), long_member(3)};
    // The newest runs listed: their lists and label changes of every shape,
    // runs that are no object, named twice, pages that are no list page.
    const std::vector<std::string> run_replies{
        R"({"items":[{"id":"r1","state":"held","effect":{"records":3}}]})",
        R"({"items":[]})",
        R"({"items":[ {"state":"applied","id":"r2","effect":{"changes":[{"host":"h","labels":{"b":{"after":"1"},
            "a":{"before":"x\u001b"},"b":{"before":"2"}}},7],"problem_count":1,"problems":[{"code":"c"}]}} , {"id":"r3"}]})",
        R"({"items":[7,{"id":"r4"}]})",
        R"({"items":[null]})",
        R"({"items":[{"state":"x"}],"items":[{"state":"held","state":"applied","effect":{"targets":{"set":"s",
            "dropped_count":1,"dropped":["d"]}}}]})",
        R"({"items":[{"state":"held","effect":{"records":18446744073709551616}}]})",
        R"({"items":[{"state":["held"],"effect":[]}],"next_cursor":"c"})",
        R"({"items":{}})",
        "<html>x</html>",
        "[1]",
        "",
        "\xef\xbb\xbf" R"({"items":[{"state":"held","effect":{"records":-1180591620717411434497,"n":4.9e-324}}]})",
        R"({"items":[{"state":"held"}],"next_cursor":1e400})",
    };
    const std::vector<std::string> names{"id", "kind", "state", "progress", "error", "x"};
    const std::vector<std::string> nested{"detail", "code", "a", "display_name"};
    for (const Case& c : cases) {
        for (unsigned seed = 1; seed <= 50; ++seed) {
            cv_test::RandomPages random(seed, names, nested);
            const std::string id = seed % 7 == 0 ? R"("id":7)" : R"("id":"op 1")";
            started = seed % 5 == 0 ? odd_operation_replies[(seed / 5 - 1) % odd_operation_replies.size()]
                                    : operation(random, seed % 4 == 0 ? "" : id);
            polls.clear();
            for (unsigned n = seed % 4; n != 0; --n) {
                std::string last = R"("state":"running","progress":0.)" + std::to_string(n);
                if (n == 1) last = seed % 3 == 0 ? R"("state":"succeeded")" : R"("state":"failed")";
                if (n == 1 && seed % 3 == 1) last += ",\"error\":" + failures[seed / 3 % failures.size()];
                polls.push_back(operation(random, last));
            }
            if (seed % 11 == 0 && !polls.empty()) polls.front() = odd_operation_replies[seed % 8];
            // A reply may open with a byte-order mark.
            if (seed % 6 == 1) started.insert(0, "\xef\xbb\xbf");
            if (seed % 4 == 2) {
                for (std::string& poll : polls) poll.insert(0, "\xef\xbb\xbf");
            }
            runs = run_replies[seed % run_replies.size()];
            change_set = json{{"number", 12}, {"validated", seed % 2 == 0}, {"validation", {{"ok", true}}}}.dump();
            status = c.status;
            for (const bool no_wait : {false, true}) {
                for (const bool json_mode : {false, true}) {
                    std::vector<std::string> line = c.args;
                    if (no_wait) line.insert(line.begin(), "--no-wait");
                    if (json_mode) line.insert(line.begin(), {"-o", "json"});
                    SCOPED_TRACE(c.args.front() + " seed " + std::to_string(seed) + (no_wait ? " --no-wait" : "") +
                                 (json_mode ? " -o json\n" : "\n") + started.substr(0, 300));
                    out.clear();
                    err.clear();
                    next_poll = 0;
                    cmds::CommandEnv& env = this->env(json_mode);
                    env.no_wait = no_wait;
                    std::optional<output::ExitStatus> expected;
                    std::string expected_error;
                    try {
                        expected = c.whole(env);
                    } catch (const cv_core::Error& e) {
                        expected_error = e.full_text();
                    }
                    const std::string shown = out.str();
                    const std::string said = err.str();
                    out.clear();
                    err.clear();
                    next_poll = 0;
                    if (expected) {
                        ASSERT_EQ(run_line(line), *expected);
                    } else {
                        ASSERT_EQ(cv_test::error_of([&] { run_line(line); }), expected_error);
                    }
                    ASSERT_EQ(out.str(), shown);
                    ASSERT_EQ(err.str(), said);
                    // Both reached the command's request.
                    ASSERT_EQ(posts % 2, 0u);
                    ASSERT_GT(posts, 0u);
                }
            }
        }
    }
}

// Random bodies of every kind, long ones among them (a list, a text, an
// object out of key order past the excerpt, nested deep), members named
// twice, no JSON at all: a reply is quoted, and written compact, as the
// value read whole is.
TEST(ReplyText, QuotedAndCompactAsTheValueReadWhole) {
    const std::vector<std::string> names{"id", "state", "error", "k50", "x"};
    const std::vector<std::string> nested{"detail", "k7", "a"};
    std::vector<std::string> bodies{
        "", "null", " 7 ", "\"\\u00e9\"", "[]", "{}", "<html>\u00e9</html>", "{\"a\":", "\xff\xfe",
        R"({"a":18446744073709551616,"a":1})", R"({"b":1,"a":2,"b":[3]})",
        std::string(200, '[') + std::string(200, ']'), std::string(400, 'x') + "\xe2\x82",
        "\"" + std::string(255, 'a') + "\u00e9tail\"", "[\"" + std::string(252, 'a') + "\",\"\u20ac\"]"};
    for (unsigned seed = 0; seed < 8; ++seed) bodies.push_back(long_member(seed));
    for (unsigned seed = 1; seed <= 200; ++seed) {
        cv_test::RandomPages random(seed, names, nested);
        std::string body = seed % 3 == 0 ? random.page(seed % 5, "c") : random.record();
        if (seed % 2 == 0 && body.front() == '{') body.insert(1, "\"k" + std::to_string(seed) + "\":" + long_member(seed) + ",");
        bodies.push_back(std::move(body));
    }
    for (const std::string& body : bodies) {
        const json whole = api::parse_body(body);
        EXPECT_EQ(cmds::body_excerpt(body), cv_core::text::excerpt(output::json_text(whole))) << body;
        std::string compact;
        cmds::write_compact(*cmds::hold_body(body), [&](std::string_view part) { compact += part; });
        EXPECT_EQ(compact, body.empty() ? "null" : output::json_text(whole)) << body;
        if (!whole.is_object()) continue;
        for (const std::string_view name : {"error", "a", "none"}) {
            compact.clear();
            cmds::write_compact(*cmds::hold_member(body, name), [&](std::string_view part) { compact += part; });
            EXPECT_EQ(compact, output::json_text(output::member(whole, name))) << name << " of " << body;
            EXPECT_EQ(cmds::compact_excerpt(*cmds::hold_member(body, name)),
                      cv_core::text::excerpt(output::json_text(output::member(whole, name))))
                << name << " of " << body;
        }
    }
}

}  // namespace
}  // namespace va_deveziru
