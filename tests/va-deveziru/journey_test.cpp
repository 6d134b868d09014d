// The journey commands: their command lines and help, the journey and
// exploration views, and the handlers over an in-memory API.

#include "../support/record_views.hpp"
#include "va-deveziru/cmds/journey.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "../support/errors.hpp"
#include "../support/golden.hpp"
#include "../support/spec_texts.hpp"
#include "../support/temp_dir.hpp"
#include "cmds_testing.hpp"
#include "group_testing.hpp"
#include "cv-core/fs.hpp"
#include "cv-spec/file.hpp"
#include "va-deveziru/cmds/workcopy.hpp"
#include "va-deveziru/views/journey.hpp"

namespace va_deveziru {
namespace {

using api::Method;
using cv_test::json_reply;
using nlohmann::json;
using Kind = cli::ParseError::Kind;
using J = JourneyCommand;
using E = ExploreCommand;
namespace fs = std::filesystem;
namespace journey = cmds::journey;

// Joins a file name to the golden directory under CV_TEST_DATA, so the help tests can name their
// expected texts by bare file name.
fs::path golden(const char* name) { return fs::path(CV_TEST_DATA) / "va-deveziru/golden" / name; }

// Puts "journey" in front of the words given, so a case spells out just what follows it. The
// parsed result's value is a variant, which the tests open with std::get; a line read as another
// subcommand therefore throws std::bad_variant_access instead of comparing wrong fields.
J journey_of(std::vector<std::string> args) {
    args.insert(args.begin(), "journey");
    return testing::parsed<Command::Journey>(std::move(args));
}

// Adds "explore" first and lets journey_of add "journey" before it, so {"stop"} is parsed as
// "journey explore stop". The std::get unwraps the Explore subcommand to reach the inner command.
E explore_command_of(std::vector<std::string> args) {
    args.insert(args.begin(), "explore");
    return std::get<J::Explore>(journey_of(std::move(args)).value).command;
}

// ------------------------------------------------------------ command line

TEST(JourneyLine, ReadsEachSubcommand) {
    EXPECT_EQ(std::get<J::List>(journey_of({"list"}).value).status, std::nullopt);
    // The status is free text to the parser: it takes words that name no known result and leaves
    // them to the request.
    EXPECT_EQ(std::get<J::List>(journey_of({"list", "--status", "whatever words"}).value).status, "whatever words");
    // A space and a slash in a name pass the parser unchanged. They are escaped when the request
    // path is built, as ListShowAndRunsRequestWhatTheyShow checks.
    EXPECT_EQ(std::get<J::Show>(journey_of({"show", "a b/c"}).value).name, "a b/c");
    const auto run = std::get<J::Run>(journey_of({"run", "checkout"}).value);
    EXPECT_EQ(run.name, "checkout");
    EXPECT_EQ(run.runner, std::nullopt);
    EXPECT_EQ(std::get<J::Run>(journey_of({"run", "checkout", "--runner", "web-1"}).value).runner, "web-1");
    EXPECT_FALSE(std::get<J::Runs>(journey_of({"runs", "web"}).value).all);
    EXPECT_TRUE(std::get<J::Runs>(journey_of({"runs", "web", "--all"}).value).all);
    // Parsing does not touch the disk: the evidence directory here, like missing.toml below, does
    // not exist, and the paths are kept as typed.
    const auto show = std::get<J::RunShow>(journey_of({"run-show", "R1", "--evidence", "no/such/dir"}).value);
    EXPECT_EQ(show.run, "R1");
    EXPECT_EQ(show.evidence, fs::path("no/such/dir"));
    const auto try_ = std::get<J::Try>(journey_of({"try", "missing.toml", "--out", "out"}).value);
    EXPECT_EQ(try_.file, fs::path("missing.toml"));
    EXPECT_EQ(try_.out, fs::path("out"));
    EXPECT_EQ(try_.runner, std::nullopt);
    const auto import = std::get<J::ImportChrome>(journey_of({"import-chrome", "login", "rec.json"}).value);
    EXPECT_EQ(import.name, "login");
    EXPECT_EQ(import.file, fs::path("rec.json"));
    // Options left out stay nullopt instead of being filled in by the parser, so the handler can
    // tell "not given" from a value. The missing owner, for example, becomes "unowned" and a
    // warning only at import.
    EXPECT_EQ(import.owner, std::nullopt);
    EXPECT_EQ(import.selector, std::nullopt);
    EXPECT_EQ(import.interval, std::nullopt);
}

TEST(ExploreLine, ReadsEachSubcommand) {
    const auto bare = std::get<E::Start>(explore_command_of({"start"}).value);
    EXPECT_EQ(bare.url, std::nullopt);
    EXPECT_TRUE(bare.allow.empty());
    const auto url = std::get<E::Start>(explore_command_of({"start", "https://shop.example"}).value);
    EXPECT_EQ(url.url, "https://shop.example");
    EXPECT_EQ(url.app, std::nullopt);
    EXPECT_EQ(url.journey, std::nullopt);
    // One value per --allow, commas kept; the next word is the URL.
    const auto allow = std::get<E::Start>(
        explore_command_of({"start", "--allow", "a,b", "--allow", "*.c.example", "--allow", "a", "b", "--viewport", "big"})
            .value);
    // The values keep the order of the command line. The third --allow takes "a" alone, which
    // leaves "b" as the positional word.
    EXPECT_EQ(allow.allow, (std::vector<std::string>{"a,b", "*.c.example", "a"}));
    EXPECT_EQ(allow.url, "b");
    // The viewport is plain text at this stage: "big" is accepted although it holds no dimensions.
    EXPECT_EQ(allow.viewport, "big");
    const auto app = std::get<E::Start>(explore_command_of({"start", "--app", "notepad", "--journey", "j.toml"}).value);
    EXPECT_EQ(app.app, "notepad");
    EXPECT_EQ(app.journey, fs::path("j.toml"));
    EXPECT_EQ(app.url, std::nullopt);

    // A script and --file are not a conflict for the parser; both arrive in the command. This
    // differs from the URL and --app of "start", which refuse each other.
    const auto both = std::get<E::Do>(explore_command_of({"do", "app.click(x)", "--file", "f.js", "--screenshot", "s.png"}).value);
    EXPECT_EQ(both.script, "app.click(x)");
    EXPECT_EQ(both.file, fs::path("f.js"));
    EXPECT_EQ(both.screenshot, fs::path("s.png"));
    EXPECT_EQ(both.session, std::nullopt);
    // The positional script is optional, so a line with just --file parses and leaves it nullopt.
    EXPECT_EQ(std::get<E::Do>(explore_command_of({"do", "--file", "f.js"}).value).script, std::nullopt);
    EXPECT_EQ(std::get<E::Snapshot>(explore_command_of({"snapshot", "--session", "S1"}).value).session, "S1");
    EXPECT_EQ(std::get<E::Stop>(explore_command_of({"stop"}).value).session, std::nullopt);
    EXPECT_TRUE(std::holds_alternative<E::List>(explore_command_of({"list"}).value));
    EXPECT_TRUE(std::holds_alternative<E::Runners>(explore_command_of({"runners"}).value));
    EXPECT_TRUE(std::holds_alternative<E::Pair>(explore_command_of({"pair"}).value));
}

TEST(JourneyLine, WhatTheParserRefuses) {
    // Each case is the whole line, "journey" included, because these go to the parser without the
    // helpers above. A URL and --app conflict in either order. In {"start", "a", "--allow", "b",
    // "c"} the option takes "b", so "c" is a second positional word and is refused as unknown. The
    // one-letter forms tried here are unknown too, and --all is a flag that takes no value.
    const std::vector<std::pair<std::vector<std::string>, Kind>> cases = {
        {{"journey"}, Kind::HelpForMissingCommand},
        {{"journey", "explore"}, Kind::HelpForMissingCommand},
        {{"journey", "walk"}, Kind::UnrecognizedSubcommand},
        {{"journey", "show", "a", "b"}, Kind::UnknownArgument},
        {{"journey", "run"}, Kind::MissingRequired},
        {{"journey", "run", "x", "--runner", "a", "--runner", "b"}, Kind::RepeatedArgument},
        {{"journey", "run", "-r", "x"}, Kind::UnknownArgument},
        {{"journey", "runs", "x", "-a"}, Kind::UnknownArgument},
        {{"journey", "runs", "x", "--all=yes"}, Kind::UnexpectedValue},
        {{"journey", "run-show"}, Kind::MissingRequired},
        {{"journey", "try"}, Kind::MissingRequired},
        {{"journey", "import-chrome", "login"}, Kind::MissingRequired},
        {{"journey", "explore", "start", "https://a", "--app", "x"}, Kind::Conflict},
        {{"journey", "explore", "start", "--app", "x", "https://a"}, Kind::Conflict},
        {{"journey", "explore", "start", "a", "b"}, Kind::UnknownArgument},
        {{"journey", "explore", "start", "a", "--allow", "b", "c"}, Kind::UnknownArgument},
        {{"journey", "explore", "stop", "--session", "a", "--session", "b"}, Kind::RepeatedArgument},
        {{"journey", "explore", "list", "x"}, Kind::UnknownArgument},
        {{"journey", "explore", "pair", "--session", "x"}, Kind::UnknownArgument},
        {{"journey", "explore", "do", "-s", "x"}, Kind::UnknownArgument},
    };
    for (const auto& [args, kind] : cases) {
        const cli::ParseError e = testing::refusal(args);
        // The parser's text is streamed into the failure message, since the loop would otherwise
        // not show which case broke.
        EXPECT_EQ(e.kind, kind) << e.text;
        // A group named without a subcommand also ends with 2, although what it prints is help.
        EXPECT_EQ(e.exit_code, 2) << e.text;
    }
}

TEST(JourneyLine, HelpTexts) {
    // Help comes back through the same ParseError as a refusal: a bare group gives its help
    // because a subcommand is missing, and the leaf commands further down are asked with --help.
    cv_test::expect_golden(golden("journey_help.txt"), testing::refusal({"journey"}).text);
    cv_test::expect_golden(golden("journey_explore_help.txt"), testing::refusal({"journey", "explore"}).text);
    cv_test::expect_golden(golden("journey_explore_start_help.txt"),
                           testing::refusal({"journey", "explore", "start", "--help"}).text);
    cv_test::expect_golden(golden("journey_import_chrome_help.txt"),
                           testing::refusal({"journey", "import-chrome", "--help"}).text);
}

// ------------------------------------------------------------------- views

class JourneyViews : public testing::CommandFixture, public ::testing::Test {
protected:
    // Runs one view over a reply and returns what it wrote. The output is cleared first, so a test
    // can call this several times and compare each text on its own. The view is a plain function
    // pointer, so a lambda passed here must not capture anything.
    std::string shown(void (*view)(const output::Streams&, const json&), const json& reply, bool json_mode = false) {
        out.clear();
        view(env(json_mode).streams(), reply);
        return out.str();
    }
};

TEST_F(JourneyViews, ListShowsRunnerCountsOrDashes) {
    // The second journey has neither "runners" nor "last_run_at". Its five counts and its time
    // must show as dashes, while a count that is present and zero, such as "error" in the first,
    // shows as 0.
    const json reply{{"items",
                      {{{"name", "checkout"},
                        {"owner", "web"},
                        {"interval", "5m"},
                        {"runners", {{"total", 3}, {"passed", 2}, {"failed", 1}, {"error", 0}, {"stale", 0}}},
                        {"last_run_at", "2026-03-01T10:00:00.123Z"}},
                       {{"name", "login"}, {"owner", "web"}, {"interval", "1m"}}}}};
    // The time loses its fraction of a second: 10:00:00.123Z is listed as 10:00:00Z.
    EXPECT_EQ(listed(render::journeys_list, reply),
              "NAME      OWNER  INTERVAL  RUNNERS  PASSED  FAILED  ERROR  STALE  LAST RUN\n"
              "checkout  web    5m        3        2       1       0      0      2026-03-01T10:00:00Z\n"
              "login     web    1m        -        -       -       -      -      -\n");
}

TEST_F(JourneyViews, DetailIsTheBlockThenUnplacedThenRunnerStates) {
    // The fields common to the three cases below; each case copies them and adds its own placement
    // reason and runner states.
    const json base{{"name", "checkout"},
                    {"owner", "web"},
                    {"path", "journeys/checkout.toml"},
                    {"interval", "5m"},
                    {"timeout", "30s"},
                    {"selector", {{"matchLabels", {{"role", "prober"}}}}},
                    {"runners", {"r1", "r2"}},
                    {"last_run_at", "2026-03-01T10:00:00.5Z"}};
    // The part that must stay the same in each case. The selector object is flattened to
    // matchLabels=role=prober and the runner names are joined by a comma without a space.
    const std::string block =
        "name:     checkout\n"
        "owner:    web\n"
        "path:     journeys/checkout.toml\n"
        "interval: 5m\n"
        "timeout:  30s\n"
        "selector: matchLabels=role=prober\n"
        "runners:  r1,r2\n"
        "last run: 2026-03-01T10:00:00Z\n";
    // A null reason and an empty list of states add nothing: no "unplaced" line, no blank line and
    // no table header.
    json plain = base;
    plain["runner_states"] = json::array();
    plain["unplaced_reason"] = nullptr;
    EXPECT_EQ(shown(cv_test::whole_record_view<render::journey_view>, plain), block);

    json unplaced = base;
    // The reason carries an escape character followed by "[2J", which would clear a terminal. The
    // view must replace the control character with U+FFFD and keep the printable rest, so text
    // from the API cannot drive the reader's terminal.
    unplaced["unplaced_reason"] = "no runner matches\x1b[2J";
    unplaced["runner_states"] = json::array();
    EXPECT_EQ(shown(cv_test::whole_record_view<render::journey_view>, unplaced),
              block + "unplaced: no runner matches\uFFFD[2J\n");

    // Here "unplaced_reason" is absent rather than null, which also gives no line. The states
    // follow the block after one blank line.
    json states = base;
    states["runner_states"] = {{{"runner", "r1"},
                                {"result", "failed"},
                                {"stale", true},
                                {"started_at", "2026-03-01T09:59:00.1Z"},
                                {"message", "timeout"}}};
    EXPECT_EQ(shown(cv_test::whole_record_view<render::journey_view>, states), block +
                                                         "\n"
                                                         "RUNNER  RESULT  STALE  LAST RUN              MESSAGE\n"
                                                         "r1      failed  yes    2026-03-01T09:59:00Z  timeout\n");
}

TEST_F(JourneyViews, RunsAndResultsTables) {
    // journey_results_table takes ValueLists, not the reply itself, so a lambda without captures
    // adapts it to the signature that shown() accepts. The runner is an object with a name in
    // these results, and a null message becomes a dash.
    EXPECT_EQ(shown([](const output::Streams& s, const json& reply) {
                        render::journey_results_table(s, render::ValueLists(reply));
                    },
                    json{{"items",
                          {{{"runner", {{"name", "r1"}}},
                            {"result", "passed"},
                            {"duration_ms", 812},
                            {"run_id", "R9"},
                            {"message", nullptr}}}}}),
              "RUNNER  RESULT  MS   RUN  MESSAGE\n"
              "r1      passed  812  R9   -\n");
    // In this reply the runner is a plain string, unlike the object in the results above, so the
    // two tables read the field differently.
    EXPECT_EQ(listed([](const output::Streams& s) { return render::journey_runs_list(s, true); }, json{{"items",
                                                      {{{"id", "R1"},
                                                        {"runner", "r1"},
                                                        {"result", "failed"},
                                                        {"started_at", "2026-03-01T10:00:00Z"},
                                                        {"duration_ms", 90},
                                                        {"message", "step 2"}}}}}),
              "RUN  RUNNER  RESULT  STARTED               MS  MESSAGE\n"
              "R1   r1      failed  2026-03-01T10:00:00Z  90  step 2\n");
}

TEST_F(JourneyViews, ExplorationViews) {
    // The keys do not match the headings by name: "open_sessions" fills SESSIONS and "sessions"
    // fills MAX. With 1 and 4 swapped columns would show up here.
    EXPECT_EQ(listed(render::explore_runners_list, json{{"items",
                                                         {{{"name", "lab-1"},
                                                           {"paired", true},
                                                           {"online", false},
                                                           {"open_sessions", 1},
                                                           {"sessions", 4},
                                                           {"last_seen_at", "2026-03-01T10:00:00.9Z"}}}}}),
              "RUNNER  PAIRED  ONLINE  SESSIONS  MAX  LAST SEEN\n"
              "lab-1   yes     no      1         4    2026-03-01T10:00:00Z\n");
    EXPECT_EQ(listed(render::explore_sessions_list, json{{"items",
                                                          {{{"id", "S1"},
                                                            {"runner", {{"name", "lab-1"}}},
                                                            {"start_url", "https://shop.example/"},
                                                            {"expires_at", "2026-03-01T10:30:00Z"}}}}}),
              "SESSION  RUNNER  START URL              UNTIL\n"
              "S1       lab-1   https://shop.example/  2026-03-01T10:30:00Z\n");
    // The pairing text prints the expiry exactly as received, microseconds included, whereas the
    // tables cut the fraction off.
    EXPECT_EQ(shown(render::explore_pairing,
                    json{{"expires_at", "2026-03-01T10:10:00.123456Z"}, {"command", "corvane-agent pair ABC"}}),
              "Run on the computer to lend (until 2026-03-01T10:10:00.123456Z; the code works once):\n"
              "\n"
              "  corvane-agent pair ABC\n"
              "\n"
              "It serves your exploration sessions until stopped with Ctrl-C.\n");
}

TEST_F(JourneyViews, JsonModePrintsTheReplyAlone) {
    // The reply lacks the fields the text views read, such as "command" and "expires_at", and has
    // an unknown key "x". JSON mode must neither need the former nor drop the latter.
    const json reply{{"items", json::array()}, {"x", 1}};
    EXPECT_EQ(shown(render::explore_pairing, reply, true), "{\n  \"items\": [],\n  \"x\": 1\n}\n");
    for (auto list : {render::explore_runners_list, render::explore_sessions_list})
        EXPECT_EQ(listed(list, reply, true), "{\n  \"items\": [],\n  \"x\": 1\n}\n");
    // A paged list prints the reply that its pages make together.
    EXPECT_EQ(listed(render::journeys_list, reply, true, render::Pages::all), "{\n  \"items\": [],\n  \"next_cursor\": null,\n  \"x\": 1\n}\n");
}

// ---------------------------------------------------------------- handlers

using cv_test::journey_toml;
using cv_test::layer_toml;

// Fixture for the handlers. Commands run against routes registered on the in-memory API, with
// their files under a temporary directory. The setenv below passes 0 for overwrite, so a
// CORVCLI_JS_MODULE already present in the environment wins over the build's own.
class JourneyHandlers : public testing::CommandFixture, public ::testing::Test {
protected:
    // The script check of an import runs in this build's engine module.
    static void SetUpTestSuite() { setenv("CORVCLI_JS_MODULE", CV_JS_MODULE, 0); }

