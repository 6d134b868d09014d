// The rollout and pin commands: their command lines, their views and their
// handlers over an in-memory API.

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>

#include <nlohmann/json.hpp>

#include "../support/errors.hpp"
#include "cmds_testing.hpp"
#include "va-deveziru/args/root.hpp"
#include "va-deveziru/cmds/fleet.hpp"
#include "va-deveziru/cmds/rollout.hpp"
#include "va-deveziru/cmds/run.hpp"
#include "va-deveziru/views/fleet.hpp"
#include "va-deveziru/views/rollout.hpp"

namespace va_deveziru {
namespace {

using nlohmann::json;
using std::chrono::milliseconds;
using Kind = cli::ParseError::Kind;
using R = RolloutCommand;
using P = PinCommand;

// ------------------------------------------------------------ command line

CliOutcome rollout_parse(std::vector<std::string> args) { return parse_cli(args, cli::no_env()); }

// Takes the group's command out of a parsed line. A refusal is thrown with the parser's text, so
// the failing test shows why instead of a bare bad_variant_access; a line of another group still
// ends in the latter.
template <class C>
C group_of(const CliOutcome& o) {
    if (auto* e = std::get_if<cli::ParseError>(&o)) throw std::runtime_error("refused: " + e->text);
    const Command::Value& v = std::get<Cli>(o).command.value;
    // The two branches return different types, so the choice has to be made at compile time. Any C
    // other than R is read as a pin.
    if constexpr (std::is_same_v<C, R>) return std::get<Command::Rollout>(v).command;
    else return std::get<Command::Pin>(v).command;
}

R rollout(std::vector<std::string> args) {
    args.insert(args.begin(), "rollout");
    return group_of<R>(rollout_parse(std::move(args)));
}

P pin(std::vector<std::string> args) {
    args.insert(args.begin(), "pin");
    return group_of<P>(rollout_parse(std::move(args)));
}

TEST(RolloutLine, StartTakesAKindAndOptionallyARevisionAndPolicy) {
    const auto bare = std::get<R::Start>(rollout({"start", "telegraf"}).value);
    EXPECT_EQ(bare.kind, AgentKind::Telegraf);
    EXPECT_EQ(bare.to, std::nullopt);
    EXPECT_EQ(bare.policy, std::nullopt);
    const auto full = std::get<R::Start>(rollout({"start", "vector", "--to", "17", "--policy", "canary"}).value);
    EXPECT_EQ(full.kind, AgentKind::Vector);
    EXPECT_EQ(full.to, 17);
    EXPECT_EQ(full.policy, "canary");
    // Signed 64-bit: the server says what a negative revision means.
    EXPECT_EQ(std::get<R::Start>(rollout({"start", "logstash", "--to=-1"}).value).to, -1);
}

// The id is neither normalised nor checked here: "RO-1", "ro 7" and "3" pass through as typed, and
// encoding it for the URL is left to the handlers.
TEST(RolloutLine, ActionsCarryTheIdAsTypedAndAnOptionalReason) {
    const auto stage = std::get<R::StartStage>(rollout({"start-stage", "RO-1"}).value);
    EXPECT_EQ(stage.act.ro, "RO-1");
    EXPECT_EQ(stage.act.reason, std::nullopt);
    const auto pause = std::get<R::Pause>(rollout({"pause", "ro 7", "--reason", "night"}).value);
    EXPECT_EQ(pause.act.ro, "ro 7");
    EXPECT_EQ(pause.act.reason, "night");
    EXPECT_TRUE(std::holds_alternative<R::Approve>(rollout({"approve", "3"}).value));
    EXPECT_EQ(std::get<R::Wait>(rollout({"wait", "RO-7"}).value).ro, "RO-7");
    EXPECT_EQ(std::get<R::List>(rollout({"list"}).value).state, std::nullopt);
}

// Only the revision and the reason are needed to parse. Repeated kinds are neither sorted nor
// merged, and "soon" is accepted as a start time: the parser keeps it as text.
TEST(PinLine, CreateKeepsKindsInOrderAndLeavesCombinationsToTheHandler) {
    const auto only = std::get<P::Create>(pin({"create", "--revision", "12", "--reason", "r"}).value);
    EXPECT_EQ(only.revision, 12);
    EXPECT_EQ(only.reason, "r");
    EXPECT_EQ(only.selector, std::nullopt);
    EXPECT_TRUE(only.kind.empty());
    const auto kinds = std::get<P::Create>(pin({"create", "--revision", "1", "--reason", "r", "--kind", "vector",
                                                "--kind", "telegraf", "--kind", "vector", "--from", "soon"})
                                               .value);
    EXPECT_EQ(kinds.kind, (std::vector<AgentKind>{AgentKind::Vector, AgentKind::Telegraf, AgentKind::Vector}));
    EXPECT_EQ(kinds.from, "soon");
    EXPECT_EQ(std::get<P::Delete>(pin({"delete", "p/1"}).value).id, "p/1");
}

TEST(GroupLines, WhatTheParserRefuses) {
    const std::vector<std::pair<std::vector<std::string>, Kind>> cases = {
        {{"rollout"}, Kind::HelpForMissingCommand},
        {{"pin"}, Kind::HelpForMissingCommand},
        {{"rollout", "list", "--state", "a", "--state", "b"}, Kind::RepeatedArgument},
        {{"rollout", "start"}, Kind::MissingRequired},
        {{"rollout", "start", "Telegraf"}, Kind::InvalidValue},
        {{"rollout", "start", "telegraf", "--to", "1x"}, Kind::InvalidValue},
        {{"rollout", "start", "telegraf", "--to", "9223372036854775808"}, Kind::InvalidValue},
        {{"rollout", "show", "1", "2"}, Kind::UnknownArgument},
        {{"rollout", "pause"}, Kind::MissingRequired},
        {{"pin", "create", "--revision", "12"}, Kind::MissingRequired},
        {{"pin", "create", "--revision", "12", "--reason", "r", "--kind", "telegraf,vector"}, Kind::InvalidValue},
        {{"pin", "create", "--revision", "12", "--reason", "r", "--agent", "web1", "--selector", "a=b"},
         Kind::Conflict},
        {{"pin", "list", "x"}, Kind::UnknownArgument},
        {{"pin", "delete"}, Kind::MissingRequired},
    };
    // Kinds are case-sensitive and are not split at commas here, so "telegraf,vector" is one
    // unknown value. 9223372036854775808 is one more than a signed 64-bit number holds. All cases
    // share exit status 2, the missing subcommand that asks for help included.
    for (const auto& [args, kind] : cases) {
        const CliOutcome o = rollout_parse(args);
        ASSERT_TRUE(std::holds_alternative<cli::ParseError>(o)) << args.back();
        const auto& e = std::get<cli::ParseError>(o);
        EXPECT_EQ(e.kind, kind) << e.text;
        EXPECT_EQ(e.exit_code, 2);
    }
}

// ------------------------------------------------------------------- views

class Views : public testing::CommandFixture, public ::testing::Test {};

// Members are left out or vary in type to reach different branches of the view: the second stage
// has no agents_total or bake_time, its guardrail no value and no ok, and one threshold is text.
// The handler tests reuse it as the server's reply to `show`.
const json halted = json::parse(R"({
    "number": 7, "agent_kind": "telegraf", "state": "halted", "halt_reason": "guardrail breached",
    "from_revision": 16, "to_revision": 17, "change_sets": [3, 5], "policy": "canary",
    "created_at": "2026-03-01T10:00:00.25Z", "created_by": "ana", "current_stage": 1,
    "stages": [
        {"idx": 0, "name": "canary", "state": "done", "agents_applied": 3, "agents_total": 3, "bake_time": "10m",
         "guardrails": [{"name": "error_rate", "value": 0.031, "threshold": 0.05, "ok": false},
                        {"name": "cpu", "value": 1, "threshold": "80%", "ok": true}]},
        {"idx": 1, "name": "rest", "state": "halted", "agents_applied": 3,
         "guardrails": [{"name": "p99_latency", "threshold": 250}]}
    ]})");

// What `rollout show` writes of `rollout`, built whole.
std::string detail(const json& rollout) {
    io::StringWriter text;
    output::TextOut out(output::Streams{text, text});
    render::rollout_view.show(out, rollout, render::ValueLists(rollout));
    out.finish();
    return text.str();
}

// A result line's view over `reply`, built whole.
std::string line_of(void (*view)(output::TextOut&, const json&, const render::RecordLists&), const json& reply) {
    io::StringWriter text;
    output::TextOut out(output::Streams{text, text});
    view(out, reply, render::ValueLists(reply));
    out.finish();
    return text.str();
}

// A guardrail's value gets two decimals (0.031 gives 0.03, 1 gives 1.00), while its threshold is
// shown as sent: 0.05, 80%, 250. An ok of false reads BREACHED, a missing one "?". A missing
// agents_total counts as 0, hence 3/0, and created_at loses its fraction of a second.
TEST_F(Views, RolloutDetailIsTheBlockThenTheStages) {
    EXPECT_EQ(detail(halted),
              "rollout:     RO-7 telegraf\n"
              "state:       halted: guardrail breached\n"
              "revisions:   r16 → r17\n"
              "change sets: CS-3, CS-5\n"
              "policy:      canary\n"
              "created:     2026-03-01T10:00:00Z by ana\n"
              "\n"
              "#  STAGE   STATE   APPLIED  BAKE  GUARDRAILS\n"
              "0  canary  done    3/3      10m   error_rate 0.03/0.05 BREACHED; cpu 1.00/80% ok\n"
              "1  rest    halted  3/0      -     p99_latency -/250 ?\n");
}

TEST_F(Views, OddRolloutsShowWhatTheyHoldAndNeverFail) {
    // No stages: the block alone. Numbers as their JSON text.
    EXPECT_EQ(detail(json{{"number", "7"}, {"halt_reason", 5}, {"change_sets", json::array()},
                                          {"stages", json::array()}}),
              "rollout:     RO-\"7\" -\n"
              "state:       -\n"
              "revisions:   rnull → rnull\n"
              "change sets: -\n"
              "policy:      -\n"
              "created:     - by -\n");
    // Counts beyond signed 64-bit, fractions and texts count as 0.
    const json stage = {{"idx", 0}, {"agents_applied", 18446744073709551615u}, {"agents_total", 2.5},
                        {"guardrails", json::array({"odd"})}};
    // Only the stage's row is looked for. agents_applied is 2^64 - 1 and agents_total 2.5, so both
    // count as 0. The guardrail is a text without members: its name comes out empty, which leaves
    // the sixth space before -/-, and its value, threshold and result read as absent.
    EXPECT_NE(detail(json{{"stages", {stage}}}).find("\n0  -      -      0/0      -      -/- ?\n"),
              std::string::npos)
        << detail(json{{"stages", {stage}}});
}

TEST_F(Views, TheStageColumnNamesTheCurrentStageOnlyWhenItExists) {
    const json stages = json::array({{{"name", "a"}}, {{"name", "b"}}, {{"name", "c"}}});
    // current_stage is an index from 0 into `stages`: 2 gives "c", and 3 is one past the end. The
    // text "1" and the floating-point 1.0 are no index, even though 1 would be in range.
    const std::vector<std::pair<json, std::string>> cases = {
        {2, "c"}, {0, "a"}, {3, "-"}, {-1, "-"}, {nullptr, "-"}, {"1", "-"}, {1.0, "-"}};
    for (const auto& [current, name] : cases) {
        out.clear();
        json item = {{"number", 12}, {"agent_kind", "vector"}, {"state", "running"}, {"from_revision", 1},
                     {"to_revision", 2}, {"stages", stages}};
        // A null case stands for the member being left out.
        if (!current.is_null()) item["current_stage"] = current;
        testing::print_list(render::rollouts_list(env().streams()), json{{"items", {item}}});
        EXPECT_EQ(out.str(),
                  "ROLLOUT  AGENT KIND  STATE    REVISIONS  STAGE  CREATED\n"
                  "RO-12    vector      running  r1 → r2    " +
                      name + "      -\n")
            << current;
    }
    // No items still print the header, its columns as wide as their titles: STATE is no longer
    // padded to the width of "running".
    out.clear();
    testing::print_list(render::rollouts_list(env().streams()), json::object());
    EXPECT_EQ(out.str(), "ROLLOUT  AGENT KIND  STATE  REVISIONS  STAGE  CREATED\n");
}

// An agent_id makes the target "agent ag-7"; without one it is the kinds joined by commas, then
// the selector. An empty selector reads "(all hosts)", one with matchLabels its JSON text, an
// absent one "-", and {"nope":1} reads nope=1. In p5 the null agent_id counts as none and the
// missing kinds as "-".
TEST_F(Views, PinTargets) {
    const json items = json::parse(R"([
        {"id": "p1", "revision": 12, "agent_id": "ag-7", "agents": 1, "active_now": true,
         "starts_at": "2026-03-01T10:00:00.5Z", "reason": "hold"},
        {"id": "p2", "revision": 13, "agent_kinds": ["telegraf", "vector"], "selector": {}, "agents": 40,
         "active_now": false},
        {"id": "p3", "revision": 14, "agent_kinds": ["telegraf", "vector"], "selector": {"matchLabels": {"env": "prod"}}},
        {"id": "p4", "revision": 15, "agent_kinds": ["telegraf", "vector"]},
        {"id": "p5", "agent_id": null, "selector": {"nope": 1}}
    ])");
    testing::print_list(render::pins_list(env().streams()), json{{"items", items}});
    EXPECT_EQ(out.str(),
              "ID  REVISION  TARGET                                          AGENTS  ACTIVE  FROM                  "
              "UNTIL  REASON\n"
              "p1  r12       agent ag-7                                      1       yes     2026-03-01T10:00:00Z  -"
              "      hold\n"
              "p2  r13       telegraf,vector (all hosts)                     40      no      -                     -"
              "      -\n"
              "p3  r14       telegraf,vector {\"matchLabels\":{\"env\":\"prod\"}}  -       -       -                     "
              "-      -\n"
              "p4  r15       telegraf,vector -                               -       -       -                     -"
              "      -\n"
              "p5  rnull     - nope=1                                        -       -       -                     -"
              "      -\n");
}

