// The `connection` commands: their command line, the run and push reports,
// the views and the handlers over an in-memory API.

#include "va-deveziru/cmds/connection.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../support/errors.hpp"
#include "../support/record_views.hpp"
#include "../support/temp_dir.hpp"
#include "cmds_testing.hpp"
#include "group_testing.hpp"
#include "va-deveziru/cmds/helpers.hpp"
#include "va-deveziru/views/connection.hpp"

namespace va_deveziru {
namespace {

using api::Method;
using cv_test::json_reply;
using nlohmann::json;
using Kind = cli::ParseError::Kind;
using C = ConnectionCommand;

// Puts the word `connection` in front, so a caller lists just the words after it. The parsed
// subcommand sits in the `value` variant of the result, and std::get with a different subcommand
// type throws, which fails the test.
C connection_of(std::vector<std::string> args) {
    args.insert(args.begin(), "connection");
    return testing::parsed<Command::Connection>(std::move(args));
}

// ---- command line ------------------------------------------------------------

TEST(ConnectionLine, ReadsTheSubcommands) {
    EXPECT_EQ(std::get<C::Apply>(connection_of({"apply", "ldap", "r1"}).value).run, "r1");
    // A lone `-` is taken as the file operand, not as an option; the handler reads stdin for it.
    EXPECT_EQ(std::get<C::CloudDiscover>(connection_of({"cloud-discover", "-"}).value).file, "-");
    EXPECT_EQ(std::get<C::CloudManage>(connection_of({"cloud-manage", "gc", "renew"}).value).action, "renew");

    // Three operands and no options, which pins the defaults: no change set, empty lists and an
    // assurance of `low`.
    auto bare = std::get<C::CloudExport>(connection_of({"cloud-export", "gc", "layers/a.toml", "metrics"}).value);
    EXPECT_EQ(bare.change_set, std::nullopt);
    EXPECT_TRUE(bare.measurements.empty() && bare.inputs.empty() && bare.labels.empty());
    EXPECT_EQ(bare.min_assurance, "low");

    // Options are mixed in between the operands on purpose: `gc`, `l.toml` and `logs` must still
    // be picked up in that order, with no option value mistaken for one of them.
    auto full = std::get<C::CloudExport>(connection_of({"cloud-export", "--measurement", "cpu,mem", "gc", "--label",
                                                        "novalue", "l.toml", "--measurement", "disk", "logs",
                                                        "--min-assurance", "high", "--change-set", "cs1"})
                                             .value);
    // Repeating the option appends to the list, and a comma does not split: `cpu,mem` stays one
    // element, so two uses give two elements.
    EXPECT_EQ(full.measurements, (std::vector<std::string>{"cpu,mem", "disk"}));
    // The parser lets a label without `=` through. The KEY=VALUE check belongs to the handler, as
    // CloudExportBody shows.
    EXPECT_EQ(full.labels, (std::vector<std::string>{"novalue"}));
    EXPECT_EQ(full.signal, "logs");
    EXPECT_EQ(full.min_assurance, "high");
    EXPECT_EQ(full.change_set, "cs1");
}

TEST(ConnectionLine, RefusesWhatTheParserCatches) {
    // Choices are matched by case, so `Renew` is refused where `renew` is accepted. `-l` is an
    // unknown argument because `--label` has no short form. Leaving out the signal is a missing
    // argument, while `traces` is an invalid value for it.
    const std::vector<std::pair<std::vector<std::string>, Kind>> cases = {
        {{"connection"}, Kind::HelpForMissingCommand},
        {{"connection", "list", "extra"}, Kind::UnknownArgument},
        {{"connection", "update", "ldap"}, Kind::MissingRequired},
        {{"connection", "apply", "ldap"}, Kind::MissingRequired},
        {{"connection", "cloud-manage", "gc", "Renew"}, Kind::InvalidValue},
        {{"connection", "cloud-export", "gc", "l.toml", "traces"}, Kind::InvalidValue},
        {{"connection", "cloud-export", "gc", "l.toml"}, Kind::MissingRequired},
        {{"connection", "cloud-export", "gc", "l.toml", "logs", "--min-assurance", "medium"}, Kind::InvalidValue},
        {{"connection", "cloud-export", "gc", "l.toml", "logs", "-l", "a=b"}, Kind::UnknownArgument},
    };
    for (const auto& [args, kind] : cases) EXPECT_EQ(testing::refusal(args).kind, kind) << args.back();
    // The refusal has to list the accepted actions in this order, so a user can correct the word
    // from the message alone.
    EXPECT_NE(testing::refusal({"connection", "cloud-manage", "gc", "Renew"}).text.find("check, renew, disconnect"),
              std::string::npos);
}

// ---- run and push reports -------------------------------------------------------

const std::string null_effect =
    "records:             -\n"
    "matched:             -\n"
    "hosts created:       -\n"
    "hosts changed:       -\n"
    "hosts losing labels: -\n"
    "agents changed:      - of -\n"
    "keys changed:        -\n"
    "sensitive keys:      -\n"
    "members added:       -\n"
    "members removed:     -\n"
    "members pending:     -\n";

// The part of a run report that stands before the effect. Tests append `null_effect` to it because
// run_details prints the two one after the other. Values line up behind the longest label,
// `exceeded:`.
const std::string null_run_block =
    "run:      -\n"
    "state:    -\n"
    "error:    -\n"
    "exceeded: -\n"
    "approver: -\n"
    "created:  -\n";

TEST(RunReports, ANullRunShowsDashesEverywhere) {
    EXPECT_EQ(connection::run_details(nullptr), null_run_block + null_effect);
    // A `targets` value that is not an object does not select the target set layout, so a plain
    // string falls back to the record layout with all its dashes. An empty object is enough to
    // switch, as TheTargetSetLayout checks.
    EXPECT_EQ(connection::effect_text(json{{"targets", "set"}}), null_effect);
}

TEST(RunReports, TheRunLayoutWithItsListLines) {
    // Well-formed entries stand next to odd ones: a host name with an escape byte, labels that are
    // a string, a numeric host and a numeric team. `problem_count` is 2 while one problem is
    // listed, to tell the count from the length of the list.
    const json run = {{"id", "r1"},
                      {"state", "held"},
                      {"exceeded", {"hosts_changed", "keys_changed"}},
                      {"approver", "ops"},
                      {"created_at", "2026-03-01T10:00:00.123Z"},
                      {"effect",
                       {{"records", 10},
                        {"hosts_changed", 2},
                        {"agents_changed", 1},
                        {"agents_total", 5},
                        {"changes",
                         {{{"host", "web-1"},
                           {"created", true},
                           {"labels", {{"zone", {{"before", nullptr}, {"after", "b"}}},
                                       {"env", {{"before", "dev"}, {"after", "prod"}}}}}},
                          {{"host", "web\x1b[2J"}, {"labels", "none"}},
                          {{"host", 7}, {"created", false}, {"labels", json::object()}}}},
                        {"member_changes", {{{"change", "added"}, {"user", "ada"}, {"team", 3}}}},
                        {"problem_count", 2},
                        {"problems", {{{"code", "label.value"}, {"key", "env"}, {"detail", "too long"}}}}}}};
    EXPECT_EQ(connection::run_details(run),
              "run:      r1\n"
              "state:    held\n"
              "error:    -\n"
              "exceeded: hosts_changed,keys_changed\n"
              "approver: ops\n"
              "created:  2026-03-01T10:00:00.123Z\n"
              "records:             10\n"
              "matched:             -\n"
              "hosts created:       -\n"
              "hosts changed:       2\n"
              "hosts losing labels: -\n"
              "agents changed:      1 of 5\n"
              "keys changed:        -\n"
              "sensitive keys:      -\n"
              "members added:       -\n"
              "members removed:     -\n"
              "members pending:     -\n"
              "  web-1 (created): env: dev \u2192 prod, zone: \u2013 \u2192 b\n"
              "  web\uFFFD[2J: \n"
              "  : \n"
              "  added ada \n"
              "problems (2):\n"
              "  label.value env: too long\n");
}

// The count decides whether a section appears at all. With 0, -1, 1.5, the text "2" or null, the
// listed problem is dropped together with its header and the output equals `null_effect`.
TEST(RunReports, SectionHeadersNeedAPositiveWholeCount) {
    for (const json& count : {json(0), json(-1), json(1.5), json("2"), json(nullptr)}) {
        EXPECT_EQ(connection::effect_text({{"problem_count", count}, {"problems", {{{"code", "x"}}}}}), null_effect)
            << count.dump();
    }
    // A positive count without a list still prints its header, with no lines below it.
    EXPECT_EQ(connection::effect_text({{"problem_count", 1}}), null_effect + "problems (1):\n");
}

TEST(RunReports, TheTargetSetLayout) {
    // The agent counts sit beside `targets`, not inside it, yet they print within the same block.
    // A numeric key and a numeric dropped entry are included to show what non-text values become.
    const json effect = {{"agents_changed", 2},
                         {"agents_total", 9},
                         {"targets",
                          {{"set", "web"},
                           {"count", 3},
                           {"added", 1},
                           {"removed", 0},
                           {"changed", 1},
                           {"version", 8},
                           {"changes", {{{"change", "added"}, {"key", "web-3"}}, {{"change", "changed"}, {"key", 4}}}},
                           {"dropped_count", 2},
                           {"dropped", {"line 4: no address", 5}}}}};
    // The numeric key 4 leaves `changed` with nothing after it, and the dropped entry 5 becomes a
    // line of two spaces. Both still take a line of their own, so the two dropped lines match the
    // header's count.
    EXPECT_EQ(connection::effect_text(effect),
              "target set:      web\n"
              "targets:         3\n"
              "added:           1\n"
              "removed:         0\n"
              "changed:         1\n"
              "version written: 8\n"
              "agents changed:  2 of 9\n"
              "  added web-3\n"
              "  changed \n"
              "dropped records (2):\n"
              "  line 4: no address\n"
              "  \n");
    EXPECT_EQ(connection::effect_text({{"targets", json::object()}}),
              "target set:      -\n"
              "targets:         -\n"
              "added:           -\n"
              "removed:         -\n"
              "changed:         -\n"
              "version written: -\n"
              "agents changed:  - of -\n");
}

// ---- views ---------------------------------------------------------------------

class ConnectionViews : public ::testing::Test {
protected:
    // The streams write into the fixture's `out` and `err`, where text adds up over several calls.
    // A test that renders twice has to clear `out` in between.
    output::Streams streams(bool json_mode = false) { return {out, err, json_mode}; }
    io::StringWriter out;
    io::StringWriter err;
};

TEST_F(ConnectionViews, TheListShowsTheLastRunsStateAndWhetherOneIsHeld) {
    // The second item lacks label keys and a last run, and the third is null, so the table has to
    // cope with missing fields and with an item that is no object.
    const json reply = {{"items",
                         {{{"name", "ldap"}, {"kind", "directory"}, {"label_keys", {"team", "site"}}, {"enabled", true},
                           {"last_run", {{"state", "failed"}}}},
                          {{"name", "inv"}, {"kind", "inventory"}, {"enabled", false}, {"held_run", {{"id", "r9"}}}},
                          nullptr}}};
    testing::print_list(render::connections_list(streams()), reply);
    // HELD depends on whether `held_run` is there, so the null item reads `no` in that column and
    // `-` in the others. ENABLED keeps a missing value (`-`) apart from false (`no`).
    EXPECT_EQ(out.str(),
              "NAME  KIND       KEYS       ENABLED  LAST RUN  HELD\n"
              "ldap  directory  team,site  yes      failed    no\n"
              "inv   inventory  -          no       -         yes\n"
              "-     -          -          -        -         no\n");
    // Without this the JSON would follow the table text and json::parse would throw.
    out.clear();
    testing::print_list(render::connections_list(streams(true)), reply);
    // JSON mode passes the reply through as it came, the null item included.
    EXPECT_EQ(json::parse(out.str()), reply);
}

TEST_F(ConnectionViews, TheDetailShowsAHeldLastRunOnce) {
    // `held_run` and `last_run` carry the same id, r2, so the view must print that run once, under
    // the held heading.
    json reply = {{"name", "ldap"},
                  {"kind", "directory"},
                  {"config", {{"url", "ldaps://dc"}, {"base", "dc=x"}}},
                  {"credential_set", false},
                  {"held_run", {{"id", "r2"}, {"state", "held"}}},
                  {"last_run", {{"id", "r2"}, {"state", "held"}}}};
    cv_test::lists_view_of_whole(render::connection_detail_view, streams(), reply);
    // The config prints as compact JSON with its keys sorted, `base` before `url`. Missing limits
    // read `null`, not a dash, and a credential that is not set gets an en dash where other absent
    // fields get a hyphen.
    const std::string block =
        "connection: ldap\n"
        "kind:       directory\n"
        "config:     {\"base\":\"dc=x\",\"url\":\"ldaps://dc\"}\n"
        "credential: \u2013\n"
        "label keys: -\n"
        "limits:     null\n"
        "enabled:    -\n";
    const std::string held = "\nheld run:\nrun:      r2\nstate:    held\nerror:    -\nexceeded: -\napprover: -\ncreated:  -\n" +
                             null_effect;
    EXPECT_EQ(out.str(), block + held);

    out.clear();
    // With a different id the last run is no longer the held one, so both blocks appear, the held
    // run first.
    reply["last_run"] = {{"id", "r1"}};
    reply["credential_set"] = true;
    cv_test::lists_view_of_whole(render::connection_detail_view, streams(), reply);
    std::string both = block + held + "\nlast run:\nrun:      r1\nstate:    -\nerror:    -\nexceeded: -\napprover: -\ncreated:  -\n" +
                       null_effect;
    // The credential line holds the one en dash in the expected text, so replacing the first match
    // changes that line and no other.
    both.replace(both.find("\u2013"), std::string("\u2013").size(), "set");
    EXPECT_EQ(out.str(), both);
}

TEST_F(ConnectionViews, RunsTableAndCreatedId) {
    // HOSTS is taken from `hosts_changed` inside the effect. AGENTS has no value there, and an
    // empty `exceeded` array shows as `-` just like a missing one.
    testing::print_list(render::connection_runs_list(streams()), {{"items",
                                              {{{"id", "r1"}, {"trigger", "schedule"}, {"state", "applied"},
                                                {"effect", {{"hosts_changed", 3}}}, {"exceeded", json::array()},
                                                {"created_at", "2026-03-01T10:00:00.999+02:00"}}}}});
    EXPECT_EQ(out.str(),
              "ID  TRIGGER   STATE    HOSTS  AGENTS  EXCEEDED  CREATED\n"
              "r1  schedule  applied  3      -       -         2026-03-01T10:00:00Z\n");
    out.clear();
    // A numeric id prints as an empty line; a text id prints as it is.
    render::created_id(streams(), {{"id", 42}});
    render::created_id(streams(), {{"id", "op-1"}});
    EXPECT_EQ(out.str(), "\nop-1\n");
}

// ---- handlers ---------------------------------------------------------------------

class Connections : public testing::CommandFixture, public ::testing::Test {
protected:
    // Runs one command through its handler and returns the exit status. `no_wait` is set on each
    // call, so a value from an earlier call does not carry over. The working directory is the
    // temporary one, which is why tests can pass bare names such as `c.json` for files they wrote
    // with `dir.write`.
    output::ExitStatus run(C command, bool json_mode = false, bool no_wait = false) {
        cmds::CommandEnv& e = env(json_mode);
        e.no_wait = no_wait;
        e.cwd = dir.path();
        return rows::run(std::move(command), e);
    }