    // The environment with its working directory in `dir` (under the temporary directory).
    cmds::CommandEnv& env_in(const fs::path& dir, bool json_mode = false) {
        // The directory is created first because tests copy files straight into the returned cwd,
        // and handlers resolve relative paths against it.
        fs::create_directories(tmp / dir);
        cmds::CommandEnv& e = env(json_mode);
        // The working directory is a field of the environment, not that of the process, so a test
        // can move between directories without chdir and without affecting other tests.
        e.cwd = tmp / dir;
        return e;
    }

    // Makes `dir` a working copy of revision 1.
    void make_working_copy(const fs::path& dir) {
        // The file .corvane/base.json is what marks the root. Commands started in a subdirectory
        // find it from there, which the tests with "wc/journeys" and "wc/sub" rely on.
        tmp.write(dir / ".corvane/base.json", workcopy::base_info_text(BaseInfo{1, std::nullopt}));
    }

    // Answers POST /api/v1/tools/journeys/try with `reply`, keeping the body sent.
    void answer_try(json reply) {
        // The reply is captured by value because the route answers after this function has
        // returned. Registering the route again replaces the earlier answer, so a test can change
        // the reply midway.
        routes.on(Method::Post, "/api/v1/tools/journeys/try", [this, reply](const cv_test::Call& call) {
            // A request without a body is kept as JSON null, which differs from the empty object a
            // command sends when it has no options.
            sent = json::parse(call.request.body.value_or("null"));
            return json_reply(reply);
        });
    }