// A page is read once where its items' selectors and stages are short,
// whatever they hold; again from its text where one of them is too long to
// be built with its item, or a member shown as its JSON text is a list or
// object.
TEST_F(Views, OnlyPagesWithALongSelectorOrStagesAreReadAgain) {
    // One element is 13 characters with its comma, so the whole text comes to 8000 * 13 + 4 =
    // 104004. The closing {} is there because JSON allows no comma right before the bracket.
    std::string long_list = "[";
    for (int i = 0; i < 8000; ++i) long_list += R"({"name":"s"},)";
    long_list += "{}]";
    const std::string stages = R"([{"name":"a","state":"done"},{"name":"b","guardrails":[{"name":"g","ok":true}]}])";
    const std::string selector = R"({"matchLabels":{"env":"prod"},"matchExpressions":[{"key":"k","operator":"Exists"}]})";
    struct Case {
        render::PagedList (*list)(const output::Streams&);
        std::string items;
        bool again;
    };
    // The third case sends `stages` twice, the long one first: the short one that follows does not
    // undo the need to read again. A `stages` that is an object or a text needs no second read,
    // nor does a list as agent_id, but a list as number or an object as revision does.
    const std::vector<Case> cases{
        {render::rollouts_list, R"({"number":1,"current_stage":1,"stages":)" + stages + "}," + R"({"stages":{}},{"stages":"s"})", false},
        {render::rollouts_list, R"({"number":1,"stages":)" + stages + R"(},{"number":2,"stages":)" + long_list + "}", true},
        {render::rollouts_list, R"({"number":1,"stages":)" + long_list + R"(,"stages":[]})", true},
        {render::rollouts_list, R"({"number":[1],"stages":[]})", true},
        {render::pins_list, R"({"id":"p","agent_kinds":["telegraf"],"selector":)" + selector + R"(},{"selector":{}},{"agent_id":"a"})", false},
        {render::pins_list, R"({"id":"p","selector":[1,{"a":[]}]},{"agent_id":[1,2],"selector":"x"})", false},
        {render::pins_list, R"({"id":"p","selector":)" + selector + R"(},{"id":"q","selector":)" + long_list + "}", true},
        {render::pins_list, R"({"id":"p","revision":{"a":1}})", true},
    };
    for (const Case& c : cases) {
        render::PagedList list = c.list(env().streams());
        // The page goes in as text: a json value would keep just one of the two `stages` members
        // in the third case.
        list.add(R"({"items":[)" + c.items + R"(],"next_cursor":null})");
        // Cut to 200 characters, as some of the items run to more than 100000.
        EXPECT_EQ(list.page_needs_texts(), c.again) << c.items.substr(0, 200);
    }
}

