// The `agent` subcommands: their command lines, the requests they send after
// finding the host's agent, their views and the saved diagnostics bundle.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "../support/record_views.hpp"
#include "../support/temp_dir.hpp"
#include "cv-core/fs.hpp"
#include "fleet_testing.hpp"
#include "va-deveziru/views/fleet_agent.hpp"

namespace va_deveziru {
namespace {

using api::Method;
using nlohmann::json;

// The lookup is no_env(), so a variable set on the machine running the tests cannot fill in an
// option.
CliOutcome fleet_agent_parse(std::vector<std::string> args) { return parse_cli(args, cli::no_env()); }

// Opens the nested variants down to the agent subcommand's record, whose `value` the tests pick
// apart. A refused line throws with the parser's text, so the test report shows the reason.
AgentCommand agent_command(std::vector<std::string> args) {
    CliOutcome o = fleet_agent_parse(std::move(args));
    if (auto* e = std::get_if<cli::ParseError>(&o)) throw std::runtime_error("refused: " + e->text);
    return std::get<Command::Agent>(std::get<Cli>(std::move(o)).command.value).command;
}

TEST(AgentCommandLine, RefusesWhatThePartsRuleOut) {
    // Each row breaks one rule: two stages at once, minutes just outside the range, an unknown
    // stage, an action without its type, a quarantine without a reason, a kind in the wrong case,
    // a download without an action id, and a --kind on diagnostics list, which takes none.
    const std::vector<std::vector<std::string>> refused{
        {"agent", "config", "web-1", "--served", "--applied"},
        {"agent", "pipeline", "web-1", "--minutes", "4"},
        {"agent", "pipeline", "web-1", "--minutes", "61"},
        {"agent", "pipeline", "web-1", "--which", "latest"},
        {"agent", "action", "web-1"},
        {"agent", "quarantine", "web-1"},
        {"agent", "show", "web-1", "--kind", "Vector"},
        {"agent", "diagnostics", "download", "web-1"},
        {"agent", "diagnostics", "list", "web-1", "--kind", "vector"},
    };
    for (const auto& args : refused) {
        CliOutcome o = fleet_agent_parse(args);
        // Fatal, because std::get below would throw on an accepted line. args[1] exists in every
        // row, the shortest having three words.
        ASSERT_TRUE(std::holds_alternative<cli::ParseError>(o)) << args[1] << " " << args.back();
        EXPECT_EQ(std::get<cli::ParseError>(o).exit_code, 2);
    }
    const auto measure = std::get<cli::ParseError>(fleet_agent_parse({"agent", "pipeline", "h", "--measure", "latency"}));
    EXPECT_NE(measure.message.find("received, sent, discarded, errors, buffer_events, buffer_bytes, utilization"),
              std::string::npos)
        << measure.message;
    // A group named without its subcommand has a kind of its own, which sets it apart from a plain
    // wrong line.
    for (const auto& args : std::vector<std::vector<std::string>>{{"agent"}, {"agent", "diagnostics"}})
        EXPECT_EQ(std::get<cli::ParseError>(fleet_agent_parse(args)).kind, cli::ParseError::Kind::HelpForMissingCommand);
}

TEST(AgentCommandLine, ReadsTheRecords) {
    auto show = std::get<AgentCommand::Show>(agent_command({"agent", "show", "--kind", "vector", "web-1"}).value);
    EXPECT_EQ(show.agent_ref.host, "web-1");
    EXPECT_EQ(show.agent_ref.kind, AgentKind::Vector);

    auto pipeline = std::get<AgentCommand::Pipeline>(agent_command({"agent", "pipeline", "web-1"}).value);
    EXPECT_EQ(pipeline.which, "applied");
    EXPECT_EQ(pipeline.measure, "received");
    EXPECT_EQ(pipeline.minutes, 15u);
    // Both ends are accepted, which together with the refused 4 and 61 fixes the range as 5 to 60
    // inclusive.
    for (std::string minutes : {"5", "60"}) {
        EXPECT_EQ(std::get<AgentCommand::Pipeline>(
                      agent_command({"agent", "pipeline", "web-1", "--minutes", minutes}).value)
                      .minutes,
                  std::stoul(minutes));
    }

    // With no flag all three stay false. The handler picks the stage, as its request with
    // which=desired shows.
    auto config = std::get<AgentCommand::Config>(agent_command({"agent", "config", "web-1"}).value);
    EXPECT_FALSE(config.desired || config.served || config.applied);

    // Labels stay raw words in the order given. The handler splits them at "=", so a word without
    // one passes the parser.
    auto approve = std::get<AgentCommand::Approve>(agent_command({"agent", "approve", "web-1", "env=prod", "team=core"}).value);
    EXPECT_EQ(approve.labels, (std::vector<std::string>{"env=prod", "team=core"}));

    auto action = std::get<AgentCommand::Action>(agent_command({"agent", "action", "web-1", "settings", "log_level=debug"}).value);
    EXPECT_EQ(action.action, "settings");
    EXPECT_EQ(action.data, (std::vector<std::string>{"log_level=debug"}));

    // Diagnostics is a group inside a group, so two variants have to be opened. The slash in the
    // id is still unescaped here.
    auto download = std::get<DiagnosticsCommand::Download>(
        std::get<AgentCommand::Diagnostics>(agent_command({"agent", "diagnostics", "download", "h2", "act/1"}).value)
            .command.value);
    EXPECT_EQ(download.action, "act/1");
    EXPECT_FALSE(download.out);
}

// web-1 runs one telegraf agent "ag-7"; h2 an Elastic Agent "e2" and a vector
// agent "v2".
class Agent : public testing::FleetFixture, public ::testing::Test {
protected:
    // The commands first ask for the host to learn the agent's id, so both hosts are served before
    // a test body runs. In the JSON, the extra braces round an object make a one-element array.
    Agent() {
        serve(Method::Get, "/api/v1/hosts/web-1", {{"agents", {{{"id", "ag-7"}, {"kind", "telegraf"}}}}});
        serve(Method::Get, "/api/v1/hosts/h2",
              {{"agents", {{{"id", "e2"}, {"kind", "elastic-agent"}}, {{"id", "v2"}, {"kind", "vector"}}}}});
    }
};

TEST_F(Agent, ReadCommandsAskBelowTheAgentPath) {
    // The trailing star lets one route answer the agent's own path and the paths below it. An
    // empty object will do, as the replies' views are not checked.
    serve(Method::Get, "/api/v1/agents/ag-7*", json::object());
    serve(Method::Get, "/api/v1/agents/e2*", json::object());
    serve(Method::Get, "/api/v1/agents/v2*", json::object());
    // Less obvious rows: logs of an Elastic Agent asks for components and drops the level; levels
    // are upper-cased by full Unicode rules, so straße becomes STRASSE; diagnostics list finds e2
    // on h2 without --kind, as it looks for an elastic-agent itself.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
        {{"agent", "show", "web-1"}, "/api/v1/agents/ag-7"},
        {{"agent", "config", "web-1"}, "/api/v1/agents/ag-7/config?which=desired"},
        {{"agent", "config", "web-1", "--desired"}, "/api/v1/agents/ag-7/config?which=desired"},
        {{"agent", "config", "web-1", "--served"}, "/api/v1/agents/ag-7/config?which=served"},
        {{"agent", "config", "web-1", "--applied"}, "/api/v1/agents/ag-7/config?which=applied"},
        {{"agent", "pipeline", "web-1"}, "/api/v1/agents/ag-7/pipeline?which=applied&measure=received&minutes=15"},
        {{"agent", "pipeline", "web-1", "--which", "served", "--measure", "buffer_bytes", "--minutes", "60"},
         "/api/v1/agents/ag-7/pipeline?which=served&measure=buffer_bytes&minutes=60"},
        {{"agent", "logs", "web-1"}, "/api/v1/agents/ag-7/logs"},
        {{"agent", "logs", "web-1", "--level", "warn"}, "/api/v1/agents/ag-7/logs?level=WARN"},
        {{"agent", "logs", "h2", "--kind", "elastic-agent", "--level", "debug"}, "/api/v1/agents/e2/components"},
        {{"agent", "logs", "h2", "--kind", "vector", "--level", "straße"}, "/api/v1/agents/v2/logs?level=STRASSE"},
        {{"agent", "events", "web-1"}, "/api/v1/agents/ag-7/events"},
        {{"agent", "diagnostics", "list", "h2"}, "/api/v1/agents/e2/diagnostics"},
    };
    for (const auto& [args, target] : cases) {
        // `sent` grows over the runs. Emptied here, it holds the host look-up at 0 and the request
        // under test at 1.
        sent.clear();
        EXPECT_EQ(run(args), 0);
        ASSERT_EQ(sent.size(), 2u) << target;
        EXPECT_EQ(sent[1], "GET " + target);
    }
}

TEST_F(Agent, WriteCommandsSendTheirBodiesAndPrintTheirMessages) {
    for (Method m : {Method::Post, Method::Delete})
        serve(m, "/api/v1/agents/*", {{"id", "act/1"}, {"type", "SETTINGS"}});
    // The upgrade row sends UPGRADE yet prints SETTINGS, because the text takes the type from the
    // reply. Of two labels with one key the later wins, so a=1 then a=2 sends "2", and "b=" sends
    // an empty text. A DELETE has no body, while revoke-credential posts an empty object.
    const std::vector<std::tuple<std::vector<std::string>, std::string, std::string>> cases{
        {{"agent", "approve", "web-1"}, R"(POST /api/v1/agents/ag-7/approve {"labels":{}})",
         "approved telegraf agent on web-1\n"},
        {{"agent", "approve", "web-1", "a=1", "a=2", "b="}, R"(POST /api/v1/agents/ag-7/approve {"labels":{"a":"2","b":""}})",
         "approved telegraf agent on web-1\n"},
        {{"agent", "quarantine", "web-1", "--reason", "leak"}, R"(POST /api/v1/agents/ag-7/quarantine {"reason":"leak"})",
         "quarantined telegraf agent on web-1\n"},
        {{"agent", "release", "web-1"}, "DELETE /api/v1/agents/ag-7/quarantine", "released telegraf agent on web-1\n"},
        {{"agent", "action", "h2", "--kind", "elastic-agent", "upgrade"},
         R"(POST /api/v1/agents/e2/actions {"data":{},"type":"UPGRADE"})", "queued SETTINGS action act/1\n"},
        {{"agent", "action", "web-1", "settings", "log_level=debug"},
         R"(POST /api/v1/agents/ag-7/actions {"data":{"log_level":"debug"},"type":"SETTINGS"})",
         "queued SETTINGS action act/1\n"},
        {{"agent", "diagnostics", "request", "h2"}, R"(POST /api/v1/agents/e2/actions {"data":{},"type":"REQUEST_DIAGNOSTICS"})",
         "requested diagnostics act/1 from h2\n"},
        {{"agent", "diagnostics", "request", "h2", "--cpu"},
         R"(POST /api/v1/agents/e2/actions {"data":{"additional_metrics":["CPU"]},"type":"REQUEST_DIAGNOSTICS"})",
         "requested diagnostics act/1 from h2\n"},
        {{"agent", "revoke-credential", "web-1"}, "POST /api/v1/agents/ag-7/revoke-credential {}",
         "revoked the credential of the telegraf agent on web-1\n"},
        {{"agent", "forget", "web-1"}, "DELETE /api/v1/agents/ag-7", "forgot the telegraf agent on web-1\n"},
    };
    for (const auto& [args, request, text] : cases) {
        sent.clear();
        out.clear();
        EXPECT_EQ(run(args), 0);
        ASSERT_EQ(sent.size(), 2u) << request;
        // Bodies are compared as text, so member order counts: nlohmann's json sorts keys, which
        // puts "data" before "type".
        EXPECT_EQ(sent[1], request);
        EXPECT_EQ(out.str(), text);
    }
    out.clear();
    run({"-o", "json", "agent", "forget", "web-1"});
    EXPECT_EQ(out.str(), "{\n  \"message\": \"forgot the telegraf agent on web-1\",\n  \"ok\": true\n}\n");
}

TEST_F(Agent, FailuresAfterTheHostLookUp) {
    // With this route in place, a command that got past its check would succeed and show up in
    // `sent`.
    serve(Method::Post, "/api/v1/agents/*", json::object());
    serve(Method::Get, "/api/v1/hosts/t", {{"agents", {{{"kind", "telegraf"}}}}});
    // An empty id counts as a missing one. Used as it is, it would leave a request path that names
    // no agent.
    serve(Method::Get, "/api/v1/hosts/e", {{"agents", {{{"id", ""}, {"kind", "vector"}}}}});
    // The label is checked after the look-up: the host request is in `sent`, the approve request
    // is not.
    EXPECT_EQ(error({"agent", "approve", "web-1", "bad"}), "expected KEY=VALUE, got bad");
    EXPECT_EQ(error({"agent", "diagnostics", "list", "web-1"}), "host web-1 has no elastic-agent agent");
    EXPECT_EQ(error({"agent", "forget", "t"}), "the agent on host t has no id");
    EXPECT_EQ(error({"agent", "show", "e"}), "the agent on host e has no id");
    EXPECT_EQ(error({"agent", "show", "h2"}), "host h2 has several agents; give --kind");
    EXPECT_EQ(sent, (std::vector<std::string>{"GET /api/v1/hosts/web-1", "GET /api/v1/hosts/web-1", "GET /api/v1/hosts/t",
                                              "GET /api/v1/hosts/e", "GET /api/v1/hosts/h2"}));
}

TEST_F(Agent, AMessageOfAnAgentWithoutKind) {
    // A missing kind is no failure, since the id is enough for the request; the sentence shows "-"
    // instead.
    serve(Method::Get, "/api/v1/hosts/k", {{"agents", {{{"id", "k1"}}}}});
    serve(Method::Post, "/api/v1/agents/*", json::object());
    run({"agent", "approve", "k"});
    EXPECT_EQ(out.str(), "approved - agent on k\n");
}

class Download : public Agent {
protected:
    // act/1 is listed twice to show which entry counts. The names are awkward ones: one climbs out
    // of the directory, one ends in a slash, one holds a line break, and a4 has none.
    Download() {
        serve(Method::Get, "/api/v1/agents/e2/diagnostics",
              {{"items", {{{"action_id", "act/1"}, {"file_name", "../../x"}},
                          {{"action_id", "act/1"}, {"file_name", "second.zip"}},
                          {{"action_id", "a2"}, {"file_name", "dir/"}},
                          {{"action_id", "a3"}, {"file_name", "bad\nname.zip"}},
                          {{"action_id", "a4"}}}}});
        routes.on(Method::Get, "/api/v1/agents/e2/diagnostics/*", [this](const cv_test::Call& call) {
            bundles.push_back(call.request.path);
            return cv_test::reply(200, std::string(2048, 'z'), "application/zip");
        });
    }