    cv_test::TempDir tmp;
    // The body of the last request kept by a route; it is JSON null until one arrives, and each
    // new request overwrites it.
    json sent;
};

TEST_F(JourneyHandlers, ListShowAndRunsRequestWhatTheyShow) {
    routes.on(Method::Get, "/api/v1/journeys", [](const cv_test::Call&) { return json_reply({{"items", json::array()}}); });
    // This route is written with the plain name, although the request carries it escaped as
    // a%20b%2Fc.
    routes.on(Method::Get, "/api/v1/journeys/a b/c",
              [](const cv_test::Call&) { return json_reply({{"name", "a b/c"}}); });
    // R3 has no result at all. It is there to check that a run with an unknown outcome is treated
    // as not passed.
    routes.on(Method::Get, "/api/v1/journeys/web/runs", [](const cv_test::Call&) {
        return json_reply({{"items",
                            {{{"id", "R1"}, {"result", "passed"}},
                             {{"id", "R2"}, {"result", "failed"}},
                             {{"id", "R3"}},
                             {{"id", "R4"}, {"result", "passed"}}}}});
    });
    cmds::CommandEnv& e = env(true);
    EXPECT_EQ(rows::run(J{J::List{}}, e), 0);
    EXPECT_EQ(rows::run(J{J::List{"failed"}}, e), 0);
    EXPECT_EQ(rows::run(J{J::Show{"a b/c"}}, e), 0);
    // The order is that of the three commands. The slash inside the name must become %2F, or "a
    // b/c" would be read as two path segments. The lists ask for pages of 1000, with the status
    // filter in front of the limit.
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/journeys?limit=1000",
                                                    "/api/v1/journeys?status=failed&limit=1000",
                                                    "/api/v1/journeys/a%20b%2Fc"}));

    // Passed runs are left out unless --all asks for them, in JSON mode too.
    out.clear();
    EXPECT_EQ(rows::run(J{J::Runs{"web", false}}, env(true)), 0);
    const json shown = json::parse(out.str());
    // Of the four runs, R1 and R4 passed and are dropped. R2 failed and R3 has no result, so these
    // two remain, in the order received.
    ASSERT_EQ(shown["items"].size(), 2u);
    EXPECT_EQ(shown["items"][0]["id"], "R2");
    EXPECT_EQ(shown["items"][1]["id"], "R3");
    out.clear();
    EXPECT_EQ(rows::run(J{J::Runs{"web", true}}, env(true)), 0);
    EXPECT_EQ(json::parse(out.str())["items"].size(), 4u);
}