    // POST "/run" starts an operation "op-1" that runs once, then ends in
    // `final_state`; the newest run is `newest`.
    void serve_run(std::string final_state, json newest) {
        // The body is dereferenced without a check, so the command must send one even when it has
        // nothing to say; RunWithoutWaitingSendsOneRequest pins it as `{}`.
        routes.on(Method::Post, "/api/v1/connections/ldap/run", [this](const cv_test::Call& call) {
            bodies.push_back(json::parse(*call.request.body));
            return json_reply({{"id", "op-1"}, {"kind", "connection_run"}, {"state", "running"}});
        });
        // `final_state` is captured by value because the handler is called after serve_run has
        // returned and its parameters are gone.
        routes.on(Method::Get, "/api/v1/operations/op-1", [final_state](const cv_test::Call&) {
            return json_reply({{"id", "op-1"}, {"kind", "connection_run"}, {"state", final_state}});
        });
        // A null `newest` stands for a connection without runs and is served as an empty list, not
        // as a list holding null.
        routes.on(Method::Get, "/api/v1/connections/ldap/runs", [newest](const cv_test::Call&) {
            return json_reply({{"items", newest.is_null() ? json::array() : json::array({newest})}});
        });
    }

    // Parsed request bodies in order of arrival, filled by those route handlers that push into it.
    std::vector<json> bodies;
    cv_test::TempDir dir;
};

TEST_F(Connections, RunWithoutWaitingSendsOneRequest) {
    serve_run("succeeded", nullptr);
    EXPECT_EQ(run(C{C::Run{"ldap"}}, false, true), 0);
    // One request in total: neither the operation nor the list of runs is asked for, and the
    // operation's id is what gets printed.
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/connections/ldap/run"}));
    EXPECT_EQ(bodies, (std::vector<json>{json::object()}));
    EXPECT_EQ(out.str(), "op-1\n");
}

TEST_F(Connections, RunWaitsThenReportsTheNewestRun) {
    // How the operation ends, which run is then the newest, and the exit status expected from the
    // two.
    struct Case {
        std::string final_state;
        json newest;
        output::ExitStatus status;
    };
    // A held run gives 3 although its operation succeeded, so the status cannot come from the
    // operation alone. An operation that succeeds with no run to show gives 0.
    for (const Case& c : std::vector<Case>{{"succeeded", {{"id", "r1"}, {"state", "applied"}}, 0},
                                           {"succeeded", {{"id", "r1"}, {"state", "held"}}, 3},
                                           {"failed", {{"id", "r1"}, {"state", "failed"}}, 3},
                                           {"succeeded", nullptr, 0}}) {
        // The rounds share one fixture, so both writers are emptied first. Each serve_run call
        // registers the same routes again, and the test relies on the newest registration
        // answering.
        out.clear();
        err.clear();
        serve_run(c.final_state, c.newest);
        EXPECT_EQ(run(C{C::Run{"ldap"}}), c.status) << c.newest.dump();
        // Progress goes to `err`, so `out` holds nothing but the report. The state shown is the
        // one from the reply to the POST; the final state adds no line.
        EXPECT_EQ(err.str(), "connection_run running\n");
        // Fifteen characters cover the whole first line (13 with its line break) and the `st` of
        // `state:`, enough to tell that the report is about r1.
        if (c.newest.is_null()) EXPECT_EQ(out.str(), null_run_block + null_effect);
        else EXPECT_EQ(out.str().substr(0, 15), "run:      r1\nst");
    }
    // The newest run is fetched last, and with a limit of one.
    EXPECT_EQ(requests().back(), "/api/v1/connections/ldap/runs?limit=1");
    out.clear();
    serve_run("succeeded", nullptr);
    EXPECT_EQ(run(C{C::Run{"ldap"}}, true), 0);
    // JSON mode prints a literal null when there is no run, where text mode prints the block of
    // dashes.
    EXPECT_EQ(out.str(), "null\n");
}

TEST_F(Connections, MutationsPrintTheirLine) {
    // Echoes the posted file back, so the name printed for the creation can be taken from the
    // reply.
    routes.on(Method::Post, "/api/v1/connections", [](const cv_test::Call& call) {
        return json_reply(json::parse(*call.request.body));
    });
    // Routes are written with the plain name, while `requests()` lists the path as it was encoded
    // for sending.
    routes.on(Method::Patch, "/api/v1/connections/a b", [](const cv_test::Call&) { return json_reply(json::object()); });
    routes.on(Method::Delete, "/api/v1/connections/a+b", [](const cv_test::Call&) { return json_reply({{"x", 1}}); });
    routes.on(Method::Post, "/api/v1/connections/ldap/runs/r 1/discard", [](const cv_test::Call&) { return cv_test::reply(204); });
    routes.on(Method::Post, "/api/v1/connections/gc/grafana-cloud/manage", [this](const cv_test::Call& call) {
        bodies.push_back(json::parse(*call.request.body));
        return cv_test::reply(204);
    });
    dir.write("c.json", R"({"name": "ldap", "credential": {"password": "hunter2"}})");
    EXPECT_EQ(run(C{C::Create{"c.json"}}), 0);
    EXPECT_EQ(run(C{C::Update{"a b", "c.json"}}), 0);
    EXPECT_EQ(run(C{C::Delete{"a+b"}}), 0);
    EXPECT_EQ(run(C{C::Discard{"ldap", "r 1"}}), 0);
    EXPECT_EQ(run(C{C::CloudManage{"gc", "renew"}}), 0);
    // The update line shows `-` because its name comes from the reply, which is empty here. The
    // delete and discard lines use the name or run id given on the command line. The exact match
    // also shows that the password in the file is not printed.
    EXPECT_EQ(out.str(),
              "created connection ldap\n"
              "updated connection -\n"
              "deleted connection a+b\n"
              "discarded run r 1\n"
              "renew: done\n");
    // Names are encoded as single path segments: a space becomes %20 and a plus sign %2B.
    EXPECT_EQ(requests(), (std::vector<std::string>{"/api/v1/connections", "/api/v1/connections/a%20b",
                                                    "/api/v1/connections/a%2Bb",
                                                    "/api/v1/connections/ldap/runs/r%201/discard",
                                                    "/api/v1/connections/gc/grafana-cloud/manage"}));
    EXPECT_EQ(bodies, (std::vector<json>{{{"action", "renew"}}}));
    out.clear();
    // In JSON mode a deletion prints a fixed `ok` object, not the server's reply of `{"x": 1}`.
    EXPECT_EQ(run(C{C::Delete{"a+b"}}, true), 0);
    EXPECT_EQ(out.str(), "{\n  \"ok\": true\n}\n");
}

TEST_F(Connections, AConnectionFileThatIsNotJsonIsNotQuoted) {
    dir.write("bad.json", "{\"credential\": hunter2}");
    const std::string message = cv_test::error_of([&] { run(C{C::Create{"bad.json"}}); });
    // Column 16 is the `h` of the unquoted word: the brace is column 1, the quoted key runs from 2
    // to 13, then come the colon and a space. The message leads with the full path and leaves the
    // word itself out.
    EXPECT_EQ(message, (dir / "bad.json").string() +
                           ": parse error at line 1, column 16: syntax error while parsing value - invalid literal");
    // The file is parsed before anything is sent.
    EXPECT_TRUE(requests().empty());
}

// Connection files hold credentials: the reader's reasons keep line, column
// and what was expected, never the text it read.
TEST(JsonFromText, ReasonsQuoteNothingRead) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"{\"k\": s3cret}", "parse error at line 1, column 7: syntax error while parsing value - invalid literal"},
        {"{s3cret: 1}",
         "parse error at line 1, column 2: syntax error while parsing object key - invalid literal; expected string literal"},
        {"{\"k\": \"s3c\nret\"}",
         "parse error at line 2, column 0: syntax error while parsing value - invalid string: control character U+000A "
         "(LF) must be escaped to \\u000A or \\n"},
        {"[1] [2]", "parse error at line 1, column 5: syntax error while parsing value - unexpected '['; expected end of input"},
    };
    for (const auto& [text, reason] : cases) {
        EXPECT_EQ(cv_test::error_of([&] { cmds::json_from_text(text); }), reason) << text;
    }
}

