// The preview commands: their arguments, the overlay payload, the render
// target, the handlers over an in-memory API, and the explain, impact
// and validation texts.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../support/record_views.hpp"
#include "../support/temp_dir.hpp"
#include "cmds_testing.hpp"
#include "cv-core/error.hpp"
#include "../support/errors.hpp"
#include "va-deveziru/args/root.hpp"
#include "va-deveziru/cmds/preview.hpp"
#include "va-deveziru/cmds/workcopy.hpp"
#include "va-deveziru/views/preview.hpp"

namespace va_deveziru {
namespace {

using api::Method;
using nlohmann::json;
using testing::CommandFixture;

// Parses with an empty environment, so variables set on the machine cannot change a result. A
// parse error is thrown with its text, which makes the test fail with the parser's own message and
// not on a wrong variant access.
Command::Value parsed(std::vector<std::string> args) {
    CliOutcome o = parse_cli(args, cli::no_env());
    if (auto* e = std::get_if<cli::ParseError>(&o)) throw std::runtime_error(e->text);
    return std::get<Cli>(o).command.value;
}

// Only a `ParseError` counts as a refusal; any other outcome of the parser gives false.
bool refused(std::vector<std::string> args) {
    return std::holds_alternative<cli::ParseError>(parse_cli(args, cli::no_env()));
}

// ------------------------------------------------------------ arguments

TEST(PreviewArgs, ReadIntoTheirRecords) {
    EXPECT_TRUE(std::get<Command::Validate>(parsed({"validate"})).args.paths.empty());
    // Paths keep the order in which they were typed: "b.toml" stays ahead of "a.toml".
    EXPECT_EQ(std::get<Command::Validate>(parsed({"validate", "b.toml", "a.toml", "c"})).args.paths,
              (std::vector<std::string>{"b.toml", "a.toml", "c"}));

    const RenderArgs plain = std::get<Command::Render>(parsed({"render", "web-1"})).args;
    EXPECT_EQ(plain.host, "web-1");
    EXPECT_EQ(plain.kind, std::nullopt);
    EXPECT_EQ(plain.version, std::nullopt);
    EXPECT_FALSE(plain.base);
    const RenderArgs full =
        std::get<Command::Render>(parsed({"render", "web-1", "--kind", "vector", "--version", "0.40.0", "--base"}))
            .args;
    EXPECT_EQ(full.kind, AgentKind::Vector);
    EXPECT_EQ(full.version, "0.40.0");
    EXPECT_TRUE(full.base);

    const ExplainArgs explain =
        std::get<Command::Explain>(parsed({"explain", "web-1", "inputs.cpu.options.percpu"})).args;
    EXPECT_EQ(explain.host, "web-1");
    EXPECT_EQ(explain.key, "inputs.cpu.options.percpu");
    EXPECT_EQ(explain.kind, std::nullopt);
    EXPECT_FALSE(explain.base);

    EXPECT_TRUE(std::get<Command::Impact>(parsed({"impact"})).args.by.empty());
    // A value is split at its commas and a repeated option adds to the list, so "owner,stage"
    // followed by "version" gives three entries in that order.
    EXPECT_EQ(std::get<Command::Impact>(parsed({"impact", "--by", "owner,stage", "--by", "version"})).args.by,
              (std::vector<std::string>{"owner", "stage", "version"}));
}

TEST(PreviewArgs, ParserRefusals) {
    // In order: no host, one host too many, a kind in the wrong letter case, no key, one argument
    // too many, and an option without its value. The last argument labels a failing case.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"render"},
             {"render", "a", "b"},
             {"render", "web-1", "--kind", "Vector"},
             {"explain", "web-1"},
             {"explain", "a", "b", "c"},
             {"impact", "--by"},
         }) {
        EXPECT_TRUE(refused(args)) << args.back();
    }
}