// A page without items, or with null ones, is a list without items.
TEST_F(JourneyHandlers, ListOfPagesWithoutItemsIsTheHeader) {
    for (const std::string body : {R"({"items":null,"next_cursor":null})", R"({"total":0})"}) {
        // The lambda refers to the loop's own body, which ends with the iteration. That works
        // because the route is used within the same iteration and replaced in the next before
        // another request is made.
        routes.on(Method::Get, "/api/v1/journeys", [&body](const cv_test::Call&) { return cv_test::reply(200, body); });
        out.clear();
        EXPECT_EQ(rows::run(J{J::List{}}, env(false)), 0) << body;
        EXPECT_EQ(out.str(), "NAME  OWNER  INTERVAL  RUNNERS  PASSED  FAILED  ERROR  STALE  LAST RUN\n") << body;
    }
}

TEST_F(JourneyHandlers, RunExitsThreeUnlessEveryRunnerPassed) {
    // Exit status 0 needs a list in which no item is other than passed, so an empty list gives 0.
    // An item without a result, "items" that is a string, and a reply without "items" give 3: an
    // answer that cannot be read as a pass must not look like one to a script.
    const std::vector<std::pair<json, int>> cases = {
        {{{"items", json::array()}}, 0},
        {{{"items", {{{"result", "passed"}}, {{"result", "passed"}}}}}, 0},
        {{{"items", {{{"result", "passed"}}, {{"result", "failed"}}}}}, 3},
        {{{"items", {{{"runner", {{"name", "r1"}}}}}}}, 3},
        {{{"items", "passed"}}, 3},
        {json::object(), 3},
    };
    for (const auto& [reply, status] : cases) {
        routes.on(Method::Post, "/api/v1/journeys/web/runs", [this, reply](const cv_test::Call& call) {
            sent = json::parse(call.request.body.value_or("null"));
            return json_reply(reply);
        });
        // The exit status must not depend on the output format, so each reply is tried as text and
        // as JSON.
        for (bool json_mode : {false, true}) {
            out.clear();
            EXPECT_EQ(rows::run(J{J::Run{"web", std::nullopt}}, env(json_mode)), status) << reply.dump();
            EXPECT_FALSE(out.str().empty());
        }
    }
    // Without a runner the body is {}, not {"runner": null}. The value looked at is the one the
    // last loop pass left behind.
    EXPECT_EQ(sent, json::object());
    // The status is ignored here because the route still answers with the last case of the table;
    // only the body sent is of interest.
    rows::run(J{J::Run{"web", "lab-1"}}, env());
    EXPECT_EQ(sent, (json{{"runner", "lab-1"}}));
}