TEST_F(Connections, CloudDiscoverReadsOneValueFromStdin) {
    routes.on(Method::Post, "/api/v1/connections/grafana-cloud/discover", [this](const cv_test::Call& call) {
        bodies.push_back(json::parse(*call.request.body));
        return json_reply({{"endpoints", {"a"}}});
    });
    // Empty, blank, malformed, doubled and trailing input all end in the same fixed message, which
    // gives no position and quotes nothing.
    for (std::string bad : {"", "   \n", "{\"a\": tru}", "{} {}", "[1] x"}) {
        // `str` replaces the text, and `clear` resets the end-of-file state left by the previous
        // read, without which the next read would find nothing. This differs from `out.clear()`,
        // which empties the writer.
        input.str(bad);
        input.clear();
        EXPECT_EQ(cv_test::error_of([&] { run(C{C::CloudDiscover{"-"}}); }), "expected Cloud discovery JSON on stdin")
            << bad;
    }
    EXPECT_TRUE(requests().empty());
    // White space after the value is accepted, line breaks and tabs included; anything else after
    // it is refused above.
    input.str("{\"q\": 1}\n\n\t\r\n");
    input.clear();
    EXPECT_EQ(run(C{C::CloudDiscover{"-"}}), 0);
    EXPECT_EQ(bodies, (std::vector<json>{{{"q", 1}}}));
    EXPECT_EQ(out.str(), "{\n  \"endpoints\": [\n    \"a\"\n  ]\n}\n");
    // A named file that cannot be opened reports its path and the system's reason instead of the
    // stdin message.
    EXPECT_EQ(cv_test::error_of([&] { run(C{C::CloudDiscover{"missing.json"}}); }),
              (dir / "missing.json").string() + ": No such file or directory");
}