    std::string written(const std::string& name) { return cv_core::fs::read_file(wd.path() / name); }

    // Takes the place of run() where files are written: it sets the directory that relative names
    // resolve against before the command starts. `cli` refers into `o`, so `o` has to live until
    // cmds::run returns.
    output::ExitStatus run_in_wd(std::vector<std::string> args) {
        CliOutcome o = fleet_agent_parse(std::move(args));
        Cli& cli = std::get<Cli>(o);
        cmds::CommandEnv& e = env(cli.global.output == OutputFormat::Json);
        e.cwd = wd.path();
        return cmds::run(std::move(cli.command), e);
    }

    cv_test::TempDir wd;
    std::vector<std::string> bundles;
};

TEST_F(Download, WritesThePrivateFileAndReportsIt) {
    // An older file with wider rights has the name already. Its content and its mode must both be
    // replaced, 0644 by 0600.
    cv_core::fs::write_file_atomic(wd.path() / "diag.zip", "old", {.mode = 0644});
    EXPECT_EQ(run_in_wd({"agent", "diagnostics", "download", "h2", "act/1", "--out", "diag.zip"}), 0);
    // The slash in act/1 is sent as %2F, which keeps the id one path segment.
    EXPECT_EQ(bundles, (std::vector<std::string>{"/api/v1/agents/e2/diagnostics/act%2F1/bundle"}));
    EXPECT_EQ(written("diag.zip"), std::string(2048, 'z'));
    struct stat st {};
    ASSERT_EQ(::stat((wd.path() / "diag.zip").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string file = (wd.path() / "diag.zip").string();
    EXPECT_EQ(out.str(), "wrote " + file + " (2048 bytes)\n");

    out.clear();
    EXPECT_EQ(run_in_wd({"-o", "json", "agent", "diagnostics", "download", "h2", "act/1", "--out", "diag.zip"}), 0);
    EXPECT_EQ(json::parse(out.str()), (json{{"file", file}, {"size", 2048}}));
}

TEST_F(Download, AServerNameStaysInTheWorkingDirectory) {
    // A usable name is cut to its last component, so ../../x is written as x. The fallback name
    // serves where that component is empty, as in dir/, where it holds a line break, or where no
    // name was given.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"act/1", "x"},
        {"a2", "elastic-agent-diagnostics.zip"},
        {"a3", "elastic-agent-diagnostics.zip"},
        {"a4", "elastic-agent-diagnostics.zip"},
    };
    for (const auto& [action, name] : cases) {
        // Three cases share the fallback name, so a file left by an earlier one would hide a
        // download that wrote nothing.
        std::filesystem::remove(wd.path() / name);
        EXPECT_EQ(run_in_wd({"agent", "diagnostics", "download", "h2", action}), 0);
        EXPECT_EQ(written(name).size(), 2048u) << action;
    }
    // Of the two entries for act/1 the first decides the name.
    EXPECT_FALSE(std::filesystem::exists(wd.path() / "second.zip"));
}

TEST_F(Download, FailuresLeaveNothingBehind) {
    EXPECT_EQ(error({"agent", "diagnostics", "download", "h2", "nope"}), "no diagnostics request nope on h2");
    EXPECT_TRUE(bundles.empty());
    EXPECT_EQ(out.str(), "");
}

TEST_F(Download, ALinkAtTheNameIsReplacedNotWrittenThrough) {
    // The link dangles, as `target` does not exist. Writing through it would create `target`, so
    // its absence afterwards shows that the link itself was replaced.
    std::filesystem::create_symlink(wd.path() / "target", wd.path() / "link.zip");
    EXPECT_EQ(run_in_wd({"agent", "diagnostics", "download", "h2", "act/1", "--out", "link.zip"}), 0);
    EXPECT_FALSE(std::filesystem::exists(wd.path() / "target"));
    EXPECT_FALSE(std::filesystem::is_symlink(wd.path() / "link.zip"));
    EXPECT_EQ(written("link.zip").size(), 2048u);
    // status() follows links, but the check above has shown a plain file, so these are its own
    // rights.
    EXPECT_EQ(std::filesystem::status(wd.path() / "link.zip").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// ------------------------------------------------------------------ views

class AgentViews : public testing::CommandFixture, public ::testing::Test {};

TEST_F(AgentViews, ConfigIsByteExact) {
    // The content goes out raw, with the escape byte kept and no newline added after "end". The
    // tables turn such a byte into U+FFFD.
    render::agent_config(env().streams(), {{"content", "[agent]\n  x = \"\x1b\"\nend"}});
    EXPECT_EQ(out.str(), "[agent]\n  x = \"\x1b\"\nend");
    out.clear();
    render::agent_config(env().streams(), {{"other", 1}});
    EXPECT_EQ(out.str(), "");
}

TEST_F(AgentViews, PipelineWithoutTopology) {
    // The reply has neither nodes nor edges, yet both header rows appear, and the missing history
    // prints "-".
    cv_test::lists_view_of_whole(render::agent_pipeline_view, env().streams(),
                                 {{"artifact_hash", "ab"}, {"latest_sample_at", "2024-05-01T10:20:30.5Z"}});
    EXPECT_EQ(out.str(),
              "artifact:      ab\n"
              "history:       -\n"
              "latest sample: 2024-05-01T10:20:30.5Z\n"
              "ID  SECTION  TYPE  INSTANCE\n"
              "\nedges:\n"
              "SOURCE  OUTPUT  TARGET\n");
}

TEST_F(AgentViews, TablesAndLines) {
    const auto s = env().streams();
    // UPDATED is cut to whole seconds, 30.9 giving 30 and not 31, while the log's TIME keeps its
    // fraction.
    testing::print_list(render::agent_units_list(s), {{"items", {{{"component_id", "c"}, {"updated_at", "2024-05-01T10:20:30.9Z"}}}}});
    testing::print_list(render::agent_logs_list(s), {{"items", {{{"ts", "2024-05-01T10:20:30.9Z"}, {"message", "m\x1b"}}}}});
    // A reply without an id prints "-" for it, and the download without a size prints the word
    // null; neither is an error.
    render::agent_action_queued(s, {{"type", "diagnostics"}});
    render::diagnostics_downloaded(s, {{"file", "diag.zip"}});
    EXPECT_EQ(out.str(),
              "COMPONENT  UNIT  TYPE  STATE  UPDATED               MESSAGE\n"
              "c          -     -     -      2024-05-01T10:20:30Z  -\n"
              "TIME                    LEVEL  SOURCE  INSTANCE  MESSAGE\n"
              "2024-05-01T10:20:30.9Z  -      -       -         m\uFFFD\n"
              "queued diagnostics action -\n"
              "wrote diag.zip (null bytes)\n");
}

}  // namespace
}  // namespace va_deveziru