TEST_F(JourneyHandlers, ReadJourneyFileTakesItsSpecPathFromWhereItLies) {
    // Outside a working copy the directories say nothing about the spec, so the path becomes
    // "journeys/" plus the file name: some/dir/login.toml is sent as journeys/login.toml.
    tmp.write("outside/some/dir/login.toml", journey_toml);
    const journey::JourneyFile outside = journey::read_journey_file(env_in("outside"), "some/dir/login.toml");
    EXPECT_EQ(outside.path, "journeys/login.toml");
    EXPECT_EQ(outside.text, journey_toml);
    EXPECT_EQ(outside.journey.interval, "5m");

    // Inside a working copy the spec path is the file's place relative to the root. The same file
    // must give the same path whether it is named from the root, from its own directory or by an
    // absolute path.
    make_working_copy("wc");
    tmp.write("wc/journeys/login.toml", journey_toml);
    EXPECT_EQ(journey::read_journey_file(env_in("wc"), "journeys/login.toml").path, "journeys/login.toml");
    EXPECT_EQ(journey::read_journey_file(env_in("wc/journeys"), "login.toml").path, "journeys/login.toml");
    EXPECT_EQ(journey::read_journey_file(env_in("wc/layers"), tmp / "wc/journeys/login.toml").path,
              "journeys/login.toml");
    // Not normalised: the check refuses the "..".
    EXPECT_EQ(cv_test::failure_of([&] { journey::read_journey_file(env_in("wc/layers"), "../journeys/login.toml"); }),
              "../journeys/login.toml: invalid spec path layers/../journeys/login.toml");
}

TEST_F(JourneyHandlers, TryRefusesWhatIsNoJourneyBeforeSendingAnything) {
    // The route is registered although no request may arrive. Should a refusal come too late, the
    // request would be answered and recorded, and the last check of this test would fail.
    answer_try({{"result", "passed"}});
    make_working_copy("wc");
    tmp.write("wc/layers/base.toml", layer_toml);
    // Runs "try" on a file that must be refused and returns the failure text. A file that is
    // accepted therefore also counts as a failed test.
    const auto try_of = [&](const fs::path& dir, const fs::path& file) {
        return cv_test::failure_of([&] { rows::run(J{J::Try{file, std::nullopt, std::nullopt}}, env_in(dir)); });
    };
    // In the working copy the file keeps its path layers/base.toml, passes as a valid Layer, and
    // is then refused for its kind.
    EXPECT_EQ(try_of("wc", "layers/base.toml"), "usage: layers/base.toml is a Layer, not a Journey");
    tmp.write("elsewhere/base.toml", layer_toml);
    // The same content outside a working copy gets the path journeys/base.toml, so the check of
    // the location fails before the kind is compared.
    EXPECT_EQ(try_of("elsewhere", "base.toml"), "base.toml: a Layer must live under layers/");
    EXPECT_EQ(try_of("elsewhere", "missing.toml"),
              (tmp / "elsewhere/missing.toml").string() + ": No such file or directory");
    std::string big(journey_toml);
    // A replace of length 0 inserts: 300 * 1024 = 307200 spaces go in front of the first script
    // call. The message reports 307248 bytes, so the script itself has 48, and the limit of 262144
    // is 256 * 1024. The spaces keep the script valid, leaving its size as the reason for the
    // refusal.
    big.replace(big.find("app.click"), 0, std::string(300 * 1024, ' '));
    tmp.write("elsewhere/big.toml", big);
    EXPECT_EQ(try_of("elsewhere", "big.toml"), "big.toml: string of 307248 bytes, the limit is 262144");
    EXPECT_TRUE(requests().empty());
}

const json failed_try = json::parse(R"({
    "journey": "login", "result": "failed", "duration_ms": 1234, "runner": {"name": "lab-1"},
    "steps": [{"result": "passed", "name": "open", "line": 1},
              {"result": "failed", "name": "sign in\u001b[31m", "line": 2, "error": "no element"},
              {"name": "after"}],
    "message": "step 2 failed",
    "output": "log line",
    "evidence": [{"part": "shot.png", "data": "iVBORw==", "text": "a picture"}]})");

TEST_F(JourneyHandlers, TryPrintsTheSummaryAndExitsThreeWhenNotPassed) {
    tmp.write("j/login.toml", journey_toml);
    answer_try(failed_try);
    EXPECT_EQ(rows::run(J{J::Try{"login.toml", std::nullopt, "lab-1"}}, env_in("j")), 3);
    // The file is sent word for word together with its derived spec path, not as a parsed object,
    // so line numbers in the reply refer to the file the user has.
    EXPECT_EQ(sent, (json{{"path", "journeys/login.toml"}, {"content", journey_toml}, {"runner", "lab-1"}}));
    // The third step has no result and no line, so it gets a dash and no parenthesis. The evidence
    // is not mentioned, as no --out was given to store it in.
    EXPECT_EQ(out.str(),
              "login: failed in 1234 ms on lab-1\n"
              "  01 passed open (line 1)\n"
              "  02 failed sign in\uFFFD[31m (line 2): no element\n"
              "  03 - after\n"
              "step 2 failed\n"
              "--- output\n"
              "log line\n");

    out.clear();
    EXPECT_EQ(rows::run(J{J::Try{"login.toml", std::nullopt, std::nullopt}}, env_in("j", true)), 3);
    // JSON output is the reply with two changes: evidence items lose "data" and "text" even though
    // nothing was stored, and "files" lists what was written, here an empty array. The part name
    // stays, so the reader still sees that a picture existed.
    json expected = failed_try;
    expected["evidence"][0].erase("data");
    expected["evidence"][0].erase("text");
    expected["files"] = json::array();
    EXPECT_EQ(json::parse(out.str()), expected);
    // The second request was made without a runner. The key must be absent, and must not linger
    // from the first request either.
    EXPECT_FALSE(sent.contains("runner"));

    // Nothing is added to an answer without evidence, in the output or in result.json.
    answer_try({{"result", "passed"}});
    out.clear();
    EXPECT_EQ(rows::run(J{J::Try{"login.toml", "out", std::nullopt}}, env_in("j", true)), 0);
    // The relative "out" is resolved against the command's directory j, and the listed path is
    // absolute under the temporary directory.
    EXPECT_EQ(json::parse(out.str()),
              (json{{"result", "passed"}, {"files", {(tmp / "j/out/result.json").string()}}}));
    // The "files" key belongs to the printed output alone; the stored reply is what the API sent,
    // indented by two spaces and ended by a newline.
    EXPECT_EQ(cv_core::fs::read_file(tmp / "j/out/result.json"), "{\n  \"result\": \"passed\"\n}\n");
}