// The members are compared in order, so adding, removing or moving an argument of one of these
// records means changing this table too.
TEST(PreviewArgs, EachRecordIsAGroupOfItsArguments) {
    const cli::CommandDef root = root_command();
    const std::pair<const char*, std::vector<std::string>> cases[] = {
        {"validate", {"paths"}},
        {"render", {"host", "kind", "version", "base"}},
        {"explain", {"host", "key", "kind", "base"}},
        {"impact", {"by"}},
    };
    for (const auto& [name, members] : cases) {
        const cli::CommandDef* cmd = root.find_subcommand(name);
        // Stops the test before the pointer is used if the subcommand is not found.
        ASSERT_NE(cmd, nullptr);
        ASSERT_EQ(cmd->groups().size(), 1u) << name;
        EXPECT_EQ(cmd->groups()[0].members, members);
        EXPECT_TRUE(cmd->groups()[0].multiple);
    }
    EXPECT_EQ(root.find_subcommand("render")->groups()[0].name, "RenderArgs");
    // The words the parser accepts must be the same list, in the same order, as the names of the
    // agent kinds.
    EXPECT_EQ(root.find_subcommand("explain")->find_arg("kind")->parser.words(), agent_kind_value_names());
}

// ------------------------------------------------------------ handlers

// A working copy at revision 7 with a.toml, layers/web.toml and old.toml.
struct WorkingCopy {
    // `dir` is initialised before this body runs, although it is declared below. The files checked
    // out here are the base against which later edits count as changes.
    WorkingCopy() {
        workcopy::checkout(dir.path(), {{"a.toml", "a = 1\n"}, {"layers/web.toml", "w = 1\n"}, {"old.toml", "o\n"}},
                           7);
    }
    cv_test::TempDir dir;
};

class Preview : public ::testing::Test {
protected:
    // Answers every preview request with `reply` and keeps its body.
    void answer(std::string endpoint, json reply) {
        // The handler runs after `answer` has returned, so it holds its own copy of `reply`.
        // Calling `answer` again for the same endpoint puts a new reply in place, which the
        // table-driven tests depend on.
        f.routes.on(Method::Post, "/api/v1/preview/" + endpoint, [this, reply](const cv_test::Call& call) {
            // The body is parsed before the reply is made, so a request whose body is not JSON
            // fails here.
            bodies.push_back(json::parse(*call.request.body));
            return cv_test::json_reply(reply);
        });
    }
    void host(json reply) {
        // The wildcard matches any host name, and the reply does not depend on the name asked for.
        // These requests are not added to `bodies`.
        f.routes.on(Method::Get, "/api/v1/hosts/*", [reply](const cv_test::Call&) { return cv_test::json_reply(reply); });
    }
    // The default directory is one that should not exist, so no working copy is found from it.
    // Tests that want an overlay pass a path inside a `WorkingCopy`.
    cmds::CommandEnv& env(const std::filesystem::path& cwd = "/nonexistent-dir", bool json_mode = false) {
        cmds::CommandEnv& e = f.env(json_mode);
        e.cwd = cwd;
        return e;
    }

    CommandFixture f;
    // Shared by all the preview endpoints in the order of the requests, so `back()` is the newest
    // body and an index follows the order of the calls.
    std::vector<json> bodies;
};

TEST_F(Preview, OutsideAWorkingCopyTheRequestsCarryNoOverlay) {
    answer("validate", {{"ok", true}});
    answer("impact", json::object());
    answer("render", {{"content", "x"}});
    // Rendering first looks the host up to learn its agents. That lookup is a GET, so three bodies
    // are expected below for four requests.
    host({{"name", "web-1"}, {"agents", {{{"id", "ag1"}, {"kind", "vector"}}}}});
    EXPECT_EQ(cmds::validate({}, env()), 0);
    EXPECT_EQ(cmds::impact({}, env()), 0);
    EXPECT_EQ(cmds::render({"web-1", std::nullopt, std::nullopt, false}, env()), 0);
    ASSERT_EQ(bodies.size(), 3u);
    // Neither `base_revision` nor `changes` appears, not even as null or an empty list; the levels
    // are still sent.
    EXPECT_EQ(bodies[0], json({{"levels", {"syntax", "spec", "schema"}}}));
    EXPECT_EQ(bodies[1], json::object());
    EXPECT_EQ(bodies[2], json({{"target", {{"agent_id", "ag1"}}}}));
    // The empty impact report prints nothing between the two other results, and the rendered
    // content "x" gets no newline of its own.
    EXPECT_EQ(f.out.str(), "ok: 0 file(s) changed, 0 artifact(s) rendered\nx");
}