// Each view ends its own line, so the four texts are joined with nothing between. An empty reply
// still gives a line, "RO-null: -": the missing number as JSON null, the missing state as a dash.
TEST_F(Views, ResultLinesAndReleases) {
    auto s = env().streams();
    EXPECT_EQ(line_of(render::rollout_started, json{{"number", 12}, {"agent_kind", "telegraf"}, {"from_revision", 16},
                                                     {"to_revision", 17}}) +
                  line_of(render::rollout_action_result, json{{"number", 42}, {"state", "paused"}}) +
                  line_of(render::rollout_action_result, json::object()) +
                  line_of(render::pin_created, json{{"id", "p1"}, {"revision", 12}, {"agents", 40}}),
              "started RO-12 (telegraf) r16 → r17\n"
              "RO-42: paused\n"
              "RO-null: -\n"
              "pin p1 to r12: 40 agent(s)\n");
    testing::print_list(render::releases_list(s), json::parse(R"({"items": [
        {"agent_kind": "telegraf", "revision": 17, "rollout_id": "ro-1", "set_at": "2026-03-01T10:00:00.1+01:00"},
        {"agent_kind": "vector"}]})"));
    EXPECT_EQ(out.str(),
              "AGENT KIND  REVISION  ROLLOUT  SET\n"
              "telegraf    17        ro-1     2026-03-01T10:00:00Z\n"
              "vector      -         -        -\n");
}