// The text `print_try` writes of `answer`, its steps read from the value.
std::string try_text(const json& answer) {
    io::StringWriter text, errors;
    output::TextOut out(output::Streams{text, errors, false});
    journey::print_try(out, answer, render::ValueLists(answer));
    out.finish();
    return text.str();
}

TEST(PrintTry, NumbersStepsWithAtLeastTwoDigits) {
    // A hundred steps are needed to cross from two digits to three. Two is a least width, not a
    // fixed one: step 7 prints as 07, step 99 as 99 and step 100 as 100, without padding the
    // earlier ones to three.
    json steps = json::array();
    for (int i = 0; i < 100; ++i) steps.push_back({{"result", "passed"}, {"name", "s"}});
    const json answer{{"steps", steps}};
    const std::string text = try_text(answer);
    // Missing journey, result and runner are shown as dashes, but a missing duration as 0.
    EXPECT_EQ(text.substr(0, text.find('\n')), "-: - in 0 ms on -");
    EXPECT_NE(text.find("\n  07 passed s\n"), std::string::npos);
    EXPECT_NE(text.find("\n  99 passed s\n  100 passed s\n"), std::string::npos);
    // Values of the wrong type count as missing: a duration of 1.5 prints as 0 and a numeric
    // message is left out. An empty output does not even print its "--- output" heading.
    const json odd{{"duration_ms", 1.5}, {"output", ""}, {"message", 7}};
    EXPECT_EQ(try_text(odd), "-: - in 0 ms on -\n");
}

TEST_F(JourneyHandlers, TryOutputStoresEachPartByItsLastComponent) {
    // Each item is a naming case. "../x.png" shrinks to x.png. ".." has no usable last component
    // and "result.json" is taken by the reply itself, so neither is stored. A part with text but
    // no data is not stored, and one without a name is called "evidence".
    const json reply = json::parse(R"({"result": "passed", "evidence": [
        {"part": "shot.png", "data": "iVBORw==", "text": "a picture"},
        {"part": "../x.png", "data": "eA=="},
        {"part": "..", "data": "eQ=="},
        {"part": "result.json", "data": "eg=="},
        {"part": "snapshot-1.json", "data": "e30=", "text": "snapshot"},
        {"part": "notes", "text": "kept"},
        {"data": "AA=="}]})");
    // Neither "out" nor "deep" exists yet, so the call has to create both levels.
    const fs::path dir = tmp / "out/deep";
    std::string body = reply.dump();
    const std::vector<fs::path> written = journey::write_try_output(dir, body);
    // Text that comes with data gets a file of its own: shot.png.txt is the part name plus ".txt",
    // while snapshot-1.json gives snapshot-1.txt, with the extension replaced. The two parts that
    // were refused and "notes" are missing from this list, and result.json comes first.
    EXPECT_EQ(written, (std::vector<fs::path>{dir / "result.json", dir / "shot.png", dir / "shot.png.txt",
                                              dir / "x.png", dir / "snapshot-1.json", dir / "snapshot-1.txt",
                                              dir / "evidence"}));
    const auto read = [&](const char* name) { return cv_core::fs::read_file(dir / name); };
    EXPECT_EQ(read("shot.png"), "\x89PNG");
    EXPECT_EQ(read("shot.png.txt"), "a picture");
    EXPECT_EQ(read("x.png"), "x");
    EXPECT_EQ(read("snapshot-1.json"), "{}");
    EXPECT_EQ(read("snapshot-1.txt"), "snapshot");
    // The expected content is one zero byte. It is built with a length because the literal "\0"
    // would turn into an empty string.
    EXPECT_EQ(read("evidence"), std::string(1, '\0'));
    // Data and text are removed just for the parts that went to files. The items named ".." and
    // "result.json" keep their data and "notes" keeps its text, so whatever was not stored can
    // still be read from result.json.
    EXPECT_EQ(read("result.json"), output::pretty_json(json::parse(R"({"result": "passed", "evidence": [
        {"part": "shot.png"}, {"part": "../x.png"}, {"part": "..", "data": "eQ=="},
        {"part": "result.json", "data": "eg=="}, {"part": "snapshot-1.json"}, {"part": "notes", "text": "kept"},
        {}]})")) + "\n");
}

TEST_F(JourneyHandlers, TryOutputRefusesDataThatIsNoStrictBase64) {
    // The second value lacks one of its two padding characters. A lenient decoder would accept it;
    // this one must refuse it and name the file that was to be written.
    const json reply = json::parse(R"({"evidence": [{"part": "a.png", "data": "eA=="}, {"part": "b.png", "data": "eA="}]})");
    const fs::path dir = tmp / "out";
    std::string body = reply.dump();
    EXPECT_EQ(cv_test::error_of([&] { journey::write_try_output(dir, body); }),
              (dir / "b.png").string() + ": data is not valid Base64");
    // Parts are written one after the other and are not taken back on an error, so the valid first
    // part stays on disk.
    EXPECT_TRUE(fs::exists(dir / "a.png"));
    EXPECT_FALSE(fs::exists(dir / "b.png"));
    // The reply is written after the parts, so the presence of result.json means that the parts
    // before it were stored.
    EXPECT_FALSE(fs::exists(dir / "result.json"));
}