TEST_F(Preview, ValidatePathsNeedAWorkingCopyThatHoldsThem) {
    answer("validate", {{"ok", true}});
    EXPECT_EQ(cv_test::failure_of([&] { cmds::validate({{"x.toml"}}, env()); }), "usage: paths need a working copy");
    WorkingCopy wc;
    // Paths are read from the current directory and reported from the root: "missing.toml" typed
    // in `layers` becomes "layers/missing.toml".
    EXPECT_EQ(cv_test::failure_of([&] { cmds::validate({{"missing.toml"}}, env(wc.dir / "layers")); }),
              "usage: layers/missing.toml does not exist in the working copy");
    // From `layers`, the first ".." reaches the root and the second leaves the working copy.
    EXPECT_EQ(cv_test::failure_of([&] { cmds::validate({{"../../x.toml"}}, env(wc.dir / "layers")); }),
              "../../x.toml is outside the working copy " + wc.dir.path().string());
    // All three refusals happen before anything is sent.
    EXPECT_TRUE(f.requests().empty());
}

TEST_F(Preview, PayloadHoldsTheChangesInPathOrder) {
    WorkingCopy wc;
    wc.dir.write("old.toml", "");
    // A file that was checked out and is now gone is sent with null content, which keeps a
    // deletion apart from a file that was emptied.
    std::filesystem::remove(wc.dir / "old.toml");
    wc.dir.write("layers/web.toml", "w = 2\n");
    wc.dir.write("b.toml", "b = 1\n");
    // The payload covers the whole working copy even when called from `layers`. The edited, the
    // new and the deleted file are listed by path, and the untouched a.toml is left out.
    EXPECT_EQ(preview::overlay_payload(env(wc.dir / "layers"), false),
              json::parse(R"({"base_revision": 7, "changes": [
                  {"path": "b.toml", "content": "b = 1\n"},
                  {"path": "layers/web.toml", "content": "w = 2\n"},
                  {"path": "old.toml", "content": null}]})"));
    // With the base asked for, the edits on disk are ignored but the revision is still sent, which
    // gives the same payload as an unchanged working copy.
    EXPECT_EQ(preview::overlay_payload(env(wc.dir.path()), true), json::parse(R"({"base_revision": 7, "changes": []})"));
    WorkingCopy clean;
    EXPECT_EQ(preview::overlay_payload(env(clean.dir.path()), false),
              json::parse(R"({"base_revision": 7, "changes": []})"));
}