// The reply has no `items`, so neither list could make a row of it; JSON mode passes it on whole,
// indented by two and with one line feed after it.
TEST_F(Views, JsonModePrintsTheReplyAlone) {
    auto s = env(true).streams();
    const json reply = {{"number", 1}, {"stages", json::array()}};
    testing::print_list(render::rollouts_list(s), reply);
    testing::print_list(render::pins_list(s), reply);
    std::string expected;
    for (int i = 0; i < 2; ++i) expected += reply.dump(2) + "\n";
    EXPECT_EQ(out.str(), expected);
}

// ---------------------------------------------------------------- handlers

class Handlers : public testing::CommandFixture, public ::testing::Test {
protected:
    // Records each POST body to `path` and answers `reply`.
    void on_post(const std::string& path, json reply) {
        routes.on(api::Method::Post, path, [this, reply](const cv_test::Call& call) {
            // A POST without a body is recorded as JSON null, so `posted` has an entry for it too.
            posted.push_back(json::parse(call.request.body.value_or("null")));
            keys.push_back(std::count_if(call.request.headers.begin(), call.request.headers.end(),
                                         [](const auto& h) { return h.first == "idempotency-key"; }));
            return cv_test::json_reply(reply);
        });
    }

    output::ExitStatus run(Command command, bool json_mode = false) { return cmds::run(std::move(command), env(json_mode)); }