TEST(EvidenceFileName, IndexKindAndExtension) {
    // The name is index, kind and an extension chosen by media type. Slashes, backslashes and zero
    // bytes in the kind become "_", so "../../x" turns into the single component .._.._x. A kind
    // that is empty, ".." or not a string becomes "evidence". The media type must match exactly:
    // capitals or an added charset give .bin. An index that is no integer, such as 1.5, becomes 0,
    // while -1 is kept.
    const std::vector<std::pair<json, std::string>> cases = {
        {{{"idx", 2}, {"kind", "screenshot"}, {"media_type", "image/png"}}, "2-screenshot.png"},
        {{{"idx", 3}, {"kind", "snapshot"}, {"media_type", "application/json"}}, "3-snapshot.json"},
        {{{"idx", 4}, {"kind", "page"}, {"media_type", "text/html"}}, "4-page.html"},
        {{{"idx", 1}, {"kind", "photo"}, {"media_type", "image/jpeg"}}, "1-photo.jpg"},
        {{{"idx", 5}, {"kind", "../../x"}, {"media_type", "text/plain"}}, "5-.._.._x.txt"},
        {{{"idx", 6}, {"kind", "a\\b"}, {"media_type", "text/plain; charset=utf-8"}}, "6-a_b.bin"},
        {{{"idx", 7}, {"kind", ".."}, {"media_type", "IMAGE/PNG"}}, "7-evidence.bin"},
        {{{"idx", 8}, {"kind", std::string("a\0b", 3)}}, "8-a_b.bin"},
        {{{"idx", -1}, {"kind", ""}}, "-1-evidence.bin"},
        {{{"idx", 1.5}, {"kind", 3}}, "0-evidence.bin"},
        {json::object(), "0-evidence.bin"},
    };
    for (const auto& [element, name] : cases) EXPECT_EQ(journey::evidence_file_name(element), name) << element.dump();
}

TEST_F(JourneyHandlers, RunShowPrintsBlockStepsAndEvidence) {
    // The steps try the alternatives the view accepts: "outcome" stands in where "result" is
    // missing, "error" is shown in preference to "message", and an empty step still gets a line.
    const std::string run = (R"({"id": "R1", "journey": "login", "runner": "lab-1", "result": "failed",
        "message": "timeout", "revision": 17, "started_at": "2026-03-01T10:00:00.75Z", "duration_ms": 900,
        "steps": [{"result": "passed", "name": "open", "duration_ms": 12},
                  {"outcome": "failed", "name": "sign in", "message": "no button"},
                  {"name": "gone", "error": "boom", "message": "not shown"}, {}],
        "evidence": [{"idx": 1, "step": 2, "kind": "screenshot", "media_type": "image/png", "size": 2048}]})");
    // The run's text, printed by `run-show` over it.
    const auto shown = [this](std::string body) {
        // Each call replaces the route, so one helper can print different replies for the same
        // run.
        routes.on(Method::Get, "/api/v1/journey-runs/R1",
                  [body](const cv_test::Call&) { return cv_test::reply(200, body); });
        out.clear();
        // The status is 0 although the run failed: "run-show" reports on a past run, whereas "run"
        // and "try" turn a failure into status 3.
        EXPECT_EQ(rows::run(J{J::RunShow{"R1", std::nullopt}}, env_in("here")), 0);
        return out.str();
    };
    EXPECT_EQ(shown(run),
              "run:      R1\n"
              "journey:  login\n"
              "runner:   lab-1\n"
              "result:   failed: timeout\n"
              "revision: 17\n"
              "started:  2026-03-01T10:00:00Z\n"
              "duration: 900 ms\n"
              "\n"
              "steps:\n"
              "  passed open (12 ms)\n"
              "  failed sign in: no button\n"
              "  - gone: boom\n"
              "  - \n"
              "\n"
              "evidence:\n"
              "  IDX  STEP  KIND        TYPE       SIZE\n"
              "  1    2     screenshot  image/png  2048\n");
    // An empty list of steps leaves out the heading, and a duration given as a string is not taken
    // as a number, so it shows a dash without "ms".
    EXPECT_EQ(shown(R"({"steps": [], "duration_ms": "9"})"),
              "run:      -\njourney:  -\nrunner:   -\nresult:   -\nrevision: -\nstarted:  -\nduration: -\n");
}

TEST_F(JourneyHandlers, RunShowDownloadsEvidenceUnderSafeNames) {
    // The run id contains a space and the first kind tries to climb two directories, to check both
    // the request path and the file name.
    routes.on(Method::Get, "/api/v1/journey-runs/R 1", [](const cv_test::Call&) {
        return json_reply(json::parse(R"({"id": "R 1", "result": "failed", "evidence": [
            {"idx": 5, "kind": "../../x", "media_type": "text/plain"},
            {"idx": 2, "kind": "screenshot", "media_type": "image/png"}]})"));
    });
    // This pattern spells the id in its escaped form. What the star matched arrives in call.rest,
    // so the bytes served tell which index was asked for.
    routes.on(Method::Get, "/api/v1/journey-runs/R%201/evidence/*",
              [](const cv_test::Call& call) { return cv_test::reply(200, "bytes " + call.rest, "application/octet-stream"); });
    cmds::CommandEnv& e = env_in("here");
    EXPECT_EQ(rows::run(J{J::RunShow{"R 1", "ev"}}, e), 0);
    // The files are fetched by index, in the order of the reply and not sorted, after the run
    // itself has been read.
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/journey-runs/R%201", "/api/v1/journey-runs/R%201/evidence/5",
                                                    "/api/v1/journey-runs/R%201/evidence/2"}));
    const fs::path ev = tmp / "here/ev";
    EXPECT_EQ(cv_core::fs::read_file(ev / "5-.._.._x.txt"), "bytes 5");
    EXPECT_EQ(cv_core::fs::read_file(ev / "2-screenshot.png"), "bytes 2");
    // The directory holds one entry, which is "ev". A file that had slipped out to its parent
    // through "../" would raise the count.
    EXPECT_EQ(std::distance(fs::directory_iterator(tmp / "here"), fs::directory_iterator()), 1);
    const std::string text = out.str();
    // The "wrote" lines come after the run's own text, one for each file in the order of download.
    EXPECT_TRUE(text.ends_with("\nwrote " + (ev / "5-.._.._x.txt").string() + "\nwrote " +
                               (ev / "2-screenshot.png").string() + "\n"))
        << text;
}

TEST_F(JourneyHandlers, RunShowWithoutEvidenceMakesTheDirectoryAndListsNoFiles) {
    routes.on(Method::Get, "/api/v1/journey-runs/R2",
              [](const cv_test::Call&) { return json_reply({{"id", "R2"}, {"result", "failed"}}); });
    // The directory is made and "evidence_files" is added because --evidence was given, even
    // though there is nothing to fetch. A script can then read the key without first checking for
    // it.
    EXPECT_EQ(rows::run(J{J::RunShow{"R2", "ev"}}, env_in("here", true)), 0);
    EXPECT_TRUE(fs::is_directory(tmp / "here/ev"));
    EXPECT_EQ(json::parse(out.str()), (json{{"id", "R2"}, {"result", "failed"}, {"evidence_files", json::array()}}));
    out.clear();
    // Without --evidence the key is absent and the reply is printed unchanged, so an empty array
    // means "asked for, none found".
    EXPECT_EQ(rows::run(J{J::RunShow{"R2", std::nullopt}}, env_in("here", true)), 0);
    EXPECT_EQ(json::parse(out.str()), (json{{"id", "R2"}, {"result", "failed"}}));
    out.clear();
    EXPECT_EQ(rows::run(J{J::RunShow{"R2", "ev"}}, env_in("here")), 0);
    EXPECT_EQ(out.str().find("wrote"), std::string::npos);
}