TEST_F(Preview, ValidateSelectsPathsAndCountsErrorsElsewhere) {
    WorkingCopy wc;
    // With a.toml selected, its own error is printed, and so is the global one, which names no
    // file. Of the two findings in layers/web.toml only the error is counted, giving "1 error(s)
    // in other files". The entry that is not an object is skipped, as is the number among the
    // agent versions.
    answer("validate", json::parse(R"({"ok": false, "checked": {"files": 2, "artifacts": 5,
        "agent_versions": ["telegraf 1.30", 3, "vector 0.40"]}, "diagnostics": [
        {"level": "spec", "severity": "error", "code": "spec.x", "message": "bad a", "file": "a.toml", "line": 3},
        {"level": "spec", "severity": "error", "code": "spec.y", "message": "bad web", "file": "layers/web.toml"},
        {"level": "spec", "severity": "warning", "code": "spec.z", "message": "meh", "file": "layers/web.toml"},
        {"level": "schema", "severity": "error", "code": "spec.g", "message": "global\u001b[2J"},
        "not a finding"]})"));
    // a.toml twice, once as ./a.toml: one selection.
    EXPECT_EQ(cmds::validate({{"a.toml", "./a.toml"}}, env(wc.dir.path())), 3);
    // The file and artifact counts come from the reply: it says 2 files although nothing in this
    // working copy was changed.
    EXPECT_EQ(f.out.str(),
              "error [spec] a.toml:3: bad a (spec.x)\n"
              "error [schema] global\uFFFD[2J (spec.g)\n"
              "failed: 2 file(s) changed, 5 artifact(s) rendered for telegraf 1.30, vector 0.40; "
              "1 error(s) in other files\n");
    // The selected paths are not part of the request. The server checks everything, and the
    // selection is applied to its findings afterwards.
    EXPECT_EQ(bodies.back(), json::parse(R"({"base_revision": 7, "changes": [], "levels": ["syntax", "spec", "schema"]})"));

    // "." at the root selects every file.
    f.out.clear();
    EXPECT_EQ(cmds::validate({{"."}}, env(wc.dir.path())), 3);
    EXPECT_NE(f.out.str().find("error [spec] layers/web.toml: bad web (spec.y)\n"), std::string::npos) << f.out.str();
    // With every file selected there are no others to count, so that part of the summary
    // disappears.
    EXPECT_EQ(f.out.str().find("other files"), std::string::npos);
}

TEST_F(Preview, ValidateExitsThreeUnlessOkIsTrue) {
    // Only the JSON value true gives 0. A missing `ok`, the string "true" and false all give 3, in
    // both output modes.
    const std::pair<json, output::ExitStatus> cases[] = {
        {{{"ok", true}}, 0}, {json::object(), 3}, {{{"ok", "true"}}, 3}, {{{"ok", false}}, 3}};
    for (const auto& [reply, status] : cases) {
        for (bool json_mode : {false, true}) {
            answer("validate", reply);
            f.out.clear();
            EXPECT_EQ(cmds::validate({}, env("/nonexistent-dir", json_mode)), status) << reply;
            if (json_mode) {
                EXPECT_EQ(json::parse(f.out.str()), reply);
            }
        }
    }
    // The buffer is cleared before each run, so it holds just the last one: `ok` false in JSON
    // mode.
    EXPECT_EQ(f.out.str(), "{\n  \"ok\": false\n}\n");
}

TEST_F(Preview, RenderTargetByKindAndVersion) {
    // The third agent has a number as its kind and is ignored, which leaves one telegraf and one
    // vector agent.
    const json mixed = json::parse(R"({"name": "web-1", "agents": [{"id": "t1", "kind": "telegraf"},
        {"id": "v1", "kind": "vector"}, {"id": "x", "kind": 5}]})");
    const json two_vectors = json::parse(R"({"name": "web-1", "agents": [{"id": "v1", "kind": "vector"},
        {"id": "v2", "kind": "vector"}]})");
    const json one = json::parse(R"({"name": "web-1", "agents": [{"kind": "telegraf"}]})");
    struct Case {
        json host;
        std::optional<AgentKind> kind;
        std::optional<std::string> version;
        std::string want;
    };
    // A single agent of the wanted kind is named by its id. Two agents of that kind, none of it,
    // or a given version lead to the form with kind, version and host instead. Without a kind, the
    // host must have exactly one: `mixed` has two and is refused, while `two_vectors` has one kind
    // and passes. A lone agent without an id still gives `agent_id`, as null.
    const Case cases[] = {
        {mixed, std::nullopt, std::nullopt, "usage: host web 1 has several agent kinds; give --kind"},
        {mixed, AgentKind::Vector, std::nullopt, R"({"agent_id":"v1"})"},
        {two_vectors, std::nullopt, std::nullopt, R"({"agent_kind":"vector","agent_version":null,"host":"web-1"})"},
        {mixed, AgentKind::Vector, "0.40.0", R"({"agent_kind":"vector","agent_version":"0.40.0","host":"web-1"})"},
        {mixed, AgentKind::Logstash, std::nullopt, R"({"agent_kind":"logstash","agent_version":null,"host":"web-1"})"},
        {one, std::nullopt, std::nullopt, R"({"agent_id":null})"},
        {json::parse(R"({"agents": [{"id": "x"}]})"), std::nullopt, std::nullopt,
         "usage: host web 1 has no agents; give --kind"},
        {json::object(), AgentKind::Telegraf, std::nullopt,
         R"({"agent_kind":"telegraf","agent_version":null,"host":null})"},
    };
    for (const Case& c : cases) {
        host(c.host);
        // The target is thrown as an error text, so targets and refusals can be compared as one
        // string. `dump` puts the keys in alphabetical order, which the expected texts follow.
        std::string got = cv_test::failure_of([&] {
            throw cv_core::Error(preview::render_target(env(), "web 1", c.kind, c.version).dump());
        });
        // The host in a target is the name from the reply, "web-1", or null if the reply has none.
        // The refusals show the name as typed, "web 1".
        EXPECT_EQ(got, c.want) << c.host;
    }
    // The space in the typed name is percent-encoded in the request path.
    EXPECT_EQ(f.requests().front(), "/api/v1/hosts/web%201");
}