TEST_F(Connections, CloudExportBody) {
    routes.on(Method::Post, "/api/v1/connections/gc/grafana-cloud/export", [this](const cv_test::Call& call) {
        bodies.push_back(json::parse(*call.request.body));
        // The body is stored before the size is checked, so a size of 1 means the first export. It
        // answers with a Secret, the second with a Route.
        if (bodies.size() == 1) return json_reply({{"step", "writer"}, {"secret", "gc-writer"}, {"change_set_id", "cs1"}});
        return json_reply({{"route", "gc-route"}});
    });
    C::CloudExport bare{"gc", "layers/a.toml", "metrics", std::nullopt, {}, {}, {}, "low"};
    EXPECT_EQ(run(C{bare}), 0);
    // The labels cover the splitting rules. The first `=` ends the key, so `b=x=y` gives `x=y`;
    // the later `a=2` replaces `a=1`; and `c=` is valid with an empty value.
    C::CloudExport full{"gc", "l.toml", "logs", "cs1", {"cpu"}, {"in.out"}, {"a=1", "b=x=y", "a=2", "c="}, "high"};
    EXPECT_EQ(run(C{full}), 0);
    // Options that were not given are still sent: the change set as null, the lists as empty
    // arrays and the labels as an empty object.
    EXPECT_EQ(bodies, (std::vector<json>{
                          {{"layer_path", "layers/a.toml"}, {"signal", "metrics"}, {"change_set_id", nullptr},
                           {"measurements", json::array()}, {"inputs", json::array()}, {"labels", json::object()},
                           {"min_assurance", "low"}},
                          {{"layer_path", "l.toml"}, {"signal", "logs"}, {"change_set_id", "cs1"},
                           {"measurements", {"cpu"}}, {"inputs", {"in.out"}},
                           {"labels", {{"a", "2"}, {"b", "x=y"}, {"c", ""}}}, {"min_assurance", "high"}}}));
    // The reply decides the wording, `secret` or `route`. The change set is read from the reply
    // too, so the second line shows `-` although that request named cs1.
    EXPECT_EQ(out.str(),
              "drafted the writer Secret gc-writer in change set cs1; merge it, then run cloud-export again for the next step\n"
              "drafted the Route gc-route in change set -; merge it, then run cloud-export again for the next step\n");
    // The valid label in front does not help: one bad label stops the whole command.
    C::CloudExport bad{"gc", "l.toml", "logs", std::nullopt, {}, {}, {"a=1", "novalue"}, "low"};
    EXPECT_EQ(cv_test::error_of([&] { run(C{bad}); }), "--label novalue: expected KEY=VALUE");
    // Still the two requests from the exports above, so the bad label was caught before sending.
    EXPECT_EQ(requests().size(), 2u);
}

}  // namespace
}  // namespace va_deveziru