    // Entry i of `posted` and of `keys` come from the same request, as long as a test does not
    // clear one alone.
    std::vector<json> posted;
    std::vector<std::ptrdiff_t> keys;
};

// Each brace is one layer: the command, its rollout group, the RolloutCommand, the action. An
// empty `to` is the command line without --to.
Command start(std::optional<std::int64_t> to, std::optional<std::string> policy = std::nullopt) {
    return Command{Command::Rollout{R{R::Start{AgentKind::Telegraf, to, std::move(policy)}}}};
}

// The revision is looked up first and then sent as if it had been typed. An absent policy goes out
// as null and is not left out. With a revision given there is no look-up: the second run adds one
// request, making three, and -3 is sent as it is.
TEST_F(Handlers, StartWithoutARevisionAsksForTheLatest) {
    routes.on(api::Method::Get, "/api/v1/spec/revisions/latest",
              [](const cv_test::Call&) { return cv_test::json_reply({{"revision", 17}}); });
    on_post("/api/v1/rollouts",
            {{"number", 12}, {"agent_kind", "telegraf"}, {"from_revision", 16}, {"to_revision", 17}});
    EXPECT_EQ(run(start(std::nullopt)), 0);
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/spec/revisions/latest", "/api/v1/rollouts"}));
    EXPECT_EQ(posted, (std::vector<json>{{{"agent_kind", "telegraf"}, {"policy", nullptr}, {"to_revision", 17}}}));
    EXPECT_EQ(out.str(), "started RO-12 (telegraf) r16 → r17\n");

    posted.clear();
    EXPECT_EQ(run(start(-3, "canary")), 0);
    EXPECT_EQ(requests().back(), "/api/v1/rollouts");
    EXPECT_EQ(requests().size(), 3u);
    EXPECT_EQ(posted, (std::vector<json>{{{"agent_kind", "telegraf"}, {"policy", "canary"}, {"to_revision", -3}}}));
}

// The text "17" is not taken for the number 17. The error quotes the reply, and the one request is
// the look-up, so nothing was started.
TEST_F(Handlers, ALatestRevisionThatIsNoNumberEndsStartBeforeThePost) {
    routes.on(api::Method::Get, "/api/v1/spec/revisions/latest",
              [](const cv_test::Call&) { return cv_test::json_reply({{"revision", "17"}}); });
    EXPECT_EQ(cv_test::error_of([&] { run(start(std::nullopt)); }), R"(no revision in {"revision":"17"})");
    EXPECT_EQ(requests().size(), 1u);
}

TEST_F(Handlers, ActionsPostTheReasonToTheEncodedPath) {
    on_post("/api/v1/rollouts/42/pause", {{"number", 42}, {"state", "paused"}});
    // The route is given by its decoded path while requests() holds the encoded one: in "RO 7+/"
    // the space becomes %20, the plus %2B and the slash %2F, so the id stays one path segment.
    on_post("/api/v1/rollouts/RO 7+//start-stage", {{"number", 7}, {"state", "running"}});
    EXPECT_EQ(run(Command{Command::Rollout{R{R::Pause{{"42", std::nullopt}}}}}), 0);
    EXPECT_EQ(run(Command{Command::Rollout{R{R::StartStage{{"RO 7+/", "now"}}}}}), 0);
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/rollouts/42/pause",
                                                    "/api/v1/rollouts/RO%207%2B%2F/start-stage"}));
    EXPECT_EQ(posted, (std::vector<json>{{{"reason", nullptr}}, {{"reason", "now"}}}));
    EXPECT_EQ(keys, (std::vector<std::ptrdiff_t>{1, 1}));
    EXPECT_EQ(out.str(), "RO-42: paused\nRO-7: running\n");
}

TEST_F(Handlers, EveryActionPostsToItsWord) {
    const std::vector<std::pair<R, std::string>> cases = {
        {R{R::Resume{{"1", {}}}}, "resume"}, {R{R::Advance{{"1", {}}}}, "advance"},
        {R{R::Abort{{"1", {}}}}, "abort"},   {R{R::Approve{{"1", {}}}}, "approve"},
    };
    for (const auto& [command, action] : cases) {
        on_post("/api/v1/rollouts/1/" + action, {{"number", 1}, {"state", action}});
        EXPECT_EQ(run(Command{Command::Rollout{command}}), 0);
        EXPECT_EQ(requests().back(), "/api/v1/rollouts/1/" + action);
    }
}