TEST_F(Preview, RenderExitStatusAndOutput) {
    host({{"name", "web-1"}, {"agents", {{{"id", "ag1"}, {"kind", "vector"}}}}});
    const json error = {{"level", "schema"}, {"severity", "error"}, {"code", "c.e"}, {"message", "broken\u001b"}};
    const json warning = {{"level", "schema"}, {"severity", "warning"}, {"code", "c.w"}, {"message", "odd"}};
    // Status 3 needs both an error among the findings and no artifact hash, be it null or left
    // out. An error with hash "h" gives 0, and so does a mere warning without a hash.
    const std::pair<json, output::ExitStatus> cases[] = {
        {{{"content", "a\u001b\n"}, {"diagnostics", {error}}, {"artifact_hash", nullptr}}, 3},
        {{{"content", "a\u001b\n"}, {"diagnostics", {error}}}, 3},
        {{{"content", "a\u001b\n"}, {"diagnostics", {error}}, {"artifact_hash", "h"}}, 0},
        {{{"content", "a\u001b\n"}, {"diagnostics", {warning}}}, 0},
    };
    for (const auto& [reply, status] : cases) {
        answer("render", reply);
        f.out.clear();
        f.err.clear();
        EXPECT_EQ(cmds::render({"web-1", std::nullopt, std::nullopt, false}, env()), status) << reply;
        // The content goes to standard output byte for byte, escape character included, so that it
        // can be saved as a file. Findings go to standard error, where that character is replaced.
        EXPECT_EQ(f.out.str(), "a\u001b\n");
        // Both expected prefixes are 15 characters long. The lookup by key is on a const value, so
        // each case above must have `diagnostics`.
        EXPECT_EQ(f.err.str().substr(0, 15), reply["diagnostics"][0] == error ? "error [schema] " : "warning [schema");
        f.out.clear();
        EXPECT_EQ(cmds::render({"web-1", std::nullopt, std::nullopt, false}, env("/nonexistent-dir", true)), status);
        // JSON mode prints the reply whole, and the exit status is the same as in table mode.
        EXPECT_EQ(json::parse(f.out.str()), reply);
    }
    answer("render", {{"content", "x"}, {"diagnostics", {error}}});
    f.err.clear();
    cmds::render({"web-1", std::nullopt, std::nullopt, false}, env());
    EXPECT_EQ(f.err.str(), "error [schema] broken\uFFFD (c.e)\n");
}