// ----------------------------------------------------------- import-chrome

const fs::path recording = fs::path(CV_TEST_DATA) / "di-rivuvid/data/login.recording.json";

TEST_F(JourneyHandlers, ImportChromeWritesTheJourneyAndItsNotes) {
    // The call to env_in in the argument creates "here" before the copy takes place; copy_file
    // does not make directories.
    fs::copy_file(recording, env_in("here").cwd / "rec.json");
    EXPECT_EQ(rows::run(J{J::ImportChrome{"login", "rec.json", std::nullopt, std::nullopt, std::nullopt}},
                           env_in("here")),
              0);
    const fs::path target = tmp / "here/journeys/login.toml";
    const std::string text = cv_core::fs::read_file(target);
    // The written file is read back through the spec check under its spec path, which shows that
    // it is a valid journey and not just well-formed TOML.
    auto checked = cv_spec::file::check_file("journeys/login.toml", text);
    // A fatal check, because the next line dereferences a value that a failed check may not have.
    ASSERT_TRUE(checked.ok());
    EXPECT_EQ(checked.value->object.metadata.owner, "unowned");
    const std::string shown = out.str();
    // The order is fixed: the file written, the count of dropped passwords, then the warnings,
    // with the one about the owner in front. No password text may appear, just the number of
    // values dropped.
    EXPECT_TRUE(shown.starts_with("wrote " + target.string() +
                                  "\n"
                                  "dropped 2 password value(s): use secret references\n"
                                  "warning: metadata.owner is unowned: set the owning team\n"
                                  "warning: step 5: password value dropped; the script fills app.secret(\"password\")\n"))
        << shown;
    // Other typed values do stay in the script, so the warning points to the line. It gives the
    // length, 16 characters, and the field instead of repeating the value.
    EXPECT_TRUE(shown.ends_with("\nwarning: line 7: typed value (16 characters) for { role: \"textbox\", name: "
                                "\"Email\" } is a literal in the spec\n"))
        << shown;

    // A second import replaces the file; with an owner there is no owner note.
    out.clear();
    EXPECT_EQ(rows::run(J{J::ImportChrome{"login", "rec.json", "web", "role in (prober)", "10m"}}, env_in("here", true)),
              0);
    const json report = json::parse(out.str());
    EXPECT_EQ(report["path"], "journeys/login.toml");
    EXPECT_EQ(report["file"], target.string());
    EXPECT_EQ(report["dropped_passwords"], 2);
    // JSON mode carries the typed values as data with line, length and selector, in place of the
    // sentence shown in text mode.
    EXPECT_EQ(report["typed_values"],
              json::parse(R"([{"length": 16, "line": 7, "selector": "{ role: \"textbox\", name: \"Email\" }"}])"));
    // With an owner given, the warning about the owner is gone and the password warning moves up
    // to index 0.
    EXPECT_EQ(report["warnings"][0], "step 5: password value dropped; the script fills app.secret(\"password\")");
    checked = cv_spec::file::check_file("journeys/login.toml", cv_core::fs::read_file(target));
    ASSERT_TRUE(checked.ok());
    EXPECT_EQ(checked.value->object.metadata.owner, "web");
    const json spec = cv_spec::objects::to_json(checked.value->object)["spec"];
    EXPECT_EQ(spec["interval"], "10m");
    // The selector given as text is stored in structured form: "role in (prober)" becomes one
    // expression with the operator In and a list of one value.
    EXPECT_EQ(spec["selector"], json::parse(R"({"matchExpressions": [{"key": "role", "operator": "In", "values": ["prober"]}]})"));
}

TEST_F(JourneyHandlers, ImportChromeWritesIntoTheWorkingCopyRoot) {
    make_working_copy("wc");
    // The recording lies in the subdirectory the command is started from: input paths follow the
    // working directory, while the journey goes to the root of the working copy.
    fs::copy_file(recording, env_in("wc/sub").cwd / "rec.json");
    EXPECT_EQ(rows::run(J{J::ImportChrome{"login", "rec.json", "web", std::nullopt, std::nullopt}}, env_in("wc/sub")),
              0);
    EXPECT_TRUE(fs::exists(tmp / "wc/journeys/login.toml"));
    // Checks that there is no second directory beside the recording, which would lie outside the
    // spec path journeys/login.toml.
    EXPECT_FALSE(fs::exists(tmp / "wc/sub/journeys"));
}

TEST_F(JourneyHandlers, ImportChromeFailsBeforeWritingAnything) {
    // Cut off in the middle of the array, so it fails as JSON; the file after it is valid JSON
    // that has no steps.
    tmp.write("here/bad.json", "{\"steps\": [");
    tmp.write("here/empty.json", "{}");
    // This copy relies on the two writes above having created "here".
    fs::copy_file(recording, tmp / "here/rec.json");
    const auto import = [&](const char* file, std::optional<std::string> selector) {
        return cv_test::failure_of([&] {
            rows::run(J{J::ImportChrome{"login", file, "web", std::move(selector), std::nullopt}}, env_in("here"));
        });
    };
    const std::string bad = import("bad.json", std::nullopt);
    // Only the path in front is compared, since the rest is the wording of the JSON parser.
    EXPECT_TRUE(bad.starts_with((tmp / "here/bad.json").string() + ": ")) << bad;
    EXPECT_EQ(import("missing.json", std::nullopt), (tmp / "here/missing.json").string() + ": No such file or directory");
    EXPECT_EQ(import("empty.json", std::nullopt), "invalid recording: no steps");
    // The recording is good here and the closing parenthesis is missing from the selector. It is
    // reported as a usage error because the fault lies in the command line, not in the file.
    EXPECT_TRUE(import("rec.json", "role in (web").starts_with("usage: invalid selector: "));
    // Checked once after the four failures: none of them may leave even an empty journeys
    // directory behind.
    EXPECT_FALSE(fs::exists(tmp / "here/journeys"));
}

}  // namespace
}  // namespace va_deveziru