// In the query the space of "running now" becomes a plus, where a path has %20. The null
// next_cursor ends the list after one page. The expected output uses detail(), so the handler is
// held to the same text as the view.
TEST_F(Handlers, ListAndShow) {
    routes.on(api::Method::Get, "/api/v1/rollouts", [](const cv_test::Call&) {
        return cv_test::json_reply({{"items", json::array()}, {"next_cursor", nullptr}});
    });
    routes.on(api::Method::Get, "/api/v1/rollouts/*", [](const cv_test::Call&) { return cv_test::json_reply(halted); });
    EXPECT_EQ(run(Command{Command::Rollout{R{R::List{"running now"}}}}), 0);
    EXPECT_EQ(run(Command{Command::Rollout{R{R::Show{"RO-7"}}}}), 0);
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/rollouts?state=running+now&limit=1000",
                                                    "/api/v1/rollouts/RO-7"}));
    EXPECT_EQ(out.str(), "ROLLOUT  AGENT KIND  STATE  REVISIONS  STAGE  CREATED\n" + detail(halted));
}

class Wait : public Handlers {
protected:
    // Each poll gets the next of `polls`.
    void serve(std::vector<json> polls) {
        polls_.assign(polls.begin(), polls.end());
        routes.on(api::Method::Get, "/api/v1/rollouts/*", [this](const cv_test::Call&) {
            // A wait that polls past the last reply gets a 500 and ends with an error; without
            // this line it would call front() on an empty queue.
            if (polls_.empty()) return cv_test::reply(500);
            json next = polls_.front();
            polls_.pop_front();
            return cv_test::json_reply(next);
        });
    }

    Command wait_for(std::string ro) { return Command{Command::Rollout{R{R::Wait{std::move(ro)}}}}; }

    std::deque<json> polls_;
};

// RO-7 in its single stage, with `applied` of 10 agents done. `state` is the rollout's own: the
// stage stays "running" even where the rollout is "halted", which shows in the expected lines.
json at_stage(json applied, std::string state = "running") {
    return {{"number", 7},
            {"state", std::move(state)},
            {"current_stage", 0},
            {"stages", {{{"name", "canary"}, {"state", "running"}, {"agents_applied", applied}, {"agents_total", 10}}}}};
}

// Four replies make three waits of two seconds, none after the last. The second reply reads the
// same as the first and writes no line. Progress goes to the error stream, the finished rollout to
// the output.
TEST_F(Wait, WritesChangedProgressOnlyAndEndsOnCompleted) {
    const json done = {{"number", 7}, {"state", "completed"}, {"stages", json::array()}};
    serve({at_stage(3), at_stage(3), at_stage(4), done});
    EXPECT_EQ(run(wait_for("RO-7")), 0);
    EXPECT_EQ(err.str(),
              "RO-7 running: stage canary running 3/10\n"
              "RO-7 running: stage canary running 4/10\n"
              "RO-7 completed\n");
    EXPECT_EQ(out.str(), detail(done));
    EXPECT_EQ(requests(), std::vector<std::string>(4, "/api/v1/rollouts/RO-7"));
    EXPECT_EQ(waits, std::vector<milliseconds>(3, milliseconds(2000)));
}

// These two states end the wait as completed does, but with exit status 3 instead of 0. The
// rollout is still printed, in the form the mode asks for. The first reply is already the end, so
// no wait is recorded.
TEST_F(Wait, HaltedAndAbortedExitThreeAfterPrintingInBothModes) {
    for (const char* state : {"halted", "aborted"}) {
        for (bool json_mode : {false, true}) {
            out.clear();
            err.clear();
            const json end = at_stage(5, state);
            serve({end});
            EXPECT_EQ(run(wait_for("7"), json_mode), 3);
            EXPECT_EQ(err.str(), std::string("RO-7 ") + state + ": stage canary running 5/10\n");
            EXPECT_EQ(out.str(), json_mode ? end.dump(2) + "\n" : detail(end));
        }
    }
    EXPECT_TRUE(waits.empty());
}

// Neither a current_stage past the end (1, with one stage) nor a missing or unknown state ends the
// wait. The first drops the stage part, the second leaves a trailing space after RO-7, and in the
// third ESC and BEL come out as U+FFFD.
TEST_F(Wait, OddRepliesKeepWaitingWithShortOrEmptyLines) {
    json past_end = at_stage(1);
    past_end["current_stage"] = 1;
    json no_state = {{"number", 7}};
    json hostile = at_stage(2, "run\x1b[2Jning");
    hostile["stages"][0]["name"] = "can\aary";
    serve({past_end, no_state, hostile, {{"number", 7}, {"state", "completed"}}});
    EXPECT_EQ(run(wait_for("RO-7")), 0);
    EXPECT_EQ(err.str(),
              "RO-7 running\n"
              "RO-7 \n"
              "RO-7 run\uFFFD[2Jning: stage can\uFFFDary running 2/10\n"
              "RO-7 completed\n");
}