TEST_F(Preview, RenderWithBaseSendsNoChanges) {
    WorkingCopy wc;
    wc.dir.write("a.toml", "a = 2\n");
    host({{"name", "web-1"}, {"agents", {{{"id", "ag1"}, {"kind", "vector"}}}}});
    answer("render", {{"content", ""}});
    // A version without a kind: the kind is taken from the host's only agent, and the version
    // turns the target from an agent id into kind, version and host.
    cmds::render({"web-1", std::nullopt, "1.0", true}, env(wc.dir.path()));
    // The edit to a.toml is not sent because the base was asked for, yet the revision of the
    // working copy still is.
    EXPECT_EQ(bodies.back(), json::parse(R"({"base_revision": 7, "changes": [],
        "target": {"agent_kind": "vector", "agent_version": "1.0", "host": "web-1"}})"));
}

TEST_F(Preview, ExplainSendsTheKeyAndPrintsTheProvenance) {
    host({{"name", "web-1"}, {"agents", {{{"id", "ag1"}, {"kind", "telegraf"}}}}});
    answer("explain", json::parse(R"({"entries": [{"path": "inputs.cpu.options.percpu", "value": true,
        "winner": {"file": "layers/web.toml", "precedence": 400, "directive": "set", "value": true},
        "overridden": [{"file": "routes/r.toml"}]}]})"));
    EXPECT_EQ(cmds::explain({"web-1", "inputs.cpu.options.percpu", std::nullopt, false}, env()), 0);
    // The winner comes first, then the sources it overrode. The directive "set" is not shown
    // beside the 400, and a source without a precedence is marked "(route)".
    EXPECT_EQ(f.out.str(),
              "inputs.cpu.options.percpu = true\n"
              "  \u2190 layers/web.toml  (400) true\n"
              "  \u2190 routes/r.toml  (route)\n");
    // The key typed on the command line is sent as `path`.
    EXPECT_EQ(bodies.back(), json::parse(R"({"path": "inputs.cpu.options.percpu", "target": {"agent_id": "ag1"}})"));
}

TEST_F(Preview, ImpactJoinsTheGroupKeys) {
    answer("impact", json::parse(R"({"groups": [{"key": {"straße": "x"}, "count": 2}]})"));
    EXPECT_EQ(cmds::impact({{"owner", "stage", "version"}}, env()), 0);
    // The group keys travel as one string joined by commas, not as a JSON array.
    EXPECT_EQ(bodies.back(), json({{"group_by", "owner,stage,version"}}));
    f.out.clear();
    cmds::impact({{"straße"}}, env());
    // Upper-casing turns "ß" into "SS", so the six-letter key becomes a seven-letter heading. The
    // column is as wide as that heading, with two spaces before the next.
    EXPECT_EQ(f.out.str(), "\nSTRASSE  AGENTS\nx        2\n");
}

// ------------------------------------------------------------ texts

TEST(ExplainEntries, ReadTheReplyLeniently) {
    const json reply = json::parse(R"({"entries": [
        {"path": "a", "value": null, "winner": null, "overridden": [7, {"file": "f", "precedence": 1.5}]},
        {"value": {"x": 1}, "winner": {"file": "t.toml", "template_file": "templates/t.toml", "use": "u",
         "target_sets": ["s1", 2, "s2"], "precedence": 400, "directive": "append", "value": [1]}},
        {"path": "c", "winner": {"file": "l.toml", "template_file": "templates/t.toml", "use": "u",
         "directive": "absent", "precedence": 18446744073709551615}}]})");
    const std::vector<cv_spec::explain::ExplainEntry> entries = cv_test::explain_entries_whole(reply);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].value, std::nullopt);
    // The null winner adds no source, while both overridden items do. The bare 7 becomes a source
    // with an empty file name, and 1.5 is not a whole number, so that precedence is dropped.
    ASSERT_EQ(entries[0].sources.size(), 2u);
    EXPECT_EQ(entries[0].sources[0].file, "");
    EXPECT_EQ(entries[0].sources[1].precedence, std::nullopt);
    // The number between the two names is skipped and the others keep their order.
    EXPECT_EQ(entries[1].sources[0].target_sets, (std::vector<std::string>{"s1", "s2"}));
    EXPECT_EQ(entries[1].sources[0].directive, "append");
    // "absent" is not kept as a directive, unlike "append" above.
    EXPECT_EQ(entries[2].sources[0].directive, std::nullopt);
    // A null value and a missing one both print as "(removed)", and an entry without a path leaves
    // the text before " = " empty. A template is named first, with the file that uses it after
    // "via". The last precedence is 2^64 - 1, beyond a signed 64-bit number, and its line shows
    // "(route)" as if none were given.
    EXPECT_EQ(cv_spec::explain::format_explain(entries),
              "a = (removed)\n"
              "  \u2190   (route)\n"
              "  \u2190 f  (route)\n"
              " = { x = 1 }\n"
              "  \u2190 templates/t.toml via t.toml (use u, reading s1, s2)  (400, append) [1]\n"
              "c = (removed)\n"
              "  \u2190 templates/t.toml via l.toml (use u)  (route)\n");
}

TEST(ImpactText, BlockGroupsAndRequirements) {
    struct Case {
        const char* report;
        // Names the columns of the groups table. When it is empty, as in the groups case below,
        // the columns are the keys found in all the groups, in alphabetical order: OWNER, then
        // STAGE.
        std::vector<std::string> by;
        const char* want;
    };
    // Labels are padded to the longest one shown, and null or empty parts are left out. A group
    // without `count` falls back to `agents`, but a null `count` prints "-" even beside `agents`
    // 4. An unmet requirement shows its reason, a met one "(satisfied)". A team that is not a
    // string is left out, and the bare 3 still gets a line, "  : ". A report that is not an object
    // prints nothing.
    const Case cases[] = {
        {R"({"agents_changed": 3})", {}, "agents changed: 3\n"},
        {R"({"agents_changed": 3, "agents_render_error": null, "distinct_artifacts": 2,
             "by_kind": {"telegraf": 3}, "groups": [], "requirements": []})",
         {},
         "agents changed:     3\ndistinct artifacts: 2\nby kind:            telegraf=3\n"},
        {R"({"groups": [{"key": {"stage": "prod", "owner": "web"}, "count": 2},
                        {"key": {"owner": "db"}, "agents": 1}, {"key": {"owner": "x"}, "count": null, "agents": 4},
                        {}]})",
         {},
         "\nOWNER  STAGE  AGENTS\nweb    prod   2\ndb     -      1\nx      -      -\n-      -      -\n"},
        {R"({"agents_changed": 1, "requirements": [
             {"rule": "approval", "team": "platform", "four_eyes": true, "satisfied": false, "reason": "prod\u001b"},
             {"rule": "owner", "team": 5, "satisfied": true}, 3]})",
         {},
         "agents changed: 1\n\nrequirements:\n  approval team platform, four eyes: prod\uFFFD\n"
         "  owner (satisfied): \n  : \n"},
        {R"("not a report")", {"owner"}, ""},
    };
    for (const Case& c : cases) {
        io::StringWriter out, err;
        output::TextOut text({out, err, false});
        const json report = json::parse(c.report);
        render::impact_report(text, report, render::ValueLists(report), {}, c.by);
        // Short texts wait in the buffer, so without this call `out` could still be empty when it
        // is compared.
        text.finish();
        EXPECT_EQ(out.str(), c.want) << c.report;
    }
}

TEST(ValidationReport, SummaryWithoutChecked) {
    io::StringWriter out, err;
    output::TextOut text({out, err, false});
    // The string "true" is not the value true, so the summary says "failed". The count 1.5 is not
    // a whole number and the artifact count is missing, so both print as 0, and without agent
    // versions there is no "for" part.
    const json reply = json::parse(R"({"ok": "true", "checked": {"files": 1.5}})");
    render::validation_report(text, reply, render::ValueLists(reply), {}, false);
    text.finish();
    EXPECT_EQ(out.str(), "failed: 0 file(s) changed, 0 artifact(s) rendered\n");
}

}  // namespace
}  // namespace va_deveziru