// The second poll finds the queue empty and gets the 500, which ends the command: the progress
// line already written stays, and no rollout is printed.
TEST_F(Wait, AFailedPollEndsTheWait) {
    serve({at_stage(1)});
    EXPECT_EQ(cv_test::message_of([&] { run(wait_for("RO-7")); }), "500 HTTP 500");
    EXPECT_EQ(err.str(), "RO-7 running: stage canary running 1/10\n");
    EXPECT_EQ(out.str(), "");
}

// Whatever the server sends, a progress line is one line that drives nothing.
TEST(RolloutProgressLine, ServerTextStaysOneLine) {
    struct Case {
        json rollout;
        std::string line;
    };
    // A line feed or tab turns into a space and a carriage return into U+FFFD, so the stage's name
    // gets one of each. Its state keeps a space at the end from the line feed, hence two spaces
    // before 1/10.
    json lines = at_stage(1, "run\nning");
    lines["stages"][0]["name"] = "can\r\nary";
    lines["stages"][0]["state"] = "a\tb\n";
    json controls = at_stage(2, "x\x1b]0;t\x07y");
    // The literal is split because a hex escape takes in every hex digit after it, and the 2 would
    // join \x9b. The bytes c2 9b are one character, U+009B, and give one U+FFFD.
    controls["stages"][0]["name"] = "c\xc2\x9b" "2J\x7f";
    json number = {{"number", "7\n8"}, {"state", "running"}};
    const std::vector<Case> cases{
        {at_stage(3), "RO-7 running: stage canary running 3/10"},
        {lines, "RO-7 run ning: stage can\uFFFD ary a b  1/10"},
        {controls, "RO-7 x\uFFFD]0;t\uFFFDy: stage c\uFFFD2J\uFFFD running 2/10"},
        // A number that is no number is shown as JSON, its line feed escaped.
        {number, "RO-\"7\\n8\" running"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cmds::rollout::progress_line(c.rollout, render::ValueLists(c.rollout)), c.line) << c.rollout;
}

// -------------------------------------------------------------------- pins

P::Create create(std::optional<std::string> selector, std::vector<AgentKind> kinds, std::optional<std::string> agent) {
    // Filled by position, so the order must match the fields of P::Create: revision 12, then the
    // three given, the reason "r", and two unset times.
    return {12, std::move(selector), std::move(kinds), std::move(agent), "r", std::nullopt, std::nullopt};
}

class Pins : public Handlers {
protected:
    // Turns what the command ends with into text. The "usage: " prefix tells a UsageError from
    // another Error, which is why it is caught first; a command that goes through gives no_error.
    std::string refusal(P::Create c) {
        try {
            run(Command{Command::Pin{P{std::move(c)}}});
        } catch (const cv_core::UsageError& e) {
            return "usage: " + e.full_text();
        } catch (const cv_core::Error& e) {
            return e.full_text();
        }
        return cv_test::no_error;
    }

    void serve_host(json agents) {
        // The host answers with these agents, and a POST to pins is answered as well, so a pin
        // sent where a refusal is expected would show up in requests().
        routes.on(api::Method::Get, "/api/v1/hosts/web1",
                  [agents](const cv_test::Call&) { return cv_test::json_reply({{"agents", agents}}); });
        on_post("/api/v1/pins", {{"id", "p1"}, {"revision", 12}, {"agents", 1}});
    }
};

// Combinations the parser lets through are refused here before the first request, the look-up of
// host web1 included. In the last case `in` lacks its list in parentheses, as in "env in (prod)".
TEST_F(Pins, CombinationsThatMakeNoPinSendNothing) {
    const std::vector<std::pair<P::Create, std::string>> cases = {
        {create(std::nullopt, {}, std::nullopt), "usage: give --selector with --kind, or --agent HOST"},
        {create(std::nullopt, {AgentKind::Telegraf}, std::nullopt),
         "usage: give --selector with --kind, or --agent HOST"},
        {create("env=prod", {}, std::nullopt), "usage: a selector pin needs --kind"},
        {create(std::nullopt, {AgentKind::Telegraf, AgentKind::Vector}, "web1"), "usage: an agent pin takes one --kind"},
        {create("env in prod", {AgentKind::Telegraf}, std::nullopt),
         "usage: invalid selector: expected (values) in prod"},
    };
    for (const auto& [c, message] : cases) EXPECT_EQ(refusal(c), message);
    EXPECT_TRUE(requests().empty());
}

// The selector text "env=prod" is parsed and sent as matchLabels. A kind given twice is sent
// twice, `until` becomes expires_at, and the unset start goes out as null.
TEST_F(Pins, ASelectorPinSendsTheTableFormAndTheKinds) {
    on_post("/api/v1/pins", {{"id", "p1"}, {"revision", 12}, {"agents", 40}});
    P::Create c = create("env=prod", {AgentKind::Telegraf, AgentKind::Telegraf}, std::nullopt);
    c.until = "2026-04-01T00:00:00Z";
    EXPECT_EQ(run(Command{Command::Pin{P{std::move(c)}}}), 0);
    EXPECT_EQ(posted.at(0), json::parse(R"({"agent_kinds":["telegraf","telegraf"],"expires_at":"2026-04-01T00:00:00Z",
        "reason":"r","revision":12,"selector":{"matchLabels":{"env":"prod"}},"starts_at":null})"));
    EXPECT_EQ(out.str(), "pin p1 to r12: 40 agent(s)\n");
}

// The kind picks the agent on the host, vector being ag-2, and the pin then names just its id: the
// body has neither agent_kinds nor a selector.
TEST_F(Pins, AnAgentPinSendsTheIdOfTheHostsAgent) {
    serve_host(json::parse(R"([{"id": "ag-1", "kind": "telegraf"}, {"id": "ag-2", "kind": "vector"}])"));
    EXPECT_EQ(run(Command{Command::Pin{P{create(std::nullopt, {AgentKind::Vector}, "web1")}}}), 0);
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/hosts/web1", "/api/v1/pins"}));
    EXPECT_EQ(posted.at(0), json::parse(R"({"agent_id":"ag-2","expires_at":null,"reason":"r","revision":12,
        "starts_at":null})"));
    // Several agents and no kind: the look-up's own usage error.
    EXPECT_EQ(refusal(create(std::nullopt, {}, "web1")), "usage: host web1 has several agents; give --kind");
}

TEST_F(Pins, AnAgentWithoutATextIdIsRefusedBeforeThePost) {
    // With one agent on the host no --kind is needed, so it is the id that fails: first missing,
    // then a number instead of a text.
    for (const json& agent : {json{{"kind", "telegraf"}}, json{{"kind", "telegraf"}, {"id", 7}}}) {
        serve_host(json::array({agent}));
        EXPECT_EQ(refusal(create(std::nullopt, {}, "web1")), "the agent on host web1 has no id");
    }
    EXPECT_EQ(requests(), std::vector<std::string>(2, "/api/v1/hosts/web1"));
}

// The reply to the delete is not JSON and the command still succeeds: what it prints comes from
// the id as typed, "p/1", while the path carries p%2F1.
TEST_F(Pins, ListAndDelete) {
    routes.on(api::Method::Get, "/api/v1/pins", [](const cv_test::Call&) {
        return cv_test::json_reply({{"items", json::array()}, {"next_cursor", "x"}});
    });
    routes.on(api::Method::Delete, "/api/v1/pins/*",
              [](const cv_test::Call&) { return cv_test::reply(200, "not json", "text/plain"); });
    EXPECT_EQ(run(Command{Command::Pin{P{P::List{}}}}), 0);
    EXPECT_EQ(run(Command{Command::Pin{P{P::Delete{"p/1"}}}}), 0);
    EXPECT_EQ(out.str(), "ID  REVISION  TARGET  AGENTS  ACTIVE  FROM  UNTIL  REASON\ndeleted pin p/1\n");
    out.clear();
    EXPECT_EQ(run(Command{Command::Pin{P{P::Delete{"p/1"}}}}, true), 0);
    EXPECT_EQ(out.str(), "{\n  \"deleted\": \"p/1\"\n}\n");
    // One request for the list: no paging.
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/pins", "/api/v1/pins/p%2F1", "/api/v1/pins/p%2F1"}));
}

// The cursor "x" is not followed in either mode; JSON mode prints it with the rest of the reply,
// while the table does not show it.
TEST_F(Handlers, ReleasesIsOneRequest) {
    routes.on(api::Method::Get, "/api/v1/releases", [](const cv_test::Call&) {
        return cv_test::json_reply({{"items", json::array()}, {"next_cursor", "x"}});
    });
    EXPECT_EQ(run(Command{Command::Releases{}}), 0);
    EXPECT_EQ(run(Command{Command::Releases{}}, true), 0);
    EXPECT_EQ(requests(), std::vector<std::string>(2, "/api/v1/releases"));
    EXPECT_EQ(out.str(), "AGENT KIND  REVISION  ROLLOUT  SET\n{\n  \"items\": [],\n  \"next_cursor\": \"x\"\n}\n");
}

}  // namespace
}  // namespace va_deveziru
